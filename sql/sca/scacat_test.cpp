// The built-in catalog rows against the system tables' row layouts written
// out column by column: names, types, lengths, offsets, the nullable bit,
// the table ids and the lookup keys.
#include "sql/sca/scacat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ut/src/utval.h"

namespace {

// Checks the built-in catalog against a second description of each system table. Layouts are
// written as text, parsed into column records and compared with the rows that scaInitSystemCatalog
// builds, so a slip in a definition shows up as a different name, offset or length. Further tests
// cover the empty later rows, rebuilding after changes, the words sent to the engine, the link
// column numbers and the type descriptions. Tests that read the rows share one process-wide table,
// which their fixture rebuilds before each of them.
struct Col {
    int no;
    std::string name;
    int sdt;
    int len;
    int at;
    bool null;
};

// Maps the type word of a layout text to its SDT code. An unknown word records a failure and
// returns -1, so the comparison can go on. The checks are EXPECT_ because Google Test's ASSERT_
// macros need a function that returns void.
int sdtOf(const std::string& type, int len) {
    static const std::map<std::string, int> kinds = {
        {"CHAR", SDT_CHR},         {"BINARY", SDT_BIN},         {"OID", SDT_TID},
        {"LONGVARCHAR", SDT_LCHR}, {"LONGVARBINARY", SDT_LBIN}, {"SERIAL", SDT_SERIAL},
        {"SMALLINT", SDT_INT},     {"INTEGER", SDT_INT},
    };
    // SMALLINT and INTEGER share one code, so the code alone cannot show that the wrong word was
    // written; the width is checked against the word here.
    if (type == "SMALLINT") {
        EXPECT_EQ(len, 2);
    }
    if (type == "INTEGER") {
        EXPECT_EQ(len, 4);
    }
    auto it = kinds.find(type);
    EXPECT_NE(it, kinds.end()) << type;
    return it == kinds.end() ? -1 : it->second;
}

// "1 NAME TYPE LEN at OFF [null]; ..." with LONG VARCHAR written LONGVARCHAR.
std::vector<Col> parse(const std::string& text) {
    // One record comes out for each semicolon-separated item, in text order. A type has to be a
    // single word, because fields are split at white space.
    std::vector<Col> out;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream s(item);
        // Zeroed for each item, so nothing carries over from the one before.
        Col c{};
        std::string type, at, null;
        // The last word is optional. In "2 TABLE_VIEW SMALLINT 2 at 18" its extraction fails and
        // leaves the string empty, which reads as not nullable. The blank after a semicolon is
        // skipped by the first extraction.
        s >> c.no >> c.name >> type >> c.len >> at >> c.at >> null;
        // Guards the split itself: with a field left out of the item, another word would stand
        // here.
        EXPECT_EQ(at, "at") << item;
        c.null = null == "null";
        c.sdt = sdtOf(type, c.len);
        out.push_back(c);
    }
    return out;
}

// Expected values for one fixed row. The row length is written out, not computed, so it can check
// both the built row and the sum of the lengths in the layout. Keys are 1-based column numbers in
// key order, empty for a table without a lookup index.
struct Table {
    int row;
    const char* name;
    OID id;
    int rowLen;
    OID index;
    std::vector<int> keys;
    std::string layout;
};

// All 22 columns are four-byte integers, so the text can be generated: column k + 1 starts at 4 *
// k. The last one, NUM_COMMIT_WAITER, starts at 84 and ends at the row length of 88.
std::string sysInfoLayout() {
    const char* names[] = {"DCCA_SIZE",         "FREE_DCCA_SIZE",     "NUM_MAX_TRANX",    "NUM_ACT_TRANX",
                           "NUM_PAGE_BUF",      "NUM_STARTED_TRANX",  "NUM_COMMITED_TRANX", "NUM_ABORTED_TRANX",
                           "NUM_CHECKPOINT",    "NUM_LOCK_REQUEST",   "NUM_SHARE_SEM",    "NUM_EX_SEM",
                           "NUM_DEADLOCK",      "NUM_PHYSICAL_READ",  "NUM_PHYSICAL_WRITE", "NUM_LOGICAL_READ",
                           "NUM_LOGICAL_WRITE", "NUM_JNL_BLK_READ",   "NUM_JNL_BLK_WRITE", "NUM_JNL_REC_WRITE",
                           "NUM_JNL_FRC_WRITE", "NUM_COMMIT_WAITER"};
    std::string s;
    // The bound must equal the number of names above.
    for (int k = 0; k < 22; ++k) {
        // No separator goes before the first item, as an empty leading item would be parsed as a
        // column without a name.
        if (k) s += ";";
        s += std::to_string(k + 1) + " " + names[k] + " INTEGER 4 at " + std::to_string(4 * k);
    }
    return s;
}

