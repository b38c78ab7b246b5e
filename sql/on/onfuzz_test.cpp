// Random statements, and random alterations of their bound trees, through
// the ON transform: every run ends with a tree or an error code, never a
// crash or a read outside a node (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sql/on/onbindfx_test.h"
#include "sql/on/onint.h"

using namespace onfx;

namespace {

// The names a statement may use for one table or view. An empty column list is not allowed,
// because column() picks from it without a check.
struct Source {
    const char* name;
    std::vector<const char*> cols;
};

// Positions matter here: statement() takes entry 0 as the table t of its DELETE, and query() draws
// nested sources from the first three entries and outer ones from all 12, so adding an entry means
// changing that count.
const Source kSources[] = {
    {"t", {"a", "b", "c", "d"}}, {"s", {"x", "y", "z"}}, {"u", {"p", "q"}},  {"vp", {"a", "c"}},
    {"vq", {"x", "y"}},          {"vg", {"a"}},          {"vv", {"a"}},      {"vd", {"x"}},
    {"vj", {"x", "p"}},          {"vm", {"z"}},          {"vdd", {"x"}},     {"vu", {"a"}},
};

// Builds SQL text by recursive random choice. The shared state is from_, the sources of the query
// being written: query() refills it, column() reads it, and subquery() puts the outer list back
// afterwards. The same generator later drives mutate(), so an extra draw anywhere shifts
// everything that follows for a given seed.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}

    // Returns 0..n-1. n must be positive, since 0 would divide by zero; callers that pass a
    // container's size have to know it is not empty.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string statement() {
        // The target list and the query's select list are sized independently, so their column
        // counts can differ; the test skips a statement that does not bind.
        if (chance(10)) return "INSERT INTO t (" + targetCols() + ") " + query(0);
        if (chance(5)) {
            // No query() has run for a DELETE, so from_ is set by hand before condition() asks for
            // columns.
            from_.assign(1, &kSources[0]);
            return "DELETE FROM t WHERE " + condition(1);
        }
        std::string q = query(0);
        if (chance(15)) q += " UNION " + std::string(chance(50) ? "ALL " : "") + query(0);
        return q;
    }

private:
    std::string targetCols() {
        static const char* const c[] = {"a", "b", "c", "d"};
        std::string s = c[pick(4)];
        if (chance(60)) s += std::string(", ") + c[pick(4)];
        return s;
    }

    std::string column() {
        const Source& s = *from_[static_cast<std::size_t>(pick(static_cast<int>(from_.size())))];
        return s.cols[static_cast<std::size_t>(pick(static_cast<int>(s.cols.size())))];
    }

    std::string value() {
        switch (pick(6)) {
        case 0: return std::to_string(pick(10));
        case 1: return column() + " + " + std::to_string(pick(5));
        case 2: return "?";
        default: return column();
        }
    }

    std::string aggregate() {
        static const char* const f[] = {"COUNT", "SUM", "MIN", "MAX", "AVG"};
        if (chance(20)) return "COUNT(*)";
        return std::string(f[pick(5)]) + "(" + (chance(40) ? "DISTINCT " : "") + column() + ")";
    }

    // The inner query replaces from_, so the outer list is saved and restored. Without that, the
    // right side of "a = 1 AND EXISTS (...)" or a column written after the subquery would take
    // names from the inner sources.
    std::string subquery(int depth, bool oneColumn) {
        const std::vector<const Source*> saved = from_;
        std::string q = query(depth + 1, oneColumn);
        from_ = saved;
        return q;
    }

    std::string condition(int depth) {
        static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        std::string c;
        // Beyond depth 2 only the first three forms, which do not recurse, can be chosen. Every
        // recursive form goes at least one level deeper, so the text is always finite.
        switch (depth > 2 ? pick(3) : pick(10)) {
        case 0: c = value() + " " + ops[pick(6)] + " " + value(); break;
        case 1: c = column() + " IN (1, 2, " + std::to_string(pick(9)) + ")"; break;
        case 2: c = column() + " BETWEEN 1 AND 5"; break;
        case 3: c = "NOT (" + condition(depth + 1) + ")"; break;
        case 4: c = "(" + condition(depth + 1) + " OR " + condition(depth + 1) + ")"; break;
        case 5: c = condition(depth + 1) + " AND " + condition(depth + 1); break;
        case 6: c = "EXISTS (" + subquery(depth, false) + ")"; break;
        case 7: c = column() + " IN (" + subquery(depth, true) + ")"; break;
        default:
            c = value() + " " + ops[pick(6)] + (chance(50) ? " ANY (" : " ALL (") + subquery(depth, true) + ")";
            break;
        }
        return c;
    }

    std::string query(int depth, bool oneColumn = false) {
        from_.clear();
        // pick(1) is always 0, so a nested query has exactly one source, while an outer one has
        // one to three. The same source may come up twice.
        const int n = 1 + pick(depth > 0 ? 1 : 3);
        std::string fromText;
        for (int i = 0; i < n; ++i) {
            const Source& s = kSources[pick(depth > 0 ? 3 : 12)];
            from_.push_back(&s);
            fromText += (i ? ", " : "") + std::string(s.name);
        }
        const bool group = chance(30);
        std::string sel;
        std::string groupCol = column();
        // IN, ANY and ALL ask for oneColumn, which fixes the list at one item and also rules out
        // "*", since that could expand to several columns.
        const int items = oneColumn ? 1 : 1 + pick(3);
        for (int i = 0; i < items; ++i) {
            if (i) sel += ", ";
            if (group)
                sel += chance(50) ? groupCol : aggregate();
            else if (!oneColumn && chance(10))
                sel += "*";
            else
                sel += chance(10) ? aggregate() : value();
        }
        std::string q = std::string("SELECT ") + (chance(15) ? "DISTINCT " : "") + sel + " FROM " + fromText;
        if (chance(60)) q += " WHERE " + condition(depth);
        if (group) {
            q += " GROUP BY " + groupCol;
            if (chance(40)) q += " HAVING " + aggregate() + " > " + std::to_string(pick(5));
        }
        // Sorts by position, from 1 to the number of items written; with items = 3 the choice is
        // 1, 2 or 3. Nested queries get no ORDER BY.
        if (depth == 0 && chance(25)) q += " ORDER BY " + std::to_string(1 + pick(items));
        return q;
    }

    std::mt19937 rng_;
    std::vector<const Source*> from_;
};

