// Plans of the classic planner: the plan node (pl_t) hung on every ON
// block, the order descriptor that travels with it, the planning context
// with its free lists, and the routines that build access paths, join
// orders and their costs. Everything lives in the statement's command
// memory; released nodes go to the context's free lists and are reused by
// later requests of the same statement. Errors are recorded in the
// statement's error record and raised (SvRaise).
#pragma once
#include <cstdint>

#include "sql/on/on.h"
#include "sql/opt/opswitch.h"

struct SCMD;
struct BitSet;
struct TableDesc;
struct IndexDesc;
struct ColumnDesc;

// Plan kinds (pType), scan kinds (scTyp), join methods (joTyp).
enum : std::int32_t { PL_SCAN = 1, PL_JOIN = 2, PL_SORT = 3, PL_TEMP = 4 };
enum : std::int32_t { PL_SC_LIST = 0, PL_SC_TABLE = 1, PL_SC_INDEX = 2 };
enum : std::int32_t { PL_NESTED_LOOP = 0, PL_SORT_MERGE = 1 };
// Scan directions: the parser's ASC and DESC codes.
constexpr std::int16_t PL_ASC = 272;
constexpr std::int16_t PL_DESC = 303;
constexpr int PL_MAX_ORDER = 16;       // items of an order, merge-key pairs, sort keys
constexpr int PL_MAX_KEYS = 16;        // key columns of an index
constexpr int PL_KEY_SLOTS = 17;       // ixCol slots 1 to 17
constexpr int PL_MAX_JOIN = 31;        // inputs of a JOIN node

// Direction of an order item: ascending, descending, or any direction in
// any permutation (a grouping requirement).
enum : std::int16_t { PL_ORD_ASC = 0, PL_ORD_DESC = 1, PL_ORD_ANY = 2 };

struct OrderItem {
    std::int32_t src;
    std::int16_t col;
    std::int16_t dsc;
};

struct OrderDesc {
    std::int32_t count;                 // 0 to 16
    OrderItem items[PL_MAX_ORDER];
    OrderDesc* next;                    // a further order the rows satisfy; the free-list link when free
};

// Column list of the alternative planner.
struct PlColList {
    std::uint16_t count;
    std::uint16_t capacity;
    std::uint32_t* items;
    PlColList* link;
};
constexpr int PL_LIST_CLASSES = 10;

struct pl_t {
    // Common head.
    std::int16_t inLevel;
    std::int16_t inPos;
    float cs1;                          // set-up cost
    float cs2;                          // page reads
    float cs3;                          // CPU
    float nRows;
    float inSel;                        // alternative planner
    std::int32_t pType;
    std::uint16_t ixPages;              // index pages per probe
    std::int16_t fixed;                 // alternative planner
    std::int16_t wrap;                  // alternative planner
    BitSet* keyFactors;
    BitSet* srcSet;
    OrderDesc* reqOrd;                  // alternative planner
    OrderDesc* oOrd;                    // delivered order; null none
    BitSet* myFactors;
    pl_t* link;                         // free-list link
    PlColList* colList;                 // alternative planner
    // SCAN.
    std::int32_t scTyp;
    std::int32_t plSrc;
    BitSet* faSet;
    std::int16_t IND;                   // 1-based index number
    std::int16_t nEq;
    std::int16_t nFac;
    std::int16_t plDir;
    std::int32_t ixCol[PL_KEY_SLOTS + 1];   // slots 1 to 17
    // JOIN.
    std::int32_t joTyp;
    std::int16_t nJoin;
    pl_t** pjArr;                       // 31 entries; 0 the outer input
    std::uint8_t fgOJ;
    BitSet* mjSet;
    std::int16_t swapBit;               // alternative planner
    std::int16_t mtdBit;
    pl_t* left;
    pl_t* right;
    OrderDesc* lKeys;
    OrderDesc* rKeys;
    // SORT, TEMP.
    pl_t* inPlan;
    float nPages;
};

struct SourceEntry {
    std::uint8_t kind;                  // 1 a table, 0 a nested block
    std::uint8_t used;
    void* ptr;                          // TableDesc* or on_t*
};
constexpr int PL_SOURCE_AREA = 2048;

