// UPDATE, UNLOAD and LOAD STATISTICS through SQL over a small database: a
// table with an index, a view, figures measured, written to a statistics
// file and read back; damaged files answer their codes and line numbers.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "sql/cg/cgsts.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exsec.h"
#include "sql/sca/scaauth.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

using namespace sca;

// Each test runs in a process of its own beside the others, in one
// directory: the statistics file is named by the process.
const std::string kFile = "ST" + std::to_string(getpid() % 100000) + ".TXT";
// F borrows the characters of kFile, which is constant and defined just above it, so the pointer
// stays good for the whole run. The name is at most 11 characters, such as ST12345.TXT, within the
// 18 that the statements accept.
const char* const F = kFile.c_str();

const SysCatRow& colCat() { return SystemCatalogTable[SCA_SYSCOLUMN]; }
const SysCatRow& tabCat() { return SystemCatalogTable[SCA_SYSTABLE]; }
const SysCatRow& ixCat() { return SystemCatalogTable[SCA_SYSINDEX]; }

// Reads in binary, so that the tests see the line ends exactly as they stand in the file. A file
// that cannot be opened gives an empty string, not a failure.
std::string slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}
// Truncates first: the same name is written again for case after case, and a shorter text must not
// keep the tail of a longer one.
void spit(const char* path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}
// Takes a fixed-width field without a terminator and drops the blanks and zero bytes that pad it
// on the right, so the caller must give the field's width.
std::string fieldText(const unsigned char* p, int n) {
    std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

// The expected figures below follow from the four rows made here. A holds 5, 2, 9, 2, B holds
// it's, bb, zz and a null, C holds 1, 2, a null and 4. Changing a row changes the bounds and
// distinct counts that the tests name.
class Stats : public ExKeyDb {
protected:
    // The base must be set up before run can be used. The file is removed here as well as in
    // TearDown, since a test that expects no file would otherwise fail on one left by an earlier
    // run.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        std::remove(F);
        ASSERT_EQ(run("CREATE TABLE T (A INTEGER, B CHAR(20), C SMALLINT)"), 0) << where();
        ASSERT_EQ(run("CREATE INDEX IA ON T (A)"), 0) << where();
        for (const char* v : {"(5, 'it''s', 1)", "(2, 'bb', 2)", "(9, 'zz', NULL)", "(2, NULL, 4)"})
            ASSERT_EQ(run(std::string("INSERT INTO T VALUES ") + v), 0) << where();
        ASSERT_EQ(run("CREATE VIEW V AS SELECT A FROM T"), 0) << where();
        ASSERT_EQ(commit(), 0);
    }
    void TearDown() override {
        std::remove(F);
        ExKeyDb::TearDown();
    }
    // Looks the descriptor up on each call instead of keeping a pointer, so the accessors below
    // can also be used after tdcFlush. Numbers start at 1 for the columns of T: 1 is A, 2 is B, 3
    // is C.
    const unsigned char* column(int no) { return desc("ANNA", "T")->cols[no].row; }
    std::int32_t colInt(int no, int c) { return scaGetInt(column(no), colCat(), c); }
    std::int32_t tabInt(int c) { return scaGetInt(desc("ANNA", "T")->tbRow, tabCat(), c); }
    // Index 0 is IA, the one index that SetUp creates on T.
    std::int32_t ixInt(int c) { return scaGetInt(desc("ANNA", "T")->indexes[0].row, ixCat(), c); }
    // Gives the first 8 bytes of the bound raw, whatever the column type, so that a test can check
    // the padding too: blanks after a measured CHAR value, zero bytes after a loaded one.
    std::string low(int no) { return std::string(reinterpret_cast<const char*>(column(no)) + scaColumnOffset(colCat(), CL_LOW), 8); }
    std::string high(int no) { return std::string(reinterpret_cast<const char*>(column(no)) + scaColumnOffset(colCat(), CL_HIGH), 8); }
    // Meaningful only after a statistics statement has been prepared in st, because the cast does
    // not check what kind of node the root is.
    const StatNode* node() { return reinterpret_cast<const StatNode*>(st->rootNode); }
};

