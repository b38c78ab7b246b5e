// The server's listening side: options, the listening socket, the accept
// loop with its bound on connections not logged in, and the stop that closes
// every connection.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cli/net/netcs.h"
#include "tools/qvsrvpriv.h"

namespace {

void setErr(char* err, int size, const char* text, const char* arg = "") {
    if (err != nullptr && size > 0) std::snprintf(err, static_cast<std::size_t>(size), "%s%s", text, arg);
}

// Accepts a whole decimal number within low..high and leaves *out alone otherwise. errno is
// cleared first because strtol sets it only on overflow, and the *end test turns away trailing
// text such as "80x".
bool parseNumber(const char* s, long low, long high, long* out) {
    if (s == nullptr || *s == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// The deleter of the pointer qvsOpen returns, also run when opening fails halfway, hence the tests
// for negative descriptors. It joins no threads, so a running qvsRun must have returned before the
// server is destroyed.
void closeServer(QvsServer* s) {
    if (s == nullptr) return;
    if (s->listenFd >= 0) close(s->listenFd);
    for (int fd : s->wake)
        if (fd >= 0) close(fd);
    delete s;
}

// Joins the threads of connections that have ended.
void reap(QvsServer* s) {
    auto& list = s->connections;
    for (auto it = list.begin(); it != list.end();) {
        // done is the last thing a connection's thread sets, so the join hardly waits. The
        // descriptor is closed only after it, so the thread cannot touch a number the system has
        // given to another socket.
        if ((*it)->done.load()) {
            (*it)->thread.join();
            close((*it)->fd);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// Makes room for a new connection when the connections that have not
// logged in fill their bound: the oldest of them that has not begun its
// login is closed (its thread sees the end and frees what it holds). False
// when every one of them is in the middle of its login.
bool evictOldestPending(QvsServer* s) {
    for (auto& c : s->connections) {
        if (c->done.load() || c->loginBegun.load()) continue;
        // An evicted connection stays in the list until its thread ends; skipping it makes the
        // next newcomer evict another one instead of counting on the same one twice.
        if (c->evicted) continue;
        c->evicted = true;
        // The list is in accept order, so the first match is the oldest. shutdown wakes its thread
        // but keeps the descriptor number reserved; reap closes it after the join.
        shutdown(c->fd, SHUT_RDWR);
        qvsLog(s, "connection %d closed: %d connections not logged in", c->number, s->options.maxPending);
        return true;
    }
    return false;
}

// More connections than the server serves: the word 0 says it cannot.
void refuse(int fd) {
    // Zero reads the same in either byte order. The descriptor never enters the connection list,
    // so it is closed here.
    const std::uint32_t zero = 0;
    netcsSendAll(fd, &zero, sizeof zero);
    close(fd);
}

}  // namespace

void qvsLog(QvsServer* server, const char* format, ...) {
    if (server->options.out == nullptr) return;
    // Held over text, newline and flush so that lines from different threads do not mix. The flush
    // matters when the output is a pipe, where stdio would otherwise hold events back.
    std::lock_guard<std::mutex> lock(server->outLock);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(server->options.out, format, ap);
    va_end(ap);
    std::fputc('\n', server->options.out);
    std::fflush(server->options.out);
}

QvsOptions qvsDefaultOptions() {
    QvsOptions o{};
    o.address = htonl(INADDR_LOOPBACK);
    o.port = 0;
    o.maxConnections = 16;
    o.maxPending = 64;
    o.loginTimeoutMs = 5000;
    o.idleTimeoutMs = 0;
    o.out = stdout;
    return o;
}

int qvsParseArgs(int argc, char** argv, QvsOptions* options, char* err, int size) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Every option takes a value. One that comes last without it has v null, matches no branch
        // and ends in the usage message; a repeated option overwrites its earlier value.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        if (std::strcmp(a, "--listen") == 0 && v != nullptr) {
            in_addr addr{};
            if (inet_pton(AF_INET, v, &addr) != 1) {
                setErr(err, size, "not an IPv4 address: ", v);
                return -1;
            }
            options->address = addr.s_addr;
        } else if (std::strcmp(a, "--port") == 0 && v != nullptr) {
            if (!parseNumber(v, 0, 65535, &n)) {
                setErr(err, size, "not a port: ", v);
                return -1;
            }
            options->port = static_cast<std::uint16_t>(n);
        } else if (std::strcmp(a, "--max-connections") == 0 && v != nullptr) {
            if (!parseNumber(v, 1, 256, &n)) {
                setErr(err, size, "connections must be 1 to 256: ", v);
                return -1;
            }
            options->maxConnections = static_cast<int>(n);
        } else if (std::strcmp(a, "--max-pending") == 0 && v != nullptr) {
            if (!parseNumber(v, 1, 1024, &n)) {
                setErr(err, size, "connections not logged in must be 1 to 1024: ", v);
                return -1;
            }
            options->maxPending = static_cast<int>(n);
        } else if (std::strcmp(a, "--login-timeout") == 0 && v != nullptr) {
            if (!parseNumber(v, 1, 300, &n)) {
                setErr(err, size, "the login timeout must be 1 to 300 seconds: ", v);
                return -1;
            }
            options->loginTimeoutMs = static_cast<int>(n) * 1000;
        } else if (std::strcmp(a, "--idle-timeout") == 0 && v != nullptr) {
            if (!parseNumber(v, 0, 86400, &n)) {
                setErr(err, size, "the idle timeout must be 0 to 86400 seconds: ", v);
                return -1;
            }
            options->idleTimeoutMs = static_cast<int>(n) * 1000;
        } else {
            setErr(err, size,
                   "usage: qvserver [--listen ADDR] [--port N] [--max-connections N] [--max-pending N] "
                   "[--login-timeout S] [--idle-timeout S]; unknown: ",
                   a);
            return -1;
        }
        ++i;
    }
    return 0;
}

std::unique_ptr<QvsServer, void (*)(QvsServer*)> qvsOpen(const QvsOptions& options, const QvsEngine& engine,
                                                         char* err, int size) {
    // Owned from the start, so each early return below also closes whatever was opened by then.
    std::unique_ptr<QvsServer, void (*)(QvsServer*)> s(new QvsServer, closeServer);
    s->options = options;
    s->engine = engine;
    if (engine.sqlCall == nullptr || engine.allocDcb == nullptr || engine.freeDcb == nullptr) {
        setErr(err, size, "the engine lacks an entry point");
        return {nullptr, closeServer};
    }
    if (pipe2(s->wake, O_CLOEXEC) != 0) {
        setErr(err, size, "cannot make the stop pipe: ", std::strerror(errno));
        return {nullptr, closeServer};
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        setErr(err, size, "cannot create the socket: ", std::strerror(errno));
        return {nullptr, closeServer};
    }
    s->listenFd = fd;
    const int one = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = options.address;
    a.sin_port = htons(options.port);
    socklen_t len = sizeof a;
    // The queue of connections not accepted yet holds as many as the server
    // may serve, so that a burst of them is not left to the client's retry.
    const int backlog = options.maxConnections + options.maxPending < SOMAXCONN ? options.maxConnections + options.maxPending : SOMAXCONN;
    // getsockname writes the bound address back into a, which is how port 0 becomes the port the
    // system picked. With the default options the backlog is 16 + 64 = 80, or SOMAXCONN if that is
    // smaller.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        setErr(err, size, "cannot listen: ", std::strerror(errno));
        return {nullptr, closeServer};
    }
    s->port = ntohs(a.sin_port);
    return s;
}

int qvsPort(const QvsServer* server) { return server->port; }
int qvsAccepted(const QvsServer* server) { return server->accepted.load(); }
int qvsOpenConnections(const QvsServer* server) { return server->open.load(); }
int qvsLoggedIn(const QvsServer* server) { return server->loggedIn.load(); }

void qvsRequestStop(QvsServer* server) {
    // The flag ends the loop at its next test, and the byte wakes a poll already waiting. qvsRun
    // never reads the byte, so a stop requested before poll starts is not lost. No lock is taken,
    // as this is called from a signal handler.
    server->stopping.store(true);
    const char c = 1;
    ssize_t r = write(server->wake[1], &c, 1);
    (void)r;
}

int qvsRun(QvsServer* s) {
    int number = 0;
    while (!s->stopping.load()) {
        pollfd p[2] = {{s->listenFd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
        // The one-second timeout lets ended connections be reaped even when no client arrives.
        int r = poll(p, 2, 1000);
        reap(s);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (p[1].revents != 0) break;
        int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Refused connections are counted and numbered too.
        s->accepted.fetch_add(1);
        ++number;
        // Only connections that have not logged in count here: the session
        // slots are taken by logins.
        if (s->pending.load() >= s->options.maxPending && !evictOldestPending(s)) {
            qvsLog(s, "connection %d refused: %d connections not logged in", number, s->options.maxPending);
            refuse(fd);
            continue;
        }
        auto c = std::make_unique<QvsConnection>();
        c->fd = fd;
        c->number = number;
        QvsConnection* raw = c.get();
        // Both counts rise before the thread starts, so nothing the thread does to them can come
        // first, and the next accept already sees this connection.
        s->open.fetch_add(1);
        s->pending.fetch_add(1);
        // raw stays valid when the unique_ptr moves into the list, since only the pointer moves.
        // The object lives until reap or the shutdown below has joined this thread.
        raw->thread = std::thread([s, raw] {
            qvsServeConnection(s, raw);
            raw->done.store(true);
        });
        s->connections.push_back(std::move(c));
    }
    // Wake every connection that waits for its client, then wait for them.
    for (auto& c : s->connections) shutdown(c->fd, SHUT_RDWR);
    // All sockets were shut down first, so the threads wind down side by side rather than one
    // after another. Closing waits until every join is done, because a thread may use its
    // descriptor up to its end.
    for (auto& c : s->connections) c->thread.join();
    for (auto& c : s->connections) close(c->fd);
    s->connections.clear();
    qvsLog(s, "stopped");
    return 0;
}
