// Test stand-in for the binder: statements are parsed and built, then bound
// by a reduced binding walk over a small fixture catalog (tables of a few
// columns, one of 252 columns, and views kept as SQL text), so the ON
// transform runs on the tree shapes the binder gives: bound columns, outer
// references and context lists, SELECT DISTINCT as a sort, ORDER BY keys,
// INSERT ... SELECT target columns, expanded views. Used by the tests only.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sql/bi/biscope.h"
#include "sql/lx/lxtokens.h"
#include "sql/on/on.h"
#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace onfx {

// Builds a query tree from SQL text and binds it in place by one recursive walk, bindNode, over
// tables and views held in memory. Each step receives a slot, whose node it may replace, and a
// scope, which it reads as the enclosing block and leaves as the columns the node delivers. Inputs
// are bound before the expressions over them, because columns are resolved by their position in
// the input's scope. The walk is static and finds the catalog through current(), so only one
// fixture may be live at a time. transform() binds first and then runs onmain over the same tree
// and binder state.
constexpr std::int16_t kInt = 0, kChar = 2, kOid = 6;

// One catalog entry. desc.cols points into the entry's own cols vector, so cols must not change
// once the constructor has set that pointer.
struct FakeTable {
    BiTableDesc desc{};
    std::vector<BiColumnDesc> cols;
    std::string viewText;   // a view's query
};

// Blank-pads the name to its full fixed width, the form in which find() compares names. Precision
// and scale are zero for every fixture column.
inline BiColumnDesc column(const std::string& name, int order, std::int16_t type, std::int16_t len, int nullable) {
    BiColumnDesc c{};
    utStrPadCopy(c.name, name.c_str(), QT_NAME_LEN, ' ');
    c.order = static_cast<std::int16_t>(order);
    c.tl = TypeDesc{type, len, 0, 0};
    c.nullable = static_cast<std::int16_t>(nullable);
    return c;
}

// The catalog and the state of one bound statement. It cannot be copied, because current() keeps
// its address and bound source slots point to descriptors inside it.
class BindFx {
public:
    BindFx() {
        addTable("t", {column("a", 1, kInt, 4, 0), column("b", 2, kChar, 10, 1), column("c", 3, kInt, 4, 1),
                       column("d", 4, kInt, 4, 1)});
        addTable("s", {column("x", 1, kInt, 4, 1), column("y", 2, kInt, 4, 1), column("z", 3, kInt, 4, 1)});
        addTable("u", {column("p", 1, kInt, 4, 1), column("q", 2, kChar, 3, 1)});
        std::vector<BiColumnDesc> wide;
        // With the row id that addTable puts in front, this table has 253 columns, 0 to 252, which
        // is exactly one full column-use row of ON_COLUSE_ROW bytes.
        for (int i = 1; i <= 252; ++i) wide.push_back(column("w" + std::to_string(i), i, kInt, 4, 1));
        addTable("w", wide);
        addView("vp", "SELECT a, c FROM t WHERE a > 1");
        addView("vq", "SELECT x, y FROM s");
        addView("vg", "SELECT a, COUNT(*) FROM t GROUP BY a");
        addView("vv", "SELECT a FROM vp");
        addView("vd", "SELECT DISTINCT x FROM s");
        addView("vj", "SELECT x, p FROM s, u WHERE y = p");
        addView("vm", "SELECT z, COUNT(DISTINCT x), COUNT(DISTINCT y) FROM s GROUP BY z");
        addView("vdd", "SELECT x FROM vd");
        addView("vu", "SELECT a FROM t UNION ALL SELECT x FROM s");
        addView("vu2", "SELECT a, c FROM t UNION ALL SELECT x, y FROM s");
        // Runs after the last table is added, so the descriptor addresses that source slots keep
        // later cannot move. The count includes the row id: t with its columns a to d gets nCol 5.
        // A view has no columns here and gets 0.
        for (FakeTable& t : tables_) {
            t.desc.nCol = static_cast<std::int16_t>(t.cols.size());
            t.desc.cols = t.cols.data();
        }
        current() = this;
    }
    ~BindFx() {
        views_.clear();
        current() = nullptr;
    }
    BindFx(const BindFx&) = delete;
    BindFx& operator=(const BindFx&) = delete;

