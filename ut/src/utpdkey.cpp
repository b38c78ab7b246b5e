// Start, stop and extra keys of compiled predicates. Keys are built in fixed
// halves of the caller's buffer, so every write is checked against its
// image; the merge works on copies and touches the block only when the whole
// result fits.
#include "ut/src/utpdkey.h"

#include <cstring>

#include "ut/src/utcmp.h"
#include "ut/src/utcolval.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint16_t MARK_LOW = VK_BIN;
constexpr std::uint16_t MARK_HIGH = VK_NULL;

inline std::uint16_t entryAt(const unsigned char* img, int i) { return pdGetU16(img + 2 * i); }
inline void setEntry(unsigned char* img, int i, std::uint16_t v) { pdPutU16(img + 2 * i, v); }
inline std::uint16_t swapMark(std::uint16_t m) { return m == MARK_LOW ? MARK_HIGH : MARK_LOW; }

unsigned char* imageHalf(unsigned char* buffer, int half) {
    auto a = reinterpret_cast<std::uintptr_t>(buffer);
    return buffer + ((4 - (a & 3)) & 3) + half * PD_KEY_IMAGE;
}

// A zero-length entry: a marker that sorts below or above every value.
int putMarker(unsigned char* img, int entry, std::int16_t runLen, std::uint16_t mark) {
    if (2 * entry + 2 > (entryAt(img, 0) & TC_NUM_MASK)) return ERR_KEY_TOO_LONG;
    setEntry(img, entry, static_cast<std::uint16_t>(runLen | mark));
    return 0;
}

struct KeyWriter {
    std::int16_t* hostCount;
    PredHostDesc* hosts;
    int inMode;

    int addHost(const PredHostDesc& h) {
        if (*hostCount >= PD_KEY_HOSTS) return ERR_EXPR_TOO_LONG;
        hosts[(*hostCount)++] = h;
        return 0;
    }

    // The value of term's right side as entry j of img, compared by op with a
    // column of (colSdt, colLen); sign chooses the host offset's sign.
    int value(unsigned char* img, std::int16_t* run, int j, const qn_t* right, int op, int colSdt, int colLen,
              int sign, std::uint8_t hostKind) {
        if (!right) return ERR_PD_INVALID_QTNODE;
        PredHostDesc h{};
        h.kind = hostKind;
        h.off = static_cast<std::int16_t>(sign * 2 * j);
        h.type = static_cast<std::int16_t>(colSdt);
        h.length = static_cast<std::int16_t>(colLen);
        h.op = static_cast<std::int16_t>(op);
        switch (right->nTyp) {
        case q_PARM: {
            auto* p = static_cast<const qnParm*>(right);
            if (p->parmNo > 255) return ERR_PD_INVALID_HOST;
            h.hid = static_cast<std::uint8_t>(p->parmNo);
            int rc = addHost(h);
            return rc ? rc : utPredPutKeyValue(img, run, p->tl.type, j, nullptr, p->tl.len);
        }
        case q_SC: {
            auto* s = static_cast<const qnSc*>(right);
            if (s->source > 255 || s->column > 255) return ERR_PD_INVALID_HOST;
            h.kind = PDH_OUTER;
            h.source = static_cast<std::uint8_t>(s->source);
            h.column = static_cast<std::uint8_t>(s->column);
            int rc = addHost(h);
            return rc ? rc : utPredPutKeyValue(img, run, s->tl.type, j, nullptr, s->tl.len);
        }
        case q_CONST: {
            auto* c = static_cast<const qnConst*>(right);
            if (colLen < 0 || colLen > PD_KEY_IMAGE) return ERR_KEY_TOO_LONG;
            if (c->tl.len < 0) return ERR_PD_INVALID_CONST_TYPE;
            unsigned char buf[PD_KEY_IMAGE + 16] = {};
            std::int16_t osdt = 0, olen = 0;
            int rc = utCvtKeyValue(static_cast<std::int16_t>(op), static_cast<std::int16_t>(colSdt),
                                   static_cast<std::int16_t>(colLen), c->tl.type, c->tl.len, c->value, inMode,
                                   &osdt, &olen, buf);
            if (rc) return rc;
            if (olen < 0 || olen > PD_KEY_IMAGE) return ERR_KEY_TOO_LONG;
            return utPredPutKeyValue(img, run, osdt, j, buf, olen);
        }
        default:
            return ERR_PD_INVALID_QTNODE;
        }
    }
};

bool isBound(int k) { return k == q_LES || k == q_LEQ || k == q_GEQ || k == q_GRT; }

}  // namespace

