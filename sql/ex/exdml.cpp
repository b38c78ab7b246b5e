// INSERT execution and the row-constraint test.
#include "sql/ex/exdml.h"

#include <cstring>
#include <vector>

#include "sql/cg/cgdmlma.h"
#include "sql/ex/exrset.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/excond.h"
#include "sql/ex/excvt.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exput.h"
#include "sql/ex/srcpool.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/qt/qtnode.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"

namespace {

// An INSERT is carried out by converting its values one after another into a row image, a
// directory of kind and length entries beside packed data bytes, then testing the CHECK
// constraints and sending the row to the engine in one request. A value takes the direct host
// path, the general conversion, or evaluation as a program. Codes above 99 are errors; lower ones
// are warnings, of which the highest becomes the statement's result. The constraint test needs
// only a record and a row image, so it also works outside INSERT. The install function registers
// the generators, the handlers and the table id lookup.
constexpr const char* kSource = "sql/ex/exdml";

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
}

// One program of a constraint record, copied to an aligned block (the
// record packs them end to end) after its bounds are checked.
int programAt(const unsigned char* rec, std::int32_t len, int off, std::vector<std::uint64_t>* out, int* size) {
    // The header must lie wholly inside the record before it is copied; only then can its own
    // length be read and checked against the record's end.
    if (off < 0 || off + PD_HDR_LEN > len) return ERR_SQL_INTERNAL;
    PredBlock head{};
    std::memcpy(&head, rec + off, sizeof head);
    if (!pdHasMark(&head) || head.tlen < PD_HDR_LEN || off + head.tlen > len) return ERR_SQL_INTERNAL;
    // The 64-bit elements give the program its alignment. The length is rounded up to whole
    // elements: 20 bytes become (20 + 7) / 8 = 3 elements, or 24 bytes.
    out->assign((static_cast<std::size_t>(head.tlen) + 7) / 8, 0);
    std::memcpy(out->data(), rec + off, static_cast<std::size_t>(head.tlen));
    *size = head.tlen;
    return 0;
}

// size returns the program's length, which lets the caller find a second program packed directly
// behind it. holds is set only once the program has been copied and run.
int testProgram(SCMD* st, const unsigned char* rec, std::int32_t len, int off, const std::uint16_t* dir,
                const unsigned char* values, std::uint8_t* map, int nCol, int* size, bool* holds) {
    std::vector<std::uint64_t> block;
    int rc = programAt(rec, len, off, &block, size);
    if (rc != 0) return rc;
    std::int16_t flag = 0;
    // nCol travels in a pointer-typed argument as a plain number and must not be dereferenced.
    rc = exTestCondition(reinterpret_cast<const PredBlock*>(block.data()), st,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(nCol)), 1,
                         const_cast<unsigned char*>(values), const_cast<std::uint16_t*>(dir), map, &flag);
    *holds = flag != 0;
    return rc;
}

// Converts a computed value (kind, bytes, length) into the column as a
// parameter of the matching type would be.
int storeComputed(SCMD* st, std::uint16_t kind, const unsigned char* data, int n, const DmlColumn* c,
                  const CiTableId* tid, unsigned char* dst, int room, int* total, std::uint16_t* outKind,
                  int* length, int mode) {
    int type = SDT_NULL;
    switch (kind) {
    // An integer result for a DATE or TIME column is passed under the column's own type, so it is
    // converted as a date or time rather than as a number. Decimal results for TIMESTAMP columns
    // are treated alike below.
    case VK_INT: type = (c->sdt == SDT_DATE || c->sdt == SDT_TIME) ? static_cast<int>(c->sdt) : SDT_INT; break;
    case VK_FLT: type = SDT_FLT; break;
    case VK_DEC: type = c->sdt == SDT_TIMESTAMP ? SDT_TIMESTAMP : SDT_DEC; break;
    case VK_CHAR: type = SDT_CHR; break;
    case VK_BIN: type = SDT_BIN; break;
    case VK_NULL: type = SDT_NULL; break;
    default: return record(st, ERR_TYPE_MISMATCH, __LINE__, kind, c->sdt);
    }
    return exCvtParamValue(st, type, data, n, c, tid, dst, room, total, outKind, length, mode);
}

