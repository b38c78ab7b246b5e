// The trace letters.
#include "sql/sv/svtrace.h"

#include <cstring>

#include "sql/opt/opswitch.h"
#include "ut/src/uttrace.h"

namespace {

// The field of a dump letter (either case); -1 for other letters.
int fieldOf(char upper) {
    switch (upper) {
    case 'Q': return SV_TRACE_QUERY;
    case 'B': return SV_TRACE_BIND;
    case 'O': return SV_TRACE_ON;
    case 'P': return SV_TRACE_PLAN;
    case 'E': return SV_TRACE_EXEC;
    case 'T': return SV_TRACE_PARSE;
    case 'Z': return SV_TRACE_HEAP;
    default: return -1;
    }
}

}  // namespace

void TraceLetters(SDCB* s, std::uint32_t mask) {
    // The work is done on a wider copy and stored once at the end, so fields without a letter in
    // the mask keep their bits; bits 14 and 15 belong to no field, and only '#' clears them.
    std::uint32_t word = s->traceOptions;
    std::uint32_t level = 1;
    const int nLetters = static_cast<int>(std::strlen(SV_TRACE_LETTERS));
    // The table has 30 letters, so bits 30 and 31 of a mask select nothing.
    for (int i = 0; i < 32 && i < nLetters; ++i) {
        if ((mask >> i & 1u) == 0) continue;
        const char c = SV_TRACE_LETTERS[i];
        if (c == '#') {
            word = 0;
            level = 2;
            continue;
        }
        if (c == 'v') {
            char banner[UT_VERSION_TEXT_MAX];
            utVersionText(banner);
            utTraceText(banner);
            continue;
        }
        const bool upper = c >= 'A' && c <= 'Z';
        const char u = upper ? c : static_cast<char>(c - 'a' + 'A');
        const int field = fieldOf(u);
        if (field >= 0) {
            // Both bits go first, since an OR of level 1 onto an old 2 would give 3. With "#E",
            // 0xFFFF becomes 0, then 2 << 8 = 0x0200. A lower-case letter stops after the
            // clearing.
            word &= ~(3u << field);
            if (upper) word |= level << field;
            continue;
        }
        std::int32_t* sw = nullptr;
        std::int32_t value = 0;
        switch (c) {
        case 'N': sw = &JoinMethodSwitch; value = 1; break;
        case 'M': sw = &JoinMethodSwitch; value = 2; break;
        // Lower case leaves value at 0. N and M share one switch, so M, the later in the table,
        // wins when both are set.
        case 'n': case 'm': sw = &JoinMethodSwitch; break;
        case 'G': sw = &GroupingSwitch; value = 1; break;
        case 'C': sw = &GroupingSwitch; value = 2; break;
        case 'g': case 'c': sw = &GroupingSwitch; break;
        case 'H': sw = &PlannerSwitch; value = 1; break;
        case 'A': sw = &PlannerSwitch; value = 2; break;
        case 'h': case 'a': sw = &PlannerSwitch; break;
        default: break;   // F and f do nothing
        }
        if (sw != nullptr) *sw = value;
    }
    s->traceOptions = static_cast<std::uint16_t>(word);
}