int utPredPutKeyValue(unsigned char* image, std::int16_t* runLen, int sdt, int entry, const void* value,
                      std::int16_t valueLen) {
    const int dirLen = entryAt(image, 0) & TC_NUM_MASK;
    if (entry < 1 || 2 * entry + 2 > dirLen || *runLen < dirLen) return ERR_KEY_TOO_LONG;
    if (valueLen < 0) return ERR_PD_PUT_SSKEY_FAILURE;
    const auto* v = static_cast<const unsigned char*>(value);
    int n = 0;
    std::uint16_t kind = 0;
    switch (sdt) {
    case SDT_INT: case SDT_DATE: case SDT_TIME:
        if (v && valueLen != 2 && valueLen != 4) return ERR_PD_PUT_SSKEY_FAILURE;
        n = 4;
        kind = VK_INT;
        break;
    case SDT_BIN: n = valueLen + 1; kind = VK_BIN; break;
    case SDT_CHR: case SDT_VAR: n = valueLen + 1; kind = VK_CHAR; break;
    case SDT_FLT:
        if (v && valueLen != 4 && valueLen != 8) return ERR_PD_PUT_SSKEY_FAILURE;
        n = 8;
        kind = VK_FLT;
        break;
    case SDT_DEC: case SDT_TIMESTAMP: n = 12; kind = VK_DEC; break;
    case SDT_NULL: n = 0; kind = VK_NULL; break;
    default: return ERR_PD_PUT_SSKEY_FAILURE;
    }
    const int start = *runLen;
    const int end = start + n;
    if (end >= 4096 || end > PD_KEY_IMAGE) return ERR_KEY_TOO_LONG;
    unsigned char* d = image + start;
    std::memset(d, 0, static_cast<std::size_t>(n));
    if (kind == VK_INT && v) {
        std::int32_t i;
        if (valueLen == 2) {
            std::int16_t s;
            std::memcpy(&s, v, 2);
            i = s;
        } else {
            std::memcpy(&i, v, 4);
        }
        std::memcpy(d, &i, 4);
    } else if (kind == VK_FLT && v) {
        double f;
        if (valueLen == 4) {
            float g;
            std::memcpy(&g, v, 4);
            f = g;
        } else {
            std::memcpy(&f, v, 8);
        }
        std::memcpy(d, &f, 8);
    } else if (kind == VK_DEC && v) {
        std::memcpy(d, v, static_cast<std::size_t>(valueLen < 12 ? valueLen : 12));
    } else if (kind == VK_BIN || kind == VK_CHAR) {
        if (v) std::memcpy(d, v, static_cast<std::size_t>(valueLen));
        d[valueLen] = kind == VK_CHAR ? ' ' : 0;
    }
    setEntry(image, entry, static_cast<std::uint16_t>(end | kind));
    *runLen = static_cast<std::int16_t>(end);
    return 0;
}

void utPredMarkKeyKind(int sdt, unsigned char* xStopKey) {
    std::uint16_t kind = 0;
    switch (sdt) {
    case SDT_INT: case SDT_DATE: case SDT_TIME: kind = VK_INT; break;
    case SDT_CHR: case SDT_VAR: kind = VK_CHAR; break;
    case SDT_FLT: kind = VK_FLT; break;
    case SDT_DEC: case SDT_TIMESTAMP: kind = VK_DEC; break;
    case SDT_NULL: kind = VK_NULL; break;
    default: kind = 0; break;
    }
    setEntry(xStopKey, 0, static_cast<std::uint16_t>((entryAt(xStopKey, 0) & TC_NUM_MASK) | kind));
}

