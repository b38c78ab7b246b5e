// Tablespaces and data files through SQL.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sql/cg/cgstore.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exstore.h"
#include "sql/sca/scacols.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

// Runs storage statements as SQL against a test database and then compares the catalog rows with
// what the engine should have answered. The Store fixture configures named data files that the
// statements refer to, and its probes read SYSFILE and SYSTABLESPACE rows back. The Move fixture
// builds a directory tree, links file objects into it and lists their names after each MOVE.
// Further tests call exMoveSelection directly, switch security on to check the DBA rule, and look
// at prepared CHECK nodes without executing them.
class Store : public ExKeyDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        std::string lines;
        // Gives every file name a path and a size of 20 pages; the page counts expected in the
        // tests below are built from that 20.
        for (const char* f : {"D1", "D2", "D3", "B1", "N1", "A1", "AB"}) lines += std::string(f) + " = " + db.file(f) + ".db 20\n";
        db.configure(lines);
    }
    // Tells whether SYSFILE has a row whose first column is this name, and hands back the row's
    // bytes when the caller wants them.
    bool fileRow(const std::string& name, std::vector<unsigned char>* row = nullptr) {
        return probe(SCA_SYSFILE, "#1 == '" + name + "'", row);
    }
    bool tsRow(const std::string& name, std::vector<unsigned char>* row = nullptr) {
        return probe(SCA_SYSTABLESPACE, "#1 == '" + name + "'", row);
    }
};

// The engine call creates a tablespace from its first file, so the prepared node must have a data
// file in front even when the statement lists a BLOB file first. D1 therefore overtakes B1, and
// the types move along with the names.
TEST_F(Store, ATablespaceTakesItsFirstDataFileFirst) {
    ASSERT_EQ(prepare("CREATE TABLESPACE TS1 DATAFILE B1 TYPE = BLOB, D1, D2"), 0) << where();
    const auto* n = reinterpret_cast<const TablespaceNode*>(st->rootNode);
    ASSERT_EQ(n->nFile, 3);
    // Three names of 18 characters each, padded with blanks and without separators.
    EXPECT_EQ(std::string(n->fileName, 54), "D1                B1                D2                ");
    EXPECT_EQ(n->fileType[0], 1);
    EXPECT_EQ(n->fileType[1], 2);
    EXPECT_EQ(n->fileType[2], 1);
    ASSERT_EQ(execute(), 0) << where() << st->err.text;
    std::vector<unsigned char> ts, fl;
    ASSERT_TRUE(tsRow("TS1", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_FILES), 3);
    // Three files of 20 pages each.
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), 60);
    ASSERT_TRUE(fileRow("B1", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_TYPE), 2);
    EXPECT_EQ(trimmed(fl, SCA_SYSFILE, FL_TS_NAME), "TS1");
    // Refused while preparing, so no engine request is made for a tablespace with BLOB files
    // alone.
    EXPECT_EQ(prepare("CREATE TABLESPACE TS2 DATAFILE B1 TYPE = BLOB"), ERR_NO_DATAFILE_IN_TABLESPACE);
    // Uses the new file N1, so that the tablespace name is the only clash; the next statement does
    // the reverse with a new tablespace and a used file.
    EXPECT_EQ(run("CREATE TABLESPACE TS1 DATAFILE N1"), ERR_DUPLICATE_TABLESPACE);
    EXPECT_EQ(run("CREATE TABLESPACE TS2 DATAFILE D1"), ERR_DUPLICATE_FILE);
    // The text createTablespace sets when its lookup finds the first file's name already taken.
    EXPECT_STREQ(st->err.text, ": D1");
}

TEST_F(Store, ASecondFileThatExistsLeavesNothingOfTheStatement) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1"), 0) << where();
    // N1 is new and is created first; D1 then fails as the second file, after the engine and the
    // catalog have already changed. The missing TS2 and N1 rows show that the bracket undid both.
    EXPECT_EQ(run("CREATE TABLESPACE TS2 DATAFILE N1, D1"), ERR_DUPLICATE_FILE);
    EXPECT_FALSE(tsRow("TS2"));
    EXPECT_FALSE(fileRow("N1"));
    // The session must still be usable after the undone statement.
    EXPECT_EQ(run("CREATE TABLESPACE TS3 DATAFILE D2"), 0) << where();
}

