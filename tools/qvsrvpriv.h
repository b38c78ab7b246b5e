// What the server's own modules share: the server record, the lock that
// keeps engine calls one at a time, and the serving of one connection.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/qvsrv.h"

struct QvsConnection {
    int fd = -1;
    int number = 0;
    std::atomic<bool> done{false};
    // Set once the login request has arrived: from then on the connection
    // is never closed to make room for a newer one.
    std::atomic<bool> loginBegun{false};
    bool evicted = false;   // the accept loop's own: closed to make room
    std::thread thread;
};

struct QvsServer {
    QvsOptions options{};
    QvsEngine engine{};
    int listenFd = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::atomic<int> open{0};
    std::atomic<int> pending{0};    // open and not logged in
    std::atomic<int> loggedIn{0};   // session slots taken
    // The engine's process-wide state is not locked: one call at a time.
    std::mutex engineLock;
    std::mutex outLock;
    std::vector<std::unique_ptr<QvsConnection>> connections;
};

// Writes one event line to the server's output (a format without any
// request data).
void qvsLog(QvsServer* server, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Serves one accepted connection to its end: handshake, login, requests.
// Then the session is freed, the connection counted off the open ones (and
// off the pending or logged-in ones) and its socket shut down; the accept
// loop closes it. The accept loop has counted it open and pending.
void qvsServeConnection(QvsServer* server, QvsConnection* conn);

// Takes a session slot for a login; false when all are taken.
bool qvsTakeSlot(QvsServer* server);
