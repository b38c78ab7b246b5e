// The dump field printers. Each line is built in a local buffer and passed
// to the trace at once, so lines of two printers never interleave.
#include "sql/dmp/dmpfld.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sql/opt/opbitset.h"
#include "ut/src/uttrace.h"

namespace {

// Each printer fills a line buffer on its own stack, as a rule with the padded label first and the
// formatted value after it, and hands the text to utTraceText in one call. The fixed-length name
// printers share one helper that copies a bounded text. The count and ordering printers may flush
// several times in one call, once for each line. The buffer size here bounds a whole line, and
// whatever exceeds it is cut.
constexpr int kLine = 256;

// A negative width would make printf pad on the other side by its absolute value, so -5 would
// still give five blanks; it becomes 0 instead.
int clampIndent(int n) { return n < 0 ? 0 : (n > DMP_MAX_INDENT ? DMP_MAX_INDENT : n); }

// A line under construction.
struct Line {
    // The text is not initialised, so something must be added before the first flush. Even
    // blanks(0) is enough, because vsnprintf writes the terminating NUL.
    char text[kLine];
    int len = 0;
    // The hidden object argument counts as the first, hence 2 and 3 in the format attribute.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= kLine - 1) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(text + len, static_cast<std::size_t>(kLine - len), format, ap);
        va_end(ap);
        // vsnprintf returns the length the full text would have had. With len 250 and n 20 only
        // five characters fit, so len stops at 255, on the NUL.
        if (n > 0) len = len + n < kLine - 1 ? len + n : kLine - 1;
    }
    void blanks(int n) { add("%*s", clampIndent(n), ""); }
    void label(const char* l, int indent) {
        // Indentation, label and separator take at most 73 + 18 + 2 = 93 characters, which leaves
        // 162 for the value.
        blanks(indent);
        add("%-*.*s: ", DMP_LABEL_WIDTH, DMP_LABEL_WIDTH, l != nullptr ? l : "");
    }
    void flush() {
        utTraceText(text);
        // The reset lets one Line serve for several output lines, as dmpCounts needs.
        len = 0;
        text[0] = '\0';
    }
};

// At most max characters of text, ending early at a NUL.
void textField(const char* label, const char* text, int max, const char* format, int indent) {
    char buf[48] = {};
    // The source may be a fixed field without a NUL, so strnlen never looks past max. The zeroed
    // buffer supplies the terminator, which requires max to stay below 48.
    if (text != nullptr) std::memcpy(buf, text, strnlen(text, static_cast<std::size_t>(max)));
    Line l;
    l.label(label, indent);
    l.add(format, buf);
    l.flush();
}

}  // namespace

void dmpInt(const char* label, std::int32_t value, int indent) {
    Line l;
    l.label(label, indent);
    l.add("%-2d\n", value);
    l.flush();
}
void dmpInt4(const char* label, std::int32_t value, int indent) {
    Line l;
    l.label(label, indent);
    l.add("%-4d\n", value);
    l.flush();
}
void dmpHex(const char* label, std::uint32_t value, int indent) {
    Line l;
    l.label(label, indent);
    l.add("0x%x\n", value);
    l.flush();
}
void dmpHexPair(const char* label, std::uint32_t high, std::uint32_t low, int indent) {
    Line l;
    l.label(label, indent);
    // The halves print without 0x and without leading zeros: 0x1A and 0x2 give 1a.2.
    l.add("%x.%x\n", high, low);
    l.flush();
}
void dmpByte(const char* label, std::uint8_t value, int indent) {
    Line l;
    l.label(label, indent);
    l.add("%6d\n", value);
    l.flush();
}
void dmpReal(const char* label, float value, int indent) {
    Line l;
    l.label(label, indent);
    l.add("%f\n", static_cast<double>(value));
    l.flush();
}
void dmpName8(const char* label, const char* text, int indent) { textField(label, text, 8, "%-8s\n", indent); }
void dmpName4(const char* label, const char* text, int indent) { textField(label, text, 4, "%-4s\n", indent); }
void dmpName(const char* label, const char* text, int indent) { textField(label, text, 18, "%-18s\n", indent); }
void dmpText44(const char* label, const char* text, int indent) { textField(label, text, 44, "%s\n", indent); }

void dmpBitSet(const char* label, const BitSet* set, int indent) {
    Line l;
    l.label(label, indent);
    l.add("<");
    if (set != nullptr) {
        const int limit = bsLimit(set);
        bool first = true;
        for (int m = 1; m <= 31; ++m) {
            // The limit is tested first, so no word is read for a position outside the set; such a
            // position counts as clear.
            const bool bit = m < limit && (bsWords(set)[m / 32] >> (m % 32) & 1u) != 0;
            // A plain set skips clear bits and a complemented one skips set bits. For the bits 2
            // and 5 the complement prints 1, 3, 4 and 6 to 31, including positions beyond the
            // limit.
            if (bit == (set->fCompl != 0)) continue;
            l.add(first ? "%d" : ",%d", m);
            first = false;
        }
    }
    l.add(">\n");
    l.flush();
}

void dmpCounts(const char* label, const std::int32_t counts[DMP_COUNTS], int indent) {
    Line l;
    l.label(label, indent);
    int firstPos = 0, lastPos = 0;
    // The search runs down from 17 to the last non-zero count. Null counts leave lastPos at 0, so
    // the upward search below reads nothing and only the label prints.
    for (int p = DMP_COUNTS; p >= 1 && counts != nullptr; --p)
        if (counts[p - 1] != 0) {
            lastPos = p;
            break;
        }
    for (int p = 1; p <= lastPos; ++p)
        if (counts[p - 1] != 0) {
            firstPos = p;
            break;
        }
    if (firstPos == 0) {
        l.add("\n");
        l.flush();
        return;
    }
    l.add("(%d)  %d\n", firstPos, counts[firstPos - 1]);
    l.flush();
    // Later counts start at the left edge without label or indentation. For 0, 4, 0, 7 the label's
    // line shows (2)  4 and the next line (4)  7.
    for (int p = firstPos + 1; p <= lastPos; ++p) {
        if (counts[p - 1] == 0) continue;
        l.add("(%d)  %d\n", p, counts[p - 1]);
        l.flush();
    }
}

void dmpOrdering(const char* label, const DmpOrdering* ordering, int planKind, int indent) {
    if (ordering == nullptr) {
        Line l;
        l.label(label, indent);
        l.add("no ordering\n");
        l.flush();
        return;
    }
    int number = 1;
    // A chain that runs back on itself ends after as many orderings as a
    // plan can hold inputs.
    for (const DmpOrdering* o = ordering; o != nullptr && number <= 32; o = o->next, ++number) {
        Line l;
        l.label(label, indent);
        l.add("(%d)   ", number);
        // An ordering without items still prints its number.
        for (int k = 0; k < o->count && o->items != nullptr; ++k)
            l.add("(%d , %d) %s", o->items[k].first, o->items[k].second, o->items[k].descending ? " DSC" : " ASC");
        l.add("\n");
        l.flush();
        if (planKind != DMP_PLAN_JOIN) break;
    }
}

// No line end is written, so the next text continues on the same line.
void dmpIndent(int n) {
    Line l;
    l.blanks(n);
    l.flush();
}
void dmpLabel(const char* label, int indent) {
    Line l;
    l.label(label, indent);
    l.flush();
}
void dmpLine(const char* text, int indent) {
    Line l;
    l.blanks(indent);
    l.add("%s\n", text != nullptr ? text : "");
    l.flush();
}
