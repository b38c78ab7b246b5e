// Subqueries, result pools and INSERT ... SELECT through the compile and
// execution drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exdml.h"
#include "sql/ex/exdmlfx_test.h"
#include "sql/ex/srcpool.h"
#include "ut/src/utle.h"

namespace {

using Rows = std::vector<std::string>;

class ExSubq : public ExDml {
protected:
    // Every row of a query as "v|v|...", INT and CHAR values.
    Rows query(const std::string& text, int* code = nullptr) {
        Rows out;
        int rc = prepare(text);
        if (rc < 100) {
            std::int32_t cap = 60000;
            rc = execute(&cap);
            while (rc == 0 || rc == 41) {
                const RowBuffer* r = st->execRecord->replyRows;
                const unsigned char* row = r->data;
                for (int i = 0; r != nullptr && i < r->count; ++i) {
                    std::string s;
                    int start = 2 * r->nCols;
                    for (int c = 0; c < r->nCols; ++c) {
                        const std::uint16_t w = leGet16(row + 2 * c);
                        const int end = w & 0x0FFF;
                        if (c > 0) s += "|";
                        if ((w & VK_MASK) == VK_NULL) s += "NULL";
                        else if ((w & VK_MASK) == VK_INT)
                            s += std::to_string(end - start == 2 ? static_cast<std::int16_t>(leGet16(row + start))
                                                                 : static_cast<std::int32_t>(leGet32(row + start)));
                        else {
                            std::string v(reinterpret_cast<const char*>(row + start), static_cast<std::size_t>(end - start));
                            while (!v.empty() && v.back() == ' ') v.pop_back();
                            s += v;
                        }
                        start = end;
                    }
                    out.push_back(s);
                    row += exRowLength(row, r->nCols);
                }
                if (rc == 41) break;
                std::int32_t bytes = 0;
                rc = fetch(&bytes);
            }
        }
        if (code != nullptr) *code = rc == 41 ? 0 : rc;
        else EXPECT_TRUE(rc == 0 || rc == 41) << text << ": " << rc << " " << st->err.text;
        return out;
    }
    void tables() {
        ASSERT_EQ(run("CREATE TABLE T (A INTEGER, B INTEGER)"), 0) << st->err.code;
        ASSERT_EQ(run("CREATE TABLE U (X INTEGER, Y INTEGER)"), 0) << st->err.code;
        for (const char* r : {"(1, 10)", "(2, 20)", "(3, NULL)"})
            ASSERT_EQ(run(std::string("INSERT INTO T VALUES ") + r), 0) << st->err.code;
        for (const char* r : {"(1, 100)", "(1, 101)", "(2, 200)"})
            ASSERT_EQ(run(std::string("INSERT INTO U VALUES ") + r), 0) << st->err.code;
        ASSERT_EQ(run("CREATE TABLE W (P INTEGER, Q INTEGER)"), 0) << st->err.code;
        for (const char* r : {"(1, 101)", "(2, 300)"})
            ASSERT_EQ(run(std::string("INSERT INTO W VALUES ") + r), 0) << st->err.code;
    }
};

std::string joined(const Rows& r) {
    std::string s;
    for (const std::string& x : r) s += (s.empty() ? "" : ",") + x;
    return s;
}

TEST_F(ExSubq, ConditionsWithSubqueriesKeepTheRowsTheyHoldFor) {
    ASSERT_NO_FATAL_FAILURE(tables());
    const struct {
        const char* sql;
        const char* rows;
    } cases[] = {
        {"SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE U.X = T.A)", "1,2"},
        {"SELECT A FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE U.X = T.A)", "3"},
        {"SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE X = 9)", ""},
        {"SELECT A FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE X = 9)", "1,2,3"},
        // No row: false; one row; several rows: the first is compared.
        {"SELECT A FROM T WHERE B = (SELECT Y FROM U WHERE X = 9)", ""},
        {"SELECT A FROM T WHERE B * 10 = (SELECT Y FROM U WHERE X = 2)", "2"},
        {"SELECT A FROM T WHERE 100 = (SELECT Y FROM U WHERE X = T.A)", "1"},
        // A NULL outer value compares to nothing.
        {"SELECT A FROM T WHERE B * 5 = (SELECT Y FROM U WHERE U.X + 1 = T.A)", "2"},
        {"SELECT A FROM T WHERE B < (SELECT Y FROM U WHERE U.X = T.A)", "1,2"},
        // A NULL outer value in the subquery's key or filter matches no row.
        {"SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE U.X = T.B)", ""},
        {"SELECT A FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE U.Y = T.B * 10)", "3"},
        // A subquery factor beside plain factors of the same scan.
        {"SELECT A FROM T WHERE A > 1 AND EXISTS (SELECT * FROM U WHERE U.X = T.A) AND B IS NOT NULL", "2"},
        // Two levels out.
        {"SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE U.X = T.A AND EXISTS "
         "(SELECT * FROM W WHERE W.Q = U.Y + 1 AND W.P = T.A))",
         "1"},
        {"SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT * FROM W WHERE W.Q = T.B * 10 + 1))", "1"},
        {"SELECT X FROM U WHERE EXISTS (SELECT * FROM W WHERE W.Q - 1 = U.Y)", "1"},
    };
    for (const auto& c : cases) {
        int rc = -1;
        const Rows r = query(c.sql, &rc);
        EXPECT_EQ(rc, 0) << c.sql << " " << st->err.text;
        EXPECT_EQ(joined(r), c.rows) << c.sql;
    }
}

TEST_F(ExSubq, InsertSelectConvertsChecksAndCounts) {
    ASSERT_NO_FATAL_FAILURE(tables());
    ASSERT_EQ(run("CREATE TABLE D (S SMALLINT NOT NULL, C CHAR(8), K INTEGER CHECK VALUE < 300) CHECK S > 0"), 0)
        << st->err.code;
    // Each column converts to the table's type; the row count is answered.
    EXPECT_EQ(run("INSERT INTO D SELECT X, 'u', Y FROM U WHERE Y < 201"), 0) << st->err.code << st->err.text;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 3);
    EXPECT_EQ(joined(query("SELECT S, C, K FROM D")), "1|u|100,1|u|101,2|u|200");
    // A violation in the middle leaves none of the statement's rows.
    ASSERT_EQ(run("INSERT INTO U VALUES (3, 350)"), 0);
    EXPECT_EQ(run("INSERT INTO D (S, K) SELECT X, Y FROM U"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO D (K, S) SELECT 5, X - 1 FROM U"), ERR_PD_TBL_CONSTR_VIOLATE);
    EXPECT_EQ(s->rb->putDepth, 0);
    EXPECT_EQ(joined(query("SELECT S FROM D")), "1,1,2");
    // The same tree runs again; named columns take their own places.
    ASSERT_EQ(prepare("INSERT INTO D (K, S) SELECT Y, X FROM U WHERE X = 2"), 0);
    EXPECT_EQ(execute(), 0) << st->err.code;
    EXPECT_EQ(execute(), 0) << st->err.code;
    EXPECT_EQ(joined(query("SELECT S, K FROM D WHERE S = 2")), "2|200,2|200,2|200");
    EXPECT_EQ(run("INSERT INTO D SELECT X, 'v', Y FROM U WHERE X = 9"), 0);
    EXPECT_EQ(exDmlRowCount(st->rootNode), 0);
}

TEST_F(ExSubq, InsertSelectRefusesBadTargetsAtCompileTime) {
    ASSERT_NO_FATAL_FAILURE(tables());
    ASSERT_EQ(run("CREATE TABLE D (S SMALLINT NOT NULL, C CHAR(8), L LONG VARCHAR)"), 0) << st->err.code;
    const struct {
        const char* sql;
        int code;
        const char* text;
    } cases[] = {
        {"INSERT INTO D (S, S) SELECT X, Y FROM U", ERR_DUP_COL_ON_INSUPD, ": S"},
        {"INSERT INTO D (C) SELECT 'x' FROM U", ERR_INS_NULL_ON_NONULL_COL, ""},
        {"INSERT INTO D (S, L) SELECT X, 'x' FROM U", ERR_INV_BLOB_IN_SELINTO, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prepare(c.sql), c.code) << c.sql;
        if (*c.text != 0) {
            EXPECT_STREQ(st->err.text, c.text) << c.sql;
        }
    }
}

TEST_F(ExSubq, SelectIntoMakesATemporaryTableOnce) {
    ASSERT_NO_FATAL_FAILURE(tables());
    ASSERT_EQ(prepare("SELECT A, B * 2 INTO N (P, Q) FROM T WHERE B IS NOT NULL"), 0) << st->err.code << st->err.text;
    EXPECT_EQ(execute(), 0) << st->err.code << st->err.text;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 2);
    EXPECT_EQ(execute(), 0) << st->err.code << st->err.text;
    EXPECT_EQ(joined(query("SELECT P, Q FROM N")), "1|20,2|40,1|20,2|40");
    // A run that fails in the middle takes its new table with it; the next
    // run makes it again and fails the same way.
    ASSERT_EQ(prepare("SELECT 10 / (A - 2) INTO M (R) FROM T"), 0) << st->err.code;
    const int first = execute();
    EXPECT_GE(first, 100);
    EXPECT_EQ(s->rb->putDepth, 0);
    EXPECT_EQ(execute(), first);
}

}  // namespace
