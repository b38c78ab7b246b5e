// Test support: a compact one-line text of ON trees and expressions, so
// tests compare whole shapes. Used by the tests only.
#pragma once
#include <string>

#include "sql/bi/biscope.h"
#include "sql/on/on.h"

namespace onfx {

// An operator without a symbol here prints as "op" and its number, so it still shows up in a
// compared text.
inline std::string opName(int k) {
    switch (k) {
    case q_LES: return "<";
    case q_LEQ: return "<=";
    case q_EQL: return "=";
    case q_NEQ: return "<>";
    case q_GEQ: return ">=";
    case q_GRT: return ">";
    case q_LIKE: return "LIKE";
    case q_OR: return "OR";
    case q_AND: return "AND";
    case q_ADD: return "+";
    case q_SUB: return "-";
    case q_MUL: return "*";
    case q_DIV: return "/";
    case q_IN: return "IN";
    case q_MINOP: return "MIN";
    case q_MAXOP: return "MAX";
    case q_AVG: return "AVG";
    case q_COUNT: return "COUNT";
    case q_SUM: return "SUM";
    default: return "op" + std::to_string(k);
    }
}

// Declared ahead because list and onNodeText call it and it calls them in turn.
std::string onText(const qn_t* n);

// A null array still prints count entries, each as "-", so two missing items give "-, -".
inline std::string list(qn_t* const* items, int count, const char* sep = ", ") {
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += sep;
        s += onText(items != nullptr ? items[i] : nullptr);
    }
    return s;
}

