// One connection of the stand-in server: its engine session, the handshake,
// the header checks, and the relay of each request through an in-process
// MessageBlock to sqlCall and of the reply back to the socket.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "cli/net/netcs.h"
#include "cli/net/netcslen.h"
#include "cli/net/netlogin.h"
#include "tools/qvsrvpriv.h"
#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

constexpr int kSessionReplyLine = 1;
constexpr int kSlotReplyLine = 2;

// How a receive ended.
enum class Got { All, Closed, Late };

// Receives exactly n bytes; Late when the deadline passes first, or when the
// peer stays silent idleMs (0: no limit) between two pieces.
Got recvWithin(int fd, void* out, std::int32_t n, Clock::time_point deadline, int idleMs) {
    auto* p = static_cast<unsigned char*>(out);
    std::int32_t got = 0;
    while (got < n) {
        int wait = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Late;
            wait = static_cast<int>(left);
        }
        if (idleMs > 0 && (wait < 0 || idleMs < wait)) wait = idleMs;
        pollfd pf{fd, POLLIN, 0};
        const int r = poll(&pf, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Got::Closed;
        }
        if (r == 0) {
            if (idleMs > 0 || deadline != Clock::time_point::max()) return Got::Late;
            continue;
        }
        const ssize_t k = recv(fd, p + got, static_cast<std::size_t>(n - got), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return Got::Closed;
        got += static_cast<std::int32_t>(k);
    }
    return Got::All;
}

bool sendExact(int fd, const void* data, std::size_t n) {
    return netcsSendAll(fd, data, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
}

// Requests whose id is the session's id rather than a statement's.
bool isConnectionRequest(const RequestHeader& h) {
    switch (h.kind) {
    case NET_REQ_ALLOC_STMT:
    case NET_REQ_DISCONNECT:
    case NET_REQ_COMMIT:
    case NET_REQ_ROLLBACK:
    case NET_REQ_SET_CONNECT_OPTION:
    case NET_REQ_GET_CONNECT_OPTION:
        return true;
    case NET_REQ_ERROR:
        return h.w1 == NET_QUEUE_CONNECTION;
    default:
        return false;
    }
}

const char* faultName(NetHeaderFault f) {
    switch (f) {
    case NET_HEADER_MAGIC: return "bad magic";
    case NET_HEADER_KIND: return "bad kind";
    case NET_HEADER_LENGTH: return "bad body length";
    default: return "sound";
    }
}

class Session {
public:
    Session(QvsServer* s, QvsConnection* c)
        : server_(s), conn_(c), deadline_(Clock::now() + std::chrono::milliseconds(s->options.loginTimeoutMs)) {
        netInitBlock(&block_);
    }
    ~Session() {
        // However the connection ends, freeing the block ends its session on
        // the engine side: the transaction rolled back, the database let go.
        if (session_ != nullptr) {
            std::lock_guard<std::mutex> lock(server_->engineLock);
            server_->engine.freeDcb(session_);
        }
        if (slot_) server_->loggedIn.fetch_sub(1);
        if (!loggedIn_) server_->pending.fetch_sub(1);
    }

    void serve();

private:
    bool allocate();
    bool handshake();
    // Receives exactly n bytes: before a login within the login deadline,
    // afterwards within the idle limit; logs why it could not.
    bool receive(void* out, std::int32_t n, const char* what);
    // The answer to a login that finds every session slot taken.
    void answerNoSlot();
    // Hands one request to the engine and sends its reply; false when the
    // connection is to be closed afterwards (or the reply could not be sent).
    bool relay(const RequestHeader& h, Bytes& body);
    bool answerSessionMismatch();

    QvsServer* server_;
    QvsConnection* conn_;
    MessageBlock block_;
    SDCB* session_ = nullptr;
    bool loggedIn_ = false;
    bool slot_ = false;
    std::int32_t sessionId_ = 0;
    Clock::time_point deadline_;
};

bool Session::receive(void* out, std::int32_t n, const char* what) {
    const Got g = loggedIn_ ? recvWithin(conn_->fd, out, n, Clock::time_point::max(), server_->options.idleTimeoutMs)
                            : recvWithin(conn_->fd, out, n, deadline_, 0);
    if (g == Got::All) return true;
    if (g == Got::Closed)
        qvsLog(server_, "connection %d: closed by the client (%s)", conn_->number, what);
    else if (loggedIn_)
        qvsLog(server_, "connection %d: silent past the idle timeout, closed", conn_->number);
    else
        qvsLog(server_, "connection %d: no login within the login timeout, closed", conn_->number);
    return false;
}

void Session::answerNoSlot() {
    ReplyBlock rb{};
    rb.header = netReplyHeader(ERR_CANT_FK_SRV);
    rb.error = netErrorBlock(kSlotReplyLine, "qvserver", "");
    unsigned char image[sizeof rb];
    netEncodeReplyHeader(rb.header, image);
    netEncodeErrorBlock(rb.error, image + sizeof rb.header);
    sendExact(conn_->fd, image, sizeof image);
}

}  // namespace