TEST_F(Store, OnlyAnEmptyTablespaceIsDropped) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1, B1 TYPE = BLOB"), 0) << where();
    std::vector<ColumnDesc> cols{col("A")};
    ScaTableDef def = tableDef("ANNA", "T", cols);
    // Puts the table in TS1, which is what makes the tablespace non-empty for the first DROP.
    def.tsName = "TS1";
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    EXPECT_EQ(run("DROP TABLESPACE TS1"), ERR_NON_EMPTY_TS);
    // The refused DROP must leave both the tablespace row and its file rows in place.
    EXPECT_TRUE(tsRow("TS1"));
    EXPECT_TRUE(fileRow("D1"));
    ASSERT_EQ(scaDropTableRows(s, "ANNA", "T"), 0) << where();
    ASSERT_EQ(run("DROP TABLESPACE TS1"), 0) << where() << st->err.text;
    EXPECT_FALSE(tsRow("TS1"));
    EXPECT_FALSE(fileRow("D1"));
    EXPECT_FALSE(fileRow("B1"));
    // With the row gone, the error now comes from the name lookup and not from the engine.
    EXPECT_EQ(run("DROP TABLESPACE TS1"), ERR_INVALID_TABLESPACE);
}

TEST_F(Store, TurningExtensionOffUpdatesEveryFileOfTheTablespace) {
    ASSERT_EQ(run("CREATE AUTOEXTEND TABLESPACE TA DATAFILE A1"), 0) << where() << st->err.text;
    std::vector<unsigned char> ts;
    ASSERT_TRUE(tsRow("TA", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_TYPE), 1);
    // More SYSFILE rows than one scan request brings, out of step.
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFILE];
    // These rows exist in the catalog only, with no engine files behind them. Even numbers are
    // data files and odd ones BLOB files, and 999 is a page count that the ALTER has to replace.
    for (int k = 0; k < 12; ++k) {
        unsigned char row[128] = {};
        scaPutText(row, f, FL_NAME, ("X" + std::to_string(k)).c_str());
        scaPutInt(row, f, FL_TYPE, k % 2 == 0 ? 1 : 2);
        scaPutText(row, f, FL_TS_NAME, "TA");
        scaPutInt(row, f, FL_NPAGES, 999);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSFILE, &at, row), 0) << where();
    }
    ASSERT_EQ(run("ALTER TABLESPACE TA SET AUTOEXTEND OFF"), 0) << where() << st->err.text;
    ASSERT_TRUE(tsRow("TA", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_TYPE), 0);
    // alterTablespace stores d + b in this column, while a data file's row gets d alone. Comparing
    // the two works because no BLOB pages are expected in this tablespace, whose only real file is
    // A1.
    const int data = num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES);
    for (int k = 0; k < 12; ++k) {
        std::vector<unsigned char> fl;
        ASSERT_TRUE(fileRow("X" + std::to_string(k), &fl));
        // For BLOB rows it is enough that the old figure is gone; only the data rows are compared
        // with an exact value.
        EXPECT_NE(num(fl, SCA_SYSFILE, FL_NPAGES), 999) << k;
        if (k % 2 == 0) {
            EXPECT_EQ(num(fl, SCA_SYSFILE, FL_NPAGES), data) << k;
        }
    }
    // The tablespace is still found, so this refusal comes from the engine, which will not turn
    // extension off twice.
    EXPECT_EQ(run("ALTER TABLESPACE TA SET AUTOEXTEND OFF"), ERR_TURN_OFF_INV_TS);
    EXPECT_EQ(run("ALTER TABLESPACE NOPE SET AUTOEXTEND OFF"), ERR_INVALID_TABLESPACE);
}