// Built on the first call and kept for later ones. The offsets are literals, not sums taken from
// the definitions, so a column inserted or resized there makes the later offsets differ from
// these.
const std::vector<Table>& tables() {
    static const std::vector<Table> t = {
        {SCA_SYSTABLE, "SYSTABLE", {2, 0, 6, 0}, 216, {5, 0, 1, 0}, {3, 1},
         "1 TABLE_NAME CHAR 18 at 0; 2 TABLE_VIEW SMALLINT 2 at 18; 3 TABLE_OWNER CHAR 8 at 20; 4 LOCKMODE CHAR 1 at 28;"
         " 5 CACHEMODE CHAR 1 at 29; 6 TS_NAME CHAR 18 at 30; 7 TABLE_OID OID 8 at 48; 8 TABLE_VERSION BINARY 8 at 56;"
         " 9 NUM_COL SMALLINT 2 at 64; 10 NUM_INDEX SMALLINT 2 at 66; 11 RESERVE3 OID 8 at 68; 12 RESERVE4 OID 8 at 76;"
         " 13 NUM_PAGE INTEGER 4 at 84; 14 NUM_ROW INTEGER 4 at 88; 15 AVERAGE_LENGTH INTEGER 4 at 92;"
         " 16 RESERVE5 BINARY 8 at 96; 17 RESERVE6 BINARY 8 at 104; 18 RESERVE7 OID 8 at 112;"
         " 19 TABLE_QUALIFIER CHAR 18 at 120; 20 TABLE_TYPE CHAR 18 at 138; 21 CONSTRAINT LONGVARCHAR 20 at 156;"
         " 22 RESERVE8 LONGVARBINARY 20 at 176; 23 RESERVE9 SMALLINT 2 at 196; 24 FILLFACTOR SMALLINT 2 at 198;"
         " 25 SERIAL_COL_ID INTEGER 4 at 200; 26 SERIAL_START_NO INTEGER 4 at 204; 27 REMARKS CHAR 8 at 208"},
        {SCA_SYSCOLUMN, "SYSCOLUMN", {2, 0, 7, 0}, 256, {5, 0, 2, 0}, {3, 2, 1},
         "1 COLUMN_NAME CHAR 18 at 0; 2 TABLE_NAME CHAR 18 at 18; 3 TABLE_OWNER CHAR 8 at 36; 4 COLUMN_ORDER SMALLINT 2 at 44;"
         " 5 RESERVE1 SMALLINT 2 at 46; 6 NULLABLE SMALLINT 2 at 48; 7 DATA_TYPE SMALLINT 2 at 50; 8 LENGTH INTEGER 4 at 52;"
         " 9 RESERVE2 OID 8 at 56; 10 DISTINCT_VALUE INTEGER 4 at 64; 11 AVERAGE_LENGTH INTEGER 4 at 68;"
         " 12 LOW_VALUE BINARY 8 at 72; 13 HIGH_VALUE BINARY 8 at 80; 14 TABLE_QUALIFIER CHAR 18 at 88;"
         " 15 TYPE_NAME CHAR 18 at 106; 16 PRECISION INTEGER 4 at 124; 17 SCALE SMALLINT 2 at 128; 18 RADIX SMALLINT 2 at 130;"
         " 19 ASCII_DEF CHAR 32 at 132; 20 BIN_DEF BINARY 32 at 164; 21 BIN_DEF_LEN SMALLINT 2 at 196;"
         " 22 RESERVE3 SMALLINT 2 at 198; 23 DOMAIN_OID OID 8 at 200; 24 CONSTRAINT LONGVARCHAR 20 at 208;"
         " 25 RESERVE4 LONGVARBINARY 20 at 228; 26 REMARKS CHAR 8 at 248"},
        {SCA_SYSINDEX, "SYSINDEX", {2, 0, 8, 0}, 116, {}, {},
         "1 INDEX_NAME CHAR 18 at 0; 2 TABLE_NAME CHAR 18 at 18; 3 TABLE_OWNER CHAR 8 at 36; 4 UNIQUE SMALLINT 2 at 44;"
         " 5 NUM_COL SMALLINT 2 at 46; 6 RESERVE1 OID 8 at 48; 7 RESERVE2 OID 8 at 56; 8 RESERVE3 BINARY 16 at 64;"
         " 9 NUM_PAGE INTEGER 4 at 80; 10 NUM_LEVEL INTEGER 4 at 84; 11 NUM_LEAF INTEGER 4 at 88; 12 DIST_KEY INTEGER 4 at 92;"
         " 13 RESERVE4 INTEGER 4 at 96; 14 NUM_PAGE_KEY INTEGER 4 at 100; 15 CLSTR_COUNT INTEGER 4 at 104;"
         " 16 RESERVE5 BINARY 8 at 108"},
        {SCA_SYSTABLESPACE, "SYSTABLESPACE", {2, 0, 9, 0}, 52, {5, 0, 3, 0}, {1},
         "1 TS_NAME CHAR 18 at 0; 2 TS_TYPE SMALLINT 2 at 18; 3 RESERVE1 OID 8 at 20; 4 NUM_FILES INTEGER 4 at 28;"
         " 5 NUM_PAGES INTEGER 4 at 32; 6 NUM_FREE_PAGES INTEGER 4 at 36; 7 RESERVE3 INTEGER 4 at 40;"
         " 8 RESERVE4 BINARY 8 at 44"},
        {SCA_SYSFILE, "SYSFILE", {2, 0, 10, 0}, 72, {5, 0, 4, 0}, {1},
         "1 FILE_NAME CHAR 18 at 0; 2 FILE_TYPE SMALLINT 2 at 18; 3 FILE_NUM INTEGER 4 at 20; 4 RESERVE1 OID 8 at 24;"
         " 5 TS_NAME CHAR 18 at 32; 6 RESERVE2 SMALLINT 2 at 50; 7 FILE_NPAGES INTEGER 4 at 52;"
         " 8 FILE_FREEPAGES INTEGER 4 at 56; 9 RAWDEV_OFFSET INTEGER 4 at 60; 10 RESERVE4 BINARY 8 at 64"},
        // The row length is the sum of its columns: FK_NAME ends at 118.
        {SCA_SYSFOREIGNKEY, "SYSFOREIGNKEY", {2, 0, 11, 0}, 118, {}, {},
         "1 FK_TBL_NAME CHAR 18 at 0; 2 PK_TBL_NAME CHAR 18 at 18; 3 FK_TBL_OWNER CHAR 8 at 36;"
         " 4 PK_TBL_OWNER CHAR 8 at 44; 5 RESERVE1 OID 8 at 52; 6 RESERVE2 OID 8 at 60; 7 FK_COL_ORDER BINARY 16 at 68;"
         " 8 PK_COL_ORDER BINARY 16 at 84; 9 FK_NAME CHAR 18 at 100"},
        {SCA_SYSTYPEINFO, "SYSTYPEINFO", {2, 0, 12, 0}, 112, {}, {},
         "1 TYPE_NAME CHAR 18 at 0; 2 DATA_TYPE SMALLINT 2 at 18; 3 PRECISION INTEGER 4 at 20 null;"
         " 4 LITERAL_PREFIX CHAR 18 at 24 null; 5 LITERAL_SUFFIX CHAR 18 at 42 null; 6 CREATE_PARAMS CHAR 18 at 60 null;"
         " 7 NULLABLE SMALLINT 2 at 78; 8 CASE_SENSITIVE SMALLINT 2 at 80; 9 SEARCHABLE SMALLINT 2 at 82;"
         " 10 UNSIGNED_ATTRIBUTE SMALLINT 2 at 84 null; 11 MONEY SMALLINT 2 at 86; 12 AUTO_INCREMENT SMALLINT 2 at 88 null;"
         " 13 LOCAL_TYPE_NAME CHAR 18 at 90 null; 14 MINIMUM_SCALE SMALLINT 2 at 108 null;"
         " 15 MAXIMUM_SCALE SMALLINT 2 at 110 null"},
        {SCA_SYSVIEWDATA, "SYSVIEWDATA", {2, 0, 13, 0}, 72, {}, {},
         "1 VIEW_NAME CHAR 18 at 0; 2 VIEW_OWNER CHAR 8 at 18; 3 STATUS SMALLINT 2 at 26; 4 VIEW_SEQ SERIAL 4 at 28;"
         " 5 VIEW_TREE LONGVARBINARY 20 at 32; 6 VIEW_DEFINITION LONGVARCHAR 20 at 52"},
        {SCA_SYSDEPENDS, "SYSDEPENDS", {2, 0, 14, 0}, 104, {}, {},
         "1 OBJ_ID OID 8 at 0; 2 DEPEND_ID OID 8 at 8; 3 OBJ_NAME CHAR 18 at 16; 4 DEPEND_NAME CHAR 18 at 34;"
         " 5 OBJ_OWNER CHAR 8 at 52; 6 DEPEND_OWNER CHAR 8 at 60; 7 OBJ_TYPE CHAR 18 at 68; 8 DEPEND_TYPE CHAR 18 at 86"},
        {SCA_SYSINFO, "SYSINFO", {0, 0, 1, 0}, 88, {}, {}, sysInfoLayout()},
        {SCA_SYSUSER, "SYSUSER", {0, 0, 2, 0}, 114, {}, {},
         "1 CONNECTION_ID INTEGER 4 at 0; 2 USER_NAME CHAR 8 at 4; 3 LOGIN_TIME CHAR 26 at 12;"
         " 4 LOGIN_IP_ADDR CHAR 16 at 38; 5 LOGIN_HOST CHAR 40 at 54; 6 NUM_SCAN INTEGER 4 at 94;"
         " 7 NUM_INSERT INTEGER 4 at 98; 8 NUM_UPDATE INTEGER 4 at 102; 9 NUM_DELETE INTEGER 4 at 106;"
         " 10 NUM_TRANX INTEGER 4 at 110"},
        {SCA_SYSLOCK, "SYSLOCK", {0, 0, 3, 0}, 41, {}, {},
         "1 LK_OBJECT_ID OID 8 at 0; 2 TABLE_ID OID 8 at 8; 3 LK_GRAN CHAR 6 at 16; 4 HOLD_LK_CONNECTION INTEGER 4 at 22;"
         " 5 LK_STATUS CHAR 7 at 26; 6 LK_CURRENT_MODE CHAR 4 at 33; 7 LK_NEW_MODE CHAR 4 at 37"},
        {SCA_SYSWAIT, "SYSWAIT", {0, 0, 4, 0}, 8, {}, {},
         "1 WAITING_CONNECTION INTEGER 4 at 0; 2 WAITED_CONNECTION INTEGER 4 at 4"},
        {SCA_SYSFILEOBJ, "SYSFILEOBJ", {2, 0, 5, 0}, 88, {5, 0, 0, 0}, {5},
         "1 RESERVE1 BINARY 1 at 0; 2 FILE_TYPE BINARY 1 at 1; 3 RESERVE2 BINARY 2 at 2; 4 SHARE INTEGER 4 at 4;"
         " 5 FILE_NAME CHAR 80 at 8"},
    };
    return t;
}