bool qvsTakeSlot(QvsServer* server) {
    int n = server->loggedIn.load();
    while (n < server->options.maxConnections)
        if (server->loggedIn.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

namespace {

bool Session::allocate() {
    std::lock_guard<std::mutex> lock(server_->engineLock);
    int rc = server_->engine.allocDcb(&session_);
    if (rc != 0 || session_ == nullptr) {
        session_ = nullptr;
        qvsLog(server_, "connection %d: no session (%d)", conn_->number, rc);
        return false;
    }
    return true;
}

bool Session::handshake() {
    const std::uint32_t one = 1;
    if (!sendExact(conn_->fd, &one, sizeof one)) return false;
    std::uint16_t dtclt = 0;
    if (!receive(&dtclt, sizeof dtclt, "handshake")) return false;
    if (dtclt != 0) {
        std::uint16_t probe = 0;
        if (!receive(&probe, sizeof probe, "handshake")) return false;
    }
    return true;
}

bool Session::answerSessionMismatch() {
    ReplyBlock rb{};
    rb.header = netReplyHeader(ERR_SQL_INTERNAL);
    rb.error = netErrorBlock(kSessionReplyLine, "qvserver", "");
    unsigned char image[sizeof rb];
    netEncodeReplyHeader(rb.header, image);
    netEncodeErrorBlock(rb.error, image + sizeof rb.header);
    return sendExact(conn_->fd, image, sizeof image);
}

bool Session::relay(const RequestHeader& h, Bytes& body) {
    // A fresh exchange on the block: both sides empty, nothing pending.
    MessageBlock& b = block_;
    std::memset(&b.error, 0, sizeof b.error);
    b.sessionEnded = 0;
    b.armed = 0;
    b.mode = NET_MODE_IN_PROCESS;
    b.mul.session = session_;
    b.mul.current = 0;
    b.mul.side[0] = NetSide{};
    b.mul.side[1] = NetSide{};
    netmulPut(&b, &h, nullptr, sizeof h);
    if (!body.empty()) netmulPut(&b, body.data(), nullptr, static_cast<std::int32_t>(body.size()));
    netmulTurn(&b);
    RequestHeader header{};
    netmulGet(&b, &header, nullptr, sizeof header);

    Bytes reply;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(server_->engineLock);
        std::int16_t before = b.mul.current;
        server_->engine.sqlCall(session_, &b, &header);
        b.armed = 0;
        // The engine turned the block when it wrote a reply; a handler that
        // could not read its body answers nothing.
        if (b.mul.current != before) {
            std::int32_t n = netmulReadable(&b);
            reply.resize(static_cast<std::size_t>(n));
            if (n > 0 && netmulGet(&b, reply.data(), nullptr, n) != 0) reply.clear();
        }
        ended = b.sessionEnded == 1 || b.sessionEnded == 2;
        if (ended) {
            server_->engine.freeDcb(session_);
            session_ = nullptr;
        }
    }
    if (h.kind == NET_REQ_CONNECT) netClearSecret(body.data(), body.size());
    if (reply.size() < sizeof(ReplyHeader)) {
        qvsLog(server_, "connection %d: request kind %d had no reply", conn_->number, h.kind);
        return false;
    }
    ReplyHeader rh = netDecodeReplyHeader(reply.data());
    if (h.kind == NET_REQ_CONNECT) {
        if (rh.code < NET_CODE_FAILURE && !ended) {
            loggedIn_ = true;
            server_->pending.fetch_sub(1);
            sessionId_ = rh.a;
            qvsLog(server_, "connection %d: logged in", conn_->number);
        } else {
            qvsLog(server_, "connection %d: login refused (%d)", conn_->number, rh.code);
            ended = true;
        }
    }
    if (!sendExact(conn_->fd, reply.data(), reply.size())) return false;
    return !ended;
}

void Session::serve() {
    qvsLog(server_, "connection %d: accepted", conn_->number);
    if (!allocate()) {
        const std::uint32_t zero = 0;
        sendExact(conn_->fd, &zero, sizeof zero);
        return;
    }
    if (!handshake()) {
        qvsLog(server_, "connection %d: handshake failed", conn_->number);
        return;
    }
    Bytes body;
    for (;;) {
        unsigned char image[sizeof(RequestHeader)];
        if (!receive(image, sizeof image, "header")) return;
        RequestHeader h = netDecodeRequestHeader(image);
        std::int32_t length = 0;
        NetHeaderFault fault = netcsRequestBodyLength(h, &length);
        if (fault != NET_HEADER_OK) {
            qvsLog(server_, "connection %d: %s, closed", conn_->number, faultName(fault));
            return;
        }
        if (loggedIn_ == (h.kind == NET_REQ_CONNECT)) {
            qvsLog(server_, "connection %d: request kind %d %s the login, closed", conn_->number, h.kind,
                   loggedIn_ ? "after" : "before");
            return;
        }
        if (h.kind == NET_REQ_CONNECT) conn_->loginBegun.store(true);
        try {
            body.assign(static_cast<std::size_t>(length), 0);
        } catch (const std::bad_alloc&) {
            qvsLog(server_, "connection %d: no memory for a body, closed", conn_->number);
            return;
        }
        if (length > 0 && !receive(body.data(), length, "body")) {
            if (h.kind == NET_REQ_CONNECT) netClearSecret(body.data(), body.size());
            qvsLog(server_, "connection %d: body cut short, closed", conn_->number);
            return;
        }
        if (h.kind == NET_REQ_CONNECT) {
            // A session slot is taken by the login itself; a login that finds
            // none is answered without reaching the engine.
            if (!qvsTakeSlot(server_)) {
                netClearSecret(body.data(), body.size());
                qvsLog(server_, "connection %d: login refused: %d sessions logged in", conn_->number,
                       server_->options.maxConnections);
                answerNoSlot();
                return;
            }
            slot_ = true;
        }
        if (loggedIn_ && isConnectionRequest(h) && h.id != sessionId_) {
            qvsLog(server_, "connection %d: request kind %d names another session", conn_->number, h.kind);
            if (!answerSessionMismatch()) return;
            continue;
        }
        const bool going = relay(h, body);
        if (h.kind == NET_REQ_CONNECT && !loggedIn_) {
            // A failed login gives its slot back at once.
            server_->loggedIn.fetch_sub(1);
            slot_ = false;
        }
        if (!going) {
            qvsLog(server_, "connection %d: session ended, closed", conn_->number);
            return;
        }
    }
}

}  // namespace

void qvsServeConnection(QvsServer* server, QvsConnection* conn) {
    {
        Session s(server, conn);
        s.serve();
    }
    // The session is freed (and ended on the engine side) by now.
    qvsLog(server, "connection %d: ended", conn->number);
    // The connection no longer counts against the limit once its peer can
    // see the end; the socket itself is closed when the accept loop collects
    // the connection.
    server->open.fetch_sub(1);
    shutdown(conn->fd, SHUT_RDWR);
}
