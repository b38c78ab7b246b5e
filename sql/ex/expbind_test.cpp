// Binding host values and outer columns into blocks laid out by the
// predicate compiler's own allocation: key slots (the CHAR cut-off rule and
// the conversion's markers), data-area values read back by the evaluator,
// growth, the refusals of the measure pass, the OID reference, and the check
// of the parameter area.
#include "sql/ex/expbind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sql/ex/excond.h"
#include "sql/ex/exevalfx_test.h"
#include "ut/src/utcolval.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdopd.h"
#include "ut/src/uteval_testkit.h"

namespace {

using namespace exeval;

// Fixture for binding one block at a time. make lays a block, bind writes the values into it, and
// slot, value and holds read the result back. They all go through the block member, so after a
// bind that grew the block they look at the copy.
class Bind : public EvalSession {
protected:
    // bind passes the address of this pointer, so a growing bind replaces it. A test that wants to
    // know whether growth happened saves the pointer first and compares afterwards.
    PredBlock* block = nullptr;
    // One offset per run-time value, in the order of make's data list. The offsets count from the
    // block and not from an address, so they still hold in a grown copy.
    std::vector<std::int16_t> rtOffs;   // directory entry offsets of the run-time values
    int constOff = 0;                   // of the INT constant 42

    // A fatal assertion inside a helper only returns from that helper. The wrapper makes SetUp
    // stop too, so no test runs on a half-built session.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EvalSession::SetUp());
        ASSERT_NO_FATAL_FAILURE(makeSources(1));
    }

    // Lays a fresh block in the command's heap chain and forgets the last one. Each data entry is
    // a pair: {-2, n} stands for host value n, and {1, n} for column n of source 1. room is the
    // free space left for values, and constant decides whether the INT 42 goes into the data area.
    void make(const std::vector<KeySlot>& start, const std::vector<KeySlot>& stop, const std::vector<DataRef>& data,
              int room = 0, bool constant = true) {
        LaidBlock laid;
        ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, start, stop, data, room, &laid, constant));
        block = laid.block;
        rtOffs = laid.rtOffs;
        constOff = laid.constOff;
    }

    // The area is a view of bytes that p holds, so p has to outlive the call. A temporary in the
    // argument does, as it lives until the full expression ends.
    int bind(const ParamArea& p) { return exBindPredHosts(&block, p.area(), tab, s->heap, &st->exhp); }

    // The bytes and kind of entry j of the key section starting at from.
    std::string slot(int from, int j, std::uint16_t* kind = nullptr) const {
        // Word j holds the end of entry j in its low 12 bits and the kind in the bits above, and
        // the end of entry j - 1 is the start of entry j. For entry 1 the start comes from word 0,
        // the directory's length. With word 0 = 4 and word 1 = 8 plus the kind, the slot is bytes
        // 4 to 7 of the section.
        const unsigned char* sec = pdBase(block) + from;
        const int start = pdGetU16(sec + 2 * (j - 1)) & 0xFFF;
        const std::uint16_t w = pdGetU16(sec + 2 * j);
        if (kind != nullptr) *kind = w & VK_MASK;
        return std::string(reinterpret_cast<const char*>(sec + start), static_cast<std::size_t>((w & 0xFFF) - start));
    }
    // Takes the offset of a directory entry, not of the value, so it finds the value even when a
    // later bind has moved it. The cell starts zeroed, so a failed lookup does not hand back stray
    // bytes.
    ValueCell value(int off) const {
        ValueCell c{};
        EXPECT_EQ(utPdConstant(block, off, &c), 0);
        return c;
    }
    // Runs the evaluator over the bound block. The flag starts at -1, so a call that never sets it
    // cannot pass for false (0) or true (1).
    int holds() {
        std::int16_t f = -1;
        EXPECT_EQ(exTestCondition(block, st, nullptr, 1, tab, nullptr, nullptr, &f), 0);
        return f;
    }
};

// Checks that a key slot of fixed width takes texts of any length. Shorter ones are padded with
// blanks, the empty one to four blanks. In "ABC d" the cut part holds a 'd', which sorts above a
// blank, so the last kept blank becomes '!', the next character. "ABC  " loses only a blank and
// stays as it is.
TEST_F(Bind, CharKeySlotsAreCutAndRaisedOnlyAboveTheirText) {
    // A CHAR(4) key column; the host parameter is described as CHAR(3), so
    // its slot holds four bytes.
    const struct {
        std::string value;
        std::string slot;
    } cases[] = {
        {"AB", "AB  "},      {"ABC", "ABC "},   {"ABC ", "ABC "},   // fits: kept as it is
        {"ABC  ", "ABC "},   {"ABC d", "ABC!"},                       // cut: raised only above the text
        {"ABCDE", "ABCD"},   {"", "    "},
    };
    // Host value 1 stands in both the start and the stop key, so one bind has to fill both
    // sections with the same bytes.
    make({{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}}, {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}}, {});
    // One block serves all cases. Each bind must therefore overwrite the whole slot, or the
    // padding of a short text would show the text of the case before.
    for (const auto& c : cases) {
        ASSERT_EQ(bind(ParamArea({{SDT_CHR, textBytes(c.value)}})), 0) << c.value;
        std::uint16_t kind = 0;
        EXPECT_EQ(slot(block->stoff, 1, &kind), c.slot) << "'" << c.value << "'";
        EXPECT_EQ(kind, VK_CHAR);
        EXPECT_EQ(slot(block->spoff, 1), c.slot) << "'" << c.value << "'";
    }
}

