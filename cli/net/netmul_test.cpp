// The in-process pieces without an engine: putting and reading across
// pieces, the piece and kept-reply limits, reads of nothing and past the end
// armed and unarmed, the pending code, conversion under the swap flag, and
// random sequences of operations checked against a plain byte queue.
#include "cli/net/netmul.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "cli/net/netpriv.h"
#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Block {
    std::unique_ptr<MessageBlock> mb = std::make_unique<MessageBlock>();
    Block() {
        netInitBlock(mb.get());
        mb->mode = NET_MODE_IN_PROCESS;
    }
    MessageBlock* operator->() { return mb.get(); }
    operator MessageBlock*() { return mb.get(); }
};

Bytes iota(int n, int from = 0) {
    Bytes b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(from + i);
    return b;
}

TEST(NetMul, ReadsAcrossPiecesInAnySplit) {
    Block b;
    Bytes p1 = iota(3), p2 = iota(0), p3 = iota(5, 3), p4 = iota(1, 8);
    for (Bytes* p : {&p1, &p2, &p3, &p4}) ASSERT_EQ(netPut(b, p->data(), nullptr, static_cast<int>(p->size())), 0);
    EXPECT_EQ(netmulReadable(b), 0);  // nothing readable before the turn
    EXPECT_EQ(netTurn(b), 0);
    EXPECT_EQ(netmulReadable(b), 9);
    unsigned char out[9];
    EXPECT_EQ(netGet(b, out, nullptr, 2), 0);
    EXPECT_EQ(netGet(b, out + 2, nullptr, 4), 0);  // ends inside the third piece
    EXPECT_EQ(netSkip(b, 1), 0);
    EXPECT_EQ(netGet(b, out + 7, nullptr, 2), 0);
    EXPECT_EQ(Bytes(out, out + 6), iota(6));
    EXPECT_EQ(out[7], 7);
    EXPECT_EQ(out[8], 8);
    EXPECT_EQ(netmulReadable(b), 0);
    // The other side is now the one written: a new turn shows only new pieces.
    Bytes q = iota(4, 50);
    ASSERT_EQ(netPut(b, q.data(), nullptr, 4), 0);
    netTurn(b);
    EXPECT_EQ(netmulReadable(b), 4);
}

TEST(NetMul, SixteenPiecesAndNoMore) {
    Block b;
    Bytes data = iota(17);
    for (int i = 0; i < NET_MAX_PIECES; ++i) ASSERT_EQ(netPut(b, &data[static_cast<std::size_t>(i)], nullptr, 1), 0);
    EXPECT_EQ(netPut(b, &data[16], nullptr, 1), ERR_NET_OVERFLOW);
    EXPECT_EQ(b->error.code, ERR_NET_OVERFLOW);
    EXPECT_EQ(b->error.value1, 16);
    EXPECT_EQ(b->error.pending, ERR_NET_OVERFLOW);
    // Every later put answers the pending code and stores nothing.
    EXPECT_EQ(netPut(b, &data[0], nullptr, 1), ERR_NET_OVERFLOW);
    // The turn reports it once and clears it.
    EXPECT_EQ(netTurn(b), ERR_NET_OVERFLOW);
    EXPECT_EQ(b->error.pending, 0);
    EXPECT_EQ(netmulReadable(b), 16);
    // Pieces that make no sense are refused the same way.
    Block c;
    EXPECT_EQ(netPut(c, data.data(), nullptr, -1), ERR_NET_OVERFLOW);
    Block d;
    EXPECT_EQ(netPut(d, nullptr, nullptr, 3), ERR_NET_OVERFLOW);
    EXPECT_EQ(netPut(d, nullptr, nullptr, 0), ERR_NET_OVERFLOW);  // still pending
}

TEST(NetMul, PendingPutIsReportedByTheFlush) {
    Block b;
    Bytes data = iota(20);
    for (int i = 0; i <= NET_MAX_PIECES; ++i) netPut(b, data.data(), nullptr, 1);
    EXPECT_EQ(netFlush(b), ERR_NET_OVERFLOW);
    EXPECT_EQ(b->error.pending, 0);
    // No engine is loaded: the next flush cannot hand the request over.
    Block c;
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT);
    netPut(c, &h, nullptr, sizeof h);
    EXPECT_EQ(netFlush(c), ERR_CANT_SND_SRV);
}

