// INSERT ... SELECT and result set generation: the query under an EX_TEMP
// that writes its rows into the target table, the column map that converts
// each delivered column to the table's column, and the compile-time checks
// of the target's columns.
#include "sql/cg/cginto.h"

#include <cstring>

#include "sql/cg/cgdml.h"
#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgtab.h"
#include "sql/ex/expbind.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/cginto";
// The shorter of the two name widths, so that copying a query tree name into a catalog name
// neither reads past the source nor writes past the target.
constexpr int kNameCopy = static_cast<int>(QT_NAME_LEN) < CG_NAME_LEN ? static_cast<int>(QT_NAME_LEN) : CG_NAME_LEN;

// Takes the line before the error code, the reverse of cgkey::fail.
[[noreturn]] void fail(SCMD* st, int line, int code, int v1 = 0, int v2 = 0) { cgFail(st, kSource, line, code, v1, v2); }

bool isLong(int sdt) { return sdt == SDT_LCHR || sdt == SDT_LBIN; }

std::uint16_t valueKind(SCMD* st, int sdt) {
    // Keeps the index into SdtKindTable within 0 to 15; any other type is an internal error.
    if (sdt < 0 || sdt >= 16) fail(st, __LINE__, ERR_SQL_INTERNAL, sdt);
    const std::uint16_t range = sdt == SDT_DATE ? COLMAP_DATE
                                : sdt == SDT_TIME ? COLMAP_TIME
                                : sdt == SDT_TIMESTAMP ? COLMAP_TIMESTAMP
                                                       : 0;
    // The flags add to the table's kind. A type gets at most one of them, since each is tied to a
    // different type code.
    return static_cast<std::uint16_t>(SdtKindTable[sdt] | (sdt == SDT_VAR ? COLMAP_VARIABLE : 0) | range);
}

// An existing table: each delivered column converts to its table column.
void existingTable(SCMD* st, qnInto* into, const TableDesc* td, ExInto* node) {
    ExScan* tmp = node->tmpNode;
    // The row is a byte image, so the table's id is copied as bytes instead of being read through
    // a typed pointer.
    std::memcpy(&tmp->tid, td->tbRow + SCA_TBR_OID, sizeof tmp->tid);
    // The count includes entry 0, which is not a table column here: a count of 4 means columns 1
    // to 3.
    const int nCol = scaDescNumCol(td);
    const int serialCol = scaGetInt(td->tbRow, SystemCatalogTable[SCA_SYSTABLE], sca::TB_SERIAL_COL);
    std::uint8_t given[SCA_DESC_MAX_COLS + 1];
    // The marks are shared by all the calls in the loop below, which is how a second naming of a
    // column can be noticed.
    std::memset(given, 0, sizeof given);
    // A column named twice is refused with its name.
    for (int i = 0; i < into->ncol; ++i) {
        qnPair pair{};
        // The column stands on both sides of a made-up assignment so that the check for assigned
        // columns can be reused. The column number it returns in c is not needed.
        pair.nTyp = q_COLVAL;
        pair.a = into->cols[i];
        pair.b = into->cols[i];
        int c = 0;
        cgAssignedColumn(st, td, &pair, given, &c);
    }
    // The front end lines the outputs up with the table's columns in table
    // order, one per column from the first (NULL for a column not named).
    if (node->nCol > nCol - 1) fail(st, __LINE__, ERR_SQL_INTERNAL, node->nCol, nCol);
    for (int i = 0; i < node->nCol; ++i) {
        // Output 0 fills column 1, output 1 column 2, and so on.
        const int c = i + 1;
        const ColumnDesc* cd = &td->cols[c];
        DmlColumn dc{};
        if (cgFillDmlColumn(cd, &dc) != 0) fail(st, __LINE__, ERR_SQL_INTERNAL, c);
        const ProjField& f = tmp->prjFld[i];
        // Long types are refused on both sides, the table's column first and then the query's
        // output.
        if (isLong(dc.sdt)) fail(st, __LINE__, ERR_INV_BLOB_IN_SELINTO, dc.sdt);
        if (isLong(f.sdt)) fail(st, __LINE__, ERR_INV_BLOB_IN_SELINTO, f.sdt);
        // Only an output that is a literal NULL can be refused now. For other outputs the map
        // entry carries the column's nullability. The serial column is exempt here and in the loop
        // below.
        if (f.kind == PF_NULL && dc.nullable == 0 && c != serialCol) fail(st, __LINE__, ERR_INS_NULL_ON_NONULL_COL, c);
        // The entry describes the table's column, the form to convert to, and not the query's
        // output.
        ColMap& m = node->colMap[i];
        m.column = static_cast<std::int16_t>(c);
        m.kind = valueKind(st, dc.sdt);
        m.length = dc.length;
        m.precision = dc.precision;
        m.scale = static_cast<std::int16_t>(dc.scale);
        m.nullable = static_cast<std::int16_t>(dc.nullable);
    }
    // A column no query output fills gets NULL: it must take one.
    for (int c = node->nCol + 1; c < nCol; ++c) {
        // With columns 1 to 5 and three outputs, this loop checks columns 4 and 5.
        if (c == serialCol) continue;
        DmlColumn dc{};
        if (cgFillDmlColumn(&td->cols[c], &dc) != 0) fail(st, __LINE__, ERR_SQL_INTERNAL, c);
        if (dc.nullable == 0) fail(st, __LINE__, ERR_INS_NULL_ON_NONULL_COL, c);
    }
    const std::int32_t len = cgConstraintSize(td);
    if (len > 0) {
        // The record's length goes in front of it.
        auto* rec = static_cast<unsigned char*>(cgAlloc(st, 4 + static_cast<std::size_t>(len), &st->exhp, kSource, __LINE__));
        // With 40 bytes of constraints the record takes 44: the length in the first four, the
        // constraints from offset 4.
        std::memcpy(rec, &len, 4);
        cgCopyConstraints(st, td, rec + 4);
        tmp->cnstr = rec;
    }
}