// Checks that the slot's type decides the stored form, not the host value's. The 2-byte INT -7
// must be widened with its sign into four bytes, and the INT 3 must become the double 3.0 in the
// FLT slot.
TEST_F(Bind, NumericKeySlotsTakeTheColumnsTypeAndMarkers) {
    make({{SDT_INT, 4, keyHost(1, 1, SDT_INT, 4, KEY_OP_GEQ)}, {SDT_FLT, 8, keyHost(2, 2, SDT_FLT, 8)}}, {}, {});
    std::uint16_t kind = 0;
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(-7, 2)}, {SDT_INT, intBytes(3)}})), 0);
    std::string b = slot(block->stoff, 1, &kind);
    EXPECT_EQ(kind, VK_INT);
    EXPECT_EQ(static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(b.data()))), -7);
    b = slot(block->stoff, 2, &kind);
    EXPECT_EQ(kind, VK_FLT);
    double d = 0;
    // The string's bytes carry no alignment for a double, so they are copied out instead of being
    // read through a cast pointer.
    std::memcpy(&d, b.data(), 8);
    EXPECT_EQ(d, 3.0);
    // A bound beyond every INT becomes the conversion's marker, and the
    // next binding gives the slot its kind back.
    double huge = 1e20;
    // 1e20 is far above 2147483647, the largest 4-byte INT, so no INT in the slot could stand for
    // it. The outcome is told by the kind bits of the directory word, and only these are compared.
    std::vector<unsigned char> hb(8);
    std::memcpy(hb.data(), &huge, 8);
    ASSERT_EQ(bind(ParamArea({{SDT_FLT, hb}, {SDT_INT, intBytes(3)}})), 0);
    slot(block->stoff, 1, &kind);
    EXPECT_NE(kind, VK_INT);
    // The directory word still carries the marker of the last bind. A bind that took the kind it
    // found there as the slot's type would go wrong here.
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(5)}, {SDT_INT, intBytes(3)}})), 0);
    b = slot(block->stoff, 1, &kind);
    EXPECT_EQ(kind, VK_INT);
    EXPECT_EQ(static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(b.data()))), 5);
}

// Checks keys filled from the current row of source 1. keyColumn takes the slot's number, the
// source and the column. The 2-byte INT 9 is widened to the slot's four bytes, and "ABC d" is cut
// and raised just as a host text is.
TEST_F(Bind, OuterColumnsInKeys) {
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawInt(9, 2), rawText("ABC d"), rawNull()}));
    make({{SDT_INT, 4, keyColumn(1, 1, 1)}, {SDT_CHR, 3, keyColumn(2, 1, 2)}}, {}, {});
    // The block names no host value, so an empty parameter area is enough.
    ASSERT_EQ(bind(ParamArea()), 0);
    std::uint16_t kind = 0;
    const std::string b = slot(block->stoff, 1, &kind);
    EXPECT_EQ(kind, VK_INT);
    EXPECT_EQ(static_cast<std::int32_t>(leGet32(reinterpret_cast<const unsigned char*>(b.data()))), 9);
    EXPECT_EQ(slot(block->stoff, 2), "ABC!");
    // Column 3 of the row is NULL, which a key slot refuses. The code differs from the one for a
    // NULL host value, and in the data area a NULL column is accepted.
    make({{SDT_INT, 4, keyColumn(1, 1, 3)}}, {}, {});
    EXPECT_EQ(bind(ParamArea()), ERR_NULL_HOST);
}

// Binds four host values and three columns into one data area. Room for 256 bytes is more than
// they need, so the block must stay where it is.
TEST_F(Bind, DataAreaValuesAreReadBackByTheEvaluator) {
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawText("outer text"), rawInt(42, 2), rawFloat(0.5f)}));
    make({}, {}, {{-2, 1}, {-2, 2}, {-2, 3}, {-2, 4}, {1, 1}, {1, 2}, {1, 3}}, 256);
    PredBlock* const before = block;
    const PackedDecimal d = evtest::dec("12345", 2, 7, 2);
    // Only the bytes the decimal really uses go into the area, not the whole structure. The
    // comparison further down is limited to the same number of bytes.
    std::vector<unsigned char> db(reinterpret_cast<const unsigned char*>(&d),
                                  reinterpret_cast<const unsigned char*>(&d) + utDecLen(&d));
    float f = 2.5f;
    std::vector<unsigned char> fb(4);
    std::memcpy(fb.data(), &f, 4);
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(42, 2)}, {SDT_VAR, textBytes("host text")}, {SDT_FLT, fb},
                              {SDT_DEC, db}})),
              0);
    EXPECT_EQ(block, before);   // room enough: not grown
    EXPECT_EQ(holds(), 1);      // 42 = 42, the first value read by the evaluator
    ValueCell c = value(rtOffs[0]);
    EXPECT_EQ(c.kind, VK_INT);
    EXPECT_EQ(vcInt(c), 42);
    c = value(rtOffs[1]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(c)), static_cast<std::size_t>(c.length)), "host text");
    // The value went in as a 4-byte float and is read as a double. 2.5 and 0.5 have exact binary
    // forms, so comparing for equality is sound.
    EXPECT_EQ(vcDouble(value(rtOffs[2])), 2.5);
    c = value(rtOffs[3]);
    EXPECT_EQ(c.kind, VK_DEC);
    EXPECT_EQ(std::memcmp(c.payload, &d, db.size()), 0);
    c = value(rtOffs[4]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(c)), static_cast<std::size_t>(c.length)), "outer text");
    EXPECT_EQ(vcInt(value(rtOffs[5])), 42);
    EXPECT_EQ(vcDouble(value(rtOffs[6])), 0.5);

    // Binding again writes every value anew from the same place.
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(41)}, {SDT_CHR, textBytes("x")}, {SDT_FLT, fb}, {SDT_DEC, db}})), 0);
    EXPECT_EQ(holds(), 0);
    c = value(rtOffs[1]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(c)), static_cast<std::size_t>(c.length)), "x");
    c = value(rtOffs[4]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(c)), static_cast<std::size_t>(c.length)), "outer text");
}

