// The ON dump.
#include "sql/on/ondump.h"

#include <cinttypes>

#include "sql/on/on.h"
#include "sql/qt/qtdump.h"

namespace {

// The table is indexed directly by the kind number, so its order has to follow the ON_ constants.
// A number outside 1..ON_CELL prints as "?" instead of indexing past the table.
const char* typeName(int t) {
    static const char* const names[] = {"?",    "FILTER",   "PROJECT", "GROUP", "JOIN", "SORT",
                                        "DISTINCT", "UNION", "MAD",     "SCAN",  "TEMP", "CELL"};
    return t >= 1 && t <= ON_CELL ? names[t] : names[0];
}

// Produces the unsigned long that %lx requires; a pointer passed under that format would be
// undefined behaviour.
unsigned long addr(const void* p) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)); }

// Only stored and handed back here: onDumpTree does not consult it, so a caller that wants the
// installed dump asks onDumpTreeHook for it.
OnDumpTreeFn g_dumpHook = nullptr;

}  // namespace

void onSetDumpTree(OnDumpTreeFn fn) { g_dumpHook = fn; }
OnDumpTreeFn onDumpTreeHook() { return g_dumpHook; }

void onDumpTree(std::FILE* out, const qn_t* node, int depth) {
    if (node == nullptr) return;
    if (node->nTyp != q_ON) {
        qtDumpNodeTo(out, node, depth);
        return;
    }
    auto* on = static_cast<const on_t*>(node);
    std::fprintf(out, "%d ======== Begin dump ON node %lx ================\n", depth, addr(on));
    std::fprintf(out, "type  %s\n", typeName(on->onTyp));
    if (on->onTyp == ON_JOIN) std::fprintf(out, "ojTyp = %d\n", on->ojTyp);
    if (on->onTyp == ON_SORT || on->onTyp == ON_DISTINCT) {
        std::fprintf(out, "fgSort = %d\n", on->fgSort);
        std::fprintf(out, "fgDist = %d\n", on->fgDist);
    }
    std::fprintf(out, "nSrc = %d\n", on->nSrc);
    std::fprintf(out, "nCol = %d\n", on->nCol);
    std::fprintf(out, "nSubq = %d\n", on->nSubq);
    qtDumpNodeTo(out, on->qn, depth);
    std::fputs("+++++ projection qn node\n", out);
    if (on->proj != nullptr) qtDumpNodeTo(out, on->proj, depth);
    std::fprintf(out, "+++++ nFac = %d\n", on->nFac);
    // Factors count from 1: nFac = 2 prints slots 1 and 2, never slot 0. A null array prints none,
    // whatever nFac says.
    for (int i = 1; on->faArr != nullptr && i <= on->nFac; ++i) qtDumpNodeTo(out, on->faArr[i].faExp, depth + 1);
    std::fputs("+++++ plan pPlan---\n", out);
    std::fputs("+++++ input plan pOrdPl---\n", out);
    std::fprintf(out, "%d ======== Finish dump ON node %lx ================\n", depth, addr(on));
    std::fprintf(out, "begin print input source array srArr %lx, nSrc = %d\n", addr(on->srArr), on->nSrc);
    // Sources count from 1 too, and follow this node's finish line instead of nesting inside it.
    // The index stays below ON_SOURCE_SLOTS even if nSrc is larger.
    for (int i = 1; on->srArr != nullptr && i <= on->nSrc && i < ON_SOURCE_SLOTS; ++i) {
        std::fprintf(out, "print source array srArr[%d], %lx\n", i, addr(on->srArr[i]));
        onDumpTree(out, on->srArr[i], depth + 1);
        std::fprintf(out, "finish print source array srArr[%d], %lx\n", i, addr(on->srArr[i]));
    }
}
