// Parameter values against column types: the stored bytes, the warnings and
// the refusals of the row conversion, one table for the rule set.
#include "sql/ex/excvt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "testutil/tuvalbytes.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

using namespace tuval;
// Day number of a calendar date as utDateToDays counts it, so the expected values in the table
// follow the library's own day count and no day number is written out by hand.
std::int32_t days(int y, int m, int d) {
    std::int32_t n = 0;
    utDateToDays(y, m, d, &n);
    return n;
}

// A column's type in short form. The trailing members have defaults, so {SDT_INT, 4} is a nullable
// column without precision or scale, and NOT NULL needs all five places, as in {SDT_INT, 4, 0, 0,
// 0}.
struct Col {
    int sdt, len, prec = 0, scale = 0, nullable = 1;
};
// Expands a Col into the descriptor the conversion takes. Everything not set here is zero, except
// the default length.
DmlColumn column(const Col& c) {
    DmlColumn d{};
    d.colNo = 1;
    d.sdt = static_cast<std::uint16_t>(c.sdt);
    d.length = static_cast<std::uint32_t>(c.len);
    d.precision = static_cast<std::uint32_t>(c.prec);
    d.scale = static_cast<std::uint16_t>(c.scale);
    d.nullable = static_cast<std::uint16_t>(c.nullable);
    // -1 means the column has no default. The SDT_DEFAULT cases of the table rely on it to get
    // NULL or the not-null refusal; a length of 0 or more would announce default bytes.
    d.defLen = -1;
    return d;
}

// One conversion and its outcome. rc may be 0, a warning or a refusal; stored is left empty where
// nothing is to be compared.
struct ParamCase {
    const char* what;
    int type;
    Bytes value;
    Col col;
    int rc;
    Bytes stored;   // expected bytes when rc is below 100
};

// Holds the outputs of one conversion, so that a test can look at the row, kind and lengths after
// convert returns. The statement st comes from ExSession.
class ExCvt : public ExSession {
protected:
    CiTableId tid{};
    unsigned char row[EX_ROW_DATA_MAX]{};
    int total = 0;
    std::uint16_t kind = 0;
    int length = 0;

    // Runs the general parameter rules as for an INSERT's first attempt, unless a test passes
    // another room or mode. The row is filled with 0xEE first, so a byte that still reads 0xEE was
    // not written by this call. kind and length are not reset and mean something only after a call
    // that succeeded or warned.
    int convert(int type, const Bytes& v, const DmlColumn& c, int room = EX_ROW_DATA_MAX, int mode = 0) {
        total = 0;
        std::memset(row, 0xEE, sizeof row);
        return exCvtParamValue(st, type, v.data(), static_cast<int>(v.size()), &c, &tid, row, room, &total, &kind,
                               &length, mode);
    }
};

