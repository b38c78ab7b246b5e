// Query-tree dump. The layout of every line is fixed (other tools and
// people read these dumps side by side with older ones), so the formats
// below are kept character for character.
#include "sql/qt/qtdump.h"

#include <cstdint>
#include <cstring>

#include "sql/qt/qtnode.h"

namespace {

// Prints a query tree as text by walking it recursively. The central routine opens a line with
// level and kind, casts the node to the struct for that kind, prints its fields and then calls
// itself for the nodes below. Children normally get the next level, while a node's input or link
// keeps the same level, so a chain of query steps reads flat. Stream and recursion depth travel in
// one struct set up per public call; this hook for ON nodes is the state that outlasts a call.
// nTyp must match the struct really allocated, since the casts rely on it.
QtDumpOnFn g_dumpOn = nullptr;

struct Dumper {
    std::FILE* out;
    int depth;   // recursion depth, independent of the printed level
};

// The caller's level keeps counting up unclamped: the children of a node at level 15 are called
// with 16, which folds to 0, so they and the nodes below them print at the left margin with level
// 0.
int clampLevel(int level) { return (level >= 0 && level <= 15) ? level : 0; }

void indent(Dumper& d, int level) {
    for (int i = clampLevel(level); i > 0; --i) std::fputs("   ", d.out);
}

// The label is written even when the name is missing. A name of blanks only does not count as
// missing: it trims to length 0 and prints as nothing, not as NULL.
void nameTo(std::FILE* out, int width, const char* label, const char* name) {
    std::fprintf(out, "%s", label);
    if (name == nullptr || name[0] == '\0') {
        std::fputs("NULL", out);
        return;
    }
    // Limits the length by width first, since a full field has no NUL to stop at, then drops the
    // trailing blanks. "U1" padded to 8 gives n = 8, then n = 2.
    int n = 0;
    while (n < width && name[n] != '\0') ++n;
    while (n > 0 && name[n - 1] == ' ') --n;
    std::fprintf(out, "%.*s", n, name);
}

// A fixed-width name field printed as it is (trailing blanks included),
// never past its width.
void field(Dumper& d, const char* format, const char* name, int width) {
    // Has room for the name and its NUL, so width must stay below 64.
    char buf[64];
    int n = 0;
    if (name != nullptr)
        while (n < width && name[n] != '\0') ++n;
    // A null name leaves n at 0 and must not reach memcpy; it prints as NULL below, while an empty
    // field prints as an empty string.
    if (name != nullptr) std::memcpy(buf, name, static_cast<std::size_t>(n));
    buf[n] = '\0';
    std::fprintf(d.out, format, name != nullptr ? buf : "NULL");
}

// A name field without its trailing blanks.
void trimmed(char* buf, const char* name, int width) {
    // buf must hold width + 1 bytes, because a name that fills its field still gets a NUL. name
    // must not be null.
    int n = 0;
    while (n < width && name[n] != '\0') ++n;
    while (n > 0 && name[n - 1] == ' ') --n;
    std::memcpy(buf, name, static_cast<std::size_t>(n));
    buf[n] = '\0';
}

// Leaves the line open: operators add just the newline, while q_UDF, q_PARM, q_SC and q_SCREF
// first append their own values.
void typeLine(Dumper& d, const qnExpr* e) {
    std::fprintf(d.out, " nul = %d, tl = (%d,%d,%d,%d)", e->nul, e->tl.type, e->tl.len, e->tl.prec, e->tl.scale);
}

void node(Dumper& d, const qn_t* n, int level);

// Null items with a positive count print nothing, and a null element is skipped by node, so fewer
// child lines than the printed count can follow.
void array(Dumper& d, qn_t* const* items, int count, int level) {
    for (int i = 0; items != nullptr && i < count; ++i) node(d, items[i], level);
}

void constValue(Dumper& d, const qnConst* c) {
    std::fprintf(d.out, " tl = (%d,%d,%d,%d),", c->tl.type, c->tl.len, c->tl.prec, c->tl.scale);
    std::fputs(" value = ", d.out);
    // A negative length is taken as 0, which makes a text constant print as an empty value.
    const int len = c->tl.len > 0 ? c->tl.len : 0;
    switch (c->tl.type) {
    case 0: case 8: {
        std::int32_t v;
        // Copied out with memcpy, so the value bytes need no alignment for a 32-bit integer.
        std::memcpy(&v, c->value, sizeof v);
        std::fprintf(d.out, "%d\n", v);
        break;
    }
    case 4: {
        double v;
        std::memcpy(&v, c->value, sizeof v);
        std::fprintf(d.out, "%f\n", v);
        break;
    }
    case 1: case 2: case 5: case 7: case 9: {
        // The value bytes as text, never past the value's own length.
        const char* p = reinterpret_cast<const char*>(c->value);
        int n = 0;
        while (n < len && p[n] != '\0') ++n;
        std::fprintf(d.out, "%.*s\n", n, p);
        break;
    }
    default:
        std::fputs("Not support this data type\n", d.out);
        break;
    }
}

void node(Dumper& d, const qn_t* n, int level) {
    if (n == nullptr) return;
    // The depth counts the nodes open on the call stack, so siblings do not add up, but a link
    // printed at the same level does. The note line takes the place of this node and of all below
    // it.
    if (d.depth >= QT_DUMP_MAX_DEPTH) {
        indent(d, level);
        std::fprintf(d.out, "... deeper than %d levels\n", QT_DUMP_MAX_DEPTH);
        return;
    }
    // Must be undone at the end of the function. The branches therefore leave the switch with
    // break; a return in one of them would leave the depth one too high for the nodes printed
    // after it.
    ++d.depth;
    const int k = n->nTyp;
    const int lv = clampLevel(level);
    indent(d, level);
    std::fprintf(d.out, "|%1d nTyp : %s, ", lv, qtKindName(k));
    const int below = level + 1;
    switch (k) {
    case q_TABLE: case q_VIEW: {
        auto* t = static_cast<const qnTable*>(n);
        // This indentation falls inside the line, after the kind: at level 1 three more blanks
        // stand before " tnum". The same happens in other branches that indent before their first
        // newline.
        indent(d, level);
        std::fprintf(d.out, " tnum = %d, ", t->srcNo);
        nameTo(d.out, QT_OWNER_LEN, "table = ", t->owner);
        nameTo(d.out, QT_NAME_LEN, ".", t->name);
        std::fputs("\n", d.out);
        break;
    }
    case q_CNAME:
        indent(d, level);
        nameTo(d.out, QT_NAME_LEN, "column name = ", static_cast<const qnCname*>(n)->name);
        std::fputs("\n", d.out);
        break;
    case q_ALIAS: {
        auto* a = static_cast<const qnAlias*>(n);
        field(d, " alias name = %s\n", a->name, QT_NAME_LEN);
        node(d, a->node, below);
        break;
    }
    case q_QCOLUMN: {
        auto* q = static_cast<const qnQColumn*>(n);
        indent(d, level);
        nameTo(d.out, QT_OWNER_LEN, " owner.table.column = ", q->owner);
        nameTo(d.out, QT_NAME_LEN, ".", q->table);
        // Only the value 1 selects the star form; any other value prints the column field.
        if (q->star == 1) {
            std::fputs(".*\n", d.out);
        } else {
            nameTo(d.out, QT_NAME_LEN, ".", q->column);
            std::fputs("\n", d.out);
        }
        break;
    }
    case q_UDF: {
        auto* u = static_cast<const qnUdf*>(n);
        typeLine(d, u);
        field(d, ", func_name = %s\n", u->name, QT_NAME_LEN);
        indent(d, level);
        std::fprintf(d.out, "   # of arg = %d\n", u->argc);
        array(d, u->args, u->argc, below);
        break;
    }
    case q_CSTAR: case q_TID: case q_NULL: case q_DEFAULT:
        std::fputs("\n", d.out);
        break;
    case q_CNUM:
        std::fprintf(d.out, " number = %d\n", static_cast<const qnCnum*>(n)->colNo);
        break;
    case q_CONST:
        constValue(d, static_cast<const qnConst*>(n));
        break;
    case q_PARM: {
        auto* p = static_cast<const qnParm*>(n);
        typeLine(d, p);
        std::fprintf(d.out, ", sc = (%d,%d)\n", p->bind, p->parmNo);
        break;
    }
    case q_SC: {
        auto* s = static_cast<const qnSc*>(n);
        typeLine(d, s);
        std::fprintf(d.out, ", sc = (%d,%d)\n", s->source, s->column);
        break;
    }
    case q_SCREF: {
        auto* s = static_cast<const qnScRef*>(n);
        typeLine(d, s);
        std::fprintf(d.out, ", (sqId,idx) = (%d,%d)\n", s->sqId, s->index);
        break;
    }
    case q_LIST: case q_CXTLIST: case q_JOIN: case q_UNION: {
        auto* l = static_cast<const qnList*>(n);
        std::fprintf(d.out, " # of member = %d\n", l->count);
        array(d, l->items, l->count, below);
        break;
    }
    case q_OJOIN: {
        auto* l = static_cast<const qnList*>(n);
        std::fprintf(d.out, " # of member = %d,", l->count);
        std::fprintf(d.out, " starting outer src = %d\n", l->count2);
        array(d, l->items, l->count, below);
        break;
    }
    case q_PROJECT: case q_UPDLIST: case q_INSERT: case q_UPDATE: {
        auto* l = static_cast<const qnList*>(n);
        std::fprintf(d.out, " # of member = %d\n", l->count);
        array(d, l->items, l->count, below);
        // Not one of the counted members, so it keeps this node's level, though it still adds to
        // the recursion depth.
        node(d, l->link, level);
        break;
    }
    case q_RANGE: {
        auto* r = static_cast<const qnRange*>(n);
        std::fputs("\n", d.out);
        node(d, r->low, below);
        node(d, r->high, below);
        break;
    }
    case q_TC: {
        auto* t = static_cast<const qnTc*>(n);
        field(d, " table name = %s\n", t->name, QT_NAME_LEN);
        node(d, t->col, level);
        break;
    }
    case q_DOMAIN: {
        auto* dm = static_cast<const qnDomain*>(n);
        char name[QT_NAME_LEN + 1];
        char owner[QT_OWNER_LEN + 1];
        trimmed(name, dm->name, QT_NAME_LEN);
        trimmed(owner, dm->owner, QT_OWNER_LEN);
        std::fprintf(d.out, "name = '%s', owner = '%s'\n", name, owner);
        indent(d, level);
        std::fprintf(d.out, "(type,len,pre,sca) = (%d, %d, %d, %d)\n", dm->tl.type, dm->tl.len, dm->tl.prec,
                     dm->tl.scale);
        node(d, dm->dflt, below);
        node(d, dm->check, below);
        break;
    }
    case q_OUTREF: {
        // The word at 4 is the binder's own pointer, not a query-tree node.
        auto* o = static_cast<const qnOutRef*>(n);
        std::fprintf(d.out, "  sqId = %d\n", o->level);
        node(d, o->node, below);
        break;
    }
    case q_SUBQ: {
        auto* s = static_cast<const qnSubq*>(n);
        std::fprintf(d.out, "  sqId = %d\n", s->sqId);
        node(d, s->query, below);
        node(d, s->cxt, below);
        break;
    }
    case q_FILTER: {
        auto* f = static_cast<const qnPair*>(n);
        std::fputs("\n", d.out);
        node(d, f->a, below);
        // Printed at the filter's own level, so a stack of filters linked through b does not drift
        // to the right and run past level 15.
        node(d, f->b, level);
        break;
    }
    case q_GROUP: {
        auto* g = static_cast<const qnGroup*>(n);
        std::fputs("\n", d.out);
        indent(d, level);
        std::fprintf(d.out, " # of group cols = %d\n", g->ngroup);
        array(d, g->groups, g->ngroup, below);
        indent(d, level);
        std::fprintf(d.out, " # of project cols = %d\n", g->nproj);
        array(d, g->proj, g->nproj, below);
        indent(d, level);
        std::fputs(" # having predicate\n", d.out);
        node(d, g->having, below);
        node(d, g->input, level);
        break;
    }
    case q_SORT: {
        auto* s = static_cast<const qnSort*>(n);
        std::fputs("\n", d.out);
        indent(d, level);
        std::fprintf(d.out, " fgDummy = %d\n", s->fgDummy);
        indent(d, level);
        std::fprintf(d.out, " fgDist = %d\n", s->fgDist);
        indent(d, level);
        std::fprintf(d.out, " # of sort cols = %d\n", s->ncol);
        array(d, s->cols, s->ncol, below);
        indent(d, level);
        std::fprintf(d.out, " # of project cols = %d\n", s->nproj);
        array(d, s->proj, s->nproj, below);
        node(d, s->input, level);
        break;
    }
    case q_SORTCOL: {
        auto* s = static_cast<const qnSortCol*>(n);
        // Every value other than QT_SORT_ASC is shown as descending.
        std::fputs(s->dir == QT_SORT_ASC ? " direction = tkASC\n" : " direction = tkDESC\n", d.out);
        node(d, s->key, below);
        break;
    }
    case q_DISTINCT: case q_SVIEW: {
        const qn_t* in = static_cast<const qnPair*>(n)->a;
        if (in == nullptr) break;
        // An ON node here is not descended into: just the 16-bit word at byte 2 of the node is
        // printed, and the hook is not called.
        if (in->nTyp == q_ON) {
            std::uint16_t onTyp;
            std::memcpy(&onTyp, reinterpret_cast<const unsigned char*>(in) + 2, sizeof onTyp);
            std::fprintf(d.out, "  pKid->onTyp = %d\n", onTyp);
            break;
        }
        std::fputs("\n", d.out);
        node(d, in, below);
        break;
    }
    case q_MGROUP: {
        auto* m = static_cast<const qnMGroup*>(n);
        std::fputs("\n", d.out);
        indent(d, level);
        std::fprintf(d.out, " # of group = %d\n", m->ngroup);
        indent(d, level);
        std::fprintf(d.out, " # of output cols = %d\n", m->nout);
        array(d, m->out, m->nout, below);
        indent(d, level);
        std::fputs(" # having predicate\n", d.out);
        node(d, m->having, below);
        break;
    }
    case q_CURRENT: {
        auto* c = static_cast<const qnCurrent*>(n);
        field(d, " cursor name = %s\n", c->cursor, QT_NAME_LEN);
        node(d, c->below, level);
        break;
    }
    case q_ON:
        std::fputs("\n", d.out);
        if (g_dumpOn != nullptr) g_dumpOn(d.out, n, below);
        break;
    case q_INTO: case q_CREVIEW: {
        auto* i = static_cast<const qnInto*>(n);
        indent(d, level);
        std::fprintf(d.out, " # of column = %d\n", i->ncol);
        array(d, i->cols, i->ncol, below);
        node(d, i->query, level);
        node(d, i->target, level);
        break;
    }
    case q_DELETE:
        indent(d, level);
        std::fprintf(d.out, "  |%1d nTyp : %s\n", lv, qtKindName(k));
        node(d, static_cast<const qnPair*>(n)->a, level);
        break;
    case q_COLVAL: {
        auto* c = static_cast<const qnPair*>(n);
        std::fputs("\n", d.out);
        node(d, c->a, below);
        node(d, c->b, below);
        break;
    }
    default:
        // Operator kinds share two layouts, so they are recognised by predicate instead of by a
        // label for each kind. A number that neither predicate accepts is printed as it is,
        // without reading any field beyond nTyp.
        if (qtIsBinOp(k)) {
            auto* o = static_cast<const qnOp*>(n);
            typeLine(d, o);
            std::fputs("\n", d.out);
            node(d, o->left, below);
            node(d, o->right, below);
        } else if (qtIsUnOp(k)) {
            auto* u = static_cast<const qnUnary*>(n);
            typeLine(d, u);
            std::fputs("\n", d.out);
            node(d, u->operand, below);
        } else {
            std::fprintf(d.out, "UNKNOWN NODE TYPE %d\n", k);
        }
        break;
    }
    --d.depth;
}

}  // namespace

void qtDumpTreeTo(std::FILE* out, const qn_t* tree, int level) {
    std::fputs("\n\n-------- Query Tree --------\n\n", out);
    qtDumpNodeTo(out, tree, level);
}

void qtDumpTree(const qn_t* tree, int level) { qtDumpTreeTo(stderr, tree, level); }

// Each call starts with a depth of 0, so a hook that calls back in here gets the full
// QT_DUMP_MAX_DEPTH again for its part.
void qtDumpNodeTo(std::FILE* out, const qn_t* n, int level) {
    Dumper d{out, 0};
    node(d, n, level);
}

void qtDumpNode(const qn_t* n, int level) { qtDumpNodeTo(stderr, n, level); }

void qtDumpNameTo(std::FILE* out, int width, const char* label, const char* name) {
    nameTo(out, width, label, name);
}

void qtDumpName(int width, const char* label, const char* name) { qtDumpNameTo(stderr, width, label, name); }

// The pointer is kept for the whole process and replaces the earlier one; null turns the hook off.
void qtSetDumpOnTree(QtDumpOnFn fn) { g_dumpOn = fn; }
