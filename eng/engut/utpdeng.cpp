// The operand fetch of mode 0, the condition test and the column-value
// comparison of the storage engine.
#include "eng/engut/utpdeng.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/btkey.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/itt/itt.h"
#include "eng/sm/sm.h"
#include "ut/src/utcmp.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utpdopd.h"

namespace {

int dirCols(const unsigned char* dir) {
    int hl = leGet16(dir) & 0x0FFF;
    return hl >= 2 ? hl / 2 - 1 : 0;
}

// Column value of image entry i. The bytes stay where they are: the image is
// a pinned page, a key, or the context's copy, all of which outlive the
// evaluation, and no operator writes into an operand's bytes.
int columnOperand(const unsigned char* base, const unsigned char* dir, int i, ValueCell* c) {
    const std::uint16_t w = leGet16(dir + 2 * i);
    const int start = leGet16(dir + 2 * (i - 1)) & 0x0FFF;
    const int end = w & 0x0FFF;
    const std::uint16_t kind = w & VK_MASK;
    if (kind == VK_NULL) {
        vcSetNull(*c);
        return 0;
    }
    if (end < start) return ERR_PD_UNDEF_COL;
    const unsigned char* p = base + start;
    const int n = end - start;
    switch (kind) {
    case VK_INT:
        // One-byte integers are unsigned, as the key order and the value
        // comparison read them, so a range on an index and a test on the row
        // agree.
        if (n == 1) vcSetInt(*c, p[0]);
        else if (n == 2) vcSetInt(*c, static_cast<std::int16_t>(leGet16(p)));
        else if (n == 4) vcSetInt(*c, static_cast<std::int32_t>(leGet32(p)));
        else return ERR_PD_INV_INT;
        return 0;
    case VK_FLT:
        if (n == 4) {
            float f;
            std::memcpy(&f, p, 4);
            vcSetDouble(*c, f);
        } else if (n == 8) {
            double d;
            std::memcpy(&d, p, 8);
            vcSetDouble(*c, d);
        } else {
            return ERR_PD_INV_FLT;
        }
        return 0;
    case VK_DEC:
        if (n < 2 || n > 12) return ERR_PD_UNDEF_COL;
        std::memset(c->payload, 0, sizeof c->payload);
        std::memcpy(c->payload, p, static_cast<std::size_t>(n));
        c->kind = VK_DEC;
        c->length = static_cast<std::int16_t>(n);
        return 0;
    case VK_CHAR:
    case VK_BIN:
    case VK_OID:
    case VK_BLOB: vcSetPtr(*c, kind, p, static_cast<std::int16_t>(n)); return 0;
    default: return ERR_PD_UNDEF_COL;
    }
}

// The whole record of the context's row, copied into its buffer.
int fetchRecord(db_act* act, UtpdRowCtx* rc) {
    if (rc->buf == nullptr) {
        void* p = nullptr;
        if (utMalloc(UTPD_REC_BUF, &p) != 0) return ENG_ERR1(act, ERR_OUT_OF_MEM, UTPD_REC_BUF);
        rc->buf = static_cast<unsigned char*>(p);
    }
    const unsigned char* hdr = nullptr;
    const unsigned char* base = nullptr;
    unsigned char* page = nullptr;
    int code = 0;
    if (rc->table.ver == OID_KIND_ITT) {
        const unsigned char* pg = nullptr;
        std::uint16_t slot = 0;
        code = ittGetRow(act, rc->rec, rc->table, &pg, &slot, &hdr, &base);
    } else {
        unsigned char* slot = nullptr;
        unsigned char* b = nullptr;
        code = smGetRec(act, rc->rec, rc->table, rc->recKind, nullptr, nullptr, &page, &slot, &hdr, &b);
        base = b;
    }
    if (code == 0) {
        const int hl = leGet16(hdr) & 0x0FFF;
        const int cols = hl >= 2 ? hl / 2 - 1 : 0;
        const int last = cols > 0 ? leGet16(hdr + 2 * cols) & 0x0FFF : hl;
        if (hl < 2 || last < hl || last > UTPD_REC_BUF) {
            code = ENG_ERR1(act, ERR_PD_UNDEF_COL, last);
        } else {
            std::memcpy(rc->buf, hdr, static_cast<std::size_t>(hl));
            std::memcpy(rc->buf + hl, base + hl, static_cast<std::size_t>(last - hl));
            rc->loaded = 1;
        }
    }
    if (page != nullptr) code = std::max(code, pageUnpin(act, page));
    return code;
}

const std::uint8_t* noMap = nullptr;

// Everything of operation word w that does not depend on the row: the
// entry and its code, or in *col the column to read (0 none).
int fixedWord(const PredBlock* b, std::uint16_t w, EvalEntry* e, int* col) {
    *col = 0;
    std::memset(e, 0, sizeof *e);
    e->flag = w & PD_WORD_CLASS;
    const int v = w & PD_WORD_VALUE;
    switch (w & PD_WORD_CLASS) {
    case PD_W_OP: e->op = v; return 0;
    case PD_W_OD: return utPdConstant(b, v, &e->cell);
    case PD_W_OS: return ERR_PD_INV_PD;
    default: break;
    }
    if (v == 0) {
        vcSetInt(e->cell, 0);
        return 0;
    }
    *col = v;
    return 0;
}

// Column v of the row under evaluation into e->cell (see utpdPageGet).
int rowColumn(db_act* act, void* ctx2, int v, EvalEntry* e, void** ctx3, void** ctx4, void** ctx5) {
    const unsigned char* base = static_cast<const unsigned char*>(*ctx3);
    const unsigned char* dir = static_cast<const unsigned char*>(*ctx4);
    const std::uint8_t* map = static_cast<const std::uint8_t*>(*ctx5);
    int entry = 0;
    if (dir != nullptr) {
        const int cols = dirCols(dir);
        if (map == nullptr) {
            entry = v <= cols ? v : 0;
        } else {
            for (int i = 0; i < cols; ++i)
                if ((map[i] & 0x7F) == v) {
                    entry = i + 1;
                    break;
                }
        }
    }
    if (entry == 0 && map != nullptr && ctx2 != nullptr) {
        UtpdRowCtx* rc = static_cast<UtpdRowCtx*>(ctx2);
        if (!rc->loaded) {
            int code = fetchRecord(act, rc);
            if (code != 0) return code;
        }
        *ctx3 = rc->buf;
        *ctx4 = rc->buf;
        *ctx5 = const_cast<std::uint8_t*>(noMap);
        base = dir = rc->buf;
        entry = v <= dirCols(dir) ? v : 0;
    }
    if (entry == 0) {
        vcSetNull(e->cell);
        return 0;
    }
    return columnOperand(base, dir, entry, &e->cell);
}

// The fetch of a block that is not prepared: the word is decoded here. Kept
// out of line, so that the prepared path of the fetch stays short.
[[gnu::noinline]] int decodedGet(const PredBlock* b, std::int32_t* pos, EvalEntry* e, db_act* act, void* ctx2,
                                 void** ctx3, void** ctx4, void** ctx5) {
    std::uint16_t w = 0;
    int code = utPdProgramWord(b, pos, &w);
    if (code != 0) return code;
    int col = 0;
    code = fixedWord(b, w, e, &col);
    if (code != 0 || col == 0) return code;
    return rowColumn(act, ctx2, col, e, ctx3, ctx4, ctx5);
}

void dropPrep(UtpdRowCtx* ctx) {
    if (ctx->prep != nullptr) utFree(ctx->prep);
    ctx->prep = nullptr;
    ctx->prepFor = nullptr;
    ctx->prepCount = 0;
    ctx->cmpOp = 0;
}

// Column col of the row for a prepared word whose entry is already in *e.
int preparedColumn(db_act* act, void* ctx2, int col, EvalEntry* e, void** ctx3, void** ctx4, void** ctx5) {
    const unsigned char* dir = static_cast<const unsigned char*>(*ctx4);
    if (dir != nullptr && *ctx5 == nullptr) {
        // An image that holds every column by number (a stored row).
        if (col > dirCols(dir)) {
            vcSetNull(e->cell);
            return 0;
        }
        return columnOperand(static_cast<const unsigned char*>(*ctx3), dir, col, &e->cell);
    }
    return rowColumn(act, ctx2, col, e, ctx3, ctx4, ctx5);
}

// Whether a prepared program is one comparison of two operands, each a
// column or a constant that decoded cleanly: the evaluator then pushes the
// operator and the left operand and applies the operator to the right one,
// which is all the condition test has to do (words after the third are
// never read).
bool isComparison(const PredBlock* b, const UtpdPrepWord* w, int n) {
    if (n < 3 || !pdHasMark(b)) return false;
    const int op = w[0].entry.op;
    if (w[0].entry.flag != 0 || w[0].code != 0 || op < PDOP_EQ || op > PDOP_GE) return false;
    for (int k = 1; k <= 2; ++k)
        if (w[k].entry.flag == 0 || (w[k].col == 0 && w[k].code != 0)) return false;
    return true;
}

// The condition test of a prepared comparison: the operands as the fetch
// gives them, in program order, then the operator.
int preparedComparison(db_act* act, UtpdRowCtx* rc, Pool* work, const unsigned char* rowBase,
                       const unsigned char* rowDir, const std::uint8_t* colMap, ValueCell* out) {
    void* ctx3 = const_cast<unsigned char*>(rowBase);
    void* ctx4 = const_cast<unsigned char*>(rowDir);
    void* ctx5 = const_cast<std::uint8_t*>(colMap);
    EvalEntry side[2] = {rc->prep[1].entry, rc->prep[2].entry};
    for (int k = 0; k < 2; ++k) {
        const int col = rc->prep[k + 1].col;
        if (col == 0) continue;
        int code = preparedColumn(act, rc, col, &side[k], &ctx3, &ctx4, &ctx5);
        if (code != 0) return code;
    }
    std::int32_t escape = -1;
    int code = utValueOp(act, 0, work, rc->cmpOp, &side[0].cell, &side[1].cell, &escape);
    if (code != 0) return code;
    *out = side[1].cell;
    return 0;
}

}  // namespace