struct PlanContext {
    SourceEntry* src;                   // the block being planned, by source number
    pl_t* freePl[5];                    // by pType 1 to 4
    OrderDesc* freeOrd;
    PlColList* freeList[PL_LIST_CLASSES];
    std::int32_t nSrcEntries;           // entries of src beyond entry 0 (bounds its lookups)
};
// The entry of source s of the block being planned, or null.
inline const SourceEntry* plSourceEntry(const PlanContext* cx, int s) {
    if (cx == nullptr || cx->src == nullptr || s < 1 || s > cx->nSrcEntries) return nullptr;
    return &cx->src[s];
}
// The table of source s, or null when it is a nested block or unknown.
inline const TableDesc* plSourceTable(const PlanContext* cx, int s) {
    const SourceEntry* e = plSourceEntry(cx, s);
    return e != nullptr && e->kind == 1 ? static_cast<const TableDesc*>(e->ptr) : nullptr;
}

// The planner switches of the trace letters (sql/opt/opswitch.h). While
// PlannerSwitch is 1 or a plan-input section is pending, the alternative
// planner (sql/npl) plans the join, sort and distinct steps and serves the
// plan allocators.
// Set while the groups of a multiple-DISTINCT block are planned.
extern int InMadFlag;
// Double-byte mode of LIKE prefixes (the connection's DB_LCODE).
extern int PlDoubleByte;
// The database's buffer pool in pages (the connection's DB_NBUFS), under
// which a nested loop's repeated reads of its inner pages are estimated;
// never below the 20 pages the estimate assumes without it.
extern int PlBufferPages;
float plJoinBuffer();

// ---------------------------------------------------------------------------
// Errors and memory.
[[noreturn]] void plFail(SCMD* stmt, int code, int line, const char* file, int v1 = 0, int v2 = 0);
#define PL_FAIL(stmt, code, ...) plFail((stmt), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)
void* plMem(SCMD* stmt, std::size_t size);

void plAlloc(SCMD* stmt, PlanContext* cx, int type, pl_t** out);
void plFree(SCMD* stmt, PlanContext* cx, pl_t* node);
void plOrdAlloc(SCMD* stmt, PlanContext* cx, OrderDesc** out);
void plOrdFree(SCMD* stmt, PlanContext* cx, OrderDesc* d);
void nplAlloc(SCMD* stmt, PlanContext* cx, int type, pl_t** out);
void nplFree(PlanContext* cx, pl_t* node);
void nplFreeTree(SCMD* stmt, PlanContext* cx, pl_t* node);
void nplCopy(SCMD* stmt, PlanContext* cx, const pl_t* src, pl_t** out);
void nplOrdAlloc(SCMD* stmt, PlanContext* cx, OrderDesc** out);
void nplOrdFree(PlanContext* cx, OrderDesc* d);
void nplListAlloc(SCMD* stmt, PlanContext* cx, int n, PlColList** out);
void nplListFree(PlanContext* cx, PlColList* list);
// A copy of an order chain from the context's descriptors.
OrderDesc* plOrdCopy(SCMD* stmt, PlanContext* cx, const OrderDesc* d);

// ---------------------------------------------------------------------------
// Catalog statistics (the descriptors' row images).
int plNumRow(const TableDesc* t);
int plNumPage(const TableDesc* t);
int plReserve3(const TableDesc* t);
int plIndexCount(const TableDesc* t);
const IndexDesc* plIndex(const TableDesc* t, int i);   // 1-based; null outside
int plIxNumCol(const IndexDesc* x);                      // 0 when outside 1 to 16
int plIxUnique(const IndexDesc* x);
int plIxKey(const IndexDesc* x, int j);                  // key byte j (0-based)
int plIxLevel(const IndexDesc* x);
int plIxLeaf(const IndexDesc* x);
int plIxDistKey(const IndexDesc* x);
int plIxCluster(const IndexDesc* x);
const ColumnDesc* plColumn(const TableDesc* t, int col);   // null outside the table
int plColType(const ColumnDesc* c);
int plColLength(const ColumnDesc* c);
int plColDistinct(const ColumnDesc* c);
int plColAvgLength(const ColumnDesc* c);
const unsigned char* plColLow(const ColumnDesc* c);
const unsigned char* plColHigh(const ColumnDesc* c);
// Field offsets of the row images.
constexpr int PL_TBR_NUM_PAGE = 84, PL_TBR_NUM_ROW = 88;
constexpr int PL_TSR_RESERVE3 = 40;
constexpr int PL_CLR_SDT = 46, PL_CLR_LENGTH = 52, PL_CLR_DISTINCT = 64, PL_CLR_AVG_LENGTH = 68;
constexpr int PL_CLR_LOW = 72, PL_CLR_HIGH = 80;
constexpr int PL_IXR_UNIQUE = 44, PL_IXR_NUM_COL = 46, PL_IXR_KEYS = 64, PL_IXR_NUM_LEVEL = 84;
constexpr int PL_IXR_NUM_LEAF = 88, PL_IXR_DIST_KEY = 92, PL_IXR_CLSTR_COUNT = 104;