// Gives a name the shape of a catalog name field without its terminator: SYSWAIT becomes seven
// letters and eleven blanks. A name longer than 18 characters would be cut.
std::string padded(const char* s) {
    std::string n(s);
    n.resize(SCA_NAME_LEN, ' ');
    return n;
}

class SystemCatalog : public ::testing::Test {
protected:
    // One of the tests writes into the shared rows, so each starts from a fresh build and the
    // results do not depend on the order in which they run.
    void SetUp() override { scaInitSystemCatalog(); }
};

// Walks the columns of each fixed row, then the slots behind the last column and the last key.
TEST_F(SystemCatalog, EveryFixedRowMatchesItsTableLayout) {
    // Without this a fixed row added to the catalog but not to tables() would go unnoticed.
    ASSERT_EQ(tables().size(), static_cast<std::size_t>(SCA_FIXED_ROWS));
    for (const Table& t : tables()) {
        SCOPED_TRACE(t.name);
        const SysCatRow& r = SystemCatalogTable[t.row];
        const std::vector<Col> cols = parse(t.layout);
        // The explicit length makes the trailing blanks part of the comparison.
        EXPECT_EQ(std::string(r.tbName, SCA_NAME_LEN), padded(t.name));
        EXPECT_TRUE(oidEqual(r.tbId, t.id));
        for (std::uint8_t b : r.tbVer) EXPECT_EQ(b, 0);
        // Fatal, because the loops below index the row by the column numbers of the text and would
        // only repeat the mismatch.
        ASSERT_EQ(r.nCol, static_cast<int>(cols.size()));
        EXPECT_EQ(r.rowLen, t.rowLen);
        int sum = 0;
        for (const Col& c : cols) {
            SCOPED_TRACE(c.name);
            // Column numbers in the text start at 1, array slots at 0.
            const int k = c.no - 1;
            ASSERT_LT(k, SCA_MAX_COLS);
            // Fatal, because the next check reads through the pointer.
            ASSERT_NE(r.colName[k], nullptr);
            EXPECT_EQ(std::string(r.colName[k], SCA_NAME_LEN), padded(c.name.c_str()));
            EXPECT_EQ(r.colName[k][SCA_NAME_LEN], '\0');
            // A nullable four-byte column is expected as 0x8004.
            EXPECT_EQ(r.colWord[k], c.len | (c.null ? SCA_COL_NULLABLE : 0));
            EXPECT_EQ(r.colType[k], c.sdt);
            // A wrong length in a definition shows up here again for the columns behind it, so the
            // first failure reported is the one to look at.
            EXPECT_EQ(scaColumnOffset(r, c.no), c.at);
            EXPECT_EQ(scaColumnLen(r, c.no), c.len);
            sum += c.len;
        }
        // Checks the expected values against each other: for SYSFOREIGNKEY 18+18+8+8+8+8+16+16+18
        // = 118.
        EXPECT_EQ(sum, t.rowLen);
        // Slots behind the last column must be zero and null, which holds because a row is cleared
        // before it is built.
        for (int k = r.nCol; k < SCA_MAX_COLS; ++k) {
            EXPECT_EQ(r.colWord[k], 0) << k;
            EXPECT_EQ(r.colName[k], nullptr) << k;
        }
        EXPECT_EQ(r.nKey, t.keys.size());
        EXPECT_TRUE(oidEqual(r.ixId, t.index));
        // Key slots beyond the key must be 0, which is no valid column number.
        for (std::size_t k = 0; k < SCA_MAX_KEYS; ++k)
            EXPECT_EQ(r.keyCol[k], k < t.keys.size() ? t.keys[k] : 0) << k;
    }
}

