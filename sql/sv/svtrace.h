// The trace letters: a mask whose bit i stands for the i-th letter of
// "#QBOPETNMGCHAqbopetnmgcahvZzFf" switches the session's dumps (its trace
// word, seven 2-bit fields) and the three planner switches.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

constexpr const char* SV_TRACE_LETTERS = "#QBOPETNMGCHAqbopetnmgcahvZzFf";

// Trace-word fields (their low bit); a field holds 0 off, 1 dump, 2 dump and
// stop the statement.
enum SvTraceField : int {
    SV_TRACE_QUERY = 0,      // Q
    SV_TRACE_BIND = 2,       // B
    SV_TRACE_ON = 4,         // O
    SV_TRACE_PLAN = 6,       // P
    SV_TRACE_EXEC = 8,       // E
    SV_TRACE_PARSE = 10,     // T
    SV_TRACE_HEAP = 12,      // Z
};

// The value of a field of the session's trace word.
inline int svTraceLevel(const SDCB* s, int field) { return (s->traceOptions >> field) & 3; }

// Applies mask to the session's trace word and the planner switches, bit 0
// first: '#' clears the word and makes later upper-case letters set level 2;
// a later letter overrides an earlier one for the same field.
void TraceLetters(SDCB* session, std::uint32_t mask);
