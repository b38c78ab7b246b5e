// Long values through the engine: small and huge values stored and read
// back, the statement's group kept or deleted by its result, reads of
// empty headers without a request, and the put-data entry's refusals of
// pieces that do not fit the blob store.
#include "sql/ex/exlong.h"

#include <gtest/gtest.h>

#include <vector>

#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"

namespace {

// Runs the long value routines against a real table with a long column, whose 16-byte id every
// store needs. The tests store a value, settle its group with a chosen result and read the value
// back through its header to see whether the blob survived. Others check that bad arguments are
// turned away early and that the header's bytes are laid out as expected. A derived fixture adds
// the put-data entry, which builds a blob from several pieces.
class ExLong : public ExDb {
protected:
    unsigned char tid[16]{};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        TableDesc* d = createTable("SYSTEM", "LT", {col("A"), col("B", SDT_LCHR, 20)});
        ASSERT_NE(d, nullptr) << where();
        // The OID and the version lie next to each other in the table's row, so one copy gives the
        // id in the form exPutLong takes.
        std::memcpy(tid, d->tbRow + SCA_TBR_OID, 16);
    }
    static std::vector<unsigned char> bytes(int n) {
        std::vector<unsigned char> v(static_cast<std::size_t>(n));
        // The pattern 3, 10, 17 and so on repeats every 256 bytes. Pieces of 4000 bytes do not
        // line up with that: the second starts with 99, so a piece read from position 0 again
        // would show.
        for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = static_cast<unsigned char>(k * 7 + 3);
        return v;
    }
    // The whole value read back in pieces of at most step bytes.
    int readAll(const LongValueHeader& h, std::vector<unsigned char>* out, int step) {
        // Answers the failing code from 100 on, -1 when the value ends early without an error, and
        // otherwise the result of closing the handle.
        out->assign(static_cast<std::size_t>(h.length), 0);
        std::int32_t handle = 0, at = 0;
        int rc = 0;
        while (rc < 100 && at < h.length) {
            std::int32_t got = 0;
            rc = exGetLong(s, h, out->data() + at, std::min(step, h.length - at), &got, at, &handle);
            // A read that places nothing would leave the position unchanged and loop for ever.
            if (rc >= 100 || got <= 0) break;
            at += got;
        }
        // Runs after a failed read as well, so that no handle stays open.
        const int freed = exFreeLong(s, &handle);
        EXPECT_EQ(handle, 0);
        if (rc < 100 && at != h.length) return -1;
        return rc >= 100 ? rc : freed;
    }
};

TEST_F(ExLong, ValuesAreKeptOrDeletedByTheStatementsResult) {
    // The value under 10001 still reads back because exFreeLongs leaves such blobs to the
    // transaction, which is not rolled back here; 63 lies below 99 and counts as success.
    const struct {
        int len;
        int result;      // the statement's result that settles the group
        bool kept;
    } cases[] = {{10, 0, true},        {3950, 0, true},       {70000, 0, true},  {10, 6521, false},
                 {70000, 6521, false}, {10, 10001, true},     {10, 63, true}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> v = bytes(c.len);
        LongValueHeader h{};
        h.length = c.len;
        std::int32_t group = 0;
        ASSERT_EQ(exPutLong(s, tid, v.data(), &h, &group), 0) << c.len << where();
        EXPECT_GT(group, 0);
        EXPECT_TRUE(oidEqual(h.tableId, oidDecode(tid)));
        // The store must leave the bracket depth as it found it.
        EXPECT_EQ(rb().putDepth, 0);
        EXPECT_EQ(exFreeLongs(s, c.result, &group), 0) << c.len;
        EXPECT_EQ(group, 0);
        std::vector<unsigned char> back;
        const int rc = readAll(h, &back, 4000);
        if (c.kept) {
            EXPECT_EQ(rc, 0) << c.len << " " << c.result;
            EXPECT_EQ(back, v) << c.len;
        } else {
            EXPECT_GE(rc, 100) << "a deleted blob reads back: " << c.len;
        }
        // The blob was left to the transaction, so it is committed before the next case.
        if (c.result >= 10000) {
            ASSERT_EQ(commit(), 0);
        }
    }
}

TEST_F(ExLong, ARepeatedStatementKeepsItsGroup) {
    LongValueHeader h{};
    h.length = 5;
    std::int32_t group = 0;
    ASSERT_EQ(exPutLong(s, tid, "abcde", &h, &group), 0);
    const std::int32_t before = group;
    EXPECT_EQ(exFreeLongs(s, ERR_INV_RID_VER, &group), 0);
    EXPECT_EQ(group, before);
    // The group is still open after the repeat code, so a final result settles it here.
    EXPECT_EQ(exFreeLongs(s, 0, &group), 0);
}