TEST_F(ExCvt, ParameterTable) {
    const std::int32_t d1203 = days(1996, 12, 3);
    // Each row is name, parameter type, value, column, result code, stored bytes. Fractions are
    // cut toward zero with a warning: 1.234 into scale 2 keeps the digits 123, and -2.7 becomes
    // -2. Range is judged on whole digits: precision 5 with scale 2 leaves three, so 123456 and
    // 12345.6 are refused. The float 2147483648 is one above the largest 4-byte integer. As a day,
    // -0.5 is refused and not cut to 0, and 0 itself is no day either.
    const std::vector<ParamCase> cases = {
        {"2-byte int widens", SDT_INT, i16(-5), {SDT_INT, 4}, 0, i32(-5)},
        {"int narrows", SDT_INT, i32(-300), {SDT_INT, 2}, 0, i16(-300)},
        {"int too wide", SDT_INT, i32(70000), {SDT_INT, 2}, ERR_DATA_CVT_OVERFLOW, {}},
        {"int to float", SDT_INT, i32(3), {SDT_FLT, 4}, 0, f32(3)},
        {"int to decimal", SDT_INT, i32(42), {SDT_DEC, 5, 7, 2}, 0, dec("4200", 2, 7, 2)},
        {"int too big for decimal", SDT_INT, i32(123456), {SDT_DEC, 4, 5, 2}, ERR_DATA_CVT_OVERFLOW, {}},
        {"int zero is no day", SDT_INT, i32(0), {SDT_DATE, 4}, ERR_DATA_CVT_OVERFLOW, {}},
        {"int zero is no timestamp", SDT_INT, i32(0), {SDT_TIMESTAMP, 11, 17, 10}, ERR_DATA_CVT_OVERFLOW, {}},
        {"int day", SDT_INT, i32(d1203), {SDT_DATE, 4}, 0, i32(d1203)},
        {"fraction cut", SDT_FLT, f64(2.7), {SDT_INT, 4}, ERR_DATA_CVT_TRUNCATED, i32(2)},
        {"negative fraction cut warns too", SDT_FLT, f64(-2.7), {SDT_INT, 4}, ERR_DATA_CVT_TRUNCATED, i32(-2)},
        {"whole double", SDT_FLT, f64(2.0), {SDT_INT, 2}, 0, i16(2)},
        {"float beyond int", SDT_FLT, f32(2147483648.0f), {SDT_INT, 4}, ERR_DATA_CVT_OVERFLOW, {}},
        {"double beyond float", SDT_FLT, f64(3.5e39), {SDT_FLT, 4}, ERR_DATA_CVT_OVERFLOW, {}},
        {"double stays double", SDT_FLT, f64(3.5e39), {SDT_FLT, 8}, 0, f64(3.5e39)},
        {"float widens", SDT_FLT, f32(1.5f), {SDT_FLT, 8}, 0, f64(1.5)},
        {"double day with fraction", SDT_FLT, f64(100.5), {SDT_DATE, 4}, ERR_DATA_CVT_TRUNCATED, i32(100)},
        {"negative double day", SDT_FLT, f64(-0.5), {SDT_DATE, 4}, ERR_DATA_CVT_OVERFLOW, {}},
        {"decimal rescaled", SDT_DEC, dec("1234", 3, 4, 3), {SDT_DEC, 5, 6, 2}, ERR_DATA_CVT_TRUNCATED,
         dec("123", 2, 6, 2)},
        {"decimal too many digits", SDT_DEC, dec("123456", 1, 6, 1), {SDT_DEC, 4, 5, 2}, ERR_DATA_CVT_OVERFLOW, {}},
        {"decimal to int", SDT_DEC, dec("125", 1, 3, 1), {SDT_INT, 4}, ERR_DATA_CVT_TRUNCATED, i32(12)},
        {"decimal day with fraction", SDT_DEC, dec("1005", 1, 4, 1), {SDT_DATE, 4}, ERR_DATA_CVT_TRUNCATED, i32(100)},
        {"timestamp to int keeps the day", SDT_TIMESTAMP, dec("1005", 1, 17, 10), {SDT_INT, 4},
         ERR_DATA_CVT_TRUNCATED, i32(100)},
        {"timestamp to date", SDT_TIMESTAMP, dec("100", 0, 17, 10), {SDT_DATE, 4}, 0, i32(100)},
        {"date to decimal", SDT_DATE, i32(7), {SDT_DEC, 4, 5, 0}, 0, dec("7", 0, 5, 0)},
        {"date to money", SDT_DATE, i32(7), {SDT_MON, 4, 5, 0}, ERR_TYPE_MISMATCH, {}},
        {"time to time", SDT_TIME, i32(36000000), {SDT_TIME, 4}, 0, i32(36000000)},
        {"time to int", SDT_TIME, i32(1), {SDT_INT, 4}, ERR_TYPE_MISMATCH, {}},
        {"date to time", SDT_DATE, i32(1), {SDT_TIME, 4}, ERR_TYPE_MISMATCH, {}},
        {"number to char", SDT_INT, i32(1), {SDT_CHR, 4}, ERR_TYPE_MISMATCH, {}},
        {"number to serial", SDT_INT, i32(1), {SDT_SERIAL, 4}, ERR_TYPE_MISMATCH, {}},
        {"text to int", SDT_CHR, txt("12"), {SDT_INT, 4}, ERR_TYPE_MISMATCH, {}},
        {"char padded", SDT_CHR, txt("abc"), {SDT_CHR, 5}, 0, txt("abc  ")},
        {"char cut", SDT_CHR, txt("abcdef"), {SDT_CHR, 5}, ERR_DATA_CVT_TRUNCATED, txt("abcde")},
        {"varchar cut", SDT_CHR, txt("abcdef"), {SDT_VAR, 5}, ERR_DATA_CVT_TRUNCATED, txt("abcde")},
        {"varchar short", SDT_VAR, txt("ab"), {SDT_VAR, 5}, 0, txt("ab")},
        {"binary zero-filled", SDT_BIN, txt("ab"), {SDT_BIN, 4}, 0, Bytes{'a', 'b', 0, 0}},
        {"oid of the wrong length", SDT_BIN, txt("abc"), {SDT_TID, 8}, ERR_CANNOT_CVT_DATA, {}},
        {"date text", SDT_CHR, txt("1996-12-03  "), {SDT_DATE, 4}, 0, i32(d1203)},
        {"date text too long", SDT_CHR, txt(std::string(28, '1')), {SDT_DATE, 4}, ERR_INVALID_DATE, {}},
        {"time text too long", SDT_CHR, txt(std::string(30, '1')), {SDT_TIME, 4}, ERR_INVALID_TIME, {}},
        {"int of three bytes", SDT_INT, Bytes{1, 2, 3}, {SDT_INT, 4}, ERR_CANNOT_CVT_DATA, {}},
        {"unknown type", 15, i32(1), {SDT_INT, 4}, ERR_SQL_INTERNAL, {}},
        {"null for not null", SDT_NULL, {}, {SDT_INT, 4, 0, 0, 0}, ERR_INS_NULL_ON_NONULL_COL, {}},
        {"null", SDT_NULL, {}, {SDT_INT, 4}, 0, {}},
        {"default without one is null", SDT_DEFAULT, {}, {SDT_CHR, 4}, 0, {}},
        {"default without one, not null", SDT_DEFAULT, {}, {SDT_CHR, 4, 0, 0, 0}, ERR_INS_NULL_ON_NONULL_COL, {}},
        {"empty long value stays inline", SDT_LCHR, {}, {SDT_LCHR, 20}, 0,
         Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const ParamCase& k : cases) {
        const DmlColumn c = column(k.col);
        const int rc = convert(k.type, k.value, c);
        EXPECT_EQ(rc, k.rc) << k.what;
        // Codes above 99 are refusals, which leave no value to compare. 0 and the truncation
        // warning go on, because a cut value is still stored.
        if (rc > 99) continue;
        EXPECT_EQ(length, static_cast<int>(k.stored.size())) << k.what;
        // convert started total at 0, so after a single value it must equal the stored length.
        EXPECT_EQ(total, length) << k.what;
        // The length check above records a failure but does not stop, so the bytes are compared
        // only when the lengths agree; otherwise a wrong length would decide how much of row is
        // read.
        if (length == static_cast<int>(k.stored.size())) {
            EXPECT_EQ(Bytes(row, row + length), k.stored) << k.what;
        }
        // The kind follows the column and not the parameter: an integer stored in a decimal column
        // must answer the decimal kind. The NULL and DEFAULT cases that get this far have no
        // default to store, so both must answer VK_NULL.
        const std::uint16_t want =
            (k.type == SDT_NULL || k.type == SDT_DEFAULT) ? static_cast<std::uint16_t>(VK_NULL) : exSdtKind(k.col.sdt);
        EXPECT_EQ(kind, want) << k.what;
    }
}

TEST_F(ExCvt, RoomAndDefaults) {
    // Too little room answers 22 and writes nothing.
    DmlColumn c = column({SDT_CHR, 8});
    // The text has only 2 bytes, but CHAR(8) is padded to its full width, so 7 bytes of room are
    // one too few.
    EXPECT_EQ(convert(SDT_CHR, txt("ab"), c, 7), ERR_SQL_BUF_OVFL);
    EXPECT_EQ(row[0], 0xEE);
    // A stored default is copied; a varchar default takes the char kind.
    c = column({SDT_VAR, 10});
    c.defLen = 3;
    std::memcpy(c.defBytes, "xyz", 3);
    ASSERT_EQ(convert(SDT_DEFAULT, {}, c), 0);
    EXPECT_EQ(kind, VK_CHAR);
    // A varchar default keeps its own 3 bytes and is not padded to the column's 10.
    EXPECT_EQ(Bytes(row, row + length), txt("xyz"));
    // A default length beyond the entry's 32 bytes is refused, never copied.
    c.defLen = 40;
    // convert refills the row before this call, so the 0xEE looked for next cannot be a leftover
    // of the default copied above.
    EXPECT_EQ(convert(SDT_DEFAULT, {}, c), ERR_SQL_INTERNAL);
    EXPECT_EQ(row[0], 0xEE);
}

TEST_F(ExCvt, LongValuesInline) {
    const DmlColumn c = column({SDT_LCHR, 20});
    // 1000 bytes is exactly EX_INLINE_LONG_MAX, the longest value that mode 0 keeps in the row. It
    // is stored as a 20-byte header followed by the data, hence the length of 1020.
    const Bytes v(1000, 'q');
    ASSERT_EQ(convert(SDT_LCHR, v, c), 0);
    EXPECT_EQ(length, 1020);
    EXPECT_EQ(kind, VK_BLOB);
    const LongValueHeader h = exLongDecode(row);
    EXPECT_TRUE(exLongIsInline(h));
    // The header counts the data alone, without its own 20 bytes; the first data byte therefore
    // lies at offset 20.
    EXPECT_EQ(h.length, 1000);
    EXPECT_EQ(row[20], 'q');
}

TEST_F(ExCvt, StoredLongValuesAreChecked) {
    // A client's long value in stored form: its length must lie within the
    // bytes sent, and it may name no blob but its own statement's.
    const DmlColumn c = column({SDT_LBIN, 20});
    // A 20-byte header and 10 data bytes. The first 8 bytes set to 0xFF mark the value as inline,
    // and the length stands at offset 8.
    Bytes v(30, 0);
    std::memset(v.data(), 0xFF, 8);
    lePut32(v.data() + 8, 10);
    ASSERT_EQ(convert(EX_PARAM_STORED_LONG, v, c), 0);
    EXPECT_EQ(length, 30);
    // One more than the 10 bytes that follow the header: accepting it would make a later reader
    // run past the value.
    lePut32(v.data() + 8, 11);
    EXPECT_EQ(convert(EX_PARAM_STORED_LONG, v, c), ERR_CANNOT_CVT_DATA);
    // A header alone, whose first 8 bytes name a blob instead of the inline mark. Its 5000 bytes
    // are not sent along, so only the blob's identity can decide whether it is accepted.
    Bytes foreign(20, 0);
    foreign[0] = 7;
    foreign[7] = 1;
    lePut32(foreign.data() + 8, 5000);
    EXPECT_EQ(convert(EX_PARAM_STORED_LONG, foreign, c, EX_ROW_DATA_MAX, 1), ERR_CANNOT_CVT_DATA);
    // The blob its own put-data pieces made is accepted.
    std::memcpy(st->longValueId, foreign.data(), 8);
    st->longValueCbId = 3;
    ASSERT_EQ(convert(EX_PARAM_STORED_LONG, foreign, c, EX_ROW_DATA_MAX, 1), 0);
    // Only the header goes into the row, although it announces 5000 bytes; the data stays in the
    // blob.
    EXPECT_EQ(length, 20);
}

// The direct path against the general rules over every parameter type and
// column type, the lengths around each column's width and the rooms around
// it: where it takes a value it must give what the general rules give, and
// where it declines it must leave the row alone. Each of its three kinds
// must be taken somewhere, so a path that declines everything fails too.
TEST_F(ExCvt, DirectPathMatchesGeneralRules) {
    const int types[] = {SDT_INT, SDT_BIN, SDT_CHR, SDT_VAR, SDT_FLT, SDT_DEC, SDT_MON, SDT_TIMESTAMP, SDT_DATE,
                         SDT_TIME, SDT_TID, SDT_LCHR, SDT_LBIN, SDT_NULL, SDT_FILE, SDT_DEFAULT};
    const std::vector<Col> cols = {{SDT_INT, 4, 0, 0, 0}, {SDT_INT, 2}, {SDT_FLT, 8}, {SDT_FLT, 4},
                                   {SDT_CHR, 1}, {SDT_CHR, 7, 0, 0, 0}, {SDT_CHR, 40}, {SDT_CHR, 254},
                                   {SDT_VAR, 7}, {SDT_BIN, 7}, {SDT_DEC, 5, 7, 2}, {SDT_MON, 7, 11, 2},
                                   {SDT_DATE, 4}, {SDT_TIME, 4}, {SDT_TIMESTAMP, 11, 17, 10}, {SDT_TID, 8},
                                   {SDT_SERIAL, 4}, {SDT_LCHR, 20}};
    // The values sit at the edges of the float rules: 3.4e38 is just inside the 4-byte range and
    // 1e300 far outside. Negative zero and NaN are here because results are compared as bytes,
    // where the sign of zero counts and a NaN can equal itself.
    const double floats[] = {0.0, -0.0, 1.5, -2.7, 3.4e38, 1e300, -1e-300, std::nan("1")};
    // The limits of 2-byte and 4-byte integers. The smallest is written as a subtraction because
    // 2147483648 does not fit an int. In the 2-byte form below, 70000 wraps to 4464.
    const std::int32_t ints[] = {0, 1, -1, 32767, -32768, 70000, 2147483647, -2147483647 - 1};
    // The fixed seed makes each run try the same bytes, so a failure can be repeated. The callers
    // take bits from 16 up, since the low bits of such a generator repeat after very few steps.
    unsigned seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    int taken[3] = {0, 0, 0};
    std::vector<unsigned char> a(EX_ROW_DATA_MAX), b(EX_ROW_DATA_MAX);
    for (const Col& col : cols) {
        const DmlColumn c = column(col);
        for (int type : types) {
            std::vector<Bytes> values;
            // Values are not matched to the parameter type: each type also meets bytes of the
            // wrong length or form, which the direct path has to decline by itself.
            for (std::int32_t v : ints) values.push_back(i32(v)), values.push_back(i16(static_cast<std::int16_t>(v)));
            for (double f : floats) values.push_back(f64(f)), values.push_back(f32(static_cast<float>(f)));
            for (int n : {0, 1, col.len - 1, col.len, col.len + 1, 255}) {
                if (n < 0) continue;
                Bytes t(static_cast<std::size_t>(n));
                for (auto& x : t) x = static_cast<unsigned char>(next() >> 16);
                // A trailing blank looks like padding, so a path that trimmed or counted it
                // differently would show up in the comparison.
                if (!t.empty()) t.back() = ' ';
                values.push_back(t);
                Bytes u(static_cast<std::size_t>(n), 'k');
                values.push_back(u);
            }
            for (const Bytes& v : values) {
                // One byte too few, the exact width, a little more, and a whole row: the direct
                // path must judge the room as the general rules do.
                for (int room : {col.len - 1, col.len, col.len + 3, EX_ROW_DATA_MAX}) {
                    if (room < 0) continue;
                    std::memset(a.data(), 0xEE, a.size());
                    std::memset(b.data(), 0xEE, b.size());
                    // Both sides start from the same odd values. An output that one path forgets
                    // to set keeps its mark and differs from the other side, and a total of 5
                    // tells adding to it from overwriting it.
                    int ta = 5, tb = 5, la = -7, lb = -7;
                    std::uint16_t ka = 0xABCD, kb = 0xABCD;
                    const int direct = exCvtParamDirect(type, v.data(), static_cast<int>(v.size()), &c, a.data(),
                                                        room, &ta, &ka, &la);
                    const std::string what = "type " + std::to_string(type) + " col " + std::to_string(col.sdt) +
                                             "/" + std::to_string(col.len) + " bytes " +
                                             std::to_string(v.size()) + " room " + std::to_string(room);
                    // Declining is always right as long as it answers -1 and leaves the row and
                    // total alone, because the caller then goes on to the general rules with the
                    // same arguments.
                    if (direct != 0) {
                        ASSERT_EQ(direct, -1) << what;
                        ASSERT_EQ(a[0], 0xEE) << what;
                        ASSERT_EQ(ta, 5) << what;
                        continue;
                    }
                    const int rc = exCvtParamValue(st, type, v.data(), static_cast<int>(v.size()), &c, &tid,
                                                   b.data(), room, &tb, &kb, &lb, 0);
                    // Not even a warning is allowed here. A text longer than its CHAR column or a
                    // double beyond FLOAT(4) must have been declined, since the direct path has no
                    // way to report it.
                    ASSERT_EQ(rc, 0) << what;
                    ASSERT_EQ(ka, kb) << what;
                    ASSERT_EQ(la, lb) << what;
                    ASSERT_EQ(ta, tb) << what;
                    // The whole room is compared, not just the stored length, so a stray write
                    // behind the value fails as well.
                    ASSERT_EQ(Bytes(a.begin(), a.begin() + room), Bytes(b.begin(), b.begin() + room)) << what;
                    // Counts by parameter type: integers, floats, and the rest for text.
                    ++taken[type == SDT_INT ? 0 : type == SDT_FLT ? 1 : 2];
                }
            }
        }
    }
    EXPECT_GT(taken[0], 0);
    EXPECT_GT(taken[1], 0);
    EXPECT_GT(taken[2], 0);
}

// The host value look-up as it was before entry 0 was checked once per
// area: the reference of the differential test below.
int referenceHostValue(const ExParamArea& params, int h, std::int16_t* type, const unsigned char** bytes,
                       std::int32_t* length) {
    const unsigned char* a = params.data;
    const std::int32_t size = params.length;
    // Entries 0 to h must lie within the area before any of them is read.
    if (a == nullptr || h < 1 || size < EX_PARAM_ENTRY * (h + 1)) return ERR_SQL_INTERNAL;
    const std::int32_t first = static_cast<std::int32_t>(leGet32(a + 4));
    // Entry 0's offset is where the values begin, which is also where the entries end. It must
    // cover entry 0 and at least one value, and be a whole number of entries: with 8-byte entries,
    // 24 means 24 / 8 - 1 = 2 values, so h = 3 is refused.
    if (first < 2 * EX_PARAM_ENTRY || first > size || first % EX_PARAM_ENTRY != 0 || h > first / EX_PARAM_ENTRY - 1)
        return ERR_SQL_INTERNAL;
    // Each entry stores the end of its value, which is the start of the next one, so value h runs
    // from the offset in entry h - 1 to the offset in entry h.
    const std::int32_t begin = static_cast<std::int32_t>(leGet32(a + EX_PARAM_ENTRY * (h - 1) + 4));
    const std::int32_t end = static_cast<std::int32_t>(leGet32(a + EX_PARAM_ENTRY * h + 4));
    // Equal offsets are allowed and give an empty value. An offset with the top bit set turns
    // negative in the cast and fails here.
    if (begin < first || end < begin || end > size) return ERR_SQL_INTERNAL;
    *type = static_cast<std::int16_t>(leGet16(a + EX_PARAM_ENTRY * h));
    *bytes = a + begin;
    *length = end - begin;
    return 0;
}

// Areas sound and broken (entry 0 short, long, unaligned, beyond the area;
// offsets backwards, before the values, past the end; areas shorter than
// their entries, empty and absent) against every value number around the
// count: the look-up through a once-checked area answers as the reference.
TEST(ExCvtText, HostValuesMatchTheReference) {
    unsigned seed = 777;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int found = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        const int count = static_cast<int>(next(6));
        // At most five values of at most 7 bytes need 35 bytes, so the 40 spare ones hold them all
        // and leave some over.
        std::vector<unsigned char> b(static_cast<std::size_t>(8 * (count + 1) + 40), 0);
        std::int32_t pos = 8 * (count + 1);
        lePut32(b.data() + 4, static_cast<std::uint32_t>(pos));
        for (int i = 1; i <= count; ++i) {
            pos += static_cast<std::int32_t>(next(8));
            lePut16(b.data() + 8 * i, static_cast<std::uint16_t>(next(18)));
            lePut32(b.data() + 8 * i + 4, static_cast<std::uint32_t>(pos));
        }
        std::int32_t size = pos;
        // Half of the rounds take the default branch and keep a sound area; the others damage or
        // resize it in one way each.
        switch (next(8)) {
        case 0: lePut32(b.data() + 4, static_cast<std::uint32_t>(8 * static_cast<int>(next(8)) + next(3))); break;
        case 1:
            // next takes a remainder by its argument, so it must not be called with 0. The new
            // offset lies between -8 and 71; the negative ones are stored as huge unsigned
            // numbers.
            if (count > 0)
                lePut32(b.data() + 8 * (1 + next(static_cast<unsigned>(count))) + 4,
                        static_cast<std::uint32_t>(next(80)) - 8);
            break;
        case 2: size = static_cast<std::int32_t>(next(static_cast<unsigned>(size) + 1)); break;
        // The area now ends behind the last value. Such spare bytes are no error, and the look-up
        // must still succeed.
        case 3: size = static_cast<std::int32_t>(b.size()); break;
        default: break;
        }
        const ExParamArea areas[] = {{b.data(), size}, {nullptr, size}, {b.data(), 0}};
        for (const ExParamArea& area : areas) {
            // Starts below 1 and ends two above the count, so the numbers just outside the valid
            // range are tried in each area.
            for (int h = -1; h <= count + 2; ++h) {
                std::int16_t t1 = -9, t2 = -9;
                const unsigned char* p1 = nullptr;
                const unsigned char* p2 = nullptr;
                std::int32_t n1 = -9, n2 = -9;
                const int want = referenceHostValue(area, h, &t1, &p1, &n1);
                ASSERT_EQ(exHostValueAt(exHostArea(area), h, &t2, &p2, &n2), want) << round << " " << h;
                ASSERT_EQ(exHostValue(area, h, &t2, &p2, &n2), want) << round << " " << h;
                if (want != 0) {
                    ++refused;
                    continue;
                }
                ++found;
                ASSERT_EQ(t1, t2);
                ASSERT_EQ(p1, p2);
                ASSERT_EQ(n1, n2);
            }
        }
    }
    // Both outcomes must be frequent; otherwise a generator that made only sound or only broken
    // areas would let the comparison pass with little tested.
    EXPECT_GT(found, 1000);
    EXPECT_GT(refused, 1000);
}

