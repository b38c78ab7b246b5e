// The converters of bound values, one table per C type class, with the
// boundaries and codes of each target SDT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cli/api/apicmd.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "testutil/tustmt.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// The reply to a first put-data piece: the new value's id follows.
TuPeerReply idReply(unsigned char id) {
    // The id is eight equal bytes, so a test can recognise it at the front of the reference the
    // converter writes.
    TuPeerReply r = tuReply(0);
    r.pieces.push_back(TuBytes(8, id));
    return r;
}

// Each run rebuilds rec, c and out, so a test must check one result before it starts the next
// conversion. The statement s, the scripted peer t and conn() come from the base fixture, and
// their settings last from one run to the next within a test.
struct Cvt : TuStmtFixture {
    // Converts value (C type cType) for an SDT of value length v; out holds
    // the bytes written.
    int run(int cls, int cType, int sdt, std::int32_t v, const void* value, std::int32_t length = 0,
            std::int16_t described = -1, int precision = 0, int scale = 0) {
        rec = ParamRecord{1, static_cast<std::int16_t>(cType), precision, static_cast<std::int16_t>(scale),
                          static_cast<std::int16_t>(sdt), v, const_cast<void*>(value), nullptr};
        // The fill wipes out the previous result, so bytes the converter leaves alone cannot pass
        // for a value or for zeros.
        std::memset(out, 0xEE, sizeof out);
        c = ParamCvt{&rec, length, described, out, v, 0, 0};
        // The class numbers must agree with what apiParamClass returns, because the direct path
        // test passes its result straight in. 7 and anything outside 0 to 6 end up at the file
        // name converter.
        switch (cls) {
        case 0: return apiCvtChar(s, &c);
        case 1: return apiCvtInteger(s, &c);
        case 2: return apiCvtFloat(s, &c);
        case 3: return apiCvtBinary(s, &c);
        case 4: return apiCvtDate(s, &c);
        case 5: return apiCvtTime(s, &c);
        case 6: return apiCvtTimestamp(s, &c);
        default: return apiCvtFileName(s, &c);
        }
    }
    // The text is copied into held because rec keeps a pointer to it after this call returns. The
    // length is passed explicitly, so the converters are not told to look for a terminator.
    // Precision 17 and scale 10 are fixed for these texts.
    int text(int sdt, std::int32_t v, const std::string& t, std::int16_t described = -1) {
        held = t;
        return run(0, SQL_C_CHAR, sdt, v, held.data(), static_cast<std::int32_t>(held.size()), described, 17, 10);
    }
    // The length comes from c.written, so zero bytes inside a value survive. Call it after a
    // conversion that stored something.
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(c.written)); }
    // Copying avoids reading an int through a byte array that promises no alignment for it.
    std::int32_t i32() const { std::int32_t x; std::memcpy(&x, out, 4); return x; }
    std::int16_t i16() const { std::int16_t x; std::memcpy(&x, out, 2); return x; }
    // A fixed 12 bytes are loaded whatever c.written says.
    PackedDecimal dec() const { PackedDecimal d{}; utDecLoad({out, 12}, &d); return d; }
    ParamRecord rec{};
    ParamCvt c{};
    unsigned char out[512];
    std::string held;
};

