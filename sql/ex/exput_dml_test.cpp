// Long parameters sent in put-data pieces before an INSERT runs: one blob of
// the statement's group that the row keeps when the statement succeeds and
// that goes when it fails; pieces for a root without a table and for a
// table changed since the prepare are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/excvt.h"
#include "sql/ex/exdml.h"
#include "sql/ex/exdmlfx_test.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exput.h"
#include "ut/src/uterrno.h"

namespace {

// Sends a long value through exPutData in two pieces, then hands the execution a header naming the
// blob instead of the value itself. The statement's group number, longValueCbId, links the pieces
// to the execution that follows, so the pieces must come after the prepare and before the execute.
// Reading the blob back shows whether it survived the statement.
class ExPutDml : public ExDml {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDml::SetUp());
        ASSERT_NO_FATAL_FAILURE(make({column("K", SDT_INT, 4, false), column("L", SDT_LBIN, 20)}));
    }
    // Sends value in two pieces; the header of the blob they made.
    Bytes sendPieces(const Bytes& value) {
        unsigned char id[8] = {};
        // Integer division leaves the odd byte to the second piece: 5000 splits into 2500 and
        // 2500, 5001 into 2500 and 2501.
        const auto half = static_cast<std::int32_t>(value.size() / 2);
        EXPECT_EQ(exPutData(st, st->rootNode, half, value.data(), &st->longValueCbId, id, EX_PIECE_FIRST), 0)
            << st->err.code;
        // The id array still holds what the first call wrote. A continuing piece must name that
        // blob or exPutData refuses it.
        EXPECT_EQ(exPutData(st, st->rootNode, static_cast<std::int32_t>(value.size()) - half, value.data() + half,
                            &st->longValueCbId, id, EX_PIECE_NEXT | EX_PIECE_LAST),
                  0)
            << st->err.code;
        LongValueHeader h{};
        h.blobId = oidDecode(id);
        h.length = static_cast<std::int32_t>(value.size());
        Bytes stored(EX_LONG_HEADER_LEN);
        exLongEncode(h, stored.data());
        return stored;
    }
    int readBack(const Bytes& stored, std::vector<unsigned char>* out) {
        LongValueHeader h = exLongDecode(stored.data());
        // The header built by sendPieces leaves the table id unset, so the table's oid is filled
        // in here before the read.
        h.tableId = tid().oid;
        out->assign(static_cast<std::size_t>(h.length), 0);
        std::int32_t got = 0, handle = 0;
        const int rc = exGetLong(s, h, out->data(), h.length, &got, 0, &handle);
        // The handle is released whatever the read returned, since one test expects the read to
        // fail.
        exFreeLong(s, &handle);
        out->resize(static_cast<std::size_t>(got));
        return rc;
    }
};

TEST_F(ExPutDml, PiecesBecomeTheRowsBlob) {
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?)"), 0) << st->err.code;
    Bytes value(5000);
    // The pattern repeats after 256 bytes, and the split at 2500 is no multiple of that, so
    // swapped halves would not compare equal.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<unsigned char>(i * 7);
    const Bytes stored = sendPieces(value);
    EXPECT_GT(st->longValueCbId, 0);
    ASSERT_EQ(executeWith({{SDT_INT, i32(1)}, {EX_PARAM_STORED_LONG, stored}}), 0) << st->err.code;
    EXPECT_EQ(st->longValueCbId, 0);
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    std::vector<unsigned char> back;
    // Reads through the header found in the row, not the one sent, so the row itself must lead to
    // the blob.
    ASSERT_EQ(readBack(r[0][1].bytes, &back), 0) << where();
    EXPECT_EQ(back, value);
}

TEST_F(ExPutDml, FailedStatementDeletesItsBlob) {
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?)"), 0) << st->err.code;
    const Bytes stored = sendPieces(Bytes(3000, 'z'));
    std::vector<unsigned char> back;
    // Proves the blob is readable before the execute; without this the failed read at the end
    // would say nothing about a deletion.
    ASSERT_EQ(readBack(stored, &back), 0);
    // K was made not nullable, so the null makes the INSERT fail after its blob already exists.
    EXPECT_EQ(executeWith({{SDT_NULL, {}}, {EX_PARAM_STORED_LONG, stored}}), ERR_INS_NULL_ON_NONULL_COL);
    EXPECT_EQ(st->longValueCbId, 0);
    EXPECT_NE(readBack(stored, &back), 0);
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(ExPutDml, RefusedPieces) {
    unsigned char id[8] = {};
    ASSERT_EQ(prepare("DELETE FROM T"), 0) << st->err.code;
    // A DELETE root is not among the kinds that take pieces, so the call ends before its flags or
    // table id are looked at.
    EXPECT_EQ(exPutData(st, st->rootNode, 3, "abc", &st->longValueCbId, id, EX_PIECE_FIRST), ERR_SQL_INTERNAL);
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?)"), 0) << st->err.code;
    // The table changes under the prepared statement.
    SCMD* other = nullptr;
    // A second statement of the same session makes the change, so the first keeps its prepared
    // plan with the old table version.
    ASSERT_EQ(sviAllocStmt(s, &other), 0);
    const std::string alter = "ALTER TABLE T ADD X INTEGER";
    ASSERT_EQ(prePrepare(other, alter.c_str(), static_cast<std::int32_t>(alter.size())), 0) << other->err.code;
    void* p = nullptr;
    ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &other->tmhp), 0);
    other->execRecord = static_cast<ExecRecord*>(p);
    other->execRecord->cursorStmt = -1;
    ASSERT_EQ(exExecute(other, nullptr), 0) << other->err.code;
    sviFreeStmt(other, SV_FREE_DROP);
    // The engine's version mismatch is turned into this code by exPutData, which also flushes the
    // cached table descriptors.
    EXPECT_EQ(exPutData(st, st->rootNode, 3, "abc", &st->longValueCbId, id, EX_PIECE_FIRST), ERR_INV_TABLE_WHEN_PUT);
}

}  // namespace
