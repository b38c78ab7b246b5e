// Execution of the index and key statements.
#include "sql/ex/exindex.h"

#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgindex.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exmain.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/ex/exindex";
using namespace sca;

// Foreign-key row columns.
enum : int { FK_TBL = 1, FK_PK_TBL, FK_OWNER, FK_PK_OWNER, FK_ID, FK_NEXT, FK_COLS, FK_PK_COLS, FK_NAME };

const SysCatRow& tableRow() { return SystemCatalogTable[SCA_SYSTABLE]; }
const SysCatRow& indexRow() { return SystemCatalogTable[SCA_SYSINDEX]; }
const SysCatRow& fkRow() { return SystemCatalogTable[SCA_SYSFOREIGNKEY]; }

// The owner is a fixed-width field, and one with nothing but zero bytes counts as not written.
bool hasOwner(const char* owner) {
    for (int i = 0; i < SCA_OWNER_LEN; ++i)
        if (owner[i] != '\0') return true;
    return false;
}

// The descriptor of a node's table: the written owner, else the current
// user's.
int getDesc(SCMD* st, const char* owner, const char* name, TableDesc** d) {
    // Each buffer has one byte more than the field and starts zeroed, so even a name filling the
    // whole field stays terminated.
    char o[SCA_OWNER_LEN + 1] = {}, n[SCA_NAME_LEN + 1] = {};
    exkey::fieldText(name, SCA_NAME_LEN, n);
    if (hasOwner(owner)) exkey::fieldText(owner, SCA_OWNER_LEN, o);
    return tdcGet(st->session, hasOwner(owner) ? o : nullptr, n, d);
}

// Identifies the table to the engine. The index calls take it by non-const pointer and their
// callers store id.ver in the table row afterwards, so the same id must be kept until that row is
// written.
CiTableId tableId(const TableDesc* d) {
    CiTableId id{};
    id.oid = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(id.ver, d->tbRow + SCA_TBR_VERSION, 8);
    return id;
}

// Compares the full field width without looking for a terminator, so both sides must be that long
// and padded alike.
bool sameName(const unsigned char* field, const char* name) { return std::memcmp(field, name, SCA_NAME_LEN) == 0; }

// Searches by the stored column number, not by array position; null when the table has no such
// column.
const unsigned char* columnOf(const TableDesc* d, int colNo) {
    const int n = scaDescNumCol(d);
    for (int i = 0; i < n; ++i)
        if (d->cols[i].row[SCA_CLR_ORDER] == colNo) return d->cols[i].row;
    return nullptr;
}
int sdtOf(const unsigned char* col) { return static_cast<std::int16_t>(leGet16(col + SCA_CLR_SDT)); }
int lengthOf(const unsigned char* col) { return static_cast<std::int32_t>(leGet32(col + SCA_CLR_LENGTH)); }

// The column named for uniqueness holds the whole flag word, in which the primary and unique bits
// are tested separately.
int indexFlags(const IndexDesc& x) { return static_cast<std::int16_t>(leGet16(x.row + SCA_IXR_UNIQUE)); }
int indexCols(const IndexDesc& x) { return static_cast<std::int16_t>(leGet16(x.row + SCA_IXR_NUM_COL)); }

// A temporary table's private copy with room for one index more than it
// has: header, columns, indexes and constraint record in a block of its own.
int privateCopy(SDCB* s, const TableDesc* d, TableDesc** out) {
    *out = nullptr;
    const int nCol = scaDescNumCol(d);
    const int nIdx = scaDescNumIndex(d);
    const int consSize = static_cast<std::int16_t>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE));
    // The parts lie back to back in this order. A table with 3 columns and 2 indexes needs the
    // header, 3 column and 3 index descriptors, then the constraint record if there is one.
    const std::size_t size = sizeof(TableDesc) + sizeof(ColumnDesc) * static_cast<std::size_t>(nCol) +
                             sizeof(IndexDesc) * static_cast<std::size_t>(nIdx + 1) +
                             static_cast<std::size_t>(consSize > 0 && d->constraints != nullptr ? consSize : 0);
    // A null key has the heap start a command list for this block alone, so releaseCopy can free
    // it without touching other memory.
    HeapCmdList* key = nullptr;
    void* mem = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, size, &mem, &key);
    if (rc != 0) return rc;
    // The clearing leaves the spare index slot empty and the constraints pointer null when no
    // record is copied below.
    std::memset(mem, 0, size);
    auto* c = static_cast<TableDesc*>(mem);
    c->rowId = d->rowId;
    c->reserved = d->reserved;
    std::memcpy(c->tsRow, d->tsRow, sizeof c->tsRow);
    std::memcpy(c->tbRow, d->tbRow, sizeof c->tbRow);
    auto* p = static_cast<unsigned char*>(mem) + sizeof(TableDesc);
    c->cols = reinterpret_cast<ColumnDesc*>(p);
    std::memcpy(c->cols, d->cols, sizeof(ColumnDesc) * static_cast<std::size_t>(nCol));
    p += sizeof(ColumnDesc) * static_cast<std::size_t>(nCol);
    c->indexes = reinterpret_cast<IndexDesc*>(p);
    if (nIdx > 0) std::memcpy(c->indexes, d->indexes, sizeof(IndexDesc) * static_cast<std::size_t>(nIdx));
    p += sizeof(IndexDesc) * static_cast<std::size_t>(nIdx + 1);
    if (consSize > 0 && d->constraints != nullptr) {
        c->constraints = p;
        std::memcpy(c->constraints, d->constraints, static_cast<std::size_t>(consSize));
    }
    // The key must travel with the copy, as releaseCopy frees the block through it.
    c->memKey = key;
    *out = c;
    return 0;
}