TEST(NetMul, KeptReplyOfAtMost256Bytes) {
    for (int total : {0, 1, 255, 256, 257, 600}) {
        Block b;
        Bytes reply = iota(total);
        // Three pieces: 20 bytes, then the rest in two.
        int a = total < 20 ? total : 20, rest = total - a;
        netPut(b, reply.data(), nullptr, a);
        netPut(b, reply.data() + a, nullptr, rest / 2);
        netPut(b, reply.data() + a + rest / 2, nullptr, rest - rest / 2);
        netTurn(b);
        int rc = netmulKeepReply(b);
        if (total <= NET_KEPT_REPLY_MAX) {
            ASSERT_EQ(rc, 0) << total;
            // The reply is now read from the block's own copy.
            std::fill(reply.begin(), reply.end(), 0xEE);
            EXPECT_EQ(netmulReadable(b), total);
            Bytes out(static_cast<std::size_t>(total));
            EXPECT_EQ(netGet(b, out.data(), nullptr, total), 0);
            EXPECT_EQ(out, iota(total)) << total;
        } else {
            EXPECT_EQ(rc, ERR_NET_OVERFLOW) << total;
            EXPECT_EQ(b->error.value1 + b->error.value2 > NET_KEPT_REPLY_MAX, true);
        }
    }
    // Armed, the refusal does not return.
    Block b;
    Bytes big = iota(257);
    netPut(b, big.data(), nullptr, 257);
    netTurn(b);
    b->armed = 1;
    EXPECT_THROW(netmulKeepReply(b), NetTransportFailure);
}

TEST(NetMul, KeepingAPartlyReadReplyKeepsTheRest) {
    Block b;
    Bytes reply = iota(30);
    netPut(b, reply.data(), nullptr, 10);
    netPut(b, reply.data() + 10, nullptr, 20);
    netTurn(b);
    unsigned char head[4];
    netGet(b, head, nullptr, 4);
    ASSERT_EQ(netmulKeepReply(b), 0);
    ASSERT_EQ(netmulKeepReply(b), 0);  // a second keep copies the copy onto itself
    Bytes out(26);
    EXPECT_EQ(netGet(b, out.data(), nullptr, 26), 0);
    EXPECT_EQ(out, iota(26, 4));
}

TEST(NetMul, ReadOfNothingAndPastTheEnd) {
    Block b;
    Bytes reply = iota(10);
    netPut(b, reply.data(), nullptr, 6);
    netPut(b, reply.data() + 6, nullptr, 4);
    netTurn(b);
    unsigned char out[16] = {};
    EXPECT_EQ(netGet(b, out, nullptr, 0), 0);
    EXPECT_EQ(netmulReadable(b), 10);
    EXPECT_EQ(netGet(b, out, nullptr, 3), 0);

    // Unarmed: recorded and returned, nothing consumed, dest untouched.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(netGet(b, out, nullptr, 8), ERR_NET_UNDERFLOW);
    EXPECT_EQ(b->error.code, ERR_NET_UNDERFLOW);
    EXPECT_EQ(b->error.value1, 8);
    EXPECT_EQ(b->error.value2, 1);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(netmulReadable(b), 7);
    EXPECT_EQ(netSkip(b, 8), ERR_NET_UNDERFLOW);
    EXPECT_EQ(netGet(b, out, nullptr, -1), ERR_NET_UNDERFLOW);
    EXPECT_EQ(netGet(b, out, nullptr, 7), 0);
    EXPECT_EQ(Bytes(out, out + 7), iota(7, 3));

    // Armed: control leaves the reading code for the sender's handler.
    Bytes more = iota(2);
    netPut(b, more.data(), nullptr, 2);
    netTurn(b);
    bool reached = false;
    int caught = 0;
    try {
        NetArmed arm(b);
        netGet(b, out, nullptr, 2);
        netGet(b, out, nullptr, 1);
        reached = true;
    } catch (const NetTransportFailure& f) {
        caught = f.code;
    }
    EXPECT_FALSE(reached);
    EXPECT_EQ(caught, ERR_NET_UNDERFLOW);
    EXPECT_EQ(b->armed, 0);  // disarmed when the exchange ended
    b->armed = 1;
    EXPECT_THROW(netSkip(b, 1), NetTransportFailure);
}

