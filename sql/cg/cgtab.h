// Generators of CREATE [TEMPORARY] TABLE, DROP TABLE, DROP VIEW, ALTER
// TABLE ... SET, ALTER TABLE ADD, CREATE DOMAIN and DROP DOMAIN. Each builds
// one executor node with everything its executor needs (names, column rows,
// options, compiled CHECK constraints); nothing is written here, not even
// the long values of column CHECK constraints, which the executor stores
// when it makes the column. Errors are recorded and raised, so a generator
// that returns has succeeded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaddl.h"

struct pn_t;
struct qnDomain;
struct CgColumnCheck;

constexpr int CG_NAME_LEN = 18, CG_OWNER_LEN = 8;

// Lock modes of a new table and its option bit.
constexpr std::uint16_t CG_LOCK_TABLE = 1, CG_LOCK_PAGE = 2, CG_LOCK_ROW = 3, CG_LOCK_TEMP = 4;
constexpr std::uint16_t CG_NOCACHE = 0x40;
// objKind of EX_CTAB.
constexpr std::uint16_t CG_OBJ_TABLE = 1, CG_OBJ_VIEW = 2;
// optKind of EX_ATAB.
constexpr std::uint16_t CG_OPT_CACHE = 0, CG_OPT_LOCK = 1, CG_OPT_FILLFACTOR = 2;

// EX_CTAB, EX_ATAB and EX_ACOL (CREATE VIEW and SELECT INTO's temporary
// table build EX_CTAB nodes too). Names blank padded; an owner of eight
// zero bytes is none.
struct TableNode {
    ex_t hdr;
    char tbName[CG_NAME_LEN];
    char owner[CG_OWNER_LEN];
    char tsName[CG_NAME_LEN];
    ColumnDesc* colArr;
    std::uint16_t nCol;
    std::uint16_t objKind;          // EX_CTAB: CG_OBJ_*; EX_ATAB: optKind (CG_OPT_*)
    std::uint16_t lockMode;         // EX_CTAB: CG_LOCK_* | CG_NOCACHE; EX_ATAB: optValue
    std::uint16_t nDep;
    ScaDependEntry* depArr;         // views: the objects read
    std::int32_t treeLen;
    unsigned char* tree;            // views: the stored linear query tree
    std::int32_t serialCol;         // 1-based, 0 none
    std::int32_t serialStart;
    std::int32_t fillFactor;
    char* viewText;                 // views: the stored (rewritten) text, NUL-terminated
    unsigned char* chkPred;         // the compiled table CHECK, or none
    std::int32_t chkPredLen;
    std::uint16_t noChk;
    char* chkText;
    std::uint16_t chkLen;
    std::uint16_t chkType;          // 2 (CHAR)
    // CREATE TABLE and ADD COLUMN: the columns' CHECKs, one per column row,
    // whose long values the executor stores (none for other nodes and for
    // the temporary table of SELECT INTO).
    CgColumnCheck* colChk;
};
inline std::uint16_t& cgOptKind(TableNode* n) { return n->objKind; }
inline std::uint16_t& cgOptValue(TableNode* n) { return n->lockMode; }

// EX_DTAB, EX_DVIEW and EX_DDOM.
struct DropNode {
    ex_t hdr;
    char objName[CG_NAME_LEN];
    char owner[CG_OWNER_LEN];
};

// EX_CDOM.
struct DomainNode {
    ex_t hdr;
    std::uint16_t type, len, pre, sca;
    char domName[CG_NAME_LEN];
    char owner[CG_OWNER_LEN];
    unsigned char* chkPred;         // compiled CHECK, or none
    std::int32_t chkPredLen;
    std::uint16_t noDef;
    unsigned char defBinInline[12]; // fixed-size types
    unsigned char* defBin;          // points to defBinInline or to separate memory
    std::uint16_t defBinLen;
    std::uint16_t defType;          // 13 for DEFAULT NULL
    std::uint16_t noChk;
    char* chkText;
    std::uint16_t chkLen;
    std::uint16_t chkType;
    std::uint16_t noDef2;
    char* defText;
    std::uint16_t defTextLen;
    std::uint16_t defTextType;
    std::uint16_t defIsFunc;
};

void cgCreateTable(SCMD* stmt, pn_t* node, ex_t** root);
// node: the DROP statement's object (TABLE or VIEW).
void cgDropTable(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropDomain(SCMD* stmt, pn_t* node, ex_t** root);
// node: the ALTER statement (table name, action).
void cgAlterTable(SCMD* stmt, pn_t* node, ex_t** root);
void cgAddColumn(SCMD* stmt, pn_t* node, ex_t** root);
// dom: the domain's query-tree node the front end built from node.
void cgCreateDomain(SCMD* stmt, pn_t* node, ex_t** root);

// CREATE VIEW: an EX_CTAB node of a view. node: the VIEW object.
void cgCreateView(SCMD* stmt, pn_t* node, ex_t** root);

// Shared by the generators of this family: a zeroed block of size bytes in
// the statement's executor chain (5001 raised), and the type service the
// query-tree builders call for CREATE DOMAIN and CREATE VIEW.
void* cgTabAlloc(SCMD* stmt, std::size_t size);
struct TypeDesc;
void cgTabTypeHook(SCMD* stmt, const pn_t* type, TypeDesc* out, unsigned char domainId[8]);

// Installs the generators of these statements and of CREATE VIEW.
void cgInstallTableGenerators();
void cgInstallViewGenerator();