// Leaves out the constant, so the condition compares the host text with the column's text. "other"
// is one byte longer than "same", so the second bind also has to place the column's value anew.
TEST_F(Bind, ADataAreaOfRunTimeValuesOnly) {
    // The first value starts right behind the directory.
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawText("same")}));
    make({}, {}, {{-2, 1}, {1, 1}}, 32, false);
    ASSERT_EQ(bind(ParamArea({{SDT_CHR, textBytes("same")}})), 0);
    EXPECT_EQ(holds(), 1);
    ASSERT_EQ(bind(ParamArea({{SDT_CHR, textBytes("other")}})), 0);
    EXPECT_EQ(holds(), 0);
}

// Starts with no free room at all, so the first bind has to replace the block. Later binds that
// need as much or less must keep the copy, or a statement run many times would use up heap with
// each run.
TEST_F(Bind, ABlockWithoutRoomGrowsOnce) {
    make({}, {}, {{-2, 1}, {-2, 2}}, 0);
    PredBlock* const first = block;
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(42)}, {SDT_CHR, textBytes(std::string(300, 'g'))}})), 0);
    EXPECT_NE(block, first);
    // tlen is the allocated size, rounded up to a multiple of 8, and tlen2 the part in use, which
    // must never pass it.
    EXPECT_EQ(block->tlen % 8, 0);
    EXPECT_GE(block->tlen, block->tlen2);
    EXPECT_EQ(holds(), 1);
    // rtOffs was filled for the old block and is used on the copy, so growing has to keep the
    // directory at the same offsets.
    EXPECT_EQ(value(rtOffs[1]).length, 300);
    // The same binding again, and a shorter one, fit the grown block.
    PredBlock* const grown = block;
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(42)}, {SDT_CHR, textBytes(std::string(300, 'g'))}})), 0);
    EXPECT_EQ(block, grown);
    ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(42)}, {SDT_CHR, textBytes("short")}})), 0);
    EXPECT_EQ(block, grown);
    EXPECT_EQ(value(rtOffs[1]).length, 5);
}

// A refusal must come before the first write. In each data case the first value, 42, is good and
// the second is not, so a bind that wrote as it went would leave 42 in place of the 7 bound
// before, and the image would differ.
TEST_F(Bind, RefusedValuesLeaveTheBlockUnwritten) {
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawNull(), {VK_OID, std::vector<unsigned char>(8, 1)}}));
    const struct {
        const char* what;
        ParamArea params;
        int code;
    } data[] = {
        {"TID in the data area", ParamArea({{SDT_INT, intBytes(42)}, {SDT_TID, std::vector<unsigned char>(8, 0)}}),
         ERR_PD_INVALID_HOST},
        {"NULL", ParamArea(ParamArea::Values{{SDT_INT, intBytes(42)}, {SDT_NULL, {}}}), ERR_PD_NULL_HOST},
        {"DEFAULT", ParamArea(ParamArea::Values{{SDT_INT, intBytes(42)}, {SDT_DEFAULT, {}}}), ERR_PD_DEFAULT_HOST},
        {"LONG VARCHAR", ParamArea({{SDT_INT, intBytes(42)}, {SDT_LCHR, textBytes("x")}}), ERR_PD_INVALID_HOST},
        {"a host number past the area", ParamArea({{SDT_INT, intBytes(42)}}), ERR_PD_INVALID_HOST},
        {"past 4095 bytes", ParamArea({{SDT_INT, intBytes(42)}, {SDT_CHR, textBytes(std::string(4090, 'z'))}}),
         ERR_HOST_TOO_LONG},
    };
    // In the last case the text alone takes 4090 of the 4095 bytes a data area can reach. The
    // remaining five are too few for the directory's 16-bit words, so the sum fails although the
    // text by itself would fit.
    for (const auto& c : data) {
        make({}, {}, {{-2, 1}, {-2, 2}}, 64);
        // A first good bind gives the slots known values, and the image is taken after it.
        ASSERT_EQ(bind(ParamArea({{SDT_INT, intBytes(7)}, {SDT_INT, intBytes(8)}})), 0);
        // The image covers tlen and not tlen2, so a stray write into the free room is noticed as
        // well.
        const std::vector<unsigned char> image(reinterpret_cast<unsigned char*>(block),
                                               reinterpret_cast<unsigned char*>(block) + block->tlen);
        PredBlock* const was = block;
        EXPECT_EQ(bind(c.params), c.code) << c.what;
        // The value that is too long also exceeds the 64 bytes of room. The unchanged pointer
        // shows that the refusal comes before the block is grown.
        EXPECT_EQ(block, was) << c.what;
        EXPECT_EQ(std::memcmp(block, image.data(), image.size()), 0) << c.what;
    }
    const struct {
        const char* what;
        std::int16_t type;
        int code;
    } keys[] = {{"NULL", SDT_NULL, ERR_PD_NULL_HOST}, {"DEFAULT", SDT_DEFAULT, ERR_PD_DEFAULT_HOST}};
    for (const auto& c : keys) {
        make({{SDT_INT, 4, keyHost(1, 1, SDT_INT, 4)}}, {}, {});
        EXPECT_EQ(bind(ParamArea(ParamArea::Values{{c.type, {}}})), c.code) << "key " << c.what;
    }
    // An OID column and a NULL column in the data area.
    make({}, {}, {{1, 2}, {1, 1}}, 64);
    // What a host value may not be, a column may: its OID and its NULL are both accepted in the
    // data area. The references are listed as column 2, then column 1, so rtOffs[0] is the OID.
    ASSERT_EQ(bind(ParamArea()), 0);
    EXPECT_EQ(value(rtOffs[0]).kind, VK_OID);
    EXPECT_EQ(value(rtOffs[1]).kind, VK_NULL);
}

