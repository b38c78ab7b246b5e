// INSERT through SQL on a catalog database: values, defaults, parameters,
// refusals at preparation, long values and overfull rows, constraints, the
// serial number and the OID handed from one execution to the next. Rows are
// read back with the engine's own scan.
#include "sql/ex/exdml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sql/ex/excvt.h"
#include "sql/ex/exdmlfx_test.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exstorechk.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scaimg.h"
#include "testutil/tutempdir.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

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

TEST_F(ExDml, ConstraintsAndDefaultsOfSqlTables) {
    ASSERT_EQ(run("CREATE TABLE CK (A INTEGER CHECK VALUE > 0, B INTEGER, C CHAR(6) DEFAULT 'abc', "
                  "D SMALLINT DEFAULT 7, E DATE DEFAULT '1996-12-03') CHECK A < B"),
              0)
        << st->err.code;
    ASSERT_NO_FATAL_FAILURE(use("CK"));
    EXPECT_EQ(run("INSERT INTO CK (A, B) VALUES (1, 2)"), 0) << st->err.code;
    EXPECT_EQ(run("INSERT INTO CK (A, B) VALUES (0, 5)"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO CK (A, B) VALUES (5, 2)"), ERR_PD_TBL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO CK VALUES (3, 4, DEFAULT, NULL, DEFAULT)"), 0) << st->err.code;
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    std::int32_t day = 0;
    utDateToDays(1996, 12, 3, &day);
    for (const Row& row : r) {
        EXPECT_EQ(row[2].bytes, text("abc   "));
        EXPECT_EQ(row[4].bytes, i32(day));
    }
    EXPECT_EQ(r[0][3].bytes, i16(7));
    EXPECT_EQ(r[1][3].kind, VK_NULL);
    // The engine tests the new rows of an UPDATE against the same set.
    EXPECT_GE(run("UPDATE CK SET B = 0"), 100);
    EXPECT_EQ(run("UPDATE CK SET B = 100"), 0) << st->err.code;
}

// A built-in of the registry as its SYSUSERFUNC row gives it.
int registerBuiltin(SDCB* s, const char* name, const char* result, const std::vector<const char*>& params) {
    std::vector<unsigned char> row(UDF_ROW_MAX, ' ');
    lePut16(row.data(), UDF_MODE_BUILTIN);
    lePut16(row.data() + 2, static_cast<std::uint16_t>(params.size()));
    std::memcpy(row.data() + 4, BUILTIN_LIBRARY, std::strlen(BUILTIN_LIBRARY));
    std::memcpy(row.data() + 22, name, std::strlen(name));
    std::memcpy(row.data() + 40, result, UDF_TYPE_TEXT);
    for (std::size_t i = 0; i < params.size(); ++i) std::memcpy(row.data() + 54 + UDF_TYPE_TEXT * i, params[i], UDF_TYPE_TEXT);
    const int rc = udfEnsureRegistry(s);
    return rc != 0 ? rc : udfRegisterRow(s, row.data(), static_cast<int>(row.size()));
}

TEST_F(ExDml, FunctionsAsValues) {
    ASSERT_EQ(registerBuiltin(s, "PI", " 4    8  0  0 ", {}), 0);
    ASSERT_EQ(registerBuiltin(s, "ABS", " 4    8  0  0 ", {" 4    8  0  0 "}), 0);
    ASSERT_EQ(registerBuiltin(s, "USER", " 2    8  0  0 ", {}), 0);
    ASSERT_NO_FATAL_FAILURE(make({column("F", SDT_FLT, 8), column("I", SDT_INT, 2), column("D", SDT_DEC, 5, true, 5, 2),
                                  column("C", SDT_CHR, 8)}));
    EXPECT_EQ(run("INSERT INTO T (F, I, D) VALUES (PI(), PI(), PI())"), 0) << st->err.code;
    const struct {
        const char* text;
        int rc;
    } refused[] = {
        {"INSERT INTO T (F) VALUES (ABS())", ERR_NO_ARGUMENT_FUNCTION},
        {"INSERT INTO T (C) VALUES (USER())", ERR_SQL_UNIMPLEMENT},
        {"INSERT INTO T (F) VALUES (NOSUCH())", ERR_INVALID_FUNCTION},
    };
    for (const auto& c : refused) EXPECT_EQ(run(c.text), c.rc) << c.text;
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    double pi = 0;
    std::memcpy(&pi, r[0][0].bytes.data(), 8);
    EXPECT_NEAR(pi, 3.141592653589793, 1e-12);
    EXPECT_EQ(r[0][1].bytes, i16(3));
    EXPECT_EQ(r[0][2].kind, VK_DEC);
}

