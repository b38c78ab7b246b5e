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
    // The engine's process-wide state is not locked: one call at a time.
    std::mutex engineLock;
    std::mutex outLock;
    std::vector<std::unique_ptr<QvsConnection>> connections;
};

// Writes one event line to the server's output (a format without any
// request data).
void qvsLog(QvsServer* server, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Serves one accepted connection to its end: handshake, login, requests.
// Then the session is freed, the connection counted off the open ones and
// its socket shut down; the accept loop closes it.
void qvsServeConnection(QvsServer* server, QvsConnection* conn);
