// Request blocks with random fields: the requests of backup, savepoints,
// statistics, checks, options and long values, sent to a running database
// with arbitrary numbers, ids and buffer sizes (every buffer as large as the
// block says), never crash the engine and never report a fatal state of a
// database that then goes on answering. After every request the database
// still takes a checkpoint, or, after a fatal result, starts again.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "eng/ca/cacat.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbrb.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kCheckpoint = 6;

// The requests thrown at the database: backup steps, savepoints, long
// values, statistics, checks, options.
const int kCodes[] = {7, 8, 9, 10, 11, 15, 16, 48, 49, 50, 51, 52, 53, 54, 55, 56, 60, 61, 62, 63, 64, 65, 67};

struct Buffers {
    std::vector<unsigned char> oid, dh, rec, col, pred, pr;
};

void fill(std::mt19937& rng, std::vector<unsigned char>& v, void** p, std::int32_t* sz) {
    const int pick = static_cast<int>(rng() % 4);
    const std::size_t n = pick == 0 ? 0 : pick == 1 ? rng() % 16 : pick == 2 ? rng() % 256 : rng() % 4096;
    v.assign(n, 0);
    for (auto& b : v) b = static_cast<unsigned char>(rng() % 3 == 0 ? rng() : 0);
    *p = n == 0 ? nullptr : v.data();
    *sz = static_cast<std::int32_t>(n);
}

std::int32_t word(std::mt19937& rng) {
    static const std::int32_t edges[] = {0, 1, 2, 3, -1, -2, 17, 100, 101, 255, 256, 32767, 32768, 65535, INT32_MAX,
                                         INT32_MIN};
    return rng() % 2 == 0 ? edges[rng() % (sizeof edges / sizeof edges[0])] : static_cast<std::int32_t>(rng());
}

OID anyOid(std::mt19937& rng, const OID& known) {
    if (rng() % 3 == 0) return known;
    OID o{};
    o.pno = rng() % 2 ? rng() % 64 : rng();
    o.fno = static_cast<std::int16_t>(rng() % 2 ? rng() % 4 : rng());
    o.slo = static_cast<std::uint8_t>(rng() % 2 ? rng() % 8 : rng());
    o.ver = static_cast<std::uint8_t>(rng() % 2 ? 0x40 | (rng() % 4) : rng());
    return o;
}

// A table to aim at, committed.
int makeTable(TuDb& db, OID* tb, std::uint8_t ver[8]) {
    RB& rb = db.rb();
    rb.pCol = nullptr;
    rb.szCol = 0;
    rb.iWord2 = 1;
    rb.iWord3 = 1;
    rb.nCol = 3;
    rb.iRec = 1;
    oidEncode(CA_SYSTEM_TS, rb.oidNew);
    int rc = db.call(24, 100);
    if (rc != 0) return rc;
    *tb = rb.oidTb;
    std::memcpy(ver, rb.verTb, 8);
    return db.call(RQ_COMMIT);
}

class RequestFuzz : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RequestFuzz, RandomFieldsNeverCrashAndLeaveTheDatabaseAnswering) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0);
    OID tb{};
    std::uint8_t ver[8] = {};
    ASSERT_EQ(makeTable(db, &tb, ver), 0);
    std::mt19937 rng(GetParam());
    Buffers b;
    int restarts = 0;
    for (int i = 0; i < 3000; ++i) {
        RB& rb = db.rb();
        db_act* const act = rb.act;
        const std::int32_t connId = rb.connId;
        const std::int32_t tranId = rb.tranId;
        rb = RB{};
        rb.mark = RB_MARK;
        rb.act = act;
        rb.connId = connId;
        rb.tranId = tranId;
        rb.code = kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])];
        rb.stmtFlags = rng() % 4 == 0 ? RB_BRACKET_BEGIN : 0;
        rb.oidTb = anyOid(rng, tb);
        if (rng() % 2) std::memcpy(rb.verTb, ver, 8);
        rb.oidRec = anyOid(rng, OID{});
        rb.oidAux = anyOid(rng, OID{});
        rb.iWord1 = word(rng);
        rb.iWord2 = word(rng);
        rb.iWord3 = word(rng);
        rb.nCol = word(rng);
        rb.iRec = word(rng);
        rb.scanId = word(rng);
        fill(rng, b.oid, &rb.pOid, &rb.szOid);
        fill(rng, b.dh, &rb.pDh, &rb.szDh);
        fill(rng, b.rec, &rb.pRec, &rb.szRec);
        fill(rng, b.col, &rb.pCol, &rb.szCol);
        fill(rng, b.pred, &rb.pPred, &rb.szPred);
        fill(rng, b.pr, &rb.pPr, &rb.szPr);
        const int code = rb.code;
        db_call1(&rb);
        const int rc = rb.status;
        // Options may switch the database into modes the next requests must
        // live with; a fatal result ends the database, which starts again.
        if (rb.act == nullptr || rc >= 20000) {
            db.abandon();
            ASSERT_EQ(db.start(false), 0) << "restart after request " << code << " answered " << rc;
            ++restarts;
            continue;
        }
        rb.pOid = rb.pDh = rb.pRec = rb.pCol = rb.pPred = rb.pPr = nullptr;
        rb.szOid = rb.szDh = rb.szRec = rb.szCol = rb.szPred = rb.szPr = 0;
        rb.stmtFlags = 0;
        const int after = db.call(kCheckpoint);
        ASSERT_TRUE(after == 0 || after < 100 || after == ERR_TX_NOT_ACTIVE || after == ERR_CAN_NOT_DEF_SVPNT ||
                    after == ERR_ENG_NOT_STR)
            << "after request " << code << " (" << rc << ") a checkpoint answered " << after;
        if (after == ERR_ENG_NOT_STR) {
            db.abandon();
            ASSERT_EQ(db.start(false), 0);
            ++restarts;
        }
    }
    EXPECT_LT(restarts, 3000);
}

INSTANTIATE_TEST_SUITE_P(Streams, RequestFuzz, ::testing::Values(20261217u, 7u, 99991u));

}  // namespace
