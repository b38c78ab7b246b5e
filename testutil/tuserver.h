// A scripted database server for tests of the TCP transport: it listens on
// 127.0.0.1 on a free port, plays the byte-order handshake that the test
// chooses (1 in this machine's order, 1 in the other order, 0, or a word cut
// short), records the DB_DTCLT word and the probe port, and then reads
// request after request (each header checked and its body read to the length
// its words give) and answers each with the next scripted reply
// (TuPeerReply, as the in-process peer plays them). In the other byte order
// the requests are decoded after converting their headers back, and every
// reply piece is converted by its converter before it is sent. A reply may
// be cut after some bytes, after which the server closes the connection;
// a script that has run out closes it too.
//
// The server serves one connection at a time in a thread of its own, and
// stops when the object ends. Also here: a port on 127.0.0.1 that refuses
// connections, and the configuration section that points a database at a
// server.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testutil/tupeer.h"

enum class TuHandshake {
    Native,   // 1 in this machine's order
    Swapped,  // 1 in the other order: every word that follows is converted
    Zero,     // 0: the server cannot serve; the connection is closed
    Short,    // 2 bytes of the word, then the connection is closed
};

// One request as the scripted server read it.
struct TuServerRequest {
    TuBytes header;          // the 20 header bytes as they arrived
    RequestHeader decoded;   // the header in this machine's order
    TuBytes body;            // the body bytes as they arrived
};

class ScriptedServer {
public:
    explicit ScriptedServer(TuHandshake handshake = TuHandshake::Native);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool ok() const { return listen_ >= 0; }
    int port() const { return port_; }
    void add(TuPeerReply r);

    // What was received, copied under the server's lock.
    std::vector<TuServerRequest> requests() const;
    TuBytes handshakeBytes() const;  // every DB_DTCLT word and probe port received, in order
    int connections() const;         // connections accepted

    // Waits (at most timeoutMs) until the server has closed its connection
    // and gone back to accepting.
    bool waitIdle(int timeoutMs = 2000) const;

private:
    void run();
    void serve(int fd);

    TuHandshake handshake_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> conn_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    mutable std::mutex mu_;
    std::vector<TuPeerReply> script_;
    std::size_t next_ = 0;
    std::vector<TuServerRequest> requests_;
    TuBytes handshakeBytes_;
    int connections_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 that refuses every connection: a socket bound to it
// that never listens, held for the life of the object.
class TuClosedPort {
public:
    TuClosedPort();
    ~TuClosedPort();
    TuClosedPort(const TuClosedPort&) = delete;
    TuClosedPort& operator=(const TuClosedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The section of database that names a server: "[database]", DB_SVADR,
// DB_PTNUM, and DB_DTCLT when dtclt is not -1. Written as qvconfig.ini into
// the folder (the test's Windows directory).
void tuWriteServerConfig(const std::string& folder, const char* database, int port,
                         const char* address = "127.0.0.1", int dtclt = -1);
