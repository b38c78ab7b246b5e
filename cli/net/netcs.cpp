// The TCP transport's byte moving: the send buffer and direct sends, the
// exact-length receive and the skip, the flush, the turn and the close, and
// the send and receive loops under them. A failure that breaks the stream
// closes the socket: a request or reply cut in the middle cannot be resumed.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "cli/net/netcs.h"
#include "cli/net/netlogin.h"
#include "cli/net/netpriv.h"
#include "ut/src/uterrno.h"

namespace {

// Recorded with the line number in each error, so that a code raised in several places can be
// traced to one.
constexpr const char* kSrc = "netcs";

void closeSocket(MessageBlock* b) {
    // The -1 stored below makes a second close do nothing. Without it, a descriptor number the
    // system had since given to another file could be closed here.
    if (b->tcp.socket >= 0) close(b->tcp.socket);
    b->tcp.socket = -1;
}

// A put that fails records its code, which becomes the pending code.
int putFailure(MessageBlock* b, int code, int line, std::int32_t value1 = 0, std::int32_t value2 = 0) {
    netSetError(b, code, kSrc, line, value1, value2);
    // From now on netcsPut and sendBuffered return this code without doing anything, so a caller
    // may check only at its flush.
    b->error.pending = static_cast<std::int16_t>(code);
    return code;
}

// A receive that came short: the socket is closed, the code recorded with
// the count received and the socket error, the transport closed, and the
// armed sender's recovery point reached.
int readFailure(MessageBlock* b, int line, std::int32_t received, int sockError) {
    // Closing comes first and also frees the send buffer, so the connection is unusable by the
    // time the error is recorded.
    netcsClose(b);
    return netReadFailure(b, ERR_CANT_RD_SRV, kSrc, line, received, sockError);
}

// Sends the buffered bytes; 0, or shortCode after a short send (the socket
// closed). The buffer may hold a login: its bytes are cleared once sent.
int sendBuffered(MessageBlock* b, int shortCode, int line) {
    if (b->tcp.socket < 0) return netSetError(b, ERR_CANT_SND_SRV, kSrc, line);
    // An earlier failed put leaves a request incomplete; the bytes buffered before it must not go
    // out.
    if (b->error.pending != 0) return b->error.pending;
    std::int32_t n = b->tcp.buffered;
    int err = 0;
    std::int32_t sent = n > 0 ? netcsSendAll(b->tcp.socket, b->tcp.sendBuffer, n, &err) : 0;
    if (n > 0) netClearSecret(b->tcp.sendBuffer, static_cast<std::size_t>(n));
    // Reset after a short send too: the bytes are already cleared and must not be sent again.
    b->tcp.buffered = 0;
    if (sent != n) {
        closeSocket(b);
        return netSetError(b, shortCode, kSrc, line, sent, err);
    }
    return RTN_OK;
}

}  // namespace

// Turns errno into the Winsock numbering used in error records, so a code reads the same on every
// platform.
int netcsSocketError(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return NET_WSAEINTR;
    case EBADF: return NET_WSAEBADF;
    case EACCES: return NET_WSAEACCES;
    case EFAULT: return NET_WSAEFAULT;
    case EINVAL: return NET_WSAEINVAL;
    case EMFILE: case ENFILE: return NET_WSAEMFILE;
    // EWOULDBLOCK is the same number on Linux, and a case of its own would not compile.
    case EAGAIN: return NET_WSAEWOULDBLOCK;
    case EINPROGRESS: return NET_WSAEINPROGRESS;
    case EALREADY: return NET_WSAEALREADY;
    case ENOTSOCK: return NET_WSAENOTSOCK;
    case EDESTADDRREQ: return NET_WSAEDESTADDRREQ;
    case EMSGSIZE: return NET_WSAEMSGSIZE;
    case EPROTOTYPE: return NET_WSAEPROTOTYPE;
    case ENOPROTOOPT: return NET_WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return NET_WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return NET_WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return NET_WSAEAFNOSUPPORT;
    case EADDRINUSE: return NET_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return NET_WSAEADDRNOTAVAIL;
    case ENETDOWN: return NET_WSAENETDOWN;
    case ENETUNREACH: return NET_WSAENETUNREACH;
    case ENETRESET: return NET_WSAENETRESET;
    case ECONNABORTED: return NET_WSAECONNABORTED;
    case ECONNRESET: return NET_WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return NET_WSAENOBUFS;
    case EISCONN: return NET_WSAEISCONN;
    case ENOTCONN: return NET_WSAENOTCONN;
    case EPIPE: case ESHUTDOWN: return NET_WSAESHUTDOWN;
    case ETIMEDOUT: return NET_WSAETIMEDOUT;
    case ECONNREFUSED: return NET_WSAECONNREFUSED;
    case EHOSTDOWN: return NET_WSAEHOSTDOWN;
    case EHOSTUNREACH: return NET_WSAEHOSTUNREACH;
    // An errno without a name above still gives a distinct number: 5 becomes 10005.
    default: return 10000 + err;
    }
}

