// Generators of the storage, function, synonym, check and move statements:
// CREATE and DROP TABLESPACE, turning automatic extension off, adding and
// resizing data files, CREATE [BUILTIN] FUNCTION, CREATE and DROP SYNONYM,
// CHECK and MOVE FILE OBJECT. Each builds exactly one node from the parse
// tree; no catalog row is read or written and the engine is not asked. Names
// are blank-padded to their fields; a longer name is refused.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"

struct pn_t;

constexpr int CG_MAX_FUNC_PARAMS = 8;

// EX_CTS: element 0 is the first data file, the others follow in list order.
struct TablespaceNode {
    ex_t hdr;
    std::uint16_t fgAutoExt;
    char tsName[18];
    char* fileName;              // nFile names of 18 characters
    std::uint16_t* fileType;     // nFile types: 1 data, 2 blob
    std::uint16_t nFile;
};
// EX_DTS and EX_ALTS.
struct TablespaceNameNode {
    ex_t hdr;
    char tsName[18];
};
// EX_AFIL.
struct AddFileNode {
    ex_t hdr;
    std::uint16_t fileType;
    char tsName[18];
    char fileName[18];
};
// EX_ALTFILE (resize a file).
struct AlterFileNode {
    ex_t hdr;
    std::uint32_t nPage;
    char fileName[18];
};
// EX_CFUNC: one column row (type, length, precision, scale) for the result
// and one per parameter.
struct FunctionNode {
    ex_t hdr;
    std::uint16_t mode;
    char libName[18];
    char funcName[18];
    ColumnDesc* retCol;
    ColumnDesc* parmCol;
    std::uint16_t nParm;
};
// EX_CSYN.
struct SynonymNode {
    ex_t hdr;
    char tvName[18];
    char tvOwner[8];
    char synName[18];
    char synOwner[8];
};
// EX_DSYN.
struct DropSynonymNode {
    ex_t hdr;
    char synName[18];
    char synOwner[8];
};
// EX_CHECK.
enum CgCheckKind : std::uint16_t {
    CG_CHK_TABLESPACE = 10,
    CG_CHK_FILE = 11,
    CG_CHK_TABLE = 12,
    CG_CHK_INDEX = 13,
    CG_CHK_DATABASE = 17,
    CG_CHK_CATALOG = 18,
};
struct CheckNode {
    ex_t hdr;
    char objName[18];
    char objOwner[8];
    char subName[18];
    std::uint16_t chkTyp;
};
// EX_MOVEFO: the two texts as written, checked when the node runs.
struct MoveNode {
    ex_t hdr;
    std::uint16_t szSrc;
    std::uint16_t szDst;
    char* srcPath;
    char* dstPath;
};

// node: CREATE's or DROP's TABLESPACE object; AUTOEXTEND and DATAFILE
// statements and the others: as the compile driver routes them.
void cgCreateTablespace(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropTablespace(SCMD* stmt, pn_t* node, ex_t** root);
void cgAlterTablespace(SCMD* stmt, pn_t* node, ex_t** root);
void cgFileStatement(SCMD* stmt, pn_t* node, ex_t** root);
void cgCreateFunction(SCMD* stmt, pn_t* node, ex_t** root);
void cgCreateSynonym(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropSynonym(SCMD* stmt, pn_t* node, ex_t** root);
void cgCheckStatement(SCMD* stmt, pn_t* node, ex_t** root);
void cgMoveFileObject(SCMD* stmt, pn_t* node, ex_t** root);

// The type of a function's parameter or result into a column row, by the
// rules of column types (a domain gives its own).
void cgFunctionType(SCMD* stmt, const pn_t* type, ColumnDesc* col);

// Installs the generators of these statements.
void cgInstallStoreGenerators();