// A date function answers a day it cannot form with the day after the last
// one; an UPDATE whose value the engine computes per row must refuse it as
// the column's type does, and leave the row as it was. The check is called
// by a name that holds in every process: a stored tree carries the index of
// the process that compiled it, and rebinding by name mends a stale one.
TEST_F(ExDml, ComputedDaysAndTimesBeyondTheRangeAreNotStored) {
    ASSERT_EQ(registerBuiltin(s, "ADD_DAYS", " 8    4  0  0 ", {" 8    4  0  0 ", " 0    4  0  0 "}), 0);
    ASSERT_EQ(registerBuiltin(s, "HMS", "12    4  0  0 ", {" 0    4  0  0 ", " 0    4  0  0 ", " 0    4  0  0 "}), 0);
    ASSERT_NO_FATAL_FAILURE(make({column("D", SDT_DATE, 4), column("TM", SDT_TIME, 4)}));
    ASSERT_EQ(run("INSERT INTO T VALUES ('12/31/9999', '23:59:59')"), 0) << st->err.code;
    const struct {
        const char* text;
        int rc;
        std::int32_t day, time;   // what the row holds afterwards
    } cases[] = {
        {"UPDATE T SET D = ADD_DAYS(D, 1)", ERR_DATA_CVT_OVERFLOW, UT_MAX_DAYS, 863990000},
        {"UPDATE T SET D = ADD_DAYS('12/31/9999', 1)", ERR_DATA_CVT_OVERFLOW, UT_MAX_DAYS, 863990000},
        {"UPDATE T SET TM = HMS(0, 0, 0), D = ADD_DAYS(D, 1)", ERR_DATA_CVT_OVERFLOW, UT_MAX_DAYS, 863990000},
        {"UPDATE T SET TM = HMS(24, 0, 1)", ERR_DATA_CVT_OVERFLOW, UT_MAX_DAYS, 863990000},
        {"UPDATE T SET D = ADD_DAYS(D, -1), TM = HMS(24, 0, 0)", 0, UT_MAX_DAYS - 1, 864000000},
        {"UPDATE T SET D = ADD_DAYS(D, 1), TM = HMS(1, 0, 0)", 0, UT_MAX_DAYS, 36000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.text), c.rc) << c.text;
        const std::vector<Row> r = rows();
        ASSERT_EQ(r.size(), 1u) << c.text;
        EXPECT_EQ(r[0][0].bytes, i32(c.day)) << c.text;
        EXPECT_EQ(r[0][1].bytes, i32(c.time)) << c.text;
    }

    ASSERT_EQ(prepare("UPDATE T SET D = ADD_DAYS(D, 1)"), 0) << st->err.code;
    auto* node = reinterpret_cast<ExUpdateNode*>(st->rootNode);
    ASSERT_EQ(node->valArr[0].kind, VL_EXPR);
    auto* prog = reinterpret_cast<PredBlock*>(const_cast<unsigned char*>(dmlValuePtr(node->valArr[0])));
    std::int32_t check = -1;
    ASSERT_EQ(exStoreCheckIndex(SDT_DATE, &check), 0);
    // The reference item: a 4-byte BIN of the check's index.
    unsigned char want[6] = {4, 0};
    std::memcpy(want + 2, &check, 4);
    unsigned char* base = reinterpret_cast<unsigned char*>(prog);
    unsigned char* ref = nullptr;
    for (int i = 0; i + 6 <= prog->tlen2 && ref == nullptr; ++i)
        if (std::memcmp(base + i, want, 6) == 0) ref = base + i + 2;
    ASSERT_NE(ref, nullptr);
    const std::int32_t stale = UT_FN_MAX_DESCS + 7;
    std::memcpy(ref, &stale, 4);
    EXPECT_EQ(udfBindCalls(s, prog), 0);
    std::int32_t bound = -1;
    std::memcpy(&bound, ref, 4);
    EXPECT_EQ(bound, check);
    EXPECT_EQ(execute(), ERR_DATA_CVT_OVERFLOW);
}