TEST(NetMul, FreshBlockHasNothingToRead) {
    Block b;
    unsigned char out[4];
    EXPECT_EQ(netGet(b, out, nullptr, 1), ERR_NET_UNDERFLOW);
    EXPECT_EQ(netmulReadable(b), 0);
    // Counters that make no sense read as an empty side.
    b->mul.side[1].index = -3;
    b->mul.side[1].end = 40;
    EXPECT_EQ(netmulReadable(b), 0);
    EXPECT_EQ(netGet(b, out, nullptr, 1), ERR_NET_UNDERFLOW);
}

TEST(NetMul, SetErrorEmptiesTheText) {
    Block b;
    std::strcpy(b->error.text, "old engine text");
    EXPECT_EQ(netSetError(b, ERR_NET_INV_RB, "here", 12, 1, 2, 3), ERR_NET_INV_RB);
    EXPECT_EQ(b->error.code, ERR_NET_INV_RB);
    EXPECT_EQ(b->error.line, 12);
    EXPECT_EQ(b->error.value3, 3);
    EXPECT_STREQ(b->error.file, "here");
    EXPECT_STREQ(b->error.text, "");
}

// Until the socket transport exists, a TCP block behaves as one without a
// socket: puts become pending, reads fail (armed: they do not return).
TEST(NetMul, TcpBlockWithoutSocket) {
    MessageBlock b;
    netInitBlock(&b);
    std::int32_t sid = 9;
    b.mode = NET_MODE_TCP;
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT);
    EXPECT_EQ(netPut(&b, &h, utSwapRequestHeader, sizeof h), ERR_CANT_SND_SRV);
    EXPECT_EQ(b.error.pending, ERR_CANT_SND_SRV);
    EXPECT_EQ(netFlush(&b), ERR_CANT_SND_SRV);
    EXPECT_EQ(netTurn(&b), ERR_CANT_SND_SRV);
    EXPECT_EQ(netDisconnect(&b, sid, 0), ERR_CANT_SND_SRV);
    ReplyHeader rh{};
    EXPECT_EQ(netGet(&b, &rh, utSwapReplyHeader, sizeof rh), ERR_CANT_RD_SRV);
    EXPECT_EQ(netSkip(&b, 4), ERR_CANT_RD_SRV);
    b.armed = 1;
    EXPECT_THROW(netGet(&b, &rh, nullptr, sizeof rh), NetTransportFailure);
    b.armed = 0;
    netClose(&b);
    EXPECT_EQ(b.tcp.socket, -1);
}

// A reply from a peer of the other byte order, read with the swap flag set:
// the header and error-block words come out right, the texts and the 8-byte
// id as they were sent.
TEST(NetMul, SwapFlagConvertsReceivedWordsOnly) {
    Block b;
    ReplyBlock rb{};
    rb.header = netReplyHeader(601, NET_FLAG_EXTRA, 0x01020304, 8, -1);
    rb.error = netErrorBlock(0x11223344, "svstmt", "a text", 5, 6, 7);
    unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ReplyBlock wire = rb;
    utSwapReplyHeader(&wire.header, sizeof wire.header);
    utSwap4x4(&wire.error, sizeof wire.error);
    ASSERT_NE(std::memcmp(&wire, &rb, sizeof rb), 0);
    netPut(b, &wire, nullptr, sizeof wire);
    netPut(b, id, nullptr, sizeof id);
    netTurn(b);

    b->swap = 1;
    ReplyHeader h{};
    ASSERT_EQ(netGet(b, &h, utSwapReplyHeader, sizeof h), 0);
    EXPECT_EQ(std::memcmp(&h, &rb.header, sizeof h), 0);
    ASSERT_EQ(netGetErrorBlock(b, h.code), 0);
    EXPECT_EQ(b->error.code, 601);
    EXPECT_EQ(b->error.line, 0x11223344);
    EXPECT_EQ(b->error.value1, 5);
    EXPECT_EQ(b->error.value3, 7);
    EXPECT_STREQ(b->error.text, "a text");
    EXPECT_EQ(std::memcmp(b->error.file, rb.error.file, NET_FILE_FIELD_LEN), 0);
    EXPECT_EQ(b->error.file, b->fileStore);
    unsigned char got[8];
    ASSERT_EQ(netGet(b, got, utSwapWord8, sizeof got), 0);
    EXPECT_EQ(std::memcmp(got, id, 8), 0);

    // Without the flag nothing is converted.
    Block c;
    netPut(c, &wire, nullptr, sizeof wire.header);
    netTurn(c);
    ASSERT_EQ(netGet(c, &h, utSwapReplyHeader, sizeof h), 0);
    EXPECT_EQ(std::memcmp(&h, &wire.header, sizeof h), 0);
}