int utPredRangeKeys(qn_t* const* terms, std::int16_t keyCols, int unique, const std::uint8_t* keyBytes,
                    std::int16_t direction, int* orient, int* reverse, const unsigned char** startKey,
                    std::int16_t* startLen, const unsigned char** stopKey, std::int16_t* stopLen,
                    std::int16_t* hostCount, PredHostDesc* hosts, int inMode, unsigned char* keyBuffer) {
    *orient = 1;
    *reverse = 0;
    *startKey = *stopKey = nullptr;
    *startLen = *stopLen = 0;
    if (!terms || !terms[0]) return 0;
    const int n = keyCols;
    if (n < 1 || (n + 2) * 2 > PD_KEY_IMAGE) return ERR_KEY_TOO_LONG;
    auto desc = [&](int col) { return col >= 1 && col <= n && (keyBytes[col - 1] & 0x80) != 0; };
    unsigned char* k0 = imageHalf(keyBuffer, 0);
    unsigned char* k1 = imageHalf(keyBuffer, 1);
    std::memset(k0, 0, 2 * PD_KEY_IMAGE);
    KeyWriter w{hostCount, hosts, inMode};
    const int dirLen = (n + 2) * 2;
    setEntry(k0, 0, static_cast<std::uint16_t>(dirLen));
    std::int16_t run0 = static_cast<std::int16_t>(dirLen);
    int j = 1;
    int t = 0;
    for (; terms[t] && terms[t]->nTyp == q_EQL; ++t, ++j) {
        auto* op = static_cast<const qnOp*>(terms[t]);
        if (j > n || !op->left || op->left->nTyp != q_SC) return ERR_PD_INVALID_QTNODE;
        auto* col = static_cast<const qnSc*>(op->left);
        int rc = w.value(k0, &run0, j, op->right, q_EQL, col->tl.type, col->tl.len, 1, PDH_PARM);
        if (rc) return rc;
    }
    const qn_t* bounds[2] = {nullptr, nullptr};
    int nb = 0;
    for (; terms[t]; ++t) {
        if (nb == 2 || !isBound(terms[t]->nTyp) || j > n) return ERR_PD_INVALID_QTNODE;
        bounds[nb++] = terms[t];
    }
    const int revCol = (nb == 0 && j > 1) ? j - 1 : j;
    *reverse = (desc(revCol) && direction == PD_DIR_ASC) || (!desc(revCol) && direction == PD_DIR_DESC);

    if (!inMode && unique && nb == 0 && j - 1 == n) {
        // An exact single-row probe: the start key alone.
        int rc = putMarker(k0, n + 1, run0, MARK_LOW);
        if (rc) return rc;
        *orient = 0;
        *startKey = k0;
        *startLen = run0;
        return 0;
    }

    std::memcpy(k1, k0, static_cast<std::size_t>(run0));
    std::int16_t run1 = run0;
    const int made = *hostCount;
    for (int i = 0; i < made; ++i) {
        PredHostDesc h = hosts[i];
        h.off = static_cast<std::int16_t>(-h.off);
        int rc = w.addHost(h);
        if (rc) return rc;
    }
    std::uint16_t mark0 = MARK_LOW, mark1 = MARK_HIGH;
    int intoK1 = 0;
    bool bound[2] = {false, false};
    for (int b = 0; b < nb; ++b) {
        auto* op = static_cast<const qnOp*>(bounds[b]);
        if (!op->left || op->left->nTyp != q_SC) return ERR_PD_INVALID_QTNODE;
        auto* col = static_cast<const qnSc*>(op->left);
        const int k = op->nTyp;
        const bool upper = k == q_LES || k == q_LEQ;
        const bool toK1 = upper != desc(j);
        unsigned char* img = toK1 ? k1 : k0;
        std::int16_t* run = toK1 ? &run1 : &run0;
        // One bound per image: a second one on the same side cannot be used.
        if (bound[toK1 ? 1 : 0]) return ERR_PD_INVALID_QTNODE;
        bound[toK1 ? 1 : 0] = true;
        int rc = w.value(img, run, j, op->right, k, col->tl.type, col->tl.len, toK1 ? -1 : 1, PDH_PARM);
        if (rc) return rc;
        if (k == q_GRT || k == q_LES) {
            if (toK1) mark1 = swapMark(mark1);
            else mark0 = swapMark(mark0);
        }
        if (b == 0) {
            // The open end of the range, in the other image. Which image is
            // open already follows the column's direction (the images were
            // traded for a descending column), and so does each marker's
            // place: the empty BIN marker sorts before the values of an
            // ascending column and after those of a descending one, the
            // empty NULL marker the other way round, level with the column's
            // NULLs. So an upper bound is opened with the low marker and a
            // lower bound with the high one whatever the column's direction;
            // turning it round for a descending column closes the range.
            const std::uint16_t open = upper ? MARK_LOW : MARK_HIGH;
            rc = toK1 ? putMarker(k0, j, run0, open) : putMarker(k1, j, run1, open);
            if (rc) return rc;
        }
        intoK1 += toK1 ? 1 : 0;
    }
    if (nb == 1) {
        // Behind the open end: a high marker there ties with the column's
        // NULLs, which no bound selects, so what follows must put them
        // outside the range; a low marker ties only with BIN values that
        // are empty or all zero bytes, which the bound does select, so what
        // follows must keep them inside. Both come to the low marker behind
        // an ascending column and the high one behind a descending column.
        const std::uint16_t behind = desc(j) ? MARK_HIGH : MARK_LOW;
        if (intoK1 == 1) mark0 = behind;
        else mark1 = behind;
    }
    for (int col = nb > 0 ? j + 1 : j; col <= n; ++col) {
        int rc = putMarker(k0, col, run0, desc(col) ? swapMark(mark0) : mark0);
        if (!rc) rc = putMarker(k1, col, run1, desc(col) ? swapMark(mark1) : mark1);
        if (rc) return rc;
    }
    int rc = putMarker(k0, n + 1, run0, mark0);
    if (!rc) rc = putMarker(k1, n + 1, run1, mark1);
    if (rc) return rc;

    *orient = direction == PD_DIR_DESC ? 0 : 1;
    if (*orient) {
        *startKey = k0;
        *startLen = run0;
        *stopKey = k1;
        *stopLen = run1;
    } else {
        *startKey = k1;
        *startLen = run1;
        *stopKey = k0;
        *stopLen = run0;
        for (int i = 0; i < *hostCount; ++i) hosts[i].off = static_cast<std::int16_t>(-hosts[i].off);
    }
    return 0;
}

