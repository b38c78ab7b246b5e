// Constants converted at preparation into their column's stored form: one
// table for the rule set.
#include "sql/cg/cgdml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil/tuvalbytes.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

using namespace tuval;

// One row feeds a constant and a target column type to cgConvertConst and gives the outcome. A
// refused row leaves stored empty, because nothing of the entry is compared after a refusal.
struct ConstCase {
    const char* what;
    int sdt, prec, scale;  // the constant (its length is its bytes')
    Bytes value;
    CgColType col;
    // Either 0, the truncation warning, which still fills the entry, or a refusal's code above 99.
    int rc;
    Bytes stored;          // the entry's bytes (text behind the pointer) when rc < 100
    // Set for VAR and LCHR columns, whose entries come back as CHR with the text's own length:
    // "AB" for a VAR of 4 stays 2 bytes, while a CHR of 4 pads it to 4.
    int entrySdt = -1;     // -1: the column's
};

TEST(CgDmlConst, ConversionTable) {
    std::int32_t day = 0;
    // The day number serves both as input and as expected result, so the date rows do not depend
    // on which day the count starts from.
    utDateToDays(1996, 12, 3, &day);
    // Losing a fraction or the tail of a text is a warning, and losing magnitude is a refusal.
    // Decimal 1250 at scale 2 is 12.50 and enters a 2-byte integer as 12 with the warning; 70000
    // does not fit there, the limit being 32767, and is refused. Cutting goes toward zero, so -1.5
    // becomes -1, not -2. Rescaling 1.234 to scale 2 likewise gives 1.23 with the warning, while
    // 12.5 at scale 3 becomes 12.500 without one.
    const std::vector<ConstCase> cases = {
        {"int narrowed", SDT_INT, 0, 0, i32(7), {SDT_INT, 2, 0, 0}, 0, i16(7)},
        {"int too wide", SDT_INT, 0, 0, i32(70000), {SDT_INT, 2, 0, 0}, ERR_DATA_CVT_OVERFLOW, {}},
        {"int to double", SDT_INT, 0, 0, i32(3), {SDT_FLT, 8, 0, 0}, 0, f64(3)},
        {"int to decimal", SDT_INT, 0, 0, i32(5), {SDT_DEC, 4, 5, 1}, 0, dec("50", 1, 5, 1)},
        {"int zero is no day", SDT_INT, 0, 0, i32(0), {SDT_DATE, 4, 0, 0}, ERR_INVALID_DATE_INTEGER, {}},
        {"fraction cut", SDT_FLT, 0, 0, f64(1.5), {SDT_INT, 4, 0, 0}, ERR_DATA_CVT_TRUNCATED, i32(1)},
        {"negative fraction cut", SDT_FLT, 0, 0, f64(-1.5), {SDT_INT, 4, 0, 0}, ERR_DATA_CVT_TRUNCATED, i32(-1)},
        {"whole double", SDT_FLT, 0, 0, f64(2.0), {SDT_INT, 4, 0, 0}, 0, i32(2)},
        {"double beyond float", SDT_FLT, 0, 0, f64(3.4e39), {SDT_FLT, 4, 0, 0}, ERR_DATA_CVT_OVERFLOW, {}},
        {"double kept", SDT_FLT, 0, 0, f64(3.4e39), {SDT_FLT, 8, 0, 0}, 0, f64(3.4e39)},
        {"double to float", SDT_FLT, 0, 0, f64(0.5), {SDT_FLT, 4, 0, 0}, 0, f32(0.5f)},
        {"double day", SDT_FLT, 0, 0, f64(10.25), {SDT_DATE, 4, 0, 0}, ERR_DATA_CVT_TRUNCATED, i32(10)},
        {"double no timestamp", SDT_FLT, 0, 0, f64(-3.0), {SDT_TIMESTAMP, 11, 17, 10}, ERR_DATA_CVT_OVERFLOW, {}},
        {"decimal to int", SDT_DEC, 4, 2, dec("1250", 2, 4, 2), {SDT_INT, 2, 0, 0}, ERR_DATA_CVT_TRUNCATED, i16(12)},
        {"decimal too big for int", SDT_DEC, 7, 0, dec("1000000", 0, 7, 0), {SDT_INT, 2, 0, 0},
         ERR_DATA_CVT_OVERFLOW, {}},
        {"decimal rescaled", SDT_DEC, 4, 3, dec("1234", 3, 4, 3), {SDT_DEC, 4, 5, 2}, ERR_DATA_CVT_TRUNCATED,
         dec("123", 2, 5, 2)},
        {"decimal widened", SDT_DEC, 3, 1, dec("125", 1, 3, 1), {SDT_DEC, 5, 7, 3}, 0, dec("12500", 3, 7, 3)},
        {"timestamp with time to int", SDT_TIMESTAMP, 17, 10, dec("1005", 1, 17, 10), {SDT_INT, 4, 0, 0},
         ERR_DATA_CVT_TRUNCATED, i32(100)},
        {"date narrowed", SDT_DATE, 0, 0, i32(100), {SDT_INT, 2, 0, 0}, 0, i16(100)},
        {"date copied", SDT_DATE, 0, 0, i32(day), {SDT_DATE, 4, 0, 0}, 0, i32(day)},
        {"date to time", SDT_DATE, 0, 0, i32(day), {SDT_TIME, 4, 0, 0}, ERR_TYPE_MISMATCH, {}},
        {"time copied", SDT_TIME, 0, 0, i32(3600), {SDT_TIME, 4, 0, 0}, 0, i32(3600)},
        {"time to char refused", SDT_TIME, 0, 0, i32(3600), {SDT_CHR, 4, 0, 0}, ERR_TYPE_MISMATCH, {}},
        {"time to decimal refused", SDT_TIME, 0, 0, i32(3600), {SDT_DEC, 4, 5, 0}, ERR_TYPE_MISMATCH, {}},
        {"number to char", SDT_INT, 0, 0, i32(1), {SDT_CHR, 4, 0, 0}, ERR_TYPE_MISMATCH, {}},
        {"text to int", SDT_CHR, 0, 0, txt("1"), {SDT_INT, 4, 0, 0}, ERR_TYPE_MISMATCH, {}},
        {"char padded", SDT_CHR, 0, 0, txt("AB"), {SDT_CHR, 4, 0, 0}, 0, txt("AB  ")},
        {"binary zero-filled", SDT_CHR, 0, 0, txt("AB"), {SDT_BIN, 4, 0, 0}, 0, Bytes{'A', 'B', 0, 0}},
        {"varchar as long as the text", SDT_CHR, 0, 0, txt("AB"), {SDT_VAR, 4, 0, 0}, 0, txt("AB"), SDT_CHR},
        {"char cut", SDT_CHR, 0, 0, txt("ABCDEF"), {SDT_CHR, 4, 0, 0}, ERR_DATA_CVT_TRUNCATED, txt("ABCD")},
        {"long text whole", SDT_CHR, 0, 0, txt("ABCDEF"), {SDT_LCHR, 20, 0, 0}, 0, txt("ABCDEF"), SDT_CHR},
        {"date text", SDT_CHR, 0, 0, txt("1996-12-03"), {SDT_DATE, 4, 0, 0}, 0, i32(day)},
        {"date text with a time", SDT_CHR, 0, 0, txt("1996-12-03 10:00:00"), {SDT_DATE, 4, 0, 0},
         ERR_DATA_CVT_TRUNCATED, i32(day)},
        {"no date", SDT_CHR, 0, 0, txt("1996-13-03"), {SDT_DATE, 4, 0, 0}, ERR_INVALID_DATE, {}},
        {"varchar constant", SDT_VAR, 0, 0, txt("AB"), {SDT_CHR, 4, 0, 0}, ERR_SQL_INTERNAL, {}},
    };
    for (const ConstCase& k : cases) {
        const CgConstIn in{k.sdt, static_cast<int>(k.value.size()), k.prec, k.scale, k.value.data()};
        // The filler is not zero, so the terminator check below passes only if the conversion
        // wrote that byte itself. The extra byte keeps the buffer non-empty for types that need no
        // text room.
        std::vector<unsigned char> text(static_cast<std::size_t>(cgConstTextSize(in, k.col)) + 1, 0xEE);
        DmlValue v{};
        int v1 = 0, v2 = 0, v3 = 0;
        const int rc = cgConvertConst(in, k.col, UT_DATE_FORMAT_ANY, UT_TIME_FORMAT_ANY, &v, text.data(), &v1, &v2, &v3);
        EXPECT_EQ(rc, k.rc) << k.what;
        // A refusal does not promise a filled entry, so only its code is compared.
        if (rc > 99) continue;
        EXPECT_EQ(v.kind, VL_CONST) << k.what;
        // The entry has to carry the warning too: execution only copies the converted bytes and
        // could not notice the cut again.
        EXPECT_EQ(v.warning, rc) << k.what;
        EXPECT_EQ(v.sdt, k.entrySdt >= 0 ? k.entrySdt : (k.col.sdt == SDT_BIN ? SDT_BIN : k.col.sdt)) << k.what;
        // This must stop the test, not just record a failure: the length bounds the reads below,
        // and a wrong one could run past the payload or the text buffer.
        ASSERT_EQ(v.length, static_cast<int>(k.stored.size())) << k.what;
        // For text the payload holds only a pointer into the text buffer, which must therefore
        // outlive the entry. Numbers, dates and decimals lie in the payload itself.
        const unsigned char* bytes = dmlSdtIsText(v.sdt) ? dmlValuePtr(v) : v.payload;
        EXPECT_EQ(Bytes(bytes, bytes + v.length), k.stored) << k.what;
        if (dmlSdtIsText(v.sdt)) {
            // The terminator follows the counted bytes and is not part of length.
            EXPECT_EQ(bytes[v.length], 0) << k.what;
        }
    }
}

