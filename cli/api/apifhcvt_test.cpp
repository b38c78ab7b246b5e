// The converter of fetched values, one table per C type: values, target
// sizes, truncation and overflow codes, out lengths, pieces, trim-blanks and
// NULL. Every target sits in a larger guarded buffer, so a write past the
// target length shows.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Fills the target before each conversion, so a byte that still holds it counts as unwritten,
// inside the target as well as behind it.
constexpr unsigned char kGuard = 0xA5;

// The digits carry no decimal point; frac says how many of them stand behind it. "1250" with frac
// 2 is 12.50, and "99999" with frac 0 is 99999. EXPECT is used because gtest's ASSERT macros
// cannot return from a function that has a result.
TuValue decValue(const char* digits, int frac, int precision, int scale) {
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d,
                         static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
              0);
    const auto* p = reinterpret_cast<const unsigned char*>(&d);
    // The value takes the length utDecLen reports for this number, not sizeof the struct, so the
    // bytes handed to the converter end where the packed number ends.
    return {VK_DEC, TuBytes(p, p + utDecLen(&d))};
}

// A timestamp travels as a packed decimal with the same VK_DEC kind that decValue gives. The
// converter can tell the two apart by the column's sdt alone, so a case must pair this value with
// SDT_TIMESTAMP.
TuValue tsValue(int y, int mo, int d, int h, int mi, int s) {
    PackedDecimal ts{};
    EXPECT_EQ(utPartsToTs(y, mo, d, h, mi, s, 0, &ts), 0);
    const auto* p = reinterpret_cast<const unsigned char*>(&ts);
    return {VK_DEC, TuBytes(p, p + utDecLen(&ts))};
}

// A long value whose data follow its reference in the row.
TuValue inlineLong(const std::string& data) {
    // The reference takes 20 bytes: eight of 0xFF, the data length in bytes 8 to 11, zeros up to
    // byte 19, then the data. "HELLO" makes 25 bytes, which is why its cases describe the column
    // with length 25.
    TuBytes b(20 + data.size(), 0);
    std::memset(b.data(), 0xFF, 8);
    const auto n = static_cast<std::uint32_t>(data.size());
    std::memcpy(b.data() + 8, &n, 4);
    if (n > 0) std::memcpy(b.data() + 20, data.data(), n);
    return {VK_BLOB, b};
}

// A date is a 4-byte day count of the integer kind, so the column's SDT_DATE is what makes it a
// date. The same holds for timeValue and SDT_TIME.
TuValue dateValue(int y, int m, int d) {
    std::int32_t days = 0;
    EXPECT_EQ(utDateToDays(y, m, d, &days), 0);
    return tuInt4(days);
}

TuValue timeValue(int h, int m, int s) {
    std::int32_t t = 0;
    EXPECT_EQ(utHmsToTime(h, m, s, 0, &t), 0);
    return tuInt4(t);
}

// Bytes a C type of fixed size takes, whatever the target length says.
std::size_t fixedSize(int cType) {
    switch (cType) {
    case SQL_C_TIMESTAMP:
        return 16;
    case SQL_C_DATE:
    case SQL_C_TIME:
        return 6;
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_LONG:
    case API_C_SLONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SHORT:
        return 2;
    // Character, binary, default and refused C types land here, and run() then goes by the target
    // length. A refused type run with target length 0, such as API_C_ULONG, must therefore leave
    // the whole buffer untouched.
    default:
        return 0;
    }
}

// Gives each test a connected statement against a scripted peer. The tests reach into the CCMD
// behind the handle to change trimBlanks and the connection's output formats, settings the
// converter reads from there.
struct Convert : ::testing::Test {
    void SetUp() override {
        h = t.connected(4);
        // Queued ahead of SQLAllocStmt, so that the reply is already waiting if the allocation
        // talks to the peer.
        t.peer.add(tuReply(0, 0, 5));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        s = static_cast<CCMD*>(hs);
    }

    struct Out {
        int code;
        std::int32_t length;
        std::vector<unsigned char> bytes;  // the target's first targetLength bytes
        bool guarded;                      // nothing written past the target
    };