int utPredColumnKeys(const qn_t* inColumn, const qn_t* list, int orient, const unsigned char** xStartKey,
                     std::int16_t* xStartLen, const unsigned char** xStopKey, std::int16_t* xStopLen,
                     std::int16_t* hostCount, PredHostDesc* hosts, unsigned char* keyBuffer) {
    if (!inColumn || inColumn->nTyp != q_SC || !list || (list->nTyp != q_LIST && list->nTyp != q_VALLIST))
        return ERR_PD_INVALID_QTNODE;
    auto* col = static_cast<const qnSc*>(inColumn);
    auto* l = static_cast<const qnList*>(list);
    if (l->count < 1 || !l->items) return ERR_PD_INVALID_SET_MEMBER;
    unsigned char* a = imageHalf(keyBuffer, 0);
    unsigned char* b = imageHalf(keyBuffer, 1);
    std::memset(a, 0, 2 * PD_KEY_IMAGE);
    const int count = l->count;
    if ((col->tl.len + 2) * count >= PD_KEY_IMAGE) return ERR_PD_OVER_MSSKEY;
    setEntry(a, 0, static_cast<std::uint16_t>(count * 2));
    setEntry(b, 0, static_cast<std::uint16_t>(count * 2));
    std::int16_t runA = static_cast<std::int16_t>(count * 2), runB = runA;
    const int first = *hostCount;
    KeyWriter w{hostCount, hosts, 1};
    const int sdt = col->tl.type, len = col->tl.len;
    for (int i = 1; i < count; ++i) {
        const qn_t* e = l->items[i];
        if (!e) return ERR_PD_INVALID_SET_MEMBER;
        int rc = 0;
        if (e->nTyp == q_CONST || e->nTyp == q_PARM) {
            rc = w.value(a, &runA, i, e, q_EQL, sdt, len, 1, PDH_XKEY);
            if (!rc) rc = w.value(b, &runB, i, e, q_EQL, sdt, len, -1, PDH_XKEY);
        } else if (e->nTyp == q_RANGE) {
            auto* r = static_cast<const qnRange*>(e);
            if (!r->low || (r->low->nTyp != q_CONST && r->low->nTyp != q_PARM)) return ERR_PD_INVALID_QTNODE;
            if (!r->high || (r->high->nTyp != q_CONST && r->high->nTyp != q_PARM)) return ERR_PD_INVALID_SET_MEMBER;
            rc = w.value(a, &runA, i, r->low, q_GEQ, sdt, len, 1, PDH_XKEY);
            if (!rc) rc = w.value(b, &runB, i, r->high, q_LEQ, sdt, len, -1, PDH_XKEY);
        } else {
            return ERR_PD_INVALID_SET_MEMBER;
        }
        if (rc) return rc;
    }
    if (orient) {
        *xStartKey = a;
        *xStartLen = runA;
        *xStopKey = b;
        *xStopLen = runB;
    } else {
        *xStartKey = b;
        *xStartLen = runB;
        *xStopKey = a;
        *xStopLen = runA;
        for (int i = first; i < *hostCount; ++i) hosts[i].off = static_cast<std::int16_t>(-hosts[i].off);
    }
    utPredMarkKeyKind(sdt, const_cast<unsigned char*>(*xStopKey));
    return 0;
}
