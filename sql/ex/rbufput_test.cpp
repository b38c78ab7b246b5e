// The value writer of row buffers: the conversions of reply and table
// values to their target columns (the float bound compared in double
// included), NULL into a NOT NULL column, and the capacity that a value may
// not reach.
#include "sql/ex/rbufput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/exevalfx_test.h"
#include "sql/ex/exfx_test.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// These tests check the value writer and the row filler by comparing stored bytes. The conversion
// cases send a value through exPutValue into a one-column row and read back the row's entry and
// the bytes behind it. The filling tests lay rows into a source buffer by hand, let a scan node
// hand them out, and call exFillRows on a reply buffer until the node ends or a fill fails. The
// outcome of those calls is joined into one text, so that two ways of naming the same columns can
// be compared as strings.
struct Buffer {
    RowBuffer rb{};
    unsigned char bytes[256] = {};
    // With one column the row is a 2-byte entry followed by the value, which is why entry() reads
    // at current and value() two bytes later. The array has 256 bytes, so the capacity passed in
    // must not exceed that.
    explicit Buffer(int capacity) {
        rb.capacity = capacity;
        rb.data = bytes;
        exResetWriteBuffer(&rb);
        rb.nCols = 1;
        EXPECT_EQ(exStartRow(&rb), 0);
    }
    std::uint16_t entry() const { return leGet16(rb.current); }
    const unsigned char* value() const { return rb.current + 2; }
};

std::vector<unsigned char> bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return {b, b + n};
}
std::vector<unsigned char> dbl(double v) { return bytesOf(&v, 8); }
std::vector<unsigned char> flt(float v) { return bytesOf(&v, 4); }
std::vector<unsigned char> i32(std::int32_t v) { return bytesOf(&v, 4); }
std::vector<unsigned char> i16(std::int16_t v) { return bytesOf(&v, 2); }
std::vector<unsigned char> text(const char* s) { return bytesOf(s, std::strlen(s)); }
// The digits carry no point; fraction says how many of them stand behind it. "-1234" with fraction
// 2 is -12.34, and "125" with fraction 1 is 12.5. The result has the packed length that utDecLen
// reports, which then becomes the length in the type code.
std::vector<unsigned char> dec(const char* digits, int fraction, int precision, int scale) {
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(fraction), &d,
                         static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
              0);
    std::vector<unsigned char> out(static_cast<std::size_t>(utDecLen(&d)));
    utDecStore(&d, std::span<std::uint8_t>(out.data(), out.size()));
    return out;
}

class PutValue : public ExSession {};

