// UPDATE and DELETE through SQL: searched with the engine computing SET
// expressions per row, by row OID, positioned on a cursor's row, and the
// refusals before any engine request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/exdml.h"
#include "sql/ex/exdmlfx_test.h"
#include "ut/src/uterrno.h"

namespace {

// Checks UPDATE and DELETE against a small table that SetUp fills afresh for each test with the
// rows (1, 10, 'a'), (2, 20, 'b') and (3, 30, 'c'). A test prepares and executes SQL on the
// statement st, reads the affected row count from its root node, then rereads the table through
// rows() or column(), so both the report and the stored data are checked. Cursor tests add a
// second statement, cur, in the same session: it must be opened first, because the positioned
// statement on st names its cursor and takes its slot number and a row id from its reply.
class ExUpd : public ExDml {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDml::SetUp());
        // S is declared not nullable and the inserts below leave it out, so its value has to come
        // from the table itself. The closing 4 matches its position, and RefusedAtPreparation
        // expects S to be refused as a serial column.
        ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 4, false), column("B", SDT_INT, 4), column("C", SDT_CHR, 5),
                                      column("S", SDT_INT, 4, false)},
                                     4));
        for (const char* v : {"(1, 10, 'a')", "(2, 20, 'b')", "(3, 30, 'c')"})
            ASSERT_EQ(run(std::string("INSERT INTO T (A, B, C) VALUES ") + v), 0) << st->err.code;
    }
    // Returns one INT column over all rows, c counting from 0 as in the SELECT order of the table.
    // NULL is shown as -999, so test data must not use that number as a real value.
    std::vector<std::int32_t> column(int c) {
        std::vector<std::int32_t> out;
        for (const Row& r : rows())
            out.push_back(r[static_cast<std::size_t>(c)].kind == VK_NULL
                              ? -999
                              : static_cast<std::int32_t>(leGet32(r[static_cast<std::size_t>(c)].bytes.data())));
        return out;
    }
    using ExDml::column;
    // An OID travels as a host value in its encoded form of 8 bytes, not as the struct.
    static Bytes oidBytes(const OID& o) {
        Bytes b(8);
        oidEncode(o, b.data());
        return b;
    }
};

TEST_F(ExUpd, SearchedWithExpressions) {
    // Both SET items apply to the rows with A 2 and 3. The six characters do not fit CHAR(5), so
    // the statement returns the truncation code, yet both rows are still updated.
    ASSERT_EQ(run("UPDATE T SET B = B + A, C = 'xyzxyz' WHERE A >= 2"), ERR_DATA_CVT_TRUNCATED) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 2);
    // B is computed from each row's own old values: 20 + 2 = 22 and 30 + 3 = 33, while row 1 keeps
    // 10.
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{10, 22, 33}));
    EXPECT_EQ(rows()[2][2].bytes, text("xyzxy"));
    // A program behind a 5-byte value starts at the next multiple of 4.
    ASSERT_EQ(run("UPDATE T SET C = 'q', B = B * 2 WHERE A = 3"), 0) << st->err.code;
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{10, 22, 66}));
    EXPECT_EQ(rows()[2][2].bytes, text("q    "));
    // Nothing qualifies: no rows and no error.
    EXPECT_LT(run("UPDATE T SET B = 0 WHERE A > 100"), 100);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
    // A host value in the predicate and one in SET.
    ASSERT_EQ(prepare("UPDATE T SET B = ? WHERE A = ?"), 0) << st->err.code;
    // Host values are given in the order of the question marks in the text: 7 goes to SET, 1 to
    // the predicate.
    ASSERT_EQ(executeWith({{SDT_INT, i32(7)}, {SDT_INT, i32(1)}}), 0) << st->err.code;
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{7, 22, 66}));
}

TEST_F(ExUpd, RefusedAtPreparation) {
    // Each statement is only prepared, never executed, so the code must come from compilation. A
    // and S are both not nullable, but S has a code of its own.
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"UPDATE T SET A = NULL", ERR_INS_NULL_ON_NONULL_COL},
        {"UPDATE T SET S = NULL", ERR_UPD_NULL_ON_SERIAL_COL},
        {"UPDATE T SET B = 1, B = 2", ERR_DUP_COL_ON_INSUPD},
    };
    for (const Case& c : cases) EXPECT_EQ(prepare(c.text), c.rc) << c.text;
}