TEST_F(Bind, MalformedParameterAreasAreRefusedBeforeAnyRead) {
    // Builds a sound area, of which most cases then spoil one field. With one value the directory
    // is two entries, 16 bytes: byte 4 holds the first value's offset, 16, and byte 12 the end of
    // that value.
    auto area = [](const std::vector<std::pair<std::int16_t, std::vector<unsigned char>>>& v) { return ParamArea(v); };
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"shorter than an entry", {1, 2, 3}},
        {"first offset not on an entry", [&] { auto b = area({{SDT_INT, intBytes(1)}}).bytes; lePut32(b.data() + 4, 12); return b; }()},
        {"first offset past the area", [&] { auto b = area({{SDT_INT, intBytes(1)}}).bytes; lePut32(b.data() + 4, 64); return b; }()},
        {"end offset past the area", [&] { auto b = area({{SDT_INT, intBytes(1)}}).bytes; lePut32(b.data() + 12, 200); return b; }()},
        {"end offsets running back",
         [&] {
             auto b = area({{SDT_CHR, textBytes("abcd")}, {SDT_INT, intBytes(1)}}).bytes;
             // Two values make a directory of 24 bytes, so "abcd" lies from 24 to 28. Setting the
             // second value's end, at byte 20, to 26 would give it a length of -2.
             lePut32(b.data() + 20, 26);
             return b;
         }()},
        {"INT of 3 bytes", area({{SDT_INT, intBytes(1, 3)}}).bytes},
        {"FLT of 5 bytes", area({{SDT_FLT, std::vector<unsigned char>(5, 0)}}).bytes},
        {"DEC of 13 bytes", area({{SDT_DEC, std::vector<unsigned char>(13, 0)}}).bytes},
        {"DATE of 8 bytes", area({{SDT_DATE, std::vector<unsigned char>(8, 0)}}).bytes},
    };
    make({}, {}, {{-2, 1}}, 64);
    for (const auto& c : cases) {
        // The area is put together by hand from the raw bytes, so the bind sees the spoiled
        // directory and the true length.
        const ExParamArea a{c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())};
        EXPECT_EQ(exBindPredHosts(&block, a, tab, s->heap, &st->exhp), ERR_PD_INVALID_HOST) << c.what;
    }
    // A block without host values reads no area at all.
    make({}, {}, {}, 0);
    // The same three bytes were refused above. Here the block has no slot to fill, so they are
    // never looked at.
    const std::vector<unsigned char> bad = {1, 2, 3};
    EXPECT_EQ(exBindPredHosts(&block, ExParamArea{bad.data(), 3}, tab, s->heap, &st->exhp), 0);
}

// The bind tells a block from an OID reference by the mark at its start, so both go through the
// same untyped holder. An eight-byte SDT_TID value is right here, although a data area refuses
// one.
TEST_F(Bind, OidReferencesAndOtherMarks) {
    OidHostRef ref{};
    std::memcpy(ref.mark, EX_OIDREF_MARK, 4);
    ref.hid = 1;
    void* holder = &ref;
    std::vector<unsigned char> oid = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(exBindPredHosts(&holder, ParamArea({{SDT_TID, oid}}).area(), tab, s->heap, &st->exhp), 0);
    EXPECT_EQ(std::memcmp(ref.oid, oid.data(), 8), 0);
    EXPECT_EQ(exBindPredHosts(&holder, ParamArea(ParamArea::Values{{SDT_NULL, {}}}).area(), tab, s->heap, &st->exhp), ERR_PD_NULL_HOST);
    // An OID has eight bytes, so a value of four is refused instead of being copied in part.
    EXPECT_EQ(exBindPredHosts(&holder, ParamArea({{SDT_TID, {1, 2, 3, 4}}}).area(), tab, s->heap, &st->exhp),
              ERR_PD_INVALID_HOST);
    // hid is still 1, and an empty area has no value 1.
    EXPECT_EQ(exBindPredHosts(&holder, ExParamArea{nullptr, 0}, tab, s->heap, &st->exhp), ERR_PD_INVALID_HOST);
    ref.hid = 0;   // a constant OID stays
    EXPECT_EQ(exBindPredHosts(&holder, ExParamArea{nullptr, 0}, tab, s->heap, &st->exhp), 0);
    // These bytes are still the ones of the first bind, so neither the refusals in between nor the
    // constant case has touched them.
    EXPECT_EQ(std::memcmp(ref.oid, oid.data(), 8), 0);

    char other[32] = "XXXX";
    holder = other;
    EXPECT_EQ(exBindPredHosts(&holder, ExParamArea{nullptr, 0}, tab, s->heap, &st->exhp), ERR_SQL_INTERNAL);
    // A holder that points to nothing, like a null holder, has nothing to bind and counts as
    // success. The cast in the last call is needed because a bare nullptr would fit both
    // overloads.
    holder = nullptr;
    EXPECT_EQ(exBindPredHosts(&holder, ExParamArea{nullptr, 0}, tab, s->heap, &st->exhp), 0);
    EXPECT_EQ(exBindPredHosts(static_cast<void**>(nullptr), ExParamArea{nullptr, 0}, tab, s->heap, &st->exhp), 0);
}