    // Converts one value into a fresh guarded buffer and reports what changed. Without bind, each
    // call starts from a new binding with nothing returned yet; a test that fetches in pieces
    // passes its own binding, so that the state lasts from one call to the next.
    Out run(std::int16_t sdt, std::int16_t len, const TuValue& v, int cType, std::int32_t targetLength,
            ColumnBinding* bind = nullptr, std::int32_t offset = 0) {
        ColumnDescription d{};
        d.sdt = sdt;
        d.length = len;
        ColumnBinding own{};
        own.value = v.bytes.data();
        if (bind == nullptr) bind = &own;
        // With 32 spare bytes, even a 16-byte timestamp written at target length 0 leaves 16 guard
        // bytes to check.
        std::vector<unsigned char> buf(static_cast<std::size_t>(targetLength > 0 ? targetLength : 0) + 32, kGuard);
        Out o{};
        // A length no conversion here yields. If it is still there afterwards, the converter
        // returned without setting the out length, which DefaultAndRefusedCTypes checks.
        o.length = -77;
        // The size stays that of the whole value even when offset moves the pointer. The converter
        // has to take off bind->returned itself: size 5 with 3 returned leaves the 2 bytes "LO".
        o.code = apiConvertValue(s, &d, bind, v.kind, static_cast<std::int32_t>(v.bytes.size()),
                                 v.bytes.data() + offset, cType, buf.data(), targetLength, &o.length);
        const std::size_t n = static_cast<std::size_t>(targetLength > 0 ? targetLength : 0);
        const std::size_t fixed = fixedSize(cType);
        // A fixed-size type may write its full size whatever the target length. SQL_C_LONG with
        // length 0 gives max(0, 4) = 4, and the guard check starts at byte 4.
        const std::size_t written = std::max(n, fixed);
        o.bytes.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(written));
        o.guarded = true;
        for (std::size_t i = written; i < buf.size(); ++i) o.guarded = o.guarded && buf[i] == kGuard;
        return o;
    }
    // Stops at the first NUL or at the end of the target. A missing terminator does not run on
    // into the guard bytes, but shows as a text longer than expected.
    static std::string str(const Out& o) {
        const auto end = std::find(o.bytes.begin(), o.bytes.end(), 0);
        return std::string(o.bytes.begin(), end);
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

TEST_F(Convert, ToChar) {
    struct Case {
        const char* what;
        std::int16_t sdt, len;
        TuValue v;
        std::int32_t target;
        int code;
        // The length the converter reports, without the terminator. For cut char, hex and decimal
        // texts it is the full length, so a caller can see how much room was needed.
        std::int32_t out;
        std::string text;
    };
    // The target length counts the NUL. HELLO into 4 keeps "HEL" and reports 5. Integers are whole
    // or refused: 12345 needs 6 bytes. Doubles give up digits to fit: 3.14159 becomes "3.1" in 4
    // bytes and "3" in 3, since a bare point is not kept. Hex is cut by whole pairs, so 0aff into
    // 4 leaves "0a". A decimal may lose its fraction but must fit through the point: 12.50 gives
    // "12." in 4 and overflows in 3. Target 0 yields ERR_DATA_TRUNCATED for every type tried with
    // it. A value whose kind or size does not suit the column gives ERR_API_INTERNAL.
    const std::vector<Case> cases = {
        {"char whole", SDT_CHR, 5, tuChar("HELLO"), 6, 0, 5, "HELLO"},
        {"char cut", SDT_CHR, 5, tuChar("HELLO"), 4, ERR_DATA_TRUNCATED, 5, "HEL"},
        {"char target 0", SDT_CHR, 5, tuChar("HELLO"), 0, ERR_DATA_TRUNCATED, 5, ""},
        {"int 12345 into 5", SDT_INT, 4, tuInt4(12345), 5, ERR_DATA_CVT_OVERFLOW, 5, ""},
        {"int 12345 into 6", SDT_INT, 4, tuInt4(12345), 6, 0, 5, "12345"},
        {"int -2147483648", SDT_INT, 4, tuInt4(-2147483647 - 1), 12, 0, 11, "-2147483648"},
        {"short -7", SDT_INT, 2, tuInt2(-7), 3, 0, 2, "-7"},
        {"int target 0", SDT_INT, 4, tuInt4(1), 0, ERR_DATA_TRUNCATED, 1, ""},
        {"double into 10", SDT_FLT, 8, tuDbl(3.14159), 10, 0, 9, "3.1415900"},
        {"double into 4", SDT_FLT, 8, tuDbl(3.14159), 4, 0, 3, "3.1"},
        {"double into 3", SDT_FLT, 8, tuDbl(3.14159), 3, 0, 1, "3"},
        {"double into 2", SDT_FLT, 8, tuDbl(3.14159), 2, 0, 1, "3"},
        {"double into 1", SDT_FLT, 8, tuDbl(3.14159), 1, ERR_DATA_CVT_OVERFLOW, 1, ""},
        {"float 1.5", SDT_FLT, 4, tuFlt(1.5f), 6, 0, 5, "1.500"},
        {"bin 0aff", SDT_BIN, 2, tuBin({0x0A, 0xFF}), 5, 0, 4, "0aff"},
        {"bin cut", SDT_BIN, 2, tuBin({0x0A, 0xFF}), 4, ERR_DATA_TRUNCATED, 4, "0a"},
        {"bin target 0", SDT_BIN, 2, tuBin({0x0A, 0xFF}), 0, ERR_DATA_TRUNCATED, 4, ""},
        {"date", SDT_DATE, 4, dateValue(2024, 3, 5), 11, 0, 10, "2024-03-05"},
        {"date target 0", SDT_DATE, 4, dateValue(2024, 3, 5), 0, ERR_DATA_TRUNCATED, 10, ""},
        {"date short", SDT_DATE, 4, dateValue(2024, 3, 5), 6, ERR_DATA_CVT_OVERFLOW, 10, ""},
        {"date of 2 bytes", SDT_DATE, 4, tuInt2(3), 11, ERR_API_INTERNAL, 0, ""},
        {"time", SDT_TIME, 4, timeValue(12, 34, 56), 9, 0, 8, "12:34:56"},
        {"time short", SDT_TIME, 4, timeValue(12, 34, 56), 5, ERR_DATA_CVT_OVERFLOW, 8, ""},
        {"dec", SDT_DEC, 6, decValue("1250", 2, 10, 2), 6, 0, 5, "12.50"},
        {"dec fraction dropped", SDT_DEC, 6, decValue("1250", 2, 10, 2), 4, ERR_DATA_TRUNCATED, 5, "12."},
        {"dec too narrow", SDT_DEC, 6, decValue("1250", 2, 10, 2), 3, ERR_DATA_CVT_OVERFLOW, 5, ""},
        {"timestamp", SDT_TIMESTAMP, 12, tsValue(2024, 3, 5, 12, 34, 56), 20, 0, 19, "2024-03-05 12:34:56"},
        {"empty long value", SDT_LCHR, 20, {VK_BLOB, TuBytes(20, 0)}, 10, 0, 0, ""},
        {"inline long value", SDT_LCHR, 25, inlineLong("HELLO"), 10, 0, 5, "HELLO"},
        {"inline long cut", SDT_LCHR, 25, inlineLong("HELLO"), 3, ERR_DATA_TRUNCATED, 5, "HE"},
        {"inline long file column", SDT_FILE, 25, inlineLong("a.txt"), 6, 0, 5, "a.txt"},
        {"inline long binary as hex", SDT_LBIN, 22, inlineLong("\x0a\xff"), 5, 0, 4, "0aff"},
        {"inline long hex cut", SDT_LBIN, 22, inlineLong("\x0a\xff"), 4, ERR_DATA_TRUNCATED, 4, "0a"},
        {"blob of char", SDT_CHR, 20, {VK_BLOB, TuBytes(20, 0)}, 10, ERR_API_INTERNAL, 0, ""},
        {"null", SDT_CHR, 5, tuNull(), 6, 0, SQL_NULL_DATA, ""},
    };
    for (const Case& k : cases) {
        const Out o = run(k.sdt, k.len, k.v, SQL_C_CHAR, k.target);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_EQ(o.length, k.out) << k.what;
        EXPECT_TRUE(o.guarded) << k.what;
        // Codes from 100 up are treated as failures, after which the target's content is not
        // specified. With target length 0 there is no room for a terminator, and a NULL writes no
        // text.
        if (k.code < 100 && k.target > 0 && k.out != SQL_NULL_DATA) {
            EXPECT_EQ(str(o), k.text) << k.what;
        }
    }
    // A NULL leaves the target untouched.
    const Out n = run(SDT_CHR, 5, tuNull(), SQL_C_CHAR, 6);
    EXPECT_EQ(n.bytes[0], kGuard);
}

// Only fraction digits cut from a time text: a warning, the text as long as
// the target allows.
TEST_F(Convert, TimeTextsWithFractionCut) {
    s->conn->timeOut = 0;  // hh:mm:ss.fff, width 12
    Out o = run(SDT_TIMESTAMP, 12, tsValue(2024, 3, 5, 12, 34, 56), SQL_C_CHAR, 22);
    EXPECT_EQ(o.code, ERR_DATA_TRUNCATED);
    // Here the out length is that of the cut text, 21, not the full 23. This differs from a cut
    // char value, which reports its full length.
    EXPECT_EQ(o.length, 21);
    EXPECT_EQ(str(o), "2024-03-05 12:34:56.0");
    EXPECT_TRUE(o.guarded);
    // The full text has 23 characters, so 24 bytes are the least that hold it with its NUL and
    // give no warning.
    o = run(SDT_TIMESTAMP, 12, tsValue(2024, 3, 5, 12, 34, 56), SQL_C_CHAR, 24);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.length, 23);
    // Room for ten characters and the NUL: eight for hh:mm:ss, then the point and one of the three
    // fraction digits.
    o = run(SDT_TIME, 4, timeValue(1, 2, 3), SQL_C_CHAR, 11);
    EXPECT_EQ(o.code, ERR_DATA_TRUNCATED);
    EXPECT_EQ(o.length, 10);
    EXPECT_EQ(str(o), "01:02:03.0");
    s->conn->dateOut = 2;  // dd/mon/yy, width 9
    // Ten bytes are just enough for the nine characters of this format and the NUL.
    o = run(SDT_DATE, 4, dateValue(2024, 3, 5), SQL_C_CHAR, 10);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.length, 9);
    EXPECT_TRUE(o.guarded);
}

