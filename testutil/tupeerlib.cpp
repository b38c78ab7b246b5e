// The scripted peer library: it stands where the SQL engine library does,
// records each request it is handed and answers from the test's script with
// the in-process routines, as the engine's request handlers do.
#include <cstring>
#include <memory>

#include "cli/net/netmul.h"
#include "testutil/tupeer.h"
#include "ut/src/uterrno.h"

#define TU_PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TuPeerState gState;

// A session block of the peer: its mark, and the current reply, which lives
// here as an engine's reply lives in its session's memory.
struct PeerSession {
    char mark[4];
    std::vector<TuBytes> reply;
};

// The answer for a request without a session block, and for a script that
// has run out.
[[maybe_unused]] ReplyBlock fixedReply(int code, const char* text) {
    ReplyBlock rb{};
    rb.header = netReplyHeader(code);
    rb.error = netErrorBlock(180, "tupeer", text);
    return rb;
}
[[maybe_unused]] const ReplyBlock kNoSession = fixedReply(ERR_SQL_INTERNAL, "");

// Every byte that is still to be read, without consuming it.
[[maybe_unused]] TuBytes peekBody(const MessageBlock* b) {
    const NetSide& s = b->mul.side[(b->mul.current & 1) ^ 1];
    TuBytes out;
    for (int i = s.index; i >= 0 && i < s.end && i < NET_MAX_PIECES; ++i) {
        std::uint32_t off = i == s.index ? s.pos : 0;
        const unsigned char* p = static_cast<const unsigned char*>(s.data[i]);
        if (p != nullptr && s.length[i] > 0) out.insert(out.end(), p + off, p + s.length[i]);
    }
    return out;
}

bool isPeerSession(SDCB* s) {
    return s != nullptr && std::memcmp(reinterpret_cast<PeerSession*>(s)->mark, "SDCB", 4) == 0;
}

}  // namespace

TU_PEER_EXPORT TuPeerState* tuPeerState() { return &gState; }

#ifndef TU_PEER_NO_SQLCALL
TU_PEER_EXPORT std::int32_t sqlCall(SDCB* session, MessageBlock* block, RequestHeader* header) {
    TuPeerRequest rq{};
    rq.header.resize(sizeof *header);
    netEncodeRequestHeader(*header, rq.header.data());
    rq.decoded = *header;
    rq.body = peekBody(block);
    rq.session = session;
    gState.requests.push_back(rq);

    if (session == nullptr) {
        netmulPut(block, &kNoSession, nullptr, sizeof kNoSession);
        netmulTurn(block);
        return 0;
    }
    auto* ps = reinterpret_cast<PeerSession*>(session);
    TuPeerReply item;
    if (gState.next < gState.script.size()) {
        item = gState.script[gState.next++];
    } else {
        ReplyBlock rb = fixedReply(ERR_SQL_INTERNAL, "script exhausted");
        const auto* p = reinterpret_cast<const unsigned char*>(&rb);
        item.pieces.emplace_back(p, p + sizeof rb);
    }
    if (item.readBody >= 0) {
        // As a request handler: arm, read the body, and answer nothing when
        // it falls short.
        TuBytes body(static_cast<std::size_t>(item.readBody) + 1);
        block->armed = 1;
        try {
            netmulGet(block, body.data(), nullptr, item.readBody);
        } catch (const NetTransportFailure& f) {
            block->armed = 0;
            gState.requests.back().caughtCode = f.code;
            return 0;
        }
        block->armed = 0;
    }
    ps->reply = item.pieces;
    for (const TuBytes& p : ps->reply) netmulPut(block, p.data(), nullptr, static_cast<std::int32_t>(p.size()));
    block->sessionEnded = static_cast<std::int16_t>(item.sessionEnded);
    if (item.turn) netmulTurn(block);
    return 0;
}
#endif

TU_PEER_EXPORT std::int32_t sviAllocDCB(SDCB** out) {
    if (out == nullptr) return ERR_SQL_INTERNAL;
    if (gState.allocFailure != 0) return gState.allocFailure;
    auto* s = new PeerSession{};
    std::memcpy(s->mark, "SDCB", 4);
    *out = reinterpret_cast<SDCB*>(s);
    ++gState.allocs;
    return 0;
}

TU_PEER_EXPORT std::int32_t sviFreeDCB(SDCB* session) {
    ++gState.frees;
    if (!isPeerSession(session)) {
        ++gState.badFrees;
        return ERR_SQL_INTERNAL;
    }
    auto* s = reinterpret_cast<PeerSession*>(session);
    std::memset(s->mark, 0, 4);
    delete s;
    return 0;
}
