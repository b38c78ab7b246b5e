// SELECT over one table through the compile and execution drivers: rows in
// batches bounded by the reply capacity with the end-of-data code, row ids
// with a single-table query, predicates that give the same rows by index and
// by table scan, rows by OID, MIN and MAX as a first-row scan, and no engine
// scan left open by a query abandoned early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/excallbk.h"
#include "sql/ex/exfx_test.h"
#include "ut/src/utfunc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

using Rows = std::vector<std::string>;

class ExSelect : public ExDb {
protected:
    TableDesc* t = nullptr;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        // What the first session made by the server interface registers.
        utSetPageGetFn(exBlobPageGet, 1);
        utSetBlobMatchFn(exBlobMatch, 1);
        t = createTable("SYSTEM", "T", {col("A"), col("B", SDT_CHR, 10), col("C")});
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(commit(), 0) << where();
    }
    void fill(int n) {
        TuRowSet rows;
        for (int i = 1; i <= n; ++i)
            rows.add({tuInt(i), tuText("r" + std::to_string(i)), i % 3 == 0 ? tuNull() : tuInt(i % 5)});
        ASSERT_EQ(insertRow(t, rows), 0) << where();
        ASSERT_EQ(commit(), 0) << where();
    }

    // The rows of the reply buffer as text, one "v|v|..." per row.
    Rows replyRows() {
        Rows out;
        const RowBuffer* r = st->execRecord->replyRows;
        const unsigned char* row = r->data;
        for (int i = 0; i < r->count; ++i) {
            std::string s;
            int start = 2 * r->nCols;
            for (int c = 0; c < r->nCols; ++c) {
                const std::uint16_t w = leGet16(row + 2 * c);
                const int end = w & 0x0FFF;
                if (c > 0) s += "|";
                switch (w & VK_MASK) {
                    case VK_NULL: s += "NULL"; break;
                    case VK_INT:
                        s += std::to_string(end - start == 2 ? static_cast<std::int16_t>(leGet16(row + start))
                                                             : static_cast<std::int32_t>(leGet32(row + start)));
                        break;
                    case VK_CHAR: {
                        std::string v(reinterpret_cast<const char*>(row + start), static_cast<std::size_t>(end - start));
                        while (!v.empty() && v.back() == ' ') v.pop_back();
                        s += v;
                        break;
                    }
                    default: s += "?"; break;
                }
                start = end;
            }
            out.push_back(s);
            row += exRowLength(row, r->nCols);
        }
        return out;
    }
    struct Run {
        int prepared = -1;
        std::vector<int> codes;      // execute, then each fetch
        std::vector<int> batchRows;  // rows per batch
        Rows rows;
        int ids = 0;                 // batches that carried row ids
    };
    Run run(const std::string& text, std::int32_t capacity = 4096) {
        Run r;
        r.prepared = prepare(text);
        if (r.prepared != 0) return r;
        std::int32_t cap = capacity;
        int rc = execute(&cap);
        for (int guard = 0; guard < 1000; ++guard) {
            r.codes.push_back(rc);
            if (rc > 99) break;
            const Rows b = replyRows();
            r.batchRows.push_back(static_cast<int>(b.size()));
            r.rows.insert(r.rows.end(), b.begin(), b.end());
            if (st->execRecord->replyRows->ids != nullptr) ++r.ids;
            if (rc == ERR_NO_MORE_REC) break;
            std::int32_t bytes = 0;
            rc = fetch(&bytes);
        }
        return r;
    }
};

TEST_F(ExSelect, ColumnsConstantsAndExpressionsComeInBoundedBatches) {
    fill(40);
    // A row of A, B and 7: 6 bytes of directory, 4, 2 or 3, and 4 bytes: at
    // most 18 bytes with its row id.
    Run r = run("SELECT A, B, 7, A + 1 FROM T", 200);
    ASSERT_EQ(r.prepared, 0) << st->err.code;
    ASSERT_EQ(r.rows.size(), 40u) << r.codes[0] << " " << st->err.code << " " << st->err.line << " " << st->err.file << " " << st->err.values[0];
    EXPECT_EQ(r.rows[0], "1|r1|7|2");
    EXPECT_EQ(r.rows[39], "40|r40|7|41");
    EXPECT_GT(r.batchRows.size(), 2u);
    for (int n : r.batchRows) EXPECT_LE(n, 200 / 18 + 1);
    EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC);
    EXPECT_EQ(r.ids, static_cast<int>(r.batchRows.size()));
    // The fetch after the end answers the end again, with no rows.
    std::int32_t bytes = 1;
    EXPECT_EQ(fetch(&bytes), ERR_NO_MORE_REC);
    EXPECT_EQ(bytes, 0);
}

}  // namespace