// The binding is the memory between pieces: returned counts the bytes already delivered, and value
// turns null once nothing is left. Both calls must share the same binding for the second to
// continue where the first stopped.
TEST_F(Convert, CharPiecesAndTrimBlanks) {
    const TuValue v = tuChar("HELLO");
    ColumnBinding b{};
    b.value = v.bytes.data();
    Out o = run(SDT_CHR, 5, v, SQL_C_CHAR, 4, &b);
    EXPECT_EQ(o.code, ERR_DATA_TRUNCATED);
    EXPECT_EQ(str(o), "HEL");
    // Four target bytes hold three characters and the NUL; the NUL is not counted as returned.
    EXPECT_EQ(b.returned, 3);
    EXPECT_NE(b.value, nullptr);
    // The next piece comes from the value advanced by what was returned.
    o = run(SDT_CHR, 5, v, SQL_C_CHAR, 4, &b, b.returned);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(str(o), "LO");
    // The out length of a later piece is what remained before it, 5 - 3 = 2, not the length of the
    // whole value.
    EXPECT_EQ(o.length, 2);
    EXPECT_EQ(b.value, nullptr);

    s->trimBlanks = 1;
    o = run(SDT_CHR, 5, tuChar("AB   "), SQL_C_CHAR, 10);
    EXPECT_EQ(str(o), "AB");
    EXPECT_EQ(o.length, 2);
    // A value of nothing but blanks keeps one of them, so it does not turn into an empty text.
    o = run(SDT_CHR, 3, tuChar("   "), SQL_C_CHAR, 10);
    EXPECT_EQ(str(o), " ");
    EXPECT_EQ(o.length, 1);
}

