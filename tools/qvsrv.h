// The stand-in database server: it serves the request protocol over TCP on
// top of the SQL engine library, one engine session per connection. A
// connection gets the handshake word 1 in the server's own order, sends its
// DB_DTCLT word and the probe port, logs in, and then has its requests handed
// to sqlCall one at a time through an in-process MessageBlock, each reply
// written to the socket whole before the next request is read.
//
// Every header is checked before a byte of its body is read (magic, kind,
// bounded body length); a header that fails, or any request but the login
// before a successful login, closes the connection. A failed login is
// answered and closed. A connection takes one of the session slots only
// once its login succeeded; until then it counts against a bound of its own
// and has a deadline for the whole handshake and login. However a
// connection ends, its session is freed, which ends the session on the
// engine side (its transaction rolled back, its database let go). A connection request that names another session is
// answered with 6104. The server writes connection events to its output,
// never a request body or a login, and takes no path, command or address from
// the wire for itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "cli/net/netmul.h"

// The engine's three entry points.
struct QvsEngine {
    NetSqlCallFn sqlCall;
    NetAllocDcbFn allocDcb;
    NetFreeDcbFn freeDcb;
};

struct QvsOptions {
    std::uint32_t address;        // IPv4 to listen on, network order
    std::uint16_t port;           // 0: any free port
    int maxConnections;           // logged-in sessions at once; a login beyond them is refused (21528)
    int maxPending;               // connections not logged in yet; beyond them the oldest that has
                                  // not begun its login is closed, or the new one gets the word 0
    int loginTimeoutMs;           // from the accept to the end of a successful login, in all
    int idleTimeoutMs;            // a logged-in peer silent this long is closed (0: never)
    std::FILE* out;               // connection events (null: none)
};

// 127.0.0.1, any free port, 16 sessions, 64 connections not logged in, 5
// seconds to log in, no idle limit, stdout.
QvsOptions qvsDefaultOptions();

// Parses the command line (--listen ADDR, --port N, --max-connections N,
// --max-pending N, --login-timeout SECONDS, --idle-timeout SECONDS) into
// options. 0, or -1 with a message in err (size bytes).
int qvsParseArgs(int argc, char** argv, QvsOptions* options, char* err, int size);

struct QvsServer;

// Binds and listens. The server, or null (err gets the reason).
std::unique_ptr<QvsServer, void (*)(QvsServer*)> qvsOpen(const QvsOptions& options, const QvsEngine& engine,
                                                         char* err, int size);

// The port the server listens on.
int qvsPort(const QvsServer* server);

// Accepts and serves connections until a stop is requested; then closes every
// connection (their sessions freed) and returns 0.
int qvsRun(QvsServer* server);

// Asks a running server to stop; safe inside a signal handler.
void qvsRequestStop(QvsServer* server);

// Connections accepted so far, connections open now, and of those the ones
// logged in.
int qvsAccepted(const QvsServer* server);
int qvsOpenConnections(const QvsServer* server);
int qvsLoggedIn(const QvsServer* server);