TEST_F(Cvt, CharacterValues) {
    // Four hex digits make two bytes but the SDT holds one: 0A is stored, 1B is dropped. The
    // result 63 comes with a usable value, unlike the ERR_ codes.
    EXPECT_EQ(text(PSDT_BIN, 1, "0A1b"), 63);
    EXPECT_EQ(bytes(), std::string("\x0A", 1));
    EXPECT_EQ(text(PSDT_BIN, 4, "0A1b"), 0);
    EXPECT_EQ(bytes(), "\x0A\x1B");
    EXPECT_EQ(text(PSDT_BIN, 4, "0A1"), ERR_ODD_NUM_HEX);
    EXPECT_EQ(text(PSDT_BIN, 4, "0G"), ERR_UT_INV_HEX);
    EXPECT_EQ(text(PSDT_BIN, 4, ""), 0);
    EXPECT_EQ(c.written, 0);
    EXPECT_EQ(text(PSDT_VAR, 10, "abcdefghijklmno"), 63);
    EXPECT_EQ(bytes(), "abcdefghij");
    // Text shorter than a CHR value is not padded here: c.written is 3 although the value length
    // is 10. Dates and times converted to CHR are padded, as a later test shows.
    EXPECT_EQ(text(PSDT_CHR, 10, "abc"), 0);
    EXPECT_EQ(bytes(), "abc");
    // A long value is not cut to the value length: ten characters are written although v is 2.
    EXPECT_EQ(text(PSDT_LCHR, 2, "whole text", PSDT_LCHR), 0);
    EXPECT_EQ(bytes(), "whole text");
    EXPECT_EQ(text(PSDT_LCHR, 2, "x", PSDT_CHR), ERR_TYPE_MISMATCH);
    // For a file-object column the text is stored first and travels as the
    // answered reference.
    t.peer.add(idReply(0x11));
    EXPECT_EQ(text(PSDT_LCHR, 20, "x", PSDT_FILE), 0);
    EXPECT_EQ(c.typeWord, PSDT_LONGREF);
    // The reference opens with the eight id bytes from the reply, then the text length 1 as four
    // bytes, lowest first. The explicit 4 keeps the zeros, which would otherwise end the string.
    EXPECT_EQ(bytes().substr(0, 12), std::string(8, '\x11') + std::string("\1\0\0\0", 4));
    EXPECT_EQ(t.request(t.sent() - 1).header, tuHeaderImage(NET_REQ_PUT_DATA, 21, 0, 0, s->stmtId, 1));
    // With a long binary description the three decoded bytes go inline, so no reply has to be
    // queued.
    EXPECT_EQ(text(PSDT_LBIN, 1, "00ff10", PSDT_LBIN), 0);
    EXPECT_EQ(bytes(), std::string("\x00\xff\x10", 3));
    // A long binary text that does not decode cancels what was put.
    t.peer.add(tuReply(0));
    EXPECT_EQ(text(PSDT_LBIN, 1, "0", PSDT_LBIN), ERR_ODD_NUM_HEX);
    EXPECT_EQ(t.request(t.sent() - 1).header, tuHeaderImage(NET_REQ_FREE_STMT, 4, 0, 0, s->stmtId, 0));
    EXPECT_EQ(text(PSDT_FILE, 5, "a.txt", PSDT_FILE), 0);
    EXPECT_EQ(bytes(), "a.txt");
    EXPECT_EQ(text(PSDT_FILE, 5, "a.txt", PSDT_LCHR), ERR_TYPE_MISMATCH);
    // The fraction is dropped: 12.5 gives 12, and 63 reports the loss.
    EXPECT_EQ(text(PSDT_INT, 4, "12.5"), 63);
    EXPECT_EQ(i32(), 12);
}