TEST_F(Store, FilesAreAddedAndResizedWithTheEnginesFigures) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1"), 0) << where();
    ASSERT_EQ(run("ALTER TABLESPACE TS1 ADD DATAFILE D2"), 0) << where() << st->err.text;
    ASSERT_EQ(run("ALTER TABLESPACE TS1 ADD DATAFILE B1 TYPE = BLOB"), 0) << where() << st->err.text;
    std::vector<unsigned char> fl, ts;
    ASSERT_TRUE(fileRow("B1", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_TYPE), 2);
    ASSERT_EQ(run("ALTER DATAFILE D2 ADD 10 PAGES"), 0) << where() << st->err.text;
    ASSERT_TRUE(fileRow("D2", &fl));
    // The 20 configured pages plus the 10 added.
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_NPAGES), 30);
    ASSERT_TRUE(tsRow("TS1", &ts));
    // D1 with 20, D2 with 30 and B1 with 20 pages.
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), 70);
    // SYSJNL1 is refused by its prefix before any lookup, whereas NOPE gets as far as the catalog.
    // The last name has 19 letters, one more than a name may have.
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"ALTER DATAFILE SYSJNL1 ADD 10 PAGES", ERR_CC_INV_FIL_TYP},
        {"ALTER DATAFILE NOPE ADD 10 PAGES", ERR_INVALID_FILE},
        {"ALTER TABLESPACE NOPE ADD DATAFILE D3", ERR_INVALID_TABLESPACE},
        {"ALTER TABLESPACE TS1 ADD DATAFILE D2", ERR_DUPLICATE_FILE},
        {"ALTER TABLESPACE TS1 ADD DATAFILE ABCDEFGHIJKLMNOPQRS", ERR_STS_FILE_NAME},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text;
}

}  // namespace