TEST_F(ExUpd, ByOid) {
    // Called for its side effect: it reads the table and leaves the row OIDs in oids, which the
    // next line uses.
    rows();
    const OID first = oids[0];
    ASSERT_EQ(prepare("UPDATE T SET B = -1 WHERE OID = ?"), 0) << st->err.code;
    // The node type shows that a predicate on OID alone gets its own plan node instead of a
    // search.
    EXPECT_EQ(st->rootNode->exTyp, EX_UPHVOBJ);
    ASSERT_EQ(executeWith({{SDT_TID, oidBytes(first)}}), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{-1, 20, 30}));
    // A NULL host value cannot name a row and is refused with an error, not treated as a row that
    // was not found.
    EXPECT_EQ(executeWith({{SDT_NULL, {}}}), ERR_PD_NULL_HOST);

    ASSERT_EQ(prepare("DELETE FROM T WHERE OID = ?"), 0) << st->err.code;
    EXPECT_EQ(st->rootNode->exTyp, EX_DELHVOBJ);
    // The OID taken before the UPDATE still finds the row, so updating a row must not change its
    // OID.
    ASSERT_EQ(executeWith({{SDT_TID, oidBytes(first)}}), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    // The row is gone: a warning and no rows, for DELETE and UPDATE alike.
    EXPECT_EQ(executeWith({{SDT_TID, oidBytes(first)}}), ERR_NO_ROW_DELUPD);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
    ASSERT_EQ(prepare("UPDATE T SET B = -1 WHERE OID = ?"), 0) << st->err.code;
    EXPECT_EQ(executeWith({{SDT_TID, oidBytes(first)}}), ERR_NO_ROW_DELUPD);
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{20, 30}));
}

TEST_F(ExUpd, DeleteSearchedAndAll) {
    ASSERT_EQ(run("DELETE FROM T WHERE B = 20"), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    // A repeated search that finds nothing counts 0 rows and stays below the error range, which
    // starts at 100.
    EXPECT_LT(run("DELETE FROM T WHERE B = 20"), 100);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
    ASSERT_EQ(run("DELETE FROM T"), 0) << st->err.code;
    // One of the three rows went above, so the unrestricted DELETE reports the remaining two.
    EXPECT_EQ(exDmlRowCount(st->rootNode), 2);
    EXPECT_EQ(rows().size(), 0u);
}

}  // namespace

namespace {

// A cursor statement in a slot of the session beside the positioned one.
class ExUpdCursor : public ExUpd {
protected:
    SCMD* cur = nullptr;
    void TearDown() override {
        // The cursor statement belongs to the session of the base fixture, so it is dropped before
        // the base tears that session down. It stays null if open never ran.
        if (cur != nullptr) sviFreeStmt(cur, SV_FREE_DROP);
        ExUpd::TearDown();
    }
    // Opens the cursor with text; its first batch holds every row.
    void open(const std::string& text) {
        ASSERT_EQ(sviAllocStmt(s, &cur), 0);
        sviReleaseTmhp(cur);
        ASSERT_EQ(prePrepare(cur, text.c_str(), static_cast<std::int32_t>(text.size())), 0) << cur->err.code;
        void* p = nullptr;
        ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &cur->tmhp), 0);
        cur->execRecord = static_cast<ExecRecord*>(p);
        // -1 marks the cursor's own statement as not positioned on another cursor.
        cur->execRecord->cursorStmt = -1;
        std::int32_t capacity = 4000;
        const int rc = exExecute(cur, &capacity);
        ASSERT_LT(rc, 100) << cur->err.code;
        ASSERT_NE(cur->execRecord->replyRows, nullptr);
        // The row ids must come with the batch, as rowId() reads them from there. This holds for a
        // cursor without FOR UPDATE too.
        ASSERT_NE(cur->execRecord->replyRows->ids, nullptr);
    }
    // Runs the prepared positioned statement on the cursor's row i (or a
    // forged id) from slot.
    int positioned(int slot, const std::uint8_t* rowId) {
        // The execution record is created on the first call and reused by later ones, so only the
        // slot and the row id change between calls.
        if (st->execRecord == nullptr) {
            void* p = nullptr;
            if (utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp) != 0) return 5001;
            st->execRecord = static_cast<ExecRecord*>(p);
        }
        st->execRecord->cursorStmt = static_cast<std::int16_t>(slot);
        std::memcpy(st->execRecord->cursorOid, rowId, 8);
        return exExecute(st, nullptr);
    }
    // Ids lie back to back, 8 bytes for each row of the batch, so row 2 starts at byte 16.
    const std::uint8_t* rowId(int i) const { return cur->execRecord->replyRows->ids + 8 * i; }
    std::string cursorName() const {
        std::string n(cur->cursorName, SV_NAME_LEN);
        // The name is cut at the first blank or NUL. The length 2 is given explicitly because the
        // NUL would otherwise end the search set after the blank.
        return n.substr(0, n.find_first_of(std::string(" \0", 2)));
    }
};