TEST(ExCvtText, TrimToBuffer) {
    char buf[8];
    EXPECT_EQ(exTrimToBuffer("abc   ", buf, 6, 8), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(exTrimToBuffer("       ", buf, 7, 8), 0);
    EXPECT_STREQ(buf, "");
    // Eight characters need a ninth place for the NUL, so a length equal to the buffer's size is
    // already too long.
    EXPECT_EQ(exTrimToBuffer("abcdefgh", buf, 8, 8), ERR_EXCEED_BUF);
}

TEST(ExCvtText, HostValues) {
    // Entry 0 gives where the values begin, so the area tells its own count.
    unsigned char b[40] = {};
    unsigned char* a = b;
    // Three 8-byte entries end at 24, so there are two values: an integer from 24 to 28 and a text
    // from 28 to 31.
    lePut32(a + 4, 24);
    lePut16(a + 8, SDT_INT);
    lePut32(a + 12, 28);
    lePut16(a + 16, SDT_CHR);
    lePut32(a + 20, 31);
    std::int16_t type = 0;
    const unsigned char* p = nullptr;
    std::int32_t n = 0;
    ASSERT_EQ(exHostValue({a, 31}, 2, &type, &p, &n), 0);
    EXPECT_EQ(type, SDT_CHR);
    EXPECT_EQ(p, a + 28);
    EXPECT_EQ(n, 3);
    // The count derived from entry 0 is 2, so 3 is past the end, and 0 would name entry 0, which
    // holds no value.
    EXPECT_EQ(exHostValue({a, 31}, 3, &type, &p, &n), ERR_SQL_INTERNAL);
    EXPECT_EQ(exHostValue({a, 31}, 0, &type, &p, &n), ERR_SQL_INTERNAL);
    // Value 2 would now end at 20, before its start at 28; the negative length must be refused.
    lePut32(a + 20, 20);
    EXPECT_EQ(exHostValue({a, 31}, 2, &type, &p, &n), ERR_SQL_INTERNAL);
}

}  // namespace