namespace {

TEST(MoveSelection, SourcesGiveTheirConditionsOrCodes) {
    struct Case {
        const char* src;
        int code;
        const char* text;
        int dirLen;
    } cases[] = {
        {"/old/", 0, "#5 > '/old/' && #5 < '/old0' && #5 LIKE '/old/%' ESCAPE '!'", 5},
        {"/old/*.fob", 0, "#5 > '/old/' && #5 < '/old0' && #5 LIKE '/old/%.fob' ESCAPE '!'", 5},
        // The wildcards and the escape of the directory text match only themselves.
        {"/a%b_c!/", 0, "#5 > '/a%b_c!/' && #5 < '/a%b_c!0' && #5 LIKE '/a!%b!_c!!/%' ESCAPE '!'", 8},
        {"/Old/x_*", 0, "#5 > '/Old/' && #5 < '/Old0' && #5 LIKE '/Old/x!_%' ESCAPE '!'", 5},
        {"/old/*/*", ERR_SOURCE_MORE_THAN_ONE_WILDCHAR, "", 0},
        {"/old/*/a", ERR_SOURCE_SLASH_AFTER_WILDCHAR, "", 0},
    };
    // Failing sources are checked by their code alone, as the text and the length are filled in
    // only on success. The expected length covers the directory part and its final slash: 5 for
    // "/old/x_*", 8 for "/a%b_c!/".
    for (const Case& c : cases) {
        char text[512] = {};
        int dirLen = 0;
        EXPECT_EQ(exMoveSelection(c.src, text, sizeof text, &dirLen), c.code) << c.src;
        if (c.code != 0) continue;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(dirLen, c.dirLen) << c.src;
    }
}

class Move : public ExKeyDb {
protected:
    std::string root;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        root = db.file("fo");
        // "/a%b" and "/axb" are a pair: an unescaped LIKE on the first would match names in the
        // second too.
        for (const char* d : {"", "/old", "/old/sub", "/new", "/new/sub", "/a%b", "/axb"})
            std::filesystem::create_directories(root + d);
        // The setting is written first and the database then stopped and started, so that it comes
        // up with it. The session has to be linked to the request block again afterwards.
        db.configure("DB_USRFO = 1\n");
        ASSERT_EQ(db.shutdown(), 0);
        ASSERT_EQ(db.start(false), 0) << rb().msgText;
        rb().stmtFlags = 0;
        ASSERT_EQ(scaLinkSession(s, &rb()), 0);
    }
    void file(const std::string& p) { std::ofstream(root + p) << "x"; }
    // A file object of an existing file, as the put request links it.
    void link(const std::string& p) {
        file(p);
        // A named local because the request only points at its bytes; it has to live until the
        // call returns.
        const std::string path = root + p;
        RB* q = &rb();
        scaReqTable(q, SystemCatalogTable[SCA_SYSFILEOBJ]);
        q->iWord1 = 0x08;
        q->pRec = const_cast<char*>(path.data());
        q->szRec = static_cast<std::int32_t>(path.size());
        ASSERT_EQ(scaReqCall(q, 49), 0) << where();
        // Cleared so that the shared request block keeps no pointer into the string that ends
        // here.
        q->pRec = nullptr;
    }
    std::vector<std::string> names() {
        std::vector<exkey::SelectedRow> rows;
        // "0" is the byte after "/", so this range takes in every absolute path.
        EXPECT_EQ(exkey::selectRows(s, SCA_SYSFILEOBJ, "#5 > '/' && #5 < '0'", 100, &rows), 0) << where();
        std::vector<std::string> out;
        for (const auto& r : rows) {
            // The name column is 80 bytes wide; the loop below strips its padding, whether blanks
            // or zero bytes.
            std::string n(reinterpret_cast<const char*>(r.row.data()) + 8, 80);
            while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.pop_back();
            // Cuts off the test's own root directory, so that expected names can be written as
            // "/old/b.txt" wherever the database lives.
            out.push_back(n.substr(root.size()));
        }
        // Sorted so that the comparisons do not depend on the order of the scan.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Doubles each quote inside the SQL literal, so that a path such as "/old/it's" parses and
    // reaches the path check.
    static std::string quoted(const std::string& t) {
        std::string q = "'";
        for (char c : t) q += c == '\'' ? std::string("''") : std::string(1, c);
        return q + "'";
    }
    int move(const std::string& from, const std::string& to) {
        return run("MOVE FILE OBJECT " + quoted(from) + " TO " + quoted(to));
    }
};

TEST_F(Move, DirectoriesWildcardsAndSingleFilesMoveWhatTheyName) {
    for (const char* p : {"/old/a.fob", "/old/b.txt", "/old/sub/c.fob", "/a%b/d.fob", "/axb/e.fob"}) link(p);
    // The targets are created beforehand, because a MOVE changes the name a file object refers to
    // and does not carry the file over.
    for (const char* p : {"/new/a.fob", "/new/b.txt", "/new/sub/c.fob", "/new/d.fob", "/new/e.fob"}) file(p);
    // Only a.fob moves. b.txt fails the pattern, and sub/c.fob matches the LIKE text but is
    // skipped because a slash remains after the source directory.
    ASSERT_EQ(move(root + "/old/*.fob", root + "/new/"), 0) << where() << st->err.text;
    EXPECT_EQ(names(), (std::vector<std::string>{"/a%b/d.fob", "/axb/e.fob", "/new/a.fob", "/old/b.txt", "/old/sub/c.fob"}));
    // Without a wildcard the whole tree below the directory moves, and sub/c.fob keeps its
    // subdirectory.
    ASSERT_EQ(move(root + "/old/", root + "/new/"), 0) << where() << st->err.text;
    EXPECT_EQ(names(), (std::vector<std::string>{"/a%b/d.fob", "/axb/e.fob", "/new/a.fob", "/new/b.txt", "/new/sub/c.fob"}));
    // A directory named with a wildcard character selects only itself.
    ASSERT_EQ(move(root + "/a%b/", root + "/new/"), 0) << where() << st->err.text;
    EXPECT_EQ(names(), (std::vector<std::string>{"/axb/e.fob", "/new/a.fob", "/new/b.txt", "/new/d.fob", "/new/sub/c.fob"}));
    ASSERT_EQ(move(root + "/axb/e.fob", root + "/new/e.fob"), 0) << where() << st->err.text;
    // "/axb" sorts before "/new", so finding a.fob in front shows that the old name of e.fob is
    // gone.
    EXPECT_EQ(names().front(), "/new/a.fob");
}

TEST_F(Move, PathsAreCheckedBeforeAnyRequest) {
    // 81 characters with the slash, over the limit of 79.
    const std::string longPath = "/" + std::string(80, 'x');
    struct Case {
        std::string from, to;
        int code;
    } cases[] = {
        {"old/a.fob", "/new/a.fob", ERR_MVFO_INV_PATH},
        {"/old/a.fob", "new/", ERR_MVFO_INV_PATH},
        {"/old/it's", "/new/", ERR_MVFO_INV_PATH},
        {longPath, "/new/", ERR_MVFO_FNAME_TOO_LONG},
        {"/old/", "/new/*", ERR_TARGET_WITH_WILDCHAR},
        {"/old/a.fob", "/new/", ERR_FILENAME_END_WITH_SLASH},
        {"/old/", "/new", ERR_TARGET_SHOULD_END_SLASH},
        {"/old/*", "/new", ERR_TARGET_SHOULD_END_SLASH},
        {"/old/*a*", "/new/", ERR_SOURCE_MORE_THAN_ONE_WILDCHAR},
        {"/old/*/a", "/new/", ERR_SOURCE_SLASH_AFTER_WILDCHAR},
    };
    // The paths leave out the root directory and need no files behind them, since each case fails
    // in a check before any file object is looked up.
    for (const Case& c : cases) EXPECT_EQ(move(c.from, c.to), c.code) << c.from << " " << c.to;
}

}  // namespace