// The copy takes the place of the cached descriptor.
int swapInCopy(SDCB* s, TableDesc* old, TableDesc* copy) {
    // If the removal fails, the copy is not inserted. If the insertion fails, the old descriptor
    // has already left the cache. In both cases the copy still belongs to the caller, which
    // releases it.
    const int rc = tdcRemove(s, old);
    if (rc != 0) return rc;
    return tdcInsert(s, copy);
}

void releaseCopy(SDCB* s, TableDesc* copy) {
    if (copy != nullptr) utHeapFree(s->heap, HEAP_LVL_CMD, &copy->memKey);
}

// The position in the descriptor's index array, or -1 when no index has that name.
int findIndex(const TableDesc* d, const char* name) {
    const int n = scaDescNumIndex(d);
    for (int i = 0; i < n; ++i)
        if (sameName(d->indexes[i].row + SCA_IXR_NAME, name)) return i;
    return -1;
}

// The key bytes and length of an index's columns; 0 or the code with its
// text in the session.
int buildKey(SDCB* s, const TableDesc* d, bool primary, int nCol, const ColumnDesc* cols, std::uint8_t* key) {
    // A table's serial column is exempt from the primary key's null check further down.
    const int serialCol = static_cast<std::int32_t>(leGet32(d->tbRow + SCA_TBR_SERIAL_COL));
    int keyLen = 0;
    for (int k = 0; k < nCol; ++k) {
        const char* name = reinterpret_cast<const char*>(cols[k].row + SCA_CLR_NAME);
        int colNo = 0;
        int rc = scaFindColumn(s, d, name, &colNo);
        if (rc != 0) return rc;
        char shown[SCA_NAME_LEN + 1];
        exkey::fieldText(name, SCA_NAME_LEN, shown);
        // The number shares its key byte with the direction bit, and readers take it back with the
        // mask 0x7F, so it has to stay within a limit.
        if (colNo > EX_MAX_KEY_COL_NO) {
            svFormatErrorText2(s, ": %d", EX_MAX_KEY_COL_NO);
            return ERR_INV_COL_NO_IN_INDEX;
        }
        for (int j = 0; j < k; ++j) {
            // The mask drops the direction, so naming a column once ascending and once descending
            // is still a duplicate.
            if ((key[j] & 0x7F) == colNo) {
                svFormatErrorText2(s, ": %s", shown);
                return ERR_DUPLICATE_COLUMN;
            }
        }
        const unsigned char* col = columnOf(d, colNo);
        if (col == nullptr) return ERR_INV_NCOL;
        const int sdt = sdtOf(col);
        if (sdt == SDT_LCHR || sdt == SDT_LBIN || sdt == SDT_FILE) {
            svFormatErrorText2(s, ": %s", shown);
            return ERR_CRE_INDEX_ON_BLOB;
        }
        const bool nullable = leGet16(col + SCA_CLR_NULLABLE) != 0;
        // A primary key refuses nullable columns, except the serial column and columns of the
        // serial type. Other indexes accept them.
        if (primary && nullable && colNo != serialCol && sdt != SDT_SERIAL) {
            svFormatErrorText2(s, ": %s", shown);
            return ERR_PK_ON_NULL_COL;
        }
        // Column 3 is stored as plain 3 when ascending, and as 3 with EX_KEY_DESC_BIT set when
        // descending.
        key[k] = static_cast<std::uint8_t>(colNo | (cgKeyDirection(cols[k]) == CG_KEY_DESC ? EX_KEY_DESC_BIT : 0));
        // An SDT_VAR column adds nothing of its declared length here; it counts just through the 2
        // bytes per column added below.
        if (sdt != SDT_VAR) keyLen += lengthOf(col);
    }
    // Two fixed columns of 4 and 20 bytes give 24 + 2 * 2 + 12 = 40, and this total is what the
    // limit applies to.
    keyLen += 2 * nCol + 12;
    if (keyLen > EX_MAX_KEY_LEN) {
        svFormatErrorText2(s, " key length is %d, maximum key length is %d", keyLen, EX_MAX_KEY_LEN);
        return ERR_IDX_KEY_LONG;
    }
    return 0;
}