// Random puts, turns, reads, skips and keeps against a model: the bytes that
// come out are always the bytes that went in, and no read passes the pieces.
TEST(NetMul, RandomPieceSequencesMatchAByteQueue) {
    std::mt19937 rng(2022);
    for (int round = 0; round < 1000; ++round) {
        Block b;
        std::vector<std::unique_ptr<Bytes>> storage;
        std::deque<unsigned char> written, readable;
        int pieces = 0;
        std::int16_t pending = 0;
        for (int step = 0; step < 60; ++step) {
            int op = static_cast<int>(rng() % 10);
            if (op < 4) {
                int n = static_cast<int>(rng() % 40);
                storage.push_back(std::make_unique<Bytes>(iota(n, static_cast<int>(rng()))));
                int rc = netPut(b, storage.back()->data(), nullptr, n);
                if (pending != 0 || pieces == NET_MAX_PIECES) {
                    ASSERT_EQ(rc, ERR_NET_OVERFLOW);
                    pending = ERR_NET_OVERFLOW;
                } else {
                    ASSERT_EQ(rc, 0);
                    ++pieces;
                    written.insert(written.end(), storage.back()->begin(), storage.back()->end());
                }
            } else if (op < 5) {
                int rc = netTurn(b);
                ASSERT_EQ(rc, pending != 0 ? pending : b->error.code);
                // The side now written holds no reference of its last turn.
                const NetSide& w = netWriteSide(b);
                ASSERT_EQ(w.index, 0);
                ASSERT_EQ(w.end, 0);
                ASSERT_EQ(w.pos, 0u);
                for (int i = 0; i < NET_MAX_PIECES; ++i) {
                    ASSERT_EQ(w.length[i], 0);
                    ASSERT_EQ(w.data[i], nullptr);
                }
                pending = 0;
                readable = written;
                written.clear();
                pieces = 0;
            } else if (op < 9) {
                // Short reads (most inside one piece) and long ones across pieces.
                int n = rng() % 2 == 0 ? static_cast<int>(rng() % 8) : static_cast<int>(rng() % 50) - 2;
                Bytes out(static_cast<std::size_t>(n > 0 ? n : 1), 0xAB);
                bool skip = rng() % 3 == 0;
                bool armed = rng() % 2 == 0;
                b->armed = static_cast<std::int16_t>(armed);
                bool ok = n >= 0 && static_cast<std::size_t>(n) <= readable.size();
                int rc = 0;
                bool threw = false;
                try {
                    rc = skip ? netSkip(b, n) : netGet(b, out.data(), nullptr, n);
                } catch (const NetTransportFailure& f) {
                    threw = true;
                    rc = f.code;
                }
                b->armed = 0;
                ASSERT_EQ(rc, ok ? 0 : ERR_NET_UNDERFLOW);
                ASSERT_EQ(threw, !ok && armed);
                if (ok) {
                    for (int i = 0; i < n; ++i) {
                        if (!skip) {
                            ASSERT_EQ(out[static_cast<std::size_t>(i)], readable.front());
                        }
                        readable.pop_front();
                    }
                }
                ASSERT_EQ(netmulReadable(b), static_cast<std::int32_t>(readable.size()));
            } else {
                int rc = netmulKeepReply(b);
                if (readable.size() <= static_cast<std::size_t>(NET_KEPT_REPLY_MAX)) {
                    ASSERT_EQ(rc, 0);
                } else {
                    ASSERT_EQ(rc, ERR_NET_OVERFLOW);
                }
            }
        }
    }
}

// The read across pieces as it was before it counted the pieces only as far
// as it needs: the reference of the test below. Returns the code and the
// two values it records on a failure.
struct RefTake {
    int rc;
    std::int32_t value1;
    std::int32_t value2;
};

