// Generators of the index and key statements.
#include "sql/cg/cgindex.h"

#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgkeyint.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"

using cgkey::fail;

namespace {

// The table of a qualified name (name, owner); the owner stays zero bytes
// when none is written.
void tableName(SCMD* st, const pn_t* qualified, char* name, char* owner) {
    // A null qualified name gives a blank table name and a zero owner. The last argument matters
    // only when the owner is absent: a written owner is padded with blanks, not zeros.
    cgkey::copyName(st, name, qualified != nullptr ? pnChild(qualified, 0) : nullptr, SCA_NAME_LEN);
    cgkey::copyName(st, owner, qualified != nullptr ? pnChild(qualified, 1) : nullptr, SCA_OWNER_LEN, true);
}

// The owner checks on the table being indexed, dropped from or altered are skipped when this bit
// is set. The check on a foreign key's parent table ignores it.
bool systemBit(const SCMD* st) { return (st->session->optionWord & SDCB_OPT_SYSTEM) != 0; }

// Key columns of a list of names or of key items (name, direction).
ColumnDesc* columnRows(SCMD* st, const pn_t* head, int n, bool items) {
    // The loop below follows the list and not n, so n has to be the list's own length. The rows
    // start zeroed, and just the name and direction are filled in.
    auto* rows = static_cast<ColumnDesc*>(cgkey::allocArray(st, sizeof(ColumnDesc) * static_cast<std::size_t>(n)));
    const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
    int k = 0;
    for (const pn_t* p = head; p != nullptr; p = p->next, ++k) {
        const pn_t* name = items ? pnChild(p, 0) : p;
        char field[SCA_NAME_LEN];
        cgkey::copyName(st, field, name, SCA_NAME_LEN);
        std::memcpy(rows[k].row + SCA_CLR_NAME, field, SCA_NAME_LEN);
        const pn_t* dir = items ? pnChild(p, 1) : nullptr;
        // A plain name list has no direction leaf, and an item may omit it; both give ascending.
        // So TK_DESC stores 7 and everything else 6, in the field cgKeyDirection reads back.
        scaPutInt(rows[k].row, t, 5, dir != nullptr && dir->kind == TK_DESC ? CG_KEY_DESC : CG_KEY_ASC);
    }
    return rows;
}

// Common start of the four index generators. A null idxName leaves the field blank for the caller
// to fill from the statement; a fixed name such as CG_PRIMARY_KEY_NAME is laid over the blanks
// without its terminator.
IndexNode* indexNode(SCMD* st, int code, const pn_t* qualified, const char* idxName) {
    auto* n = static_cast<IndexNode*>(cgkey::allocNode(st, sizeof(IndexNode), code));
    tableName(st, qualified, n->tbName, n->owner);
    std::memset(n->idxName, ' ', SCA_NAME_LEN);
    if (idxName != nullptr) std::memcpy(n->idxName, idxName, std::strlen(idxName));
    // Default for a statement that writes no fill factor; cgCreateIndex replaces it when one is
    // given.
    n->fillFactor = CG_FILL_MAX;
    return n;
}

// ALTER TABLE on a table written as SYSTEM's, without the system bit.
void refuseSystemAlter(SCMD* st, const char* owner) {
    // The owner field must already be filled by tableName. Unlike cgCreateIndex, the session's
    // user name makes no difference here.
    if (!systemBit(st) && secIsSystem(owner)) fail(st, ERR_ALTER_SYS_TAB, __LINE__);
}

// The EX_CIDX slot also serves two statements: ALTER TABLE arrives as the statement node itself,
// CREATE INDEX as its INDEX object, so the node's kind picks the builder.
void genCreateIndex(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    if (node->kind == TK_ALTER) cgPrimaryKey(st, node, root);
    else cgCreateIndex(st, node, root);
}
void genDropIndex(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    if (node->kind == TK_ALTER) cgDropPrimaryKey(st, node, root);
    else cgDropIndex(st, node, root);
}
void genForeignKey(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgForeignKey(st, node, root); }
void genDropForeignKey(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    cgDropForeignKey(st, node, root);
}

}  // namespace

// Meant for rows made by columnRows, which hold 6 or 7 in this field, so the narrowing loses
// nothing.
std::int16_t cgKeyDirection(const ColumnDesc& c) {
    return static_cast<std::int16_t>(scaGetInt(c.row, SystemCatalogTable[SCA_SYSCOLUMN], 5));
}

void cgCreateIndex(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* keys = pnChild(node, 4);
    const pn_t* fill = pnChild(node, 5);
    IndexNode* n = indexNode(st, EX_CIDX, pnChild(node, 3), nullptr);
    // Replaces the blanks indexNode left. A name that is too long raises an error here, before the
    // owner is checked.
    cgkey::copyName(st, n->idxName, pnChild(node, 2), SCA_NAME_LEN);
    // An index on a SYSTEM table needs either the system bit or a session user that is itself
    // SYSTEM.
    if (!systemBit(st) && secIsSystem(n->owner) && !secIsSystem(st->session->userName))
        fail(st, ERR_CRE_IDX_ON_SYS_TAB, __LINE__);
    if (fill != nullptr) {
        const std::int32_t f = pnInt(fill);
        // Both limits are allowed: 50 and 100 pass, 49 and 101 are refused. The range text is
        // formatted before the error is raised so that it can go with it.
        if (f < CG_FILL_MIN || f > CG_FILL_MAX) {
            svFormatErrorText2(st, ": %d ~ %d", CG_FILL_MIN, CG_FILL_MAX);
            fail(st, ERR_INV_FILL_FACTOR, __LINE__, f);
        }
        n->fillFactor = static_cast<std::uint16_t>(f);
    }
    n->idxFlags = pnChild(node, 0) != nullptr ? CG_IDX_UNIQUE : 0;
    // Counted before the rows are built, because the count sizes their array.
    const int count = cgkey::listLength(keys);
    n->nCol = static_cast<std::uint16_t>(count);
    n->colArr = columnRows(st, keys, count, true);
    *root = &n->hdr;
}