// Looks through one alias to the table beneath. The name is read at its full fixed width and cut
// at the first blank; a name that fills the width is kept whole.
inline std::string tableName(const qn_t* n) {
    if (n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
    std::string s(static_cast<const qnTable*>(n)->name, QT_NAME_LEN);
    return s.substr(0, s.find(' '));
}

// Builds the text in a fixed order: kind, details of that kind, flags, projection, predicates,
// then the inputs in brackets. Optional parts appear only when set, so a projection over a bare
// scan of t reads PROJECT p(1.1) [{SCAN t}].
inline std::string onNodeText(const on_t* on) {
    // Indexed by onTyp, so the names must stay in the order of the ON_ values; kinds above ON_CELL
    // print "?".
    static const char* const kinds[] = {"?", "FILTER", "PROJECT", "GROUP", "JOIN", "SORT", "DISTINCT",
                                        "UNION", "MAD", "SCAN", "TEMP", "CELL"};
    std::string s = on->onTyp <= ON_CELL ? kinds[on->onTyp] : "?";
    if (on->onTyp == ON_SCAN) s += " " + tableName(on->srArr[1]);
    if (on->onTyp == ON_SORT) {
        auto* so = static_cast<const qnSort*>(on->qn);
        s += " d" + std::to_string(on->fgDist) + " k(";
        for (int i = 0; i < so->ncol; ++i) {
            // Ascending is the unmarked case, so k(1.1, 1.2 DESC) sorts the first key upwards and
            // the second downwards.
            auto* k = static_cast<const qnSortCol*>(so->cols[i]);
            if (i) s += ", ";
            s += onText(k->key) + (k->dir == QT_SORT_ASC ? "" : " DESC");
        }
        s += ")";
        if (so->fgDummy) s += " one";
    }
    if (on->onTyp == ON_GROUP) {
        auto* g = static_cast<const qnGroup*>(on->qn);
        // Printed even when empty: a group without grouping columns shows g().
        s += " g(" + list(g->groups, g->ngroup) + ")";
        if (g->having != nullptr) s += " h(" + onText(g->having) + ")";
    }
    if (on->onTyp == ON_MAD) {
        auto* m = static_cast<const qnMGroup*>(on->qn);
        if (m->having != nullptr) s += " h(" + onText(m->having) + ")";
    }
    if (on->ojTyp) s += " outer";
    if (on->nSubq) s += " sq" + std::to_string(on->nSubq);
    if (on->proj != nullptr) s += " p(" + list(on->proj->items, on->proj->count) + ")";
    if (on->nFac > 0) {
        s += " f(";
        // Predicates count from 1 up to and including nFac. They are parted by "; " because a
        // predicate's own text may contain ", ".
        for (int i = 1; i <= on->nFac; ++i) s += (i > 1 ? "; " : "") + onText(on->faArr[i].faExp);
        s += ")";
    }
    // A scan has already named its table above. For the others, sources also count from 1, and a
    // transformed input appears in braces while a table gives its bare name.
    if (on->onTyp != ON_SCAN) {
        s += " [";
        for (int i = 1; i <= on->nSrc; ++i) {
            if (i > 1) s += " | ";
            const qn_t* src = on->srArr[i];
            s += src != nullptr && src->nTyp == q_ON ? onText(src) : src != nullptr ? tableName(src) : "-";
        }
        s += "]";
    }
    return s;
}

// Dispatches on nTyp, which must match the node's real structure because each cast relies on it.
// Null prints "-", so incomplete trees can be printed too.
inline std::string onText(const qn_t* n) {
    if (n == nullptr) return "-";
    const int k = n->nTyp;
    switch (k) {
    case q_ON: return "{" + onNodeText(static_cast<const on_t*>(n)) + "}";
    case q_SC: {
        auto* sc = static_cast<const qnSc*>(n);
        // Source, then column: column 3 of source 1 prints 1.3.
        return std::to_string(sc->source) + "." + std::to_string(sc->column);
    }
    case q_CNUM: return "#" + std::to_string(static_cast<const qnCnum*>(n)->colNo);
    case q_CONST: {
        auto* c = static_cast<const qnConst*>(n);
        // Only four-byte constants of type 0 print as numbers. The value is copied out of its raw
        // bytes; constants of other types or lengths print those bytes between quotes, zero bytes
        // included.
        if (c->tl.type == 0 && c->tl.len == 4) {
            std::int32_t v = 0;
            std::memcpy(&v, c->value, 4);
            return std::to_string(v);
        }
        return "'" + std::string(reinterpret_cast<const char*>(c->value), static_cast<std::size_t>(c->tl.len)) + "'";
    }
    case q_PARM: return "?" + std::to_string(static_cast<const qnParm*>(n)->parmNo);
    case q_NULL: return "NULL";
    case q_CSTAR: return "*";
    case q_OUTREF: {
        auto* o = static_cast<const qnOutRef*>(n);
        // The level stands directly before the node's text, so level 1 around column 1.2 prints
        // ^11.2.
        return "^" + std::to_string(o->level) + onText(o->node);
    }
    case q_SCREF: {
        auto* r = static_cast<const qnScRef*>(n);
        return "r" + std::to_string(r->sqId) + ":" + std::to_string(r->index);
    }
    case q_SUBQ: {
        auto* q = static_cast<const qnSubq*>(n);
        std::string s = "SQ" + std::to_string(q->sqId);
        // The context list appears between angle brackets only when there is one, as in SQ1<1.2>
        // followed by the query's text.
        if (q->cxt != nullptr) {
            auto* cx = static_cast<const qnList*>(q->cxt);
            s += "<" + list(cx->items, cx->count) + ">";
        }
        return s + onText(q->query);
    }
    case q_INTO: return "INTO " + onText(static_cast<const qnInto*>(n)->query);
    case q_DELETE: return "DELETE " + onText(static_cast<const qnPair*>(n)->a);
    // Only the linked input is printed, so a difference in the node's own items does not show in
    // the text.
    case q_UPDATE: return "UPDATE " + onText(static_cast<const qnList*>(n)->link);
    case q_PROJECT: {
        auto* p = static_cast<const qnList*>(n);
        return "PROJ(" + list(p->items, p->count) + ")";
    }
    case q_AGG: {
        auto* a = static_cast<const qnOp*>(n);
        // The function sits in the right operand. A left operand inside the function marks
        // DISTINCT, while one on the q_AGG node itself is a condition, printed in brackets:
        // COUNT(DISTINCT 1.1)[(1.4 = 1)].
        auto* f = static_cast<const qnOp*>(a->right);
        std::string s = opName(f->nTyp) + "(" + (f->left != nullptr ? "DISTINCT " : "") + onText(f->right) + ")";
        if (a->left != nullptr) s += "[" + onText(a->left) + "]";
        return s;
    }
    case q_NOT: return "NOT " + onText(static_cast<const qnUnary*>(n)->operand);
    case q_ISNULL: return onText(static_cast<const qnUnary*>(n)->operand) + " IS NULL";
    case q_EXISTS: return "EXISTS " + onText(static_cast<const qnUnary*>(n)->operand);
    case q_ANY: return "ANY " + onText(static_cast<const qnUnary*>(n)->operand);
    case q_ALL: return "ALL " + onText(static_cast<const qnUnary*>(n)->operand);
    case q_LIST: {
        auto* l = static_cast<const qnList*>(n);
        return "(" + list(l->items, l->count) + ")";
    }
    default:
        break;
    }
    // The parentheses keep nesting visible: (1.1 + (1.2 * ?1)) differs from ((1.1 + 1.2) * ?1).
    if (qtIsBinOp(k)) {
        auto* op = static_cast<const qnOp*>(n);
        return "(" + onText(op->left) + " " + opName(k) + " " + onText(op->right) + ")";
    }
    if (qtIsUnOp(k)) return qtKindName(k) + std::string(" ") + onText(static_cast<const qnUnary*>(n)->operand);
    // Remaining kinds give just their name; anything below them is not printed.
    return qtKindName(k);
}

}  // namespace onfx