// One value of an INSERT's row. A program is evaluated here with the
// statement's host values: the engine's insert stores values, never
// programs.
int convertValue(SCMD* st, ExInsertNode* node, int i, unsigned char* data, int offset, int limit, int* total,
                 std::uint16_t* kind, int* length, int mode) {
    DmlValue& v = node->valArr[i];
    const DmlColumn& c = node->proj[i];
    if (v.kind != VL_EXPR) return exCvtColumnValue(st, &v, &c, &node->tid, data, offset, limit, total, kind, length,
                                                   mode);
    PredBlock* prog = reinterpret_cast<PredBlock*>(const_cast<unsigned char*>(dmlValuePtr(v)));
    SDCB* s = st->session;
    int rc = exBindPredHosts(&prog, exParamsOf(st), nullptr, s->heap, &st->exhp);
    if (rc != 0) return record(st, rc, __LINE__, i);
    // The binding takes prog by address, so the node is given whatever pointer it leaves there.
    dmlSetValuePtr(v, prog);
    Pool pool{};
    const unsigned char* bytes = nullptr;
    std::uint16_t k = 0;
    std::int16_t n = 0;
    rc = utCvtNewValue(prog, &pool, st, nullptr, 1, nullptr, nullptr, nullptr, &bytes, &k, &n);
    if (rc > 99) {
        rc = record(st, rc == ERR_PD_OVERFLOW ? static_cast<int>(ERR_DATA_CVT_OVERFLOW) : rc, __LINE__, i);
    } else {
        // A warning from the evaluation does not stop the value from being stored. It is returned
        // only when the store itself answers 0; otherwise the store's code wins.
        const int warn = rc;
        rc = storeComputed(st, k, bytes, n, &c, &node->tid, data + offset, limit - offset, total, kind,
                           length, mode);
        if (rc == 0) rc = warn;
    }
    // The pool is released on both paths, and only after storeComputed has read bytes, which the
    // evaluation may have placed in it.
    if (pool.head != nullptr) utPoolFree(pool.head);
    return rc;
}

int worse(int warning, int r) { return r > warning ? r : warning; }

// A parameter that the direct path takes, written without the general
// conversion's calls: true when done; false leaves the value to
// convertValue, which answers every refusal as before.
bool directHostValue(const ExHostArea& area, const DmlValue& v, const DmlColumn& c, unsigned char* dst, int room,
                     int* total, std::uint16_t* kind, int* length) {
    if (v.kind != VL_HOSTV) return false;
    std::int32_t h = 0;
    // The payload holds the host value's index as four raw bytes; it is copied out and then
    // narrowed to 16 bits for the lookup.
    std::memcpy(&h, v.payload, 4);
    std::int16_t type = 0;
    const unsigned char* src = nullptr;
    std::int32_t n = 0;
    if (exHostValueAt(area, static_cast<std::uint16_t>(h), &type, &src, &n) != 0) return false;
    return exCvtParamDirect(type, src, n, &c, dst, room, total, kind, length) == 0;
}