void cgDropIndex(SCMD* st, pn_t* node, ex_t** root) {
    IndexNode* n = indexNode(st, EX_DIDX, pnChild(node, 1), nullptr);
    cgkey::copyName(st, n->idxName, pnChild(node, 0), SCA_NAME_LEN);
    // Being the SYSTEM user is not enough here, as it is in cgCreateIndex; the system bit is
    // required.
    if (!systemBit(st) && secIsSystem(n->owner)) fail(st, ERR_DROP_IDX_ON_SYS_TAB, __LINE__);
    n->dropKind = CG_DROP_INDEX;
    *root = &n->hdr;
}

void cgPrimaryKey(SCMD* st, pn_t* node, ex_t** root) {
    // Child 1 of the ALTER statement is the action, and the action's first child heads the column
    // list.
    const pn_t* cols = pnChild(pnChild(node, 1), 0);
    IndexNode* n = indexNode(st, EX_CIDX, pnChild(node, 0), CG_PRIMARY_KEY_NAME);
    refuseSystemAlter(st, n->owner);
    // The two bits give 3: a primary key is also a unique index.
    n->idxFlags = CG_IDX_UNIQUE | CG_IDX_PRIMARY;
    const int count = cgkey::listLength(cols);
    n->nCol = static_cast<std::uint16_t>(count);
    // The list holds bare names and not (name, direction) items, so each key column becomes
    // ascending.
    n->colArr = columnRows(st, cols, count, false);
    *root = &n->hdr;
}

void cgDropPrimaryKey(SCMD* st, pn_t* node, ex_t** root) {
    // The statement gives no index name; the fixed one identifies the index to drop.
    IndexNode* n = indexNode(st, EX_DIDX, pnChild(node, 0), CG_PRIMARY_KEY_NAME);
    refuseSystemAlter(st, n->owner);
    n->dropKind = CG_DROP_PRIMARY;
    *root = &n->hdr;
}

void cgForeignKey(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* fk = pnChild(node, 1);
    auto* n = static_cast<ForeignKeyNode*>(cgkey::allocNode(st, sizeof(ForeignKeyNode), EX_CFK));
    tableName(st, pnChild(node, 0), n->tbName, n->owner);
    // Only the altered table is excused by the system bit; the parent table gets its own check
    // below.
    refuseSystemAlter(st, n->owner);
    cgkey::copyName(st, n->fkName, pnChild(fk, 0), SCA_NAME_LEN);
    tableName(st, pnChild(fk, 2), n->refTable, n->refOwner);
    // Checked whatever the system bit: no key may reference the catalog.
    if (secIsSystem(n->refOwner)) fail(st, ERR_FK_REF_SYSTEM_TBL, __LINE__);
    const pn_t* cols = pnChild(fk, 1);
    const pn_t* refCols = pnChild(fk, 3);
    const int count = cgkey::listLength(cols);
    // Two columns against three parent columns are refused, with both counts in the error. Without
    // a parent list there is nothing to compare, and refColArr and nRefCol keep the zeros of the
    // allocation.
    if (refCols != nullptr && cgkey::listLength(refCols) != count)
        fail(st, ERR_FK_COL_MISMATCH, __LINE__, count, cgkey::listLength(refCols));
    n->nCol = static_cast<std::uint16_t>(count);
    n->colArr = columnRows(st, cols, count, false);
    if (refCols != nullptr) {
        n->refColArr = columnRows(st, refCols, count, false);
        n->nRefCol = static_cast<std::uint16_t>(count);
    }
    *root = &n->hdr;
}

void cgDropForeignKey(SCMD* st, pn_t* node, ex_t** root) {
    // The key's name sits two levels down: the action's first child holds it as its own child 0.
    const pn_t* fk = pnChild(pnChild(node, 1), 0);
    // Shares the record of cgForeignKey; the column and parent fields stay zero, since a drop
    // needs just the table and the key's name.
    auto* n = static_cast<ForeignKeyNode*>(cgkey::allocNode(st, sizeof(ForeignKeyNode), EX_DFK));
    tableName(st, pnChild(node, 0), n->tbName, n->owner);
    refuseSystemAlter(st, n->owner);
    cgkey::copyName(st, n->fkName, pnChild(fk, 0), SCA_NAME_LEN);
    *root = &n->hdr;
}

void cgInstallIndexGenerators() {
    cgSetGenerator(EX_CIDX, genCreateIndex);
    cgSetGenerator(EX_DIDX, genDropIndex);
    cgSetGenerator(EX_CFK, genForeignKey);
    cgSetGenerator(EX_DFK, genDropForeignKey);
}
