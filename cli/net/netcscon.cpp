// The TCP connect and disconnect: the database's configuration keys, name
// resolution, attempts with pauses after refusals and a deadline, the socket
// options, the byte-order handshake with its DB_DTCLT word, and the login.
//
// A connect waits with a non-blocking connect and poll. With a timeout the
// wait ends at the deadline and counts as interrupted (10004, a timeout); the
// deadline covers only the attempts up to the first refusal, after which the
// system's own connect time-out applies.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "cli/net/netcs.h"
#include "cli/net/netlogin.h"
#include "cli/net/netpriv.h"
#include "plat/plmsgbox.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSrc = "netcscon";
constexpr int kAddressMax = 80;

int gLastAttempts = 0;

std::int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct TcpConfig {
    char address[kAddressMax + 1];
    std::uint16_t port;
    std::int16_t dtclt;
    bool addressTooLong;
};

// The three keys of the database's section, each with its default when it
// is missing or unreadable.
TcpConfig readConfig(const char* database) {
    TcpConfig c{};
    c.port = NET_TCP_DEFAULT_PORT;
    c.dtclt = NET_TCP_DEFAULT_DTCLT;
    ConfigFile cf{};
    char errText[CFG_ERRTEXT_SIZE];
    proc_file_open(&cf, nullptr, database != nullptr ? database : "", "r");
    int rc = proc_get_para(&cf, errText, "DB_SVADR", c.address, CFG_TEXT, sizeof c.address);
    if (rc != RTN_OK) c.address[0] = '\0';
    c.addressTooLong = rc == ERR_CFG_TOO_LONG;
    std::uint16_t port = 0;
    if (proc_get_para(&cf, errText, "DB_PTNUM", &port, CFG_INT, 2) == RTN_OK) c.port = port;
    std::int16_t dtclt = 0;
    if (proc_get_para(&cf, errText, "DB_DTCLT", &dtclt, CFG_INT, 2) == RTN_OK) c.dtclt = dtclt;
    proc_file_close(&cf);
    return c;
}

void showNetworkBox(const char* format, int sockError) {
    char text[128];
    std::snprintf(text, sizeof text, format, sockError);
    plMessageBox(text, NET_TCP_CAPTION_NETWORK, PL_MB_OK);
}

// One connect of fd to the address. 0, or the Winsock number of the failure;
// a deadline (>= 0) that passes first interrupts the wait (10004).
int connectOnce(int fd, const sockaddr_in& to, std::int64_t deadline) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return netcsSocketError(errno);
    int err = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        err = errno;
        while (err == EINPROGRESS || err == EINTR) {
            int wait = -1;
            if (deadline >= 0) {
                std::int64_t left = deadline - nowMs();
                if (left <= 0) return NET_WSAEINTR;
                wait = left > 60000 ? 60000 : static_cast<int>(left);
            }
            pollfd p{fd, POLLOUT, 0};
            int r = poll(&p, 1, wait);
            if (r < 0) {
                if (errno == EINTR) continue;
                return netcsSocketError(errno);
            }
            if (r == 0) continue;  // the deadline is checked again
            socklen_t len = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            break;
        }
        if (err != 0) return netcsSocketError(err);
    }
    if (fcntl(fd, F_SETFL, flags) < 0) return netcsSocketError(errno);
    return 0;
}