int insertRow(SCMD* st, ExInsertNode* node, std::uint16_t* dir, unsigned char* data, std::uint8_t* cols,
              int* warning) {
    // offset is where the next value's bytes go. With 10 values the directory takes 2 * 10 + 2 =
    // 22 bytes, so the data may fill EX_ROW_DATA_MAX - 22.
    int offset = 0, total = 0;
    // The row's directory shares the engine's record room with the values.
    const int limit = EX_ROW_DATA_MAX - (2 * node->nProj + 2);
    // The row's values do not move the execution's parameter area.
    const ExHostArea area = exHostArea(exParamsOf(st));
    for (int i = 0; i < node->nProj; ++i) {
        const DmlColumn& c = node->proj[i];
        cols[i] = static_cast<std::uint8_t>(c.colNo & 0xFF);
        std::uint16_t kind = 0;
        int length = 0;
        // After a false answer, convertValue goes on with the same total, kind and length.
        if (directHostValue(area, node->valArr[i], c, data + offset, limit - offset, &total, &kind, &length)) {
            dir[i] = tcMake(kind, length);
            offset += length;
            continue;
        }
        int r = convertValue(st, node, i, data, offset, limit, &total, &kind, &length, 0);
        // These two codes do not stop the row: the higher one is remembered and r is cleared. Any
        // other code except the overflow handled next ends the insert.
        if (r == ERR_DATA_CVT_TRUNCATED || r == ERR_FO_NOT_EXIST_WHEN_LOAD) {
            *warning = worse(*warning, r);
            r = 0;
        }
        if (r == ERR_SQL_BUF_OVFL) {
            // The row is full, so long values already placed inline are moved out, which updates
            // the directory, total and offset. When there is none to move, a second attempt is
            // made only if the current column is itself a long one. That attempt uses mode 1.
            const int m = exMoveInlineLongs(st, dir, i, data, &total, &offset, &node->tid);
            if (m == 0 || (m == ERR_NO_INLINE_BLOB && (c.sdt == SDT_LCHR || c.sdt == SDT_LBIN))) {
                r = convertValue(st, node, i, data, offset, limit, &total, &kind, &length, 1);
                // The second attempt's warning is collected like the first's:
                // the row is still inserted.
                if (r == ERR_DATA_CVT_TRUNCATED || r == ERR_FO_NOT_EXIST_WHEN_LOAD) {
                    *warning = worse(*warning, r);
                    r = 0;
                }
                if (r != 0) return r;
            } else if (m == ERR_NO_INLINE_BLOB) {
                return record(st, ERR_RECORD_TOO_BIG, __LINE__, i, offset);
            } else {
                return m;
            }
        } else if (r != 0) {
            return r;
        }
        dir[i] = tcMake(kind, length);
        offset += length;
    }
    if (node->cnstr != nullptr) {
        // The test runs on the converted values, just as they would be stored, and before the
        // engine is asked, so a violating row never reaches it.
        const int r = exCheckRowConstraints(st, node->cnstr, node->cnstrLen, dir, data, cols, node->nProj);
        if (r != 0) return record(st, r, __LINE__);
    }
    RB* rb = st->session->rb;
    OID out{};
    const int r = ciInsertRow(rb, &node->tid, &node->ntid, nullptr, dir, nullptr, data, offset, 1, node->nProj, cols,
                              &out);
    if (r <= 99) {
        // The id of the new row is kept in the node and handed to the engine again with the next
        // execution.
        node->ntid = out;
        node->rowCount = static_cast<std::uint32_t>(rb->nDone);
        st->insertWord = static_cast<std::uint32_t>(rb->iWord1);
        return r;
    }
    node->rowCount = 0;
    // The engine's own length refusal is reported under the same code as a row that overflowed
    // during conversion.
    return svSetError(st, st->session, r == ERR_REC_TOO_LONG ? static_cast<int>(ERR_RECORD_TOO_BIG) : r, __LINE__,
                      kSource, 0, 0, 0);
}

void insertTarget(const ex_t*, ExTargetDesc* out) { *out = ExTargetDesc{0, 0, nullptr}; }

// The answer points into the node itself and is valid only as long as the node is. Roots not
// listed here give null.
const unsigned char* dmlTableId(const ex_t* root) {
    if (root == nullptr) return nullptr;
    switch (root->exTyp) {
    case EX_INSERT: return reinterpret_cast<const unsigned char*>(&static_cast<const ExInsertNode*>(root)->tid);
    case EX_UPDATE:
    case EX_UPDCUR:
    case EX_UPDOBJ:
    case EX_UPHVOBJ: return reinterpret_cast<const unsigned char*>(&static_cast<const ExUpdateNode*>(root)->tid);
    default: return nullptr;
    }
}

}  // namespace