// After a build rows 14-24 carry at most a name: no columns, no key and a null table id.
TEST_F(SystemCatalog, RowsFilledAtConnectStartEmpty) {
    // Index 0 stands for row 14, so the null at index 8 is the spare row 22.
    const char* later[] = {"SYSAUTHUSER", "SYSAUTHTABLE", "SYSAUTHCOL", "SYSAUTHMEMBER", "SYSAUTHGROUP",
                           "SYSUSERFUNC", "SYSDOMAIN",    "SYSSYNONYM", nullptr,         "SYSCOMMAND",
                           "SYSCMDAUTH"};
    for (int r = SCA_FIXED_ROWS; r < SCA_SYSCAT_ROWS; ++r) {
        const SysCatRow& row = SystemCatalogTable[r];
        EXPECT_EQ(row.nCol, 0) << r;
        EXPECT_EQ(row.rowLen, 0) << r;
        EXPECT_EQ(row.nKey, 0) << r;
        EXPECT_TRUE(oidIsNull(row.tbId)) << r;
        if (later[r - SCA_FIXED_ROWS] != nullptr) {
            // Fatal, because building a string from a null pointer is undefined.
            ASSERT_NE(row.tbName, nullptr) << r;
            EXPECT_EQ(std::string(row.tbName, SCA_NAME_LEN), padded(later[r - SCA_FIXED_ROWS]));
        } else {
            EXPECT_EQ(row.tbName, nullptr);
        }
    }
}

