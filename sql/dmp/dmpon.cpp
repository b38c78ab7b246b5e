// The ON-tree dump. The query-tree and factor dumps below it write to a
// stream; their text is collected in memory and handed to the trace.
#include "sql/dmp/dmpon.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "sql/dmp/dmpplan.h"
#include "sql/on/on.h"
#include "sql/on/ondump.h"
#include "sql/opt/opt.h"
#include "sql/qt/qtdump.h"
#include "ut/src/uttrace.h"

namespace {

// Prints a tree of ON nodes to the trace: a node's own fields, query nodes, factors and plans
// first, then its sources one level further in. Headings go out directly through line, while
// printers that need a FILE go through viaStream, which hands their text over before it returns,
// so the pieces stay in call order. onTree recurses with two counters: level sets the blanks, and
// depth ends the descent in a cyclic tree.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// One line at 3 x level blanks, within the printers' limit.
void line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(int level, const char* format, ...) {
    char text[256];
    int n = level * 3;
    // The clamp also keeps text + n inside the buffer: level 30 asks for 90 blanks, gets 73, and
    // leaves 183 bytes, where longer text is cut.
    n = n < 0 ? 0 : (n > 73 ? 73 : n);
    std::snprintf(text, sizeof text, "%*s", n, "");
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n), format, ap);
    va_end(ap);
    utTraceText(text);
}

// The text a stream printer writes, through the trace.
void viaStream(const std::function<void(std::FILE*)>& print) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    if (f == nullptr) return;
    print(f);
    // The stream settles buf and size only on a flush or close, so the close must come before the
    // read. The buffer is then ours to free.
    std::fclose(f);
    if (buf != nullptr && size > 0) utTraceText(buf);
    std::free(buf);
}

void qtNode(const qn_t* n, int level) {
    // Blocks of these kinds are not printed as query nodes.
    if (n == nullptr || n->nTyp == 33 || n->nTyp == 39) return;
    viaStream([&](std::FILE* f) { qtDumpNodeTo(f, n, level); });
}

const char* typeName(int t) {
    static const char* const names[] = {"FILTER", "PROJECT", "GROUP", "JOIN", "SORT", "DISTINCT",
                                        "UNION",  "MAD",     "SCAN",  "TEMP", "CELL"};
    // Kinds count from 1: 1 gives FILTER, 11 gives CELL. 0 or 12 gives null, and onTree then
    // leaves out the type line.
    return t >= 1 && t <= 11 ? names[t - 1] : nullptr;
}

void onTree(const qn_t* node, int level, int depth) {
    if (node == nullptr) return;
    if (node->nTyp != q_ON) {
        qtNode(node, level);
        return;
    }
    auto* on = static_cast<const on_t*>(node);
    line(level, "\n");
    line(level, "%d ======== Begin dump ON node %08" PRIxPTR " ================\n", level, addr(on));
    if (const char* name = typeName(on->onTyp)) line(level, "type  %s\n", name);
    if (on->onTyp == ON_JOIN) line(level, "ojTyp = %d\n", on->ojTyp);
    if (on->onTyp == ON_SORT || on->onTyp == ON_DISTINCT) {
        line(level, "fgSort = %d\n", on->fgSort);
        line(level, "fgDist = %d\n", on->fgDist);
    }
    line(level, "nSrc = %d\n", on->nSrc);
    line(level, "nCol = %d\n", on->nCol);
    line(level, "nSubq = %d\n", on->nSubq);
    line(level, "+++++ original qn node\n");
    qtNode(on->qn, level + 1);
    if (on->proj != nullptr) {
        line(level, "+++++ projection qn node\n");
        qtNode(on->proj, level + 1);
    }
    if (on->nFac > 0 && on->faArr != nullptr) {
        line(level, "+++++ nFac = %d\n", on->nFac);
        // Factors sit in slots 1 and up, so the last index is ON_SOURCE_SLOTS - 1. The heading
        // above still shows nFac as stored.
        const int count = on->nFac < ON_SOURCE_SLOTS ? on->nFac : ON_SOURCE_SLOTS - 1;
        for (int i = 1; i <= count; ++i) viaStream([&](std::FILE* f) { optDumpFactor(f, &on->faArr[i], level + 1); });
    }
    if (on->pPlan != nullptr) {
        line(level, "+++++ plan pPlan---\n");
        // The plan dump takes blanks, not levels, hence the factor 3: level 2 starts the plan at 6
        // blanks.
        dmpPlanNode(on->pPlan, level * 3);
    }
    if (on->pOrdPl != nullptr) {
        line(level, "+++++ input plan pOrdPl---\n");
        dmpPlanNode(on->pOrdPl, level * 3);
    }
    line(level, "%d ======== Finish dump ON node %08" PRIxPTR " ================\n", level, addr(on));
    line(level, "begin print input source array srArr %08" PRIxPTR ", nSrc = %d\n", addr(on->srArr), on->nSrc);
    if (on->srArr == nullptr) return;
    // Tested after the node's own fields, so a node at depth 64 still prints itself and only its
    // sources are replaced by the note.
    if (depth >= DMP_ON_MAX_DEPTH) {
        line(level + 1, "..... tree too deep .....\n");
        return;
    }
    const int count = on->nSrc < ON_SOURCE_SLOTS ? on->nSrc : ON_SOURCE_SLOTS - 1;
    for (int i = 1; i <= count; ++i) {
        const qn_t* src = on->srArr[i];
        // An empty slot is passed over without renumbering, so the printed index is the real one.
        if (src == nullptr) continue;
        line(level, "print source array srArr[%d], %08" PRIxPTR "\n", i, addr(src));
        onTree(src, level + 1, depth + 1);
        line(level, "finish print source array srArr[%d], %08" PRIxPTR "\n", i, addr(src));
    }
}

}  // namespace

void dmpOnTree(const qn_t* node, int level) { onTree(node, level, 0); }

void dmpInstallOnDump() { onSetDumpTree(dmpOnTree); }