    // Parses, builds and binds sql; 0 or the code raised.
    int bind(const std::string& sql) {
        // Drops the view environments of the previous statement. Trees from an earlier bind() that
        // contain an expanded view must not be used after this point.
        views_.clear();
        const int rc = qt.build(sql);
        if (rc != 0) return rc;
        BiBind& b = bi();
        // A fresh state restarts the source numbering, so the first table of each statement
        // becomes source 1.
        b = BiBind{};
        b.stmt = qt.lx.stmt();
        // The state carries this walk as its bindNode, so binder code that is handed only the
        // state can recurse into it.
        b.bindNode = &bindNode;
        // A null scope tells the walk that no block encloses the statement.
        scope = nullptr;
        try {
            bindNode(&b, &qt.tree, 0, &scope);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }

    // Binds sql, then runs the ON transform on it; 0 or the code raised.
    int transform(const std::string& sql, std::uint16_t trace = 0, std::FILE* out = nullptr) {
        const int rc = bind(sql);
        // The offset keeps binding errors apart from transform errors: 6104 raised while binding
        // returns 1006104, while the same code raised by onmain returns 6104.
        if (rc != 0) return 1000000 + rc;
        // onmain does not take this view; it is filled for callers that go on to run single
        // transform steps, which need an OnStmt.
        os = OnStmt{qt.lx.stmt(), &bi(), out};
        // Has to follow bind(), which replaces the whole binder state and would wipe an output set
        // earlier.
        bi().dumpOut = out;
        qt.lx.session()->traceOptions = trace;
        try {
            onmain(qt.lx.stmt(), &qt.tree);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }

    const SvErrorRecord& err() const { return qt.lx.error(); }

    // The binder's state, where the compile driver keeps it.
    BiBind& bi() { return qt.lx.stmt()->compileArea->bi; }

    QtTestEnv qt;
    // The scope the outermost bindNode call left: the columns the whole statement delivers. It
    // points into statement memory and is replaced by the next bind().
    BindScope* scope = nullptr;
    OnStmt os{};

private:
    // The live fixture, which the static binding steps use to reach the catalog. The static
    // variable inside the function lets the header do without a separate definition.
    static BindFx*& current() {
        static BindFx* env = nullptr;
        return env;
    }

    // Puts the row id in front as column 0, so a user column of order n also stands at index n of
    // cols: a of t at 1, d at 4.
    void addTable(const char* name, std::vector<BiColumnDesc> user) {
        FakeTable t;
        t.cols.push_back(column("OID", 0, kOid, 8, 0));
        for (const BiColumnDesc& c : user) t.cols.push_back(c);
        t.desc.kind = BI_TABLE_BASE;
        utStrPadCopy(t.desc.owner, "U", QT_OWNER_LEN, ' ');
        utStrPadCopy(t.desc.name, name, QT_NAME_LEN, ' ');
        tables_.push_back(std::move(t));
    }
    // A view is kept as a name and its text only. It never becomes a source itself: bindTable puts
    // the bound tree of its query where the reference stood.
    void addView(const char* name, const char* text) {
        FakeTable t;
        t.desc.kind = BI_TABLE_VIEW;
        utStrPadCopy(t.desc.owner, "U", QT_OWNER_LEN, ' ');
        utStrPadCopy(t.desc.name, name, QT_NAME_LEN, ' ');
        t.viewText = text;
        tables_.push_back(std::move(t));
    }

    // Compares the name only, not the owner, and returns the first match. Null means unknown,
    // which bindTable turns into ERR_INVALID_TABLE. The pointer stays valid for the fixture's
    // life, because tables_ does not grow after construction.
    const FakeTable* find(const qnTable* t) const {
        for (const FakeTable& f : tables_)
            if (utStrCmpPad(f.desc.name, t->name, QT_NAME_LEN) == 0) return &f;
        return nullptr;
    }

    // Takes memory at the command level of the session's heap, so nodes and arrays live as long as
    // the statement's command and are not freed one by one. Lists gathered in a std::vector are
    // copied here because the tree holds plain pointers.
    static void* alloc(BiBind* b, std::size_t size) {
        void* p = nullptr;
        utHeapAlloc(b->stmt->session->heap, HEAP_LVL_CMD, size, &p, &b->stmt->cmhp);
        return p;
    }

    // Gives a base table the next source number, or replaces a view reference by the view's bound
    // query. A scope passed in is filled and keeps its link to the enclosing block; without one, a
    // new unlinked scope is made.
    static void bindTable(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        auto* t = static_cast<qnTable*>(*slot);
        const FakeTable* f = current()->find(t);
        if (f == nullptr) throw SvRaise{ERR_INVALID_TABLE};
        if (f->desc.kind == BI_TABLE_VIEW) {
            // Every reference parses the view's text anew, so two uses of one view never share
            // nodes. The views inside it expand by the same path: vv brings in vp, which brings in
            // t, and only t takes a source number.
            auto env = std::make_unique<QtTestEnv>();
            if (env->build(f->viewText) != 0) throw SvRaise{ERR_SQL_INTERNAL};
            qn_t* tree = env->tree;
            // The environment must outlive this call, because the statement's tree now points to
            // nodes built in it.
            current()->views_.push_back(std::move(env));
            // Starting from a null scope hides the outer query from the view's text and keeps its
            // top node from being taken for a subquery.
            BindScope* vs = nullptr;
            bindNode(b, &tree, mode, &vs);
            *slot = tree;
            // Only the column list is taken over from the view's scope, so a scope given by the
            // caller keeps its own link and subquery data.
            if (*scope == nullptr) *scope = biNewScope(b, nullptr);
            (*scope)->columns = vs->columns;
            (*scope)->count = vs->count;
            return;
        }
        if (b->sourceCount >= BI_MAX_SOURCES) throw SvRaise{ERR_REF_TOO_MANY_TAB};
        // Source numbers start at 1 and slots at 0, so source n is described by sources[n - 1].
        // Numbers run through the whole statement, including its views and subqueries.
        const int n = ++b->sourceCount;
        t->srcNo = static_cast<std::uint16_t>(n);
        BiSourceSlot& s = b->sources[n - 1];
        s.desc = &f->desc;
        s.correlated = 0;
        std::memcpy(s.name, t->name, QT_NAME_LEN);
        if (*scope == nullptr) *scope = biNewScope(b, nullptr);
        biScopeFromTable(b, *scope, n, &f->desc);
    }

    static void setColumns(BiBind* b, BindScope* scope, const std::vector<BindColumn>& all) {
        // The extra element keeps the request above zero bytes when the list is empty.
        auto* cols = static_cast<BindColumn*>(alloc(b, sizeof(BindColumn) * (all.size() + 1)));
        std::copy(all.begin(), all.end(), cols);
        scope->columns = cols;
        scope->count = static_cast<std::int16_t>(all.size());
    }

    // Binds each member with a scope of its own and joins their columns end to end, so a position
    // counts across all members. In FROM t, s the five columns of t take 0 to 4, the row id of s
    // is 5 and x is 6.
    static void bindJoin(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        auto* j = static_cast<qnList*>(*slot);
        std::vector<BindColumn> all;
        for (int i = 0; i < j->count; ++i) {
            BindScope* member = nullptr;
            bindNode(b, &j->items[i], mode, &member);
            for (int k = 0; k < member->count; ++k) {
                BindColumn c = member->columns[k];
                c.alias = nullptr;
                all.push_back(c);
            }
        }
        if (*scope == nullptr) *scope = biNewScope(b, nullptr);
        setColumns(b, *scope, all);
    }

    // Expands stars, binds the items against the input scope and leaves the
    // output scope in *scope.
    static void bindItems(BiBind* b, std::int16_t* count, qn_t*** itemsRef, BindScope** scope) {
        BindScope* in = *scope;
        std::vector<qn_t*> items;
        for (int i = 0; i < *count; ++i) {
            qn_t* e = (*itemsRef)[i];
            if (e != nullptr && e->nTyp == q_CSTAR) {
                for (int k = 0; k < in->count; ++k) {
                    // A star leaves out row ids, which are column 0 of a real source, but keeps
                    // computed columns, whose source is 0. The positions skip too: SELECT * FROM
                    // s, u gives columns 1, 2, 3, 5 and 6.
                    if (in->columns[k].abs.col == 0 && in->columns[k].abs.src != 0) continue;
                    qn_t* sc = nullptr;
                    const BindColumn& c = in->columns[k];
                    biNewSc(b, &sc, 1, k, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
                    items.push_back(sc);
                }
            } else {
                items.push_back(e);
            }
        }
        auto* arr = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * (items.size() + 1)));
        std::copy(items.begin(), items.end(), arr);
        *itemsRef = arr;
        *count = static_cast<std::int16_t>(items.size());
        BindScope* enclosing = in->link;
        in->link = nullptr;   // select lists see their own block only
        for (int i = 0; i < *count; ++i) {
            qn_t** slot = &arr[i];
            // The alias node is dropped before binding, so the bound list holds bare expressions.
            // Columns made from a star are already q_SC, and the walk leaves those as they are.
            if (*slot != nullptr && (*slot)->nTyp == q_ALIAS) *slot = static_cast<qnAlias*>(*slot)->node;
            bindNode(b, slot, 0, scope);
        }
        in->link = enclosing;
        // The output gets a new scope, since the blocks above address these columns by output
        // position, while the input scope stays intact for a caller that still needs it, as
        // bindSort does.
        BindScope* out = biNewScope(b, enclosing);
        out->subquery = in->subquery;
        out->sqNo = in->sqNo;
        out->outerRefs = nullptr;
        std::vector<BindColumn> cols;
        for (int i = 0; i < *count; ++i) {
            const qn_t* e = arr[i];
            BindColumn c{};
            // A plain column passes on its input entry, so its source and column stay known
            // through any number of blocks. Any other expression becomes an unnamed column of
            // source 0 with the expression's type.
            if (e->nTyp == q_SC) {
                c = in->columns[static_cast<const qnSc*>(e)->column];
            } else {
                c.abs = BindAbs{0, BI_COL_UNNAMED};
                c.tl = static_cast<const qnExpr*>(e)->tl;
            }
            cols.push_back(c);
        }
        setColumns(b, out, cols);
        *scope = out;
    }

    // While the predicate flag is set, bindNode takes a PROJECT, GROUP or DISTINCT it meets for a
    // subquery. The flags must be cleared afterwards, because the same scope then serves the
    // select list. WHERE forbids aggregates and HAVING allows them; a null condition is skipped by
    // bindNode.
    static void bindPredicate(BiBind* b, qn_t** cond, BindScope* scope, bool noAggregate) {
        scope->predicate = 1;
        scope->noAggregate = noAggregate ? 1 : 0;
        bindNode(b, cond, 0, &scope);
        scope->predicate = 0;
        scope->noAggregate = 0;
    }

    // Makes an ascending key on an output column; pos counts from 0.
    static qnSortCol* sortKey(BiBind* b, int pos) {
        auto* k = static_cast<qnSortCol*>(alloc(b, sizeof(qnSortCol)));
        k->nTyp = q_SORTCOL;
        k->dir = QT_SORT_ASC;
        auto* c = static_cast<qnCnum*>(alloc(b, sizeof(qnCnum)));
        c->nTyp = q_CNUM;
        c->colNo = static_cast<std::uint16_t>(pos);
        k->key = c;
        return k;
    }

    static void bindSort(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        auto* so = static_cast<qnSort*>(*slot);
        // Must be read before the input is bound, since binding may put another node in that slot.
        const bool distinct = so->input != nullptr && so->input->nTyp == q_DISTINCT;
        bindNode(b, &so->input, mode, scope);
        BindScope* in = *scope;
        // A sort without a projection of its own delivers every input column unchanged. The
        // numbers made here count from 0, unlike those a user writes in ORDER BY.
        if (so->nproj == 0) {
            so->nproj = in->count;
            so->proj = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * static_cast<std::size_t>(in->count)));
            for (int i = 0; i < in->count; ++i) {
                auto* c = static_cast<qnCnum*>(alloc(b, sizeof(qnCnum)));
                c->nTyp = q_CNUM;
                c->colNo = static_cast<std::uint16_t>(i);
                so->proj[i] = c;
            }
        }
        // From here *scope is the output while in still holds the input. Named keys are bound
        // against in, so ORDER BY can use a column that is not selected.
        bindItems(b, &so->nproj, &so->proj, scope);
        std::vector<bool> used(static_cast<std::size_t>(so->nproj), false);
        for (int i = 0; i < so->ncol; ++i) {
            auto* key = static_cast<qnSortCol*>(so->cols[i]);
            if (key->key->nTyp == q_CNUM) {
                auto* c = static_cast<qnCnum*>(key->key);
                // Positions in the statement count from 1 and are stored from 0: ORDER BY 2
                // becomes 1, and 0 or a number past the list is refused.
                if (c->colNo < 1 || c->colNo > so->nproj) throw SvRaise{ERR_ORDER_BY_COL_NOT_IN_PROJ};
                --c->colNo;
                used[c->colNo] = true;
                continue;
            }
            bindNode(b, &key->key, 0, &in);
            // A key that is an expression stays as bound over the input; only plain columns are
            // looked up in the projection.
            if (key->key->nTyp != q_SC) continue;
            const int col = static_cast<qnSc*>(key->key)->column;
            for (int p = 0; p < so->nproj; ++p)
                if (so->proj[p]->nTyp == q_SC && static_cast<qnSc*>(so->proj[p])->column == col) {
                    // Only the position is taken from the new key, so this key keeps its own
                    // direction. A key given by name thus ends up in the same form as one given by
                    // number.
                    key->key = sortKey(b, p)->key;
                    used[static_cast<std::size_t>(p)] = true;
                    break;
                }
        }
        if (distinct) {
            so->fgDist = 1;
            so->input = static_cast<qnPair*>(so->input)->a;
            // Duplicates become neighbours only if every output column is a key, so the missing
            // ones follow the user's keys. SELECT DISTINCT a, c ordered by c starts with key 1 and
            // gets key 0 appended.
            std::vector<qn_t*> keys(so->cols, so->cols + so->ncol);
            for (int p = 0; p < so->nproj; ++p)
                if (!used[static_cast<std::size_t>(p)]) keys.push_back(sortKey(b, p));
            auto* arr = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * keys.size()));
            std::copy(keys.begin(), keys.end(), arr);
            so->cols = arr;
            so->ncol = static_cast<std::int16_t>(keys.size());
        }
    }

    // SELECT DISTINCT: a sort with fgDist over the projection's input.
    static void bindDistinct(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        auto* d = static_cast<qnPair*>(*slot);
        bindNode(b, &d->a, mode, scope);
        qn_t* in = d->a;
        // An operand that became a subquery takes the place of the DISTINCT node.
        if (in->nTyp == q_SUBQ) {
            *slot = in;
            return;
        }
        // Only a projection can be folded into a sort; over any other node the DISTINCT stays
        // where it is.
        if (in->nTyp != q_PROJECT) return;
        auto* p = static_cast<qnList*>(in);
        auto* so = static_cast<qnSort*>(alloc(b, sizeof(qnSort)));
        so->nTyp = q_SORT;
        so->fgDist = 1;
        so->nproj = p->count;
        so->proj = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * static_cast<std::size_t>(p->count)));
        for (int i = 0; i < p->count; ++i) qtDupTree(b->stmt, &so->proj[i], p->items[i]);
        so->ncol = p->count;
        so->cols = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * static_cast<std::size_t>(p->count)));
        for (int i = 0; i < p->count; ++i) so->cols[i] = sortKey(b, i);
        // The projection node drops out, as the sort now does the projecting: SELECT DISTINCT x
        // FROM s becomes a sort directly over s with x as its only output and key 0.
        so->input = p->link;
        *slot = so;
    }

    // Derives an operator's type from its operands, so they must have been bound first. The first
    // test relies on the order of the kind codes: everything up to q_AND yields a 4-byte integer.
    // Other operators take the type of the operand chosen below, and one without operands keeps
    // its type.
    static void typeOperator(qnOp* op) {
        const int k = op->nTyp;
        if (k <= q_AND || k == q_IN) {
            op->tl = TypeDesc{kInt, 4, 0, 0};
        } else if (k == q_AGG) {
            op->tl = static_cast<qnExpr*>(op->right)->tl;
        } else if (k == q_COUNT) {
            op->tl = TypeDesc{kInt, 4, 0, 0};
        } else if (op->right != nullptr && k >= q_MINOP && k <= q_SUM) {
            op->tl = onTypeFx(op->right);
        } else if (op->left != nullptr) {
            op->tl = onTypeFx(op->left);
        }
    }
    static TypeDesc onTypeFx(const qn_t* n) {
        switch (n->nTyp) {
        case q_SC: case q_CONST: case q_PARM: case q_SCREF:
            return static_cast<const qnExpr*>(n)->tl;
        case q_OUTREF:
            // A reference may wrap further references, so this recurses down to the node that
            // carries the type.
            return onTypeFx(static_cast<const qnOutRef*>(n)->node);
        default:
            if (qtIsBinOp(n->nTyp) || qtIsUnOp(n->nTyp)) return static_cast<const qnExpr*>(n)->tl;
            return TypeDesc{kInt, 4, 0, 0};
        }
    }

    static void bindInto(BiBind* b, qn_t** slot, BindScope** scope) {
        auto* into = static_cast<qnInto*>(*slot);
        BindScope* qs = nullptr;
        // The query is bound before the target, so its tables get the lower source numbers: in
        // INSERT INTO u SELECT a FROM t, t is source 1 and u is source 2.
        bindNode(b, &into->query, 0, &qs);
        qn_t* target = into->target;
        BindScope* ts = nullptr;
        bindTable(b, &target, 1, &ts);
        // Without a column list every column but the row id is a target: u has three scope
        // columns, so ncol is 2 and the targets are positions 1 and 2.
        if (into->ncol == 0) {
            into->ncol = static_cast<std::int16_t>(ts->count - 1);
            into->cols = static_cast<qn_t**>(alloc(b, sizeof(qn_t*) * static_cast<std::size_t>(into->ncol)));
            for (int i = 1; i < ts->count; ++i) {
                const BindColumn& c = ts->columns[i];
                biNewSc(b, &into->cols[i - 1], 1, i, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
            }
        } else {
            for (int i = 0; i < into->ncol; ++i) bindNode(b, &into->cols[i], 0, &ts);
        }
        // Only a surplus of query columns is an error; a query with fewer columns than targets
        // passes.
        if (into->ncol < qs->count) throw SvRaise{ERR_MORE_SRC_COL_THAN_DEST_COL};
        *scope = ts;
    }

    // Dispatches on the node's kind and recurses. The slot may hold a different node afterwards,
    // so callers must read it again instead of keeping the old pointer. A null node changes
    // nothing, which lets optional parts be passed without a test.
    static void bindNode(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        qn_t* n = *slot;
        if (n == nullptr) return;
        const int k = n->nTyp;
        if (qtIsBinOp(k)) {
            auto* op = static_cast<qnOp*>(n);
            // The operands are bound between the begin and end calls. The type is set before the
            // end call, which receives the slot and may put another node there.
            if (k == q_AGG) biAggregateBegin(*scope);
            bindNode(b, &op->left, mode, scope);
            bindNode(b, &op->right, mode, scope);
            if (k == q_AGG) {
                typeOperator(op);
                biAggregateEnd(b, *scope, slot);
                return;
            }
            typeOperator(op);
            return;
        }
        // q_CURRENT counts as a unary kind but has to reach the switch, whose default leaves it
        // untouched.
        if (qtIsUnOp(k) && k != q_CURRENT) {
            auto* u = static_cast<qnUnary*>(n);
            bindNode(b, &u->operand, mode, scope);
            u->tl = TypeDesc{kInt, 4, 0, 0};
            return;
        }
        switch (k) {
        case q_TABLE:
            bindTable(b, slot, mode, scope);
            return;
        case q_ALIAS: {
            auto* a = static_cast<qnAlias*>(n);
            // Noted before binding, because a view reference is replaced during it. If the node is
            // still a table afterwards, its source slot takes the alias as its name; otherwise the
            // alias node itself goes.
            const bool overTable = a->node != nullptr && a->node->nTyp == q_TABLE;
            bindNode(b, &a->node, mode, scope);
            if (overTable && a->node->nTyp == q_TABLE) {
                BiSourceSlot& s = b->sources[static_cast<qnTable*>(a->node)->srcNo - 1];
                s.correlated = 1;
                std::memcpy(s.name, a->name, QT_NAME_LEN);
            } else if (overTable) {
                *slot = a->node;   // an expanded view
            }
            return;
        }
        case q_JOIN: case q_OJOIN:
            bindJoin(b, slot, mode, scope);
            return;
        case q_FILTER: {
            auto* f = static_cast<qnPair*>(n);
            // The input in b comes first, since the condition in a is resolved against the columns
            // it delivers.
            bindNode(b, &f->b, mode, scope);
            bindPredicate(b, &f->a, *scope, true);
            return;
        }
        case q_PROJECT: {
            if (*scope != nullptr && (*scope)->predicate) {
                bindSubquery(b, slot, mode, *scope);
                return;
            }
            auto* p = static_cast<qnList*>(n);
            BindScope* enclosing = *scope;
            // A scope that has no columns yet was prepared for this block and is filled here. One
            // that already has columns belongs to another block, so the input starts without a
            // scope.
            BindScope* in = enclosing != nullptr && enclosing->count == 0 ? enclosing : nullptr;
            bindNode(b, &p->link, mode, &in);
            bindItems(b, &p->count, &p->items, &in);
            *scope = in;
            return;
        }
        case q_GROUP: {
            if (*scope != nullptr && (*scope)->predicate) {
                bindSubquery(b, slot, mode, *scope);
                return;
            }
            auto* g = static_cast<qnGroup*>(n);
            bindNode(b, &g->input, mode, scope);
            BindScope* in = *scope;
            BindScope* enclosing = in->link;
            // Grouping expressions see their own block only. The link is back in place before
            // HAVING is bound, so a HAVING can still refer to an enclosing block.
            in->link = nullptr;
            for (int i = 0; i < g->ngroup; ++i) bindNode(b, &g->groups[i], 0, scope);
            in->link = enclosing;
            bindPredicate(b, &g->having, in, false);
            // Comes last, because it replaces *scope by the output scope, while the groups and
            // HAVING need the input columns.
            bindItems(b, &g->nproj, &g->proj, scope);
            return;
        }
        case q_SORT:
            bindSort(b, slot, mode, scope);
            return;
        case q_DISTINCT:
            if (static_cast<qnPair*>(n)->a == nullptr) return;   // an aggregate's marker
            if (*scope != nullptr && (*scope)->predicate) {
                bindSubquery(b, slot, mode, *scope);
                return;
            }
            bindDistinct(b, slot, mode, scope);
            return;
        case q_UNION: {
            auto* u = static_cast<qnList*>(n);
            BindScope* first = nullptr;
            for (int i = 0; i < u->count; ++i) {
                // Each member is bound without a scope, so members cannot see each other's
                // columns. The first member's columns stand for the result: for vu that is a of t.
                BindScope* m = nullptr;
                bindNode(b, &u->items[i], mode, &m);
                if (i == 0) first = m;
            }
            if (*scope == nullptr) *scope = first;
            return;
        }
        case q_INTO:
            bindInto(b, slot, scope);
            return;
        case q_DELETE:
            bindNode(b, &static_cast<qnPair*>(n)->a, 3, scope);
            return;
        case q_LIST: {
            auto* l = static_cast<qnList*>(n);
            for (int i = 0; i < l->count; ++i) bindNode(b, &l->items[i], mode, scope);
            return;
        }
        case q_CNAME:
            bindColumnName(b, slot, *scope);
            return;
        case q_CNUM:
            bindColumnNumber(b, slot, *scope);
            return;
        case q_TC:
            bindTableColumn(b, slot, *scope);
            return;
        case q_TID: {
            // A row id reference is rewritten as the column name OID and resolved like any other
            // name, which works because every base table has that column.
            qn_t* cn = nullptr;
            qtNewNode(b->stmt, &cn, q_CNAME);
            utStrPadCopy(static_cast<qnCname*>(cn)->name, "OID", QT_NAME_LEN, ' ');
            *slot = cn;
            bindColumnName(b, slot, *scope);
            return;
        }
        case q_CSTAR:
            return;
        default:
            // Columns that are already bound end here too, so passing them through the walk again
            // does no harm.
            return;   // constants, parameters
        }
    }

    // Filled by the constructor only; source slots point to the descriptors inside.
    std::vector<FakeTable> tables_;
    // Held by pointer, so an environment stays at its address when a nested view makes the vector
    // grow.
    std::vector<std::unique_ptr<QtTestEnv>> views_;
};

}  // namespace onfx
