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

#include "sql/cg/cgmap.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/excallbk.h"
#include "sql/ex/exfx_test.h"
#include "sql/ex/exscan.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "ut/src/utfunc.h"
#include "sql/ex/expbind.h"
#include "ut/src/utpddump.h"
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
        // An index made since drops the cached descriptor.
        ASSERT_EQ(tdcGetExact(s, "SYSTEM", "T", &t), 0);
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
    // Statistics of a large table with selective indexes, so that the
    // optimizer takes an index for every predicate on an indexed column.
    void bigTableStatistics() {
        TableDesc* d = nullptr;
        ASSERT_EQ(tdcGetExact(s, "SYSTEM", "T", &d), 0);
        auto put32 = [](unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); };
        put32(d->tbRow + PL_TBR_NUM_ROW, 100000);
        put32(d->tbRow + PL_TBR_NUM_PAGE, 5000);
        for (int c = 1; c <= 3; ++c) {
            put32(d->cols[c].row + PL_CLR_DISTINCT, 100000);
            put32(d->cols[c].row + PL_CLR_LOW, 0);
            put32(d->cols[c].row + PL_CLR_HIGH, 100000);
        }
        for (int i = 0; i < scaDescNumIndex(d); ++i) {
            put32(d->indexes[i].row + PL_IXR_NUM_LEVEL, 2);
            put32(d->indexes[i].row + PL_IXR_NUM_LEAF, 50);
            put32(d->indexes[i].row + PL_IXR_DIST_KEY, 100000);
            put32(d->indexes[i].row + PL_IXR_CLSTR_COUNT, 5000);
        }
    }
    // The scan under the statement's projection.
    const ExScan* scanNode() {
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        return p != nullptr && p->exTyp == EX_PROJ ? static_cast<const ExScan*>(p->exKid) : nullptr;
    }
    // A parameter area of INT and CHAR values (nullopt-like: SDT_NULL).
    std::vector<unsigned char> params;
    void setParams(const std::vector<TuVal>& vals) {
        params.assign(8 * (vals.size() + 1), 0);
        for (std::size_t i = 0; i < vals.size(); ++i) {
            const TuVal& v = vals[i];
            const std::int16_t type = v.kind == VK_NULL ? SDT_NULL : v.kind == VK_CHAR ? SDT_CHR : v.kind == VK_OID ? SDT_TID : SDT_INT;
            params.insert(params.end(), v.bytes.begin(), v.bytes.end());
            lePut16(params.data() + 8 * (i + 1), static_cast<std::uint16_t>(type));
            lePut32(params.data() + 8 * (i + 1) + 4, static_cast<std::uint32_t>(params.size()));
        }
        lePut32(params.data() + 4, static_cast<std::uint32_t>(8 * (vals.size() + 1)));
    }
    struct Run {
        int prepared = -1;
        std::vector<int> codes;      // execute, then each fetch
        std::vector<int> batchRows;  // rows per batch
        Rows rows;
        int ids = 0;                 // batches that carried row ids
        std::vector<std::uint64_t> rowIds;
    };
    Run run(const std::string& text, std::int32_t capacity = 4096) {
        const int prepared = prepare(text);
        if (prepared != 0) {
            Run r;
            r.prepared = prepared;
            return r;
        }
        return runPrepared(capacity);
    }
    // One execution of the prepared statement, to the end of its rows.
    Run runPrepared(std::int32_t capacity = 4096) {
        Run r;
        r.prepared = 0;
        std::int32_t cap = capacity;
        if (!params.empty()) {
            void* p = nullptr;
            if (st->execRecord == nullptr && utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp) == 0) {
                st->execRecord = static_cast<ExecRecord*>(p);
                st->execRecord->cursorStmt = -1;
            }
            st->execRecord->params = params.data();
            st->execRecord->paramsLength = static_cast<std::int32_t>(params.size());
        }
        int rc = execute(&cap);
        for (int guard = 0; guard < 1000; ++guard) {
            r.codes.push_back(rc);
            if (rc > 99) break;
            const Rows b = replyRows();
            r.batchRows.push_back(static_cast<int>(b.size()));
            r.rows.insert(r.rows.end(), b.begin(), b.end());
            const RowBuffer* reply = st->execRecord->replyRows;
            if (reply->ids != nullptr) {
                ++r.ids;
                for (int i = 0; i < reply->count; ++i) {
                    std::uint64_t id = 0;
                    std::memcpy(&id, reply->ids + 8 * i, 8);
                    r.rowIds.push_back(id);
                }
            }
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

TEST_F(ExSelect, ACapacityOfExactlyKRowsDeliversKRowsAndTheNextFirst) {
    fill(12);
    // A row of one INT is 6 bytes, with its row id 14.
    Run r = run("SELECT A FROM T", 5 * 14);
    ASSERT_EQ(r.prepared, 0);
    EXPECT_EQ(r.batchRows, (std::vector<int>{5, 5, 2}));
    ASSERT_EQ(r.rows.size(), 12u);
    EXPECT_EQ(r.rows[5], "6");
    EXPECT_EQ(r.codes, (std::vector<int>{0, 0, ERR_NO_MORE_REC}));
    // A row that fits no reply at all.
    Run small = run("SELECT A FROM T", 13);
    EXPECT_EQ(small.codes, (std::vector<int>{ERR_RECORD_TOO_BIG}));
    // A constant alone reads no column, and the query still runs.
    Run k = run("SELECT 5 FROM T");
    EXPECT_EQ(k.rows.size(), 12u);
    EXPECT_EQ(k.rows[0], "5");
}

TEST_F(ExSelect, PredicatesGiveTheSameRowsByIndexAndByTableScan) {
    fill(30);
    // A value that fills its CHAR(10) column and ends in a blank.
    ASSERT_EQ(tdcGetExact(s, "SYSTEM", "T", &t), 0);
    ASSERT_EQ(insertRow(t, TuRowSet({{tuInt(100), tuText("abcdefghi "), tuInt(0)}})), 0) << where();
    ASSERT_EQ(commit(), 0);
    struct Case {
        const char* where;
        std::vector<TuVal> hosts;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {"A = 7", {}, 1},
        {"A > 25 AND A < 99", {}, 5},
        {"A >= 10 AND A < 13", {}, 3},
        {"A BETWEEN 3 AND 5", {}, 3},
        {"A IN (4, 9, 2)", {}, 3},
        {"A IN (1, 28 , 29, 3)", {}, 4},
        {"C IS NULL", {}, 10},
        {"C = 2 AND A < 20", {}, 3},
        {"B = 'r12'", {}, 1},
        {"B LIKE 'r1%'", {}, 11},
        {"7 = A", {}, 1},
        {"A = ?", {tuInt(11)}, 1},
        {"A > ? AND A <= ?", {tuInt(20), tuInt(22)}, 2},
        {"A = 2 + 1", {}, 1},
        {"B = 'abcdefghi '", {}, 1},
        {"B >= 'abcdefghi' AND B < 'b'", {}, 1},
        {"B = ?", {tuText("abcdefghi ")}, 1},
        {"B >= ? AND B < 'b'", {tuText("abcdefghi")}, 1},
        {"A IN (?, ?)", {tuInt(2), tuInt(30)}, 2},
        {"B = ?", {tuText("r3")}, 1},
    };
    std::vector<Rows> byTable;
    for (const Case& c : cases) {
        setParams(c.hosts);
        Run r = run(std::string("SELECT A, B, C FROM T WHERE ") + c.where);
        ASSERT_EQ(r.prepared, 0) << c.where << " " << st->err.code << " " << st->err.file << ":" << st->err.line;
        EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC) << c.where << " " << st->err.code << " " << st->err.file << ":" << st->err.line;
        EXPECT_EQ(r.rows.size(), c.rows) << c.where;
        std::sort(r.rows.begin(), r.rows.end());
        byTable.push_back(r.rows);
    }
    createIndex("SYSTEM", "T", "TA", {1}, false);
    createIndex("SYSTEM", "T", "TB", {2}, false);
    createIndex("SYSTEM", "T", "TC", {3}, false);
    ASSERT_EQ(commit(), 0);
    ASSERT_NO_FATAL_FAILURE(bigTableStatistics());
    int indexed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        setParams(cases[i].hosts);
        Run r = run(std::string("SELECT A, B, C FROM T WHERE ") + cases[i].where);
        ASSERT_EQ(r.prepared, 0) << cases[i].where << " " << st->err.code << " " << st->err.file << ":" << st->err.line;
        EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC) << cases[i].where << " " << st->err.code;
        std::sort(r.rows.begin(), r.rows.end());
        EXPECT_EQ(r.rows, byTable[i]) << cases[i].where;
        if (scanNode() != nullptr && (scanNode()->scanTyp & 0xFF) == EX_SCAN_INDEX) ++indexed;
        else ADD_FAILURE() << "not by index: " << cases[i].where;

    }
    EXPECT_EQ(indexed, static_cast<int>(cases.size()));
    // A key operand that is an expression is computed at open into the
    // target row.
    ASSERT_EQ(prepare("SELECT A FROM T WHERE A = 2 + 1"), 0);
    EXPECT_EQ(scanNode()->nKeyExpr, 1);
}

