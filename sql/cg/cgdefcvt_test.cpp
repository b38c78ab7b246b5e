// The default conversion over every constant type against the target
// types, with its warnings (a float stored as an integer or a day number
// warns whenever the stored value differs, also for negative constants),
// its refusals, and the trailing-fill rules of character constants.
#include "sql/cg/cgdefcvt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/engut/engle.h"
#include "sql/ex/exfx_test.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Checks cgCvtDefaultValue by giving it small constants and comparing the return code, the type
// written back and the stored image. The builder functions make a Const from plain values, the
// fixture opens the session's input formats, and the table test passes each case through one loop.
// A result below 100 counts as stored, so the loop then renders the bytes with show and compares
// texts; refusals are checked by their code alone. The second test covers what the loop leaves
// out: a NULL that is accepted, and a source that is also the destination.
struct Const {
    std::int16_t sdt;
    std::vector<unsigned char> bytes;
};

// The two-byte length is what makes this a short: the table loop passes bytes.size() as the source
// length.
Const i16(std::int16_t v) {
    Const c{SDT_INT, std::vector<unsigned char>(2)};
    lePut16(c.bytes.data(), static_cast<std::uint16_t>(v));
    return c;
}
// DATE and TIME constants have the same four-byte form, so they are built here too by passing
// another sdt.
Const i32(std::int32_t v, std::int16_t sdt = SDT_INT) {
    Const c{sdt, std::vector<unsigned char>(4)};
    lePut32(c.bytes.data(), static_cast<std::uint32_t>(v));
    return c;
}
Const f64(double v) {
    Const c{SDT_FLT, std::vector<unsigned char>(8)};
    std::memcpy(c.bytes.data(), &v, 8);
    return c;
}
Const f32(float v) {
    Const c{SDT_FLT, std::vector<unsigned char>(4)};
    std::memcpy(c.bytes.data(), &v, 4);
    return c;
}
// The digits carry no decimal point; frac says how many of them are the fraction. dec("-125", 1)
// is -12.5 and dec("12345", 3) is 12.345.
Const dec(const char* digits, int frac, std::int16_t sdt = SDT_DEC) {
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d, 17,
                         static_cast<std::uint8_t>(frac)),
              0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&d);
    // Only the utDecLen bytes in use are kept, so the source length given to the conversion is the
    // packed length and not the size of the struct.
    return Const{sdt, std::vector<unsigned char>(p, p + utDecLen(&d))};
}
// The value is a decimal day number whose fraction is the time of day: hour 12 gives the .5 that
// the DECIMAL case expects.
Const ts(int y, int mo, int d, int h) {
    PackedDecimal t{};
    EXPECT_EQ(utPartsToTs(y, mo, d, h, 0, 0, 0, &t), 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&t);
    return Const{SDT_TIMESTAMP, std::vector<unsigned char>(p, p + utDecLen(&t))};
}
// Takes a std::string and not a char pointer so that zero bytes count: the binary case passes "ab"
// and two zeros with an explicit length of 4.
Const text(const std::string& s, std::int16_t sdt = SDT_CHR) { return Const{sdt, {s.begin(), s.end()}}; }
Const null() { return Const{SDT_NULL, {}}; }

// The stored image as text, read by the target type.
std::string show(std::int16_t sdt, const unsigned char* b, int len) {
    char buf[40];
    switch (sdt) {
    // The casts to signed types bring back the sign, so a stored short of -300 prints as -300 and
    // not as 65236.
    case SDT_INT: return std::to_string(len == 2 ? static_cast<std::int16_t>(leGet16(b)) : static_cast<std::int32_t>(leGet32(b)));
    case SDT_DATE: case SDT_TIME: return "d" + std::to_string(static_cast<std::int32_t>(leGet32(b)));
    case SDT_FLT:
        if (len == 4) {
            float f;
            std::memcpy(&f, b, 4);
            // The f prefix marks a four-byte float: an image of "f7" fails if the value was stored
            // as a double, which prints as "7".
            std::snprintf(buf, sizeof buf, "f%g", static_cast<double>(f));
        } else {
            double d;
            std::memcpy(&d, b, 8);
            std::snprintf(buf, sizeof buf, "%g", d);
        }
        return buf;
    case SDT_DEC: case SDT_MON: case SDT_TIMESTAMP: {
        // Zeroed first because the copy fills only len bytes of the struct.
        PackedDecimal d{};
        std::memcpy(&d, b, static_cast<std::size_t>(len));
        utDecToStr(&d, buf, sizeof buf, -1);
        // The stored length is part of the text, so "12.00/5" checks both the value and the five
        // bytes reported through tgtLen.
        return std::string(buf) + "/" + std::to_string(len);
    }
    default: return "'" + std::string(reinterpret_cast<const char*>(b), static_cast<std::size_t>(len)) + "'";
    }
}

