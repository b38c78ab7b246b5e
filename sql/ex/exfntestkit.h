// Test kit of the built-in functions: a call frame with its own pool and
// evaluation context, argument cells built from C++ values, and readers of
// the result cell.
#pragma once
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>

#include "sql/ex/exfn.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/uteval_testkit.h"

namespace exfntest {

// The evaluator's cell builders serve here too, under short names.
inline ValueCell I(std::int32_t v) { return evtest::intCell(v); }
inline ValueCell D(double v) { return evtest::dblCell(v); }
inline ValueCell N() { return evtest::nullCell(); }
inline ValueCell Dec(const PackedDecimal& d) { return evtest::decCell(d); }
// A TIMESTAMP cell of a date and time.
inline ValueCell Ts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, std::int32_t ns = 0) {
    PackedDecimal ts{};
    utPartsToTs(y, mo, d, h, mi, s, ns, &ts);
    return Dec(ts);
}
inline std::int32_t dayOf(int y, int m, int d) {
    std::int32_t n = 0;
    utDateToDays(y, m, d, &n);
    return n;
}
inline std::int32_t timeOf(int h, int m, int s) {
    std::int32_t t = 0;
    utHmsToTime(h, m, s, 0, &t);
    return t;
}

// One call frame. The evaluation context is a block marked as a statement.
struct Call {
    Pool pool{};
    FnFrame frame{};
    char block[16] = {'S', 'C', 'M', 'D'};
    std::deque<std::string> texts;

    Call() {
        frame.context = block;
        frame.pool = &pool;
    }
    ~Call() { utPoolFree(pool.head); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // A CHAR cell over a copy of text that lives as long as the frame.
    ValueCell S(const std::string& text, std::uint16_t kind = VK_CHAR) {
        texts.push_back(text);
        return evtest::strCell(texts.back(), kind);
    }

    ValueCell* args() { return utFnArgs(&frame); }
    const ValueCell& result() const { return frame.cells[0]; }

    // Calls fn with the cells as its arguments; the result cell starts as a
    // marker that no function leaves, so an untouched result shows.
    int operator()(UtFunction fn, std::initializer_list<ValueCell> cells) {
        int n = 0;
        for (const ValueCell& c : cells) frame.cells[1 + n++] = c;
        frame.cells[0] = ValueCell{};
        frame.cells[0].kind = 0x7777;
        return fn(n, args());
    }

    bool isNull() const { return result().kind == VK_NULL; }
    std::int32_t i() const { return result().kind == VK_INT ? vcInt(result()) : -999999; }
    double d() const { return result().kind == VK_FLT ? vcDouble(result()) : -999999.0; }
    std::string s() const {
        if (result().kind != VK_CHAR) return "<not text>";
        return std::string(reinterpret_cast<const char*>(vcPtr(result())), static_cast<std::size_t>(result().length));
    }
    PackedDecimal dec() const {
        PackedDecimal p{};
        if (result().kind == VK_DEC) std::memcpy(&p, result().payload, sizeof p);
        return p;
    }
    double decValue() const {
        PackedDecimal p = dec();
        double v = 0;
        utDecToDbl(&p, &v);
        return v;
    }
};

inline UtFunction fn(const char* name) { return builtinLookup(name); }

}  // namespace exfntest
