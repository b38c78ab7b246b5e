// Row sources: named tables and views (with the owner, synonym,
// system-table and privilege rules, and views expanded from their stored
// trees), correlation names, joins and unions. Each gives the table
// reference its source number and builds the scope later names bind in.
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/bi/bipriv.h"
#include "sql/bi/bitdfill.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Binding a row source here means numbering it, filling its slot in the BiBind and putting its
// columns into a scope. bindTable does this for a name; for a view it first binds the stored tree,
// so the sources inside a view are numbered before the view itself. bindAlias then renames the
// slot bindTable filled, bindJoin strings its members' columns together, and bindUnion keeps its
// first member's scope. They share sourceCount, viewDepth, viewsEntered and the expanding stack,
// and dropUnheld relies on these to know which cached descriptors are still in use. Errors leave
// by raising, so callers test no return code.
bool isCachedDesc(const TdcNode* n) {
    // The value can be null or a marker instead of a pointer, so both are ruled out before the
    // cast and the read below.
    if (n->value == nullptr || reinterpret_cast<std::uintptr_t>(n->value) == TDC_TRAN_MARK) return false;
    return static_cast<const TableDesc*>(n->value)->cacheWord == 0;
}

bool heldByStatement(const BiBind* b, const TableDesc* d) {
    for (int i = 0; i < b->sourceCount && i < BI_MAX_SOURCES; ++i)
        if (b->sources[i].tdesc == d) return true;
    // A view under expansion has no source slot yet, because bindTable fills one only after the
    // view's tree is bound. Without this second search its descriptor could be dropped while still
    // in use.
    for (int i = 0; i < b->viewDepth && i < BI_MAX_VIEW_DEPTH; ++i)
        if (b->expanding[i] == d) return true;
    return false;
}

// Before a stale view is read again: the cached descriptors that nothing of
// the statement holds are dropped (the view's own among them), so they load
// afresh; those the statement's source slots and the views being expanded
// hold stay valid until the compile ends.
void dropUnheld(BiBind* b) {
    SDCB* s = b->stmt->session;
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return;
    // The list is circular with head as its sentinel: the walk starts behind head and ends on
    // coming back to it.
    for (TdcNode* n = head->next; n != head;) {
        // Read before tdcRemove, which may take n out of the list.
        TdcNode* next = n->next;
        if (isCachedDesc(n)) {
            auto* d = static_cast<TableDesc*>(n->value);
            if (!scaDescIsTemp(d) && !heldByStatement(b, d)) tdcRemove(s, d);
        }
        n = next;
    }
}

// The caller passes its own line, so the error names the place of the check; count is the number
// that would have been reached.
void tooManySources(BiBind* b, int line, int count) {
    biSetError(b, ERR_REF_TOO_MANY_TAB, line, __FILE_NAME__, count);
    svFormatErrorText(b->stmt, ": %d", BI_MAX_SOURCES);
    biRaise(b);
}

BindColumn* columnsOf(BiBind* b, int n) {
    return n > 0 ? static_cast<BindColumn*>(biAlloc(b, sizeof(BindColumn) * static_cast<std::size_t>(n))) : nullptr;
}

}  // namespace

TableDesc* biLookupTable(BiBind* b, const qnTable* t, bool raise, int* rcOut) {
    SDCB* s = b->stmt->session;
    // An owner that was filled in and equals the session's user goes to the cache as null, and the
    // error text then leaves it out too. Any other owner is looked up as it stands.
    const bool implicit = t->ownerDefault == 1 && secSameName8(t->owner, s->userName);
    // One byte longer than the node's fields and zeroed, so the copies are terminated strings.
    char owner[QT_OWNER_LEN + 1] = {};
    char name[QT_NAME_LEN + 1] = {};
    std::memcpy(owner, t->owner, QT_OWNER_LEN);
    std::memcpy(name, t->name, QT_NAME_LEN);
    TableDesc* d = nullptr;
    const int rc = tdcGet(s, implicit ? nullptr : owner, name, &d);
    if (rcOut != nullptr) *rcOut = rc;
    if (rc == 0 && d != nullptr) return d;
    if (!raise) return nullptr;
    // A lookup that returns 0 but no descriptor has no code of its own and is reported as an
    // invalid table.
    BI_ERROR(b, rc != 0 ? rc : ERR_INVALID_TABLE);
    biErrorTextColumn(b, implicit ? nullptr : t->owner, nullptr, t->name);
    biRaise(b);
}