// Generated host values for the bind tests: now and then a text of 40 bytes
// and up to longExtra more, and every host type (SDT_BIN only withBin).
struct HostValues {
    // A reference, so that the generator and the test draw from one sequence. A copy would repeat
    // the numbers the test draws itself.
    std::mt19937& rng;
    int longExtra;
    bool withBin;
    // Gives 0 to n - 1. The division is unsigned, so the result is never negative; n must be above
    // 0.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    std::string text() {
        std::string t;
        // One text in four has 40 to 39 + longExtra bytes, so up to 339 with longExtra = 300. The
        // others have 0 to 8, the empty text among them.
        const int n = pick(4) == 0 ? 40 + pick(longExtra) : pick(9);
        // One character in four is a blank, so texts often end in blanks or have one just where a
        // slot cuts them, which is where padding and raising matter.
        for (int i = 0; i < n; ++i) t += pick(4) == 0 ? ' ' : static_cast<char>('a' + pick(3));
        return t;
    }
    std::pair<std::int16_t, std::vector<unsigned char>> value() {
        // Without SDT_BIN k runs from 0 to 10 and 10 falls to the default, SDT_TID. With it k runs
        // to 11, 10 is taken before the switch, and 11 becomes SDT_TID.
        const int k = pick(withBin ? 12 : 11);
        if (withBin && k == 10) return {SDT_BIN, textBytes(text())};
        switch (k) {
        case 0: return {SDT_NULL, {}};
        case 1: return {SDT_DEFAULT, {}};
        case 2: return {SDT_INT, intBytes(pick(2) == 0 ? pick(200) - 100 : static_cast<std::int32_t>(rng()), 4)};
        case 3: return {SDT_INT, intBytes(pick(60000) - 30000, 2)};
        case 4: { float f = static_cast<float>(pick(2000) - 1000) / 8; return {SDT_FLT, rawFloat(f).bytes}; }
        // Half of these are scaled by 1e300 and, unless they are 0, lie beyond any INT. The
        // largest, about 3.3e302, is still a finite double.
        case 5: { double d = (pick(2) == 0 ? 1e300 : 1.0) * (pick(2000) - 1000) / 3; return {SDT_FLT, rawDouble(d).bytes}; }
        case 6: return {SDT_CHR, textBytes(text())};
        case 7: return {SDT_VAR, textBytes(text())};
        case 8: return {SDT_CHR, textBytes(std::to_string(pick(2000) - 1000))};
        case 9: {
            // A text that reads as a number, from -1000 to 999, so slots of number types meet more
            // than letters.
            const std::string digits = std::to_string(pick(100000));
            const PackedDecimal d = evtest::dec(digits.c_str(), 2, 7, 2);
            return {SDT_DEC, std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(&d),
                                                       reinterpret_cast<const unsigned char*>(&d) + utDecLen(&d))};
        }
        default: return {SDT_TID, {1, 2, 3, 4, 5, 6, 7, 8}};
        }
    }
};