// Runs the table twice: first through run() for codes, lengths and guard bytes, then into plain
// variables for the values.
TEST_F(Convert, ToIntegers) {
    struct Case {
        const char* what;
        std::int16_t sdt, len;
        TuValue v;
        int cType;
        int code;
        std::int32_t value;
    };
    // The bounds are tested on both sides: 2147483647.0 is exact in a double and fits, while 2^31
    // as a float is one too many; -32768 fits a short and 70000 does not. Digits lost behind the
    // point give ERR_DATA_CVT_TRUNCATED for 2.5 and 12.50, but 12.00 loses nothing and -2.5 is
    // expected as -2 with code 0. Character sources answer ERR_DRV_CONV_NOT_CAPABLE, whereas
    // dates, times and binary answer ERR_TYPE_INCOMPATIBLE.
    const std::vector<Case> cases = {
        {"double 2.5", SDT_FLT, 8, tuDbl(2.5), SQL_C_LONG, ERR_DATA_CVT_TRUNCATED, 2},
        {"double -2.5", SDT_FLT, 8, tuDbl(-2.5), SQL_C_LONG, 0, -2},
        {"double 3e9", SDT_FLT, 8, tuDbl(3.0e9), SQL_C_LONG, ERR_DATA_CVT_OVERFLOW, 0},
        {"double 2147483647", SDT_FLT, 8, tuDbl(2147483647.0), SQL_C_LONG, 0, 2147483647},
        {"float 2^31", SDT_FLT, 4, tuFlt(2147483648.0f), SQL_C_LONG, ERR_DATA_CVT_OVERFLOW, 0},
        {"short of 2", SDT_INT, 2, tuInt2(-5), SQL_C_LONG, 0, -5},
        {"int 70000 short", SDT_INT, 4, tuInt4(70000), SQL_C_SHORT, ERR_DATA_CVT_OVERFLOW, 0},
        {"int -32768 short", SDT_INT, 4, tuInt4(-32768), SQL_C_SHORT, 0, -32768},
        {"float 40000 short", SDT_FLT, 4, tuFlt(40000.0f), SQL_C_SHORT, ERR_DATA_CVT_OVERFLOW, 0},
        {"dec 12.50", SDT_DEC, 6, decValue("1250", 2, 10, 2), SQL_C_LONG, ERR_DATA_CVT_TRUNCATED, 12},
        {"dec 12.00", SDT_DEC, 6, decValue("1200", 2, 10, 2), SQL_C_LONG, 0, 12},
        {"dec 12.50 short", SDT_DEC, 6, decValue("1250", 2, 10, 2), SQL_C_SHORT, ERR_DATA_CVT_TRUNCATED, 12},
        {"dec too big short", SDT_DEC, 6, decValue("99999", 0, 10, 0), SQL_C_SHORT, ERR_DATA_CVT_OVERFLOW, 0},
        {"date", SDT_DATE, 4, dateValue(2024, 3, 5), SQL_C_LONG, ERR_TYPE_INCOMPATIBLE, 0},
        {"time short", SDT_TIME, 4, timeValue(1, 2, 3), SQL_C_SHORT, ERR_TYPE_INCOMPATIBLE, 0},
        {"timestamp", SDT_TIMESTAMP, 12, tsValue(2024, 3, 5, 1, 2, 3), SQL_C_LONG, ERR_TYPE_INCOMPATIBLE, 0},
        {"char", SDT_CHR, 2, tuChar("12"), SQL_C_LONG, ERR_DRV_CONV_NOT_CAPABLE, 0},
        {"bin", SDT_BIN, 2, tuBin({1, 2}), SQL_C_SHORT, ERR_TYPE_INCOMPATIBLE, 0},
        {"slong", SDT_INT, 4, tuInt4(9), API_C_SLONG, 0, 9},
        {"ulong", SDT_INT, 4, tuInt4(9), API_C_ULONG, ERR_DRV_CONV_NOT_CAPABLE, 0},
    };
    for (const Case& k : cases) {
        // Target length 0 shows that fixed-size types ignore it: the conversion must still succeed
        // and write its 4 or 2 bytes.
        const Out o = run(k.sdt, k.len, k.v, k.cType, 0);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_TRUE(o.guarded) << k.what;
        if (k.code >= 100) continue;
        EXPECT_EQ(o.length, k.cType != SQL_C_SHORT ? 4 : 2) << k.what;
    }
    // The values themselves, read from a target of the type's own size.
    for (const Case& k : cases) {
        // After a failure there is no value to compare; the code was already checked in the first
        // loop.
        if (k.code >= 100) continue;
        // The column length comes from the case, since it tells a 2-byte integer column from a
        // 4-byte one and a float from a double.
        ColumnDescription d{k.sdt, k.len, 0, 0, 1, {}};
        ColumnBinding b{};
        std::int32_t out = 0;
        if (k.cType == SQL_C_SHORT) {
            std::int16_t v = 0;
            apiConvertValue(s, &d, &b, k.v.kind, static_cast<std::int32_t>(k.v.bytes.size()), k.v.bytes.data(),
                            k.cType, &v, 0, &out);
            EXPECT_EQ(v, k.value) << k.what;
        } else {
            std::int32_t v = 0;
            apiConvertValue(s, &d, &b, k.v.kind, static_cast<std::int32_t>(k.v.bytes.size()), k.v.bytes.data(),
                            k.cType, &v, 0, &out);
            EXPECT_EQ(v, k.value) << k.what;
        }
    }
}