TEST_F(PutValue, ValuesAreConvertedToTheirTargetColumns) {
    struct Case {
        const char* what;
        std::uint16_t kind;
        // The size of this vector becomes the length in the type code, so i16(-3) and i32(-3) test
        // different source types under the same kind.
        std::vector<unsigned char> value;
        ColMap target;
        int rc;
        std::vector<unsigned char> stored;   // when rc is 0
    };
    const ColMap int2{1, VK_INT, 2, 0, 0, 1}, int4{1, VK_INT, 4, 0, 0, 1};
    const ColMap flt4{1, VK_FLT, 4, 0, 0, 1}, flt8{1, VK_FLT, 8, 0, 0, 1};
    const ColMap chr4{1, VK_CHAR, 4, 0, 0, 1}, var20{1, VK_CHAR | COLMAP_VARIABLE, 20, 0, 0, 1};
    const ColMap dec72{1, VK_DEC, 6, 7, 2, 1}, bin8{1, VK_BIN, 8, 0, 0, 1}, bin4{1, VK_BIN, 4, 0, 0, 1};
    // The range is checked on the value before its fraction is cut: 32767.5 is refused for a short
    // although it would truncate to 32767, while -32767.9 is in range and becomes -32767. The
    // largest float below 2^31 is 2147483520; INT_MAX itself rounds up to 2^31 as a float, so only
    // a comparison in double tells 2147483648.0f from a valid INT. A decimal of precision 7 and
    // scale 2 leaves five digits before the point, so 1234567 overflows it.
    const std::vector<Case> cases = {
        {"double past a short", VK_FLT, dbl(32767.5), int2, ERR_DATA_CVT_OVERFLOW, {}},
        {"double truncated toward zero", VK_FLT, dbl(-32767.9), int2, 0, i16(-32767)},
        {"float 2^31 into an INT", VK_FLT, flt(2147483648.0f), int4, ERR_DATA_CVT_OVERFLOW, {}},
        {"float just inside an INT", VK_FLT, flt(2147483520.0f), int4, 0, i32(2147483520)},
        {"double past a float", VK_FLT, dbl(1e39), flt4, ERR_DATA_CVT_OVERFLOW, {}},
        {"float widened", VK_FLT, flt(1.5f), flt8, 0, dbl(1.5)},
        {"int narrowed past a short", VK_INT, i32(70000), int2, ERR_DATA_CVT_OVERFLOW, {}},
        {"short sign-extended", VK_INT, i16(-3), int4, 0, i32(-3)},
        {"int to double", VK_INT, i32(-7), flt8, 0, dbl(-7.0)},
        {"int to decimal", VK_INT, i32(42), dec72, 0, dec("42", 0, 7, 2)},
        {"int past a decimal", VK_INT, i32(1234567), dec72, ERR_DATA_CVT_OVERFLOW, {}},
        {"decimal to int", VK_DEC, dec("-1234", 2, 6, 2), int4, 0, i32(-12)},
        {"decimal to double", VK_DEC, dec("125", 1, 4, 1), flt8, 0, dbl(12.5)},
        {"text cut to a fixed CHAR", VK_CHAR, text("abcdefghij"), chr4, 0, text("abcd")},
        {"text blank-filled", VK_CHAR, text("ab"), chr4, 0, text("ab  ")},
        {"VARCHAR drops trailing blanks", VK_CHAR, text("abcdefgh  "), var20, 0, text("abcdefgh")},
        {"OID into BIN(8)", VK_OID, i32(1), bin8, ERR_CANNOT_CVT_DATA, {}},
        {"OID of 8 bytes", VK_OID, dbl(3.0), bin8, 0, dbl(3.0)},
        {"OID into BIN(4)", VK_OID, dbl(3.0), bin4, ERR_CANNOT_CVT_DATA, {}},
        {"OID into an INT", VK_OID, dbl(3.0), int4, ERR_SQL_INTERNAL, {}},
    };
    for (const Case& c : cases) {
        Buffer b(200);
        // Kind and length share the 16 bits, the kind on top, so they can be joined with a plain
        // OR.
        const auto tc = static_cast<std::uint16_t>(c.kind | c.value.size());
        EXPECT_EQ(exPutValue(st, &b.rb, 1, tc, c.value.data(), &c.target), c.rc) << c.what;
        if (c.rc != 0) continue;
        // The stored entry has the target's kind without its COLMAP bits, and the length actually
        // stored. The VARCHAR case therefore expects VK_CHAR | 8, neither 20 nor the
        // variable-length bit.
        EXPECT_EQ(b.entry(), (c.target.kind & VK_MASK) | c.stored.size()) << c.what;
        EXPECT_EQ(bytesOf(b.value(), c.stored.size()), c.stored) << c.what;
    }
}

TEST_F(PutValue, NullsAndTheCapacity) {
    const ColMap notNull{3, VK_INT, 4, 0, 0, 0}, nullable{3, VK_INT, 4, 0, 0, 1};
    // The array is indexed by column - 1, so column 3 meets the NOT NULL target and column 1 a
    // nullable one.
    const ColMap targets[3] = {nullable, nullable, notNull};
    Buffer a(200);
    a.rb.nCols = 3;
    EXPECT_EQ(exPutValue(st, &a.rb, 3, VK_NULL, nullptr, targets), ERR_INS_NULL_ON_NONULL_COL);
    // The error names the column passed to the call, which lets a user find the offending value.
    EXPECT_EQ(st->err.values[0], 3);
    EXPECT_EQ(exPutValue(st, &a.rb, 1, VK_NULL, nullptr, targets), 0);
    EXPECT_EQ(leGet16(a.rb.current), VK_NULL);

    // A value that would reach the capacity exactly is refused; one byte
    // less fits.
    const auto v = text("12345678");
    // The entry takes 2 bytes and the text 8, so the row would end exactly at capacity 10 and is
    // refused; with 11 the same value is stored.
    Buffer full(2 + 8);
    EXPECT_EQ(exPutValue(st, &full.rb, 1, VK_CHAR | 8, v.data(), nullptr), ERR_RBUF_FULL);
    Buffer fits(2 + 8 + 1);
    EXPECT_EQ(exPutValue(st, &fits.rb, 1, VK_CHAR | 8, v.data(), nullptr), 0);
    EXPECT_EQ(fits.entry(), VK_CHAR | 8);
}