// Checks the prepared tree without executing it. The sample percent is accepted from 1 to 100,
// with 0 and 101 as the nearest refused values, and it is 100 when the statement names none.
TEST_F(Stats, TheGeneratorKeepsSampleOptionsAndReversedOrder) {
    ASSERT_EQ(prepare("UPDATE STATISTICS"), 0);
    EXPECT_EQ(node()->allTables, 1);
    EXPECT_EQ(node()->samplePercent, 100);
    for (const char* bad : {"UPDATE STATISTICS SAMPLE = 0", "UPDATE STATISTICS SAMPLE = 101"})
        EXPECT_EQ(prepare(bad), ERR_STS_INVALID_SAMPLE) << bad;
    ASSERT_EQ(prepare("UPDATE STATISTICS SAMPLE = 1"), 0);
    EXPECT_EQ(prepare("UPDATE STATISTICS T (COLUMN COLUMN)"), ERR_SYNTAX_ERROR);
    ASSERT_EQ(prepare("UPDATE STATISTICS T1, T2 (TABLE), T3 (COLUMN (a, b) INDEX)"), 0);
    // The list comes out last table first: T3 heads it, then T2, then T1. Code that walks the
    // items in list order therefore meets the tables in the reverse of the written order.
    const StatTableItem* it = node()->items;
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(fieldText(reinterpret_cast<const unsigned char*>(it->name), 18), "T3");
    EXPECT_EQ(it->options, STS_ALL_INDEXES);
    ASSERT_EQ(it->nColumns, 2);
    EXPECT_EQ(std::string(it->columnNames, 1), "a");
    // Column names lie side by side in fields of 18 characters, so the second name starts at
    // offset 18 with no separator.
    EXPECT_EQ(std::string(it->columnNames + 18, 1), "b");
    ASSERT_NE(it->next, nullptr);
    EXPECT_EQ(it->next->options, STS_TABLE);
    ASSERT_NE(it->next->next, nullptr);
    // T1 was listed without options, and its item carries the value 0x111 instead of zero, so an
    // item's options need no special case for "none given".
    EXPECT_EQ(it->next->next->options, 0x111);
    EXPECT_EQ(fieldText(reinterpret_cast<const unsigned char*>(it->next->next->name), 18), "T1");
    ASSERT_EQ(prepare("UNLOAD STATISTICS TO abcdefgh.ijklmnopq"), 0);     // 18 characters
    EXPECT_EQ(prepare("UNLOAD STATISTICS TO abcdefgh.ijklmnopqr"), ERR_STS_FILE_NAME);
}

// T's rows decide the numbers: A has the three distinct values 2, 5 and 9. The bounds are checked
// first in the cached descriptors and again after a flush, which proves that both places were
// written.
TEST_F(Stats, UpdateWritesTheFiguresTheCatalogAndDescriptorsHold) {
    ASSERT_EQ(run("UPDATE STATISTICS T"), 0) << where();
    EXPECT_EQ(tabInt(TB_NUM_ROW), 4);
    EXPECT_GT(tabInt(TB_NUM_PAGE), 0);
    EXPECT_EQ(colInt(1, CL_DISTINCT), 3);
    std::int32_t lo = static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(low(1).data())));
    std::int32_t hi = static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(high(1).data())));
    // The engine's bounds are the second-lowest and second-highest values.
    EXPECT_EQ(lo, 2);
    // Duplicates count here. Sorted by row, A is 2, 2, 5, 9, so the second-lowest is 2 and the
    // second-highest 5. In the same way B gives it's after bb, and C gives 2 after 1.
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(low(2), "it's    ");
    EXPECT_EQ(std::string(column(3) + scaColumnOffset(colCat(), CL_LOW), column(3) + scaColumnOffset(colCat(), CL_LOW) + 2),
              std::string("\2\0", 2));
    EXPECT_EQ(ixInt(IX_NUM_PAGE + 3), 3);    // distinct keys
    // The catalog rows hold the same once the cache is gone.
    ASSERT_EQ(commit(), 0);
    // Committing before the flush matters: the accessors must then rebuild the descriptor from the
    // catalog, so equal figures show that the rows were stored and not just the cached copy.
    ASSERT_EQ(tdcFlush(s), 0);
    EXPECT_EQ(tabInt(TB_NUM_ROW), 4);
    EXPECT_EQ(colInt(1, CL_DISTINCT), 3);
    EXPECT_EQ(ixInt(IX_NUM_PAGE + 3), 3);
}

