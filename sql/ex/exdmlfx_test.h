// The DML tests' fixture: a catalog database whose test table T is made
// through the catalog's own routines, statements prepared and run as the
// requests run them, parameter areas as the execute request carries them,
// and the table's rows read back with the engine's own scan.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/sca/scaimg.h"
#include "sql/svi/sviexec.h"
#include "testutil/tuvalbytes.h"
#include "ut/src/utfunc.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"


using Bytes = tuval::Bytes;

// One stored row: per column its kind and bytes.
struct Field {
    std::uint16_t kind;
    Bytes bytes;
};
using Row = std::vector<Field>;

class ExDml : public ExDb {
protected:
    using ExDb::ExDb;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        // The connect's defaults: every date and time format is tried.
        s->formats[0] = UT_DATE_FORMAT_ANY;
        s->formats[2] = UT_TIME_FORMAT_ANY;
        // What the first session of a process registers: the operand fetch
        // of compiled programs (constraints, conditions) and the long-value match.
        const SviExecEntries e = sviExecEntries();
        utSetPageGetFn(e.blobPageGet, 1);
        utSetBlobMatchFn(e.blobMatch, 1);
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
    // The table rows() reads: its id and column count (its descriptor goes
    // from the cache when a statement fails).
    CiTableId tableId{};
    int nCol = 0;

    void make(std::vector<ColumnDesc> cols, int serialCol = 0) {
        nCol = static_cast<int>(cols.size());
        ScaTableDef d = tableDef("SYSTEM", "T", cols);
        d.serialCol = serialCol;
        TableDesc* table = nullptr;
        ASSERT_EQ(scaCreateTableRows(s, d, &table), 0) << where();
        std::memcpy(&tableId, table->tbRow + SCA_TBR_OID, sizeof tableId);
        ASSERT_EQ(commit(), 0);
    }
    // A table made by SQL becomes the one rows() reads.
    void use(const char* name) {
        TableDesc* table = nullptr;
        ASSERT_EQ(tdcGet(s, "SYSTEM  ", name, &table), 0) << where();
        std::memcpy(&tableId, table->tbRow + SCA_TBR_OID, sizeof tableId);
        nCol = scaDescNumCol(table) - 1;
    }
    CiTableId tid() const { return tableId; }
    int run(const std::string& text) {
        int rc = prepare(text);
        if (rc > 99) return rc;
        rc = execute();
        return rc;
    }
    std::vector<OID> oids;   // of the rows last read, in their order
    std::vector<Row> rows() {
        std::vector<Row> out;
        oids.clear();
        const CiTableId t = tid();
        std::vector<std::uint8_t> proj;
        for (int i = 1; i <= nCol; ++i) proj.push_back(static_cast<std::uint8_t>(i));
        std::int32_t scanId = 0, n = 0;
        int rc = ciOpenScan(&rb(), 21, &t, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nCol, proj.data(), nCol,
                            nullptr, 0, 0, &scanId, &n);
        EXPECT_EQ(rc, 0) << where();
        if (rc != 0) return out;
        std::vector<unsigned char> dh(16 * 2 * static_cast<std::size_t>(nCol)), recs(64000), oids8(16 * 8);
        for (int guard = 0; guard < 1000 && rc == 0; ++guard) {
            rc = ciFetch(&rb(), scanId, dh.data(), oids8.data(), recs.data(), static_cast<std::int32_t>(recs.size()), 16,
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
                oids.push_back(oidDecode(oids8.data() + 8 * r));
            }
        }
        EXPECT_EQ(rc, ERR_NO_MORE_REC) << where();
        return out;
    }
    static Bytes i16(int v) { return tuval::i16(v); }
    static Bytes i32(std::int32_t v) { return tuval::i32(v); }
    static Bytes text(const std::string& v) { return tuval::txt(v); }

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