// Changes a later row and a fixed row, because the two kinds are reset by different loops of
// scaInitSystemCatalog.
TEST_F(SystemCatalog, ReinitialisingUndoesAConnectsFilling) {
    SystemCatalogTable[SCA_SYSDOMAIN].nCol = 13;
    SystemCatalogTable[SCA_SYSDOMAIN].rowLen = 160;
    // No fixed table has this id, so the final check cannot pass on a leftover value.
    SystemCatalogTable[SCA_SYSTABLE].tbId = OID{9, 0, 9, 0};
    scaInitSystemCatalog();
    EXPECT_EQ(SystemCatalogTable[SCA_SYSDOMAIN].nCol, 0);
    EXPECT_TRUE(oidEqual(SystemCatalogTable[SCA_SYSTABLE].tbId, OID{2, 0, 6, 0}));
}

TEST_F(SystemCatalog, EngineWordCarriesTheValueKindAndLength) {
    // An expected word is a kind constant combined with the length. VIEW_SEQ shows a serial column
    // sent as an integer, and column 21 of SYSTABLE a long column sent as a blob with its 20-byte
    // descriptor length.
    struct Case {
        int row, col;
        std::uint16_t word;
    } cases[] = {
        {SCA_SYSTABLE, 1, VK_CHAR | 18},   {SCA_SYSTABLE, 2, VK_INT | 2},    {SCA_SYSTABLE, 7, VK_OID | 8},
        {SCA_SYSTABLE, 8, VK_BIN | 8},     {SCA_SYSTABLE, 21, VK_BLOB | 20}, {SCA_SYSTYPEINFO, 3, VK_INT | 4},
        {SCA_SYSVIEWDATA, 4, VK_INT | 4},  {SCA_SYSFILEOBJ, 5, VK_CHAR | 80},
    };
    for (const Case& c : cases) EXPECT_EQ(scaEngineWord(SystemCatalogTable[c.row], c.col), c.word) << c.row << "." << c.col;
    // The nullable bit never reaches the engine.
    EXPECT_EQ(SystemCatalogTable[SCA_SYSTYPEINFO].colWord[2], 0x8004);
    // SYSTABLE has columns 1 to 27, so 0 and 28 are the nearest numbers outside. A missing column
    // gives word 0 but offset -1, since 0 is the real offset of the first column.
    EXPECT_EQ(scaEngineWord(SystemCatalogTable[SCA_SYSTABLE], 0), 0);
    EXPECT_EQ(scaEngineWord(SystemCatalogTable[SCA_SYSTABLE], 28), 0);
    EXPECT_EQ(scaColumnOffset(SystemCatalogTable[SCA_SYSTABLE], 28), -1);
}

