// INSERT through SQL on a catalog database: values, defaults, parameters,
// refusals at preparation, long values and overfull rows, constraints, the
// serial number and the OID handed from one execution to the next. Rows are
// read back with the engine's own scan.
#include "sql/ex/exdml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/excvt.h"
#include "sql/ex/exfx_test.h"
#include "sql/ex/exlong.h"
#include "sql/sca/scaimg.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One stored row: per column its kind and bytes.
struct Field {
    std::uint16_t kind;
    Bytes bytes;
};
using Row = std::vector<Field>;

class ExDml : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        // The connect's defaults: every date and time format is tried.
        s->formats[0] = UT_DATE_FORMAT_ANY;
        s->formats[2] = UT_TIME_FORMAT_ANY;
    }
    // A column without a default unless one is given.
    static ColumnDesc column(const std::string& name, int sdt, int len, bool nullable = true, int prec = 0,
                             int scale = 0) {
        ColumnDesc c = col(name, sdt, len, nullable);
        const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
        scaPutInt(c.row, t, sca::CL_BIN_DEF_LEN, -1);
        scaPutInt(c.row, t, sca::CL_PRECISION, prec);
        scaPutInt(c.row, t, sca::CL_SCALE, scale);
        return c;
    }
    static ColumnDesc withDefault(ColumnDesc c, const Bytes& def, bool function = false) {
        const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
        scaPutBytes(c.row, t, sca::CL_BIN_DEF, def.data(), static_cast<int>(def.size()));
        scaPutInt(c.row, t, sca::CL_BIN_DEF_LEN, static_cast<int>(def.size()));
        scaPutInt(c.row, t, sca::CL_RESERVE3, function ? 1 : 0);
        return c;
    }
    TableDesc* table = nullptr;
    int nCol = 0;

    void make(std::vector<ColumnDesc> cols, int serialCol = 0) {
        nCol = static_cast<int>(cols.size());
        ScaTableDef d = tableDef("SYSTEM", "T", cols);
        d.serialCol = serialCol;
        ASSERT_EQ(scaCreateTableRows(s, d, &table), 0) << where();
        ASSERT_EQ(commit(), 0);
    }
    CiTableId tid() const {
        CiTableId t{};
        std::memcpy(&t, table->tbRow + SCA_TBR_OID, sizeof t);
        return t;
    }
    int run(const std::string& text) {
        int rc = prepare(text);
        if (rc > 99) return rc;
        rc = execute();
        return rc;
    }
    std::vector<Row> rows() {
        std::vector<Row> out;
        const CiTableId t = tid();
        std::vector<std::uint8_t> proj;
        for (int i = 1; i <= nCol; ++i) proj.push_back(static_cast<std::uint8_t>(i));
        std::int32_t scanId = 0, n = 0;
        int rc = ciOpenScan(&rb(), 21, &t, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nCol, proj.data(), nCol,
                            nullptr, 0, 0, &scanId, &n);
        EXPECT_EQ(rc, 0) << where();
        if (rc != 0) return out;
        std::vector<unsigned char> dh(16 * 2 * static_cast<std::size_t>(nCol)), recs(64000), oids(16 * 8);
        for (int guard = 0; guard < 1000 && rc == 0; ++guard) {
            rc = ciFetch(&rb(), scanId, dh.data(), oids.data(), recs.data(), static_cast<std::int32_t>(recs.size()), 16,
                         nCol, nullptr, &n);
            int at = 0;
            for (int r = 0; r < n; ++r) {
                Row row;
                for (int c = 0; c < nCol; ++c) {
                    const std::uint16_t w = leGet16(dh.data() + 2 * (r * nCol + c));
                    const int len = tcNum(w);
                    row.push_back({tcKind(w), Bytes(recs.begin() + at, recs.begin() + at + len)});
                    at += len;
                }
                out.push_back(row);
            }
        }
        EXPECT_EQ(rc, ERR_NO_MORE_REC) << where();
        return out;
    }
    static Bytes i16(int v) {
        Bytes b(2);
        lePut16(b.data(), static_cast<std::uint16_t>(v));
        return b;
    }
    static Bytes i32(std::int32_t v) {
        Bytes b(4);
        lePut32(b.data(), static_cast<std::uint32_t>(v));
        return b;
    }
    static Bytes text(const std::string& v) { return Bytes(v.begin(), v.end()); }

    // The parameter area of one execution: each value's SDT and bytes.
    std::vector<unsigned char> area;
    void params(const std::vector<std::pair<int, Bytes>>& values) {
        const std::size_t head = 8 * (values.size() + 1);
        area.assign(head, 0);
        lePut32(area.data() + 4, static_cast<std::uint32_t>(head));
        for (std::size_t i = 0; i < values.size(); ++i) {
            area.insert(area.end(), values[i].second.begin(), values[i].second.end());
            lePut16(area.data() + 8 * (i + 1), static_cast<std::uint16_t>(values[i].first));
            lePut32(area.data() + 8 * (i + 1) + 4, static_cast<std::uint32_t>(area.size()));
        }
    }
    int executeWith(const std::vector<std::pair<int, Bytes>>& values) {
        params(values);
        if (st->execRecord == nullptr) {
            void* p = nullptr;
            if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp) != 0) return 5001;
            st->execRecord = static_cast<ExecRecord*>(p);
            st->execRecord->cursorStmt = -1;
        }
        st->execRecord->params = area.data();
        st->execRecord->paramsLength = static_cast<std::int32_t>(area.size());
        return execute();
    }
};