TEST_F(ExLong, BadArgumentsAndEmptyHeadersSendNothing) {
    LongValueHeader h{};
    h.length = -1;
    // The 9 shows that the later read of the null blob really sets the received count to 0.
    std::int32_t group = 0, got = 9, handle = 0;
    EXPECT_EQ(exPutLong(s, tid, "x", &h, &group), ERR_SQL_INTERNAL);
    char buf[4];
    EXPECT_EQ(exGetLong(s, h, buf, 4, &got, 0, &handle), ERR_SQL_INTERNAL);
    // The calls from here to the comparison below must leave the request block's code as it is.
    const std::int32_t requests = rb().code;
    h.length = 4;   // the null blob
    EXPECT_EQ(exGetLong(s, h, buf, 4, &got, 0, &handle), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(exGetLong(s, h, nullptr, 4, &got, 0, &handle), ERR_SQL_INTERNAL);
    EXPECT_EQ(rb().code, requests);
    EXPECT_EQ(exFreeLongs(s, 0, &group), 0);
}

TEST(ExLongHeader, EncodesLittleEndianAndKnowsInline) {
    LongValueHeader h{};
    h.blobId = exLongInlineId();
    // Four different bytes show the order: 04 03 02 01 is stored, so the first byte at the
    // length's offset is 4.
    h.length = 0x01020304;
    h.tableId.pno = 7;
    unsigned char b[EX_LONG_HEADER_LEN];
    exLongEncode(h, b);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(b[k], 0xFF);
    EXPECT_EQ(b[EX_LH_LENGTH], 0x04);
    EXPECT_EQ(b[EX_LH_TABLE], 7);
    const LongValueHeader back = exLongDecode(b);
    EXPECT_TRUE(exLongIsInline(back));
    EXPECT_EQ(back.length, h.length);
}

// The put-data entry over a stand-in INSERT root of the table.
class ExPutDataTest : public ExLong {
protected:
    // Static because the hook is a plain function pointer, and a lambda that becomes one cannot
    // capture the fixture.
    static inline const unsigned char* gTid = nullptr;
    // The hook that was set before; TearDown puts it back, since the test's own would leave later
    // tests with a pointer into a destroyed fixture.
    ExDmlTableIdFn old = nullptr;
    ex_t root{EX_INSERT};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExLong::SetUp());
        gTid = tid;
        old = exSetDmlTableId([](const ex_t*) { return gTid; });
    }
    void TearDown() override {
        exSetDmlTableId(old);
        ExLong::TearDown();
    }
    int put(std::int16_t flags, const std::string& data, unsigned char* id, std::int32_t* group) {
        return exPutData(st, &root, static_cast<std::int32_t>(data.size()), data.data(), group, id, flags);
    }
};

TEST_F(ExPutDataTest, PiecesBuildOneBlobAndStrangersAreRefused) {
    std::int32_t group = 0;
    unsigned char id[8]{};
    ASSERT_EQ(put(EX_PIECE_FIRST, "hello ", id, &group), 0) << where();
    EXPECT_FALSE(oidIsNull(oidDecode(id)));
    unsigned char other[8];
    std::memcpy(other, id, 8);
    // One flipped bit is enough to make the id a stranger to the blob being built.
    other[0] ^= 1;
    EXPECT_EQ(put(EX_PIECE_NEXT, "x", other, &group), ERR_BLOB_INV_ID);
    ASSERT_EQ(put(EX_PIECE_NEXT | EX_PIECE_LAST, "world", id, &group), 0) << where();
    LongValueHeader h{};
    h.blobId = oidDecode(id);
    // The 6 bytes of the first piece and the 5 of the last; the header is put together by hand
    // because exPutData hands back only the id.
    h.length = 11;
    h.tableId = oidDecode(tid);
    EXPECT_EQ(exFreeLongs(s, 0, &group), 0);
    std::vector<unsigned char> back;
    ASSERT_EQ(readAll(h, &back, 100), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), "hello world");
}

TEST_F(ExPutDataTest, RefusalsComeBeforeAnyRequest) {
    const struct {
        std::int16_t flags;
        int len;
        int rc;
    } cases[] = {
        {0, 3, ERR_BLOB_INV_OPT},
        {EX_PIECE_NEW_FILE, 3, ERR_BLOB_INV_OPT},
        {EX_PIECE_FIRST | EX_PIECE_NEXT, 3, ERR_BLOB_INV_OPT},
        {EX_PIECE_SERVER_FILE | EX_PIECE_NEW_FILE | EX_PIECE_FIRST, 3, ERR_BLOB_INV_OPT},
        {0x40 | EX_PIECE_FIRST, 3, ERR_BLOB_INV_OPT},
        {EX_PIECE_FIRST, -1, ERR_BLOB_INV_BUF_SIZE},
        {EX_PIECE_SERVER_FILE, 0, ERR_BLOB_INV_BUF_SIZE},
        {EX_PIECE_NEXT, 3, ERR_BLOB_INV_ID},   // no earlier piece
    };
    // Clears the id of any earlier piece, so that the EX_PIECE_NEXT case has nothing to continue.
    std::memset(st->longValueId, 0, 8);
    const std::int32_t requests = rb().code;
    for (const auto& c : cases) {
        std::int32_t group = 0;
        unsigned char id[8]{};
        EXPECT_EQ(exPutData(st, &root, c.len, "abc", &group, id, c.flags), c.rc) << c.flags;
        EXPECT_EQ(st->err.code, c.rc);
    }
    EXPECT_EQ(rb().code, requests);
    // Length and flags are acceptable here, which leaves the DELETE root as the reason for the
    // refusal.
    ex_t del{EX_DELETE};
    std::int32_t group = 0;
    unsigned char id[8]{};
    EXPECT_EQ(exPutData(st, &del, 3, "abc", &group, id, EX_PIECE_FIRST), ERR_SQL_INTERNAL);
}

TEST_F(ExPutDataTest, AServerPathNeedsTheEnginesUserFileObjects) {
    std::int32_t group = 0;
    unsigned char id[8]{};
    // Any failing code will do, but the group must stay 0.
    EXPECT_GE(put(EX_PIECE_SERVER_FILE, "/etc/hostname", id, &group), 100);
    EXPECT_EQ(group, 0);
}

}  // namespace