void biRaiseOnTable(BiBind* b, int code, int line, const TableDesc* d, int value) {
    biSetError(b, code, line, __FILE_NAME__, value);
    biErrorTextColumn(b, scaDescOwner(d), nullptr, scaDescName(d));
    biRaise(b);
}

const BiTableDesc* biViewOf(BiBind* b, const TableDesc* d) {
    auto* out = static_cast<BiTableDesc*>(biAlloc(b, sizeof(BiTableDesc)));
    biTableDescFromSca(b, d, out);
    return out;
}

// The loop runs at most twice: a second pass happens only when a view's stored tree could not be
// read the first time.
void bindTable(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* t = static_cast<qnTable*>(*slot);
    SDCB* s = b->stmt->session;
    bool retried = false;
    for (;;) {
        TableDesc* d = biLookupTable(b, t, true);
        const bool system = (s->optionWord & SDCB_OPT_SYSTEM) != 0;
        if (mode != BI_MODE_QUERY && !system && !secIsSystem(s->userName) && secIsSystem(scaDescOwner(d)))
            biRaiseOnTable(b, ERR_MODIFY_SYS_TAB, __LINE__, d, mode);
        // The tables inside a view are read under the view's own check.
        int rc = 0;
        if (mode == BI_MODE_QUERY && b->viewDepth == 0) rc = secCheckTablePrivilege(s, d, 0, PRIV_SELECT);
        if (mode == BI_MODE_DELETE) rc = secCheckTablePrivilege(s, d, 0, PRIV_DELETE);
        if (rc != 0) biRaiseOnTable(b, rc, __LINE__, d, mode == BI_MODE_DELETE ? PRIV_DELETE : PRIV_SELECT);

        qn_t* viewTree = nullptr;
        if (scaDescIsView(d)) {
            // Counted once per reference, even when the loop runs again. bindJoin tests this
            // counter to refuse outer joins.
            if (!retried) ++b->viewsEntered;
            if (mode != BI_MODE_QUERY) biRaiseOnTable(b, ERR_INV_VIEW_OPERATION, __LINE__, d, b->sourceCount + 1);
            // A chain of views deeper than a statement can have sources
            // (or a cycle of stored trees) ends here.
            if (b->viewDepth >= BI_MAX_VIEW_DEPTH) tooManySources(b, __LINE__, b->viewDepth + 1);
            unsigned char rowId[8];
            // For a view, the first-index field of the table row is read as the row id of its
            // stored tree.
            std::memcpy(rowId, d->tbRow + SCA_TBR_FIRST_INDEX, sizeof rowId);
            rc = readViewTree(b, rowId, &viewTree);
            if (rc != 0) {
                if (retried) biRaiseOnTable(b, rc, __LINE__, d, 0);
                retried = true;
                // The view's own descriptor may go as well, so d must not be used after this; the
                // next pass looks the name up again.
                dropUnheld(b);
                continue;
            }
            // A stored tree is a query; anything else is a damaged definition.
            switch (viewTree->nTyp) {
            case q_PROJECT: case q_GROUP: case q_SORT: case q_DISTINCT: case q_UNION: break;
            default: biRaiseOnTable(b, ERR_INVALID_VIEW, __LINE__, d, viewTree->nTyp);
            }
            // Pushed before the tree is bound, so that a stale view nested inside cannot drop this
            // descriptor.
            b->expanding[b->viewDepth++] = d;
            BindScope* viewScope = nullptr;
            // viewScope is not used further: outside names bind to the view's catalog columns, not
            // to the columns of its tree.
            bindNode(b, &viewTree, mode, &viewScope);
            --b->viewDepth;
        }

        if (b->sourceCount >= BI_MAX_SOURCES) tooManySources(b, __LINE__, b->sourceCount + 1);
        // A first view over two base tables gives them 1 and 2 and takes 3 itself, which is why
        // the limit is tested only after the expansion.
        const int n = ++b->sourceCount;
        const BiTableDesc* bd = biViewOf(b, d);
        t->srcNo = static_cast<std::uint16_t>(n);
        t->bind1 = d;
        BiSourceSlot& src = b->sources[n - 1];
        src.tdesc = d;
        src.desc = bd;
        src.correlated = 0;
        // viewDepth is already back down here, so a view named in the statement itself gets 0 and
        // the tables inside it get 1.
        src.inView = b->viewDepth > 0 ? 1 : 0;
        std::memcpy(src.name, t->name, QT_NAME_LEN);
        if (viewTree != nullptr) *slot = viewTree;
        if (*scope == nullptr) *scope = biNewScope(b, nullptr);
        biScopeFromTable(b, *scope, n, bd);
        return;
    }
}