// The engine calls in this code may answer ERR_NO_MORE_REC on success, so it is turned into 0
// here; other codes pass unchanged.
int engineOk(int rc) { return rc == 0 || rc == ERR_NO_MORE_REC ? 0 : rc; }

// A table's SYSTABLE row after a change of its index chain.
int writeTable(SDCB* s, TableDesc* d, const unsigned char* tb, std::uint32_t mask) {
    // The mask has one bit per catalog column, 1 << column number. A column changed in tb but left
    // out of the mask is not announced as changed.
    return scaUpdateSysRow(s, SCA_SYSTABLE, d->rowId, tb, mask);
}

// This and indexNamed are the match callbacks for exkey::findInChain, which hands them a raw
// catalog row and the name sought.
bool fkNamed(const unsigned char* row, const void* name) {
    return sameName(row + scaColumnOffset(fkRow(), FK_NAME), static_cast<const char*>(name));
}
bool indexNamed(const unsigned char* row, const void* name) {
    return sameName(row + scaColumnOffset(indexRow(), IX_NAME), static_cast<const char*>(name));
}

int checkKindOnTable(SDCB* s, TableDesc* d, int kind) { return secCheckPrivilege(s, d, nullptr, 0, 0, kind); }

// The index privileges: ALTER for the primary key, INDEX for every index.
int indexRights(SDCB* s, TableDesc* d, const char* name) {
    // The primary key is recognised by its fixed, blank-padded name rather than by a flag. Having
    // passed ALTER, it goes on to the INDEX check as well, so it needs both.
    if (sameName(reinterpret_cast<const unsigned char*>(name), "PrimaryKey        ")) {
        const int rc = checkKindOnTable(s, d, PRIV_ALTER);
        if (rc != 0) return rc;
    }
    return checkKindOnTable(s, d, PRIV_INDEX);
}

}  // namespace

// Position matters and direction does not: key bytes 0x82, 1 match the columns 2, 1 but not 1, 2.
int exKeyMatch(const std::uint8_t* key, const std::uint8_t* cols, int count) {
    for (int i = 0; i < count; ++i)
        if ((key[i] & 0x7F) != cols[i]) return 0;
    return 1;
}

