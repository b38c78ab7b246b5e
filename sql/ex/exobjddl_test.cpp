// CREATE FUNCTION, synonyms and domains through SQL, and the built-in
// declarations a new database receives.
#include <filesystem>
#include <string>
#include <vector>

#include "sql/cg/cgstore.h"
#include "sql/cg/cgtab.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exobjddl.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scacols.h"
#include "sql/sv/svconn.h"
#include "ut/src/uterrno.h"

namespace fs = std::filesystem;

namespace {

// Tests the statements that create and drop functions, synonyms and domains by running them and
// then reading the catalog rows they leave. The fixture gives each test a library directory
// holding the test library and a table ANNA.T, and its helpers count a library's function rows and
// ask the session's registry whether a function can be called. Tests switch users with as() to
// check ownership rules, and statements within one test build on the catalog left by those before.
class Objects : public ExKeyDb {
protected:
    fs::path lbdir = fs::path(db.file("lib"));
    // The session keeps a raw pointer into this string, so it must stay unchanged until TearDown
    // clears libraryDir. It is declared after lbdir because it is built from it.
    std::string lbdirText = lbdir.string();

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        fs::create_directories(lbdir);
        fs::copy_file(QV_UDF_TEST_LIBRARY, lbdir / "qvtest.so", fs::copy_options::overwrite_existing);
        s->libraryDir = lbdirText.data();
        ASSERT_NE(createTable("ANNA", "T", {col("A")}), nullptr);
    }
    void TearDown() override {
        // The registry goes while the session still exists, before the base class tears down.
        udfFreeRegistry(s);
        s->libraryDir = nullptr;
        ExKeyDb::TearDown();
    }
    // Counts the SYSUSERFUNC rows whose column 3 matches the library name. A failed select is
    // reported as a test failure but does not stop the caller.
    int functionRows(const char* lib) {
        char text[SCA_PRED_TEXT] = {};
        EXPECT_EQ(scaAddCond(text, 3, lib, SCA_NAME_LEN), 0);
        std::vector<exkey::SelectedRow> rows;
        EXPECT_EQ(exkey::selectRows(s, SCA_SYSUSERFUNC, text, 1000, &rows), 0) << where();
        return static_cast<int>(rows.size());
    }
    bool callable(const char* name) {
        UdfEntry* e = nullptr;
        // An entry alone is not enough: its function pointer must be set as well.
        return udfResolve(s, name, &e) == 0 && e->function != nullptr;
    }
};

TEST_F(Objects, ALibraryFunctionIsCallableAtOnceAndFromTheNextConnect) {
    ASSERT_EQ(run("CREATE FUNCTION qvtest.twice(INT) RETURNS INT"), 0) << where() << st->err.text;
    EXPECT_TRUE(callable("TWICE"));
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSUSERFUNC, "#4 == 'TWICE'", &row));
    // TWICE takes an INT and returns an INT, so both columns begin with the same 14-character type
    // text.
    EXPECT_EQ(text(row, SCA_SYSUSERFUNC, 5), " 0    4  0  0 ");
    EXPECT_EQ(text(row, SCA_SYSUSERFUNC, 6).substr(0, 14), " 0    4  0  0 ");
    // Dropping and rebuilding the registry stands in for a new connect: TWICE can now come only
    // from its catalog row.
    udfFreeRegistry(s);
    ASSERT_EQ(udfCreateRegistry(s), 0);
    EXPECT_TRUE(callable("TWICE"));
    EXPECT_EQ(run("CREATE FUNCTION nolib.HALF(DOUBLE) RETURNS DOUBLE"), ERR_UDF_FILE_NOT_FOUND);
    EXPECT_EQ(run("CREATE FUNCTION qvtest.NOSUCH(DOUBLE) RETURNS DOUBLE"), ERR_INVALID_FUNCTION);
    // The single row is TWICE: neither a missing library nor a missing function within one leaves
    // a row behind.
    EXPECT_EQ(functionRows("qvtest"), 1);
    EXPECT_EQ(functionRows("nolib"), 0);
}

TEST_F(Objects, OnlySystemDeclaresBuiltIns) {
    EXPECT_EQ(run("CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE"), ERR_CANNOT_CREATE_BUILTIN_FUNCTION);
    // A name that merely begins with SYSTEM catches an owner check that compares prefixes.
    as("SYSTEMX");
    EXPECT_EQ(run("CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE"), ERR_CANNOT_CREATE_BUILTIN_FUNCTION);
    as("SYSTEM");
    EXPECT_EQ(run("CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE"), 0) << where();
    EXPECT_EQ(run("CREATE BUILTIN FUNCTION libbd.NOSUCH(DOUBLE) RETURNS DOUBLE"), ERR_LOAD_LIB_WARNING);
    // The unknown built-in only raised a warning and its row was written, so it counts beside ABS;
    // the two refused attempts left nothing.
    EXPECT_EQ(functionRows("libbd"), 2);
    // Eight parameters are the limit. The ninth is refused at prepare, before anything executes.
    EXPECT_EQ(prepare("CREATE FUNCTION qvtest.F(INT, INT, INT, INT, INT, INT, INT, INT) RETURNS INT"), 0);
    EXPECT_EQ(prepare("CREATE FUNCTION qvtest.F(INT, INT, INT, INT, INT, INT, INT, INT, INT) RETURNS INT"),
              ERR_TOO_MANY_COLUMNS);
}