// Connects to the server with the attempts that the timeout allows; the
// connected socket, or -1 with the failure recorded (its code in *code).
int openSocket(MessageBlock* b, std::uint32_t address, std::uint16_t port, int timeout, int* code) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    const int retries = timeout > 0 ? timeout : NET_TCP_REFUSED_RETRIES;
    std::int64_t deadline = timeout > 0 ? nowMs() + static_cast<std::int64_t>(timeout) * 1000 : -1;
    gLastAttempts = 0;
    for (int made = 0;; ++made) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            int err = netcsSocketError(errno);
            plMessageBox(NET_TCP_TEXT_CREATE, NET_TCP_CAPTION_NETWORK, PL_MB_OK);
            *code = netSetError(b, ERR_CANT_CR_SOC, kSrc, __LINE__, err);
            return -1;
        }
        ++gLastAttempts;
        int err = connectOnce(fd, to, deadline);
        if (err == 0) return fd;
        close(fd);
        if (err == NET_WSAECONNREFUSED) {
            deadline = -1;
            if (made < retries) {
                sleepMs(NET_TCP_RETRY_PAUSE_MS);
                continue;
            }
            showNetworkBox(NET_TCP_TEXT_REFUSED, err);
            *code = netSetError(b, ERR_CANT_CON_SRV, kSrc, __LINE__, err);
        } else if (err == NET_WSAEINTR || err == NET_WSAETIMEDOUT || err == NET_WSAEDESTADDRREQ) {
            showNetworkBox(NET_TCP_TEXT_TIMEOUT, err);
            *code = netSetError(b, ERR_CON_TIMEOUT, kSrc, __LINE__, err);
        } else {
            showNetworkBox(NET_TCP_TEXT_OTHER, err);
            *code = netSetError(b, ERR_CANT_CON_SRV, kSrc, __LINE__, err);
        }
        return -1;
    }
}

void setOptions(int fd) {
    const int one = 1;
    const int size = NET_TCP_SOCKET_BUFFER;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Without it a call that waits for a server which vanished would never end.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

// The server's byte-order word, then the DB_DTCLT word and the probe port.
int handshake(MessageBlock* b, std::int16_t dtclt) {
    NetTcp& t = b->tcp;
    unsigned char word[4];
    int err = 0;
    std::int32_t got = netcsRecvAll(t.socket, word, sizeof word, &err);
    if (got != static_cast<std::int32_t>(sizeof word)) return netSetError(b, ERR_CANT_RD_SRV, kSrc, __LINE__, got, err);
    std::uint32_t native = 0;
    std::memcpy(&native, word, sizeof native);
    if (native == 0) return netSetError(b, ERR_CANT_FK_SRV, kSrc, __LINE__);
    b->swap = native == 1 ? 0 : 1;

    std::uint16_t w = htons(static_cast<std::uint16_t>(dtclt));
    if (netcsSendAll(t.socket, &w, sizeof w, &err) != static_cast<std::int32_t>(sizeof w))
        return netSetError(b, ERR_CANT_SND_SRV, kSrc, __LINE__, dtclt != 0 ? 5 : 9, err);
    if (dtclt != 0) {
        std::uint16_t probe = htons(NET_TCP_PROBE_PORT);
        if (netcsSendAll(t.socket, &probe, sizeof probe, &err) != static_cast<std::int32_t>(sizeof probe))
            return netSetError(b, ERR_CANT_SND_SRV, kSrc, __LINE__, 6, err);
        t.probePort = probe;
    }
    return RTN_OK;
}

// Sends the login and reads its reply behind the recovery point.
int login(MessageBlock* b, const char* database, const char* user, const char* password, std::int32_t* sessionId,
          int mode) {
    char client[NET_COMPUTER_NAME_MAX + 1];
    netcsClientName(client);
    unsigned char body[NET_LOGIN_BODY_MAX];
    std::int16_t length = 0;
    int rc = netPackLogin(database, user, password, client, body, sizeof body, &length);
    if (rc != RTN_OK) return netSetError(b, rc, kSrc, __LINE__);
    RequestHeader header = netRequestHeader(NET_REQ_CONNECT, length, mode, NET_LOGIN_OVER_TCP, 0, NET_PROTOCOL_VERSION);
    rc = netcsPut(b, &header, utSwapRequestHeader, sizeof header);
    if (rc == RTN_OK) rc = netcsPut(b, body, nullptr, length);
    netClearSecret(body, sizeof body);
    if (rc == RTN_OK) rc = netcsFlush(b);
    if (rc != RTN_OK) return rc;
    try {
        NetArmed armed(b);
        ReplyHeader reply{};
        netGet(b, &reply, utSwapReplyHeader, sizeof reply);
        if (netReplyHasErrorBlock(reply.code)) {
            netGetErrorBlock(b, reply.code);
            return reply.code;
        }
        *sessionId = reply.a;
        return RTN_OK;
    } catch (const NetTransportFailure& f) {
        return f.code;
    }
}

}  // namespace