// Works in the order checks, engine, catalog, cache. The checks come first because they change
// nothing, while the catalog row needs the identifier the engine returns. On success d has been
// taken out of the descriptor cache, either replaced by a copy or removed, so the caller must
// fetch the table again before using it.
int exCreateIndex(SDCB* s, TableDesc* d, const char* name, int flags, int nCol, const ColumnDesc* cols,
                  int fillFactor) {
    const bool temp = scaDescIsTemp(d);
    const bool primary = (flags & CG_IDX_PRIMARY) != 0;
    // Checked before buildKey runs, because the key array below has EX_MAX_KEY_COLS bytes.
    if (nCol > EX_MAX_KEY_COLS) {
        svFormatErrorText2(s, ": %d", EX_MAX_KEY_COLS);
        return ERR_TOO_MANY_COL_IN_INDEX;
    }
    if (nCol <= 0) return ERR_SQL_INTERNAL;
    if (fillFactor < CG_FILL_MIN || fillFactor > CG_FILL_MAX) {
        svFormatErrorText2(s, ": %d ~ %d", CG_FILL_MIN, CG_FILL_MAX);
        return ERR_INV_FILL_FACTOR;
    }
    if (findIndex(d, name) >= 0) return primary ? ERR_DUPLICATE_PK : ERR_DUPLICATE_INDEX;
    std::uint8_t key[EX_MAX_KEY_COLS] = {};
    int rc = buildKey(s, d, primary, nCol, cols, key);
    if (rc != 0) return rc;
    // The name check above catches a primary key of the same name; this scan of the flags finds
    // one under any other name.
    if (primary) {
        const int n = scaDescNumIndex(d);
        for (int i = 0; i < n; ++i)
            if ((indexFlags(d->indexes[i]) & CG_IDX_PRIMARY) != 0) return ERR_DUPLICATE_PK;
    }
    CiTableId id = tableId(d);
    OID ixId{};
    // Unique and primary indexes go to the engine with the same kind code, other indexes with a
    // second one. The primary flag itself is kept in the catalog row.
    rc = engineOk(ciCreateIndex(s->rb, &id, (flags & (CG_IDX_UNIQUE | CG_IDX_PRIMARY)) != 0 ? 9 : 10, nCol, key,
                                fillFactor, &ixId));
    if (rc != 0) return rc;

    const SysCatRow& x = indexRow();
    const SysCatRow& b = tableRow();
    unsigned char row[SCA_INDEX_ROW_LEN] = {};
    scaPutText(row, x, IX_NAME, name);
    scaPutText(row, x, IX_TABLE, scaDescName(d));
    scaPutText(row, x, IX_OWNER, scaDescOwner(d));
    scaPutInt(row, x, IX_UNIQUE, flags);
    scaPutInt(row, x, IX_NUM_COL, nCol);
    scaPutOid(row, x, IX_ID, ixId);
    // The new index becomes the head of the table's chain, so its next is the former first index.
    scaPutOid(row, x, IX_NEXT, scaGetOid(d->tbRow, b, TB_FIRST_INDEX));
    scaPutBytes(row, x, IX_KEYS, key, nCol);
    // The loop relies on the columns from IX_NUM_PAGE to IX_CLSTR_COUNT being numbered without
    // gaps, and sets each to -1.
    for (int k = IX_NUM_PAGE; k <= IX_CLSTR_COUNT; ++k) scaPutInt(row, x, k, -1);
    ScaTime now{};
    rc = scaNow(&now);
    if (rc != 0) return rc;
    // The creation time is kept to the whole second.
    now.usec = 0;
    scaPutTime(row, x, IX_CREATED, now);

    // A temporary table gets no catalog rows here: its indexes live in the descriptor alone, which
    // is why that is replaced rather than dropped and read again.
    if (temp) {
        TableDesc* copy = nullptr;
        rc = privateCopy(s, d, &copy);
        if (rc != 0) return rc;
        const int n = scaDescNumIndex(d);
        // The spare slot of the copy lets all n descriptors move up by one. The new index then
        // takes slot 0, matching its place at the head of a catalog chain.
        std::memmove(copy->indexes + 1, copy->indexes, sizeof(IndexDesc) * static_cast<std::size_t>(n));
        std::memcpy(copy->indexes[0].row, row, sizeof row);
        lePut16(copy->tbRow + SCA_TBR_NUM_INDEX, static_cast<std::uint16_t>(n + 1));
        std::memcpy(copy->tbRow + SCA_TBR_VERSION, id.ver, 8);
        rc = swapInCopy(s, d, copy);
        if (rc != 0) releaseCopy(s, copy);
        return rc;
    }
    OID at{};
    // The index row goes in first, because the table row below needs its address for
    // TB_FIRST_INDEX.
    rc = scaInsertSysRow(s, SCA_SYSINDEX, &at, row);
    if (rc != 0) return rc;
    // The changes go into a local copy of the row, so the cached descriptor is not half changed if
    // the write fails.
    unsigned char tb[SCA_TABLE_ROW_LEN];
    std::memcpy(tb, d->tbRow, sizeof tb);
    scaPutBytes(tb, b, TB_VERSION, id.ver, 8);
    scaPutInt(tb, b, TB_NUM_INDEX, scaDescNumIndex(d) + 1);
    scaPutOid(tb, b, TB_FIRST_INDEX, at);
    rc = writeTable(s, d, tb, (1u << TB_VERSION) | (1u << TB_NUM_INDEX) | (1u << TB_FIRST_INDEX));
    // The descriptor goes out of the cache whether or not the write worked, since its index list
    // no longer matches what the engine holds. The write's code takes precedence over that of the
    // removal.
    const int gone = tdcRemove(s, d);
    return rc != 0 ? rc : gone;
}