// The creating connect's sequence: the declarations, the view of the
// function catalog and its synonym, run as SYSTEM as internal statements.
TEST_F(Objects, TheCreationSequenceDeclaresEveryBuiltIn) {
    as("SYSTEM");
    s->optionWord |= SDCB_OPT_SYSTEM;
    // The list is filled with nulls and has room beyond the built-ins for the other statements;
    // the loop below needs at least one null left as its end mark.
    std::vector<const char*> list(BUILTIN_COUNT + 8, nullptr);
    svBuiltinList(list.data(), static_cast<int>(list.size()));
    for (const char* const* t = list.data(); *t != nullptr; ++t)
        EXPECT_EQ(run(*t), 0) << *t << " " << st->err.text;
    s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
    // One row for each built-in; the view and the synonym add none here.
    EXPECT_EQ(functionRows("libbd"), BUILTIN_COUNT);
    for (const BuiltinFunction& f : BuiltinFunctionTable) EXPECT_TRUE(callable(f.name)) << f.name;
    as("ANNA");
    TableDesc* v = nullptr;
    // For an ordinary user the plain name leads through the synonym to the view, not to the
    // catalog table itself.
    ASSERT_EQ(tdcGet(s, nullptr, "SYSUSERFUNC", &v), 0) << where();
    EXPECT_TRUE(scaDescIsView(v));
    EXPECT_EQ(std::string(scaDescName(v), 15), "SYSUSERFUNCVIEW");
}

TEST_F(Objects, SynonymsStandForTablesOfTheirOwners) {
    std::vector<ColumnDesc> cols{col("A")};
    ScaTableDef def = tableDef("ANNA", "TMP", cols);
    def.option = SCA_OPT_TEMP;
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    // Planted directly, so that the DROP case below finds a synonym ANNA may not remove.
    addSynonym("SYS1", "SYSTEM", "SYSTABLE", "SYSTEM");
    // The order matters: S2 can be reused because each attempt to create it is refused, and the
    // second DROP of S3 fails because the first succeeded.
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"CREATE SYNONYM S1 FOR T", 0},
        {"CREATE SYNONYM S1 FOR ANNA.T", ERR_DUPLICATE_SYNONYM},
        {"CREATE SYNONYM S2 FOR TMP", ERR_SYN_TEMP},
        {"CREATE SYNONYM S2 FOR SYSTEM.SYSSYNONYM", ERR_CRE_SYN_FOR_SYSTEM_TBL},
        {"CREATE SYNONYM S2 FOR NOPE", ERR_INVALID_TABLE},
        {"CREATE SYNONYM BOB.S2 FOR T", ERR_UID_DIFFER_FROM_OWNER},
        {"CREATE SYNONYM ANNA.S3 FOR T", 0},
        {"DROP SYNONYM SYS1", ERR_MODIFY_SYS_TAB},
        {"DROP SYNONYM S3", 0},
        {"DROP SYNONYM S3", ERR_INVALID_SYNONYM},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text << " " << st->err.text;
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSSYNONYM, "#1 == 'S1'", &row));
    // The statement said only T, yet the row holds the owner ANNA; this lets BOB reach ANNA's
    // table through S1 below.
    EXPECT_EQ(trimmed(row, SCA_SYSSYNONYM, 2), "ANNA");
    EXPECT_EQ(trimmed(row, SCA_SYSSYNONYM, 3), "T");
    TableDesc* viaSynonym = nullptr;
    as("BOB");
    ASSERT_EQ(tdcGet(s, nullptr, "S1", &viaSynonym), 0) << where();
    EXPECT_EQ(std::string(scaDescName(viaSynonym), 1), "T");
}

TEST_F(Objects, DomainsThroughSql) {
    ASSERT_EQ(run("CREATE DOMAIN DI AS INTEGER DEFAULT 7"), 0) << where() << st->err.text;
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'DI'", &row));
    EXPECT_EQ(trimmed(row, SCA_SYSDOMAIN, 2), "ANNA");
    EXPECT_EQ(num(row, SCA_SYSDOMAIN, 5), 4);
    EXPECT_EQ(trimmed(row, SCA_SYSDOMAIN, 3), "7");
    EXPECT_EQ(run("CREATE DOMAIN DI AS INTEGER"), ERR_DUPLICATE_DOMAIN);
    // 3992 is the longest length a domain may have, EX_DOMAIN_LEN_MAX.
    EXPECT_EQ(run("CREATE DOMAIN DV AS VARCHAR(3992)"), 0) << where() << st->err.text;
    ASSERT_EQ(run("CREATE TABLE USES (C DI)"), 0) << where() << st->err.text;
    // The column USES.C refers to DI and blocks the drop, while DV has no user and goes at once.
    EXPECT_EQ(run("DROP DOMAIN DI"), ERR_DOMAIN_REFERRED);
    EXPECT_EQ(run("DROP DOMAIN DV"), 0);
    EXPECT_EQ(run("DROP DOMAIN DV"), ERR_DOMAIN_NOT_EXIST);
}

