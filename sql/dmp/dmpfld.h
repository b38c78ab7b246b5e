// The small printers with which the diagnostic dumps of the optimizer, the
// planner and the binder print one labelled field per line into the trace:
// an indentation (at most 73 blanks), the label cut to 18 characters, ": "
// and the value. They sit below every dump so that any of them may call
// them; none keeps state between calls.
#pragma once
#include <cstdint>

struct BitSet;

constexpr int DMP_MAX_INDENT = 73;
constexpr int DMP_LABEL_WIDTH = 18;
constexpr int DMP_COUNTS = 17;

// One item of an ordering as a plan node keeps it: a 32-bit value, a 16-bit
// value and the descending flag.
struct DmpOrderItem {
    std::int32_t first;
    std::int16_t second;
    std::int16_t descending;
};
// An ordering: its items and the next ordering of the same rows.
struct DmpOrdering {
    std::int16_t count;
    const DmpOrderItem* items;
    const DmpOrdering* next;
};
// The plan-node kind whose orderings form a chain (a join).
constexpr int DMP_PLAN_JOIN = 2;

void dmpInt(const char* label, std::int32_t value, int indent);
void dmpInt4(const char* label, std::int32_t value, int indent);
void dmpHex(const char* label, std::uint32_t value, int indent);
void dmpHexPair(const char* label, std::uint32_t high, std::uint32_t low, int indent);
void dmpByte(const char* label, std::uint8_t value, int indent);
void dmpReal(const char* label, float value, int indent);
// Texts of at most 8, 4, 18 and 44 characters (shorter when NUL-ended);
// a null text prints as empty.
void dmpName8(const char* label, const char* text, int indent);
void dmpName4(const char* label, const char* text, int indent);
void dmpName(const char* label, const char* text, int indent);
void dmpText44(const char* label, const char* text, int indent);
// "<m1,m2,...>" with the members 1-31 of the set; "<>" for a null set.
void dmpBitSet(const char* label, const BitSet* set, int indent);
// The non-zero counts of positions 1-17 as "(position)  count", the first on
// the label's line, the others on lines of their own.
void dmpCounts(const char* label, const std::int32_t counts[DMP_COUNTS], int indent);
// The orderings of a plan node of kind planKind: a join prints the whole
// chain, any other kind its first ordering; "no ordering" without one.
void dmpOrdering(const char* label, const DmpOrdering* ordering, int planKind, int indent);
// n blanks; the indentation and the label part alone; n blanks, text and a
// line end.
void dmpIndent(int n);
void dmpLabel(const char* label, int indent);
void dmpLine(const char* text, int indent);
