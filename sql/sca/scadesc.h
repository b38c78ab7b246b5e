// Table descriptors: what a statement needs to know of a table or view,
// loaded once from its catalog rows and kept by the session's descriptor
// cache (scacache.h). A descriptor holds the table's SYSTABLE row, its
// SYSTABLESPACE row, its columns (SYSCOLUMN rows), its indexes (SYSINDEX
// rows) and its constraint record, all in one command-level block of the
// session heap whose key releases the whole of it.
//
// A table's descriptor counts one column more than its catalog row: column
// 0 is the pseudo column "OID" (the row's OID), the catalog's columns follow
// as 1 to NUM_COL-1, and NUM_COL in the descriptor's table row says so. A
// view's descriptor has exactly the catalog's columns.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scarow.h"

struct SDCB;
struct HeapCmdList;

constexpr int SCA_TABLE_ROW_LEN = 216;
constexpr int SCA_COLUMN_ROW_LEN = 256;
constexpr int SCA_INDEX_ROW_LEN = 116;
constexpr int SCA_TABLESPACE_ROW_LEN = 52;
constexpr int SCA_DOMAIN_ROW_LEN = 160;
// A column's number is the low byte of its COLUMN_ORDER: a descriptor has
// at most 255 columns, the pseudo column included.
constexpr int SCA_DESC_MAX_COLS = 255;

// One link of the descriptor cache: {next, previous, value}. The value is a
// TableDesc (whose first word is 0), the transaction mark (the value 1) or a
// savepoint mark (a record whose first word is 1).
struct TdcNode {
    TdcNode* next;
    TdcNode* prev;
    void* value;
};

struct ColumnDesc {
    unsigned char row[SCA_COLUMN_ROW_LEN];   // the SYSCOLUMN row image
};
struct IndexDesc {
    unsigned char row[SCA_INDEX_ROW_LEN];    // the SYSINDEX row image
};

struct TableDesc {
    std::uint32_t cacheWord;                 // 0 once cached: tells it from a savepoint mark
    OID rowId;                               // its SYSTABLE row; null for a temporary table
    OID reserved;                            // the null OID
    unsigned char tsRow[SCA_TABLESPACE_ROW_LEN];
    unsigned char tbRow[SCA_TABLE_ROW_LEN];
    ColumnDesc* cols;                        // NUM_COL entries
    IndexDesc* indexes;                      // NUM_INDEX entries, or none
    ScaPrivList* privs;                      // the current user's privileges, built on demand
    unsigned char* constraints;              // RESERVE9 bytes, or none
    HeapCmdList* memKey;                     // the block holding all of the above
    TdcNode node;                            // its link in the cache, inside its own block
};

// Byte offsets of the row-image fields the descriptor's users read.
// SYSTABLE
constexpr int SCA_TBR_NAME = 0, SCA_TBR_VIEW = 18, SCA_TBR_OWNER = 20, SCA_TBR_LOCKMODE = 28, SCA_TBR_TS_NAME = 30;
constexpr int SCA_TBR_OID = 48, SCA_TBR_VERSION = 56, SCA_TBR_NUM_COL = 64, SCA_TBR_NUM_INDEX = 66;
constexpr int SCA_TBR_FIRST_COLUMN = 68, SCA_TBR_FIRST_INDEX = 76, SCA_TBR_FIRST_FK = 112;
constexpr int SCA_TBR_CONSTRAINT_LV = 176, SCA_TBR_CONSTRAINT_SIZE = 196;
constexpr int SCA_TBR_SERIAL_COL = 200, SCA_TBR_SERIAL_START = 204;
// SYSCOLUMN
constexpr int SCA_CLR_NAME = 0, SCA_CLR_TABLE = 18, SCA_CLR_OWNER = 36, SCA_CLR_ORDER = 44, SCA_CLR_SDT = 46;
constexpr int SCA_CLR_NULLABLE = 48, SCA_CLR_DATA_TYPE = 50, SCA_CLR_LENGTH = 52, SCA_CLR_NEXT = 56;
constexpr int SCA_CLR_TYPE_NAME = 106, SCA_CLR_PRECISION = 124, SCA_CLR_SCALE = 128, SCA_CLR_DOMAIN = 200;
constexpr int SCA_CLR_CONSTRAINT_LV = 228;
// SYSINDEX
constexpr int SCA_IXR_NAME = 0, SCA_IXR_UNIQUE = 44, SCA_IXR_NUM_COL = 46, SCA_IXR_ID = 48, SCA_IXR_KEYS = 64;
// The long-value descriptor kept in a row: the BlobId, then the length.
constexpr int SCA_LV_LENGTH = 8;

// Fields of a loaded descriptor.
int scaDescNumCol(const TableDesc* d);
int scaDescNumIndex(const TableDesc* d);
bool scaDescIsView(const TableDesc* d);
bool scaDescIsTemp(const TableDesc* d);
inline const char* scaDescName(const TableDesc* d) { return reinterpret_cast<const char*>(d->tbRow + SCA_TBR_NAME); }
inline const char* scaDescOwner(const TableDesc* d) { return reinterpret_cast<const char*>(d->tbRow + SCA_TBR_OWNER); }

// Loads owner.name from the catalog into a new descriptor (*out), in a
// command-level block of the session heap of its own. 6521 (": name"
// appended to the session's error text) when there is no such table or
// view, 6518 when a table's tablespace is missing, 809 when the catalog
// rows do not fit together (a column or index count beyond its chain, a
// constraint record that cannot hold its parts); a failed load leaves
// nothing behind and *out null.
int scaLoadTableDesc(SDCB* s, const char* owner, const char* name, TableDesc** out);

// Builds the constraint record (size bytes at rec) of a table whose row is
// tbRow and whose nCol column entries are cols: a directory of one 16-bit
// entry per column (rounded up to 4 bytes), then the compiled constraints
// end to end. Entry 0 the table's, entry i column i's own, or its domain's,
// or the negated offset of its own when both exist (the domain's bytes then
// follow). 809 when the parts do not fit the record.
int scaLoadConstraints(SDCB* s, unsigned char* rec, int size, int nCol, const unsigned char* tbRow,
                       const ColumnDesc* cols);

// Appends ": " and a name of at most width characters (trailing blanks cut)
// to the session's error text.
void scaErrorTextName(SDCB* s, const char* name, int width);