// Builds the statement nodes by hand and passes them straight to the executor functions, without
// the SQL text. This lets a test choose type, length and default freely and see the executor's own
// checks.
class Domains : public Objects {
protected:
    DomainNode node(const char* name, int type, int len) {
        DomainNode n{};
        n.hdr.exTyp = EX_CDOM;
        n.type = static_cast<std::uint16_t>(type);
        n.len = static_cast<std::uint16_t>(len);
        // Names are padded with blanks to the full field, without a terminator; the name given
        // must fit the field.
        std::memset(n.domName, ' ', sizeof n.domName);
        std::memcpy(n.domName, name, std::strlen(name));
        std::memcpy(n.owner, "ANNA    ", 8);
        n.noDef = 1;
        n.noChk = 1;
        return n;
    }
    // Takes the node by value, so the executor works on a copy, though its default pointers still
    // lead to the caller's bytes.
    int create(DomainNode n) { return exCreateDomain(st, &n.hdr); }
    int drop(const char* name) {
        DropNode n{};
        n.hdr.exTyp = EX_DDOM;
        std::memset(n.objName, ' ', sizeof n.objName);
        std::memcpy(n.objName, name, std::strlen(name));
        return exDropDomain(st, &n.hdr);
    }
};

// The lengths 0 and 4000 lie outside the allowed range and 3992 is its upper end. The second D2
// has another type and still fails, because the name alone makes a duplicate.
TEST_F(Domains, LengthsDefaultsAndUse) {
    struct Case {
        const char* name;
        int type, len, code;
    } cases[] = {
        {"D0", SDT_VAR, 0, ERR_DOMAIN_LENGTH},   {"D1", SDT_VAR, 4000, ERR_DOMAIN_LENGTH},
        {"D2", SDT_VAR, 3992, 0},                {"D2", SDT_INT, 4, ERR_DUPLICATE_DOMAIN},
        {"D3", SDT_INT, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(create(node(c.name, c.type, c.len)), c.code) << c.name;
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'D3'", &row));
    // The type name follows the length: an SDT_INT of 2 bytes is SMALLINT, and D4 with 4 bytes is
    // INTEGER.
    EXPECT_EQ(trimmed(row, SCA_SYSDOMAIN, 13), "SMALLINT");
    // Column 5 is -1 for a domain without a default; D4, whose default takes 4 bytes, has 4 there.
    EXPECT_EQ(num(row, SCA_SYSDOMAIN, 5), -1);

    DomainNode n = node("D4", SDT_INT, 4);
    // The default is given twice, as the 4-byte little-endian integer 7 and as its text; the node
    // holds only pointers to both.
    static unsigned char seven[4] = {7, 0, 0, 0};
    static char seventext[] = "7";
    n.noDef = 0;
    n.defType = SDT_INT;
    n.defBin = seven;
    n.defBinLen = 4;
    n.defText = seventext;
    n.defTextLen = 1;
    ASSERT_EQ(create(n), 0) << where();
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'D4'", &row));
    EXPECT_EQ(num(row, SCA_SYSDOMAIN, 5), 4);
    EXPECT_EQ(trimmed(row, SCA_SYSDOMAIN, 3).substr(0, 1), "7");
    EXPECT_EQ(trimmed(row, SCA_SYSDOMAIN, 13), "INTEGER");

    // A column that uses the domain keeps it.
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'D3'", &row, nullptr));
    OID d3{};
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'D3'", nullptr, &d3));
    ColumnDesc c = col("C", SDT_INT, 2);
    // A column names its domain by the OID of the SYSDOMAIN row, so the encoded OID is what ties
    // USES to D3.
    oidEncode(d3, c.row + SCA_CLR_DOMAIN);
    ASSERT_NE(createTable("ANNA", "USES", {c}), nullptr);
    EXPECT_EQ(drop("D3"), ERR_DOMAIN_REFERRED);
    // A refused drop must leave the domain's row in place.
    EXPECT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'D3'"));
    EXPECT_EQ(drop("D2"), 0) << where();
    EXPECT_FALSE(probe(SCA_SYSDOMAIN, "#1 == 'D2'"));
    EXPECT_EQ(drop("D2"), ERR_DOMAIN_NOT_EXIST);
}

}  // namespace
