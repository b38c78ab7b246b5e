// A failed append to a huge blob leaves the blob as it was: its length and
// bytes, and the blob file's frames in use. Failures are injected through
// the frame reads' result word (the next frame read answers it) between the
// pieces of an append, and by a blob file that runs out of frames.
#include <gtest/gtest.h>

#include <cstring>

#include "eng/blob/bbfx_test.h"
#include "eng/page/pghooks.h"

namespace {

constexpr std::int32_t F = 16384;
constexpr std::int32_t R = F - 1768;
constexpr std::int32_t D = F - 76;
constexpr std::int32_t I = F - 1848;
constexpr std::int32_t kDirect = 201 * F - 16968;   // a root with its data frames
constexpr std::int32_t kUnit = 2211 * F - 187448;   // a whole chain unit

class AppendFx : public BlobDb {
protected:
    // One request 51; on success the id and put id come back.
    int append(BlobId* id, const std::vector<unsigned char>& bytes, int flags, std::int32_t* putId) {
        rb()->oidRec = *id;
        rb()->iWord1 = flags;
        rb()->iWord2 = *putId;
        rb()->pRec = const_cast<unsigned char*>(bytes.data());
        rb()->szRec = static_cast<std::int32_t>(bytes.size());
        const int rc = req(RQ_BLOB_APPEND);
        if (rc < 100) {
            *id = rb()->oidRec;
            *putId = rb()->iWord2;
        }
        return rc;
    }
    void keep(std::int32_t putId) {
        rb()->iWord1 = putId;
        rb()->iWord2 = BB_CLOSE_KEEP;
        EXPECT_EQ(req(RQ_BLOB_CLOSE), 0);
    }
    // The whole value reads back as want, no more.
    void expectValue(const BlobId& id, const std::vector<unsigned char>& want, const std::string& what) {
        std::int32_t ctl = 0, avail = -1;
        std::vector<unsigned char> out;
        ASSERT_EQ(get(id, BB_SEEK_SET, 0, static_cast<std::int32_t>(want.size()) + 1, &ctl, &out, &avail), 0) << what;
        EXPECT_EQ(avail, static_cast<std::int32_t>(want.size())) << what;
        EXPECT_TRUE(out == want) << what;
    }
    // After a failed append: the value as it was, the same frames in use,
    // and the blob still takes appends and gives all its frames back.
    void expectIntact(BlobId id, std::vector<unsigned char> value, int inUse, int baseline, const std::string& what) {
        expectValue(id, value, what + ", after the failure");
        EXPECT_EQ(framesInUse(), inUse) << what;
        const auto more = pattern(40000, 77);
        std::int32_t putId = 0;
        BlobId same = id;
        ASSERT_EQ(append(&same, more, BB_PIECE_FIRST | BB_PIECE_LAST, &putId), 0) << what;
        keep(putId);
        EXPECT_TRUE(oidEqual(same, id)) << what;
        value.insert(value.end(), more.begin(), more.end());
        expectValue(id, value, what + ", appended again");
        ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0) << what;
        EXPECT_EQ(framesInUse(), baseline) << what;
    }
};

using AppendUndo = AppendFx;

TEST_F(AppendUndo, AFailedPieceTakesBackTheWholeAppend) {
    struct Case {
        const char* what;
        std::int32_t start;   // the value's length before the append
        std::int32_t piece;   // each of the two pieces
        bool shared;          // a second reference: the append goes to a copy
    } cases[] = {
        {"end in the root", 5000, 20000, false},
        {"root exactly full", R, 2 * D, false},
        {"end in a data frame of the root", R + 3 * D + 17, 20000, false},
        {"root's data frames exactly full", kDirect, 20000, false},
        {"end in an index frame's own data", kDirect - 100, 20000, false},
        {"end in a data frame of an index frame", kDirect + I + 5000, 30000, false},
        {"into a second chain unit", kUnit - 100, 20000, false},
        {"a shared value", R + 2 * D, 30000, true},
    };
    for (const Case& c : cases) {
        const int baseline = framesInUse();
        const auto old = pattern(static_cast<std::size_t>(c.start), static_cast<unsigned>(c.start));
        BlobId id = put(old, 4 << 20);
        ASSERT_EQ(bbKind(id), BB_HUGE) << c.what;
        if (c.shared) {
            ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
        }
        const int inUse = framesInUse();
        const auto piece = pattern(static_cast<std::size_t>(c.piece), 5);
        BlobId on = id;
        std::int32_t putId = 0;
        ASSERT_EQ(append(&on, piece, BB_PIECE_FIRST, &putId), 0) << c.what;
        EXPECT_EQ(oidEqual(on, id), !c.shared) << c.what;
        EXPECT_GT(framesInUse(), inUse) << c.what;
        // The next frame the second piece reads fails.
        act()->work2 = ERR_BLOB_INV_FR_HDR;
        EXPECT_EQ(append(&on, piece, BB_PIECE_LAST, &putId), ERR_BLOB_INV_FR_HDR) << c.what;
        act()->work2 = 0;
        if (c.shared) {
            EXPECT_EQ(framesInUse(), inUse) << c.what;
            ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
        }
        expectIntact(id, old, inUse, baseline, c.what);
    }
}

// A blob file of 19 frames that cannot grow.
class AppendSmallFile : public AppendFx {
protected:
    AppendSmallFile() {
        frames = 20;
        extensible = false;
    }
    // Transactions told apart by their ids, so that one can end.
    void SetUp() override {
        AppendFx::SetUp();
        hooks = *pgHooks();
        hooks.tranId = [](db_act* a) { return a->tr->id; };
        hooks.tranIsActive = [](db_act* a, std::int32_t id) -> int { return id == a->tr->id ? RTN_OK : ERR_NO_MORE_REC; };
        pgSetHooks(&hooks);
    }
    PgCoreHooks hooks{};
};

TEST_F(AppendSmallFile, AnAppendThatRunsOutOfFramesLeavesTheValueAsItWas) {
    const auto old = pattern(R + 3 * D + 100, 31);
    BlobId id = put(old);
    const int inUse = framesInUse();
    ASSERT_EQ(inUse, 5);
    const auto big = pattern(static_cast<std::size_t>(20 * D), 32);
    BlobId on = id;
    std::int32_t putId = 0;
    const int rc = append(&on, big, BB_PIECE_FIRST | BB_PIECE_LAST, &putId);
    EXPECT_GE(rc, 100);
    EXPECT_LT(rc, 10000);
    expectValue(id, old, "after running out");
    EXPECT_EQ(framesInUse(), inUse);
    // Once the transaction has ended, the frames the append took serve it:
    // the value grows to fill the file exactly.
    act()->tr->id += 1;
    const auto fill = pattern(static_cast<std::size_t>(14 * D + (D - 100)), 33);
    putId = 0;
    ASSERT_EQ(append(&on, fill, BB_PIECE_FIRST | BB_PIECE_LAST, &putId), 0);
    keep(putId);
    EXPECT_EQ(framesInUse(), 19);
    auto all = old;
    all.insert(all.end(), fill.begin(), fill.end());
    expectValue(id, all, "filled");
}

}  // namespace
