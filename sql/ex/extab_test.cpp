// CREATE, ALTER and DROP of tables and DROP VIEW through the compile and
// execution drivers, read back through the catalog's own readers: the
// rows every column type leaves, the generators' refusals at prepare time,
// temporary tables without rows, the options ALTER changes, dependent
// views left invalid, and failures that leave the catalog as it was.
#include "sql/ex/extab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sql/ex/excallbk.h"
#include "sql/ex/exddlfault.h"
#include "sql/ex/exfx_test.h"
#include "sql/ex/exlong.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

// Fixture for the statement tests. It builds on the base fixture's database and session, makes the
// session belong to an ordinary user, and gives the tests helpers that read results back from
// catalog rows instead of relying on return codes alone.
class ExTab : public ExDb {
protected:
    // A member and not a local of SetUp, because the session's user block keeps a pointer to it
    // while the test runs.
    UserRecord alice{{'A', 'L', 'I', 'C', 'E', ' ', ' ', ' '}, 0, 1};
    // The statements run as an ordinary user, ALICE, who may create tables.
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function; the wrapper stops
        // this one too, so the lines below do not use a session that was not made.
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        s->formats[SDCB_FMT_DATE_IN] = UT_DATE_FORMAT_ANY;
        s->formats[SDCB_FMT_TIME_IN] = UT_TIME_FORMAT_ANY;
        // The session's name is eight bytes, blank padded and copied without a NUL.
        std::memcpy(s->userName, "ALICE   ", 8);
        s->userBlock->user = &alice;
        // With the system bit set, the generators let statements on SYSTEM's tables through, so it
        // is cleared for the refusals to be seen.
        s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        // The evaluator's callbacks, as the first session of a server
        // registers them.
        utSetPageGetFn(exBlobPageGet, 1);
        utSetBlobMatchFn(exBlobMatch, 1);
    }
    // Security on, with the session's user holding RESOURCE or not.
    void secure(int resource) {
        // The system bit is up only while the security tables are made. Left set, it would let the
        // user's later statements pass as the system's.
        s->optionWord |= SDCB_OPT_SYSTEM;
        makeSecurityTables();
        s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        // createTable asks for PRIV_RESOURCE before anything else, so 0 here makes CREATE TABLE
        // answer ERR_NO_RESRC_PRI.
        alice.resource = static_cast<std::int16_t>(resource);
    }
    int run(const std::string& sql) {
        const int rc = prepare(sql);
        // A refusal at prepare comes back the same way as a failure at execution, so a test that
        // must tell them apart calls prepare itself. Codes below 100 do not stop the run.
        if (rc >= 100) return rc;
        return execute();
    }
    // The table's descriptor as the catalog holds it now.
    TableDesc* load(const char* owner, const char* name) {
        // Emptying the cache makes the lookup build its descriptor from the stored rows. Without
        // it the test could read a descriptor that a statement had edited in memory. Descriptors
        // from an earlier load are not to be used after this.
        tdcFlush(s);
        TableDesc* d = nullptr;
        return tdcGetExact(s, owner, name, &d) == 0 ? d : nullptr;
    }
    bool exists(const char* owner, const char* name) {
        unsigned char row[512];
        OID at{};
        int found = 0;
        // A lookup that fails is reported as a test failure, so it cannot pass for a table that is
        // not there. Unlike load, this leaves the descriptor cache as it is.
        EXPECT_EQ(scaFindTable(s, owner, name, &at, row, &found), 0);
        return found != 0;
    }
    // A column's row in words: type, length, precision, scale, nullable,
    // default length, default text and whether it has a CHECK.
    std::string column(const TableDesc* d, const char* name) {
        const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
        for (int k = 0; k < scaDescNumCol(d); ++k) {
            const unsigned char* r = d->cols[k].row;
            // The name is the row's first field, 18 bytes padded with blanks, so the padding is
            // cut before comparing.
            std::string n(reinterpret_cast<const char*>(r), 18);
            while (!n.empty() && n.back() == ' ') n.pop_back();
            if (n != name) continue;
            // Only the NUL padding is cut from the 32-byte default text; blanks are kept because
            // they belong to the default.
            std::string ascii(reinterpret_cast<const char*>(r) + scaColumnOffset(c, CL_ASCII_DEF), 32);
            while (!ascii.empty() && ascii.back() == '\0') ascii.pop_back();
            // storeChecks zeroes the whole field of a column without a CHECK, so a nonzero word in
            // the compiled program's header means a program was stored.
            const bool check = leGet32(r + scaColumnOffset(c, CL_COMPILED) + 8) != 0;
            // Precision and scale are the declared ones only for decimals;
            // the catalog describes the others by their type.
            const int sdt = scaGetInt(r, c, CL_SDT);
            char buf[160];
            // For example, DECIMAL(5,2) CHECK VALUE > 0 gives "5 5 5 2 1 -1 '' check": type 5,
            // five bytes, precision 5, scale 2, nullable, no default image, empty default text,
            // and a CHECK.
            std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d '%s'%s", sdt, scaGetInt(r, c, CL_LENGTH),
                          sdt == SDT_DEC ? scaGetInt(r, c, CL_PRECISION) : 0, sdt == SDT_DEC ? scaGetInt(r, c, CL_SCALE) : 0,
                          scaGetInt(r, c, CL_NULLABLE),
                          scaGetInt(r, c, CL_BIN_DEF_LEN), ascii.c_str(), check ? " check" : "");
            return buf;
        }
        // A described row starts with its type number, so this word cannot be mistaken for one.
        return "none";
    }
    // The long values of SYSCOLUMN: what its rows' CHECK texts and
    // programs keep in its pages and in the blob file.
    std::int64_t columnValues() { return tuTableBlobs(db.act(), SystemCatalogTable[SCA_SYSCOLUMN].tbId); }
    // A column's CHECK text read back through the long value its catalog
    // row names; "none" without one.
    std::string checkText(const char* table, const char* name) {
        // The load empties the descriptor cache, so the header decoded below comes from the stored
        // column row.
        const TableDesc* d = load("ALICE", table);
        if (d == nullptr) return "no table";
        const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
        for (int k = 0; k < scaDescNumCol(d); ++k) {
            const unsigned char* r = d->cols[k].row;
            std::string n(reinterpret_cast<const char*>(r), 18);
            while (!n.empty() && n.back() == ' ') n.pop_back();
            if (n != name) continue;
            const LongValueHeader h = exLongDecode(r + scaColumnOffset(c, CL_CONSTRAINT));
            // A null id is what a zeroed field decodes to: the column has no CHECK.
            if (oidIsNull(h.blobId)) return "none";
            std::string text(static_cast<std::size_t>(h.length), '\0');
            std::int32_t got = 0, handle = 0;
            // The buffer has the length the header gives, and the count read must equal it, so a
            // value cut short shows up as a failed read.
            const int rc = exGetLong(s, h, text.data(), h.length, &got, 0, &handle);
            // Freed before the result is judged, so a failed read releases its handle as well.
            exFreeLong(s, &handle);
            return rc < 100 && got == h.length ? text : "read failed " + std::to_string(rc);
        }
        return "no column";
    }
    std::string tableField(const TableDesc* d, int col) {
        const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
        const int len = scaColumnLen(b, col);
        // Columns are numbered from 1 but the type array starts at 0, hence the minus one.
        if (b.colType[col - 1] == SDT_INT) return std::to_string(scaGetInt(d->tbRow, b, col));
        std::string v(reinterpret_cast<const char*>(d->tbRow) + scaColumnOffset(b, col), static_cast<std::size_t>(len));
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        return v;
    }
};