// Length of a blank- or zero-padded name.
int nameLength(const char* s, int n) {
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    // Blanks inside the name count and only the padding is dropped, so "AB" padded to four gives 2
    // and an all-blank name gives 0.
    return n;
}

// A new temporary table made for the statement: one column per delivered
// column, named by the statement's column list.
void newTable(SCMD* st, qnInto* into, const qnTable* t, ExInto* node) {
    ExScan* tmp = node->tmpNode;
    auto* ctab = static_cast<TableNode*>(cgAlloc(st, sizeof(TableNode), &st->exhp, kSource, __LINE__));
    ctab->hdr.exTyp = EX_CTAB;
    ctab->colChk = nullptr;   // the temporary table's columns carry no CHECK
    std::memset(ctab->tbName, ' ', CG_NAME_LEN);
    // Only the significant characters are laid over the blanks, so a zero-padded name ends up
    // blank-padded.
    std::memcpy(ctab->tbName, t->name, static_cast<std::size_t>(nameLength(t->name, kNameCopy)));
    const char* user = st->session->userName;
    // An owner that was defaulted or left empty passes. The lengths are compared first because the
    // byte comparison covers just the user's length: without that, owner ABC would match user AB.
    if (t->ownerDefault == 0 && nameLength(t->owner, CG_OWNER_LEN) > 0 &&
        (nameLength(t->owner, CG_OWNER_LEN) != nameLength(user, CG_OWNER_LEN) ||
         std::memcmp(t->owner, user, static_cast<std::size_t>(nameLength(user, CG_OWNER_LEN))) != 0)) {
        svFormatErrorText(st, "table");
        fail(st, __LINE__, ERR_UID_DIFFER_FROM_OWNER);
    }
    // Past the check above, the owner can only be the session's user, so the user name is stored
    // in every case.
    std::memcpy(ctab->owner, user, CG_OWNER_LEN);
    std::memset(ctab->tsName, ' ', CG_NAME_LEN);
    std::memcpy(ctab->tsName, "SYSTABLESPACE", 13);
    ctab->objKind = CG_OBJ_TABLE;
    ctab->lockMode = CG_LOCK_TEMP;
    ctab->fillFactor = 100;
    ctab->serialStart = 1;
    ctab->noChk = 1;
    const int n = node->nCol;
    // Each output reads its name from the column list below, so the list must be at least as long
    // as the outputs.
    if (into->ncol < n) fail(st, __LINE__, ERR_SQL_INTERNAL, into->ncol, n);
    // At least one element is requested, so the allocation is never of size zero.
    ctab->colArr = static_cast<ColumnDesc*>(cgAlloc(st, sizeof(ColumnDesc) * static_cast<std::size_t>(n > 0 ? n : 1), &st->exhp, kSource, __LINE__));
    ctab->nCol = static_cast<std::uint16_t>(n);
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    int room = CG_INTO_ROW_ROOM;
    for (int i = 0; i < n; ++i) {
        const ProjField& f = tmp->prjFld[i];
        if (isLong(f.sdt)) fail(st, __LINE__, ERR_INV_BLOB_IN_SELINTO, f.sdt);
        // A literal NULL has no type of its own; it becomes a one-character CHR column.
        const int sdt = f.kind == PF_NULL ? static_cast<int>(SDT_CHR) : static_cast<int>(f.sdt);
        const int len = f.kind == PF_NULL ? 1 : f.length;
        unsigned char* row = ctab->colArr[i].row;
        const qn_t* name = into->cols[i];
        char padded[CG_NAME_LEN];
        std::memset(padded, ' ', CG_NAME_LEN);
        // An entry that is missing or is not a q_CNAME leaves the column's name blank.
        if (name != nullptr && name->nTyp == q_CNAME)
            std::memcpy(padded, static_cast<const qnCname*>(name)->name, static_cast<std::size_t>(kNameCopy));
        scaPutBytes(row, c, sca::CL_NAME, padded, CG_NAME_LEN);
        // New columns take NULL whatever their source, and the map entry below says the same.
        scaPutInt(row, c, sca::CL_NULLABLE, 1);
        scaPutInt(row, c, sca::CL_SDT, sdt);
        scaPutInt(row, c, sca::CL_LENGTH, len);
        scaPutInt(row, c, sca::CL_PRECISION, f.precision);
        scaPutInt(row, c, sca::CL_SCALE, f.scale);
        scaPutInt(row, c, sca::CL_BIN_DEF_LEN, -1);
        ColMap& m = node->colMap[i];
        m.column = static_cast<std::int16_t>(i + 1);
        m.kind = valueKind(st, sdt);
        m.length = static_cast<std::uint32_t>(len);
        m.precision = static_cast<std::uint32_t>(f.precision);
        m.scale = f.scale;
        m.nullable = 1;
        // Each column costs its length plus two bytes: CHR columns of 10 and 20 take 12 and 22
        // from 3994 and leave 3960.
        room -= len + 2;
    }
    // Unbounded VARCHAR results share what room is left; none left refuses
    // the statement instead of making a column of no length.
    for (int i = 0; i < n; ++i) {
        const ProjField& f = tmp->prjFld[i];
        // Literal NULLs are skipped because the first loop already gave them a type and length. A
        // VARCHAR is unbounded if its length is zero or the PF_VARCHAR_UNBOUNDED mark.
        if (f.kind == PF_NULL || f.sdt != SDT_VAR || (f.length != 0 && f.length != PF_VARCHAR_UNBOUNDED)) continue;
        if (room < 1) fail(st, __LINE__, ERR_RECORD_TOO_BIG, room);
        scaPutInt(ctab->colArr[i].row, c, sca::CL_LENGTH, room);
        // The first loop put the same provisional length in the row and in the map, so both have
        // to be changed together.
        node->colMap[i].length = static_cast<std::uint32_t>(room);
    }
    // Only this path sets the child; an existing table is identified by the id in tmpNode instead.
    node->ctabNode = &ctab->hdr;
}

}  // namespace