// Ties the column constants to the definitions. RESERVE2 is column 9 in SYSCOLUMN, 7 in SYSINDEX
// and 6 in SYSFOREIGNKEY, so inserting a column before one of these without changing its constant
// fails here.
TEST_F(SystemCatalog, LinkColumnsNameOidColumns) {
    struct Case {
        int row, col;
        const char* name;
    } cases[] = {
        {SCA_SYSTABLE, SCA_TB_FIRST_COLUMN, "RESERVE3"}, {SCA_SYSTABLE, SCA_TB_FIRST_INDEX, "RESERVE4"},
        {SCA_SYSTABLE, SCA_TB_FIRST_FK, "RESERVE7"},     {SCA_SYSCOLUMN, SCA_COL_NEXT, "RESERVE2"},
        {SCA_SYSINDEX, SCA_IX_NEXT, "RESERVE2"},         {SCA_SYSINDEX, SCA_IX_ID, "RESERVE1"},
        {SCA_SYSFOREIGNKEY, SCA_FK_NEXT, "RESERVE2"},    {SCA_SYSFILE, SCA_FL_ID, "RESERVE1"},
        {SCA_SYSTABLESPACE, SCA_TS_ID, "RESERVE1"},
    };
    for (const Case& c : cases) {
        const SysCatRow& r = SystemCatalogTable[c.row];
        EXPECT_EQ(std::string(r.colName[c.col - 1], SCA_NAME_LEN), padded(c.name)) << c.row << "." << c.col;
        // The type is checked as well as the name, because these columns have to hold object ids.
        EXPECT_EQ(r.colType[c.col - 1], SDT_TID) << c.row << "." << c.col;
    }
}

