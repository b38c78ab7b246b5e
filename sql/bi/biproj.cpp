// Select lists, grouping and ORDER BY: stars expand into the columns they
// stand for, every item binds against the block's input, and the output
// scope of the block is built from the items. Sort keys given by position or
// by name settle on a select-list position or an input column; the sort of
// SELECT DISTINCT sorts by every output column.
#include <cstring>
#include <string>

#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/bi/bitype.h"
#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Turns a block's select list into bound items plus a new scope that describes its output.
// bindProjection works in stages: it expands stars into a WorkList, binds the entries against the
// input scope, then builds the output columns from the results. It replaces the caller's count,
// item array and scope pointer, so whatever runs afterwards sees the output. For that reason
// bindGroup binds its groups and HAVING first, and bindSort keeps the input scope aside to resolve
// keys against either one.
constexpr int kQuoted = 2 * QT_NAME_LEN + 3;

struct WorkList {
    qn_t* items[BI_MAX_ITEMS];
    // bindProjection takes its WorkList straight from biAlloc, so this initializer does not run
    // there; the count relies on that memory arriving zeroed.
    int count = 0;
};

void add(BiBind* b, WorkList& w, qn_t* item) {
    // Checked before the store, so the array cannot overrun: with 252 entries held, the next one
    // is reported as 253.
    if (w.count >= BI_MAX_ITEMS) {
        BI_ERROR(b, ERR_TOO_MANY_COLUMNS, w.count + 1);
        svFormatErrorText(b->stmt, ": %d", BI_MAX_ITEMS);
        biRaise(b);
    }
    w.items[w.count++] = item;
}

// The width must not exceed QT_NAME_LEN, because plain has room for that many characters and the
// terminator.
std::string quoted(const char* name, int width = QT_NAME_LEN) {
    char plain[QT_NAME_LEN + 1];
    const int n = utFieldLen(name, width);
    std::memcpy(plain, name, static_cast<std::size_t>(n));
    plain[n] = '\0';
    char q[kQuoted];
    utQuoteIdStr(plain, n, q, nullptr);
    return q;
}

// The new node has source 1 and, as its column, the index into in->columns rather than the table's
// column order. Later code relies on this when it uses an q_SC's column to index the input scope.
qn_t* newSc(BiBind* b, const BindScope* in, int pos) {
    const BindColumn& c = in->columns[pos];
    qn_t* sc = nullptr;
    biNewSc(b, &sc, 1, pos, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
    return sc;
}

// The columns of one source as prefix.column aliases over bound columns.
void expandSource(BiBind* b, WorkList& w, const BindScope* in, int src, const std::string& prefix, std::string* text) {
    bool first = true;
    for (int i = 0; i < in->count; ++i) {
        const BindColumn& c = in->columns[i];
        // Passes over other sources, the OID (column order 0) and columns without a name to expand
        // to.
        if (c.abs.src != src || c.abs.col == 0 || c.cName == nullptr) continue;
        auto* a = biNew<qnAlias>(b, q_ALIAS);
        const std::string name = prefix + quoted(c.cName);
        // The alias field has a fixed width, so it is blank-filled first and then takes as many
        // characters as fit. A 22-character name keeps its first 18 here, while the star text
        // receives it whole.
        utStrPadCopy(a->name, nullptr, QT_NAME_LEN, ' ');
        std::memcpy(a->name, name.data(), std::min<std::size_t>(name.size(), QT_NAME_LEN));
        a->node = newSc(b, in, i);
        add(b, w, a);
        if (text != nullptr) {
            if (!first) *text += ",";
            *text += name;
        }
        first = false;
    }
}

// The line is passed in so that the error record points to the caller's check and not to this
// helper.
[[noreturn]] void unknownTable(BiBind* b, int line, const char* name) {
    biSetError(b, ERR_INVALID_TABLE, line, __FILE_NAME__);
    svFormatErrorText(b->stmt, ": %.*s", utFieldLen(name, QT_NAME_LEN), name);
    biRaise(b);
}

// Prefers the output name over the column name, and gives error texts a usable pointer even for a
// computed column that has neither.
const char* outName(const BindScope* s, int i) {
    const BindColumn& c = s->columns[i];
    return c.alias != nullptr ? c.alias : c.cName != nullptr ? c.cName : "";
}

[[noreturn]] void dupKey(BiBind* b, int line, const char* name) {
    biSetError(b, ERR_DUP_ORDER_BY_COLUMN, line, __FILE_NAME__);
    svFormatErrorText(b->stmt, ": %.*s", utFieldLen(name, QT_NAME_LEN), name);
    biRaise(b);
}

// The number is either the position the statement gave or, for a DISTINCT key that is no output
// column, the key's own 1-based place in ORDER BY.
[[noreturn]] void notInList(BiBind* b, int line, int number) {
    biSetError(b, ERR_ORDER_BY_COL_NOT_IN_PROJ, line, __FILE_NAME__, number);
    svFormatErrorText(b->stmt, ": %d", number);
    biRaise(b);
}

qn_t* keyOf(BiBind* b, qn_t* c) {
    if (c == nullptr || c->nTyp != q_SORTCOL) BI_FAIL(b, ERR_SQL_INTERNAL, q_SORT);
    return static_cast<qnSortCol*>(c)->key;
}

// Takes a 0-based position: ORDER BY 2 arrives here as 1 and is stored as colNo 1. Type and
// nullability come from the output scope, so that scope must already be built.
qnCnum* positionKey(BiBind* b, int pos, const BindScope* out) {
    auto* n = biNew<qnCnum>(b, q_CNUM);
    n->colNo = static_cast<std::uint16_t>(pos);
    n->tl = out->columns[pos].tl;
    n->nul = static_cast<std::int16_t>(out->columns[pos].nul);
    return n;
}

}  // namespace