TEST_F(ExDml, MissingServerFileInsertsNothing) {
    // The engine's refusal of the file reaches the statement after the
    // first column's warning, and the row is not stored.
    ASSERT_NO_FATAL_FAILURE(make({column("C", SDT_CHR, 3), column("F", SDT_FILE, 20)}));
    EXPECT_EQ(run("INSERT INTO T VALUES ('abcdef', '/no/such/dir/file.bmp')"), ERR_USERFL_NOT_EXIST);
    EXPECT_EQ(st->longValueCbId, 0);
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(ExDml, ProgramValuesAreComputedBeforeTheInsert) {
    // The grammar gives INSERT no expressions, but a value entry may hold a
    // program (a stored command's tree): it is computed here, never handed
    // to the engine's insert as a program.
    ASSERT_NO_FATAL_FAILURE(make({column("A", SDT_INT, 2), column("B", SDT_INT, 4)}));
    ASSERT_EQ(prepare("INSERT INTO T VALUES (1, 2)"), 0) << st->err.code;
    auto* node = reinterpret_cast<ExInsertNode*>(st->rootNode);
    alignas(8) unsigned char block[512];
    struct Case {
        const char* text;
        int rc;
    } cases[] = {{"2 * 21", 0}, {"40000 * 2", ERR_DATA_CVT_OVERFLOW}, {"70000 * 70000", ERR_DATA_CVT_OVERFLOW}};
    for (const Case& c : cases) {
        std::int16_t len = 0;
        ASSERT_EQ(utGetExpr(c.text, block, sizeof block, &len, VK_INT, 4), 0) << c.text;
        node->valArr[0].kind = VL_EXPR;
        dmlSetValuePtr(node->valArr[0], block);
        EXPECT_EQ(execute(), c.rc) << c.text;
    }
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].kind, VK_INT);
    EXPECT_EQ(r[0][0].bytes, i16(42));
}

// FILE values given as text name files on the server, linked as file
// objects when the database allows it.
class ExDmlFiles : public ExDml {
protected:
    ExDmlFiles() : ExDml("FODB", "DB_USRFO = 1") {}
};

TEST_F(ExDmlFiles, FileFunctionsOverInsertedValues) {
    TuTempDir dir;
    const std::string path = dir.path() + "/clip.avi";
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(1234, 'v');
    }
    ASSERT_NO_FATAL_FAILURE(make({column("K", SDT_INT, 4), column("F", SDT_FILE, 20)}));
    ASSERT_EQ(run("INSERT INTO T VALUES (1, '" + path + "')"), 0) << where();
    EXPECT_EQ(st->longValueCbId, 0);
    udfInstallSessionServices();
    ASSERT_EQ(registerBuiltin(s, "FILENAME", " 3   80  0  0 ", {"14   20  0  0 "}), 0);
    ASSERT_EQ(registerBuiltin(s, "UNCNAME", " 3   80  0  0 ", {"14   20  0  0 "}), 0);
    ASSERT_EQ(registerBuiltin(s, "FILELEN", " 0    4  0  0 ", {"14   20  0  0 "}), 0);
    ASSERT_EQ(prepare("SELECT FILENAME(F), UNCNAME(F), FILELEN(F) FROM T"), 0) << st->err.code;
    std::int32_t capacity = 4000;
    ASSERT_LT(execute(&capacity), 100) << where();
    const RowBuffer* r = st->execRecord->replyRows;
    ASSERT_EQ(r->count, 1);
    // One row: a directory of end offsets, then the three values.
    const unsigned char* row = r->data;
    int start = 2 * r->nCols;
    std::vector<std::string> values;
    for (int c = 0; c < r->nCols; ++c) {
        const int end = leGet16(row + 2 * c) & 0x0FFF;
        values.emplace_back(reinterpret_cast<const char*>(row + start), static_cast<std::size_t>(end - start));
        start = end;
    }
    char canonical[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), canonical), nullptr);
    auto trimmed = [](std::string v) {
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        return v;
    };
    EXPECT_EQ(trimmed(values[0]), path);
    EXPECT_EQ(trimmed(values[1]), canonical);
    ASSERT_EQ(values[2].size(), 4u);
    EXPECT_EQ(static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(values[2].data()))), 1234);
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