// A block of one host description is bound in one resolve; the same
// description in a block with a second, always valid one goes through the
// measure and write passes. Over generated values, types and slots (NULLs,
// DEFAULT, conversions that fail, texts cut and padded, FLT and INT widths,
// data areas that must grow or pass their reach) both give the same answer
// and the same bytes, and a refusal leaves the single block as it was.
TEST_F(Bind, OneDescriptionBindsAsTheTwoPassBindDoes) {
    // The seed is fixed and the numbers are drawn by plain remainder, so each run goes through the
    // same cases and a failing case number can be found again.
    std::mt19937 rng(20261218);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    HostValues gen{rng, 30, false};
    auto text = [&]() { return gen.text(); };
    auto hostValue = [&]() { return gen.value(); };
    auto outerValue = [&]() -> Raw {
        switch (pick(7)) {
        case 0: return rawNull();
        case 1: return rawInt(static_cast<std::int32_t>(rng()), 4);
        case 2: return rawInt(pick(60000) - 30000, 2);
        case 3: return rawFloat(static_cast<float>(pick(2000) - 1000) / 4);
        case 4: return rawDouble((pick(2000) - 1000) / 7.0);
        case 5: return rawText(text(), VK_BIN);
        default: return rawText(text());
        }
    };
    // CHAR columns are 1 to 8 long, so the texts of 40 bytes and more are cut and the short ones
    // often padded.
    auto keyType = [&](std::int16_t* sdt, std::int16_t* len) {
        switch (pick(3)) {
        case 0: *sdt = SDT_INT, *len = 4; break;
        case 1: *sdt = SDT_FLT, *len = 8; break;
        default: *sdt = SDT_CHR, *len = static_cast<std::int16_t>(1 + pick(8)); break;
        }
    };
    const std::int16_t ops[] = {KEY_OP_EQL, KEY_OP_GEQ, KEY_OP_GRT, KEY_OP_LES, KEY_OP_LEQ};
    // The data area is the last part of the block. tlen2 counts the header while doff counts from
    // behind it, so the header is taken off: with tlen2 = PD_HDR_LEN + 100 and doff = 60 the area
    // has 40 bytes.
    auto dataOf = [](const PredBlock* b) {
        const unsigned char* a = pdBase(b) + b->doff;
        return std::vector<unsigned char>(a, a + (b->tlen2 - PD_HDR_LEN - b->doff));
    };
    // The start section ends where the stop section begins. The slot under test lies in the start
    // section of both blocks, so the extra slot in the second block's stop section stays out of
    // the comparison.
    auto keyOf = [](const PredBlock* b) {
        const unsigned char* sec = pdBase(b) + b->stoff;
        return std::vector<unsigned char>(sec, sec + (b->spoff - b->stoff));
    };
    int bound = 0, refused = 0, grown = 0;
    for (int n = 0; n < 3000; ++n) {
        const bool outer = pick(2) == 0, key = pick(3) != 0;
        const int room = pick(2) == 0 ? 0 : 64;
        if (outer) {
            // The last round's row is released before a new one takes its place in source 1.
            exFreeRowBuffer(tab, tab->entry[1]);
            ASSERT_NO_FATAL_FAILURE(setRow(1, {outerValue()}));
        }
        ParamArea::Values values;
        if (!outer) values.push_back(hostValue());
        values.push_back({SDT_INT, intBytes(7)});
        const ParamArea p(values);
        // The INT 7 is the second value when a tested host value stands before it, and the only
        // one when the tested value is a column. Either way the extra slot gets a value that
        // cannot be refused.
        const int yHid = outer ? 1 : 2;
        std::int16_t sdt = 0, len = 0;
        keyType(&sdt, &len);
        const PredHostDesc x = outer ? keyColumn(1, 1, 1) : keyHost(1, 1, sdt, len, ops[pick(5)]);
        const KeySlot y{SDT_INT, 4, keyHost(1, yHid, SDT_INT, 4)};
        const DataRef xd{outer ? 1 : -2, 1};
        LaidBlock one, two;
        // The extra slot goes into a section the tested one does not use: the stop key beside a
        // start key, or a start key beside the data area. It only serves to give the second block
        // two descriptions.
        if (key) {
            ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{sdt, len, x}}, {}, {}, room, &one));
            ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{sdt, len, x}}, {y}, {}, room, &two));
        } else {
            ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {}, {}, {xd}, room, &one));
            ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {y}, {}, {xd}, room, &two));
        }
        const PredBlock* const before = one.block;
        const std::vector<unsigned char> image(reinterpret_cast<const unsigned char*>(before),
                                               reinterpret_cast<const unsigned char*>(before) + before->tlen2);
        const int r1 = exBindPredHosts(&one.block, p.area(), tab, s->heap, &st->exhp);
        const int r2 = exBindPredHosts(&two.block, p.area(), tab, s->heap, &st->exhp);
        SCOPED_TRACE(testing::Message() << "case " << n << " outer " << outer << " key " << key << " type " << sdt
                                        << "/" << len << " room " << room);
        // The extra slot cannot fail, so any refusal comes from the tested value and the codes
        // must match too, not only success and failure.
        ASSERT_EQ(r1, r2);
        if (r1 != 0) {
            ++refused;
            EXPECT_EQ(one.block, before);
            EXPECT_EQ(std::memcmp(one.block, image.data(), image.size()), 0);
            continue;
        }
        ++bound;
        if (key) EXPECT_EQ(keyOf(one.block), keyOf(two.block));
        else EXPECT_EQ(dataOf(one.block), dataOf(two.block));
        // The blocks differ in total size because of the extra slot, so the sizes of the data
        // areas are compared instead.
        EXPECT_EQ(one.block->tlen2 - one.block->doff, two.block->tlen2 - two.block->doff);
        EXPECT_LE(one.block->tlen2, one.block->tlen);
        if (one.block != before) ++grown;
    }
    // Both outcomes are met often enough to mean something.
    EXPECT_GT(bound, 1000);
    EXPECT_GT(refused, 300);
    EXPECT_GT(grown, 100);
}

}  // namespace