// POSIX sockets need no start call, so this succeeds at once.
int netcsStartup() { return RTN_OK; }

// Returns the count sent, not a code; a count below n is the failure, with the reason in error
// when given.
std::int32_t netcsSendAll(int socket, const void* data, std::int32_t n, int* error) {
    if (error != nullptr) *error = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    std::int32_t done = 0;
    while (done < n) {
        std::int32_t want = n - done < NET_TCP_IO_CHUNK ? n - done : NET_TCP_IO_CHUNK;
        // MSG_NOSIGNAL turns a send to a closed peer into EPIPE; the default SIGPIPE would end the
        // whole process.
        ssize_t r = send(socket, p + done, static_cast<std::size_t>(want), MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<std::int32_t>(r);
            continue;
        }
        int err = r < 0 ? errno : 0;
        // A full socket buffer is no failure; the same piece is tried again.
        if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK)) continue;
        if (error != nullptr) *error = netcsSocketError(err);
        break;
    }
    return done;
}

std::int32_t netcsRecvAll(int socket, void* buffer, std::int32_t n, int* error) {
    if (error != nullptr) *error = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    std::int32_t done = 0;
    int empty = 0;
    int interrupted = 0;
    while (done < n) {
        std::int32_t want = n - done < NET_TCP_IO_CHUNK ? n - done : NET_TCP_IO_CHUNK;
        ssize_t r = recv(socket, p + done, static_cast<std::size_t>(want), 0);
        if (r > 0) {
            done += static_cast<std::int32_t>(r);
            // Any progress resets both counters, so the limits apply to one stall and not to the
            // whole transfer.
            empty = 0;
            interrupted = 0;
            continue;
        }
        if (r == 0) {
            // A read of 0 means the peer has closed. Leaving here keeps error at 0, which tells
            // this case from a socket error.
            if (++empty >= NET_TCP_EMPTY_READS) break;
            continue;
        }
        int err = errno;
        if (err == EINTR && ++interrupted <= NET_TCP_INTERRUPTED_READS) continue;
        if (error != nullptr) *error = netcsSocketError(err);
        break;
    }
    return done;
}

int netcsPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length) {
    NetTcp& t = block->tcp;
    if (block->error.pending != 0) return block->error.pending;
    if (length < 0 || (data == nullptr && length > 0)) return putFailure(block, ERR_CANT_SND_SRV, __LINE__, length);
    if (t.sendBuffer == nullptr || block->sendBufferSize <= 0) return putFailure(block, ERR_CANT_SND_SRV, __LINE__);
    const std::int32_t size = block->sendBufferSize;
    // The 64-bit sum cannot overflow. With a size of 1000 and 900 bytes buffered, a piece of 100
    // still fits, while one of 200 sends the 900 first.
    if (t.buffered > 0 && t.buffered + static_cast<std::int64_t>(length) > size) {
        int rc = sendBuffered(block, ERR_CANT_SND_SRV, __LINE__);
        if (rc != RTN_OK) {
            block->error.pending = static_cast<std::int16_t>(rc);
            return rc;
        }
    }
    // A piece of exactly the buffer's size takes the direct path. By then the buffer is empty,
    // since any buffered byte would have forced the send above, so the order of the stream holds.
    if (length < size) {
        unsigned char* copy = t.sendBuffer + t.buffered;
        if (length > 0) std::memcpy(copy, data, static_cast<std::size_t>(length));
        if (block->swap && convert != nullptr && length > 0) {
            int c = convert(copy, length);
            // The converter reports failure as a negative code. The buffered count has not moved
            // yet, so the half-converted bytes are not part of the stream.
            if (c < 0) return putFailure(block, -c, __LINE__, length, c);
        }
        t.buffered += length;
        return RTN_OK;
    }
    // A large piece goes out as it is, converted in a copy: the caller's
    // data stays as the caller wrote it.
    if (t.socket < 0) return putFailure(block, ERR_CANT_SND_SRV, __LINE__);
    const void* out = data;
    std::vector<unsigned char> copy;
    if (block->swap && convert != nullptr) {
        try {
            copy.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
        } catch (const std::bad_alloc&) {
            return putFailure(block, ERR_OUT_OF_MEMORY, __LINE__, length);
        }
        int c = convert(copy.data(), length);
        if (c < 0) return putFailure(block, -c, __LINE__, length, c);
        out = copy.data();
    }
    int err = 0;
    std::int32_t sent = netcsSendAll(t.socket, out, length, &err);
    if (sent != length) {
        closeSocket(block);
        return putFailure(block, ERR_CANT_SND_SRV, __LINE__, sent, err);
    }
    return RTN_OK;
}

int netcsGet(MessageBlock* block, void* dest, std::int32_t length) {
    if (block->tcp.socket < 0) return readFailure(block, __LINE__, 0, 0);
    // A length of 0 succeeds without reading; a negative one counts as a broken stream and closes
    // the transport.
    if (length <= 0) return length == 0 ? RTN_OK : readFailure(block, __LINE__, 0, 0);
    int err = 0;
    std::int32_t got = netcsRecvAll(block->tcp.socket, dest, length, &err);
    if (got != length) return readFailure(block, __LINE__, got, err);
    return RTN_OK;
}

int netcsSkip(MessageBlock* block, std::int32_t length) {
    if (block->tcp.socket < 0) return readFailure(block, __LINE__, 0, 0);
    unsigned char piece[NET_TCP_SKIP_CHUNK];
    std::int32_t left = length;
    while (left > 0) {
        std::int32_t want = left < NET_TCP_SKIP_CHUNK ? left : NET_TCP_SKIP_CHUNK;
        int err = 0;
        std::int32_t got = netcsRecvAll(block->tcp.socket, piece, want, &err);
        // Reports the total over all pieces: in a skip of 1000 with 300 left, a piece that stops
        // after 50 gives 750.
        if (got != want) return readFailure(block, __LINE__, length - left + got, err);
        left -= want;
    }
    return RTN_OK;
}

int netcsFlush(MessageBlock* block) { return sendBuffered(block, ERR_CANT_SND_SRV, __LINE__); }

int netcsTurn(MessageBlock* block) {
    int rc = sendBuffered(block, ERR_CANT_SND_CLT, __LINE__);
    // After a good send the result is the code already recorded in the block, so an earlier error
    // still reaches the caller.
    return rc != RTN_OK ? rc : block->error.code;
}

void netcsClose(MessageBlock* block) {
    NetTcp& t = block->tcp;
    if (t.sendBuffer != nullptr) {
        // The whole buffer is cleared, not only the buffered part, and before the size is set to 0
        // and the memory is freed.
        netClearSecret(t.sendBuffer, static_cast<std::size_t>(block->sendBufferSize));
        delete[] t.sendBuffer;
    }
    // With a null buffer a later netcsPut fails with a code, and a second close finds nothing to
    // free.
    t.sendBuffer = nullptr;
    block->sendBufferSize = 0;
    t.buffered = 0;
    closeSocket(block);
}