int exCheckRowConstraints(SCMD* st, const unsigned char* rec, std::int32_t len, const std::uint16_t* dir,
                          const unsigned char* values, const std::uint8_t* order, int nCol) {
    if (rec == nullptr) return 0;
    // The map tells the evaluator which values take part. It has at least one byte, so its data
    // pointer is usable even with no columns.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(nCol > 0 ? nCol : 1), 0);
    auto entry = [&](int j, int* off) -> int {
        // Entry j occupies bytes 2j and 2j + 1, so entry 3 needs a record of at least 8 bytes. The
        // offset is signed, and its sign carries meaning below.
        if (2 * j + 2 > len) return ERR_SQL_INTERNAL;
        *off = static_cast<std::int16_t>(leGet16(rec + 2 * j));
        return 0;
    };
    for (int k = 1; k <= nCol; ++k) {
        // The directory goes by table column number, not by position in the row: with order {2,
        // 5}, the second value is tested by entry 5.
        const int j = order != nullptr ? order[k - 1] : k;
        int off = 0;
        if (entry(j, &off) != 0) return ERR_SQL_INTERNAL;
        if (off == 0) continue;
        // Only the column under test is marked, and the mark is removed before any return or the
        // next column, so each column program sees a single value.
        map[static_cast<std::size_t>(k - 1)] = 1;
        int size = 0;
        bool holds = false;
        const int first = off < 0 ? -off : off;
        int rc = testProgram(st, rec, len, first, dir, values, map.data(), nCol, &size, &holds);
        // A negative offset announces two programs end to end, and both must hold. With offset -40
        // and a first program of 24 bytes, the second starts at 64. It is skipped when the first
        // fails.
        if (rc == 0 && holds && off < 0) rc = testProgram(st, rec, len, first + size, dir, values, map.data(), nCol,
                                                            &size, &holds);
        map[static_cast<std::size_t>(k - 1)] = 0;
        if (rc != 0) return rc;
        if (!holds) return ERR_PD_COL_CONSTR_VIOLATE;
    }
    int off = 0;
    if (entry(0, &off) != 0) return ERR_SQL_INTERNAL;
    if (off != 0) {
        // The table constraint may use any column, so every value is mapped to its table column
        // number, which is simply its position when no order is given.
        for (int k = 1; k <= nCol; ++k)
            map[static_cast<std::size_t>(k - 1)] = static_cast<std::uint8_t>(order != nullptr ? order[k - 1] : k);
        int size = 0;
        bool holds = false;
        const int rc = testProgram(st, rec, len, off < 0 ? -off : off, dir, values, map.data(), nCol, &size, &holds);
        if (rc != 0) return rc;
        if (!holds) return ERR_PD_TBL_CONSTR_VIOLATE;
    }
    return 0;
}

int exInsert(SCMD* st, ex_t* n) {
    auto* node = static_cast<ExInsertNode*>(n);
    SDCB* s = st->session;
    // This bound protects the directory and cols, which both have room for EX_ROW_DIR_MAX entries.
    if (node->nProj < 1 || node->nProj > EX_ROW_DIR_MAX) return record(st, ERR_SQL_INTERNAL, __LINE__, node->nProj);
    // The row is built in a work area the statement keeps: a prepared INSERT
    // executed for every row would otherwise clear 4.5 KB per row.
    void* p = nullptr;
    int rc = exKeptWork(st, EX_INSERT_WORK, &p);
    if (rc != 0) return record(st, rc, __LINE__, EX_INSERT_WORK);
    auto* dir = static_cast<std::uint16_t*>(p);
    // The directory takes 2 * 252 = 504 bytes, leaving 3996 of the 4500 for data. The limit used
    // in insertRow has to stay within that.
    auto* data = static_cast<unsigned char*>(p) + 2 * EX_ROW_DIR_MAX;
    std::uint8_t cols[EX_ROW_DIR_MAX];
    int warning = 0;
    int r = 0;
    {
        ExStmtBracket bracket(st, s->engineOption3 == 0);
        r = insertRow(st, node, dir, data, cols, &warning);
        // A conversion or constraint error leaves insertRow before the engine is asked, so the
        // count of an earlier execution has to be cleared here.
        if (r > 99) node->rowCount = 0;
        r = bracket.close(r);
    }
    // Long values are released after the bracket is closed, on success and failure alike. The
    // release's code replaces the result only when it is higher, and the earlier result is then
    // kept as the error's first value.
    const int f = exFreeLongs(s, r, &st->longValueCbId);
    if (f > r) return svSetError(st, s, f, __LINE__, kSource, r, 0, 0);
    // An error is returned unchanged. Otherwise the higher warning wins: 63 collected from a value
    // and 86 from the insert give 86.
    return r > 99 ? r : worse(warning, r);
}

std::int32_t exDmlRowCount(const ex_t* root) {
    if (root == nullptr) return -1;
    if (root->exTyp == EX_INSERT) return static_cast<std::int32_t>(static_cast<const ExInsertNode*>(root)->rowCount);
    if (root->exTyp == EX_INTO) return exIntoRowCount(root);
    // Every remaining root type goes to the UPDATE and DELETE side, which answers -1 for roots it
    // does not know.
    return exUpdateDeleteRowCount(root);
}

void exInstallDmlStatements() {
    cgSetDmlGenerator(q_INSERT, cgInsert);
    cgSetDmlGenerator(q_UPDATE, cgUpdate);
    cgSetDmlGenerator(q_DELETE, cgDelete);
    exSetHandlers(EX_INSERT, ExHandlers{exInsert, nullptr, nullptr, insertTarget});
    // The handlers of UPDATE and DELETE are installed by this call, although their generators are
    // set above.
    exInstallUpdateDelete();
    exSetDmlTableId(dmlTableId);
}