void utpdRowCtxFree(UtpdRowCtx* ctx) {
    if (ctx == nullptr) return;
    if (ctx->buf != nullptr) utFree(ctx->buf);
    ctx->buf = nullptr;
    ctx->loaded = 0;
    dropPrep(ctx);
}

bool utpdRowCtxPrepare(UtpdRowCtx* ctx, const PredBlock* b) {
    dropPrep(ctx);
    if (b == nullptr) return false;
    // The same bounds the fetch checks at every word: a block that fails
    // them is left to the fetch, which gives their code.
    const int room = b->tlen - PD_HDR_LEN;
    if (b->ooff < 0 || b->hoff < b->ooff || b->hoff > room) return false;
    const int n = (b->hoff - b->ooff) / 2;
    if (n > UTPD_PREP_MAX) return false;
    void* mem = nullptr;
    if (utMalloc(sizeof(UtpdPrepWord) * static_cast<std::size_t>(n > 0 ? n : 1), &mem) != 0) return false;
    UtpdPrepWord* words = static_cast<UtpdPrepWord*>(mem);
    const unsigned char* prog = pdBase(b) + b->ooff;
    for (int i = 0; i < n; ++i) {
        int col = 0;
        words[i].code = fixedWord(b, leGet16(prog + 2 * i), &words[i].entry, &col);
        words[i].col = static_cast<std::uint16_t>(col);
    }
    ctx->prep = words;
    ctx->prepFor = b;
    ctx->prepCount = n;
    ctx->cmpOp = isComparison(b, words, n) ? words[0].entry.op : 0;
    return true;
}