TEST_F(Cvt, DateAndTimeTexts) {
    std::int32_t day = 0;
    utDateToDays(1996, 12, 31, &day);
    EXPECT_EQ(text(PSDT_DATE, 4, "12/31/1996"), 0);  // wrapped in quotes
    EXPECT_EQ(i32(), day);
    EXPECT_EQ(text(PSDT_DATE, 4, "729000"), 0);  // a bare number is a day number
    EXPECT_EQ(i32(), 729000);
    EXPECT_EQ(text(PSDT_DATE, 4, "{d '1996-12-31'}"), 0);
    EXPECT_EQ(i32(), day);
    EXPECT_EQ(text(PSDT_DATE, 4, "'1996-12-31'"), 0);
    EXPECT_EQ(i32(), day);
    EXPECT_EQ(text(PSDT_DATE, 4, std::string(29, ' ') + "1996-12-31"), 0);  // 39 characters
    // The ten date characters and 30 blanks make 40. Trailing blanks count towards the limit, so
    // this fails although the date itself is valid.
    EXPECT_EQ(text(PSDT_DATE, 4, "1996-12-31" + std::string(30, ' ')), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(text(PSDT_TIMESTAMP, 11, std::string(40, '1')), ERR_DATA_CVT_OVERFLOW);
    std::int32_t t = 0;
    utHmsToTime(10, 20, 30, 0, &t);
    EXPECT_EQ(text(PSDT_TIME, 4, "10:20:30"), 0);
    EXPECT_EQ(i32(), t);
    // A TIME text is wrapped in a work area of 48 bytes: 45 characters and
    // no more are taken.
    EXPECT_EQ(text(PSDT_TIME, 4, "10:20:30." + std::string(36, '0')), 63);
    EXPECT_EQ(i32(), t);
    EXPECT_EQ(text(PSDT_TIME, 4, "10:20:30." + std::string(37, '0')), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(text(PSDT_TIME, 4, std::string(5000, '9')), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(text(PSDT_TIME, 4, "{t '10:20:30'}"), 0);
    EXPECT_EQ(i32(), t);
}

TEST_F(Cvt, Integers) {
    const std::int32_t big = 70000, neg = -5;
    const std::int16_t small = -300;
    EXPECT_EQ(run(1, SQL_C_LONG, PSDT_INT, 4, &big), 0);
    EXPECT_EQ(i32(), 70000);
    EXPECT_EQ(run(1, SQL_C_SHORT, PSDT_INT, 4, &small), 0);
    EXPECT_EQ(i32(), -300);
    // 70000 is above 32767, and an integer that does not fit is refused, not cut down with 63.
    EXPECT_EQ(run(1, SQL_C_LONG, PSDT_INT, 2, &big), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(run(1, API_C_SLONG, PSDT_INT, 2, &neg), 0);
    EXPECT_EQ(i16(), -5);
    EXPECT_EQ(c.written, 2);
    // The declared precision 3 and scale 1 do not shape the result. The precision follows the C
    // type instead, 10 digits for a long and 5 for a short, so 70000 fits.
    EXPECT_EQ(run(1, SQL_C_LONG, PSDT_DEC, 12, &big, 0, -1, 3, 1), 0);
    EXPECT_EQ(dec().precision, 10);
    PackedDecimal a = dec();
    EXPECT_EQ(utDecCmpI32(&a, 70000), 0);
    EXPECT_EQ(run(1, API_C_SSHORT, PSDT_DEC, 12, &small), 0);
    EXPECT_EQ(dec().precision, 5);
    EXPECT_EQ(run(1, SQL_C_LONG, PSDT_FLT, 4, &big), 0);
    float f;
    std::memcpy(&f, out, 4);
    // A float holds 70000 exactly, so comparing for equality is sound.
    EXPECT_EQ(f, 70000.0F);
    EXPECT_EQ(run(1, SQL_C_LONG, PSDT_FLT, 8, &big), 0);
    EXPECT_EQ(c.written, 8);
}

TEST_F(Cvt, FloatingValues) {
    // Fractions are cut towards zero, and in these rows a positive one reports 63 while -2.5
    // becomes -2 with code 0. The range is judged before the cut: 32767.5 is refused for two bytes
    // although its whole part would fit. In the 5002 rows want is a filler that is not compared.
    const struct { double in; std::int32_t v; int code; std::int32_t want; } toInt[] = {
        {2147483647.0, 4, 0, 2147483647}, {2147483648.0, 4, 5002, 0}, {2.5, 4, 63, 2}, {-2.5, 4, 0, -2},
        {32767.0, 2, 0, 32767}, {32767.5, 2, 5002, 0}, {1.5, 2, 63, 1},          {32768.0, 2, 5002, 0},      {-32768.0, 2, 0, -32768},
    };
    for (const auto& t : toInt) {
        SCOPED_TRACE(t.in);
        EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_INT, t.v, &t.in), t.code);
        // After a refusal out is not compared, since there is no converted value to read.
        if (t.code == 0 || t.code == 63) {
            EXPECT_EQ(t.v == 2 ? i16() : i32(), t.want);
        }
    }
    const float f30 = 1e30F;
    EXPECT_EQ(run(2, SQL_C_FLOAT, PSDT_FLT, 4, &f30), 0);
    float f;
    std::memcpy(&f, out, 4);
    EXPECT_EQ(f, 1e30F);
    const double d39 = 1e39, d17 = 1e17, tiny = 1e-18, v = 123.456;
    // 1e39 is beyond the largest float, about 3.4e38, so four bytes refuse it and eight take it.
    EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_FLT, 4, &d39), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_FLT, 8, &d39), 0);
    // 1e17 needs 18 digits, one more than the 17 that a decimal made from a double carries. At the
    // other end 1e-18 becomes zero with code 0, so that loss is not reported.
    EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_DEC, 12, &d17), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_DEC, 12, &v), 0);
    EXPECT_EQ(dec().precision, 17);
    EXPECT_EQ(run(2, SQL_C_DOUBLE, PSDT_DEC, 12, &tiny), 0);
    PackedDecimal z = dec();
    EXPECT_EQ(utDecCmpI32(&z, 0), 0);
}