// The rows of a source in one buffer, the node that hands them out, and the
// fills of one reply buffer after another until the node ends.
class FillRows : public exeval::EvalSession {
protected:
    void SetUp() override {
        // A fatal failure inside a called function only leaves that function, so both calls are
        // wrapped to stop the set-up here as well.
        ASSERT_NO_FATAL_FAILURE(EvalSession::SetUp());
        ASSERT_NO_FATAL_FAILURE(makeSources(2));
    }
    // Rows of source 1, in the node's buffer.
    void rows(const std::vector<std::vector<exeval::Raw>>& rs, int nCols) {
        RowBuffer* b = nullptr;
        ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, tab, &b), 0);
        b->nCols = static_cast<std::int16_t>(nCols);
        exResetWriteBuffer(b);
        for (const auto& r : rs) {
            // The estimate is one 2-byte entry per column, 2 more bytes, and the value bytes: a
            // row of 3 columns with 10 bytes of values counts as 18. Rows from the first one that
            // does not fit are left out, so the source may hold fewer rows than were generated.
            std::size_t size = 2 * r.size() + 2;
            for (const auto& v : r) size += v.bytes.size();
            if (static_cast<std::size_t>(b->cursor) + size >= static_cast<std::size_t>(b->capacity)) break;   // the buffer is full
            ASSERT_EQ(exStartRow(b), 0);
            unsigned char* p = b->nextRow;
            for (std::size_t c = 0; c < r.size(); ++c) {
                if (!r[c].bytes.empty()) std::memcpy(p, r[c].bytes.data(), r[c].bytes.size());
                p += r[c].bytes.size();
                // Entries are first written as kind | length, the form exLengthsToOffsets takes
                // below.
                lePut16(b->current + 2 * c, static_cast<std::uint16_t>(r[c].kind | r[c].bytes.size()));
            }
            // The cursor must advance while nextRow still marks where the values began; after the
            // next line the difference would be zero.
            b->cursor += static_cast<std::int32_t>(p - b->nextRow);
            b->nextRow = p;
        }
        int done = 0;
        ASSERT_EQ(exLengthsToOffsets(st, b->data, b->nCols, b->count, &done), 0);
        // The end status travels with the buffer, so the node has no further rows once these are
        // handed out.
        b->status = 41;
        node.exTyp = EX_FETCHFIRST;
        node.rowBuf = b;
        // Fields that name source 1 look up their row through this entry, so it must be the buffer
        // the node steps through.
        tab->entry[1] = b;
    }
    // Every fill until the end: each reply's bytes, rows, answer, status,
    // carry and recorded error, as one text.
    std::string fills(int capacity, int nFld, const std::uint8_t* pairs, ProjField* fields) {
        // Rewinds the source to its first row, so that a second run over the same rows starts
        // where the first one did.
        exResetRowBuffer(node.rowBuf, node.rowBuf->count);
        std::vector<unsigned char> room(static_cast<std::size_t>(capacity) + 16);
        RowBuffer reply{};
        reply.data = room.data();
        reply.capacity = capacity;
        // Both live across the loop: carry tells the next fill about a row that did not fit into
        // the last one.
        std::int16_t status = 0, carry = 0;
        std::string out;
        // The bound keeps a fill that makes no progress from hanging the test.
        for (int call = 0; call < 2000; ++call) {
            exResetWriteBuffer(&reply);
            st->err.code = 0;
            st->err.values[0] = st->err.values[1] = 0;
            // Neither row ids nor target columns are asked for, so the values go into the reply
            // unconverted.
            const int rc = exFillRows(st, &reply, 0, &status, &carry, nFld, pairs, fields, &node, nullptr);
            out += "rc " + std::to_string(rc) + " rows " + std::to_string(reply.count) + " status " +
                   std::to_string(status) + " carry " + std::to_string(carry) + " error " + std::to_string(st->err.code) +
                   "/" + std::to_string(st->err.values[0]) + "/" + std::to_string(st->err.values[1]) + " [" +
                   std::string(reinterpret_cast<const char*>(reply.data), static_cast<std::size_t>(reply.nextRow - reply.data)) + "]\n";
            // A fill with no rows is still followed by another while carry is set, since a row is
            // then waiting for the next buffer.
            if (rc != 0 || status != 0 || (reply.count == 0 && carry == 0)) break;
        }
        return out;
    }
    ExScan node{};
};