int utpdPageGet(const PredBlock* b, Pool*, std::int32_t* pos, EvalEntry* e, void* ctx1, void* ctx2, void** ctx3,
                void** ctx4, void** ctx5) {
    db_act* act = static_cast<db_act*>(ctx1);
    const UtpdRowCtx* rc = static_cast<const UtpdRowCtx*>(ctx2);
    if (rc == nullptr || rc->prep == nullptr || rc->prepFor != b)
        return decodedGet(b, pos, e, act, ctx2, ctx3, ctx4, ctx5);
    const std::int32_t i = *pos;
    if (i < 0 || i >= rc->prepCount) return ERR_PD_INVALID_OPR;
    const UtpdPrepWord& pw = rc->prep[i];
    *pos = i + 1;
    *e = pw.entry;
    if (pw.col == 0) return pw.code;
    return preparedColumn(act, ctx2, pw.col, e, ctx3, ctx4, ctx5);
}

void utpdPoolReset(Pool* pool) {
    if (pool->head == nullptr) return;
    if (pool->head->next == nullptr) {
        pool->head->free = pool->head->size - static_cast<std::uint32_t>(sizeof(UtBlock));
        return;
    }
    utPoolFree(pool->head);
    pool->head = nullptr;
}

int exTestCondition(const PredBlock* pred, db_act* act, UtpdRowCtx* rowCtx, std::int32_t mode,
                    const unsigned char* rowBase, const unsigned char* rowDir, const std::uint8_t* colMap,
                    std::int32_t* holds, Pool* work) {
    Pool own{};
    Pool* p = work != nullptr ? work : &own;
    ValueCell out{};
    int rc;
    if (rowCtx != nullptr && rowCtx->cmpOp != 0 && rowCtx->prepFor == pred && mode == 0 &&
        utGetPageGetFn(0) == utpdPageGet)
        rc = preparedComparison(act, rowCtx, p, rowBase, rowDir, colMap, &out);
    else
        rc = utCvtValue(pred, p, act, rowCtx, mode, const_cast<unsigned char*>(rowBase),
                        const_cast<unsigned char*>(rowDir), const_cast<std::uint8_t*>(colMap), &out);
    *holds = utPdHolds(rc, out) ? 1 : 0;
    if (work != nullptr) utpdPoolReset(work);
    else utPoolFree(own.head);
    return rc;
}

