/*
 * Gathers column figures from table rows and gives the sampling pass its random numbers and a
 * clamped float conversion. stColRow adds up value lengths and keeps the two lowest and two
 * highest values of each column, in slots of ST_VALUE_MAX bytes. stResetBounds has to run for a
 * column before its first row, since each new value is compared with what the slots hold. The
 * generator's state is one variable shared by the process.
 */
#include <cstring>

#include "eng/engut/engle.h"
#include "eng/engut/engtime.h"
#include "eng/statis/st.h"
#include "eng/engut/utpdeng.h"
#include "ut/src/utval.h"

namespace {

// The generator the C standard gives as its example of rand: the
// same starting value gives the same sample on every platform.
std::uint32_t g_next = 1;

constexpr std::uint16_t kNullWord = VK_NULL;
constexpr std::uint16_t kLowestWord = VK_BIN;   // an empty BIN

int cmpValue(std::uint16_t wa, const unsigned char* a, std::uint16_t wb, const unsigned char* b) {
    std::int32_t r = 0;
    utCmpColValue(wa, a, wb, b, &r);
    return r;
}

// The low bits of word give the byte count. With a count of 0 bytes is not read, so a null pointer
// will do. Clearing the slot first leaves no tail of a longer earlier value.
void setValue(std::uint16_t* type, unsigned char* val, int i, std::uint16_t word, const unsigned char* bytes) {
    type[i] = word;
    std::memset(val + ST_VALUE_MAX * i, 0, ST_VALUE_MAX);
    const int n = word & TC_NUM_MASK;
    if (n > 0) std::memcpy(val + ST_VALUE_MAX * i, bytes, static_cast<std::size_t>(n));
}

void moveValue(std::uint16_t* toType, unsigned char* toVal, const std::uint16_t* fromType, const unsigned char* fromVal,
               int i) {
    setValue(toType, toVal, i, fromType[i], fromVal + ST_VALUE_MAX * i);
}

}  // namespace

std::int32_t stTrunc(float v) {
    // The negated test also catches NaN, which fails both comparisons and ends as ST_EST_MAX.
    if (!(v >= 0.0f)) return v < 0.0f ? 0 : ST_EST_MAX;   // negative, or no number
    if (v >= 2147483648.0f) return ST_EST_MAX;
    return static_cast<std::int32_t>(v);
}

void stStart(std::uint32_t start) { g_next = start; }

// Results run from 0 to 32767; a start of 1 gives 16838 first.
int stRand() {
    g_next = g_next * 1103515245u + 12345u;
    return static_cast<int>((g_next / 65536u) % 32768u);
}

void stStartFromClock() {
    EngTimeVal tv{};
    engTimeOfDay(&tv, nullptr);
    stStart(static_cast<std::uint32_t>(tv.tv_sec));
}

void stResetBounds(ColumnStatBlock* cb, int i) {
    setValue(cb->lowType, cb->lowVal, i, kNullWord, nullptr);
    setValue(cb->low2Type, cb->low2Val, i, kNullWord, nullptr);
    setValue(cb->highType, cb->highVal, i, kLowestWord, nullptr);
    setValue(cb->high2Type, cb->high2Val, i, kLowestWord, nullptr);
}

void stColRow(db_act*, ColumnStatBlock* cb, const unsigned char* dir, const unsigned char* base) {
    // The first word holds the header length, which is also where column 1 starts; word c holds
    // the end of column c. A header of 6 bytes means 6 / 2 - 1 = 2 columns.
    const int hl = leGet16(dir) & 0x0FFF;
    const int rowCols = hl >= 2 ? hl / 2 - 1 : 0;
    for (int i = 0; i < cb->count; ++i) {
        const int c = cb->cols[i];
        if (c < 1 || c > rowCols) continue;
        const std::uint16_t w = leGet16(dir + 2 * c);
        const std::uint16_t kind = w & VK_MASK;
        if (kind == VK_BLOB || kind == VK_NULL) continue;
        const int start = leGet16(dir + 2 * (c - 1)) & 0x0FFF;
        const int end = w & 0x0FFF;
        const int len = end - start;
        if (len < 0) continue;   // a directory that runs backwards gives no value
        cb->lenSum[i] += static_cast<float>(len);
        // Bounds keep at most ST_VALUE_MAX bytes of a value, while lenSum has counted its full
        // length.
        const std::uint16_t word = static_cast<std::uint16_t>(kind | (len < ST_VALUE_MAX ? len : ST_VALUE_MAX));
        const unsigned char* v = base + start;
        // Equality counts here, so a highest value met twice fills both high slots.
        if (cmpValue(word, v, cb->highType[i], cb->highVal + ST_VALUE_MAX * i) >= 0) {
            moveValue(cb->high2Type, cb->high2Val, cb->highType, cb->highVal, i);
            setValue(cb->highType, cb->highVal, i, word, v);
        } else if (cmpValue(word, v, cb->high2Type[i], cb->high2Val + ST_VALUE_MAX * i) > 0) {
            setValue(cb->high2Type, cb->high2Val, i, word, v);
        }
        // Tested apart from the highs, because a column's first value is both its lowest and its
        // highest.
        if (cmpValue(word, v, cb->lowType[i], cb->lowVal + ST_VALUE_MAX * i) <= 0) {
            moveValue(cb->low2Type, cb->low2Val, cb->lowType, cb->lowVal, i);
            setValue(cb->lowType, cb->lowVal, i, word, v);
        } else if (cmpValue(word, v, cb->low2Type[i], cb->low2Val + ST_VALUE_MAX * i) < 0) {
            setValue(cb->low2Type, cb->low2Val, i, word, v);
        }
    }
}