TEST_F(ExSelect, RowsByOidConstantOrHostVariable) {
    fill(5);
    Run all = run("SELECT A FROM T");
    ASSERT_EQ(all.rowIds.size(), 5u);
    TuVal id{VK_OID, std::vector<unsigned char>(8)};
    std::memcpy(id.bytes.data(), &all.rowIds[3], 8);
    setParams({id});
    Run one = run("SELECT A, B FROM T WHERE OID = ?");
    ASSERT_EQ(one.prepared, 0) << st->err.code;
    EXPECT_EQ(st->rootNode != nullptr ? scanNode()->exTyp : 0, EX_SELHVOBJ);
    EXPECT_EQ(one.rows, Rows{all.rows[3] + "|r4"});
    EXPECT_EQ(one.codes.back(), ERR_NO_MORE_REC);

    // A row id that names no page of the table: the open keeps the answer
    // for the first fetch, which the execute's first batch runs.
    std::uint64_t bad = all.rowIds[3] ^ (std::uint64_t{0x7FFF} << 8);
    std::memcpy(id.bytes.data(), &bad, 8);
    setParams({id});
    Run none = run("SELECT A FROM T WHERE OID = ?");
    ASSERT_EQ(none.codes.size(), 1u);
    EXPECT_EQ(none.codes[0], ERR_INV_OID_SPEC);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(ExSelect, MinAndMaxOverAnOrderedIndexReadTheFirstRow) {
    createIndex("SYSTEM", "T", "TA", {1}, false);
    ASSERT_EQ(commit(), 0);
    ASSERT_NO_FATAL_FAILURE(bigTableStatistics());
    for (const char* q : {"SELECT MAX(A) FROM T", "SELECT MIN(A) FROM T"}) {
        Run r = run(q);
        ASSERT_EQ(r.prepared, 0) << q << " " << st->err.code << " " << st->err.file << ":" << st->err.line;
        EXPECT_EQ(scanNode()->exTyp, EX_FETCHFIRST) << q;
        EXPECT_EQ(r.rows, Rows{"NULL"}) << q;
        EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC);
        EXPECT_EQ(r.ids, 0) << q;
    }
    fill(12);
    ASSERT_NO_FATAL_FAILURE(bigTableStatistics());
    EXPECT_EQ(run("SELECT MAX(A) FROM T").rows, Rows{"12"});
    EXPECT_EQ(run("SELECT MIN(A) FROM T").rows, Rows{"1"});
}

