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

class ExUpd : public ExDml {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDml::SetUp());
        ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 4, false), column("B", SDT_INT, 4), column("C", SDT_CHR, 5),
                                      column("S", SDT_INT, 4, false)},
                                     4));
        for (const char* v : {"(1, 10, 'a')", "(2, 20, 'b')", "(3, 30, 'c')"})
            ASSERT_EQ(run(std::string("INSERT INTO T (A, B, C) VALUES ") + v), 0) << st->err.code;
    }
    std::vector<std::int32_t> column(int c) {
        std::vector<std::int32_t> out;
        for (const Row& r : rows())
            out.push_back(r[static_cast<std::size_t>(c)].kind == VK_NULL
                              ? -999
                              : static_cast<std::int32_t>(leGet32(r[static_cast<std::size_t>(c)].bytes.data())));
        return out;
    }
    using ExDml::column;
    static Bytes oidBytes(const OID& o) {
        Bytes b(8);
        oidEncode(o, b.data());
        return b;
    }
};

TEST_F(ExUpd, SearchedWithExpressions) {
    ASSERT_EQ(run("UPDATE T SET B = B + A, C = 'xyzxyz' WHERE A >= 2"), ERR_DATA_CVT_TRUNCATED) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 2);
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{10, 22, 33}));
    EXPECT_EQ(rows()[2][2].bytes, text("xyzxy"));
    // Nothing qualifies: no rows and no error.
    EXPECT_LT(run("UPDATE T SET B = 0 WHERE A > 100"), 100);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
    // A host value in the predicate and one in SET.
    ASSERT_EQ(prepare("UPDATE T SET B = ? WHERE A = ?"), 0) << st->err.code;
    ASSERT_EQ(executeWith({{SDT_INT, i32(7)}, {SDT_INT, i32(1)}}), 0) << st->err.code;
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{7, 22, 33}));
}

TEST_F(ExUpd, RefusedAtPreparation) {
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
    rows();
    const OID first = oids[0];
    ASSERT_EQ(prepare("UPDATE T SET B = -1 WHERE OID = ?"), 0) << st->err.code;
    EXPECT_EQ(st->rootNode->exTyp, EX_UPHVOBJ);
    ASSERT_EQ(executeWith({{SDT_TID, oidBytes(first)}}), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    EXPECT_EQ(column(1), (std::vector<std::int32_t>{-1, 20, 30}));
    EXPECT_EQ(executeWith({{SDT_NULL, {}}}), ERR_PD_NULL_HOST);

    ASSERT_EQ(prepare("DELETE FROM T WHERE OID = ?"), 0) << st->err.code;
    EXPECT_EQ(st->rootNode->exTyp, EX_DELHVOBJ);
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
    EXPECT_LT(run("DELETE FROM T WHERE B = 20"), 100);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
    ASSERT_EQ(run("DELETE FROM T"), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 2);
    EXPECT_EQ(rows().size(), 0u);
}

}  // namespace