TEST_F(Convert, ToFloating) {
    struct Case {
        const char* what;
        std::int16_t sdt, len;
        TuValue v;
        int cType;
        int code;
        double value;
    };
    // 1e39 lies above the largest float, about 3.4e38, and overflows, while 0.25 is exact in both
    // widths and narrows without a warning. The decimal 12.5 has an exact binary form; 0.1 has
    // none, and its float comes with ERR_DATA_CVT_TRUNCATED yet still holds the nearest value.
    const std::vector<Case> cases = {
        {"int as double", SDT_INT, 4, tuInt4(-3), SQL_C_DOUBLE, 0, -3.0},
        {"int as float", SDT_INT, 2, tuInt2(7), SQL_C_FLOAT, 0, 7.0},
        {"float widened", SDT_FLT, 4, tuFlt(1.5f), SQL_C_DOUBLE, 0, 1.5},
        {"double narrowed", SDT_FLT, 8, tuDbl(0.25), SQL_C_FLOAT, 0, 0.25},
        {"double too big", SDT_FLT, 8, tuDbl(1e39), SQL_C_FLOAT, ERR_DATA_CVT_OVERFLOW, 0},
        {"dec as double", SDT_DEC, 6, decValue("1250", 2, 10, 2), SQL_C_DOUBLE, 0, 12.5},
        {"dec 0.1 as float", SDT_DEC, 6, decValue("1", 1, 10, 1), SQL_C_FLOAT, ERR_DATA_CVT_TRUNCATED, 0.1f},
        {"date", SDT_DATE, 4, dateValue(2024, 3, 5), SQL_C_DOUBLE, ERR_TYPE_INCOMPATIBLE, 0},
        {"timestamp", SDT_TIMESTAMP, 12, tsValue(2024, 3, 5, 1, 2, 3), SQL_C_FLOAT, ERR_TYPE_INCOMPATIBLE, 0},
        {"char", SDT_CHR, 1, tuChar("1"), SQL_C_DOUBLE, ERR_DRV_CONV_NOT_CAPABLE, 0},
        {"oid", SDT_TID, 8, {VK_OID, TuBytes(8, 0)}, SQL_C_FLOAT, ERR_TYPE_INCOMPATIBLE, 0},
    };
    for (const Case& k : cases) {
        const Out o = run(k.sdt, k.len, k.v, k.cType, 0);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_TRUE(o.guarded) << k.what;
        if (k.code >= 100) continue;
        if (k.cType == SQL_C_DOUBLE) {
            double d = 0;
            // Copied out because a byte vector may not be read through a double pointer.
            std::memcpy(&d, o.bytes.data(), 8);
            EXPECT_EQ(o.length, 8);
            EXPECT_DOUBLE_EQ(d, k.value) << k.what;
        } else {
            float f = 0;
            std::memcpy(&f, o.bytes.data(), 4);
            EXPECT_EQ(o.length, 4);
            // The float macro allows a few units in the last place, so the check does not depend
            // on how the last bit was rounded.
            EXPECT_FLOAT_EQ(f, static_cast<float>(k.value)) << k.what;
        }
    }
}

// Binary targets get the value's bytes as they lie in the row, with no terminator, so HELLO fits
// into 5 where SQL_C_CHAR needs 6.
TEST_F(Convert, ToBinary) {
    struct Case {
        const char* what;
        std::int16_t sdt, len;
        TuValue v;
        std::int32_t target;
        int code;
        std::int32_t out;
        std::size_t compare;  // bytes of the value expected at the target's start
    };
    // Char and long values may be cut and then report their full length, as HELLO into 3 reports
    // 5. Numbers are copied whole or refused, for part of one means nothing: an int into 2 bytes
    // overflows with out length 0. The decimal's out length is the 8 bytes of the packed value,
    // although the column is described with 6. Inline long values have compare 0 because their
    // bytes start with the reference, not the data.
    const std::vector<Case> cases = {
        {"char whole", SDT_CHR, 5, tuChar("HELLO"), 5, 0, 5, 5},
        {"char cut", SDT_CHR, 5, tuChar("HELLO"), 3, ERR_DATA_TRUNCATED, 5, 3},
        {"bin", SDT_BIN, 2, tuBin({1, 2}), 8, 0, 2, 2},
        {"oid", SDT_TID, 8, {VK_OID, TuBytes(8, 9)}, 8, 0, 8, 8},
        {"int", SDT_INT, 4, tuInt4(0x01020304), 4, 0, 4, 4},
        {"int short target", SDT_INT, 4, tuInt4(1), 2, ERR_DATA_CVT_OVERFLOW, 0, 0},
        {"double", SDT_FLT, 8, tuDbl(2.0), 8, 0, 8, 8},
        {"dec", SDT_DEC, 6, decValue("1250", 2, 10, 2), 8, 0, 8, 8},
        {"dec short target", SDT_DEC, 6, decValue("1250", 2, 10, 2), 3, ERR_DATA_CVT_OVERFLOW, 0, 0},
        {"empty long value", SDT_LBIN, 20, {VK_BLOB, TuBytes(20, 0)}, 8, 0, 0, 0},
        {"inline long value", SDT_LBIN, 23, inlineLong("abc"), 8, 0, 3, 0},
        {"inline long cut", SDT_LBIN, 23, inlineLong("abc"), 2, ERR_DATA_TRUNCATED, 3, 0},
        {"null", SDT_BIN, 2, tuNull(), 8, 0, SQL_NULL_DATA, 0},
    };
    for (const Case& k : cases) {
        const Out o = run(k.sdt, k.len, k.v, SQL_C_BINARY, k.target);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_EQ(o.length, k.out) << k.what;
        EXPECT_TRUE(o.guarded) << k.what;
        // compare must not exceed the value's own size, or memcmp reads past its bytes.
        if (k.compare > 0) {
            EXPECT_EQ(std::memcmp(o.bytes.data(), k.v.bytes.data(), k.compare), 0) << k.what;
        }
    }
    // A long value's bytes come from behind its reference.
    const Out o = run(SDT_LBIN, 23, inlineLong("abc"), SQL_C_BINARY, 2);
    // The binary type has no fixed size, so bytes is just the 2 target bytes and the whole vector
    // can be compared.
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), "ab");
}