TEST_F(ExSelect, AQueryClosedBeforeItsEndLeavesNoEngineScanOpen) {
    fill(600);   // more rows than the first engine batch holds
    ASSERT_EQ(prepare("SELECT A, B FROM T"), 0);
    std::int32_t cap = 64;
    ASSERT_EQ(execute(&cap), 0);
    const std::uint32_t id = scanNode()->scanId;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(scanNode()->scanId, 0u);
    EXPECT_EQ(ciCloseScan(&rb(), static_cast<std::int32_t>(id)), ERR_INV_SCAN_ID);
}

// The scans of a nested-loop join's two inputs, generated as the join
// generator will: the outer one first, then the inner one with the outer
// source scanned.
ExScan* gOuter = nullptr;
ExScan* gInner = nullptr;
void joinInputs(SCMD* st, qn_t* tree, ex_t**) {
    on_t* on = onOf(tree);
    ASSERT_NE(on, nullptr);
    ASSERT_EQ(on->pPlan->pType, PL_JOIN);
    ProjectionMap* map = nullptr;
    cgNewProjMap(st, &map);
    BitSet* scanned = bsNew(st);
    ex_t* n = nullptr;
    cgScan(st, map, on, on->pPlan->pjArr[0], scanned, &n);
    gOuter = static_cast<ExScan*>(n);
    cgScan(st, map, on, on->pPlan->pjArr[1], scanned, &n);
    gInner = static_cast<ExScan*>(n);
}