void utpdRegister() {
    // The LIKE matcher is not set here: the configuration chooses it
    // (single- or double-byte) when the database starts.
    utSetPageGetFn(utpdPageGet, 0);
    utSetBlobMatchFn(utpdBlobMatch, 0);
}

namespace {

// The block the set's header word names, checked against the set's length.
int constraintAt(const unsigned char* set, std::int32_t setLen, int off, const PredBlock** out) {
    if (off <= 0 || off % 2 != 0) return ERR_PD_INVALID_OPD;
    if (setLen >= 0 && off + PD_HDR_LEN > setLen) return ERR_PD_INVALID_OPD;
    const PredBlock* b = reinterpret_cast<const PredBlock*>(set + off);
    if (!pdHasMark(b) || b->tlen < PD_HDR_LEN || (setLen >= 0 && off + b->tlen > setLen)) return ERR_PD_INVALID_OPD;
    *out = b;
    return 0;
}

// The constraint (and its second block) of a header word: 0 when all hold,
// 1 when one does not, or the evaluation's code.
int testWord(db_act* act, const unsigned char* set, std::int32_t setLen, std::int16_t word,
             const unsigned char* dir, const unsigned char* base, const std::uint8_t* map) {
    int off = word < 0 ? -static_cast<int>(word) : word;
    const PredBlock* b = nullptr;
    int rc = constraintAt(set, setLen, off, &b);
    if (rc != 0) return ENG_ERR1(act, rc, off);
    for (int k = 0; k < (word < 0 ? 2 : 1); ++k) {
        if (k == 1) {
            off += b->tlen;
            rc = constraintAt(set, setLen, off, &b);
            if (rc != 0) return ENG_ERR1(act, rc, off);
        }
        std::int32_t holds = 0;
        rc = exTestCondition(b, act, nullptr, 0, base, dir, map, &holds);
        if (rc != 0) return rc;
        if (!holds) return 1;
    }
    return 0;
}

}  // namespace

int utpdCheckConstraints(db_act* act, const void* predSet, const unsigned char* rowDir,
                         const unsigned char* rowBase, std::int32_t nCol, std::int32_t setLen) {
    if (predSet == nullptr) return 0;
    const unsigned char* set = static_cast<const unsigned char*>(predSet);
    if (nCol < 0 || nCol > 2046 || (setLen >= 0 && setLen < 2 * (nCol + 1)))
        return ENG_ERR1(act, ERR_PD_INVALID_OPD, nCol);
    // One flag per column of the row: the constraint's column 1 finds the
    // constrained column at its position, every other column reads NULL.
    std::uint8_t flags[2048] = {};
    for (int c = 1; c <= nCol; ++c) {
        const std::int16_t w = static_cast<std::int16_t>(leGet16(set + 2 * c));
        if (w == 0) continue;
        flags[c - 1] = 1;
        int rc = testWord(act, set, setLen, w, rowDir, rowBase, flags);
        flags[c - 1] = 0;
        if (rc == 1) return ENG_ERR1(act, ERR_PD_COL_CONSTR_VIOLATE, c);
        if (rc != 0) return rc;
    }
    const std::int16_t t = static_cast<std::int16_t>(leGet16(set));
    if (t != 0) {
        int rc = testWord(act, set, setLen, t, rowDir, rowBase, nullptr);
        if (rc == 1) return ENG_ERRL(act, ERR_PD_TBL_CONSTR_VIOLATE);
        if (rc != 0) return rc;
    }
    return 0;
}

void utCmpColValue(TypeCode a, const void* va, TypeCode b, const void* vb, std::int32_t* out) {
    const std::uint16_t ka = tcKind(a), kb = tcKind(b);
    const int la = tcNum(a), lb = tcNum(b);
    const unsigned char* pa = static_cast<const unsigned char*>(va);
    const unsigned char* pb = static_cast<const unsigned char*>(vb);
    int r = btCmpCol(ka, la, pa, kb, lb, pb);
    if (r < -1 || r > 1) {
        // Kinds without a value order (two BLOB operands, unused kinds):
        // their bytes decide, so sorting and grouping stay deterministic.
        if (ka != kb) {
            r = ka < kb ? -1 : 1;
        } else {
            r = utCmpBytes(pa, pb, std::min(la, lb));
            if (r == 0 && la != lb) r = la < lb ? -1 : 1;
        }
    }
    *out = r;
}