// Checks which parts of a date, time or timestamp reach each struct. A timestamp can be split into
// its date or its time, a date widens to a timestamp at midnight, but date and time do not convert
// into each other.
TEST_F(Convert, ToDateTimeStructs) {
    struct Case {
        const char* what;
        std::int16_t sdt;
        TuValue v;
        int cType;
        int code;
        std::vector<int> parts;  // year, month, day / hour, minute, second / all six
    };
    // Day number 0 is no valid date and comes out as 9999, 99, 99 with code 0, so a caller sees it
    // in the fields and not in the code. The dec row carries the same kind as a timestamp and must
    // be refused on its column type.
    const std::vector<Case> cases = {
        {"date", SDT_DATE, dateValue(2024, 3, 5), SQL_C_DATE, 0, {2024, 3, 5}},
        {"bad date", SDT_DATE, tuInt4(0), SQL_C_DATE, 0, {9999, 99, 99}},
        {"date as time", SDT_DATE, dateValue(2024, 3, 5), SQL_C_TIME, ERR_TYPE_INCOMPATIBLE, {}},
        {"date as timestamp", SDT_DATE, dateValue(2024, 3, 5), SQL_C_TIMESTAMP, 0, {2024, 3, 5, 0, 0, 0}},
        {"time", SDT_TIME, timeValue(12, 34, 56), SQL_C_TIME, 0, {12, 34, 56}},
        {"time as date", SDT_TIME, timeValue(12, 34, 56), SQL_C_DATE, ERR_TYPE_INCOMPATIBLE, {}},
        {"timestamp as date", SDT_TIMESTAMP, tsValue(2024, 3, 5, 1, 2, 3), SQL_C_DATE, 0, {2024, 3, 5}},
        {"timestamp as time", SDT_TIMESTAMP, tsValue(2024, 3, 5, 1, 2, 3), SQL_C_TIME, 0, {1, 2, 3}},
        {"timestamp", SDT_TIMESTAMP, tsValue(2024, 3, 5, 1, 2, 3), SQL_C_TIMESTAMP, 0, {2024, 3, 5, 1, 2, 3}},
        {"int", SDT_INT, tuInt4(5), SQL_C_DATE, ERR_TYPE_INCOMPATIBLE, {}},
        {"dec", SDT_DEC, decValue("5", 0, 5, 0), SQL_C_TIMESTAMP, ERR_TYPE_INCOMPATIBLE, {}},
        {"char", SDT_CHR, tuChar("x"), SQL_C_TIME, ERR_DRV_CONV_NOT_CAPABLE, {}},
        {"bin", SDT_BIN, tuBin({1}), SQL_C_TIMESTAMP, ERR_TYPE_INCOMPATIBLE, {}},
    };
    for (const Case& k : cases) {
        // The column is described with length 4 in every row, timestamps included, so the results
        // here must not depend on that length.
        const Out o = run(k.sdt, 4, k.v, k.cType, 0);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_TRUE(o.guarded) << k.what;
        if (k.code >= 100) continue;
        EXPECT_EQ(o.length, k.cType == SQL_C_TIMESTAMP ? 16 : 6) << k.what;
        // The structs are read as a row of 16-bit words: three for a date or a time, six for a
        // timestamp. The last 4 of a timestamp's 16 bytes, its fraction, are not compared.
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            std::int16_t w = 0;
            std::memcpy(&w, o.bytes.data() + 2 * i, 2);
            EXPECT_EQ(w, k.parts[i]) << k.what << " part " << i;
        }
    }
}