// Returns the quoted length without the terminator. The dest buffer must hold the quoted form;
// quoted() sets aside kQuoted bytes for the same call.
int quoteColumnName(const char* name, char* dest) {
    const int n = utFieldLen(name, QT_NAME_LEN);
    char plain[QT_NAME_LEN + 1];
    std::memcpy(plain, name, static_cast<std::size_t>(n));
    plain[n] = '\0';
    utQuoteIdStr(plain, n, dest, nullptr);
    return static_cast<int>(std::strlen(dest));
}

void bindProjection(BiBind* b, std::int16_t* count, qn_t*** items, int mode, BindScope** scope) {
    BindScope* in = *scope;
    if (in == nullptr || in->count <= 0 || in->columns == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_PROJECT);
    if (*count < 0 || (*count > 0 && *items == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, q_PROJECT, *count);
    // Star text is recorded just for the select list of the top block: subquery number 0 and
    // nesting 0.
    const bool starText = b->starText != 0 && in->sqNo == 0 && b->nesting == 0;
    const BiCodegenHooks* hooks = b->hooks;
    auto* w = static_cast<WorkList*>(biAlloc(b, sizeof(WorkList)));
    for (int i = 0; i < *count; ++i) {
        qn_t* item = (*items)[i];
        if (item == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, i);
        if (item->nTyp == q_CSTAR) {
            std::string text;
            // Names get a source prefix when the statement has several sources and the last input
            // column comes from a source after the first. With two joined tables that column has
            // source 2, so both tables' columns are prefixed.
            const bool prefix = b->sourceCount > 1 && in->columns[in->count - 1].abs.src > 1;
            for (int c = 0; c < in->count; ++c) {
                const BindColumn& col = in->columns[c];
                if (col.abs.col == 0) continue;
                // No alias node is made here, unlike for table.*, so the output column keeps the
                // alias or name of its input column.
                add(b, *w, newSc(b, in, c));
                if (!starText || col.cName == nullptr) continue;
                if (!text.empty()) text += ",";
                const BiSourceSlot* src = biSource(b, col.abs.src);
                if (prefix && src != nullptr) text += quoted(src->name) + ".";
                text += quoted(col.cName);
            }
            if (starText && hooks != nullptr && hooks->newHostVarName != nullptr)
                hooks->newHostVarName(b->stmt, q_CSTAR, static_cast<qnCstar*>(item)->pos, 1, text.c_str(), 0);
            continue;
        }
        if (item->nTyp == q_TC && static_cast<qnTc*>(item)->col != nullptr && static_cast<qnTc*>(item)->col->nTyp == q_CSTAR) {
            auto* tc = static_cast<qnTc*>(item);
            // The search is limited to sources present in the input scope, so a table of an
            // enclosing query does not match.
            const int src = findSourceByName(b, tc->name, biScopeSources(b, in));
            if (src < 0) {
                BI_ERROR(b, ERR_INVALID_TABLE);
                biErrorTextColumn(b, nullptr, nullptr, tc->name);
                biRaise(b);
            }
            std::string text;
            expandSource(b, *w, in, src, quoted(tc->name) + ".", starText ? &text : nullptr);
            if (starText && hooks != nullptr && hooks->newHostVarText != nullptr) hooks->newHostVarText(b->stmt, item, text.c_str());
            continue;
        }
        if (item->nTyp == q_QCOLUMN && static_cast<qnQColumn*>(item)->star == 1) {
            auto* q = static_cast<qnQColumn*>(item);
            const BitSet* present = biScopeSources(b, in);
            int src = -1;
            // Matches the descriptor's owner and table name, not a correlation name. The loop
            // stops at the first match, so if one table is listed twice the lower source number is
            // taken.
            for (int n = 1; n <= b->sourceCount && n <= BI_MAX_SOURCES && src < 0; ++n) {
                const BiSourceSlot& s = b->sources[n - 1];
                if (bsTest(present, n) && s.desc != nullptr && utStrCmpPad(s.desc->owner, q->owner, QT_OWNER_LEN) == 0 &&
                    utStrCmpPad(s.desc->name, q->table, QT_NAME_LEN) == 0)
                    src = n;
            }
            if (src < 0) unknownTable(b, __LINE__, q->table);
            std::string text;
            expandSource(b, *w, in, src, quoted(q->owner, QT_OWNER_LEN) + "." + quoted(q->table) + ".", starText ? &text : nullptr);
            if (starText && hooks != nullptr && hooks->newHostVarText != nullptr) hooks->newHostVarText(b->stmt, item, text.c_str());
            continue;
        }
        add(b, *w, item);
    }
    // Reached with an empty list, or when the stars matched no column.
    if (w->count == 0) BI_FAIL(b, ERR_SQL_INTERNAL, q_PROJECT, 0);
    for (int i = 0; i < w->count; ++i) {
        // bindNode may replace the scope reference, so it gets a fresh copy per item; otherwise
        // one item could change what the next binds against. The item's slot is passed by address
        // because the node may be replaced too.
        BindScope* s = in;
        bindNode(b, &w->items[i], mode, &s);
    }
    auto** list = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(w->count)));

    BindScope* out = biNewScope(b, in->link);
    *out = *in;
    // The copy above carries over the link and flags, but the queued outer references stay with
    // the input scope, where their columns were found.
    out->outerRefs = nullptr;
    out->columns = static_cast<BindColumn*>(biAlloc(b, sizeof(BindColumn) * static_cast<std::size_t>(w->count)));
    out->count = static_cast<std::int16_t>(w->count);
    for (int i = 0; i < w->count; ++i) {
        qn_t* e = w->items[i];
        if (e == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, i);
        const char* alias = nullptr;
        if (e->nTyp == q_ALIAS) {
            // The alias node is dropped from the final list and its name lives on in the output
            // column. The scope points into the node instead of copying the name.
            alias = static_cast<qnAlias*>(e)->name;
            e = static_cast<qnAlias*>(e)->node;
            if (e == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, i);
        }
        BindColumn& c = out->columns[i];
        if (e->nTyp == q_SC) {
            const int pos = static_cast<qnSc*>(e)->column;
            if (pos >= in->count) BI_FAIL(b, ERR_SQL_INTERNAL, i, pos);
            // Copies the whole input column, so the original source and column order survive
            // projection.
            c = in->columns[pos];
        } else {
            // BI_COL_UNNAMED is not 0, so a star over this output still includes the computed
            // column instead of skipping it as an OID.
            c.abs = BindAbs{0, BI_COL_UNNAMED};
            c.cName = nullptr;
            c.alias = nullptr;
            const BiOperand o = operandType(b, e);
            c.tl = o.tl;
            c.nul = static_cast<std::uint16_t>(static_cast<const qnExpr*>(o.node)->nul);
        }
        // An explicit alias wins, then one inherited from the input, then the column name. cName
        // itself is left unchanged.
        if (alias != nullptr) c.alias = alias;
        else if (c.alias == nullptr) c.alias = c.cName;
        list[i] = e;
    }
    *count = static_cast<std::int16_t>(w->count);
    *items = list;
    *scope = out;
}