TEST_F(ExSelect, AJoinFactorWrittenTheOtherWayRoundKeysTheInnerScan) {
    fill(30);
    TableDesc* u = createTable("SYSTEM", "U", {col("X")});
    ASSERT_NE(u, nullptr);
    createIndex("SYSTEM", "T", "TA", {1}, false);
    ASSERT_EQ(commit(), 0);
    ASSERT_NO_FATAL_FAILURE(bigTableStatistics());
    PreQuerySteps steps = preDefaultQuerySteps();
    steps.generate = joinInputs;
    preSetQuerySteps(steps);
    gOuter = gInner = nullptr;
    const int rc = prepare("SELECT T.A FROM U, T WHERE U.X = T.A");
    preSetQuerySteps(preDefaultQuerySteps());
    ASSERT_EQ(rc, 0) << st->err.code << " " << st->err.file << ":" << st->err.line;
    ASSERT_NE(gInner, nullptr);
    ASSERT_EQ(gInner->scanTyp & 0xFF, EX_SCAN_INDEX);
    const auto* pred = static_cast<const PredBlock*>(gInner->pred);
    ASSERT_NE(pred, nullptr);
    // The start and stop keys take the outer row's X at open.
    ASSERT_EQ(pdHostLen(pred), 24);
    for (int i = 0; i < 2; ++i) {
        PredHostDesc h{};
        std::memcpy(&h, pdBase(pred) + pred->hoff + 12 * i, sizeof h);
        EXPECT_EQ(h.kind, PDH_OUTER);
        EXPECT_EQ(h.source, gOuter->src);
        EXPECT_EQ(h.column, 1);
        EXPECT_LT(h.off, pred->ooff);
    }

    // The outer row's value decides the inner rows; a NULL opens no engine
    // scan and gives none.
    void* p = nullptr;
    ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp), 0);
    st->execRecord = static_cast<ExecRecord*>(p);
    ASSERT_EQ(exNewSourceTable(st, 3), 0);
    SourceTable* t = st->execRecord->sources;
    RowBuffer* outer = nullptr;
    ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, t, &outer), 0);
    t->entry[gOuter->src] = outer;
    outer->nCols = 1;
    for (const TuVal& x : {tuNull(), tuInt(7), tuInt(99)}) {
        const bool isNull = x.kind == VK_NULL;
        lePut16(outer->data, static_cast<std::uint16_t>(isNull ? VK_NULL | 2 : VK_INT | 6));
        if (!isNull) std::memcpy(outer->data + 2, x.bytes.data(), 4);
        exResetRowBuffer(outer, 1);
        outer->status = ERR_NO_MORE_REC;
        ASSERT_EQ(exNextRow(outer), 0);
        ASSERT_EQ(exOpenScan(st, gInner), 0);
        if (isNull) {
            EXPECT_EQ(gInner->scanId, 0u);
        }
        std::vector<std::int32_t> got;
        while (exFetchScan(st, gInner) == 0) {
            std::uint16_t tc = 0;
            const unsigned char* at = nullptr;
            ASSERT_EQ(exGetColumn(t, gInner->src, 1, &tc, &at), 0);
            got.push_back(static_cast<std::int32_t>(leGet32(at)));
        }
        EXPECT_EQ(got, isNull || leGet32(x.bytes.data()) == 99 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{7});
        EXPECT_EQ(exCloseScan(st, gInner), 0);
    }
}

int listsInUse(const Heap* h) {
    int n = 0;
    for (const HeapCmdGroup* g = &h->cmd; g != nullptr; g = g->next) n += g->count;
    return n;
}