// SQL_C_DEFAULT takes the C type from the column's type and length: an integer column of length 4
// gives 4 bytes, one of length 2 gives 2. A column type without a default is refused like an
// unknown C type.
TEST_F(Convert, DefaultAndRefusedCTypes) {
    struct Case {
        const char* what;
        std::int16_t sdt, len;
        TuValue v;
        int cType;
        int code;
        std::int32_t out;
    };
    // An out length of -77 means the refusal came before the length was touched. The null row
    // shows that the C type is checked first: a NULL does not turn a refused type into a success.
    const std::vector<Case> cases = {
        {"int default", SDT_INT, 4, tuInt4(1), SQL_C_DEFAULT, 0, 4},
        {"short default", SDT_INT, 2, tuInt2(1), SQL_C_DEFAULT, 0, 2},
        {"double default", SDT_FLT, 8, tuDbl(1), SQL_C_DEFAULT, 0, 8},
        {"char default", SDT_CHR, 2, tuChar("ab"), SQL_C_DEFAULT, 0, 2},
        {"date default", SDT_DATE, 4, dateValue(2000, 1, 1), SQL_C_DEFAULT, 0, 6},
        {"money default", SDT_MON, 8, decValue("1", 0, 5, 0), SQL_C_DEFAULT, ERR_INV_C_TYPE, -77},
        {"bit", SDT_INT, 4, tuInt4(1), SQL_C_BIT, ERR_DRV_CONV_NOT_CAPABLE, -77},
        {"unknown", SDT_INT, 4, tuInt4(1), 42, ERR_INV_C_TYPE, -77},
        {"file of an int", SDT_INT, 4, tuInt4(1), SQL_C_TINYINT, ERR_TYPE_INCOMPATIBLE, -77},
        {"file of a null", SDT_LCHR, 20, tuNull(), SQL_C_TINYINT, ERR_TYPE_INCOMPATIBLE, -77},
    };
    for (const Case& k : cases) {
        const Out o = run(k.sdt, k.len, k.v, k.cType, 16);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_EQ(o.length, k.out) << k.what;
    }
}

// The direct paths for INT to SQL_C_LONG, FLT to SQL_C_DOUBLE and CHAR to
// SQL_C_CHAR against the general converter: the same C type through its
// alias (API_C_SLONG, or SQL_C_DEFAULT on a column of that type) always
// takes the general way. Over generated values of every class, target
// lengths around the value's, pieces already returned, trim-blanks and a
// missing target, both must give the same code, out length, target bytes
// (guard included), binding and error record.
struct Conversion {
    std::int16_t sdt, len;  // the column's description
    TuValue v;
    std::int32_t target;     // the target length; -2 for no target at all
    std::int32_t returned;   // what earlier pieces returned
    int trim;
};

// Everything a caller could observe after one conversion, kept as plain values so that two runs
// can be compared field by field.
struct Result {
    int code;
    std::int32_t out;
    std::vector<unsigned char> buf;
    std::int32_t returned;
    // Whether the binding's value pointer is still set. For an empty value it may be null from the
    // start, which is the same for both runs.
    bool valueKept;
    std::vector<unsigned char> err;
};

// Performs one conversion from a known state. The statement is shared by all runs, so its trim
// flag and error record are set up here each time and nothing from the run before can leak into
// the comparison.
Result convertOnce(CCMD* s, const Conversion& k, int cType) {
    ColumnDescription d{};
    d.sdt = k.sdt;
    d.length = k.len;
    ColumnBinding b{};
    b.value = k.v.bytes.data();
    b.returned = k.returned;
    s->trimBlanks = static_cast<std::int16_t>(k.trim);
    // Without this, an error left by an earlier conversion would show up in err of a run that
    // raised none.
    apiClearError(s);
    Result r{};
    // The 24 spare bytes take an 8-byte double written at target length 0 and still leave 16 guard
    // bytes.
    r.buf.assign(static_cast<std::size_t>(k.target > 0 ? k.target : 0) + 24, kGuard);
    r.out = -77;
    // The value lies in a row buffer, so even an empty one has an address.
    std::vector<unsigned char> row(k.v.bytes.begin(), k.v.bytes.end());
    row.push_back(0);
    // The row pointer is not moved by what was returned, unlike in CharPiecesAndTrimBlanks. Both
    // converters get the same input, and only their agreement counts. It also keeps the read
    // inside the row when returned exceeds the value's size.
    r.code = apiConvertValue(s, &d, &b, k.v.kind, static_cast<std::int32_t>(k.v.bytes.size()), row.data(), cType,
                             k.target == -2 ? nullptr : r.buf.data(), k.target, &r.out);
    r.returned = b.returned;
    r.valueKept = b.value != nullptr;
    const auto* e = reinterpret_cast<const unsigned char*>(&s->err);
    r.err.assign(e, e + sizeof s->err);
    s->trimBlanks = 0;
    return r;
}

// Proves agreement, not correctness; the right results are pinned by the tables in the tests
// above. A new direct path needs cases in both places.
void expectSame(CCMD* s, const Conversion& k, int direct, int alias, const std::string& what) {
    const Result a = convertOnce(s, k, direct);
    const Result b = convertOnce(s, k, alias);
    EXPECT_EQ(a.code, b.code) << what;
    EXPECT_EQ(a.out, b.out) << what;
    // Comparing raw bytes makes a NaN equal to itself and tells -0.0 from 0.0, which a comparison
    // of doubles would not.
    EXPECT_EQ(a.buf, b.buf) << what;
    EXPECT_EQ(a.returned, b.returned) << what;
    EXPECT_EQ(a.valueKept, b.valueKept) << what;
    EXPECT_EQ(a.err, b.err) << what;
}