// Removes the index from the engine first, then from the descriptor of a temporary table or from
// the catalog chain of any other. As with creation, d must not be used after success.
int exDropIndex(SDCB* s, TableDesc* d, const char* name, int dropKind) {
    const bool temp = scaDescIsTemp(d);
    const bool askPrimary = dropKind == CG_DROP_PRIMARY;
    const int i = findIndex(d, name);
    if (i < 0) return askPrimary ? ERR_NO_PK_TO_DROP : ERR_INVALID_INDEX;
    const bool isPrimary = (indexFlags(d->indexes[i]) & CG_IDX_PRIMARY) != 0;
    // The two forms of the statement do not mix: the primary key goes with CG_DROP_PRIMARY alone,
    // and that form accepts no other index.
    if (askPrimary && !isPrimary) return ERR_DROP_PK_ON_NORMAL_IDX;
    if (!askPrimary && isPrimary) return ERR_CANNOT_DROP_PK_THIS_WAY;
    CiTableId id = tableId(d);
    const OID ixId = oidDecode(d->indexes[i].row + SCA_IXR_ID);
    int rc = engineOk(ciDropIndex(s->rb, &id, &ixId));
    if (rc != 0) return rc;
    const int n = scaDescNumIndex(d);

    if (temp) {
        TableDesc* copy = nullptr;
        rc = privateCopy(s, d, &copy);
        if (rc != 0) return rc;
        // Closes the gap. With n = 3 and i = 1 one descriptor moves from slot 2 to slot 1; for the
        // last index the length is 0 and nothing moves.
        std::memmove(copy->indexes + i, copy->indexes + i + 1, sizeof(IndexDesc) * static_cast<std::size_t>(n - i - 1));
        lePut16(copy->tbRow + SCA_TBR_NUM_INDEX, static_cast<std::uint16_t>(n - 1));
        std::memcpy(copy->tbRow + SCA_TBR_VERSION, id.ver, 8);
        rc = swapInCopy(s, d, copy);
        if (rc != 0) releaseCopy(s, copy);
        return rc;
    }
    const SysCatRow& b = tableRow();
    const SysCatRow& x = indexRow();
    unsigned char row[SCA_INDEX_ROW_LEN];
    OID at{}, before{};
    // Yields the row, its address, and the address of the row before it, which stays null when the
    // index is the head of the chain.
    rc = exkey::findInChain(s, SCA_SYSINDEX, IX_NEXT, scaGetOid(d->tbRow, b, TB_FIRST_INDEX), indexNamed, name, &at,
                            row, &before);
    if (rc == ERR_NO_MORE_REC) rc = ERR_INV_NCOL;   // in the descriptor but not in the chain
    if (rc != 0) return rc;
    const OID next = scaGetOid(row, x, IX_NEXT);
    unsigned char tb[SCA_TABLE_ROW_LEN];
    std::memcpy(tb, d->tbRow, sizeof tb);
    scaPutBytes(tb, b, TB_VERSION, id.ver, 8);
    scaPutInt(tb, b, TB_NUM_INDEX, n - 1);
    // The head is referenced by the table row itself, so TB_FIRST_INDEX changes along with the
    // version and the count.
    if (oidIsNull(before)) {
        scaPutOid(tb, b, TB_FIRST_INDEX, next);
        rc = writeTable(s, d, tb, (1u << TB_VERSION) | (1u << TB_NUM_INDEX) | (1u << TB_FIRST_INDEX));
    } else {
        unsigned char prev[SCA_INDEX_ROW_LEN];
        rc = scaReadSysRow(s, SCA_SYSINDEX, before, prev);
        // Here the predecessor's next is what refers to the index, so it skips to the following
        // row. The table's first index stays as it is, and its bit is left out of the mask.
        if (rc == 0) {
            scaPutOid(prev, x, IX_NEXT, next);
            rc = scaUpdateSysRow(s, SCA_SYSINDEX, before, prev, 1u << IX_NEXT);
        }
        if (rc == 0) rc = writeTable(s, d, tb, (1u << TB_VERSION) | (1u << TB_NUM_INDEX));
    }
    // The row is deleted after it has been unlinked, so the chain does not lead to a deleted row
    // in between.
    if (rc == 0) rc = scaDeleteSysRow(s, SCA_SYSINDEX, at);
    const int gone = tdcRemove(s, d);
    return rc != 0 ? rc : gone;
}

// Searches the chain starting at head, and passes null for the predecessor because this lookup
// does not unlink. createForeignKey reads ERR_NO_MORE_REC as "no key of that name".
int exFindForeignKey(SDCB* s, const char* name, const OID& head, OID* at, unsigned char* row) {
    return exkey::findInChain(s, SCA_SYSFOREIGNKEY, FK_NEXT, head, fkNamed, name, at, row, nullptr);
}