// One table holds a column of each type the cases list, so a single CREATE shows how declared
// types, defaults and nullability reach SYSCOLUMN.
TEST_F(ExTab, EveryColumnTypeWritesItsCatalogRow) {
    ASSERT_EQ(run("CREATE TABLE T1 (I INTEGER NOT NULL, S SMALLINT DEFAULT 7, R SERIAL(10), F FLOAT, D DOUBLE DEFAULT 1.5,"
                  " B BINARY(4), C CHAR(10) DEFAULT 'abc   ', V VARCHAR(20) DEFAULT NULL, O OID, L LONG VARCHAR,"
                  " LB LONG VARBINARY, FI FILE, DT DATE DEFAULT '1996-12-03', TM TIME, TS TIMESTAMP,"
                  " DC DECIMAL, D5 DECIMAL(5,2) CHECK VALUE > 0, M MONEY, M9 MONEY(9), U DEC(17,0) DEFAULT -2)"),
              0)
        << st->err.code << " " << st->err.text;
    TableDesc* d = load("ALICE", "T1");
    ASSERT_NE(d, nullptr);
    // The default length is that of the constant's image, not the column's: 'abc   ' in CHAR(10)
    // gives 6. DEFAULT NULL has length -1, as if there were no default, and only the text 'NULL'
    // tells the two apart. A bare DECIMAL becomes 17,6 and a bare MONEY 17,2. The decimal lengths
    // follow (p + 1) / 2 + 2: precision 5 takes 5 bytes, 9 takes 7 and 17 takes 11.
    const struct {
        const char* name;
        const char* row;
    } cases[] = {
        {"I", "0 4 0 0 0 -1 ''"},          {"S", "0 2 0 0 1 2 '7'"},       {"R", "0 4 0 0 1 -1 ''"},
        {"F", "4 4 0 0 1 -1 ''"},          {"D", "4 8 0 0 1 8 '1.5'"},     {"B", "1 4 0 0 1 -1 ''"},
        {"C", "2 10 0 0 1 6 ''abc   ''"},  {"V", "3 20 0 0 1 -1 'NULL'"},  {"O", "6 8 0 0 1 -1 ''"},
        {"L", "10 20 0 0 1 -1 ''"},        {"LB", "11 20 0 0 1 -1 ''"},    {"FI", "14 20 0 0 1 -1 ''"},
        {"DT", "8 4 0 0 1 4 ''1996-12-03''"}, {"TM", "12 4 0 0 1 -1 ''"}, {"TS", "7 11 0 0 1 -1 ''"},
        {"DC", "5 11 17 6 1 -1 ''"},       {"D5", "5 5 5 2 1 -1 '' check"}, {"M", "5 11 17 2 1 -1 ''"},
        {"M9", "5 7 9 2 1 -1 ''"},         {"U", "5 11 17 0 1 11 '-2'"},
    };
    for (const auto& c : cases) EXPECT_EQ(column(d, c.name), c.row) << c.name;
    EXPECT_EQ(tableField(d, SCA_TB_OWNER), "ALICE");
    EXPECT_EQ(tableField(d, TB_TS_NAME), "SYSTABLESPACE");
    // The statement names no lock mode and no fill factor, so these are the defaults.
    EXPECT_EQ(tableField(d, TB_LOCKMODE), "P");
    EXPECT_EQ(tableField(d, TB_FILLFACTOR), "100");
    // The serial column is recorded by its position, R being the third, and its start comes from
    // SERIAL(10).
    EXPECT_EQ(tableField(d, TB_SERIAL_COL), "3");
    EXPECT_EQ(tableField(d, TB_SERIAL_START), "10");
}