TEST_F(Convert, DirectPathsMatchTheGeneralConverter) {
    // A fixed seed gives the same sequence in each run, so a failing index can be found again.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so they are dropped. What
        // remains is a number from 0 to 16777215.
        return seed >> 8;
    };
    const std::vector<std::int32_t> targets = {-2, -1, 0, 1, 2, 3, 4, 8, 16};

    // INT (2 and 4 bytes) to SQL_C_LONG, on every column type an INT value
    // can carry, with the other kinds and NULL beside.
    std::vector<TuValue> ints = {tuInt4(0),         tuInt4(1),          tuInt4(-1),      tuInt4(2147483647),
                                 tuInt4(INT32_MIN), tuInt4(70000),      tuInt2(0),       tuInt2(-1),
                                 tuInt2(32767),     tuInt2(-32768),     tuNull(),        tuDbl(2.5),
                                 tuChar("12"),      decValue("1250", 2, 10, 2)};
    for (int i = 0; i < 200; ++i) {
        // next() yields just 24 bits and would give no negative number; the multiplication, modulo
        // 2^32, spreads them over all 32 bits.
        ints.push_back(tuInt4(static_cast<std::int32_t>(next() * 2654435761u)));
        ints.push_back(tuInt2(static_cast<std::int16_t>(next())));
    }
    for (const std::int16_t sdt : {SDT_INT, SDT_DATE, SDT_TIME, SDT_DEC, SDT_FLT}) {
        for (std::size_t i = 0; i < ints.size(); ++i) {
            // Each value meets one target length in turn instead of all nine. The 414 values give
            // every length 46 of them, and the same pairing is repeated for each column type.
            const std::int32_t tl = targets[i % targets.size()];
            expectSame(s, {sdt, 4, ints[i], tl, 0, 0}, SQL_C_LONG, API_C_SLONG,
                       "int " + std::to_string(i) + " sdt " + std::to_string(sdt));
        }
    }

    // FLT (4 and 8 bytes) to SQL_C_DOUBLE: extremes, signed zero, the
    // non-numbers, NULL and another kind beside.
    std::vector<TuValue> flts = {tuDbl(0.0),
                                 tuDbl(-0.0),
                                 tuDbl(1.5),
                                 tuDbl(-1.0e308),
                                 tuDbl(std::numeric_limits<double>::max()),
                                 tuDbl(std::numeric_limits<double>::denorm_min()),
                                 tuDbl(std::numeric_limits<double>::infinity()),
                                 tuDbl(-std::numeric_limits<double>::infinity()),
                                 tuDbl(std::numeric_limits<double>::quiet_NaN()),
                                 tuFlt(0.0f),
                                 tuFlt(-3.5f),
                                 tuFlt(std::numeric_limits<float>::max()),
                                 tuFlt(std::numeric_limits<float>::lowest()),
                                 tuNull(),
                                 tuInt4(7)};
    for (int i = 0; i < 200; ++i) {
        // Subtracting 2^23, half of next()'s range, centres the first factor on zero. With 1.0e-3
        // and a factor from 0 to 999, the results stay within about 8.4 million on either side.
        const double x = (static_cast<double>(next()) - 8388608.0) * 1.0e-3 * static_cast<double>(next() % 1000);
        flts.push_back(tuDbl(x));
        flts.push_back(tuFlt(static_cast<float>(x)));
    }
    for (std::size_t i = 0; i < flts.size(); ++i) {
        const std::int32_t tl = targets[i % targets.size()];
        // The column length is 8 for the 4-byte values too, because SQL_C_DEFAULT has to resolve
        // to SQL_C_DOUBLE for the two runs to be comparable.
        expectSame(s, {SDT_FLT, 8, flts[i], tl, 0, 0}, SQL_C_DOUBLE, SQL_C_DEFAULT, "flt " + std::to_string(i));
    }

    // CHAR to SQL_C_CHAR: lengths from empty up, trailing blanks, every
    // target length from none to more than the value, pieces already taken
    // (none, some, all, more than all), with and without trim-blanks.
    std::vector<TuValue> texts = {tuChar(""), tuChar(" "), tuChar("a"), tuChar("ab  "), tuChar("   "), tuNull(),
                                  tuInt4(5)};
    for (int i = 0; i < 60; ++i) {
        std::string t;
        const int n = static_cast<int>(next() % 40);
        // About one character in four is a blank, so blanks turn up inside and at the end of the
        // texts and trim-blanks has work to do.
        for (int j = 0; j < n; ++j) t.push_back(next() % 4 == 0 ? ' ' : static_cast<char>('a' + next() % 26));
        texts.push_back(tuChar(t));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto n = static_cast<std::int32_t>(texts[i].bytes.size());
        // The lengths close in on the edge where text and NUL just fit, n + 1. For n = 5 they are
        // -2, -1, 0, 1, 4, 5, 6, 7 and 64; for an empty text some of them coincide, which does no
        // harm.
        for (const std::int32_t tl : {-2, -1, 0, 1, n - 1, n, n + 1, n + 2, 64}) {
            // With n = 5 this gives 0, 1, 2, 5 and 8 bytes already returned. The last two leave
            // nothing, or less than nothing, and both converters must handle that alike.
            for (const std::int32_t done : {0, 1, n / 2, n, n + 3}) {
                for (const int trim : {0, 1}) {
                    for (const std::int16_t sdt : {SDT_CHR, SDT_VAR}) {
                        // An empty text still gets a column length of 1, so the description does
                        // not claim a column of no width.
                        expectSame(s, {sdt, static_cast<std::int16_t>(n > 0 ? n : 1), texts[i], tl, done, trim},
                                   SQL_C_CHAR, SQL_C_DEFAULT,
                                   "text " + std::to_string(i) + " target " + std::to_string(tl) + " done " +
                                       std::to_string(done) + " trim " + std::to_string(trim));
                    }
                }
            }
        }
    }
}

}  // namespace