// A row count of -1 marks a table that was never measured. The cases share one table and nothing
// resets it between them, so a refused statement that left a figure behind would be seen at once.
TEST_F(Stats, RefusalsGiveTheirCodesAndWriteNothing) {
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {"UPDATE STATISTICS V", ERR_STS_VIEW},
        {"UPDATE STATISTICS NOPE", ERR_INVALID_TABLE},
        {"UPDATE STATISTICS T (TABLE COLUMN (A, Q))", ERR_INVALID_COLUMN},
        {"UPDATE STATISTICS T (INDEX (NOIX))", ERR_INVALID_INDEX},
        {std::string("UNLOAD STATISTICS V TO ") + kFile, ERR_STS_VIEW},
        {std::string("UNLOAD STATISTICS T (INDEX (NOIX)) TO ") + kFile, ERR_INVALID_INDEX},
        {"LOAD STATISTICS FROM NOFILE.TXT", ERR_STS_OPEN_FILE},
    };
    // Some cases fail late on purpose. In COLUMN (A, Q) the table option and column A are good and
    // Q is not, so the -1 afterwards shows that a partly valid statement keeps nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.text), c.code) << c.text;
        EXPECT_EQ(tabInt(TB_NUM_ROW), -1) << c.text;
        std::FILE* f = std::fopen(F, "r");
        EXPECT_EQ(f, nullptr) << c.text << ": no file is left after a failure";
        if (f != nullptr) std::fclose(f);
    }
}