TEST_F(ExTab, OptionsAndATableCheckAreStored) {
    ASSERT_EQ(run("CREATE TABLE T2 (A INTEGER, B INTEGER) CHECK A < B LOCK MODE ROW FILLFACTOR 70 NOCACHE"), 0)
        << st->err.code << " " << st->err.text;
    TableDesc* d = load("ALICE", "T2");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tableField(d, TB_LOCKMODE), "R");
    EXPECT_EQ(tableField(d, TB_FILLFACTOR), "70");
    // A table's CHECK is recorded with its SYSTABLE row, unlike a column's, which is a long value
    // named by SYSCOLUMN. Only its presence is tested here.
    EXPECT_GT(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE), 0);
}

TEST_F(ExTab, GeneratorsRefuseAtPrepareTime) {
    // Several cases sit just past a limit. DECIMAL(5) takes the default scale 6, which is more
    // than 5, and MONEY(1) has scale 2, more than 1. DECIMAL(18,2) passes the largest precision,
    // 17. The refused CHAR default has 33 characters, while the catalog's text field holds 32.
    // ALTER TABLE T is refused for its fill factor although no T exists, so the value is judged
    // before the table is looked for.
    const struct {
        const char* sql;
        int rc;
    } cases[] = {
        {"CREATE TABLE BOB.T (A INTEGER)", ERR_UID_DIFFER_FROM_OWNER},
        {"CREATE TABLE T (A INTEGER) FILLFACTOR 49", ERR_INV_FILL_FACTOR},
        {"CREATE TABLE T (A INTEGER) FILLFACTOR 101", ERR_INV_FILL_FACTOR},
        {"CREATE TABLE T (A SERIAL, B SERIAL)", ERR_TOO_MANY_SERIAL},
        {"CREATE TABLE T (A SERIAL NOT NULL)", ERR_SERIAL_NULLABLE},
        {"CREATE TABLE T (A SERIAL DEFAULT 3)", ERR_SERIAL_DEFAULT},
        {"CREATE TABLE T (A SERIAL CHECK VALUE > 1)", ERR_SERIAL_CONSTRAINT},
        {"CREATE TABLE T (A SERIAL(2147483647))", ERR_OVER_MAX_SN},
        {"CREATE TABLE T (A DECIMAL(5))", ERR_COL_DEF_PREC_LESS_THAN_SCA},
        {"CREATE TABLE T (A DECIMAL(18,2))", ERR_COL_DEF_PREC_OUT_OF_RANGE},
        {"CREATE TABLE T (A DECIMAL(0,0))", ERR_COL_DEF_PREC_OUT_OF_RANGE},
        {"CREATE TABLE T (A MONEY(1))", ERR_COL_DEF_PREC_LESS_THAN_SCA},
        {"CREATE TABLE T (A CHAR(40) DEFAULT '123456789012345678901234567890123')", ERR_DEFAULT_TOO_LONG},
        {"CREATE TABLE T (A INTEGER NOT NULL DEFAULT NULL)", ERR_INS_NULL_ON_NONULL_COL},
        {"CREATE TABLE T (A SMALLINT DEFAULT 40000)", ERR_DATA_CVT_OVERFLOW},
        {"CREATE TABLE T (A DATE DEFAULT 0)", ERR_INVALID_DATE_INTEGER},
        {"CREATE TABLE T (A CHAR(2) DEFAULT 'abc')", 0},   // the image takes the constant's length
        {"CREATE TABLE T (A FILE DEFAULT 'x')", ERR_DEFAULT_ON_FILE_COL},
        {"CREATE TABLE T (A NOSUCHDOMAIN)", ERR_COL_TYPE_SPEC},
        {"DROP TABLE SYSTEM.SYSTABLE", ERR_DROP_SYS_TAB},
        {"ALTER TABLE SYSTEM.SYSTABLE ADD X INTEGER", ERR_ALTER_SYS_TAB},
        {"ALTER TABLE T SET FILLFACTOR 30", ERR_INV_FILL_FACTOR},
    };
    // The refusals on SYSTEM.SYSTABLE depend on this bit being clear.
    s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
    for (const auto& c : cases) EXPECT_EQ(prepare(c.sql), c.rc) << c.sql;
    // The whole name counts: an owner SYSTEMX is not the system owner.
    EXPECT_NE(prepare("DROP TABLE SYSTEMX.T"), ERR_DROP_SYS_TAB);
    // Prepared again because the error text belongs to the latest failure, and the loop has gone
    // past this one. The text carries the permitted range of precision.
    EXPECT_EQ(prepare("CREATE TABLE T (A DECIMAL(18,2))"), ERR_COL_DEF_PREC_OUT_OF_RANGE);
    EXPECT_STREQ(st->err.text, ": 1 ~17");
}