namespace {

// With security on, the storage statements and the function declarations
// are the DBA's; a user without it changes nothing.
TEST_F(Store, WithSecurityOnOnlyTheDbaChangesStorage) {
    UserRecord bob{{'B', 'O', 'B', ' ', ' ', ' ', ' ', ' '}, 0, 1};
    // bob is a local of this test, so the session's own user is remembered here and put back
    // before bob goes away.
    UserRecord* kept = s->userBlock->user;
    s->userBlock->user = &bob;
    s->userBlock->securitySwitch = 1;
    as("BOB");
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"CREATE TABLESPACE TS1 DATAFILE D1", ERR_NO_DBA_PRI},
        {"DROP TABLESPACE SYSTABLESPACE", ERR_NO_DBA_PRI},
        {"ALTER TABLESPACE SYSTABLESPACE SET AUTOEXTEND OFF", ERR_NO_DBA_PRI},
        {"ALTER TABLESPACE SYSTABLESPACE ADD DATAFILE D1", ERR_NO_DBA_PRI},
        {"ALTER DATAFILE D1 ADD 10 PAGES", ERR_NO_DBA_PRI},
        {"MOVE FILE OBJECT '/a/' TO '/b/'", ERR_MVFO_DBA},
        {"CREATE FUNCTION qvtest.TWICE(INT) RETURNS INT", ERR_NO_DBA_PRI},
    };
    // The names need not fit the catalog, as the DBA check comes ahead of every lookup. MOVE
    // answers with a code of its own.
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text;
    EXPECT_FALSE(tsRow("TS1"));
    // Same user and same statement as the first case; only the flag differs, so the flag alone
    // decides the outcome.
    bob.dba = 1;
    EXPECT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1"), 0) << where();
    s->userBlock->securitySwitch = 0;
    s->userBlock->user = kept;
}

}  // namespace

namespace {

TEST_F(Store, CheckStatementsNameWhatTheyCheck) {
    // The owner is ANNA wherever the statement names none, even for kinds that have no owner, such
    // as DATABASE. For an index the table goes in obj and the index in sub, and a file or
    // tablespace name goes in sub with obj left blank.
    struct Case {
        const char* text;
        int kind;
        const char* obj;
        const char* owner;
        const char* sub;
    } cases[] = {
        {"CHECK TABLE T", CG_CHK_TABLE, "T", "ANNA", ""},
        {"CHECK TABLE BOB.T", CG_CHK_TABLE, "T", "BOB", ""},
        {"CHECK INDEX T.I", CG_CHK_INDEX, "T", "ANNA", "I"},
        {"CHECK INDEX BOB.T.I", CG_CHK_INDEX, "T", "BOB", "I"},
        {"CHECK FILE D1", CG_CHK_FILE, "", "ANNA", "D1"},
        {"CHECK TABLESPACE TS1", CG_CHK_TABLESPACE, "", "ANNA", "TS1"},
        {"CHECK DATABASE", CG_CHK_DATABASE, "", "ANNA", ""},
        {"CHECK CATALOG", CG_CHK_CATALOG, "", "ANNA", ""},
    };
    // Node names are fixed-width and padded with blanks, so they are read by length and trimmed
    // before comparing.
    auto field = [](const char* f, int n) {
        std::string v(f, static_cast<std::size_t>(n));
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    };
    for (const Case& c : cases) {
        // Preparing is enough, as the test reads the node and never runs the check; it creates
        // none of the objects it names.
        ASSERT_EQ(prepare(c.text), 0) << c.text;
        const auto* n = reinterpret_cast<const CheckNode*>(st->rootNode);
        EXPECT_EQ(n->hdr.exTyp, EX_CHECK);
        EXPECT_EQ(n->chkTyp, c.kind) << c.text;
        EXPECT_EQ(field(n->objName, 18), c.obj) << c.text;
        EXPECT_EQ(field(n->objOwner, 8), c.owner) << c.text;
        EXPECT_EQ(field(n->subName, 18), c.sub) << c.text;
    }
}

}  // namespace