// A plain TEST, since the type table is constant and needs no rebuilding. Lengths such as 16 for
// BINARY or 40 for VARCHAR are samples; another length finds the same entry. In the expected
// values -2 as precision is SCA_TI_PREC_LENGTH, and -1 as scale or radix is SCA_TI_NONE.
TEST(TypeInformation, ColumnsAreDescribedByCodeAndForNumbersByLength) {
    struct Case {
        int sdt, len;
        int odbc;
        const char* name;
        int precision, scale, radix;
    } cases[] = {
        {SDT_INT, 2, 5, "SMALLINT", 5, 0, 10},          {SDT_INT, 4, 4, "INTEGER", 10, 0, 10},
        {SDT_SERIAL, 4, 4, "SERIAL", 10, 0, 10},        {SDT_BIN, 16, -2, "BINARY", -2, -1, -1},
        {SDT_CHR, 18, 1, "CHAR", -2, -1, -1},           {SDT_VAR, 40, 12, "VARCHAR", -2, -1, -1},
        {SDT_FLT, 4, 7, "FLOAT", 7, -1, 10},            {SDT_FLT, 8, 8, "DOUBLE", 15, -1, 10},
        {SDT_DEC, 12, 3, "DECIMAL", -2, 0, 10},         {SDT_TID, 8, -2, "OID", -2, -1, -1},
        {SDT_TIMESTAMP, 12, 11, "TIMESTAMP", 17, 10, -1}, {SDT_TIME, 4, 10, "TIME", 8, -1, -1},
        {SDT_DATE, 4, 9, "DATE", 10, -1, -1},           {SDT_MON, 12, 0, "MONEY", -2, -1, 10},
        {SDT_LCHR, 20, -1, "LONG VARCHAR", -2, -1, -1}, {SDT_LBIN, 20, -4, "LONG VARBINARY", -2, -1, -1},
        {SDT_FILE, 20, -1, "FILE", -2, -1, -1},
    };
    int n = 0;
    scaTypeInfoTable(&n);
    // The cases have different names, so an equal count of 17 together with the lookups below
    // leaves no entry of the table unchecked.
    EXPECT_EQ(n, static_cast<int>(sizeof cases / sizeof cases[0]));
    for (const Case& c : cases) {
        const ScaTypeInfo* t = scaTypeInfo(c.sdt, c.len);
        // Fatal, because the checks after it read the entry's fields.
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_STREQ(t->typeName, c.name);
        EXPECT_EQ(t->odbcType, c.odbc) << c.name;
        EXPECT_EQ(t->precision, c.precision) << c.name;
        EXPECT_EQ(t->scale, c.scale) << c.name;
        EXPECT_EQ(t->radix, c.radix) << c.name;
    }
    // An integer or float of another length has no description; NULL none.
    EXPECT_EQ(scaTypeInfo(SDT_INT, 8), nullptr);
    EXPECT_EQ(scaTypeInfo(SDT_FLT, 2), nullptr);
    EXPECT_EQ(scaTypeInfo(SDT_NULL, 0), nullptr);
}

}  // namespace