namespace {

using namespace exeval;

// A block image in storage of its own, so that another image can take the
// same address (what a kept slot is looked up by).
struct Stored {
    // Words of eight bytes give the block the alignment its header needs. 128 of them hold images
    // of up to 1024 bytes.
    std::vector<std::uint64_t> words = std::vector<std::uint64_t>(128);
    PredBlock* block() { return reinterpret_cast<PredBlock*>(words.data()); }
    // Puts another image at the same address. Clearing first keeps the tail of a longer image from
    // staying behind a shorter one, and the length check keeps the copy inside the storage.
    void take(const PredBlock* b) {
        ASSERT_LE(static_cast<std::size_t>(b->tlen), words.size() * 8);
        std::fill(words.begin(), words.end(), 0);
        std::memcpy(words.data(), b, static_cast<std::size_t>(b->tlen));
    }
    std::vector<unsigned char> bytes() { return std::vector<unsigned char>(reinterpret_cast<unsigned char*>(words.data()),
                                                                           reinterpret_cast<unsigned char*>(words.data()) + block()->tlen); }
};

// Adds the comparison of a bind through a memo with a long bind of a twin, both held in storage
// whose address stays the same from one image to the next.
class KeptBind : public Bind {
protected:
    // Binds kept (through memo) and a twin the long way; both must answer
    // alike and leave the same bytes.
    void both(ExBindMemo* memo, Stored* kept, Stored* twin, const ExParamArea& area, const char* what) {
        // The binds get local holders, so a block that was wrongly replaced would show in the
        // pointer checks below. A key slot has a fixed width, so binding one has no reason to grow
        // its block.
        void* k = kept->block();
        void* t = twin->block();
        const int rk = exBindPredHostsMemo(memo, &k, area, tab, s->heap, &st->exhp);
        const int rt = exBindPredHosts(&t, area, tab, s->heap, &st->exhp);
        ASSERT_EQ(rk, rt) << what;
        ASSERT_EQ(k, static_cast<void*>(kept->block())) << what;
        ASSERT_EQ(t, static_cast<void*>(twin->block())) << what;
        // Compared after refusals as well, where neither block may have been changed in a way the
        // other was not.
        EXPECT_EQ(kept->bytes(), twin->bytes()) << what;
    }
};

// A block of one key slot bound again and again with its kept slot (each
// outer row of a join, each execution of a look-up) gives the same answers
// and bytes as the long bind: over generated slots of every key type and
// section, host values of every type (NULL, DEFAULT, conversions that fail
// or give markers, texts cut, padded and raised), outer columns that change
// and turn NULL, and parameter areas that are malformed.
TEST_F(KeptBind, AKeptSlotBindsAsTheLongBindDoes) {
    std::mt19937 rng(20261219);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    HostValues gen{rng, 300, true};
    auto text = [&]() { return gen.text(); };
    auto hostValue = [&]() { return gen.value(); };
    auto outerValue = [&]() -> Raw {
        switch (pick(8)) {
        case 0: return rawNull();
        case 1: return rawInt(static_cast<std::int32_t>(rng()), 4);
        case 2: return rawInt(pick(60000) - 30000, 2);
        case 3: return rawFloat(static_cast<float>(pick(2000) - 1000) / 4);
        case 4: return rawDouble((pick(2000) - 1000) / 7.0);
        case 5: return rawText(text(), VK_BIN);
        // Three plain bytes under the decimal kind, not a decimal built by the library. What
        // counts is that both ways answer alike.
        case 6: return {VK_DEC, {1, 2, 3}};
        default: return rawText(text());
        }
    };
    const std::int16_t ops[] = {KEY_OP_EQL, KEY_OP_GEQ, KEY_OP_GRT, KEY_OP_LES, KEY_OP_LEQ};
    int kept = 0, refused = 0;
    for (int n = 0; n < 1500; ++n) {
        const bool outer = pick(2) == 0, inStop = pick(3) == 0;
        std::int16_t sdt = SDT_INT, len = 4;
        switch (pick(4)) {
        case 0: break;
        case 1: sdt = SDT_FLT, len = 8; break;
        case 2: sdt = SDT_CHR, len = static_cast<std::int16_t>(1 + pick(8)); break;
        // Between 200 and 399 bytes wide, while long texts run from 40 to 339, so a wide slot also
        // meets both padding and cutting.
        default: sdt = SDT_CHR, len = static_cast<std::int16_t>(200 + pick(200)); break;
        }
        const PredHostDesc x = outer ? keyColumn(1, 1, 1) : keyHost(1, 1, sdt, len, ops[pick(5)]);
        LaidBlock laid;
        if (inStop) ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {}, {{sdt, len, x}}, {}, pick(2) * 64, &laid));
        else ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{sdt, len, x}}, {}, {}, pick(2) * 64, &laid));
        Stored k, t;
        // Both start from the same image, so any later difference comes from the way they were
        // bound.
        ASSERT_NO_FATAL_FAILURE(k.take(laid.block));
        ASSERT_NO_FATAL_FAILURE(t.take(laid.block));
        ExBindMemo memo{};
        // The first bind finds the slot, the ones after it use it, with a
        // new value each time.
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "case " << n << " round " << round << " outer " << outer << " stop "
                                            << inStop << " type " << sdt << "/" << len);
            // Only the row changes between rounds. The memo may keep where the slot lies but never
            // the value, or the second round would write the old one.
            if (outer) {
                exFreeRowBuffer(tab, tab->entry[1]);
                ASSERT_NO_FATAL_FAILURE(setRow(1, {outerValue()}));
            }
            // An outer column's block is bound with the execution's
            // parameters too, which must be sound.
            ParamArea p(!outer ? ParamArea::Values{hostValue()}
                        : pick(2) == 0 ? ParamArea::Values{} : ParamArea::Values{{SDT_INT, intBytes(7)}});
            // Byte 12 is the end offset of the first value. 1 << 20 lies far past the area, so the
            // bind must refuse it even when the slot itself takes a column and the memo already
            // fits.
            if (pick(12) == 0 && p.bytes.size() > 8) lePut32(p.bytes.data() + 12, 1 << 20);   // an end past the area
            ASSERT_NO_FATAL_FAILURE(both(&memo, &k, &t, p.area(), "bind"));
            // Counts the rounds after the first that end with the memo still held for this block.
            // There are at most 1500 * 3 = 4500, and the test asks for more than 3000.
            if (round > 0 && memo.block == k.block()) ++kept;
            // both gives no code back, so the twin is bound once more with the same values just to
            // count the refusals. It writes the same bytes again and leaves the twin equal to the
            // kept block.
            void* probe = t.block();
            if (exBindPredHosts(&probe, p.area(), tab, s->heap, &st->exhp) != 0) ++refused;
        }
    }
    EXPECT_GT(kept, 3000);
    EXPECT_GT(refused, 500);
}