TEST_F(ExTab, TemporaryTablesMakeNoRowsAndRefuseAlter) {
    ASSERT_EQ(run("CREATE TEMP TABLE TT (A INTEGER) LOCK MODE TABLE NOCACHE"), 0) << st->err.code << " " << st->err.text;
    EXPECT_FALSE(exists("ALICE", "TT"));
    // This refusal comes from scaAlterTableOption and the next from addColumn, both before the
    // engine or the catalog is asked to change anything.
    EXPECT_EQ(run("ALTER TABLE TT SET FILLFACTOR 70"), ERR_TMP_NOT_ALTER);
    EXPECT_EQ(run("ALTER TABLE TT ADD B INTEGER"), ERR_TMP_NOT_ALTER);
    // The drop finds TT through its cached descriptor, which shows that the two refusals did not
    // remove it.
    EXPECT_EQ(run("DROP TABLE TT"), 0) << st->err.code;
}

TEST_F(ExTab, AlterTableChangesTheCatalog) {
    ASSERT_EQ(run("CREATE TABLE A1 (A INTEGER)"), 0);
    // The cache column holds the opposite of the option: NOCACHE ON is stored as F and NOCACHE OFF
    // as T.
    const struct {
        const char* sql;
        int col;
        const char* value;
    } cases[] = {{"ALTER TABLE A1 SET LOCK MODE ROW", TB_LOCKMODE, "R"},
                 {"ALTER TABLE A1 SET LOCK MODE TABLE", TB_LOCKMODE, "T"},
                 {"ALTER TABLE A1 SET FILLFACTOR 70", TB_FILLFACTOR, "70"},
                 {"ALTER TABLE A1 SET NOCACHE ON", TB_CACHEMODE, "F"},
                 {"ALTER TABLE A1 SET NOCACHE OFF", TB_CACHEMODE, "T"}};
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.sql), 0) << c.sql << " " << st->err.code;
        // scaAlterTableOption edits the cached row before it writes it, so only a fresh load
        // proves that the update reached the catalog.
        TableDesc* d = load("ALICE", "A1");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(tableField(d, c.col), c.value) << c.sql;
    }
    // A table of SYSTEM refuses even with the system bit, which lets the
    // generator through.
    EXPECT_EQ(run("ALTER TABLE SYSTEM.SYSTABLE SET FILLFACTOR 70"), ERR_ALTER_SYS_TAB);
}