// Builds the result pool first and then retypes its record in place, which works because the pool
// is an ExScan. The fields cleared afterwards are the ones existingTable may fill again, namely
// the table id and the constraints.
void cgResultSet(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** tree, int mode) {
    cgRpool(st, map, on, plan, set, tree, mode);
    auto* n = static_cast<ExScan*>(*tree);
    n->exTyp = EX_RSET;
    n->scanTyp = EX_SCAN_TABLE;
    n->fetchTyp = EX_PREFETCH;
    n->pred = nullptr;
    n->tid = CiTableId{};
    n->cnstr = nullptr;
}

// Generates the query first, because the number of delivered columns sizes the EX_INTO node. The
// target is settled last, when the node and its map exist to be filled by existingTable or
// newTable.
void cgInto(SCMD* st, qnInto* into, ex_t** out) {
    CompileArea* ca = st->compileArea;
    on_t* on = onOf(into->query);
    if (on == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, into->query != nullptr ? into->query->nTyp : 0);
    // The delivered columns come from the block's own output list.
    if (on->proj == nullptr) fail(st, __LINE__, ERR_SQL_UNIMPLEMENT, on->onTyp);
    ProjectionMap* map = nullptr;
    cgNewProjMap(st, &map);
    BitSet* set = bsNew(st);
    ex_t* tree = nullptr;
    // Fills the map, the source set and the tree, which cgResultSet then wraps; the two calls
    // cannot change places.
    cgOnTree(st, map, on, set, &tree);
    cgResultSet(st, map, on, on->pPlan, set, &tree, CG_RPOOL_FIELDS);
    auto* tmp = static_cast<ExScan*>(tree);
    // Second retyping of the same record: from result set to the copy step under EX_INTO.
    tmp->exTyp = EX_TEMP;
    const int nCols = tmp->nPrjFld;
    const int nTarget = ca->targetCount;
    // One block holds the node, the target types and the column map. The type count is rounded up
    // to even, 3 becoming 4, so that the map starts a multiple of four bytes after the types.
    const std::size_t size = sizeof(ExInto) + sizeof(std::uint16_t) * static_cast<std::size_t>((nTarget + 1) & ~1) +
                             sizeof(ColMap) * static_cast<std::size_t>(nCols);
    auto* node = static_cast<ExInto*>(cgAlloc(st, size, &st->exhp, kSource, __LINE__));
    node->exTyp = EX_INTO;
    node->targetTypes = reinterpret_cast<std::uint16_t*>(node + 1);
    // Must use the same rounding as the size above, or the map would run past the block or overlap
    // the types.
    node->colMap = reinterpret_cast<ColMap*>(node->targetTypes + ((nTarget + 1) & ~1));
    node->nCol = static_cast<std::int16_t>(nCols);
    node->tmpNode = tmp;
    qn_t* target = into->target;
    // The table may be written with an alias; one level is removed to reach the q_TABLE node.
    if (target != nullptr && target->nTyp == q_ALIAS) target = static_cast<qnAlias*>(target)->node;
    const auto* t = target != nullptr && target->nTyp == q_TABLE ? static_cast<const qnTable*>(target) : nullptr;
    const BiBind& b = ca->bi;
    if (t == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, q_INTO);
    // Source numbers start at 1, so source 1 is entry 0. A number out of range, or a source
    // without a descriptor, means that the table does not exist yet and has to be made.
    if (t->srcNo >= 1 && t->srcNo <= b.sourceCount && b.sources[t->srcNo - 1].tdesc != nullptr)
        existingTable(st, into, b.sources[t->srcNo - 1].tdesc, node);
    else
        newTable(st, into, t, node);
    node->nSource = static_cast<std::int16_t>(ca->sourceCount + 1);
    node->nTarget = static_cast<std::int16_t>(ca->targetCount);
    // The types are copied, so the node does not point into the compile area.
    if (ca->targetCount > 0)
        std::memcpy(node->targetTypes, ca->targetTypes, sizeof(std::uint16_t) * static_cast<std::size_t>(ca->targetCount));
    *out = node;
}
