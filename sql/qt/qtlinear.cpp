// Linear query trees: writing a tree into its stored block and reading a
// stored block back into a tree. Both directions walk the kinds in the same
// order; the reader checks every offset, count and size against the block,
// since the block comes from disk.
#include "sql/qt/qtlinear.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Stores a query tree as one flat block of bytes and rebuilds it. Pointers become offsets from the
// start of the block, and the images lie in depth-first order: a node first, then the parts its
// slots name. The writer makes the same walk twice, once without a block to sum the length and
// once to fill it. The reader expects each offset to equal its current position, so the two big
// switches must visit name, array and child slots in the same order. Both carry offset and depth
// in a small struct, and a failed check raises an error on the statement.
constexpr int kUdfNameField = 20;   // an 18-character function name in a 20-byte field

// Records the error and raises it; control does not come back, so the code after a failed check
// may rely on the check having held.
[[noreturn]] void fail(SCMD* stmt, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(stmt, stmt->session, code, line, __FILE_NAME__, v1, v2, 0);
    svRaiseError(stmt, code);
}

[[noreturn]] void tooDeep(SCMD* stmt, int line) {
    svSetError(stmt, stmt->session, ERR_PARSER_STACK_OVERFLOW, line, __FILE_NAME__, QT_LINEAR_MAX_DEPTH, 0, 0);
    svFormatErrorText(stmt, ": %d", QT_LINEAR_MAX_DEPTH);
    svRaiseError(stmt, ERR_PARSER_STACK_OVERFLOW);
}

// Kinds whose images hold no offsets, so they end a branch of the walk.
bool isLeafKind(int k) {
    switch (k) {
    case q_TABLE: case q_CNAME: case q_QCOLUMN: case q_CSTAR: case q_CNUM: case q_CONST: case q_PARM:
    case q_TID: case q_NULL: case q_SC: case q_DEFAULT:
        return true;
    default:
        return false;
    }
}

// Kinds stored in the common list layout: counts at 2 and 4, array slot at 8, link at 12.
// q_CXTLIST, q_UPDLIST and q_UPDATE use the same struct in the dump but are not stored this way.
bool isListKind(int k) {
    return k == q_LIST || k == q_PROJECT || k == q_JOIN || k == q_OJOIN || k == q_UNION || k == q_INSERT;
}

// The gate for both directions. A kind admitted here needs a branch in put and in get; without one
// it lands in their default branch and is handled as a list or an operator.
bool hasLinearForm(int k) {
    if (isLeafKind(k) || isListKind(k)) return true;
    switch (k) {
    case q_ALIAS: case q_UDF: case q_TC: case q_OUTREF: case q_SUBQ: case q_FILTER: case q_COLVAL: case q_GROUP:
    case q_SORTCOL: case q_DISTINCT: case q_CURRENT: case q_RANGE:
        return true;
    default:
        return qtIsBinOp(k) || qtIsUnOp(k);
    }
}

// Image size of a q_CONST of value length len (as qtNodeSize gives it).
int constSize(int len) {
    // A throwaway node carrying just kind and length lets the reader ask qtNodeSize, so both
    // directions compute the size by one rule.
    qnConst probe{};
    probe.nTyp = q_CONST;
    probe.tl.len = static_cast<std::int16_t>(len);
    return qtNodeSize(&probe);
}

// ---------------------------------------------------------------------------
// Writing.

struct Writer {
    SCMD* stmt;
    std::uint8_t* block;   // null while only summing the length
    // Next free offset in the block, 64 bits wide so that a sum passing INT32_MAX is noticed
    // before it is narrowed.
    std::int64_t off;
    int depth;
};

// Reserves space and must run in both passes, as the first pass gets the length from nothing else.
void grow(Writer& w, std::int64_t bytes) {
    w.off += bytes;
    if (w.off > INT32_MAX) fail(w.stmt, ERR_SQL_UNIMPLEMENT, __LINE__, INT32_MAX);
}