TEST_F(ExDml, ValuesNamedAndOmittedColumns) {
    ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 2, false), column("B", SDT_CHR, 4),
                                  withDefault(column("C", SDT_VAR, 10), text("dflt")), column("D", SDT_INT, 4)}));
    ASSERT_EQ(run("INSERT INTO T (B, A) VALUES ('xy', 7)"), 0) << st->err.code;
    EXPECT_EQ(exDmlRowCount(st->rootNode), 1);
    ASSERT_EQ(run("INSERT INTO T VALUES (8, 'abcdef', 'v', NULL)"), ERR_DATA_CVT_TRUNCATED);
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][0].bytes, i16(7));
    EXPECT_EQ(r[0][1].bytes, text("xy  "));
    EXPECT_EQ(r[0][2].bytes, text("dflt"));
    EXPECT_EQ(r[0][3].kind, VK_NULL);
    EXPECT_EQ(r[1][1].bytes, text("abcd"));
    EXPECT_EQ(r[1][2].bytes, text("v"));
}

TEST_F(ExDml, RefusedAtPreparation) {
    ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 2, false), column("B", SDT_INT, 4), column("S", SDT_INT, 4, false)},
                                 3));
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"INSERT INTO T (A, A) VALUES (1, 2)", ERR_DUP_COL_ON_INSUPD},
        {"INSERT INTO T (B) VALUES (1)", ERR_INS_NULL_ON_NONULL_COL},
        {"INSERT INTO T (A) VALUES (70000)", ERR_DATA_CVT_OVERFLOW},
        {"INSERT INTO T (A, B) VALUES (DEFAULT, 1)", ERR_INS_NULL_ON_NONULL_COL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prepare(c.text), c.rc) << c.text;
        EXPECT_EQ(st->rootNode, nullptr) << c.text;
    }
    // The serial column may be left out.
    EXPECT_EQ(run("INSERT INTO T (A) VALUES (1)"), 0) << st->err.code;
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ExDml, HostValuesAndRepeatedExecution) {
    ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 4, false), column("B", SDT_DATE, 4), column("S", SDT_INT, 4)}, 3));
    ASSERT_EQ(prepare("INSERT INTO T (A, B) VALUES (?, ?)"), 0);
    ASSERT_EQ(executeWith({{SDT_INT, i16(-5)}, {SDT_CHR, text("1996-12-03")}}), 0) << st->err.code;
    const auto* node = reinterpret_cast<const ExInsertNode*>(st->rootNode);
    const OID first = node->ntid;
    const std::uint32_t serial1 = st->insertWord;
    EXPECT_FALSE(oidIsNull(first));
    ASSERT_EQ(executeWith({{SDT_FLT, Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xC0}}, {SDT_NULL, {}}}), ERR_DATA_CVT_TRUNCATED);
    EXPECT_FALSE(oidEqual(node->ntid, first));
    EXPECT_NE(st->insertWord, serial1);
    EXPECT_EQ(executeWith({{SDT_NULL, {}}, {SDT_NULL, {}}}), ERR_INS_NULL_ON_NONULL_COL);
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    std::int32_t day = 0;
    utDateToDays(1996, 12, 3, &day);
    EXPECT_EQ(r[0][0].bytes, i32(-5));
    EXPECT_EQ(r[0][1].bytes, i32(day));
    EXPECT_EQ(r[1][0].bytes, i32(-2));   // -2.5 loses its fraction with the warning
    EXPECT_EQ(r[1][1].kind, VK_NULL);
}