// Every slot of a bound tree that holds a node, in walk order.
void slots(qn_t** slot, std::vector<qn_t**>& out, int depth = 0) {
    // Collects the address of the pointer, not the node, so that mutate() can put another node in
    // its place. A parent comes before its children, null slots are left out, and the depth limit
    // ends the walk on a very deep tree.
    qn_t* n = *slot;
    if (n == nullptr || depth > 200) return;
    out.push_back(slot);
    const int k = n->nTyp;
    auto each = [&](qn_t** items, int count) {
        for (int i = 0; items != nullptr && i < count; ++i) slots(&items[i], out, depth + 1);
    };
    switch (k) {
    case q_PROJECT: case q_JOIN: case q_OJOIN: case q_UNION: case q_CXTLIST: case q_LIST: {
        auto* l = static_cast<qnList*>(n);
        each(l->items, l->count);
        if (k == q_PROJECT) slots(&l->link, out, depth + 1);
        return;
    }
    case q_FILTER:
        slots(&static_cast<qnPair*>(n)->a, out, depth + 1);
        slots(&static_cast<qnPair*>(n)->b, out, depth + 1);
        return;
    case q_DISTINCT: case q_DELETE:
        slots(&static_cast<qnPair*>(n)->a, out, depth + 1);
        return;
    case q_GROUP: {
        auto* g = static_cast<qnGroup*>(n);
        each(g->groups, g->ngroup);
        each(g->proj, g->nproj);
        slots(&g->input, out, depth + 1);
        slots(&g->having, out, depth + 1);
        return;
    }
    case q_SORT: {
        auto* s = static_cast<qnSort*>(n);
        // Collects the slot of the key expression and not the sort column record around it, so an
        // alteration cannot put a leaf where the sort expects a qnSortCol.
        for (int i = 0; i < s->ncol; ++i) slots(&static_cast<qnSortCol*>(s->cols[i])->key, out, depth + 1);
        each(s->proj, s->nproj);
        slots(&s->input, out, depth + 1);
        return;
    }
    case q_SUBQ:
        slots(&static_cast<qnSubq*>(n)->query, out, depth + 1);
        slots(&static_cast<qnSubq*>(n)->cxt, out, depth + 1);
        return;
    case q_OUTREF:
        slots(&static_cast<qnOutRef*>(n)->node, out, depth + 1);
        return;
    case q_INTO: {
        auto* i = static_cast<qnInto*>(n);
        each(i->cols, i->ncol);
        slots(&i->query, out, depth + 1);
        return;
    }
    case q_ALIAS:
        slots(&static_cast<qnAlias*>(n)->node, out, depth + 1);
        return;
    default:
        break;
    }
    if (qtIsBinOp(k)) {
        slots(&static_cast<qnOp*>(n)->left, out, depth + 1);
        slots(&static_cast<qnOp*>(n)->right, out, depth + 1);
    } else if (qtIsUnOp(k) && k != q_CURRENT) {
        slots(&static_cast<qnUnary*>(n)->operand, out, depth + 1);
    }
}