class CgDefCvt : public ExSession {
protected:
    void SetUp() override {
        // If the base set-up fails, the macro returns here, before st is used below.
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        // The text cases need formats that accept 1996-12-03, so both input formats are set here
        // and do not depend on the session's defaults.
        st->session->formats[SDCB_FMT_DATE_IN] = UT_DATE_FORMAT_ANY;
        st->session->formats[SDCB_FMT_TIME_IN] = UT_TIME_FORMAT_ANY;
    }
};

// Gives the expected day number through utDateToDays, so the cases need no hand-computed number
// for 1996-12-03.
std::int32_t day(int y, int m, int d) {
    std::int32_t n = 0;
    EXPECT_EQ(utDateToDays(y, m, d, &n), 0);
    return n;
}

TEST_F(CgDefCvt, EveryConstantTypeAgainstTheTargets) {
    const std::string d1996 = "d" + std::to_string(day(1996, 12, 3));
    const struct {
        const char* what;
        Const c;
        // The target as a column describes it: tgt is its type, len the length passed in through
        // tgtLen. prec and scale matter for the decimal and timestamp targets and are 0 elsewhere.
        std::int16_t tgt, len, prec, scale;
        int rc;
        // Compared only when the code is below 100; the refused cases leave it empty.
        std::string image;
    } cases[] = {
        {"short into INTEGER sign-extends", i16(-5), SDT_INT, 4, 0, 0, 0, "-5"},
        {"int into SMALLINT", i32(40000), SDT_INT, 2, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"int into SMALLINT fits", i32(-300), SDT_INT, 2, 0, 0, 0, "-300"},
        {"int into FLOAT", i32(7), SDT_FLT, 4, 0, 0, 0, "f7"},
        {"int into DECIMAL", i32(12), SDT_DEC, 5, 5, 2, 0, "12.00/5"},
        {"int into DECIMAL too wide", i32(12345), SDT_DEC, 4, 4, 2, ERR_DATA_CVT_OVERFLOW, ""},
        {"int into TIMESTAMP not a day", i32(0), SDT_TIMESTAMP, 11, 17, 10, ERR_INVALID_DATE_INTEGER, ""},
        {"int 0 into DATE", i32(0), SDT_DATE, 4, 0, 0, ERR_INVALID_DATE_INTEGER, ""},
        {"short 0 into DATE", i16(0), SDT_DATE, 4, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"int into DATE", i32(700000), SDT_DATE, 4, 0, 0, 0, "d700000"},
        {"int into CHAR", i32(1), SDT_CHR, 1, 0, 0, ERR_TYPE_MISMATCH, ""},
        {"1.5 into SMALLINT warns", f64(1.5), SDT_INT, 2, 0, 0, ERR_DATA_CVT_TRUNCATED, "1"},
        {"-1.5 into SMALLINT warns too", f64(-1.5), SDT_INT, 2, 0, 0, ERR_DATA_CVT_TRUNCATED, "-1"},
        {"-2.0 into INTEGER is exact", f64(-2.0), SDT_INT, 4, 0, 0, 0, "-2"},
        {"40000.0 into SMALLINT", f64(40000), SDT_INT, 2, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"float 2^31 into INTEGER", f32(2147483648.0f), SDT_INT, 4, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"double beyond float", f64(1e39), SDT_FLT, 4, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"float widened", f32(0.5f), SDT_FLT, 8, 0, 0, 0, "0.5"},
        {"double into DECIMAL", f64(2.25), SDT_DEC, 5, 5, 2, 0, "2.25/5"},
        {"huge double into DECIMAL", f64(1e20), SDT_DEC, 11, 17, 6, ERR_DATA_CVT_OVERFLOW, ""},
        {"double into TIMESTAMP", f64(700000.5), SDT_TIMESTAMP, 11, 17, 10, ERR_DATA_CVT_TRUNCATED, "700000.5000000000/11"},
        {"double not a day into TIMESTAMP", f64(-3.0), SDT_TIMESTAMP, 11, 17, 10, ERR_DATA_CVT_OVERFLOW, ""},
        {"-0.5 into DATE", f64(-0.5), SDT_DATE, 4, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"700000.7 into DATE warns", f64(700000.7), SDT_DATE, 4, 0, 0, ERR_DATA_CVT_TRUNCATED, "d700000"},
        {"decimal into INTEGER warns", dec("-125", 1), SDT_INT, 4, 0, 0, ERR_DATA_CVT_TRUNCATED, "-12"},
        {"decimal into SMALLINT exact", dec("120", 1), SDT_INT, 2, 0, 0, 0, "12"},
        {"decimal beyond SMALLINT", dec("40000", 0), SDT_INT, 2, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"decimal into DOUBLE", dec("25", 1), SDT_FLT, 8, 0, 0, 0, "2.5"},
        {"decimal rescaled warns", dec("12345", 3), SDT_DEC, 5, 5, 2, ERR_DATA_CVT_TRUNCATED, "12.34/5"},
        {"decimal integer digits overflow", dec("123456", 1), SDT_DEC, 4, 4, 1, ERR_DATA_CVT_OVERFLOW, ""},
        {"money into DECIMAL", dec("150", 2, SDT_MON), SDT_DEC, 5, 5, 2, 0, "1.50/5"},
        {"decimal into TIMESTAMP", dec("7000005", 1), SDT_TIMESTAMP, 11, 17, 10, 0, "700000.5000000000/11"},
        {"decimal into DATE warns", dec("7000005", 1), SDT_DATE, 4, 0, 0, ERR_DATA_CVT_TRUNCATED, "d700000"},
        {"decimal 0 into DATE", dec("0", 0), SDT_DATE, 4, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"timestamp with time into INTEGER warns", ts(1996, 12, 3, 12), SDT_INT, 4, 0, 0, ERR_DATA_CVT_TRUNCATED,
         d1996.substr(1)},
        {"timestamp into DATE keeps the date", ts(1996, 12, 3, 12), SDT_DATE, 4, 0, 0, 0, d1996},
        {"timestamp into MONEY", ts(1996, 12, 3, 0), SDT_MON, 11, 17, 2, ERR_TYPE_MISMATCH, ""},
        {"timestamp into DECIMAL length", ts(1996, 12, 3, 12), SDT_DEC, 7, 9, 1, ERR_DATA_CVT_TRUNCATED,
         d1996.substr(1) + ".5/7"},
        {"date into SMALLINT", i32(700000, SDT_DATE), SDT_INT, 2, 0, 0, ERR_DATA_CVT_OVERFLOW, ""},
        {"date into TIMESTAMP", i32(700000, SDT_DATE), SDT_TIMESTAMP, 11, 17, 10, 0, "700000.0000000000/11"},
        {"date into MONEY", i32(700000, SDT_DATE), SDT_MON, 11, 17, 2, ERR_TYPE_MISMATCH, ""},
        {"time into TIME", i32(1234, SDT_TIME), SDT_TIME, 4, 0, 0, 0, "d1234"},
        {"time into DATE", i32(1234, SDT_TIME), SDT_DATE, 4, 0, 0, ERR_TYPE_MISMATCH, ""},
        {"text loses trailing blanks", text("abc   "), SDT_CHR, 6, 0, 0, 0, "'abc   '"},
        {"text too long", text("abcdef"), SDT_CHR, 3, 0, 0, ERR_PD_CHAR_BIN_TRUNC, ""},
        {"text blanks then fits", text("ab   "), SDT_VAR, 2, 0, 0, 0, "'ab'"},
        {"binary zero fill", text(std::string("ab\0\0", 4), SDT_BIN), SDT_BIN, 2, 0, 0, 0, "'ab'"},
        {"text into DATE", text("1996-12-03"), SDT_DATE, 4, 0, 0, 0, d1996},
        {"text into TIMESTAMP", text("1996-12-03"), SDT_TIMESTAMP, 11, 17, 10, 0, d1996.substr(1) + ".0000000000/11"},
        {"bad date text", text("1996-13-03"), SDT_DATE, 4, 0, 0, ERR_INVALID_DATE, ""},
        {"text into INTEGER", text("12"), SDT_INT, 4, 0, 0, ERR_TYPE_MISMATCH, ""},
        {"OID constant", Const{SDT_TID, std::vector<unsigned char>(8)}, SDT_TID, 8, 0, 0, ERR_SQL_INTERNAL, ""},
        {"NULL into NOT NULL", null(), SDT_INT, 4, 0, 0, ERR_INS_NULL_ON_NONULL_COL, ""},
    };
    for (const auto& c : cases) {
        // Larger than the 32 bytes the conversion asks for, and zeroed anew for each case so that
        // no image carries over from the one before.
        unsigned char dst[40]{};
        // sdtOut starts at -1 so that a conversion that never sets it shows up. len is a copy
        // because the call overwrites the target length with the stored one.
        std::int16_t sdtOut = -1, len = c.len;
        // Only the NULL constant meets a column that refuses NULL; the other cases run as
        // nullable, so their codes come from the conversion itself.
        const int nullable = c.c.sdt == SDT_NULL ? 0 : 1;
        // The source precision and scale are passed as 0 even for decimals, whose packed bytes
        // carry their own.
        const int rc = cgCvtDefaultValue(st, c.c.bytes.data(), c.c.sdt, static_cast<std::int16_t>(c.c.bytes.size()), 0,
                                         0, dst, c.tgt, &sdtOut, &len, c.prec, c.scale, static_cast<std::int16_t>(nullable));
        EXPECT_EQ(rc, c.rc) << c.what;
        // A warning such as ERR_DATA_CVT_TRUNCATED still stores a value, so 1.5 into SMALLINT must
        // both warn and leave 1.
        if (rc < 100) {
            EXPECT_EQ(sdtOut, c.tgt) << c.what;
            EXPECT_EQ(show(c.tgt, dst, len), c.image) << c.what;
        }
    }
}

