// The built-in rows of SystemCatalogTable and the layouts of the fixed
// system tables. A row's offsets follow from its column lengths in column
// order, so the definitions below are the one place a layout is written.
#include "sql/sca/scacat.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utval.h"

// Keeps descriptions of the system tables in memory and answers questions about their columns.
// Constant column definitions are turned into rows 0-13 during static initialisation, while rows
// 14-24 start with no columns. A session that fills the later rows gets a private block from its
// own heap, and scaSysRow picks between that block and the shared table when a row is read.
// Offsets and engine words are computed from a row's column words on each call, so a row has to be
// filled before they give a useful answer. Column types are described by a separate constant
// table.
SysCatRow SystemCatalogTable[SCA_SYSCAT_ROWS];

namespace {

constexpr bool N = true;    // the column may be NULL
constexpr bool NN = false;

// Columns are packed with no alignment gaps, so inserting or resizing one moves all later ones:
// TABLE_OID starts at 18+2+8+1+1+18 = 48. The SCA_TB_ numbers in the header count positions in
// this list and must move with it.
constexpr ScaColumnDef kSysTable[] = {
    {"TABLE_NAME", SDT_CHR, 18, NN},      {"TABLE_VIEW", SDT_INT, 2, NN},      {"TABLE_OWNER", SDT_CHR, 8, NN},
    {"LOCKMODE", SDT_CHR, 1, NN},         {"CACHEMODE", SDT_CHR, 1, NN},       {"TS_NAME", SDT_CHR, 18, NN},
    {"TABLE_OID", SDT_TID, 8, NN},        {"TABLE_VERSION", SDT_BIN, 8, NN},   {"NUM_COL", SDT_INT, 2, NN},
    {"NUM_INDEX", SDT_INT, 2, NN},        {"RESERVE3", SDT_TID, 8, NN},        {"RESERVE4", SDT_TID, 8, NN},
    {"NUM_PAGE", SDT_INT, 4, NN},         {"NUM_ROW", SDT_INT, 4, NN},         {"AVERAGE_LENGTH", SDT_INT, 4, NN},
    {"RESERVE5", SDT_BIN, 8, NN},         {"RESERVE6", SDT_BIN, 8, NN},        {"RESERVE7", SDT_TID, 8, NN},
    {"TABLE_QUALIFIER", SDT_CHR, 18, NN}, {"TABLE_TYPE", SDT_CHR, 18, NN},     {"CONSTRAINT", SDT_LCHR, 20, NN},
    {"RESERVE8", SDT_LBIN, 20, NN},       {"RESERVE9", SDT_INT, 2, NN},        {"FILLFACTOR", SDT_INT, 2, NN},
    {"SERIAL_COL_ID", SDT_INT, 4, NN},    {"SERIAL_START_NO", SDT_INT, 4, NN}, {"REMARKS", SDT_CHR, 8, NN},
};
// The SDT_LCHR and SDT_LBIN columns count with their 20-byte descriptor, so the row stays 256
// bytes however long the values are.
constexpr ScaColumnDef kSysColumn[] = {
    {"COLUMN_NAME", SDT_CHR, 18, NN},     {"TABLE_NAME", SDT_CHR, 18, NN},     {"TABLE_OWNER", SDT_CHR, 8, NN},
    {"COLUMN_ORDER", SDT_INT, 2, NN},     {"RESERVE1", SDT_INT, 2, NN},        {"NULLABLE", SDT_INT, 2, NN},
    {"DATA_TYPE", SDT_INT, 2, NN},        {"LENGTH", SDT_INT, 4, NN},          {"RESERVE2", SDT_TID, 8, NN},
    {"DISTINCT_VALUE", SDT_INT, 4, NN},   {"AVERAGE_LENGTH", SDT_INT, 4, NN},  {"LOW_VALUE", SDT_BIN, 8, NN},
    {"HIGH_VALUE", SDT_BIN, 8, NN},       {"TABLE_QUALIFIER", SDT_CHR, 18, NN},{"TYPE_NAME", SDT_CHR, 18, NN},
    {"PRECISION", SDT_INT, 4, NN},        {"SCALE", SDT_INT, 2, NN},           {"RADIX", SDT_INT, 2, NN},
    {"ASCII_DEF", SDT_CHR, 32, NN},       {"BIN_DEF", SDT_BIN, 32, NN},        {"BIN_DEF_LEN", SDT_INT, 2, NN},
    {"RESERVE3", SDT_INT, 2, NN},         {"DOMAIN_OID", SDT_TID, 8, NN},      {"CONSTRAINT", SDT_LCHR, 20, NN},
    {"RESERVE4", SDT_LBIN, 20, NN},       {"REMARKS", SDT_CHR, 8, NN},
};
constexpr ScaColumnDef kSysIndex[] = {
    {"INDEX_NAME", SDT_CHR, 18, NN}, {"TABLE_NAME", SDT_CHR, 18, NN}, {"TABLE_OWNER", SDT_CHR, 8, NN},
    {"UNIQUE", SDT_INT, 2, NN},      {"NUM_COL", SDT_INT, 2, NN},     {"RESERVE1", SDT_TID, 8, NN},
    {"RESERVE2", SDT_TID, 8, NN},    {"RESERVE3", SDT_BIN, 16, NN},   {"NUM_PAGE", SDT_INT, 4, NN},
    {"NUM_LEVEL", SDT_INT, 4, NN},   {"NUM_LEAF", SDT_INT, 4, NN},    {"DIST_KEY", SDT_INT, 4, NN},
    {"RESERVE4", SDT_INT, 4, NN},    {"NUM_PAGE_KEY", SDT_INT, 4, NN},{"CLSTR_COUNT", SDT_INT, 4, NN},
    {"RESERVE5", SDT_BIN, 8, NN},
};
constexpr ScaColumnDef kSysTablespace[] = {
    {"TS_NAME", SDT_CHR, 18, NN},  {"TS_TYPE", SDT_INT, 2, NN},        {"RESERVE1", SDT_TID, 8, NN},
    {"NUM_FILES", SDT_INT, 4, NN}, {"NUM_PAGES", SDT_INT, 4, NN},      {"NUM_FREE_PAGES", SDT_INT, 4, NN},
    {"RESERVE3", SDT_INT, 4, NN},  {"RESERVE4", SDT_BIN, 8, NN},
};
constexpr ScaColumnDef kSysFile[] = {
    {"FILE_NAME", SDT_CHR, 18, NN},     {"FILE_TYPE", SDT_INT, 2, NN},      {"FILE_NUM", SDT_INT, 4, NN},
    {"RESERVE1", SDT_TID, 8, NN},       {"TS_NAME", SDT_CHR, 18, NN},       {"RESERVE2", SDT_INT, 2, NN},
    {"FILE_NPAGES", SDT_INT, 4, NN},    {"FILE_FREEPAGES", SDT_INT, 4, NN}, {"RAWDEV_OFFSET", SDT_INT, 4, NN},
    {"RESERVE4", SDT_BIN, 8, NN},
};
// The lengths add up to 118; the row length is not rounded up to a multiple of four.
constexpr ScaColumnDef kSysForeignKey[] = {
    {"FK_TBL_NAME", SDT_CHR, 18, NN},  {"PK_TBL_NAME", SDT_CHR, 18, NN},  {"FK_TBL_OWNER", SDT_CHR, 8, NN},
    {"PK_TBL_OWNER", SDT_CHR, 8, NN},  {"RESERVE1", SDT_TID, 8, NN},      {"RESERVE2", SDT_TID, 8, NN},
    {"FK_COL_ORDER", SDT_BIN, 16, NN}, {"PK_COL_ORDER", SDT_BIN, 16, NN}, {"FK_NAME", SDT_CHR, 18, NN},
};
// The one fixed layout with columns that may be NULL. The flag changes a column's word but not its
// length, so PRECISION still takes four bytes.
constexpr ScaColumnDef kSysTypeInfo[] = {
    {"TYPE_NAME", SDT_CHR, 18, NN},         {"DATA_TYPE", SDT_INT, 2, NN},       {"PRECISION", SDT_INT, 4, N},
    {"LITERAL_PREFIX", SDT_CHR, 18, N},     {"LITERAL_SUFFIX", SDT_CHR, 18, N},  {"CREATE_PARAMS", SDT_CHR, 18, N},
    {"NULLABLE", SDT_INT, 2, NN},           {"CASE_SENSITIVE", SDT_INT, 2, NN},  {"SEARCHABLE", SDT_INT, 2, NN},
    {"UNSIGNED_ATTRIBUTE", SDT_INT, 2, N},  {"MONEY", SDT_INT, 2, NN},           {"AUTO_INCREMENT", SDT_INT, 2, N},
    {"LOCAL_TYPE_NAME", SDT_CHR, 18, N},    {"MINIMUM_SCALE", SDT_INT, 2, N},    {"MAXIMUM_SCALE", SDT_INT, 2, N},
};
constexpr ScaColumnDef kSysViewData[] = {
    {"VIEW_NAME", SDT_CHR, 18, NN},  {"VIEW_OWNER", SDT_CHR, 8, NN},       {"STATUS", SDT_INT, 2, NN},
    {"VIEW_SEQ", SDT_SERIAL, 4, NN}, {"VIEW_TREE", SDT_LBIN, 20, NN},      {"VIEW_DEFINITION", SDT_LCHR, 20, NN},
};
constexpr ScaColumnDef kSysDepends[] = {
    {"OBJ_ID", SDT_TID, 8, NN},      {"DEPEND_ID", SDT_TID, 8, NN},     {"OBJ_NAME", SDT_CHR, 18, NN},
    {"DEPEND_NAME", SDT_CHR, 18, NN},{"OBJ_OWNER", SDT_CHR, 8, NN},     {"DEPEND_OWNER", SDT_CHR, 8, NN},
    {"OBJ_TYPE", SDT_CHR, 18, NN},   {"DEPEND_TYPE", SDT_CHR, 18, NN},
};
constexpr ScaColumnDef kSysInfo[] = {
    {"DCCA_SIZE", SDT_INT, 4, NN},          {"FREE_DCCA_SIZE", SDT_INT, 4, NN},    {"NUM_MAX_TRANX", SDT_INT, 4, NN},
    {"NUM_ACT_TRANX", SDT_INT, 4, NN},      {"NUM_PAGE_BUF", SDT_INT, 4, NN},      {"NUM_STARTED_TRANX", SDT_INT, 4, NN},
    {"NUM_COMMITED_TRANX", SDT_INT, 4, NN}, {"NUM_ABORTED_TRANX", SDT_INT, 4, NN}, {"NUM_CHECKPOINT", SDT_INT, 4, NN},
    {"NUM_LOCK_REQUEST", SDT_INT, 4, NN},   {"NUM_SHARE_SEM", SDT_INT, 4, NN},     {"NUM_EX_SEM", SDT_INT, 4, NN},
    {"NUM_DEADLOCK", SDT_INT, 4, NN},       {"NUM_PHYSICAL_READ", SDT_INT, 4, NN}, {"NUM_PHYSICAL_WRITE", SDT_INT, 4, NN},
    {"NUM_LOGICAL_READ", SDT_INT, 4, NN},   {"NUM_LOGICAL_WRITE", SDT_INT, 4, NN}, {"NUM_JNL_BLK_READ", SDT_INT, 4, NN},
    {"NUM_JNL_BLK_WRITE", SDT_INT, 4, NN},  {"NUM_JNL_REC_WRITE", SDT_INT, 4, NN}, {"NUM_JNL_FRC_WRITE", SDT_INT, 4, NN},
    {"NUM_COMMIT_WAITER", SDT_INT, 4, NN},
};
// The character columns push the counters off four-byte boundaries: NUM_SCAN starts at
// 4+8+26+16+40 = 94.
constexpr ScaColumnDef kSysUser[] = {
    {"CONNECTION_ID", SDT_INT, 4, NN}, {"USER_NAME", SDT_CHR, 8, NN},  {"LOGIN_TIME", SDT_CHR, 26, NN},
    {"LOGIN_IP_ADDR", SDT_CHR, 16, NN},{"LOGIN_HOST", SDT_CHR, 40, NN},{"NUM_SCAN", SDT_INT, 4, NN},
    {"NUM_INSERT", SDT_INT, 4, NN},    {"NUM_UPDATE", SDT_INT, 4, NN}, {"NUM_DELETE", SDT_INT, 4, NN},
    {"NUM_TRANX", SDT_INT, 4, NN},
};
constexpr ScaColumnDef kSysLock[] = {
    {"LK_OBJECT_ID", SDT_TID, 8, NN},       {"TABLE_ID", SDT_TID, 8, NN},        {"LK_GRAN", SDT_CHR, 6, NN},
    {"HOLD_LK_CONNECTION", SDT_INT, 4, NN}, {"LK_STATUS", SDT_CHR, 7, NN},       {"LK_CURRENT_MODE", SDT_CHR, 4, NN},
    {"LK_NEW_MODE", SDT_CHR, 4, NN},
};
constexpr ScaColumnDef kSysWait[] = {
    {"WAITING_CONNECTION", SDT_INT, 4, NN}, {"WAITED_CONNECTION", SDT_INT, 4, NN},
};
// SCA_NAME_LEN bounds the names of columns, not their values, so FILE_NAME can be 80 characters
// wide.
constexpr ScaColumnDef kSysFileObj[] = {
    {"RESERVE1", SDT_BIN, 1, NN}, {"FILE_TYPE", SDT_BIN, 1, NN}, {"RESERVE2", SDT_BIN, 2, NN},
    {"SHARE", SDT_INT, 4, NN},    {"FILE_NAME", SDT_CHR, 80, NN},
};

struct FixedTable {
    const char* name;
    const ScaColumnDef* cols;
    int nCol;
    OID tbId;           // page, file, slot, kind
    OID ixId;           // null: no lookup index
    // 1-based column numbers in key order, at most four; slots beyond nKey are zero.
    std::uint8_t keys[4];
    int nKey;
};

// Takes the array by reference so that its size is deduced; a pointer would not compile. A column
// added to a definition thus reaches nCol without a second edit.
template <std::size_t K>
constexpr int count(const ScaColumnDef (&)[K]) {
    return static_cast<int>(K);
}

// The position here is the row number, so the order must follow ScaSysTable. Keys refer to columns
// by number: SYSCOLUMN's {3, 2, 1} means TABLE_OWNER, TABLE_NAME, COLUMN_NAME, and reordering a
// definition means changing its keys too.
const FixedTable kFixed[SCA_FIXED_ROWS] = {
    {"SYSTABLE", kSysTable, count(kSysTable), {2, 0, 6, 0}, {5, 0, 1, 0}, {3, 1}, 2},
    {"SYSCOLUMN", kSysColumn, count(kSysColumn), {2, 0, 7, 0}, {5, 0, 2, 0}, {3, 2, 1}, 3},
    {"SYSINDEX", kSysIndex, count(kSysIndex), {2, 0, 8, 0}, {}, {}, 0},
    {"SYSTABLESPACE", kSysTablespace, count(kSysTablespace), {2, 0, 9, 0}, {5, 0, 3, 0}, {1}, 1},
    {"SYSFILE", kSysFile, count(kSysFile), {2, 0, 10, 0}, {5, 0, 4, 0}, {1}, 1},
    {"SYSFOREIGNKEY", kSysForeignKey, count(kSysForeignKey), {2, 0, 11, 0}, {}, {}, 0},
    {"SYSTYPEINFO", kSysTypeInfo, count(kSysTypeInfo), {2, 0, 12, 0}, {}, {}, 0},
    {"SYSVIEWDATA", kSysViewData, count(kSysViewData), {2, 0, 13, 0}, {}, {}, 0},
    {"SYSDEPENDS", kSysDepends, count(kSysDepends), {2, 0, 14, 0}, {}, {}, 0},
    {"SYSINFO", kSysInfo, count(kSysInfo), {0, 0, 1, 0}, {}, {}, 0},
    {"SYSUSER", kSysUser, count(kSysUser), {0, 0, 2, 0}, {}, {}, 0},
    {"SYSLOCK", kSysLock, count(kSysLock), {0, 0, 3, 0}, {}, {}, 0},
    {"SYSWAIT", kSysWait, count(kSysWait), {0, 0, 4, 0}, {}, {}, 0},
    {"SYSFILEOBJ", kSysFileObj, count(kSysFileObj), {2, 0, 5, 0}, {5, 0, 0, 0}, {5}, 1},
};

// Entry k names row 14 + k. The null at k = 8 is the spare row 22, which both loops over this list
// leave unnamed.
const char* const kLaterNames[SCA_SYSCAT_ROWS - SCA_FIXED_ROWS] = {
    "SYSAUTHUSER", "SYSAUTHTABLE", "SYSAUTHCOL", "SYSAUTHMEMBER", "SYSAUTHGROUP",
    "SYSUSERFUNC", "SYSDOMAIN",    "SYSSYNONYM", nullptr,        "SYSCOMMAND", "SYSCMDAUTH",
};

// The blank-padded names the rows point at: a table name and its columns'.
char gTableNames[SCA_SYSCAT_ROWS][SCA_NAME_LEN + 1];
// Static storage keeps the colName pointers valid between rebuilds. Later rows need no space here,
// since their column names live in each session's block.
char gColumnNames[SCA_FIXED_ROWS][SCA_MAX_COLS][SCA_NAME_LEN + 1];

// Writes the blanks first and the name over them, so SYSTABLE becomes eight letters and ten
// blanks. A name longer than 18 characters is cut.
void padName(char (&field)[SCA_NAME_LEN + 1], const char* name) {
    std::memset(field, ' ', SCA_NAME_LEN);
    field[SCA_NAME_LEN] = '\0';
    const std::size_t n = name != nullptr ? strnlen(name, SCA_NAME_LEN) : 0;
    std::memcpy(field, name, n);
}

// Derives row r from kFixed[r]. A definition may have at most SCA_MAX_COLS columns, the size of
// the arrays written here; SYSTABLE, the widest, has 27.
void buildFixedRow(int r) {
    const FixedTable& t = kFixed[r];
    SysCatRow& row = SystemCatalogTable[r];
    // Clearing first matters on a repeated call: rowLen is summed up below and would grow from 216
    // to 432 for SYSTABLE. It also zeroes the version and the unused column and key slots.
    row = SysCatRow{};
    row.tbId = t.tbId;
    row.nCol = t.nCol;
    padName(gTableNames[r], t.name);
    row.tbName = gTableNames[r];
    for (int k = 0; k < t.nCol; ++k) {
        const ScaColumnDef& c = t.cols[k];
        // A nullable four-byte column gives 0x8004. The flag stays distinct as long as a length is
        // below 32768.
        row.colWord[k] = static_cast<std::uint16_t>(c.len | (c.nullable ? SCA_COL_NULLABLE : 0));
        row.rowLen += c.len;
        padName(gColumnNames[r][k], c.name);
        row.colName[k] = gColumnNames[r][k];
        row.colType[k] = c.sdt;
    }
    row.nKey = static_cast<std::uint16_t>(t.nKey);
    row.ixId = t.ixId;
    for (int k = 0; k < t.nKey; ++k) row.keyCol[k] = t.keys[k];
}

// Builds the table during static initialisation. An initialiser in another source file may still
// find the rows zeroed, as the order between files is unspecified.
struct Init {
    Init() { scaInitSystemCatalog(); }
} gInit;

// A code with several sizes needs one entry for each. ODBC codes are not unique, since BINARY and
// OID share -2 while LONG VARCHAR and FILE share -1, so an entry cannot be found back from
// odbcType alone.
constexpr ScaTypeInfo kTypeInfo[] = {
    {SDT_INT, 2, 5, "SMALLINT", 5, 0, 10},
    {SDT_INT, 4, 4, "INTEGER", 10, 0, 10},
    {SDT_SERIAL, 4, 4, "SERIAL", 10, 0, 10},
    {SDT_BIN, 0, -2, "BINARY", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_CHR, 0, 1, "CHAR", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_VAR, 0, 12, "VARCHAR", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_FLT, 4, 7, "FLOAT", 7, SCA_TI_NONE, 10},
    {SDT_FLT, 8, 8, "DOUBLE", 15, SCA_TI_NONE, 10},
    {SDT_DEC, 0, 3, "DECIMAL", SCA_TI_PREC_LENGTH, 0, 10},
    {SDT_TID, 8, -2, "OID", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_TIMESTAMP, 0, 11, "TIMESTAMP", 17, 10, SCA_TI_NONE},
    {SDT_TIME, 0, 10, "TIME", 8, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_DATE, 0, 9, "DATE", 10, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_MON, 0, 0, "MONEY", SCA_TI_PREC_LENGTH, SCA_TI_NONE, 10},
    {SDT_LCHR, 0, -1, "LONG VARCHAR", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_LBIN, 0, -4, "LONG VARBINARY", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
    {SDT_FILE, 0, -1, "FILE", SCA_TI_PREC_LENGTH, SCA_TI_NONE, SCA_TI_NONE},
};

}  // namespace

// A repeated call discards changes made to the shared rows, 23 and 24 included; blocks already
// held by sessions are left as they are.
void scaInitSystemCatalog() {
    for (int r = 0; r < SCA_FIXED_ROWS; ++r) buildFixedRow(r);
    for (int r = SCA_FIXED_ROWS; r < SCA_SYSCAT_ROWS; ++r) {
        SystemCatalogTable[r] = SysCatRow{};
        const char* name = kLaterNames[r - SCA_FIXED_ROWS];
        // The spare row keeps a null tbName, so a reader must test the pointer before using it.
        if (name == nullptr) continue;
        padName(gTableNames[r], name);
        SystemCatalogTable[r].tbName = gTableNames[r];
    }
}

// Answers from the constant definitions, so a change made to a catalog row does not show here. n
// may be null.
const ScaColumnDef* scaFixedColumns(int r, int* n) {
    if (r < 0 || r >= SCA_FIXED_ROWS) {
        if (n != nullptr) *n = 0;
        return nullptr;
    }
    if (n != nullptr) *n = kFixed[r].nCol;
    return kFixed[r].cols;
}

// Adds the lengths of the columns before c: column 4 of SYSTYPEINFO starts at 18 + 2 + 4 = 24. An
// empty row has nCol 0 and gives -1 for any column number.
int scaColumnOffset(const SysCatRow& row, int c) {
    if (c < 1 || c > row.nCol || row.nCol > SCA_MAX_COLS) return -1;
    int off = 0;
    // Without the mask a nullable column would add 32768 to the offsets behind it.
    for (int k = 0; k < c - 1; ++k) off += row.colWord[k] & SCA_COL_LEN_MASK;
    return off;
}

// Returns 0 for a column the row does not have.
std::uint16_t scaEngineWord(const SysCatRow& row, int c) {
    if (c < 1 || c > row.nCol || row.nCol > SCA_MAX_COLS) return 0;
    // Twelve bits hold lengths up to 4095. The mask also removes the nullable bit, which would
    // otherwise land among the kind bits: 0x8004 leaves 4.
    return static_cast<std::uint16_t>(utPredSdtKind(row.colType[c - 1]) | (row.colWord[c - 1] & 0x0FFF));
}

// SDT_INT gives SMALLINT for length 2, INTEGER for 4 and nothing for 8. For codes not told apart
// by length len is ignored, so the 8 in the OID entry is not compared.
const ScaTypeInfo* scaTypeInfo(int sdt, int len) {
    for (const ScaTypeInfo& t : kTypeInfo) {
        if (t.sdt != sdt) continue;
        // Integers and floats are told apart by length; the rest by code.
        const bool byLength = sdt == SDT_INT || sdt == SDT_FLT || sdt == SDT_SERIAL;
        if (!byLength || t.len == len) return &t;
    }
    return nullptr;
}

// n must not be null here, unlike in scaFixedColumns, because it is written without a test.
const ScaTypeInfo* scaTypeInfoTable(int* n) {
    *n = static_cast<int>(sizeof kTypeInfo / sizeof kTypeInfo[0]);
    return kTypeInfo;
}

// Reading does not allocate: without a session or its block the shared row is returned. A pointer
// fetched before the block exists goes on referring to the shared row, so fetch it again after
// filling.
const SysCatRow* scaSysRow(const SDCB* s, int r) {
    if (r < 0 || r >= SCA_SYSCAT_ROWS) return nullptr;
    // Row 23 is entry 9 of the block. Row 22 fails the test and comes from the shared table,
    // although the block has a slot for it.
    if (scaIsSessionRow(r) && s != nullptr && s->sysCat != nullptr)
        return &s->sysCat->rows[r - SCA_SYSAUTHUSER];
    return &SystemCatalogTable[r];
}

namespace {

// Returns the session's block, creating it once. After a failed allocation sysCat is still null,
// so the next call tries again.
ScaSessionCatalog* sessionCatalog(SDCB* s) {
    if (s == nullptr) return nullptr;
    if (s->sysCat != nullptr) return s->sysCat;
    if (s->heap == nullptr) return nullptr;
    void* mem = nullptr;
    if (utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(ScaSessionCatalog), &mem, nullptr) != 0) return nullptr;
    auto* c = static_cast<ScaSessionCatalog*>(mem);
    std::memset(c, 0, sizeof *c);
    // Until its connect fills them the rows are the empty global ones.
    for (int k = 0; k < SCA_SESSION_ROWS; ++k) {
        // The copied tbName points into the shared names; it is redirected below to the block's
        // own field.
        c->rows[k] = SystemCatalogTable[SCA_SYSAUTHUSER + k];
        if (kLaterNames[k] == nullptr) continue;
        padName(c->tbName[k], kLaterNames[k]);
        c->rows[k].tbName = c->tbName[k];
    }
    // Stored last, when rows and names are complete, so scaSysRow does not meet a half-built
    // block.
    s->sysCat = c;
    return c;
}

}  // namespace

// Does not fall back to the shared row as scaSysRow does, because the result is for writing and
// the shared table serves every session.
SysCatRow* scaSessionSysRow(SDCB* s, int r) {
    if (!scaIsSessionRow(r)) return nullptr;
    ScaSessionCatalog* c = sessionCatalog(s);
    return c != nullptr ? &c->rows[r - SCA_SYSAUTHUSER] : nullptr;
}

// The field returned holds SCA_NAME_LEN + 1 characters. The row's tbName already points at its
// field, but for a column the caller must also set colName[col - 1] to the result.
char* scaSessionName(SDCB* s, int r, int col) {
    if (!scaIsSessionRow(r) || col < 0 || col > SCA_MAX_COLS) return nullptr;
    ScaSessionCatalog* c = sessionCatalog(s);
    if (c == nullptr) return nullptr;
    return col == 0 ? c->tbName[r - SCA_SYSAUTHUSER] : c->colName[r - SCA_SYSAUTHUSER][col - 1];
}
