// The string built-in functions. A text argument is a pointer and a length
// (no terminator is relied on); positions are 1-based and lengths count
// bytes. A text result is built in the frame's pool, never inside an
// argument, which may be a constant of a compiled program or a row under
// evaluation. A result longer than a value can hold answers 8325.
#include <cstring>

#include "sql/ex/exfnint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

struct Text {
    const char* p;
    std::int32_t n;
};

// A text argument; false (6104) for another kind.
bool textArg(const ValueCell& c, Text* t) { return exArgText(c, &t->p, &t->n); }

std::int32_t trailingSpaceCut(const Text& t) {
    std::int32_t n = t.n;
    while (n > 0 && exIsSpace(static_cast<unsigned char>(t.p[n - 1]))) --n;
    return n;
}

// The four-character sound code: the first letter, then the digits of the
// following letters by their groups (b f p v 1; c g j k q s x z 2; d t 3;
// l 4; m n 5; r 6), a digit equal to the one before it written once (also
// across h and w), vowels and y separating equal digits, other characters
// ignored; filled with zeros. A text without a letter has an empty code.
int soundexCode(const Text& t, char code[4]) {
    static const char groups[27] = "01230120022455012623010202";  // a ... z
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto upper = [](unsigned char c) { return static_cast<char>(c >= 'a' ? c - 32 : c); };
    std::int32_t i = 0;
    while (i < t.n && !letter(static_cast<unsigned char>(t.p[i]))) ++i;
    if (i == t.n) return 0;
    code[0] = upper(static_cast<unsigned char>(t.p[i]));
    char last = groups[code[0] - 'A'];
    int n = 1;
    for (++i; i < t.n && n < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(t.p[i]);
        if (!letter(c)) continue;
        char u = upper(c);
        char d = groups[u - 'A'];
        if (u == 'H' || u == 'W') continue;
        if (d != '0' && d != last) code[n++] = d;
        last = d;
    }
    while (n < 4) code[n++] = '0';
    return 4;
}

}  // namespace

int exFnAscii(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    return exReturnInt(args, s.n == 0 ? 0 : static_cast<signed char>(s.p[0]));
}

int exFnChar(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    std::int32_t n;
    if (!exArgInt(args[0], &n)) return ERR_SQL_INTERNAL;
    char c = n < 0 || n > 255 ? ' ' : static_cast<char>(n);
    return exReturnText(args, &c, 1);
}

int exFnConcat(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) && exIsNull(args[1])) return exReturnNull(args);
    Text a{nullptr, 0}, b{nullptr, 0};
    if ((!exIsNull(args[0]) && !textArg(args[0], &a)) || (!exIsNull(args[1]) && !textArg(args[1], &b)))
        return ERR_SQL_INTERNAL;
    char* out;
    int rc = exTextAlloc(args, static_cast<std::int64_t>(a.n) + b.n, &out);
    if (rc != 0) return rc;
    if (a.n > 0) std::memcpy(out, a.p, static_cast<std::size_t>(a.n));
    if (b.n > 0) std::memcpy(out + a.n, b.p, static_cast<std::size_t>(b.n));
    return exReturnText(args, out, static_cast<std::int64_t>(a.n) + b.n);
}

int exFnSoundex(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    char code[4];
    int n = soundexCode(s, code);
    return exReturnText(args, code, n);
}

// The number of positions (0 to 4) at which the two sound codes agree.
int exFnDifference(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    Text a, b;
    if (!textArg(args[0], &a) || !textArg(args[1], &b)) return ERR_SQL_INTERNAL;
    char ca[4], cb[4];
    int na = soundexCode(a, ca), nb = soundexCode(b, cb);
    int same = 0;
    for (int i = 0; i < na && i < nb; ++i) same += ca[i] == cb[i];
    return exReturnInt(args, same);
}

// s with len bytes from start replaced by t; a start past the end of s
// appends t.
int exFnInsert(int count, ValueCell* args) {
    if (count < 4) return ERR_SQL_INTERNAL;
    for (int i = 0; i < 4; ++i)
        if (exIsNull(args[i])) return exReturnCell(args, args[0]);
    Text s, t;
    std::int32_t start, len;
    if (!textArg(args[0], &s) || !exArgInt(args[1], &start) || !exArgInt(args[2], &len) || !textArg(args[3], &t))
        return ERR_SQL_INTERNAL;
    if (start < 1 || len < 0) return exReturnCell(args, args[0]);
    std::int64_t head = start - 1 > s.n ? s.n : start - 1;
    std::int64_t tailFrom = static_cast<std::int64_t>(start - 1) + len;
    std::int64_t tail = tailFrom < s.n ? s.n - tailFrom : 0;
    std::int64_t total = head + t.n + tail;
    char* out;
    int rc = exTextAlloc(args, total, &out);
    if (rc != 0) return rc;
    if (head > 0) std::memcpy(out, s.p, static_cast<std::size_t>(head));
    if (t.n > 0) std::memcpy(out + head, t.p, static_cast<std::size_t>(t.n));
    if (tail > 0) std::memcpy(out + head + t.n, s.p + tailFrom, static_cast<std::size_t>(tail));
    return exReturnText(args, out, total);
}