TEST_F(ExTab, AddColumnAddsAndRefusesNotNullOnRows) {
    ASSERT_EQ(run("CREATE TABLE AC (A INTEGER)"), 0);
    // NOT NULL is accepted here because the table is still empty.
    ASSERT_EQ(run("ALTER TABLE AC ADD B INTEGER NOT NULL DEFAULT 5"), 0) << st->err.code << " " << st->err.text;
    TableDesc* d = load("ALICE", "AC");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(column(d, "B"), "0 4 0 0 0 4 '5'");
    // From here on the table has a row, which is what the refusals below depend on.
    ASSERT_EQ(insertRow(d, TuRowSet({{tuInt(1), tuInt(2)}})), 0) << where();
    EXPECT_EQ(run("ALTER TABLE AC ADD C INTEGER NOT NULL"), ERR_NOT_EMPTY_TAB);
    EXPECT_EQ(run("ALTER TABLE AC ADD C SERIAL"), ERR_NOT_EMPTY_TAB);
    // A constrained column is tested for the NULL the rows get.
    EXPECT_EQ(run("ALTER TABLE AC ADD C INTEGER CHECK VALUE > 0"), ERR_COL_CONSTR_ADD_COL);
    // The existing row gets NULL in the new column. VALUE > 0 does not hold for NULL, but the IS
    // NULL branch does, so nullCheckHook lets this one through.
    ASSERT_EQ(run("ALTER TABLE AC ADD D INTEGER CHECK VALUE IS NULL OR VALUE > 0"), 0) << st->err.code;
    // The name C is still free after three refused attempts, so none of them left a column row
    // behind.
    ASSERT_EQ(run("ALTER TABLE AC ADD C CHAR(4)"), 0) << st->err.code;
    EXPECT_EQ(column(load("ALICE", "AC"), "C"), "2 4 0 0 1 -1 ''");
}

class ExTabViews : public ExTab {
protected:
    // A view over the tables or views given, as CREATE VIEW leaves it.
    TableDesc* viewOver(const char* name, const std::vector<const TableDesc*>& over) {
        std::vector<ScaDependEntry> deps;
        for (const TableDesc* t : over) {
            ScaDependEntry e = dependsOn(t);
            // The dependency row must say whether the object read is a view. The type field is
            // filled as five bytes, without a NUL.
            if (scaDescIsView(t)) std::memcpy(e.type, "VIEW ", 5);
            deps.push_back(e);
        }
        return createView("ALICE", name, {col("A")}, "tree", "text", deps);
    }
    // A loaded view's STATUS (a descriptor lives until the next load).
    int status(const TableDesc* v) {
        // A missing view gives -1, which is neither invalid (0) nor valid (1), so it fails
        // whichever status is expected.
        if (v == nullptr) return -1;
        std::vector<unsigned char> row(static_cast<std::size_t>(SystemCatalogTable[SCA_SYSVIEWDATA].rowLen) + 8);
        // For a view, the first-index field of its SYSTABLE row holds the id of its SYSVIEWDATA
        // row; dropViewWork relies on the same field.
        const OID at = scaGetOid(v->tbRow, SystemCatalogTable[SCA_SYSTABLE], SCA_TB_FIRST_INDEX);
        EXPECT_EQ(scaReadSysRow(s, SCA_SYSVIEWDATA, at, row.data()), 0);
        return scaGetInt(row.data(), SystemCatalogTable[SCA_SYSVIEWDATA], VD_STATUS);
    }
    // Column 3 is the view that depends and column 4 the object it reads. The owner is not
    // compared, so names must be unique within a test.
    bool depends(const char* col3or4, int nameCol) {
        char text[SCA_PRED_TEXT] = {};
        EXPECT_EQ(scaAddCond(text, nameCol, col3or4, 18), 0);
        return probe(SCA_SYSDEPENDS, text);
    }
};