TEST_F(Cvt, DatesTimesAndTimestamps) {
    std::int32_t day = 0;
    utDateToDays(1996, 12, 31, &day);
    const DATE_STRUCT d{1996, 12, 31}, bad{1996, 2, 30};
    EXPECT_EQ(run(4, SQL_C_DATE, PSDT_DATE, 4, &d), 0);
    EXPECT_EQ(i32(), day);
    // 1996 is a leap year, but February still ends on the 29th.
    EXPECT_EQ(run(4, SQL_C_DATE, PSDT_DATE, 4, &bad), ERR_INVALID_DATE);
    EXPECT_EQ(s->err.blk.value2, 2);
    EXPECT_EQ(run(4, SQL_C_DATE, PSDT_TIMESTAMP, 11, &d), 0);
    PackedDecimal ts = dec();
    // A date alone gives a timestamp equal to its whole day number, with nothing added for the
    // time.
    EXPECT_EQ(utDecCmpI32(&ts, day), 0);
    // The text form follows the connection's dateOut, so it must be set before the conversion. The
    // date takes ten characters: length 12 adds two blanks, and length 9 is refused because a date
    // is not cut.
    conn()->dateOut = 7;
    EXPECT_EQ(run(4, SQL_C_DATE, PSDT_CHR, 12, &d), 0);
    EXPECT_EQ(bytes(), "1996-12-31  ");
    EXPECT_EQ(run(4, SQL_C_DATE, PSDT_CHR, 9, &d), ERR_DATA_CVT_OVERFLOW);

    const TIME_STRUCT t{23, 59, 58}, midnight{24, 0, 0}, late{24, 0, 1};
    // 24:00:00 is accepted as the end of the day, but one second later is not a valid time.
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_TIME, 4, &midnight), 0);
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_TIME, 4, &late), ERR_INVALID_TIME);
    conn()->timeOut = 0;
    // The full text 23:59:58.000 has 12 characters. At length 8 just the fraction is lost, which
    // gives 63; at 7 the seconds would be cut, so it is refused; at 14 two blanks are added.
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_CHR, 8, &t), 63);
    EXPECT_EQ(bytes(), "23:59:58");
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_CHR, 7, &t), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_CHR, 14, &t), 0);
    EXPECT_EQ(bytes(), "23:59:58.000  ");
    EXPECT_EQ(run(5, SQL_C_TIME, PSDT_TIMESTAMP, 11, &t), 0);

    TIMESTAMP_STRUCT x{1996, 12, 31, 23, 59, 58, 1500000};
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_TIMESTAMP, 11, &x), 63);
    PackedDecimal want{};
    utPartsToTs(1996, 12, 31, 23, 59, 58, 1500000, &want);
    ts = dec();
    EXPECT_EQ(utDecCmp(&ts, &want), 0);
    x.fraction = 1000000001;
    // The fraction counts billionths of a second, so 1000000001 is more than a whole second.
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_TIMESTAMP, 11, &x), ERR_DATA_CVT_OVERFLOW);
    x.fraction = 0;
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_TIMESTAMP, 11, &x), 0);
    // Converting to DATE reports the lost time of day with 63, while converting to TIME drops the
    // date with code 0. A fraction of 5, too small for the TIME, does give 63 at the end of this
    // test.
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_DATE, 4, &x), 63);
    EXPECT_EQ(i32(), day);
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_TIME, 4, &x), 0);
    conn()->timeOut = 1;
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_CHR, 22, &x), 0);
    // With timeOut 1 the text has no fraction. Its 19 characters are padded to 22, and dateOut is
    // still 7 from above.
    EXPECT_EQ(bytes(), "1996-12-31 23:59:58   ");
    x.fraction = 5;
    EXPECT_EQ(run(6, SQL_C_TIMESTAMP, PSDT_TIME, 4, &x), 63);
}