void bindGroup(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* g = static_cast<qnGroup*>(*slot);
    BindScope* s = *scope;
    if (s == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_GROUP);
    if (g->ngroup < 0 || (g->ngroup > 0 && g->groups == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, q_GROUP, g->ngroup);
    // Grouping expressions are of this block only: outer scopes are cut off.
    BindScope* enclosing = s->link;
    s->link = nullptr;
    for (int i = 0; i < g->ngroup; ++i) {
        BindScope* t = s;
        bindNode(b, &g->groups[i], mode, &t);
    }
    // Restored before HAVING and the select list, which may refer to enclosing queries.
    s->link = enclosing;
    s->predicate = 1;
    BindScope* t = s;
    bindNode(b, &g->having, BI_MODE_QUERY, &t);
    // Cleared before bindProjection, which copies the scope's flags into the output scope.
    s->predicate = 0;
    bindProjection(b, &g->nproj, &g->proj, mode, scope);
}

void bindSort(BiBind* b, qn_t** slot, int mode, BindScope** scope, bool distinct) {
    auto* so = static_cast<qnSort*>(*slot);
    if (so->ncol > BI_MAX_ITEMS) {
        BI_ERROR(b, ERR_TOO_MANY_ORDER_BY_COL, so->ncol);
        svFormatErrorText(b->stmt, ": %d", BI_MAX_ITEMS);
        biRaise(b);
    }
    if (so->ncol < 0 || (so->ncol > 0 && so->cols == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, q_SORT, so->ncol);
    BindScope* in = *scope;
    if (in == nullptr || in->count <= 0) BI_FAIL(b, ERR_SQL_INTERNAL, q_SORT);
    // With no list given, one q_CNUM per input column is made, numbered from 0: three input
    // columns give 0, 1, 2. They are then bound like written items.
    if (so->nproj <= 0 || so->proj == nullptr) {
        // Over a union or a grouping: the input's columns in order.
        if (in->count > BI_MAX_ITEMS) {
            BI_ERROR(b, ERR_TOO_MANY_COLUMNS, in->count);
            svFormatErrorText(b->stmt, ": %d", BI_MAX_ITEMS);
            biRaise(b);
        }
        so->nproj = in->count;
        so->proj = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(in->count)));
        for (int i = 0; i < in->count; ++i) {
            auto* n = biNew<qnCnum>(b, q_CNUM);
            n->colNo = static_cast<std::uint16_t>(i);
            so->proj[i] = n;
        }
    }
    // From here *scope is the output, while in still refers to the input; the key handling below
    // needs both.
    bindProjection(b, &so->nproj, &so->proj, mode, scope);
    BindScope* out = *scope;
    const int np = so->nproj;
    // posUsed is indexed by output position and colUsed by input column. Both must start zeroed,
    // since a nonzero byte means already used as a key.
    auto* posUsed = static_cast<std::uint8_t*>(biAlloc(b, static_cast<std::size_t>(np)));
    auto* colUsed = static_cast<std::uint8_t*>(biAlloc(b, static_cast<std::size_t>(in->count)));
    // Gives -1 for anything but a plain bound column, so computed items take no part in the column
    // comparisons.
    auto inputColumn = [&](const qn_t* e) { return e != nullptr && e->nTyp == q_SC ? static_cast<const qnSc*>(e)->column : -1; };

    if (distinct) {
        so->fgDist = 1;
        // The sort is now marked distinct itself, so the separate q_DISTINCT node below it is
        // unwrapped.
        if (so->input != nullptr && so->input->nTyp == q_DISTINCT) so->input = static_cast<qnPair*>(so->input)->a;
        // Since all output columns become sort keys, one input column listed twice would be the
        // same key twice. For the list A, B, A the third item matches the first and is refused.
        for (int i = 0; i < np; ++i) {
            const int c = inputColumn(so->proj[i]);
            if (c < 0) continue;
            for (int j = 0; j < i; ++j)
                if (inputColumn(so->proj[j]) == c) dupKey(b, __LINE__, outName(out, i));
        }
        for (int i = 0; i < so->ncol; ++i) {
            auto* sc = static_cast<qnSortCol*>(so->cols[i]);
            qn_t* key = keyOf(b, sc);
            int pos = -1;
            if (key != nullptr && key->nTyp == q_CNUM) {
                const int number = static_cast<qnCnum*>(key)->colNo;
                if (number < 1 || number > np) notInList(b, __LINE__, number);
                pos = number - 1;
            } else {
                // Names bind against the output scope here, so the resulting column is an output
                // position: with SELECT DISTINCT A, B, the key B gives 1. A key that binds to
                // something other than a plain column is refused.
                BindScope* t = out;
                bindNode(b, &sc->key, BI_MODE_QUERY, &t);
                pos = inputColumn(sc->key);
                if (pos < 0 || pos >= np) notInList(b, __LINE__, i + 1);
            }
            if (posUsed[pos]) dupKey(b, __LINE__, outName(out, pos));
            posUsed[pos] = 1;
            sc->key = positionKey(b, pos, out);
        }
        // Appends the positions not yet used as ascending keys after the written ones. With three
        // output columns and ORDER BY 2, the keys become positions 1, 0, 2.
        if (so->ncol < np) {
            auto** keys = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(np)));
            for (int i = 0; i < so->ncol; ++i) keys[i] = so->cols[i];
            int k = so->ncol;
            for (int pos = 0; pos < np; ++pos) {
                if (posUsed[pos]) continue;
                auto* sc = biNew<qnSortCol>(b, q_SORTCOL);
                sc->dir = QT_SORT_ASC;
                sc->key = positionKey(b, pos, out);
                keys[k++] = sc;
            }
            so->cols = keys;
            so->ncol = static_cast<std::int16_t>(np);
        }
        return;
    }
    for (int i = 0; i < so->ncol; ++i) {
        auto* sc = static_cast<qnSortCol*>(so->cols[i]);
        qn_t* key = keyOf(b, sc);
        if (key != nullptr && key->nTyp == q_CNUM) {
            const int number = static_cast<qnCnum*>(key)->colNo;
            if (number < 1 || number > np) notInList(b, __LINE__, number);
            const int pos = number - 1;
            if (posUsed[pos]) dupKey(b, __LINE__, outName(out, pos));
            posUsed[pos] = 1;
            // Also marks the input column behind the position, so that ORDER BY 1, A is caught as
            // a duplicate when A is the first item.
            const int c = inputColumn(so->proj[pos]);
            if (c >= 0) {
                if (c >= in->count || colUsed[c]) dupKey(b, __LINE__, outName(out, pos));
                colUsed[c] = 1;
            }
            sc->key = positionKey(b, pos, out);
            continue;
        }
        // Without DISTINCT a key binds against the input, so it may name a column that is not
        // selected.
        BindScope* t = in;
        bindNode(b, &sc->key, BI_MODE_QUERY, &t);
        const int c = inputColumn(sc->key);
        // A computed key stays as bound, with no duplicate check.
        if (c < 0) continue;
        if (c >= in->count || colUsed[c]) dupKey(b, __LINE__, in->columns[c < in->count ? c : 0].cName);
        colUsed[c] = 1;
        // Prefers the first output position that shows this column: for SELECT B, A ORDER BY A the
        // key becomes position 1. If no item shows it, the key stays an input column.
        for (int pos = 0; pos < np; ++pos) {
            if (inputColumn(so->proj[pos]) == c) {
                posUsed[pos] = 1;
                sc->key = positionKey(b, pos, out);
                break;
            }
        }
    }
}
