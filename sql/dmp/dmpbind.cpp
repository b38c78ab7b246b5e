// The binder's scope-chain dump.
#include "sql/dmp/dmpbind.h"

#include "sql/bi/biscope.h"
#include "sql/qt/qtdump.h"

namespace {
// A cyclic chain must not print forever: no statement nests deeper.
constexpr int kMaxLevels = 4096;
}  // namespace

// The heading is printed only when there is a reference, so a level without any leaves no trace of
// this block. The count of cells, not the pointer, ends a chain that loops.
void dmpOuterRefs(std::FILE* out, const BindOuterCell* refs) {
    if (out == nullptr) out = stderr;
    if (refs == nullptr) return;
    std::fputs("Outer reference :\n", out);
    int n = 0;
    for (const BindOuterCell* c = refs; c != nullptr && n < kMaxLevels; c = c->next, ++n)
        qtDumpNodeTo(out, c->ref, 2);
}

// Walks from the given scope outwards. Start numbers from 11 up fall back to 0: 10 prints levels
// 10 and 11 for two scopes, 12 prints 0 and 1. The chain is bounded by n, apart from level, so the
// start number does not change how many scopes print.
void dmpBindTree(std::FILE* out, const BindScope* scope, int firstLevel) {
    if (out == nullptr) out = stderr;
    if (scope == nullptr) return;
    int level = firstLevel < 11 ? firstLevel : 0;
    int n = 0;
    for (const BindScope* s = scope; s != nullptr && n < kMaxLevels; s = s->link, ++level, ++n) {
        std::fprintf(out, "===Level %d============\n", level);
        std::fprintf(out, "  Binding %d columns:\n", s->count);
        for (int i = 0; i < s->count && s->columns != nullptr; ++i) {
            const BindColumn& c = s->columns[i];
            std::fprintf(out, "  col[%2d]: abs(%d,%d), nul=%d, tl = (%d,%d),", i, c.abs.src, c.abs.col, c.nul,
                         c.tl.type, c.tl.len);
            std::fprintf(out, " sc= (%d/%d)\n", 1, i + 1);
            qtDumpNameTo(out, QT_NAME_LEN, "    cName: ", c.cName);
            qtDumpNameTo(out, QT_NAME_LEN, "    alias: ", c.alias);
            std::fputc('\n', out);
        }
        dmpOuterRefs(out, s->outerRefs);
    }
    std::fputc('\n', out);
}