TEST_F(Cvt, BinaryAndFileNames) {
    const char data[] = "\x01\x02\x03\x04\x05";
    // The length 5 is given because the array also holds the literal's terminator. Three bytes fit
    // and two are dropped.
    EXPECT_EQ(run(3, SQL_C_BINARY, PSDT_BIN, 3, data, 5), 63);
    EXPECT_EQ(bytes(), "\x01\x02\x03");
    EXPECT_EQ(run(3, SQL_C_BINARY, PSDT_LBIN, 1, data, 5, PSDT_LBIN), 0);
    EXPECT_EQ(c.written, 5);
    EXPECT_EQ(run(3, SQL_C_BINARY, PSDT_LBIN, 1, data, 5, PSDT_INT), ERR_TYPE_MISMATCH);
    t.peer.add(idReply(0x22));
    EXPECT_EQ(run(3, SQL_C_BINARY, PSDT_LBIN, 20, data, 5, PSDT_FILE), 0);
    // What travels is the 20-byte reference, while the five data bytes went out in the put-data
    // request checked next.
    EXPECT_EQ(c.written, 20);
    EXPECT_EQ(t.request(t.sent() - 1).body, TuBytes(data, data + 5));
    // A client file that does not exist is refused before anything is sent.
    const std::size_t before = t.sent();
    EXPECT_EQ(run(7, SQL_C_TINYINT, PSDT_LCHR, 20, "nosuch.txt", 10, PSDT_LCHR), ERR_CLIENT_FILE_NOT_EXIST);
    EXPECT_EQ(t.sent(), before);
    EXPECT_EQ(run(7, SQL_C_TINYINT, PSDT_LCHR, 1, "f.txt", 5, PSDT_CHR), ERR_TYPE_MISMATCH);
}

// The direct path against the converters over the C types and travelling
// types of both classes, every value length and room around the direct
// sizes and values at the edges (NaN, infinities, extremes): where it takes
// a value it writes what the converter writes, else it writes nothing.
TEST_F(Cvt, DirectPathMatchesTheConverters) {
    const int cTypes[] = {SQL_C_LONG, API_C_SLONG, SQL_C_SHORT, API_C_SSHORT, SQL_C_DOUBLE, SQL_C_FLOAT, SQL_C_CHAR};
    const int sdts[] = {PSDT_INT, PSDT_FLT, PSDT_DEC, PSDT_CHR, PSDT_BIN};
    const double doubles[] = {0.0, -0.0, 1.5, -2.75, 3.5e38, -1e300, 1e-310, std::nan(""),
                              std::numeric_limits<double>::infinity()};
    // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
    const std::int32_t ints[] = {0, 1, -1, 32767, -32769, 2147483647, -2147483647 - 1};
    int taken = 0;
    for (int cType : cTypes) {
        const int cls = apiParamClass(cType);
        for (int sdt : sdts) {
            for (std::int32_t v : {2, 4, 8, 12}) {
                for (int k = 0; k < 9; ++k) {
                    unsigned char value[16] = {};
                    // Doubles use all nine table entries. The other C types take the raw bytes of
                    // the seven ints, so a float sees bit patterns such as -1, which is a NaN. For
                    // k of 7 and 8 the value is one small byte followed by zeros.
                    if (cType == SQL_C_DOUBLE) std::memcpy(value, &doubles[k], 8);
                    else if (k < 7) std::memcpy(value, &ints[k], 4);
                    else value[0] = static_cast<unsigned char>(k);
                    // One byte too few, an exact fit and ample room.
                    for (std::int32_t room : {v - 1, v, 16}) {
                        const ParamRecord r{1, static_cast<std::int16_t>(cType), 10, 0, static_cast<std::int16_t>(sdt),
                                            v, value, nullptr};
                        unsigned char direct[32];
                        std::memset(direct, 0xEE, sizeof direct);
                        std::int32_t written = -1;
                        // The starting values -1 and -7 make an output that was never set stand
                        // out.
                        std::int16_t type = -7;
                        const std::string what = std::to_string(cType) + "/" + std::to_string(sdt) + "/" +
                                                 std::to_string(v) + "/" + std::to_string(k) + "/" +
                                                 std::to_string(room);
                        if (apiCvtDirect(&r, direct, room, &written, &type) != 0) {
                            // A refusal must leave the buffer and the length untouched, so that
                            // the caller can still use the converter.
                            ASSERT_EQ(direct[0], 0xEE) << what;
                            ASSERT_EQ(written, -1) << what;
                            continue;
                        }
                        ++taken;
                        ASSERT_LE(written, room) << what;
                        // The converter must return 0 here, so the direct path may not take a
                        // value for which the converter reports 63 or an error.
                        ASSERT_EQ(run(cls, cType, sdt, v, value), 0) << what;
                        ASSERT_EQ(c.written, written) << what;
                        ASSERT_EQ(c.typeWord, type) << what;
                        ASSERT_EQ(std::memcmp(out, direct, static_cast<std::size_t>(written)), 0) << what;
                    }
                }
            }
        }
    }
    // Without this check the test would also pass if the direct path refused all of the 3780
    // combinations.
    EXPECT_GT(taken, 20);
}

}  // namespace