// Each step runs while rc is still 0, so the first failure is the one recorded. The view check
// precedes the privilege check, and nothing is created until both have passed.
int exOpenCreateIndex(SCMD* st, ex_t* node) {
    const auto* n = reinterpret_cast<const IndexNode*>(node);
    SDCB* s = st->session;
    exkey::begin(st);
    ExStmtBracket bracket(st);
    TableDesc* d = nullptr;
    int rc = getDesc(st, n->owner, n->tbName, &d);
    if (rc == 0 && scaDescIsView(d)) rc = ERR_NOT_ALLOW_VIEW_HERE;
    if (rc == 0) rc = indexRights(s, d, n->idxName);
    // This rule is enforced here and not in exCreateIndex, so a direct caller of that function has
    // to apply it itself.
    if (rc == 0 && (n->idxFlags & CG_IDX_PRIMARY) != 0 && scaDescIsTemp(d)) rc = ERR_CRE_PF_ON_TMP_TAB;
    if (rc == 0) rc = exCreateIndex(s, d, n->idxName, n->idxFlags, n->nCol, n->colArr, n->fillFactor);
    return bracket.close(exkey::record(st, rc, __LINE__, kSource));
}

// Follows the pattern of exOpenCreateIndex. Whether the primary key may be dropped this way is
// left to exDropIndex, which compares dropKind with the index's flags.
int exOpenDropIndex(SCMD* st, ex_t* node) {
    const auto* n = reinterpret_cast<const IndexNode*>(node);
    SDCB* s = st->session;
    exkey::begin(st);
    ExStmtBracket bracket(st);
    TableDesc* d = nullptr;
    int rc = getDesc(st, n->owner, n->tbName, &d);
    if (rc == 0 && scaDescIsView(d)) rc = ERR_NOT_ALLOW_VIEW_HERE;
    if (rc == 0) rc = indexRights(s, d, n->idxName);
    if (rc == 0) rc = exDropIndex(s, d, n->idxName, n->dropKind);
    return bracket.close(exkey::record(st, rc, __LINE__, kSource));
}