// Goes the whole way round: measure, write, edit the text, load, then read from the catalog. One
// figure is edited, so a load that did nothing would be noticed, while the others must come back
// as they were.
TEST_F(Stats, UnloadThenLoadRestoresTheFigures) {
    ASSERT_EQ(run("UPDATE STATISTICS"), 0) << where();
    ASSERT_EQ(run(std::string("UNLOAD STATISTICS T TO ") + kFile), 0) << where();
    const std::string text = slurp(F);
    // Finding the text at position 0 makes this a test of how the file starts. Owner and table
    // names are written padded with blanks to their field widths.
    EXPECT_EQ(text.rfind("DBname  = CATDB\n\nTBowner = ANNA    \nTBname  = T                 \nTBpages = ", 0), 0u) << text;
    EXPECT_NE(text.find("COlow   = 'it''s    '\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COlow   = 2\nCOhigh  = 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("IXname  = IA"), std::string::npos) << text;
    const std::string distinctA = std::to_string(colInt(1, CL_DISTINCT));
    // Change the figures by hand, with CR line ends, then load the file back.
    std::string crlf;
    // The file is turned to CR LF line ends to show that the reader strips both characters. Were
    // the CR kept, it would end up at the end of the values.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string edited = crlf;
    // The line end belongs to the search text, so a row count that merely begins with 4 would not
    // match. The replacement also carries a trailing comment, which the reader has to cut off
    // before it parses 40.
    const std::string from = "TBrows  = 4\r\n";
    ASSERT_NE(edited.find(from), std::string::npos);
    edited.replace(edited.find(from), from.size(), "TBrows  = 40 // hand-made\r\n");
    spit(F, edited);
    ASSERT_EQ(run(std::string("LOAD STATISTICS FROM ") + kFile), 0) << where();
    ASSERT_EQ(commit(), 0);
    ASSERT_EQ(tdcFlush(s), 0);
    EXPECT_EQ(tabInt(TB_NUM_ROW), 40);
    EXPECT_EQ(std::to_string(colInt(1, CL_DISTINCT)), distinctA);
    EXPECT_EQ(low(1).substr(0, 4), std::string("\2\0\0\0", 4));
    EXPECT_EQ(ixInt(IX_NUM_PAGE + 3), 3);
}

TEST_F(Stats, DamagedFilesGiveTheirCodesAndLines) {
    const std::string head = "DBname  = CATDB\n";
    struct Case {
        std::string text;
        int code;
        int line;
    } cases[] = {
        {"", ERR_STS_END_FILE, 0},
        {"\n// nothing\n", ERR_STS_END_FILE, 2},
        {"DBname  = OTHER\n", ERR_STS_DB_NAME, 1},
        {"TBowner = ANNA\n", ERR_STS_DB_NAME, 1},
        {head + "TBname  = T\n", ERR_STS_LACK_OWNER, 2},
        {head + "TBowner = ANNA\nTBowner = ANNA\n", ERR_STS_DUP_OWNER, 3},
        {head + "TBowner = ANNA\nTBname  = T\nCOdist  = 3\n", ERR_STS_LACK_COL, 4},
        {head + "TBowner = ANNA\nTBname  = T\nTBrows\n", ERR_STS_SYNTAX, 4},
        {head + "TBowner = ANNA\nTBname  = T\nTBrows  = -2\n", ERR_STS_INVALID_INT, 4},
        {head + "TBowner = ANNA\nTBname  = T\nTBrows  = 12x\n", ERR_STS_INVALID_INT, 4},
        {head + "TBowner = ANNA\nTBname  = NOPE\n", ERR_INVALID_TABLE, 3},
        {head + "TBowner = ANNA\nTBname  = V\n", ERR_STS_VIEW, 3},
        {head + "TBowner = ANNA    X\nTBname  = T\n", ERR_INVALID_TABLE, 3},
        {head + "TBowner = ANNA\nTBname  = T\nCOname  = Q\n", ERR_STS_COL_NAME, 4},
        {head + "TBowner = ANNA\nTBname  = T\nIXname  = NOIX\n", ERR_STS_IDX_NAME, 4},
        {head + "TBowner = ANNA\nTBname  = T\nIXlevel = 1\n", ERR_STS_LACK_IDX, 4},
        {head + "TBowner = ANNA\nTBname  = T\nCOname  = B\nCOlow   = 'a'b'\n", ERR_STS_INVALID_STR, 5},
        {head + "TBowner = ANNA\nTBname  = T\nCOname  = B\nCOlow   = '414'x\n", ERR_STS_INVALID_HEX, 5},
        {head + "TBowner = ANNA\nTBname  = T\nCOname  = A\nCOhigh  = 1e5\n", ERR_STS_INVALID_INT, 5},
        {head + "DBname  = CATDB\n", ERR_STS_INTERNAL, 2},
        {head + "TBowner = \n", ERR_STS_OWNER_NAME, 2},
        {head + "TBowner = ANNA\nTBname  = T\nTBrows  = 7\nTBpages = 1\nTBrows  = 9\nCOname  = A\nZZ = 1\nCOdist  = 99999999999\n",
         ERR_STS_INVALID_INT, 9},
    };
    for (const Case& c : cases) {
        spit(F, c.text);
        EXPECT_EQ(run(std::string("LOAD STATISTICS FROM ") + kFile), c.code) << c.text;
        if (c.line > 0) {
            EXPECT_EQ(st->err.values[0], c.line) << c.text;
        }
        EXPECT_EQ(tabInt(TB_NUM_ROW), -1) << c.text << ": a failed load leaves nothing";
    }
    // What the reader tolerates, in one file: a fraction is dropped (12.7 gives 12), the content
    // of COtype does not matter, an empty COdist is accepted and an unknown key is passed over.
    // Doubled quotes and hex give the same kind of image, with zero bytes after the value.
    spit(F, head + "\nTBowner = ANNA\nTBname  = T\nTBrows  = 12.7\nCOname  = B\nCOlow   = 'O''Neil'\nCOtype  = junk\n"
                           "COhigh  = '4142'x\nCOdist  = \nUnknown = 3\n");
    ASSERT_EQ(run(std::string("LOAD STATISTICS FROM ") + kFile), 0) << where();
    EXPECT_EQ(tabInt(TB_NUM_ROW), 12);
    EXPECT_EQ(low(2), std::string("O'Neil\0\0", 8));
    EXPECT_EQ(high(2), std::string("AB\0\0\0\0\0\0", 8));
}

TEST_F(Stats, AllTablesSkipViewsAndUnloadEveryTable) {
    ASSERT_EQ(run(std::string("UNLOAD STATISTICS TO ") + kFile), 0) << where();
    const std::string text = slurp(F);
    EXPECT_NE(text.find("TBname  = T                 \n"), std::string::npos);
    // The blank after V is part of the test. Names are padded, so it matches the view's name alone
    // and not a longer name that starts with V.
    EXPECT_EQ(text.find("TBname  = V "), std::string::npos);
    // A table never measured is written with its -1 figures and empty values.
    EXPECT_NE(text.find("TBrows  = -1\n"), std::string::npos);
    EXPECT_NE(text.find("COlow   = \n"), std::string::npos);
    ASSERT_EQ(run(std::string("LOAD STATISTICS FROM ") + kFile), 0) << where();
}

// With security on: the all-tables forms need DBA, a listed table its
// owner, and both are refused before the file is made.
class SecuredStats : public ExDb {
protected:
    // The order counts: the security tables must exist before a user is added, and SYSADM must be
    // logged in before it can grant. ALICE gets RESOURCE but no DBA right, and BOB just CONNECT,
    // which are the three levels that the test compares.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        std::remove(F);
        ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
        const unsigned char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        ASSERT_NO_FATAL_FAILURE(addUser("SYSADM", nullptr, 1, 1, blanks));
        ASSERT_EQ(commit(), 0) << where();
        as("SYSADM", "");
        ASSERT_EQ(run("GRANT CONNECT TO ALICE PA, BOB PB"), 0) << where();
        ASSERT_EQ(run("GRANT RESOURCE TO ALICE"), 0) << where();
        ASSERT_NE(createTable("ALICE", "T", {col("A"), col("B")}), nullptr);
        ASSERT_EQ(commit(), 0) << where();
    }
    void TearDown() override {
        std::remove(F);
        ExDb::TearDown();
    }
    // The code may come from either step, and a statement that fails to prepare is not executed.
    int run(const std::string& text) {
        const int rc = prepare(text);
        return rc != 0 ? rc : execute();
    }
    // Changes the user within the same session, which is why the grants are marked as changed
    // after the login. The ASSERT leaves this helper only, so after a failed login the calling
    // test still runs on.
    void as(const char* user, const char* password) {
        ASSERT_EQ(scaCheckLogin(s, user, password), 0) << user;
        exSecGrantsChanged(s);
    }
};

// BOB owns nothing and is refused ALICE's table, while ALICE is refused the forms without a table
// list. Her own table then succeeds, so the refusals come from the missing right and not from the
// statement.
TEST_F(SecuredStats, PrivilegesAreCheckedBeforeAnythingIsWritten) {
    as("BOB", "PB");
    EXPECT_EQ(run("UPDATE STATISTICS ALICE.T"), ERR_NOT_TAB_OWNER);
    EXPECT_EQ(run(std::string("UNLOAD STATISTICS ALICE.T TO ") + kFile), ERR_NOT_TAB_OWNER);
    as("ALICE", "PA");
    EXPECT_EQ(run("UPDATE STATISTICS"), ERR_NO_DBA_PRI);
    EXPECT_EQ(run(std::string("UNLOAD STATISTICS TO ") + kFile), ERR_NO_DBA_PRI);
    // Looked at after both refused UNLOADs: opening for reading creates nothing, so a null here
    // means that neither of them made the file.
    std::FILE* f = std::fopen(F, "r");
    EXPECT_EQ(f, nullptr);
    if (f != nullptr) std::fclose(f);
    EXPECT_EQ(run("UPDATE STATISTICS T"), 0) << where();
    EXPECT_EQ(run("CHECK DATABASE"), ERR_NO_DBA_PRI);
    as("SYSADM", "");
    EXPECT_EQ(run("UPDATE STATISTICS"), 0) << where();
    EXPECT_EQ(run("CHECK DATABASE"), 0) << where();
}

}  // namespace
