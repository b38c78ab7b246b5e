// The in-process exchange: pieces put on one side, read from the other, the
// turn that swaps them, the copy of a reply that must outlive its session,
// and the client's flush that hands a request to the engine. Every length is
// checked against the written pieces before a byte moves.
#include <cstring>

#include "cli/net/netmul.h"
#include "cli/net/netpriv.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSrc = "netmul";

// Bytes left on a side being read; a side whose counters are out of range
// holds nothing.
std::int64_t sideReadable(const NetSide& s) {
    if (s.index < 0 || s.end > NET_MAX_PIECES || s.index >= s.end) return 0;
    std::int64_t n = 0;
    for (int i = s.index; i < s.end; ++i) n += s.length[i];
    return n - s.pos;
}

// Reads or skips length bytes across pieces; 0 or 21526 (recorded, nothing
// consumed). Kept out of line so that the common read below needs no frame.
// The pieces are counted only as far as the read needs (the whole sum only
// when they fall short, for the error's count of missing bytes), then
// walked once more to copy.
[[gnu::noinline]] int sideTakeAcross(MessageBlock* b, void* dest, std::int32_t length) {
    NetSide& s = netReadSide(b);
    const bool sane = s.index >= 0 && s.end <= NET_MAX_PIECES && s.index < s.end;
    std::int64_t avail = 0;
    int last = s.index;  // the piece where the read ends
    if (sane && length >= 0) {
        avail = -static_cast<std::int64_t>(s.pos);
        while (last < s.end) {
            avail += s.length[last];
            if (avail >= length) break;
            ++last;
        }
    }
    if (length < 0 || avail < length) {
        const std::int64_t missing = length < 0 ? 0 : length - (sane ? avail : 0);
        return netSetError(b, ERR_NET_UNDERFLOW, kSrc, __LINE__, length, static_cast<std::int32_t>(missing));
    }
    if (length == 0) return RTN_OK;
    auto* out = static_cast<unsigned char*>(dest);
    std::int64_t n = length;
    int i = s.index;
    std::int64_t from = s.pos;
    // Every piece before the last is taken whole from its read point.
    for (; i < last; ++i) {
        const std::int64_t take = s.length[i] - from;
        if (take > 0 && out != nullptr) {
            std::memcpy(out, static_cast<const unsigned char*>(s.data[i]) + from, static_cast<std::size_t>(take));
            out += take;
        }
        n -= take;
        from = 0;
    }
    if (n > 0 && out != nullptr)
        std::memcpy(out, static_cast<const unsigned char*>(s.data[last]) + from, static_cast<std::size_t>(n));
    from += n;
    if (from >= s.length[last]) {
        s.index = static_cast<std::int16_t>(last + 1);
        s.pos = 0;
    } else {
        s.index = static_cast<std::int16_t>(last);
        s.pos = static_cast<std::uint32_t>(from);
    }
    return RTN_OK;
}

// Reads or skips length bytes; 0 or 21526 (recorded, nothing consumed). Most
// reads lie inside the piece being read (a header, an error block, a block
// of rows): they need neither the sum of the pieces nor the walk. Pieces are
// never of negative length (the put refuses them), so the bytes are there
// whenever the current piece holds them.
inline int sideTake(MessageBlock* b, void* dest, std::int32_t length) {
    if (length == 0) return RTN_OK;
    NetSide& s = netReadSide(b);
    if (length > 0 && s.index >= 0 && s.index < s.end && s.end <= NET_MAX_PIECES) {
        const std::int64_t left = s.length[s.index] - static_cast<std::int64_t>(s.pos);
        if (length <= left) {
            if (dest != nullptr)
                std::memcpy(dest, static_cast<const unsigned char*>(s.data[s.index]) + s.pos,
                            static_cast<std::size_t>(length));
            s.pos += static_cast<std::uint32_t>(length);
            if (length == left) {
                ++s.index;
                s.pos = 0;
            }
            return RTN_OK;
        }
    }
    return sideTakeAcross(b, dest, length);
}

// The written side becomes readable from its start; the other side is
// emptied (its stale references too) and becomes the one written. A side
// holds nothing past the pieces it was written with (a put fills the next
// piece of an emptied side, a turn makes their count its end), so a side of
// at most four pieces, as nearly every request and reply is, needs only its
// first four cleared, in a few fixed stores; any other is cleared whole.
// (Only a drop of a half-put reply, which sets the count back, leaves pieces
// past the end; nothing ever reads past a side's end.)
void turnBlock(MessageBlock* b) {
    NetSide& w = netWriteSide(b);
    w.end = w.index;
    w.index = 0;
    w.pos = 0;
    NetSide& r = netReadSide(b);
    if (r.end >= 0 && r.end <= 4) {
        r.length[0] = r.length[1] = r.length[2] = r.length[3] = 0;
        r.data[0] = r.data[1] = r.data[2] = r.data[3] = nullptr;
        r.index = 0;
        r.end = 0;
        r.pos = 0;
    } else {
        r = NetSide{};
    }
    b->mul.current = static_cast<std::int16_t>((b->mul.current & 1) ^ 1);
}