RefTake refTakeAcross(NetSide& s, unsigned char* dest, std::int32_t length) {
    std::int64_t avail = 0;
    if (!(s.index < 0 || s.end > NET_MAX_PIECES || s.index >= s.end)) {
        for (int i = s.index; i < s.end; ++i) avail += s.length[i];
        avail -= s.pos;
    }
    if (length < 0 || avail < length) {
        const std::int64_t missing = length < 0 ? 0 : length - avail;
        return {ERR_NET_UNDERFLOW, length, static_cast<std::int32_t>(missing)};
    }
    std::int64_t n = length;
    while (n > 0) {
        const std::int64_t left = s.length[s.index] - static_cast<std::int64_t>(s.pos);
        const std::int64_t take = left < n ? left : n;
        if (take > 0 && dest != nullptr) {
            std::memcpy(dest, static_cast<const unsigned char*>(s.data[s.index]) + s.pos,
                        static_cast<std::size_t>(take));
            dest += take;
        }
        s.pos += static_cast<std::uint32_t>(take);
        n -= take;
        if (s.pos >= static_cast<std::uint32_t>(s.length[s.index])) {
            ++s.index;
            s.pos = 0;
        }
    }
    return {0, 0, 0};
}

RefTake refTake(NetSide& s, unsigned char* dest, std::int32_t length) {
    if (length == 0) return {0, 0, 0};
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
            return {0, 0, 0};
        }
    }
    return refTakeAcross(s, dest, length);
}

// Reads and skips of generated lengths from generated read sides (up to
// sixteen pieces, empty ones among them, the read point anywhere inside its
// piece, counters out of range now and then) against the reference: the same
// code, the same recorded values, the same bytes and the same read point.
TEST(NetMul, ReadsAcrossPiecesMatchTheReference) {
    std::mt19937 rng(6565);
    Bytes source = iota(255);
    source.resize(4096);
    for (std::size_t i = 255; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7);
    for (int round = 0; round < 50000; ++round) {
        NetSide side{};
        side.end = static_cast<std::int16_t>(1 + rng() % NET_MAX_PIECES);
        for (int i = 0; i < side.end; ++i) {
            const unsigned shape = rng() % 8;
            side.length[i] = shape == 0 ? 0 : shape < 5 ? static_cast<std::int32_t>(rng() % 8) : static_cast<std::int32_t>(rng() % 300);
            side.data[i] = source.data() + rng() % 1024;
        }
        side.index = static_cast<std::int16_t>(rng() % side.end);
        side.pos = side.length[side.index] > 0 ? rng() % static_cast<std::uint32_t>(side.length[side.index]) : 0;
        const unsigned odd = rng() % 40;
        if (odd == 0) side.index = static_cast<std::int16_t>(side.end + rng() % 3);
        if (odd == 1) side.index = -1;
        if (odd == 2) side.end = NET_MAX_PIECES + 1;
        std::int64_t total = -static_cast<std::int64_t>(side.pos);
        for (int i = side.index < 0 ? 0 : side.index; i < side.end && i < NET_MAX_PIECES; ++i) total += side.length[i];
        const unsigned pick = rng() % 6;
        std::int32_t length = pick == 0   ? static_cast<std::int32_t>(total)
                              : pick == 1 ? static_cast<std::int32_t>(total + 1 + rng() % 3)
                              : pick == 2 ? -static_cast<std::int32_t>(rng() % 3)
                                          : static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(total > 0 ? total + 1 : 1));
        const bool skip = rng() % 4 == 0;
        Bytes want(static_cast<std::size_t>(length > 0 ? length : 1), 0xCD);
        Bytes got = want;
        NetSide refSide = side;
        const RefTake r = refTake(refSide, skip ? nullptr : want.data(), length);
        Block b;
        netReadSide(b) = side;
        const int rc = netmulRead(b, skip ? nullptr : got.data(), length);
        ASSERT_EQ(rc, r.rc) << "round " << round;
        const NetSide& after = netReadSide(b);
        if (rc != 0) {
            ASSERT_EQ(b->error.value1, r.value1) << "round " << round;
            ASSERT_EQ(b->error.value2, r.value2) << "round " << round;
            ASSERT_EQ(after.index, side.index) << "round " << round;
            ASSERT_EQ(after.pos, side.pos) << "round " << round;
            continue;
        }
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_EQ(after.index, refSide.index) << "round " << round;
        ASSERT_EQ(after.pos, refSide.pos) << "round " << round;
    }
}