int netcsResolve(const char* name, std::uint32_t* address) {
    *address = 0;
    if (name == nullptr || name[0] == '\0') return RTN_OK;
    bool dotted = name[0] >= '0' && name[0] <= '9' && ((name[1] >= '0' && name[1] <= '9') || name[1] == '.');
    if (dotted) {
        in_addr a{};
        // A dotted address that does not parse is no address at all (not the
        // broadcast address that the old conversion would have made of it).
        if (inet_aton(name, &a) == 0 || a.s_addr == INADDR_NONE) return ERR_HNM_NOT_FND;
        *address = a.s_addr;
        return RTN_OK;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return ERR_HNM_NOT_FND;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return RTN_OK;
}

void netcsClientName(char* out) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::size_t n = strnlen(host, NET_COMPUTER_NAME_MAX);
    if (n == 0) {
        std::snprintf(out, NET_COMPUTER_NAME_MAX + 1, "%s", NET_ANONYMOUS_CLIENT);
        return;
    }
    std::memcpy(out, host, n);
    out[n] = '\0';
}

int netcsLastAttempts() { return gLastAttempts; }

int netcsConnect(MessageBlock* block, const char* database, const char* user, const char* password,
                 std::int32_t* sessionId, int mode, int timeout) {
    std::int32_t sid = 0;
    if (sessionId != nullptr) *sessionId = 0;
    block->mode = NET_MODE_TCP;
    block->armed = 0;
    block->swap = 0;
    NetTcp& t = block->tcp;
    if (t.socket >= 0) {
        close(t.socket);
        t.socket = -1;
    }
    t.buffered = 0;
    t.probePort = 0;
    if (t.sendBuffer == nullptr) {
        t.sendBuffer = new (std::nothrow) unsigned char[NET_SEND_BUFFER_SIZE]();
        if (t.sendBuffer == nullptr) return netSetError(block, ERR_OUT_OF_MEMORY, kSrc, __LINE__, ERR_OUT_OF_MEMORY);
        block->sendBufferSize = NET_SEND_BUFFER_SIZE;
    }

    // Every failure below leaves the transport closed: the block is then as
    // a new one, and nothing stays allocated for a connection that is not.
    TcpConfig cfg = readConfig(database);
    t.port = cfg.port;
    int rc = netcsStartup();
    if (rc != RTN_OK) {
        netcsClose(block);
        return netSetError(block, ERR_CANT_IN_SOC, kSrc, __LINE__, rc);
    }
    std::uint32_t address = 0;
    rc = cfg.addressTooLong ? ERR_HNM_NOT_FND : netcsResolve(cfg.address, &address);
    if (rc != RTN_OK) {
        netcsClose(block);
        return netSetError(block, rc, kSrc, __LINE__);
    }
    t.address = address;

    int code = 0;
    int fd = openSocket(block, address, cfg.port, timeout, &code);
    if (fd < 0) {
        netcsClose(block);
        return code;
    }
    t.socket = fd;
    block->error.pending = 0;
    setOptions(fd);

    rc = handshake(block, cfg.dtclt);
    if (rc == RTN_OK) rc = login(block, database, user, password, &sid, mode);
    if (rc != RTN_OK) {
        netcsClose(block);
        return rc;
    }
    if (sessionId != nullptr) *sessionId = sid;
    return RTN_OK;
}

int netcsDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown) {
    block->armed = 0;
    RequestHeader header = netRequestHeader(NET_REQ_DISCONNECT, 0, shutdown, 0, sessionId, 0);
    int rc = netcsPut(block, &header, utSwapRequestHeader, sizeof header);
    if (rc == RTN_OK) rc = netcsFlush(block);
    if (rc != RTN_OK) return rc;
    try {
        NetArmed armed(block);
        ReplyHeader reply{};
        netGet(block, &reply, utSwapReplyHeader, sizeof reply);
        if (netReplyHasErrorBlock(reply.code)) {
            netGetErrorBlock(block, reply.code);
            return reply.code;
        }
        netcsClose(block);
        return reply.code;
    } catch (const NetTransportFailure& f) {
        return f.code;
    }
}