// A projection of source columns only takes the fill's column loop; it
// gives the replies of the general loop, which the same columns named by
// (source, column) pairs take: over generated rows of NULLs, integers,
// floats and texts up to 1,500 bytes, columns of a second source's row, the
// row-present column, a column past the row (refused) and reply buffers from
// one that takes no row to many rows.
TEST_F(FillRows, AColumnProjectionFillsAsTheGeneralLoopDoes) {
    // The fixed seed makes a failing case number reproducible; adding or removing a pick changes
    // the cases that follow.
    std::mt19937 rng(6537);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto value = [&]() -> exeval::Raw {
        switch (pick(6)) {
        case 0: return exeval::rawNull();
        case 1: return exeval::rawInt(static_cast<std::int32_t>(rng()), pick(2) == 0 ? 2 : 4);
        case 2: return exeval::rawDouble(pick(1000) / 7.0);
        case 3: return exeval::rawText(std::string(static_cast<std::size_t>(pick(4) == 0 ? 200 + pick(1300) : pick(12)), 'a' + pick(26)));
        case 4: return exeval::rawText("", VK_BIN);
        default: return exeval::rawText(std::to_string(pick(100000)));
        }
    };
    int compared = 0, refused = 0, carried = 0;
    for (int n = 0; n < 400; ++n) {
        const int nCols = 1 + pick(5);
        std::vector<std::vector<exeval::Raw>> rs(static_cast<std::size_t>(pick(40)));
        for (auto& r : rs)
            for (int c = 0; c < nCols; ++c) r.push_back(value());
        exFreeRowBuffer(tab, tab->entry[2]);
        ASSERT_NO_FATAL_FAILURE(setRow(2, {value(), value()}));
        ASSERT_NO_FATAL_FAILURE(rows(rs, nCols));
        const int nFld = 1 + pick(6);
        std::vector<ProjField> fields(static_cast<std::size_t>(nFld));
        std::vector<std::uint8_t> pairs;
        for (ProjField& f : fields) {
            f = ProjField{};
            f.kind = PF_COLUMN;
            f.rtSource = static_cast<std::uint8_t>(pick(3) == 0 ? 2 : 1);
            f.rtColumn = static_cast<std::uint8_t>(1 + pick(f.rtSource == 2 ? 2 : nCols));
            if (pick(30) == 0) f.rtColumn = EX_COL_ROW_PRESENT;
            // Source 1 has nCols columns and source 2 has two, so nCols + 3, at least 4, lies past
            // the row of either.
            if (pick(60) == 0) f.rtColumn = static_cast<std::uint8_t>(nCols + 3);
            pairs.push_back(f.rtSource);
            pairs.push_back(f.rtColumn);
        }
        // One case in five gets a buffer with room for the entries and at most 39 bytes more,
        // which forces refused and carried rows; the others range from 64 to 8063 bytes.
        const int capacity = pick(5) == 0 ? 2 * nFld + pick(40) : 64 + pick(8000);
        SCOPED_TRACE(testing::Message() << "case " << n << " columns " << nCols << " fields " << nFld << " capacity " << capacity);
        // Passing pairs without fields selects the general loop, and fields without pairs the
        // column loop.
        const std::string general = fills(capacity, nFld, pairs.data(), nullptr);
        const std::string columns = fills(capacity, nFld, nullptr, fields.data());
        ASSERT_EQ(columns, general);
        ++compared;
        // A case counts as refused when none of its fills ended with a clear error code, so one
        // that failed after a good first fill is not counted.
        if (general.find("error 0/") == std::string::npos) ++refused;
        if (std::count(general.begin(), general.end(), '\n') > 2) ++carried;
    }
    // The counts guard the generator: if it stopped producing refusals or rows left over, the
    // comparison would still pass but prove little.
    EXPECT_EQ(compared, 400);
    EXPECT_GT(refused, 10);
    EXPECT_GT(carried, 50);   // rows left for the next fill
}

}  // namespace