namespace {

// The column numbers of a list of column rows in table d; the user needs
// REFERENCE on each when refer.
int columnNumbers(SDCB* s, TableDesc* d, const ColumnDesc* cols, int n, bool refer, std::uint8_t* out) {
    for (int k = 0; k < n; ++k) {
        int colNo = 0;
        int rc = scaFindColumn(s, d, reinterpret_cast<const char*>(cols[k].row + SCA_CLR_NAME), &colNo);
        if (rc != 0) return rc;
        // The number has to fit the single byte it is stored in.
        if (colNo > 0xFF) return ERR_INV_COL_NO_IN_INDEX;
        out[k] = static_cast<std::uint8_t>(colNo);
        if (refer) {
            rc = secCheckPrivilege(s, d, nullptr, colNo, 0, PRIV_REFERENCE);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

// The parent's index the key refers to, and the parent's column numbers.
int parentIndex(SDCB* s, const ForeignKeyNode* n, TableDesc* parent, std::uint8_t* pkCols, OID* ixId) {
    const int nIdx = scaDescNumIndex(parent);
    // Without a column list the key refers to the parent's primary key. The column counts must
    // agree: two key columns against a primary key of three end in ERR_FK_COL_MISMATCH.
    if (n->refColArr == nullptr) {
        for (int i = 0; i < nIdx; ++i) {
            const IndexDesc& x = parent->indexes[i];
            if ((indexFlags(x) & CG_IDX_PRIMARY) == 0) continue;
            if (indexCols(x) != n->nCol) return ERR_FK_COL_MISMATCH;
            for (int k = 0; k < n->nCol; ++k) {
                // The key bytes carry the direction bit, which must go before the value can serve
                // as a column number.
                pkCols[k] = static_cast<std::uint8_t>(x.row[SCA_IXR_KEYS + k] & 0x7F);
                const int rc = secCheckPrivilege(s, parent, nullptr, pkCols[k], 0, PRIV_REFERENCE);
                if (rc != 0) return rc;
            }
            *ixId = oidDecode(x.row + SCA_IXR_ID);
            return 0;
        }
        return ERR_NO_PK_IN_PARENT_TBL;
    }
    int rc = columnNumbers(s, parent, n->refColArr, n->nCol, true, pkCols);
    if (rc != 0) return rc;
    // Only an index of exactly these columns makes them unique: a unique
    // index over more columns does not.
    for (int i = 0; i < nIdx; ++i) {
        const IndexDesc& x = parent->indexes[i];
        // The order of the columns counts too: an index on columns 1, 2 does not serve a reference
        // to 2, 1.
        if ((indexFlags(x) & CG_IDX_UNIQUE) == 0 || indexCols(x) != n->nCol) continue;
        if (exKeyMatch(x.row + SCA_IXR_KEYS, pkCols, n->nCol) == 0) continue;
        *ixId = oidDecode(x.row + SCA_IXR_ID);
        return 0;
    }
    return ERR_NO_UNIQ_IDX_AS_PK;
}

// Sets held as soon as the child table's descriptor is found, so that settle can deal with it
// whatever happens later; an earlier failure leaves it null. All checks come before the engine
// call, and the catalog is written after it because the row stores the engine's identifier.
int createForeignKey(SCMD* st, const ForeignKeyNode* n, TableDesc** held) {
    SDCB* s = st->session;
    // The key's column numbers are kept in 16-byte fields.
    if (n->nCol > EX_MAX_KEY_COLS) {
        svFormatErrorText2(s, ": %d", EX_MAX_KEY_COLS);
        return ERR_TOO_MANY_COL_IN_INDEX;
    }
    if (n->nCol <= 0) return ERR_SQL_INTERNAL;
    TableDesc* parent = nullptr;
    int rc = getDesc(st, n->refOwner, n->refTable, &parent);
    if (rc != 0) return rc;
    TableDesc* d = nullptr;
    rc = getDesc(st, n->owner, n->tbName, &d);
    if (rc != 0) return rc;
    *held = d;
    if (scaDescIsTemp(d) || scaDescIsTemp(parent)) return ERR_CRE_PF_ON_TMP_TAB;
    if (scaDescIsView(d) || scaDescIsView(parent)) return ERR_NOT_ALLOW_VIEW_HERE;
    rc = checkKindOnTable(s, d, PRIV_ALTER);
    if (rc != 0) return rc;
    const SysCatRow& b = tableRow();
    const SysCatRow& f = fkRow();
    unsigned char row[EX_FK_ROW_LEN] = {};
    OID at{};
    // The search runs over this table's own chain, so a name has to be unique per table. Finding
    // nothing is the good outcome here, and other codes are real errors.
    rc = exFindForeignKey(s, n->fkName, scaGetOid(d->tbRow, b, TB_FIRST_FK), &at, row);
    if (rc == 0) return ERR_DUPLICATE_FK;
    if (rc != ERR_NO_MORE_REC) return rc;
    std::uint8_t fkCols[EX_MAX_KEY_COLS] = {}, pkCols[EX_MAX_KEY_COLS] = {};
    rc = columnNumbers(s, d, n->colArr, n->nCol, false, fkCols);
    if (rc != 0) return rc;
    OID ixId{};
    rc = parentIndex(s, n, parent, pkCols, &ixId);
    if (rc != 0) return rc;
    // Columns are compared pair by pair in key order, and both type and declared length must
    // agree. A character column of 10 therefore cannot refer to one of 20.
    for (int k = 0; k < n->nCol; ++k) {
        const unsigned char* a = columnOf(d, fkCols[k]);
        const unsigned char* p = columnOf(parent, pkCols[k]);
        if (a == nullptr || p == nullptr) return ERR_INV_NCOL;
        if (sdtOf(a) != sdtOf(p) || lengthOf(a) != lengthOf(p)) return ERR_FK_TYPE_MISMATCH;
    }
    // Const, unlike in the index statements: a foreign key leaves the table's version alone, so
    // just TB_FIRST_FK is written below.
    const CiTableId id = tableId(d);
    OID fkId{};
    rc = engineOk(ciCreateForeignKey(s->rb, &id, n->nCol, fkCols, &ixId, 0, &fkId));
    if (rc != 0) return rc;

    // The duplicate search used this buffer for the rows it read, so it is cleared before the new
    // row is built.
    std::memset(row, 0, sizeof row);
    scaPutText(row, f, FK_TBL, scaDescName(d));
    scaPutText(row, f, FK_PK_TBL, scaDescName(parent));
    scaPutText(row, f, FK_OWNER, scaDescOwner(d));
    scaPutText(row, f, FK_PK_OWNER, scaDescOwner(parent));
    scaPutOid(row, f, FK_ID, fkId);
    // The new key goes in front of the chain, and the table row is pointed at it once its address
    // is known.
    scaPutOid(row, f, FK_NEXT, scaGetOid(d->tbRow, b, TB_FIRST_FK));
    scaPutBytes(row, f, FK_COLS, fkCols, n->nCol);
    scaPutBytes(row, f, FK_PK_COLS, pkCols, n->nCol);
    scaPutText(row, f, FK_NAME, n->fkName);
    rc = scaInsertSysRow(s, SCA_SYSFOREIGNKEY, &at, row);
    if (rc != 0) return rc;
    unsigned char tb[SCA_TABLE_ROW_LEN];
    std::memcpy(tb, d->tbRow, sizeof tb);
    scaPutOid(tb, b, TB_FIRST_FK, at);
    rc = writeTable(s, d, tb, 1u << TB_FIRST_FK);
    // The cached row follows after the catalog accepted the change. With the chain head as the one
    // difference, the descriptor can stay in use instead of being dropped.
    if (rc == 0) std::memcpy(d->tbRow, tb, sizeof tb);
    return rc;
}

// Unlinks the key from the catalog chain, then drops it in the engine, and deletes its row last.
// The row read at the start supplies both the next address and the engine's identifier.
int dropForeignKey(SCMD* st, const ForeignKeyNode* n, TableDesc** held) {
    SDCB* s = st->session;
    TableDesc* d = nullptr;
    int rc = getDesc(st, n->owner, n->tbName, &d);
    if (rc != 0) return rc;
    *held = d;
    if (scaDescIsView(d)) return ERR_NOT_ALLOW_VIEW_HERE;
    rc = checkKindOnTable(s, d, PRIV_ALTER);
    if (rc != 0) return rc;
    const SysCatRow& b = tableRow();
    const SysCatRow& f = fkRow();
    unsigned char row[EX_FK_ROW_LEN] = {};
    OID at{}, before{};
    rc = exkey::findInChain(s, SCA_SYSFOREIGNKEY, FK_NEXT, scaGetOid(d->tbRow, b, TB_FIRST_FK), fkNamed, n->fkName,
                            &at, row, &before);
    if (rc == ERR_NO_MORE_REC) return ERR_INVALID_FK;
    if (rc != 0) return rc;
    const OID next = scaGetOid(row, f, FK_NEXT);
    // A key at the head is unlinked through the table row, in the catalog and then in the cached
    // descriptor. Otherwise the previous key's row is changed and the descriptor needs no update.
    if (oidIsNull(before)) {
        unsigned char tb[SCA_TABLE_ROW_LEN];
        std::memcpy(tb, d->tbRow, sizeof tb);
        scaPutOid(tb, b, TB_FIRST_FK, next);
        rc = writeTable(s, d, tb, 1u << TB_FIRST_FK);
        if (rc == 0) std::memcpy(d->tbRow, tb, sizeof tb);
    } else {
        unsigned char prev[EX_FK_ROW_LEN];
        rc = scaReadSysRow(s, SCA_SYSFOREIGNKEY, before, prev);
        if (rc == 0) {
            scaPutOid(prev, f, FK_NEXT, next);
            rc = scaUpdateSysRow(s, SCA_SYSFOREIGNKEY, before, prev, 1u << FK_NEXT);
        }
    }
    if (rc != 0) return rc;
    const CiTableId id = tableId(d);
    const OID fkId = scaGetOid(row, f, FK_ID);
    rc = engineOk(ciDropForeignKey(s->rb, &id, &fkId));
    if (rc != 0) return rc;
    return scaDeleteSysRow(s, SCA_SYSFOREIGNKEY, at);
}

// After a foreign-key statement: a kept descriptor goes to the front of the
// cache, a failed statement's is dropped.
int settle(SCMD* st, TableDesc* d, int rc) {
    // The statement failed before its table was found, so there is no descriptor to keep or drop.
    if (d == nullptr) return rc;
    // Either way the statement's own code is returned; the result of the removal is ignored so
    // that it cannot hide the first error.
    if (rc == 0) tdcTouch(st->session, d);
    else tdcRemove(st->session, d);
    return rc;
}

}  // namespace

int exOpenCreateForeignKey(SCMD* st, ex_t* node) {
    exkey::begin(st);
    ExStmtBracket bracket(st);
    TableDesc* d = nullptr;
    const int rc = createForeignKey(st, reinterpret_cast<const ForeignKeyNode*>(node), &d);
    // settle runs before the code is recorded and before the bracket closes, so the cache is
    // already in order when the statement ends.
    return bracket.close(exkey::record(st, settle(st, d, rc), __LINE__, kSource));
}

int exOpenDropForeignKey(SCMD* st, ex_t* node) {
    exkey::begin(st);
    ExStmtBracket bracket(st);
    TableDesc* d = nullptr;
    const int rc = dropForeignKey(st, reinterpret_cast<const ForeignKeyNode*>(node), &d);
    return bracket.close(exkey::record(st, settle(st, d, rc), __LINE__, kSource));
}

// Needed before any of these four statements can be generated or run. Each does all its work in
// the open handler, so the other three handlers stay null.
void exInstallIndexStatements() {
    cgInstallIndexGenerators();
    exSetHandlers(EX_CIDX, ExHandlers{exOpenCreateIndex, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DIDX, ExHandlers{exOpenDropIndex, nullptr, nullptr, nullptr});
    exSetHandlers(EX_CFK, ExHandlers{exOpenCreateForeignKey, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DFK, ExHandlers{exOpenDropForeignKey, nullptr, nullptr, nullptr});
}