TEST(CgDmlConst, RefusalValues) {
    // The narrowing's refusal names the value, the constant's type and the
    // column's length; a mismatch names both types.
    const Bytes v = i32(70000);
    DmlValue out{};
    int v1 = 0, v2 = 0, v3 = 0;
    // No text buffer is passed, since neither target column in this test is a text type. A
    // different return code ends the test before the values are compared.
    ASSERT_EQ(cgConvertConst({SDT_INT, 4, 0, 0, v.data()}, {SDT_INT, 2, 0, 0}, 11, 12, &out, nullptr, &v1, &v2, &v3),
              ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(v1, 70000);
    EXPECT_EQ(v2, SDT_INT);
    EXPECT_EQ(v3, 2);
    // The same four bytes now stand for a day number; the pair of types alone decides this
    // refusal. The variables still hold the first call's values, so the checks below also show
    // that v1 and v2 were set anew.
    ASSERT_EQ(cgConvertConst({SDT_DATE, 4, 0, 0, v.data()}, {SDT_TIME, 4, 0, 0}, 11, 12, &out, nullptr, &v1, &v2, &v3),
              ERR_TYPE_MISMATCH);
    // The column's type comes first and the constant's second, so swapping them would turn the
    // message round.
    EXPECT_EQ(v1, SDT_TIME);
    EXPECT_EQ(v2, SDT_DATE);
}

}  // namespace