TEST_F(ExUpdCursor, UpdateAndDeleteTheCursorsRow) {
    ASSERT_NO_FATAL_FAILURE(open("SELECT A, B FROM T FOR UPDATE OF B"));
    ASSERT_EQ(prepare("UPDATE T SET B = 0 WHERE CURRENT OF " + cursorName()), 0) << st->err.code;
    EXPECT_EQ(st->rootNode->exTyp, EX_UPDCUR);
    // Row index 1 is the second row delivered, so its B goes from 20 to 0 and the neighbours stay.
    ASSERT_EQ(positioned(cur->stmtId, rowId(1)), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{10, 0, 30}));

    // A row the cursor never delivered, and slots without a cursor, are
    // refused before any request.
    const std::uint8_t forged[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(positioned(cur->stmtId, forged), ERR_INV_UPDCUR_COLUMN);
    // The three slots cover one below the range, one just past it, and the last valid one, which
    // holds no cursor here.
    EXPECT_EQ(positioned(-1, rowId(0)), ERR_INV_UPDCUR_COLUMN);
    EXPECT_EQ(positioned(SV_MAX_STMTS, rowId(0)), ERR_INV_UPDCUR_COLUMN);
    EXPECT_EQ(positioned(SV_MAX_STMTS - 1, rowId(0)), ERR_INV_UPDCUR_COLUMN);
    // A column the cursor did not declare updatable.
    ASSERT_EQ(prepare("UPDATE T SET C = 'q' WHERE CURRENT OF " + cursorName()), 0) << st->err.code;
    EXPECT_EQ(positioned(cur->stmtId, rowId(0)), ERR_INV_UPDCUR_COLUMN);
    EXPECT_EQ(rows()[0][2].bytes, text("a    "));

    ASSERT_EQ(prepare("DELETE FROM T WHERE CURRENT OF " + cursorName()), 0) << st->err.code;
    EXPECT_EQ(st->rootNode->exTyp, EX_DELCUR);
    EXPECT_EQ(positioned(cur->stmtId, forged), ERR_INV_UPDCUR_COLUMN);
    // Index 2 is the row with A = 3. The cursor's batch is not fetched again, so the same id can
    // be tried once more after the delete.
    ASSERT_EQ(positioned(cur->stmtId, rowId(2)), 0) << st->err.code;
    EXPECT_EQ(column(0), (std::vector<std::int32_t>{1, 2}));
    // The row is gone now.
    EXPECT_EQ(positioned(cur->stmtId, rowId(2)), ERR_NO_ROW_DELUPD);
}

// The cursor delivers row ids although it was not declared FOR UPDATE, so the refusal must rest on
// the declaration and not on a missing id. The table must keep its three rows.
TEST_F(ExUpdCursor, DeleteThroughACursorNotForUpdate) {
    ASSERT_NO_FATAL_FAILURE(open("SELECT A FROM T"));
    ASSERT_EQ(prepare("DELETE FROM T WHERE CURRENT OF " + cursorName()), 0) << st->err.code;
    EXPECT_EQ(positioned(cur->stmtId, rowId(0)), ERR_INV_UPDCUR_COLUMN);
    EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