TEST_F(ExDml, LongValuesAndOverfullRows) {
    ASSERT_NO_FATAL_FAILURE(make({column("K", SDT_INT, 4), column("L1", SDT_LCHR, 20), column("L2", SDT_LCHR, 20),
                                  column("L3", SDT_LCHR, 20), column("C", SDT_CHR, 950), column("L5", SDT_LCHR, 20)}));
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?)"), 0);
    const Bytes k1000(1000, 'a'), k1001(1001, 'b'), c960(960, 'c'), k10(10, 'd');
    // Three inline values of 1000 bytes leave no room for C: they move out
    // into blobs, C is converted again (its truncation still warns) and the
    // row is stored.
    ASSERT_EQ(executeWith({{SDT_INT, i32(1)}, {SDT_LCHR, k1000}, {SDT_LCHR, k1000}, {SDT_LCHR, k1000},
                           {SDT_CHR, c960}, {SDT_LCHR, k10}}),
              ERR_DATA_CVT_TRUNCATED)
        << st->err.code;
    EXPECT_EQ(st->longValueCbId, 0);
    // A value above 1000 bytes goes to a blob at once.
    ASSERT_EQ(executeWith({{SDT_INT, i32(2)}, {SDT_LCHR, k1001}, {SDT_LCHR, {}}, {SDT_NULL, {}}, {SDT_CHR, k10},
                           {SDT_NULL, {}}}),
              0)
        << st->err.code;
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    for (int c = 1; c <= 3; ++c) {
        const LongValueHeader h = exLongDecode(r[0][c].bytes.data());
        EXPECT_FALSE(exLongIsInline(h)) << c;
        EXPECT_EQ(h.length, 1000);
        EXPECT_EQ(r[0][c].bytes.size(), 20u);
    }
    EXPECT_EQ(r[0][4].bytes, Bytes(950, 'c'));
    EXPECT_TRUE(exLongIsInline(exLongDecode(r[0][5].bytes.data())));
    EXPECT_EQ(r[0][5].bytes.size(), 30u);
    // Empty values stay inline; the stored value reads back whole.
    EXPECT_EQ(r[1][2].bytes.size(), 20u);
    const LongValueHeader h = exLongDecode(r[1][1].bytes.data());
    ASSERT_FALSE(exLongIsInline(h));
    std::vector<char> back(1001);
    std::int32_t got = 0, handle = 0;
    ASSERT_EQ(exGetLong(s, h, back.data(), 1001, &got, 0, &handle), 0) << where();
    exFreeLong(s, &handle);
    EXPECT_EQ(got, 1001);
    EXPECT_EQ(back[1000], 'b');
}

TEST_F(ExDml, RowOfShortColumnsTooBig) {
    // Only the widest varchar counts in the table's declared row length.
    ASSERT_NO_FATAL_FAILURE(make({column("V1", SDT_VAR, 1900), column("V2", SDT_VAR, 1900), column("V3", SDT_VAR, 1900)}));
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?, ?)"), 0);
    const Bytes v(1900, 'v');
    EXPECT_EQ(executeWith({{SDT_VAR, v}, {SDT_VAR, v}, {SDT_VAR, v}}), ERR_RECORD_TOO_BIG);
    EXPECT_EQ(rows().size(), 0u);
    EXPECT_EQ(executeWith({{SDT_VAR, v}, {SDT_VAR, v}, {SDT_NULL, {}}}), 0) << st->err.code;
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
