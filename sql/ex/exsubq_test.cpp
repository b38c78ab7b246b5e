// Subqueries, result pools and INSERT ... SELECT through the compile and
// execution drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exdmlfx_test.h"
#include "sql/ex/srcpool.h"
#include "ut/src/utle.h"

namespace {

using Rows = std::vector<std::string>;

// Fixture that runs a statement and turns its reply buffers into strings, one per row, for
// comparison with plain text. tables() must run before the queries, whose expected results depend
// on exactly the rows it inserts.
class ExSubq : public ExDml {
protected:
    // Every row of a query as "v|v|...", INT and CHAR values.
    Rows query(const std::string& text, int* code = nullptr) {
        Rows out;
        int rc = prepare(text);
        // Codes below 100 from prepare do not stop the query; from 100 on nothing is executed and
        // the code goes to the caller.
        if (rc < 100) {
            std::int32_t cap = 60000;
            rc = execute(&cap);
            // 41 ends the rows, but the reply that comes with it can still hold some. The buffer
            // is therefore read first and the loop left afterwards.
            while (rc == 0 || rc == 41) {
                const RowBuffer* r = st->execRecord->replyRows;
                const unsigned char* row = r->data;
                for (int i = 0; r != nullptr && i < r->count; ++i) {
                    std::string s;
                    // A row begins with one 2-byte word per column, and the values follow. The low
                    // 12 bits of a word are the offset where its value ends, counted from the
                    // row's start; the bits under VK_MASK give its kind. With two 4-byte integers
                    // the values start at 4 and the words hold the ends 8 and 12.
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
                            // Trailing blanks are dropped, so the expected texts need not repeat a
                            // CHAR column's padding.
                            std::string v(reinterpret_cast<const char*>(row + start), static_cast<std::size_t>(end - start));
                            while (!v.empty() && v.back() == ' ') v.pop_back();
                            s += v;
                        }
                        // Only ends are stored, so each value's start is the end of the one
                        // before; this must advance after a NULL too.
                        start = end;
                    }
                    out.push_back(s);
                    // The step is worked out from the row's own words, as rows can differ in
                    // length.
                    row += exRowLength(row, r->nCols);
                }
                if (rc == 41) break;
                std::int32_t bytes = 0;
                rc = fetch(&bytes);
            }
        }
        // A caller that passes code gets 0 for a normal end and judges failures itself; without it
        // the failure is reported here.
        if (code != nullptr) *code = rc == 41 ? 0 : rc;
        else EXPECT_TRUE(rc == 0 || rc == 41) << text << ": " << rc << " " << st->err.text;
        return out;
    }
    // The rows are chosen for the edge cases: T has a NULL in B for A = 3, U has two rows for X =
    // 1 and none for 3, and only W's row (1, 101) fits a Y plus one, that of 100.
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

// Keeps the order in which the rows arrived, so the tests fix the row order as well; no rows give
// an empty string.
std::string joined(const Rows& r) {
    std::string s;
    for (const std::string& x : r) s += (s.empty() ? "" : ",") + x;
    return s;
}

TEST_F(ExSubq, ConditionsWithSubqueriesKeepTheRowsTheyHoldFor) {
    // An ASSERT inside tables() only leaves that function; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(tables());
    // Worked cases: B * 10 = 200 holds for B = 20, so A = 2. 100 = (SELECT Y ...) holds for A = 1
    // because U's first row there has 100, not 101. With U.X + 1 = T.A, A = 2 reads Y = 100 and
    // matches 20 * 5. Two levels out, Y = 100 finds W.Q = 101 with P = 1, while Y = 200 would need
    // 201 and W has 300.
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

}  // namespace