namespace {

int caseFold(int count, ValueCell* args, int (*fold)(const char*, char*, int)) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    if (s.n == 0) return exReturnText(args, s.p, 0);  // a length of 0 would mean "up to the NUL"
    char* out;
    int rc = exTextAlloc(args, s.n, &out);
    if (rc != 0) return rc;
    std::memcpy(out, s.p, static_cast<std::size_t>(s.n));
    fold(out, out, s.n);
    return exReturnText(args, out, s.n);
}

// LEFT and RIGHT: n bytes from the front or the back.
int sideOf(int count, ValueCell* args, bool right) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    Text s;
    std::int32_t n;
    if (!textArg(args[0], &s) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (n < 0) return exReturnNull(args);
    std::int32_t k = n < s.n ? n : s.n;
    return exReturnText(args, right ? s.p + (s.n - k) : s.p, k);
}

}  // namespace

int exFnLcase(int count, ValueCell* args) { return caseFold(count, args, utStrLower); }
int exFnUcase(int count, ValueCell* args) { return caseFold(count, args, utStrUpper); }
int exFnLeft(int count, ValueCell* args) { return sideOf(count, args, false); }
int exFnRight(int count, ValueCell* args) { return sideOf(count, args, true); }

int exFnSubstring(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    if (exIsNull(args[1]) || exIsNull(args[2]) || exIsNull(args[0])) return exReturnCell(args, args[0]);
    Text s;
    std::int32_t start, len;
    if (!textArg(args[0], &s) || !exArgInt(args[1], &start) || !exArgInt(args[2], &len)) return ERR_SQL_INTERNAL;
    if (start < 1 || len < 0 || start > s.n) return exReturnNull(args);
    std::int64_t avail = static_cast<std::int64_t>(s.n) - (start - 1);
    return exReturnText(args, s.p + (start - 1), len < avail ? len : avail);
}

int exFnLength(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    return exReturnInt(args, trailingSpaceCut(s));
}

int exFnLocate(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    if (exIsNull(args[1])) return exReturnNull(args);
    if (exIsNull(args[0]) || exIsNull(args[2])) return exReturnInt(args, 0);
    Text search, s;
    std::int32_t start;
    if (!textArg(args[0], &search) || !textArg(args[1], &s) || !exArgInt(args[2], &start)) return ERR_SQL_INTERNAL;
    if (start < 1) start = 1;
    std::int32_t k = trailingSpaceCut(search);
    if (k == 0) return exReturnInt(args, start);
    for (std::int64_t p = start - 1; static_cast<std::int64_t>(s.n) - k >= p; ++p)
        if (std::memcmp(s.p + p, search.p, static_cast<std::size_t>(k)) == 0)
            return exReturnInt(args, static_cast<std::int32_t>(p + 1));
    return exReturnInt(args, 0);
}

int exFnLtrim(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    std::int32_t i = 0;
    while (i < s.n && exIsSpace(static_cast<unsigned char>(s.p[i]))) ++i;
    return exReturnText(args, s.p + i, s.n - i);
}

int exFnRtrim(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    Text s;
    if (!textArg(args[0], &s)) return ERR_SQL_INTERNAL;
    return exReturnText(args, s.p, trailingSpaceCut(s));
}

int exFnRepeat(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    Text s;
    std::int32_t n;
    if (!textArg(args[0], &s) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (n < 0 || s.n == 0) return exReturnText(args, s.p, 0);
    std::int64_t total = static_cast<std::int64_t>(s.n) * n;
    char* out;
    int rc = exTextAlloc(args, total, &out);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < n; ++i) std::memcpy(out + static_cast<std::int64_t>(i) * s.n, s.p, static_cast<std::size_t>(s.n));
    return exReturnText(args, out, total);
}

// Every occurrence of from, left to right without overlap, replaced by to.
// The result's length is counted first, so a result too long for a value is
// refused before anything is allocated.
int exFnReplace(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    for (int i = 0; i < 3; ++i)
        if (exIsNull(args[i])) return exReturnCell(args, args[0]);
    Text s, from, to;
    if (!textArg(args[0], &s) || !textArg(args[1], &from) || !textArg(args[2], &to)) return ERR_SQL_INTERNAL;
    if (from.n == 0) return exReturnCell(args, args[0]);
    auto walk = [&](char* out) {
        std::int64_t w = 0;
        std::int32_t p = 0;
        while (p <= s.n - from.n) {
            if (std::memcmp(s.p + p, from.p, static_cast<std::size_t>(from.n)) == 0) {
                if (out && to.n > 0) std::memcpy(out + w, to.p, static_cast<std::size_t>(to.n));
                w += to.n;
                p += from.n;
            } else {
                if (out) out[w] = s.p[p];
                ++w;
                ++p;
            }
        }
        if (out && p < s.n) std::memcpy(out + w, s.p + p, static_cast<std::size_t>(s.n - p));
        return w + (s.n - p);
    };
    std::int64_t total = walk(nullptr);
    char* out;
    int rc = exTextAlloc(args, total, &out);
    if (rc != 0) return rc;
    walk(out);
    return exReturnText(args, out, total);
}

int exFnSpace(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    std::int32_t n;
    if (!exArgInt(args[0], &n)) return ERR_SQL_INTERNAL;
    if (n < 0) return exReturnNull(args);
    char* out;
    int rc = exTextAlloc(args, n, &out);
    if (rc != 0) return rc;
    std::memset(out, ' ', static_cast<std::size_t>(n));
    return exReturnText(args, out, n);
}