// ---------------------------------------------------------------------------
// Cost model.
std::int32_t plTrunc(float v);   // drops the fraction, clamped to the int32 range (NaN 0)
float plPages(const on_t* block, const BitSet* set, float rows, float factor);
float plSortCost(const on_t* block, const BitSet* set, float rows);
float plSafeLog(float x);
void plTableCost(const TableDesc* t, pl_t* node);
float plBufferedReads(float a, float b, float c);
float plClusterAdjust(float T, float D, float a, float b, float K);
float plDataPages(float P, float R, float N, float sel);
// 1 when the block uses no column of the source beyond the index's keys.
int plIndexOnly(const on_t* block, int source, const IndexDesc* x);
void plIndexCost(const on_t* block, const TableDesc* t, int source, const IndexDesc* x, pl_t* node);
float nplPages(PlanContext* cx, const PlColList* list, float rows, float factor);
float nplSortCost(PlanContext* cx, const PlColList* list, float rows);

// ---------------------------------------------------------------------------
// Access paths of one source.
void plPlanScan(SCMD* stmt, PlanContext* cx, on_t* block, int source, const BitSet* avail, pl_t** out,
                BitSet* factors);
void plMatchIndex(SCMD* stmt, on_t* block, int source, const BitSet* avail, const TableDesc* t,
                  const IndexDesc* x, pl_t* node, BitSet* factors);
void plIndexOrder(SCMD* stmt, PlanContext* cx, on_t* block, OrderDesc* req, const BitSet* avail, int* perm,
                  int mode, int* found, BitSet* factors, pl_t** out);
void plOrderMatch(SCMD* stmt, OrderDesc* req, const OrderDesc* delivered, int mode, int* perm, int* match);
void plOrderPermute(SCMD* stmt, int n, const int* perm, OrderDesc* order);
// The key order of index i of source s into d.
void plKeyOrder(const IndexDesc* x, int source, OrderDesc* d);
// 1 when index i (1-based) of the table is excluded from scans.
int plExcluded(SCMD* stmt, int i);

// ---------------------------------------------------------------------------
// Join planning.
// 1: plJoin walks every left-deep order instead of its bounded search, the
// reference that tests compare the search with (factorial in the sources).
extern int PlExhaustiveJoin;
pl_t* plJoin(SCMD* stmt, PlanContext* cx, on_t* block, int lo, int hi, int k, const BitSet* cand, int last,
             pl_t** out, BitSet* factors, const BitSet* outer);
void plNestedJoin(SCMD* stmt, PlanContext* cx, on_t* block, int last, pl_t* inner, pl_t* outer, pl_t** out);
void plEquiKeys(SCMD* stmt, on_t* block, int source, const BitSet* others, OrderDesc* srcKeys,
                OrderDesc* otherKeys, BitSet* used, float* sel);
void plMergeJoin(SCMD* stmt, PlanContext* cx, on_t* block, int lo, int k, int source, OrderDesc* srcKeys,
                 const BitSet* cand, OrderDesc* otherKeys, int last, pl_t* outer, pl_t** out, BitSet* factors);
void plOrderAppend(OrderDesc* head, OrderDesc* order);

// Filter blocks.
void plPlanFilter(SCMD* stmt, PlanContext* cx, on_t* block);
void plFindSubquery(SCMD* stmt, PlanContext* cx, on_t** out, qn_t* expr);