TEST_F(CgDefCvt, NullForANullableColumnAndConversionInPlace) {
    std::int16_t sdtOut = 0, len = 4;
    unsigned char dst[32]{};
    EXPECT_EQ(cgCvtDefaultValue(st, nullptr, SDT_NULL, 0, 0, 0, dst, SDT_INT, &sdtOut, &len, 0, 0, 1), 0);
    // sdtOut is a signed 16-bit value, in which 0xF000 is -4096; without the cast the comparison
    // would fail.
    EXPECT_EQ(static_cast<std::uint16_t>(sdtOut), 0xF000);
    // The constant node's own bytes are the destination.
    unsigned char buf[32] = "  x  ";
    len = 5;
    EXPECT_EQ(cgCvtDefaultValue(st, buf, SDT_CHR, 5, 0, 0, buf, SDT_CHR, &sdtOut, &len, 0, 0, 1), 0);
    // Leading blanks belong to the value and the two trailing ones come back as fill up to length
    // 5, so the image equals the source.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "  x  ");
    Const f = f64(3.75);
    std::memcpy(buf, f.bytes.data(), 8);
    len = 4;
    // The eight source bytes must be read before the four-byte result overwrites them: 3.75
    // becomes 3 with a warning, in the same buffer.
    EXPECT_EQ(cgCvtDefaultValue(st, buf, SDT_FLT, 8, 0, 0, buf, SDT_INT, &sdtOut, &len, 0, 0, 1), ERR_DATA_CVT_TRUNCATED);
    EXPECT_EQ(show(SDT_INT, buf, len), "3");
}

}  // namespace