// Kinds that may trade places. Swapping only these cannot hang a subtree below itself, which
// swapping inner nodes could do.
bool isLeaf(const qn_t* n) {
    const int k = n->nTyp;
    return k == q_SC || k == q_CONST || k == q_PARM || k == q_NULL || k == q_SCREF;
}

// One random alteration that keeps every node a well-formed record of its
// kind: column and source numbers, comparison kinds, swapped or emptied
// leaves, a DISTINCT marker added to an aggregate.
void mutate(Gen& g, BindFx& fx, std::vector<qn_t**>& all) {
    if (all.empty()) return;
    qn_t** slot = all[static_cast<std::size_t>(g.pick(static_cast<int>(all.size())))];
    qn_t* n = *slot;
    // A slot that held a node when it was collected can be null by now: an earlier alteration of
    // the same statement may have emptied a filter's input.
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (k == q_SC) {
        auto* sc = static_cast<qnSc*>(n);
        // Column numbers change in 70 of 100 cases, half of them to 0..7, close to real columns,
        // and half to 0..299, mostly far outside. The other cases set the source to 0..3.
        if (g.chance(70))
            sc->column = static_cast<std::uint16_t>(g.pick(g.chance(50) ? 8 : 300));
        else
            sc->source = static_cast<std::uint16_t>(g.pick(4));
    } else if (k >= q_LES && k <= q_GRT) {
        // Relies on the six comparison kinds being numbered consecutively from q_LES.
        n->nTyp = static_cast<std::int16_t>(q_LES + g.pick(6));
    } else if (k == q_COUNT || k == q_SUM || k == q_AVG || k == q_MINOP || k == q_MAXOP) {
        auto* op = static_cast<qnOp*>(n);
        if (op->left == nullptr) op->left = onNewQn(&fx.os, q_DISTINCT);
    } else if (isLeaf(n)) {
        if (g.chance(50)) {
            *slot = onNewQn(&fx.os, q_NULL);
        } else {
            // Columns were handled above, so this slot holds one of the other leaf kinds, but its
            // partner may be a column. That is how a constant can land where a column was.
            qn_t** other = all[static_cast<std::size_t>(g.pick(static_cast<int>(all.size())))];
            if (*other != nullptr && isLeaf(*other)) std::swap(*slot, *other);
        }
    } else if (k == q_FILTER && g.chance(30)) {
        static_cast<qnPair*>(n)->a = nullptr;
    }
}

// The default seed is fixed, so a plain run repeats the same random sequence; ONFUZZ_SEED and
// ONFUZZ_RUNS select another sequence or length. Each statement is bound, altered in 60 of 100
// cases and then transformed.
TEST(OnFuzzTest, RandomAndAlteredStatements) {
    const char* seedEnv = std::getenv("ONFUZZ_SEED");
    const char* runsEnv = std::getenv("ONFUZZ_RUNS");
    Gen g(seedEnv != nullptr ? static_cast<unsigned>(std::atoi(seedEnv)) : 20261217u);
    const int runs = runsEnv != nullptr ? std::atoi(runsEnv) : 1500;
    BindFx fx;
    int bound = 0, transformed = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string sql = g.statement();
        if (fx.bind(sql) != 0) continue;
        ++bound;
        // Has to come after bind and before mutate: it ties the transform's state to the statement
        // just bound, and mutate creates its new nodes through it.
        fx.os = OnStmt{fx.qt.lx.stmt(), &fx.bi(), nullptr};
        if (g.chance(60)) {
            std::vector<qn_t**> all;
            slots(&fx.qt.tree, all);
            const int n = 1 + g.pick(3);
            try {
                for (int m = 0; m < n; ++m) mutate(g, fx, all);
            } catch (const SvRaise&) {
                // A raise while altering drops the statement; it stays counted as bound but not as
                // transformed.
                continue;
            }
        }
        try {
            onTransformStatement(&fx.os, &fx.qt.tree);
            ++transformed;
        } catch (const SvRaise& r) {
            // A raised error is an accepted result as long as it carries a code. The SQL text is
            // printed on failure so that the case can be found again.
            EXPECT_NE(r.code, 0) << sql;
        }
    }
    // The generator must reach the transform, not only the binder's errors.
    EXPECT_GT(bound, 500);
    // Counts only transforms that returned normally, so a transform that rejected nearly
    // everything would fail here even though each rejection had a code.
    EXPECT_GT(transformed, 300);
}

}  // namespace