TEST_F(ExTabViews, DropTableLeavesItsViewsInvalidAndGoesWithItsRows) {
    ASSERT_EQ(run("CREATE TABLE BASE (A INTEGER)"), 0);
    TableDesc* base = load("ALICE", "BASE");
    TableDesc* v = viewOver("V", {base});
    // W reads V and not BASE, which makes it an indirect dependent of the table.
    TableDesc* w = viewOver("W", {v});
    ASSERT_NE(w, nullptr);
    addSynonym("SB", "ALICE", "BASE", "ALICE");
    // The security tables must exist before the grant can write its row, and RESOURCE is held so
    // that the user's rights do not get in the way.
    secure(1);
    grant("ALICE", "BASE", "PUBLIC", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Each DROP refuses the other's kind of object, and both must leave BASE and V in place for
    // the real drop below.
    ASSERT_EQ(run("DROP VIEW BASE"), ERR_DROP_VIEW_ON_TABLE);
    ASSERT_EQ(run("DROP TABLE V"), ERR_NOT_ALLOW_VIEW_HERE);
    // dropTable does not call exDropDependentViews itself; the catalog layer reaches it through
    // the hook set by exInstallTableStatements.
    ASSERT_EQ(run("DROP TABLE BASE"), 0) << st->err.code << " " << st->err.text;
    EXPECT_FALSE(exists("ALICE", "BASE"));
    EXPECT_FALSE(probe(SCA_SYSSYNONYM, "#1 == 'SB                '"));
    EXPECT_FALSE(probe(SCA_SYSAUTHTABLE, "#1 == 'BASE              '"));
    EXPECT_FALSE(probe(SCA_SYSCOLUMN, "#2 == 'BASE              '"));
    EXPECT_EQ(status(load("ALICE", "V")), 0);
    EXPECT_EQ(status(load("ALICE", "W")), 1);   // only the direct dependents
    EXPECT_FALSE(depends("V", 3));
    // W keeps its row naming V, because only the dependency rows of the views marked invalid are
    // deleted.
    EXPECT_TRUE(depends("W", 3));
    EXPECT_EQ(prepare("SELECT A FROM V"), ERR_INVALID_VIEW);
}

TEST_F(ExTabViews, TwentyViewsOnOneTableAreAllInvalidated) {
    ASSERT_EQ(run("CREATE TABLE MANY (A INTEGER)"), 0);
    TableDesc* base = load("ALICE", "MANY");
    std::vector<std::string> names;
    // exDropDependentViews finds one view per probe and deletes that view's rows to reach the
    // next. Twenty views show that the loop goes on to the end and does not meet the same row
    // twice.
    for (int k = 0; k < 20; ++k) {
        names.push_back("MV" + std::to_string(k));
        ASSERT_NE(viewOver(names.back().c_str(), {base}), nullptr);
    }
    ASSERT_EQ(exDropDependentViews(s, "MANY", "ALICE"), 0);
    for (const auto& n : names) EXPECT_EQ(status(load("ALICE", n.c_str())), 0) << n;
    EXPECT_FALSE(depends("MANY", 4));
}

TEST_F(ExTabViews, DropViewRemovesTheViewAndInvalidatesItsDependents) {
    ASSERT_EQ(run("CREATE TABLE VB (A INTEGER)"), 0);
    TableDesc* v = viewOver("VV", {load("ALICE", "VB")});
    TableDesc* w = viewOver("VW", {v});
    ASSERT_NE(w, nullptr);
    addSynonym("SV", "ALICE", "VV", "ALICE");
    // VV is in the middle of a chain: its own dependency on VB must go, and VW, which reads it,
    // must become invalid.
    ASSERT_EQ(run("DROP VIEW VV"), 0) << st->err.code << " " << st->err.text;
    EXPECT_FALSE(exists("ALICE", "VV"));
    EXPECT_FALSE(probe(SCA_SYSCOLUMN, "#2 == 'VV                '"));
    EXPECT_FALSE(probe(SCA_SYSVIEWDATA, "#1 == 'VV                '"));
    EXPECT_FALSE(probe(SCA_SYSSYNONYM, "#1 == 'SV                '"));
    EXPECT_FALSE(depends("VV", 3));
    EXPECT_EQ(status(load("ALICE", "VW")), 0);
}

TEST_F(ExTabViews, RightsAreCheckedBeforeAnyRequest) {
    ASSERT_EQ(run("CREATE TABLE OWNED (A INTEGER)"), 0);
    ASSERT_NE(viewOver("OV", {load("ALICE", "OWNED")}), nullptr);
    // RESOURCE is withdrawn only after OWNED is created, since creating it needs that right.
    secure(0);
    EXPECT_EQ(run("CREATE TABLE NEWT (A INTEGER)"), ERR_NO_RESRC_PRI);
    EXPECT_FALSE(exists("ALICE", "NEWT"));
    // Another user may neither drop nor alter what ALICE owns.
    UserRecord bob{{'B', 'O', 'B', ' ', ' ', ' ', ' ', ' '}, 0, 1};
    s->userBlock->user = &bob;
    // The session holds both a user record and a user name, so both are switched to BOB.
    std::memcpy(s->userName, "BOB     ", 8);
    // A drop asks for ownership and an alter for the ALTER right, hence the two different codes.
    // The names carry ALICE as owner, so BOB's statements find her objects.
    EXPECT_EQ(run("DROP VIEW ALICE.OV"), ERR_NOT_TAB_OWNER);
    EXPECT_EQ(run("DROP TABLE ALICE.OWNED"), ERR_NOT_TAB_OWNER);
    EXPECT_EQ(run("ALTER TABLE ALICE.OWNED SET FILLFACTOR 70"), ERR_NO_ALT_PRI);
    EXPECT_EQ(run("ALTER TABLE ALICE.OWNED ADD B INTEGER"), ERR_NO_ALT_PRI);
    EXPECT_TRUE(exists("ALICE", "OV"));
    EXPECT_TRUE(exists("ALICE", "OWNED"));
    // bob is a local, so the session's pointer goes back to the member before bob's lifetime ends.
    s->userBlock->user = &alice;
}

// The hook is given only the step number, so the step that is to fail is kept here.
int gFailAt = -1;
// The statements consult the hook after a step has succeeded, so the chosen step's work is already
// done when the error appears and has to be taken back.
int failAt(int step) { return step == gFailAt ? ERR_NOT_EMPTY_TAB : 0; }

TEST_F(ExTabViews, AFailureMidwayLeavesTheCatalogAsItWas) {
    ASSERT_EQ(run("CREATE TABLE FB (A INTEGER)"), 0);
    TableDesc* v = viewOver("FV", {load("ALICE", "FB")});
    ASSERT_NE(viewOver("FW", {v}), nullptr);
    // The setup is committed first, so that it is not part of the work a failing statement takes
    // back.
    ASSERT_EQ(commit(), 0);
    const ExDdlFaultFn old = exSetDdlFault(failAt);
    // These are the six steps of dropViewWork in order: view data, columns, table row, synonyms,
    // dependent views, privileges. At step 2, for instance, three deletions have been made before
    // the failure, and all three must be undone.
    for (int step = 0; step < 6; ++step) {
        gFailAt = EX_DDL_STEP_DROP_VIEW + step;
        EXPECT_EQ(run("DROP VIEW FV"), ERR_NOT_EMPTY_TAB) << step;
        v = load("ALICE", "FV");
        ASSERT_NE(v, nullptr) << step;
        EXPECT_EQ(status(v), 1) << step;
        EXPECT_TRUE(probe(SCA_SYSCOLUMN, "#2 == 'FV                '")) << step;
        EXPECT_TRUE(depends("FV", 3)) << step;
        // From step 4 on, FW had already been marked invalid when the failure came, so status 1
        // shows that the mark was taken back too.
        EXPECT_EQ(status(load("ALICE", "FW")), 1) << step;
    }
    // This step lies after scaCreateTableRows has written the rows, so the create fails with its
    // table, column and CHECK values in place.
    gFailAt = EX_DDL_STEP_CREATED;
    EXPECT_EQ(run("CREATE TABLE FC (A INTEGER CHECK VALUE > 1, B CHAR(3))"), ERR_NOT_EMPTY_TAB);
    EXPECT_FALSE(exists("ALICE", "FC"));
    EXPECT_FALSE(probe(SCA_SYSCOLUMN, "#2 == 'FC                '"));
    exSetDdlFault(old);
    // The same name can be created at once, which would be refused as a duplicate if the failed
    // attempt had left its row.
    EXPECT_EQ(run("CREATE TABLE FC (A INTEGER)"), 0);
}

// A column CHECK's text and program are long values that only the column
// row naming them keeps: a statement that fails, at prepare or while it
// runs, one that is never run and a temporary table (which has no rows)
// leave none behind, and the temporary table's CHECKs hold all the same.
TEST_F(ExTab, ColumnCheckValuesStayOnlyWithTheirRows) {
    ASSERT_EQ(run("CREATE TABLE CK (A INTEGER CHECK VALUE > 1)"), 0) << st->err.code;
    // CK needs a row: without one, adding a column with CHECK VALUE > 0 would not be tested
    // against NULL.
    ASSERT_EQ(insertRow(load("ALICE", "CK"), TuRowSet({{tuInt(5)}})), 0) << where();
    // A text past the small-value limit makes a value of the blob file.
    const std::string wide = "VALUE <>" + std::string(5000, ' ') + "'x'";
    // The cases run in order and build on each other: TT must exist before its ALTER is refused. A
    // kept CHECK counts as two values, its text and its program, so ADD D leaves 2 and OK, with
    // CHECKs on A and C, leaves 4. The missing tablespace and the duplicate name are found only
    // after the values were stored, so settleChecks has to delete them.
    const struct {
        std::string sql;
        bool execute;       // false: prepared and never run
        int faultAt;        // the catalog step that fails, 0 none
        int rc;
        int values;         // long values the statement leaves
    } cases[] = {
        {"CREATE TABLE CK (B INTEGER CHECK VALUE > 1)", true, 0, ERR_DUPLICATE_TABLE, 0},
        {"CREATE TABLE CK (B CHAR(2) CHECK " + wide + ")", true, 0, ERR_DUPLICATE_TABLE, 0},
        {"CREATE TABLE F1 (A INTEGER CHECK VALUE > 1) IN NOSUCHSPACE", true, 0, ERR_INVALID_TABLESPACE, 0},
        {"CREATE TABLE F2 (A INTEGER CHECK VALUE > 1, B CHAR(3) CHECK VALUE <> 'x')", true, EX_DDL_STEP_CREATED,
         ERR_NOT_EMPTY_TAB, 0},
        {"CREATE TABLE F3 (A INTEGER CHECK VALUE > 1, B NOSUCHDOMAIN)", false, 0, ERR_COL_TYPE_SPEC, 0},
        {"CREATE TABLE F4 (A INTEGER CHECK VALUE > 1)", false, 0, 0, 0},
        {"CREATE TEMP TABLE TT (A INTEGER CHECK VALUE > 1, B INTEGER CHECK VALUE < 9)", true, 0, 0, 0},
        {"ALTER TABLE CK ADD C INTEGER CHECK VALUE > 0", true, 0, ERR_COL_CONSTR_ADD_COL, 0},
        {"ALTER TABLE CK ADD A INTEGER CHECK VALUE IS NULL OR VALUE > 0", true, 0, ERR_COL_DEF_DUP_COL, 0},
        {"ALTER TABLE NOSUCH ADD C INTEGER CHECK VALUE > 0", true, 0, ERR_INVALID_TABLE, 0},
        {"ALTER TABLE TT ADD C INTEGER CHECK VALUE > 0", true, 0, ERR_TMP_NOT_ALTER, 0},
        {"ALTER TABLE CK ADD D INTEGER CHECK VALUE IS NULL OR VALUE > 0", true, 0, 0, 2},
        {"CREATE TABLE OK (A INTEGER CHECK VALUE > 1, B INTEGER, C CHAR(2) CHECK " + wide + ")", true, 0, 0, 4},
    };
    const ExDdlFaultFn old = exSetDdlFault(failAt);
    for (const auto& c : cases) {
        // Earlier cases leave values of their own, so each case is measured by the difference it
        // makes.
        const std::int64_t before = columnValues();
        ASSERT_GE(before, 0);
        gFailAt = c.faultAt;
        const int rc = c.execute ? run(c.sql) : prepare(c.sql);
        gFailAt = -1;
        EXPECT_EQ(rc, c.rc) << c.sql << " " << st->err.text;
        EXPECT_EQ(columnValues() - before, c.values) << c.sql;
    }
    exSetDdlFault(old);
    // TT's column rows name no CHECK, so these inserts are judged by its cached constraint record.
    // 0 breaks A's VALUE > 1, 9 breaks B's VALUE < 9, and (2, 8) meets both.
    EXPECT_EQ(run("INSERT INTO TT VALUES (0, 1)"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO TT VALUES (2, 9)"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO TT VALUES (2, 8)"), 0) << st->err.code;
    EXPECT_EQ(checkText("CK", "D"), "VALUE IS NULL OR VALUE > 0");
    EXPECT_EQ(checkText("OK", "A"), "VALUE > 1");
    EXPECT_EQ(checkText("OK", "B"), "none");
    // The text is 5011 characters long and must come back whole, blanks included.
    EXPECT_EQ(checkText("OK", "C"), wide);
    EXPECT_EQ(run("INSERT INTO OK VALUES (1, 0, 'y')"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO OK VALUES (2, 0, 'x')"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO OK VALUES (2, 0, 'y')"), 0) << st->err.code;
}

// Each run of a statement stores the long values of its own CHECKs: a
// prepared CREATE TABLE run a second time fails and leaves nothing, and an
// ADD COLUMN that the engine refuses for a stale cached descriptor, and
// repeats with a fresh one, keeps the values of the repeat alone.
TEST_F(ExTab, EachRunStoresItsOwnCheckValues) {
    const std::int64_t start = columnValues();
    ASSERT_EQ(prepare("CREATE TABLE R1 (A INTEGER CHECK VALUE > 1)"), 0);
    // The execute request releases the request memory the prepare used.
    ASSERT_EQ(sviReleaseTmhp(st), 0);
    ASSERT_EQ(execute(), 0) << st->err.code << " " << st->err.text;
    // The values appear with the execution, not the prepare: one for the CHECK's text and one for
    // its program.
    EXPECT_EQ(columnValues(), start + 2);
    // This run stores a fresh pair of values before the duplicate name is found; the unchanged
    // count shows that the pair was deleted and the first run's values were kept.
    EXPECT_EQ(execute(), ERR_DUPLICATE_TABLE);
    EXPECT_EQ(columnValues(), start + 2);
    EXPECT_EQ(checkText("R1", "A"), "VALUE > 1");

    TableDesc* d = load("ALICE", "R1");
    ASSERT_NE(d, nullptr);
    // load returns the cached descriptor itself, so changing a version byte makes it stale. The
    // engine refuses the first attempt with ERR_INV_RID_VER, addColumn drops the descriptor, and
    // the second attempt reads a fresh one.
    d->tbRow[SCA_TBR_VERSION] ^= 0x55;
    ASSERT_EQ(run("ALTER TABLE R1 ADD B INTEGER CHECK VALUE > 0"), 0) << st->err.code << " " << st->err.text;
    // Two more values and not four: the refused attempt's pair is gone and only the repeat's
    // remains.
    EXPECT_EQ(columnValues(), start + 4);
    EXPECT_EQ(checkText("R1", "B"), "VALUE > 0");
    // 2 satisfies A's CHECK, so the refusal comes from B's, and shows that the program stored by
    // the repeat is in force.
    EXPECT_EQ(run("INSERT INTO R1 VALUES (2, 0)"), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(run("INSERT INTO R1 VALUES (2, 1)"), 0) << st->err.code;
}

}  // namespace