// After an ended session's reply could not be kept its pieces would point
// into freed memory: nothing is left to read.
void dropReadable(MessageBlock* b) { netReadSide(b) = NetSide{}; }

}  // namespace

int netmulRead(MessageBlock* block, void* dest, std::int32_t length) { return sideTake(block, dest, length); }

std::int32_t netmulReadable(const MessageBlock* block) {
    std::int64_t n = sideReadable(netReadSide(block));
    return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

int netmulPut(MessageBlock* block, const void* data, UtSwapFn, std::int32_t length) {
    NetErrorRecord& er = block->error;
    if (er.pending != 0) return er.pending;
    NetSide& w = netWriteSide(block);
    int count = w.index;
    if (count < 0 || count >= NET_MAX_PIECES || length < 0 || (data == nullptr && length > 0)) {
        int code = netSetError(block, ERR_NET_OVERFLOW, kSrc, __LINE__, count, length);
        er.pending = static_cast<std::int16_t>(code);
        return code;
    }
    w.length[count] = length;
    w.data[count] = data;
    w.index = static_cast<std::int16_t>(count + 1);
    return RTN_OK;
}

int netmulGet(MessageBlock* block, void* dest, UtSwapFn, std::int32_t length) {
    int rc = sideTake(block, dest, length);
    if (rc != RTN_OK && block->armed) throw NetTransportFailure(rc);
    return rc;
}

int netmulSkip(MessageBlock* block, std::int32_t length) { return netmulGet(block, nullptr, nullptr, length); }

int netmulTurn(MessageBlock* block) {
    turnBlock(block);
    NetErrorRecord& er = block->error;
    if (er.pending != 0) {
        int code = er.pending;
        er.pending = 0;
        return code;
    }
    return er.code;
}

int netmulKeep(MessageBlock* block) {
    NetSide& s = netReadSide(block);
    unsigned char* kept = block->mul.kept;
    std::int32_t total = 0;
    if (s.index >= 0 && s.end <= NET_MAX_PIECES) {
        for (int i = s.index; i < s.end; ++i) {
            std::int32_t off = i == s.index ? static_cast<std::int32_t>(s.pos) : 0;
            std::int32_t n = s.length[i] - off;
            if (n <= 0) continue;
            if (total + n > NET_KEPT_REPLY_MAX)
                return netSetError(block, ERR_NET_OVERFLOW, kSrc, __LINE__, total, n);
            // The source may be the kept buffer itself (a reply kept twice).
            std::memmove(kept + total, static_cast<const unsigned char*>(s.data[i]) + off,
                         static_cast<std::size_t>(n));
            total += n;
        }
    }
    s = NetSide{};
    s.end = 1;
    s.length[0] = total;
    s.data[0] = kept;
    block->mul.keptLength = total;
    return RTN_OK;
}

int netmulKeepReply(MessageBlock* block) {
    int rc = netmulKeep(block);
    if (rc != RTN_OK && block->armed) throw NetTransportFailure(rc);
    return rc;
}

void netmulClose(MessageBlock* block) {
    // A session block still held here belongs to a session that the engine
    // never ended (the connection was declared lost on a transport
    // failure): freeing it ends the session on the engine side.
    if (block == nullptr || block->mul.session == nullptr) return;
    netEngineFreeSession(block->mul.session);
    block->mul.session = nullptr;
}

int netmulFlush(MessageBlock* block) {
    NetErrorRecord& er = block->error;
    if (er.pending != 0) {
        // The refused request is dropped whole: a later request must not
        // reach the engine behind its pieces.
        int code = er.pending;
        er.pending = 0;
        netWriteSide(block) = NetSide{};
        return code;
    }
    turnBlock(block);
    RequestHeader header{};
    int rc = netmulRead(block, &header, sizeof header);
    if (rc != RTN_OK) return rc;
    if (header.magic != NET_REQUEST_MAGIC)
        return netSetError(block, ERR_NET_INV_RB, kSrc, __LINE__, static_cast<std::int32_t>(header.magic), 0);
    const NetEngine* engine = netEngine();
    if (engine == nullptr) return netSetError(block, ERR_CANT_SND_SRV, kSrc, __LINE__, 0, 0);

    // The engine arms the same block while it reads the body; the client's
    // own arming must survive the call.
    std::int16_t armed = block->armed;
    engine->sqlCall(block->mul.session, block, &header);
    block->armed = armed;

    if (block->sessionEnded == 1 || block->sessionEnded == 2) {
        rc = netmulKeep(block);
        if (rc != RTN_OK) dropReadable(block);
        if (block->mul.session != nullptr) {
            netEngineFreeSession(block->mul.session);
            block->mul.session = nullptr;
        }
        block->sessionEnded = 0;
        return rc;
    }
    return RTN_OK;
}