// A window on one image in the block. With p null the writes do nothing, which lets the same code
// run in the summing pass.
struct Image {
    std::uint8_t* p;   // null while summing
    void u16(int at, std::uint16_t v) const {
        if (p == nullptr) return;
        // Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12.
        p[at] = static_cast<std::uint8_t>(v);
        p[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void i16(int at, std::int16_t v) const { u16(at, static_cast<std::uint16_t>(v)); }
    void u32(int at, std::uint32_t v) const {
        if (p == nullptr) return;
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void bytes(int at, const void* src, std::size_t n) const {
        if (p != nullptr && n > 0) std::memcpy(p + at, src, n);
    }
    void expr(const qnExpr* e) const {
        i16(2, e->tl.type);
        i16(4, e->tl.len);
        i16(6, e->tl.prec);
        i16(8, e->tl.scale);
        i16(10, e->nul);
    }
};

std::uint32_t put(Writer& w, const qn_t* n);

// A child: its image follows now; the slot gets its offset.
void child(Writer& w, const Image& img, int slot, const qn_t* c) {
    // put runs even while summing, because its grow calls count the child's bytes; only the store
    // is skipped. 0 can stand for absent, since offset 0 belongs to the root and no child can
    // start there.
    img.u32(slot, c != nullptr ? put(w, c) : 0);
}

// An array of count pointers, then the images of its elements.
void array(Writer& w, const Image& img, int slot, qn_t* const* items, int count) {
    if (count < 0) fail(w.stmt, ERR_SQL_INTERNAL, __LINE__, count);
    // Null items with a positive count are stored as slot 0 while the node keeps its count;
    // readArray gives the same pair back.
    if (items == nullptr || count == 0) {
        img.u32(slot, 0);
        return;
    }
    const std::int64_t at = w.off;
    img.u32(slot, static_cast<std::uint32_t>(at));
    // The whole pointer table is reserved before any element is written. Three items at offset 40
    // take 40 to 51, so the first element's image starts at 52.
    grow(w, 4 * static_cast<std::int64_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t e = items[i] != nullptr ? put(w, items[i]) : 0;
        Image{w.block != nullptr ? w.block + at : nullptr}.u32(4 * i, e);
    }
}

// Writes the node's image, then what it points to, and returns the image's offset for the parent's
// slot. A node reached by two paths is written twice and comes back as two nodes; a cycle is
// stopped by the depth or size limit.
std::uint32_t put(Writer& w, const qn_t* n) {
    const int k = n->nTyp;
    if (!hasLinearForm(k)) fail(w.stmt, ERR_SQL_INTERNAL, __LINE__, k);
    const int size = qtNodeSize(n);
    if (size <= 0) fail(w.stmt, ERR_SQL_INTERNAL, __LINE__, k);
    if (w.depth >= QT_LINEAR_MAX_DEPTH) tooDeep(w.stmt, __LINE__);
    ++w.depth;
    // Taken before grow moves the offset past the image, so that children land behind it.
    const auto at = static_cast<std::uint32_t>(w.off);
    grow(w, size);
    const Image img{w.block != nullptr ? w.block + at : nullptr};
    img.i16(0, static_cast<std::int16_t>(k));
    switch (k) {
    case q_TABLE: {
        auto* t = static_cast<const qnTable*>(n);
        img.u16(2, t->srcNo);
        img.bytes(6, t->name, QT_NAME_LEN);
        img.bytes(24, t->owner, QT_OWNER_LEN);
        img.u16(40, t->ownerDefault);
        break;
    }
    case q_CNAME:
        img.bytes(2, static_cast<const qnCname*>(n)->name, QT_NAME_LEN);
        break;
    case q_QCOLUMN: {
        auto* q = static_cast<const qnQColumn*>(n);
        img.u16(2, q->star);
        img.bytes(4, q->owner, QT_OWNER_LEN);
        img.bytes(12, q->table, QT_NAME_LEN);
        img.bytes(30, q->column, QT_NAME_LEN);
        break;
    }
    case q_CSTAR:
        img.u16(12, static_cast<const qnCstar*>(n)->pos);
        break;
    case q_CNUM: {
        auto* c = static_cast<const qnCnum*>(n);
        img.expr(c);
        img.u16(12, c->bind);
        img.u16(14, c->colNo);
        break;
    }
    case q_PARM: {
        auto* p = static_cast<const qnParm*>(n);
        img.expr(p);
        img.u16(12, p->bind);
        img.u16(14, p->parmNo);
        break;
    }
    case q_SC: {
        auto* s = static_cast<const qnSc*>(n);
        img.expr(s);
        img.u16(12, s->source);
        img.u16(14, s->column);
        break;
    }
    case q_CONST: {
        auto* c = static_cast<const qnConst*>(n);
        img.expr(c);
        // At least the inline area is copied, even for a shorter value. With a larger length the
        // value must hold that many bytes.
        const int len = c->tl.len > QT_CONST_INLINE ? c->tl.len : QT_CONST_INLINE;
        img.bytes(16, c->value, static_cast<std::size_t>(len));
        break;
    }
    case q_TID: case q_NULL: case q_DEFAULT:
        break;
    case q_ALIAS: {
        auto* a = static_cast<const qnAlias*>(n);
        img.bytes(4, a->name, QT_NAME_LEN);
        child(w, img, 24, a->node);
        break;
    }
    case q_UDF: {
        auto* u = static_cast<const qnUdf*>(n);
        img.expr(u);
        img.u16(20, static_cast<std::uint16_t>(u->argc));
        if (u->name != nullptr) {
            // The name field comes right behind the node and ahead of the argument array; get
            // reads it in that order.
            const std::int64_t nameAt = w.off;
            img.u32(16, static_cast<std::uint32_t>(nameAt));
            grow(w, kUdfNameField);
            Image{w.block != nullptr ? w.block + nameAt : nullptr}.bytes(0, u->name, QT_NAME_LEN);
        }
        array(w, img, 24, u->args, u->argc);
        break;
    }
    case q_TC: {
        auto* t = static_cast<const qnTc*>(n);
        img.bytes(2, t->name, QT_NAME_LEN);
        child(w, img, 20, t->col);
        break;
    }
    case q_OUTREF: {
        // The word at 4 is a binder address; a stored tree is unbound.
        auto* o = static_cast<const qnOutRef*>(n);
        if (o->bind != nullptr) fail(w.stmt, ERR_SQL_INTERNAL, __LINE__, k);
        img.u16(2, o->level);
        child(w, img, 8, o->node);
        break;
    }
    case q_SUBQ: {
        auto* s = static_cast<const qnSubq*>(n);
        img.u16(2, s->sqId);
        child(w, img, 4, s->query);
        child(w, img, 8, s->cxt);
        break;
    }
    case q_FILTER: case q_COLVAL: {
        auto* p = static_cast<const qnPair*>(n);
        child(w, img, 4, p->a);
        child(w, img, 8, p->b);
        break;
    }
    case q_GROUP: {
        auto* g = static_cast<const qnGroup*>(n);
        img.i16(2, g->ngroup);
        img.i16(4, g->nproj);
        img.u16(6, g->w6);
        // Groups, projection, input, having: the order of these four calls fixes the order of the
        // images, and the same four calls in get must match it.
        array(w, img, 8, g->groups, g->ngroup);
        array(w, img, 12, g->proj, g->nproj);
        child(w, img, 16, g->input);
        child(w, img, 20, g->having);
        break;
    }
    case q_SORTCOL: {
        auto* s = static_cast<const qnSortCol*>(n);
        img.u16(2, s->dir);
        child(w, img, 4, s->key);
        break;
    }
    case q_DISTINCT:
        child(w, img, 4, static_cast<const qnPair*>(n)->a);
        break;
    case q_CURRENT: {
        auto* c = static_cast<const qnCurrent*>(n);
        img.bytes(4, c->cursor, QT_NAME_LEN);
        child(w, img, 24, c->below);
        break;
    }
    case q_RANGE: {
        auto* r = static_cast<const qnRange*>(n);
        img.expr(r);
        child(w, img, 12, r->low);
        child(w, img, 16, r->high);
        break;
    }
    default:
        if (isListKind(k)) {
            auto* l = static_cast<const qnList*>(n);
            img.i16(2, l->count);
            img.i16(4, l->count2);
            array(w, img, 8, l->items, l->count);
            child(w, img, 12, l->link);
        } else if (qtIsBinOp(k)) {
            auto* o = static_cast<const qnOp*>(n);
            img.expr(o);
            child(w, img, 12, o->left);
            child(w, img, 16, o->right);
        } else {
            // hasLinearForm has already passed the kind, so what is neither list nor binary is
            // unary.
            auto* u = static_cast<const qnUnary*>(n);
            img.expr(u);
            child(w, img, 12, u->operand);
        }
        break;
    }
    --w.depth;
    return at;
}

// ---------------------------------------------------------------------------
// Reading.

struct Reader {
    SCMD* stmt;
    const std::uint8_t* block;
    std::int64_t length;
    std::int64_t off;
    int depth;
};

[[noreturn]] void damaged(Reader& r, int kind, int line) {
    fail(r.stmt, ERR_SQL_INTERNAL, line, kind, static_cast<int>(r.off));
}

// Reads the layout Image writes, with the same byte order. It checks no bounds itself, so need
// must have covered the image first.
struct View {
    const std::uint8_t* p;
    std::uint16_t u16(int at) const { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); }
    std::int16_t i16(int at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(int at) const {
        return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
               (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
    }
    void bytes(int at, void* dst, std::size_t n) const { std::memcpy(dst, p + at, n); }
    void expr(qnExpr* e) const {
        e->tl = TypeDesc{i16(2), i16(4), i16(6), i16(8)};
        e->nul = i16(10);
    }
};

// Failure to allocate raises with the heap's own code, so callers go on without testing the
// pointer.
void* heapBytes(Reader& r, std::size_t size) {
    void* p = nullptr;
    const int rc = utHeapAlloc(r.stmt->session->heap, HEAP_LVL_CMD, size, &p, &r.stmt->cmhp);
    if (rc != 0) fail(r.stmt, rc, __LINE__, static_cast<int>(size));
    return p;
}

qn_t* newNode(Reader& r, int kind, int constLen) {
    qn_t* n = nullptr;
    if (kind == q_CONST) {
        qnConst* c = nullptr;
        qtNewConst(r.stmt, &c, constLen);
        return c;
    }
    if (qtNewNode(r.stmt, &n, kind) != 0) damaged(r, kind, __LINE__);
    return n;
}

// Room for bytes more at the current offset, or the block is damaged.
void need(Reader& r, std::int64_t bytes, int kind, int line) {
    // The sum is 64 bits wide, so it cannot wrap. With length 100 and position 96, 4 bytes pass
    // and 5 are refused.
    if (bytes < 0 || r.off + bytes > r.length) damaged(r, kind, line);
}

qn_t* get(Reader& r, int kind);

// A pointer slot: 0 for absent, else the offset its image must start at.
qn_t* slot(Reader& r, const View& img, int at, int kind) {
    const std::uint32_t v = img.u32(at);
    if (v == 0) return nullptr;
    // An offset is never followed to another place: it must name the current position. As each
    // image moves that position on, no image is read twice, and offsets that would form a cycle
    // are refused.
    if (v != r.off) damaged(r, kind, __LINE__);
    return get(r, kind);
}

qn_t** readArray(Reader& r, const View& img, int at, int count, int kind) {
    const std::uint32_t v = img.u32(at);
    if (count < 0) damaged(r, kind, __LINE__);
    if (v == 0) return nullptr;
    if (v != r.off || count == 0) damaged(r, kind, __LINE__);
    // Checked before the allocation, so the size of the array is limited by what is left of the
    // block.
    need(r, 4 * static_cast<std::int64_t>(count), kind, __LINE__);
    const View arr{r.block + r.off};
    // Skips the whole table first, since slot expects the first element right behind it.
    r.off += 4 * static_cast<std::int64_t>(count);
    auto** items = static_cast<qn_t**>(heapBytes(r, sizeof(qn_t*) * static_cast<std::size_t>(count)));
    for (int i = 0; i < count; ++i) items[i] = slot(r, arr, 4 * i, kind);
    return items;
}

// Reads one node from the current position and, through slot and readArray, all that hangs below
// it. parentKind serves just the error report when not even the kind can be read.
qn_t* get(Reader& r, int parentKind) {
    need(r, 2, parentKind, __LINE__);
    const View img{r.block + r.off};
    const int k = img.i16(0);
    if (!hasLinearForm(k)) damaged(r, k, __LINE__);
    int size = qtKindSize(k);
    int constLen = 0;
    if (k == q_CONST) {
        // The size of a constant depends on its length at bytes 4 and 5, so these have to lie
        // inside the block before they are read.
        need(r, 6, k, __LINE__);
        constLen = img.i16(4);
        size = constSize(constLen);
    }
    if (size <= 0) damaged(r, k, __LINE__);
    need(r, size, k, __LINE__);
    if (r.depth >= QT_LINEAR_MAX_DEPTH) tooDeep(r.stmt, __LINE__);
    ++r.depth;
    // Moved on before any slot is read, because the first child's image begins right after this
    // one. img still points at the image itself.
    r.off += size;
    qn_t* n = newNode(r, k, constLen < 0 ? 0 : constLen);
    switch (k) {
    case q_TABLE: {
        auto* t = static_cast<qnTable*>(n);
        t->srcNo = img.u16(2);
        img.bytes(6, t->name, QT_NAME_LEN);
        img.bytes(24, t->owner, QT_OWNER_LEN);
        t->ownerDefault = img.u16(40);
        break;
    }
    case q_CNAME:
        img.bytes(2, static_cast<qnCname*>(n)->name, QT_NAME_LEN);
        break;
    case q_QCOLUMN: {
        auto* q = static_cast<qnQColumn*>(n);
        q->star = img.u16(2);
        img.bytes(4, q->owner, QT_OWNER_LEN);
        img.bytes(12, q->table, QT_NAME_LEN);
        img.bytes(30, q->column, QT_NAME_LEN);
        break;
    }
    case q_CSTAR:
        static_cast<qnCstar*>(n)->pos = img.u16(12);
        break;
    case q_CNUM: {
        auto* c = static_cast<qnCnum*>(n);
        img.expr(c);
        c->bind = img.u16(12);
        c->colNo = img.u16(14);
        break;
    }
    case q_PARM: {
        auto* p = static_cast<qnParm*>(n);
        img.expr(p);
        p->bind = img.u16(12);
        p->parmNo = img.u16(14);
        break;
    }
    case q_SC: {
        auto* s = static_cast<qnSc*>(n);
        img.expr(s);
        s->source = img.u16(12);
        s->column = img.u16(14);
        break;
    }
    case q_CONST: {
        auto* c = static_cast<qnConst*>(n);
        img.expr(c);
        const int len = constLen > QT_CONST_INLINE ? constLen : QT_CONST_INLINE;
        img.bytes(16, c->value, static_cast<std::size_t>(len));
        break;
    }
    case q_TID: case q_NULL: case q_DEFAULT:
        break;
    case q_ALIAS: {
        auto* a = static_cast<qnAlias*>(n);
        img.bytes(4, a->name, QT_NAME_LEN);
        a->node = slot(r, img, 24, k);
        break;
    }
    case q_UDF: {
        auto* u = static_cast<qnUdf*>(n);
        img.expr(u);
        u->argc = img.i16(20);
        const std::uint32_t name = img.u32(16);
        if (name != 0) {
            // The name follows the same rule as a node: it must start at the current position,
            // before the argument array.
            if (name != r.off) damaged(r, k, __LINE__);
            need(r, kUdfNameField, k, __LINE__);
            auto* text = static_cast<char*>(heapBytes(r, kUdfNameField));
            std::memcpy(text, r.block + r.off, QT_NAME_LEN);
            r.off += kUdfNameField;
            u->name = text;
        }
        u->args = readArray(r, img, 24, u->argc, k);
        break;
    }
    case q_TC: {
        auto* t = static_cast<qnTc*>(n);
        img.bytes(2, t->name, QT_NAME_LEN);
        t->col = slot(r, img, 20, k);
        break;
    }
    case q_OUTREF: {
        auto* o = static_cast<qnOutRef*>(n);
        o->level = img.u16(2);
        if (img.u32(4) != 0) damaged(r, k, __LINE__);
        o->node = slot(r, img, 8, k);
        break;
    }
    case q_SUBQ: {
        auto* s = static_cast<qnSubq*>(n);
        s->sqId = img.u16(2);
        s->query = slot(r, img, 4, k);
        s->cxt = slot(r, img, 8, k);
        break;
    }
    case q_FILTER: case q_COLVAL: {
        auto* p = static_cast<qnPair*>(n);
        p->a = slot(r, img, 4, k);
        p->b = slot(r, img, 8, k);
        break;
    }
    case q_GROUP: {
        auto* g = static_cast<qnGroup*>(n);
        g->ngroup = img.i16(2);
        g->nproj = img.i16(4);
        g->w6 = img.u16(6);
        g->groups = readArray(r, img, 8, g->ngroup, k);
        g->proj = readArray(r, img, 12, g->nproj, k);
        g->input = slot(r, img, 16, k);
        g->having = slot(r, img, 20, k);
        break;
    }
    case q_SORTCOL: {
        auto* s = static_cast<qnSortCol*>(n);
        s->dir = img.u16(2);
        s->key = slot(r, img, 4, k);
        break;
    }
    case q_DISTINCT:
        static_cast<qnPair*>(n)->a = slot(r, img, 4, k);
        break;
    case q_CURRENT: {
        auto* c = static_cast<qnCurrent*>(n);
        img.bytes(4, c->cursor, QT_NAME_LEN);
        // The image holds QT_NAME_LEN characters without a terminator, so it is added here.
        c->cursor[QT_NAME_LEN] = '\0';
        c->below = slot(r, img, 24, k);
        break;
    }
    case q_RANGE: {
        auto* g = static_cast<qnRange*>(n);
        img.expr(g);
        g->low = slot(r, img, 12, k);
        g->high = slot(r, img, 16, k);
        break;
    }
    default:
        if (isListKind(k)) {
            auto* l = static_cast<qnList*>(n);
            l->count = img.i16(2);
            l->count2 = img.i16(4);
            l->items = readArray(r, img, 8, l->count, k);
            l->link = slot(r, img, 12, k);
        } else if (qtIsBinOp(k)) {
            auto* o = static_cast<qnOp*>(n);
            img.expr(o);
            o->left = slot(r, img, 12, k);
            o->right = slot(r, img, 16, k);
        } else {
            auto* u = static_cast<qnUnary*>(n);
            img.expr(u);
            u->operand = slot(r, img, 12, k);
        }
        break;
    }
    --r.depth;
    return n;
}

}  // namespace

// Runs put with no block, so the checks made there apply here too. A null tree gives 0, and the
// cast cannot cut anything off because grow stops at INT32_MAX.
std::int32_t qtLinearSize(SCMD* stmt, const qn_t* tree) {
    Writer w{stmt, nullptr, 0, 0};
    if (tree != nullptr) put(w, tree);
    return static_cast<std::int32_t>(w.off);
}

void qtLinearize(SCMD* stmt, const qn_t* tree, HeapCmdList** mark, std::uint8_t** block, std::int32_t* length) {
    *block = nullptr;
    *length = 0;
    // The tree must stay unchanged between this pass and the one below, since the second writes
    // into exactly the bytes counted here.
    const std::int32_t size = qtLinearSize(stmt, tree);
    // For a null tree the outputs stay null and 0, which qtDelinearize turns back into a null
    // tree.
    if (size == 0) return;
    void* p = nullptr;
    const int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &p,
                               mark != nullptr ? mark : &stmt->cmhp);
    if (rc != 0) fail(stmt, rc, __LINE__, size);
    Writer w{stmt, static_cast<std::uint8_t*>(p), 0, 0};
    // The outputs are set only after this returns, so an error leaves them null and 0.
    put(w, tree);
    *block = static_cast<std::uint8_t*>(p);
    *length = size;
}

void qtDelinearize(SCMD* stmt, const std::uint8_t* block, std::int32_t length, qn_t** tree) {
    *tree = nullptr;
    if (block == nullptr || length <= 0) return;
    Reader r{stmt, block, length, 0, 0};
    qn_t* t = get(r, 0);
    // Every byte of the block belongs to the tree.
    if (r.off != length) damaged(r, t->nTyp, __LINE__);
    *tree = t;
}