// The turn as it was before it cleared only the first four pieces of a side
// written with at most four (it cleared every side whole), with netmulTurn's
// report of a pending put: the reference of the test below.
int refTurn(MessageBlock* b) {
    NetSide& w = netWriteSide(b);
    w.end = w.index;
    w.index = 0;
    w.pos = 0;
    netReadSide(b) = NetSide{};
    b->mul.current = static_cast<std::int16_t>((b->mul.current & 1) ^ 1);
    NetErrorRecord& er = b->error;
    if (er.pending != 0) {
        const int code = er.pending;
        er.pending = 0;
        return code;
    }
    return er.code;
}

// Two blocks' sides alike: the counters, and the pieces (all of them, or
// with tail false only those below the end or the count of a side being
// written, whichever is higher), where a piece in a block's own kept buffer
// matches the other's.
bool sameSide(const NetSide& a, const unsigned char* keptA, const NetSide& b, const unsigned char* keptB, bool tail) {
    if (a.index != b.index || a.end != b.end || a.pos != b.pos) return false;
    const int used = a.end > a.index ? a.end : a.index;
    const int n = tail || used < 0 || used > NET_MAX_PIECES ? NET_MAX_PIECES : used;
    for (int i = 0; i < n; ++i) {
        const bool inKept = a.data[i] == keptA;
        if (a.length[i] != b.length[i] || inKept != (b.data[i] == keptB) || (!inKept && a.data[i] != b.data[i]))
            return false;
    }
    return true;
}

// Generated sequences of puts (up to the seventeenth, refused), turns,
// reads and skips within and past what is there, keeps, and now and then the
// server's drop of a half-put reply (the write side's count set back to 0),
// on two blocks: one turned by netmulTurn, one by the reference. Every code,
// every byte read and every count agrees, and both sides are the same bytes
// throughout, except that after a drop pieces past a side's end may differ
// (nothing reads them).
TEST(NetMul, TurnsMatchTheReference) {
    std::mt19937 rng(6566);
    Bytes source = iota(255);
    int dropped = 0;
    for (int round = 0; round < 3000; ++round) {
        Block a;
        Block b;
        bool drop = false;
        for (int step = 0; step < 80; ++step) {
            const unsigned op = rng() % 12;
            int ra = 0;
            int rb = 0;
            if (op < 5) {
                const auto n = static_cast<std::int32_t>(rng() % 3 == 0 ? 0 : rng() % 60);
                const unsigned char* p = source.data() + rng() % 128;
                ra = netmulPut(a, p, nullptr, n);
                rb = netmulPut(b, p, nullptr, n);
            } else if (op < 7) {
                ra = netmulTurn(a);
                rb = refTurn(b);
            } else if (op < 10) {
                const auto n = static_cast<std::int32_t>(rng() % 2 == 0 ? rng() % 8 : rng() % 150);
                Bytes outA(static_cast<std::size_t>(n) + 1, 0xEE);
                Bytes outB = outA;
                const bool skip = rng() % 3 == 0;
                ra = netmulRead(a, skip ? nullptr : outA.data(), n);
                rb = netmulRead(b, skip ? nullptr : outB.data(), n);
                ASSERT_EQ(outA, outB) << "round " << round << " step " << step;
            } else if (op < 11) {
                ra = netmulKeep(a);
                rb = netmulKeep(b);
            } else {
                netWriteSide(a).index = 0;
                netWriteSide(b).index = 0;
                drop = true;
                ++dropped;
            }
            ASSERT_EQ(ra, rb) << "round " << round << " step " << step << " op " << op;
            ASSERT_EQ(netmulReadable(a), netmulReadable(b)) << "round " << round << " step " << step;
            ASSERT_EQ(a->mul.current, b->mul.current);
            for (int side = 0; side < 2; ++side) {
                const NetSide& x = a->mul.side[side];
                const NetSide& y = b->mul.side[side];
                ASSERT_TRUE(sameSide(x, a->mul.kept, y, b->mul.kept, !drop))
                    << "round " << round << " step " << step << " side " << side;
            }
        }
    }
    EXPECT_GT(dropped, 1000);
}

}  // namespace