// The executions of a prepared query reuse what the statement keeps: its
// reply buffer and its scans' row buffers, a nested loop's inner scan's
// too (opened again for every outer row), so the kept memory stops growing
// after the first execution; a larger reply capacity takes a larger reply
// buffer once. Preparing again and dropping the statement let it all go.
TEST_F(ExSelect, ExecutionsReuseTheBuffersTheStatementKeeps) {
    fill(300);
    TableDesc* u = createTable("SYSTEM", "U", {col("X")});
    ASSERT_NE(u, nullptr);
    TuRowSet outer;
    for (int x : {7, 300, 7, 999, 42}) outer.add({tuInt(x)});
    ASSERT_EQ(insertRow(u, outer), 0) << where();
    createIndex("SYSTEM", "T", "TA", {1}, false);
    ASSERT_EQ(commit(), 0);
    ASSERT_NO_FATAL_FAILURE(bigTableStatistics());

    struct Execution {
        std::vector<TuVal> params;
        Rows rows;   // sorted
    };
    const struct {
        const char* text;
        std::vector<Execution> runs;
    } statements[] = {
        {"SELECT A, B FROM T WHERE A = ?", {{{tuInt(17)}, {"17|r17"}}, {{tuInt(1000)}, {}}, {{tuInt(5)}, {"5|r5"}}}},
        {"SELECT A, B FROM T WHERE A >= ? AND A < ?",
         {{{tuInt(298), tuInt(400)}, {"298|r298", "299|r299", "300|r300"}}, {{tuInt(1), tuInt(3)}, {"1|r1", "2|r2"}}}},
        {"SELECT U.X, T.B FROM U, T WHERE U.X = T.A", {{{}, {"300|r300", "42|r42", "7|r7", "7|r7"}}}},
    };
    for (const auto& stmt : statements) {
        ASSERT_EQ(prepare(stmt.text), 0) << stmt.text << " " << st->err.code;
        EXPECT_EQ(st->kphp, nullptr);
        const RowBuffer* reply = nullptr;
        int kept = 0;
        for (int round = 0; round < 3; ++round) {
            for (const Execution& e : stmt.runs) {
                setParams(e.params);
                if (e.params.empty()) params.clear();
                Run r = runPrepared();
                std::sort(r.rows.begin(), r.rows.end());
                EXPECT_EQ(r.rows, e.rows) << stmt.text << " round " << round;
                EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC) << stmt.text;
                if (reply == nullptr) {
                    reply = st->execRecord->replyRows;
                    kept = blocks(st->kphp);
                    ASSERT_GT(kept, 0);
                }
                EXPECT_EQ(st->execRecord->replyRows, reply) << stmt.text;
                EXPECT_EQ(blocks(st->kphp), kept) << stmt.text;
            }
        }
    }
    // A larger capacity takes a larger reply buffer (with its row-id array),
    // which the smaller capacities after it reuse.
    setParams({tuInt(5)});
    ASSERT_EQ(prepare("SELECT A, B FROM T WHERE A = ?"), 0);
    ASSERT_EQ(runPrepared(4096).rows, Rows{"5|r5"});
    const RowBuffer* small = st->execRecord->replyRows;
    const int kept = blocks(st->kphp);
    ASSERT_EQ(runPrepared(8192).rows, Rows{"5|r5"});
    const RowBuffer* large = st->execRecord->replyRows;
    EXPECT_NE(large, small);
    EXPECT_EQ(large->capacity, 8192);
    EXPECT_EQ(blocks(st->kphp), kept + 2);
    ASSERT_EQ(runPrepared(100).rows, Rows{"5|r5"});
    EXPECT_EQ(st->execRecord->replyRows, large);
    EXPECT_EQ(large->capacity, 100);
    EXPECT_EQ(blocks(st->kphp), kept + 2);

    // Preparing again lets the kept memory go; so does dropping.
    ASSERT_EQ(prepare("SELECT A, B FROM T WHERE A = ?"), 0);
    EXPECT_EQ(st->kphp, nullptr);
    EXPECT_EQ(st->kept, nullptr);
    ASSERT_EQ(runPrepared().rows, Rows{"5|r5"});
    ASSERT_NE(st->kphp, nullptr);
    const int lists = listsInUse(s->heap);
    const int mine = (st->cmhp != nullptr) + (st->exhp != nullptr) + (st->tmhp != nullptr) + (st->kphp != nullptr);
    ASSERT_EQ(sviFreeStmt(st, SV_FREE_DROP), 0);
    st = nullptr;
    EXPECT_EQ(listsInUse(s->heap), lists - mine);
}

TEST_F(ExSelect, AUnionWithoutAllRunsAndKeepsEachRowOnce) {
    ASSERT_NE(createTable("SYSTEM", "U", {col("X")}), nullptr);
    fill(6);
    // C: 1, 2, NULL, 4, 0, NULL; the second branch is empty.
    Run r = run("SELECT C FROM T UNION SELECT X FROM U");
    ASSERT_EQ(r.prepared, 0) << st->err.text;
    ASSERT_FALSE(r.codes.empty());
    EXPECT_EQ(r.codes.back(), ERR_NO_MORE_REC);
    std::sort(r.rows.begin(), r.rows.end());
    EXPECT_EQ(r.rows, (Rows{"0", "1", "2", "4", "NULL"}));
    // Rows of a union are no table's: they carry no row ids.
    EXPECT_EQ(r.ids, 0);
}

}  // namespace