void bindAlias(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* a = static_cast<qnAlias*>(*slot);
    // Kept from before the bind, since a view replaces a->node; the table node still carries the
    // source number.
    qn_t* child = a->node;
    const bool table = child != nullptr && child->nTyp == q_TABLE;
    bindNode(b, &a->node, mode, scope);
    if (!table) return;
    const int n = static_cast<qnTable*>(child)->srcNo;
    BiSourceSlot* src = biSource(b, n);
    if (src == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_ALIAS, n);
    src->correlated = 1;
    std::memcpy(src->name, a->name, QT_NAME_LEN);
    // For a view the alias node is dropped and the parent points at the view's tree. Over a base
    // table the alias node stays.
    if (a->node != nullptr && a->node->nTyp != q_TABLE) *slot = a->node;
}

void bindJoin(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* j = static_cast<qnList*>(*slot);
    if (j->count <= 0 || j->items == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, j->nTyp, j->count);
    const bool outer = j->nTyp == q_OJOIN;
    auto** members = static_cast<BindScope**>(biAlloc(b, sizeof(BindScope*) * static_cast<std::size_t>(j->count)));
    int total = 0;
    for (int i = 0; i < j->count; ++i) {
        bindNode(b, &j->items[i], mode, &members[i]);
        // Tested after each member is bound, so a view nested deep inside the member is seen too.
        if (outer && b->viewsEntered > 0) BI_FAIL(b, ERR_OUTER_JOIN_ON_VIEW);
        if (members[i] == nullptr || members[i]->count <= 0) BI_FAIL(b, ERR_SQL_INTERNAL, j->nTyp, i);
        total += members[i]->count;
    }
    // The scope's count is a 16-bit field.
    if (total > INT16_MAX) BI_FAIL(b, ERR_SQL_INTERNAL, j->nTyp, total);
    if (*scope == nullptr) *scope = biNewScope(b, nullptr);
    BindColumn* cols = columnsOf(b, total);
    int k = 0;
    for (int i = 0; i < j->count; ++i) {
        for (int c = 0; c < members[i]->count; ++c) {
            // Columns keep member order: with members of 3 and 2 columns, the second member's
            // first column lands at index 3.
            cols[k] = members[i]->columns[c];
            cols[k].alias = nullptr;
            ++k;
        }
    }
    (*scope)->columns = cols;
    (*scope)->count = static_cast<std::int16_t>(total);
}

void bindUnion(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* u = static_cast<qnList*>(*slot);
    if (u->count > BI_MAX_UNION || u->count < 1 || u->items == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, u->count);
    BindScope* first = nullptr;
    bindNode(b, &u->items[0], mode, &first);
    if (first == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_UNION, 0);
    for (int i = 1; i < u->count; ++i) {
        BindScope* m = nullptr;
        bindNode(b, &u->items[i], mode, &m);
        if (m == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_UNION, i);
        if (m->count != first->count) BI_FAIL(b, ERR_SQL_UNION_COL, first->count, m->count);
        for (int c = 0; c < first->count; ++c) {
            const TypeDesc& x = first->columns[c].tl;
            const TypeDesc& y = m->columns[c].tl;
            // Type and length must be equal, with no widening: character columns of length 10 and
            // 12 do not unite. Precision and scale are not compared.
            if (x.type != y.type || x.len != y.len) BI_FAIL(b, ERR_SQL_UNION_COL, c);
        }
    }
    *scope = first;
}