// A kept slot is used only for the layout it was found in: another block at
// the same address, or the same block with a header field, its description
// or a directory word the slot was found from changed, is bound the long way.
TEST_F(KeptBind, AKeptSlotIsNotUsedForAnotherLayout) {
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawInt(77)}));
    // Eight characters are more than either CHAR slot laid here can hold, so a bind with the wrong
    // width writes a different number of them and the bytes differ.
    const ParamArea p({{SDT_CHR, textBytes("ABCDEFGH")}});
    LaidBlock first, wider, inStop, outerKey, twoSlots;
    ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}}, {}, {}, 0, &first));
    ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 6)}}, {}, {}, 0, &wider));
    ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {}, {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}}, {}, 0, &inStop));
    ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{SDT_INT, 4, keyColumn(1, 1, 1)}}, {}, {}, 0, &outerKey));
    ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp, {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}},
                                     {{SDT_CHR, 3, keyHost(1, 1, SDT_CHR, 4)}}, {}, 0, &twoSlots));
    auto section = [](PredBlock* b) { return pdBase(b) + b->stoff; };
    const struct {
        const char* what;
        std::function<void(Stored*)> change;
    } cases[] = {
        {"a slot of another width", [&](Stored* s) { s->take(wider.block); }},
        {"the slot in the stop key", [&](Stored* s) { s->take(inStop.block); }},
        {"an outer column's slot", [&](Stored* s) { s->take(outerKey.block); }},
        {"two descriptions", [&](Stored* s) { s->take(twoSlots.block); }},
        {"the description's column length", [&](Stored* s) {
             // The description is copied out, changed and copied back, which needs no alignment of
             // its place in the block.
             PredHostDesc d;
             std::memcpy(&d, pdBase(s->block()) + s->block()->hoff, sizeof d);
             d.length = 2;
             std::memcpy(pdBase(s->block()) + s->block()->hoff, &d, sizeof d);
         }},
        {"the slot's end word", [&](Stored* s) {
             unsigned char* sec = section(s->block());
             // Takes two bytes off the slot's end, so a four-byte slot becomes two bytes wide. The
             // kind bits of the word stay as they are.
             pdPutU16(sec + 2, static_cast<std::uint16_t>(pdGetU16(sec + 2) - 2));
         }},
        {"the word before the slot", [&](Stored* s) {
             unsigned char* sec = section(s->block());
             // For the first slot this word is both the directory's length and the slot's start,
             // so the start moves two bytes towards the end.
             pdPutU16(sec, static_cast<std::uint16_t>(pdGetU16(sec) + 2));
         }},
        {"the section's directory length", [&](Stored* s) {
             unsigned char* sec = section(s->block());
             // A directory of two bytes holds only its own length word, so the slot's word at byte
             // 2 now lies outside it.
             pdPutU16(sec, 2);
         }},
        {"the data area's directory length", [&](Stored* s) {
             unsigned char* area = pdBase(s->block()) + s->block()->doff;
             // 0x0FFF is 4095, the largest value the 12 length bits can hold.
             pdPutU16(area, 0x0FFF);
         }},
        {"the stop key's start in the header", [&](Stored* s) { s->block()->spoff = s->block()->stoff; }},
    };
    for (const auto& c : cases) {
        Stored k, t;
        ASSERT_NO_FATAL_FAILURE(k.take(first.block));
        ExBindMemo memo{};
        void* h = k.block();
        ASSERT_EQ(exBindPredHostsMemo(&memo, &h, p.area(), tab, s->heap, &st->exhp), 0);
        // An empty memo goes the long way in any case, so without this check the cases could pass
        // without testing anything.
        ASSERT_EQ(memo.block, static_cast<void*>(k.block())) << "the slot is kept";
        // The change is made at the same address, so the memo's block pointer still matches and
        // only the comparison of the layout can turn it down.
        c.change(&k);
        // The twin is copied after the first bind and the change, so both blocks enter the second
        // bind with the same bytes.
        ASSERT_NO_FATAL_FAILURE(t.take(k.block()));
        ASSERT_NO_FATAL_FAILURE(both(&memo, &k, &t, p.area(), c.what));
    }
}

}  // namespace
