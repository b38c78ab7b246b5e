// The SQL engine's operand fetch and long-value match: operands of every
// kind from constants, row images and source rows; what the fetch refuses;
// MATCH and CASE MATCH over inline and stored long values; and the file
// object functions through a statement.
#include "sql/ex/excallbk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sql/ex/excond.h"
#include "sql/ex/exevalfx_test.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exfntestkit.h"
#include "sql/ex/exudf.h"
#include "sql/sv/svci.h"
#include "testutil/tutempdir.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"

namespace {

using namespace exeval;

// A long-value operand: the header and, for an inline value, its bytes.
std::vector<unsigned char> longValue(const std::string& text, bool inlineBytes = true) {
    // The vector is the 20 byte header plus the text when inline, so "inline text" (11 bytes)
    // gives 31 bytes. Everything starts as zero, which leaves the table id at zero and, when the
    // bytes are not inline, the blob id too.
    std::vector<unsigned char> v(EX_LONG_HEADER + (inlineBytes ? text.size() : 0), 0);
    // Eight 0xFF bytes in the blob id are what exBlobMatch compares against to decide that the
    // bytes follow the header instead of being read through the session.
    if (inlineBytes) std::memset(v.data(), 0xFF, 8);
    // The length sits right behind the 8 byte id and counts the text alone, without the header.
    lePut32(v.data() + 8, static_cast<std::uint32_t>(text.size()));
    if (inlineBytes && !text.empty()) std::memcpy(v.data() + EX_LONG_HEADER, text.data(), text.size());
    return v;
}

// Fixture for calls made straight to the fetch and the match. The session, the statement st and
// the source table tab come from EvalSession; the pool is added here because both functions take
// their memory from the caller.
class Callbacks : public EvalSession {
protected:
    // Holds the copies that fetched CHAR, BIN, BLOB and OID fields point to. It is released only
    // in TearDown, so a cell stays readable for the whole test, even after later fetches.
    Pool pool{};
    void TearDown() override {
        // The pool goes first, while the session of the base fixture is still up.
        utPoolFree(pool.head);
        EvalSession::TearDown();
    }
    // Fetches the operand at word position pos of the program with the row
    // context given.
    int fetch(const std::vector<std::uint64_t>& prog, std::int32_t* pos, EvalEntry* e, std::intptr_t count = 0,
              void* values = nullptr, void* dir = nullptr, void* map = nullptr) {
        // The fetch takes the last three contexts by address, so they need variables of their own.
        // With dir left null, values is read as a SourceTable; with a directory it is the byte
        // image of a row.
        void* c3 = values;
        void* c4 = dir;
        void* c5 = map;
        // The field count travels as an integer inside a pointer, the form in which exBlobPageGet
        // casts ctx2 back.
        return exBlobPageGet(evtest::blk(prog), &pool, pos, e, st, reinterpret_cast<void*>(count), &c3, &c4, &c5);
    }
};

// Reads one program from front to back. The position is set once and then moved only by the
// fetches, so an operand that consumed too many or too few words would make the following checks
// fail.
TEST_F(Callbacks, ConstantsOfEveryKind) {
    // The constant is stored with all 12 bytes of the decimal, while the check further down
    // compares only the utDecLen bytes that carry the value.
    const PackedDecimal d = evtest::dec("12345", 2, 7, 2);
    std::vector<unsigned char> decBytes(12, 0);
    std::memcpy(decBytes.data(), &d, 12);
    const unsigned char oid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<unsigned char> lv = longValue("inline text");
    evtest::Builder b;
    // The operator is word 0 and the eight constants are words 1 to 8, so the tenth fetch is the
    // first one with nothing left to read.
    b.op(PDOP_EQ).i(-7).f(2.5).value(VK_DEC, decBytes).s("abc").b("x\x01y").oid(oid).value(VK_NULL, {}).value(
        VK_BLOB, lv);
    const auto prog = b.build();
    std::int32_t pos = 0;
    EvalEntry e{};
    // An operator word fills only flag and op; the cell stays zeroed by the memset at the start of
    // the fetch.
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.flag, PD_W_OP);
    EXPECT_EQ(e.op, PDOP_EQ);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.flag, PD_W_OD);
    EXPECT_EQ(vcInt(e.cell), -7);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(vcDouble(e.cell), 2.5);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.cell.kind, VK_DEC);
    EXPECT_EQ(std::memcmp(e.cell.payload, &d, static_cast<std::size_t>(utDecLen(&d))), 0);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(e.cell)), static_cast<std::size_t>(e.cell.length)),
              "abc");
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.cell.kind, VK_BIN);
    // The length is 3 because the control byte in the middle counts like the others: binary values
    // go by their length and not by a terminator.
    EXPECT_EQ(e.cell.length, 3);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.cell.kind, VK_OID);
    EXPECT_EQ(std::memcmp(vcPtr(e.cell), oid, 8), 0);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.cell.kind, VK_NULL);
    ASSERT_EQ(fetch(prog, &pos, &e), 0);
    EXPECT_EQ(e.cell.kind, VK_BLOB);
    // The whole stored value, so that a match never reads past its bytes.
    EXPECT_EQ(e.cell.length, static_cast<std::int16_t>(lv.size()));
    EXPECT_EQ(fetch(prog, &pos, &e), ERR_PD_INVALID_OPR);   // past the program
}

// Fetches fields through the column map, where map[i] is the column that field i answers to. The
// map is deliberately out of order, so a fetch that took the column number as a field index would
// deliver the wrong value.
TEST_F(Callbacks, FieldsOfARowImage) {
    const PackedDecimal d = evtest::dec("995", 1, 5, 1);
    std::vector<unsigned char> decBytes(reinterpret_cast<const unsigned char*>(&d),
                                        reinterpret_cast<const unsigned char*>(&d) + utDecLen(&d));
    // The fields are 2, 4, 2, utDecLen, 4, 0, 1 and 2 bytes long. INT appears in each of its three
    // widths and FLT in its short one, so the widening to 4 and 8 bytes shows in the expected
    // lengths.
    const RowImage row({rawInt(-5, 2), rawFloat(1.5f), rawText("xy"), {VK_DEC, decBytes}, rawInt(70000),
                        rawNull(), rawInt(-3, 1), rawText("ab", VK_BIN)});
    // Columns 130 and 2 differ only above the low seven bits.
    std::vector<std::uint8_t> map = {3, 130, 1, 7, 200, 9, 252, 12};
    // Expected kind and length are those of the cell after conversion and not those of the field:
    // column 252 is a 1 byte INT in the row and a 4 byte one in the cell. Columns 2 and 4 have no
    // field and give NULL with length 0.
    const struct {
        int column;
        std::uint16_t kind;
        std::int16_t length;
        double number;      // INT and FLT
        std::string text;   // CHAR and BIN
    } cases[] = {
        {3, VK_INT, 4, -5, ""},     {130, VK_FLT, 8, 1.5, ""}, {1, VK_CHAR, 2, 0, "xy"},
        {200, VK_INT, 4, 70000, ""}, {9, VK_NULL, 0, 0, ""},   {252, VK_INT, 4, -3, ""},
        {12, VK_BIN, 2, 0, "ab"},    {2, VK_NULL, 0, 0, ""},   {4, VK_NULL, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // A program of a single column operand; the word carries the column number, and the map
        // turns it into a field.
        const auto prog = evtest::Builder().col(c.column).build();
        std::int32_t pos = 0;
        EvalEntry e{};
        // The count is the length of the map, which bounds the search for the column. The casts
        // only fit the untyped context pointers; the fetch itself reads the row and does not write
        // it.
        ASSERT_EQ(fetch(prog, &pos, &e, static_cast<std::intptr_t>(map.size()),
                        const_cast<unsigned char*>(row.values.data()), const_cast<unsigned char*>(row.dir.data()),
                        map.data()),
                  0)
            << c.column;
        EXPECT_EQ(e.flag, PD_W_OC);
        EXPECT_EQ(e.cell.kind, c.kind) << c.column;
        EXPECT_EQ(e.cell.length, c.length) << c.column;
        if (c.kind == VK_INT) {
            EXPECT_EQ(vcInt(e.cell), c.number) << c.column;
        } else if (c.kind == VK_FLT) {
            EXPECT_EQ(vcDouble(e.cell), c.number) << c.column;
        }
        if (c.kind == VK_CHAR || c.kind == VK_BIN) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(e.cell)), 2), c.text);
            // A copy: the row may move before the evaluation ends.
            EXPECT_FALSE(vcPtr(e.cell) >= row.values.data() && vcPtr(e.cell) < row.values.data() + row.values.size());
        }
    }
    // The decimal field keeps its own length.
    const auto prog = evtest::Builder().col(7).build();
    std::int32_t pos = 0;
    EvalEntry e{};
    ASSERT_EQ(fetch(prog, &pos, &e, 8, const_cast<unsigned char*>(row.values.data()),
                    const_cast<unsigned char*>(row.dir.data()), map.data()),
              0);
    EXPECT_EQ(e.cell.kind, VK_DEC);
    EXPECT_EQ(e.cell.length, utDecLen(&d));
    EXPECT_EQ(std::memcmp(e.cell.payload, &d, decBytes.size()), 0);
    // Without a map only column 0 has a value.
    for (int c : {0, 1, 3}) {
        // Values and directory are still passed, yet without the map no field can be tied to a
        // column. Columns 1 and 3 therefore turn NULL although the same row delivered both above,
        // and column 0 is the INT 0.
        const auto p2 = evtest::Builder().col(c).build();
        pos = 0;
        ASSERT_EQ(fetch(p2, &pos, &e, 8, const_cast<unsigned char*>(row.values.data()),
                        const_cast<unsigned char*>(row.dir.data()), nullptr),
                  0);
        EXPECT_EQ(e.cell.kind, c == 0 ? VK_INT : VK_NULL) << c;
    }
    // The offset is the sum of the lengths before the field: nothing for field 0, and for field 4
    // the INT of 2, the FLT of 4, the text of 2 and the decimal.
    EXPECT_EQ(exFieldOffset(row.dir.data(), 0), 0);
    EXPECT_EQ(exFieldOffset(row.dir.data(), 4), 2 + 4 + 2 + static_cast<int>(decBytes.size()));
}

// Each row has one field whose directory word is well formed but whose length or kind fieldValue
// does not accept. INT takes 1, 2 or 4 bytes, FLT 4 or 8, DEC 2 to 12, and a kind without a case
// of its own ends in the default branch.
TEST_F(Callbacks, FieldsOfLengthsTheirKindCannotHave) {
    const struct {
        Raw field;
        int code;
    } cases[] = {
        {rawInt(1, 3), ERR_PD_INV_INT},
        {{VK_FLT, std::vector<unsigned char>(6, 0)}, ERR_PD_INV_FLT},
        {{VK_DEC, std::vector<unsigned char>(13, 0)}, ERR_PD_UNDEF_COL},
        {{0x7000, std::vector<unsigned char>(4, 0)}, ERR_PD_UNDEF_COL},
    };
    // The single field answers to column 1, so the lookup succeeds and the error can come only
    // from the conversion of the value.
    std::uint8_t map[1] = {1};
    for (const auto& c : cases) {
        const RowImage row({c.field});
        const auto prog = evtest::Builder().col(1).build();
        std::int32_t pos = 0;
        EvalEntry e{};
        EXPECT_EQ(fetch(prog, &pos, &e, 1, const_cast<unsigned char*>(row.values.data()),
                        const_cast<unsigned char*>(row.dir.data()), map),
                  c.code);
    }
}

// Source operands take two words, the source number and then the column number. The test covers
// values, a NULL, the widening of a short float, the row-present column and both ways the operand
// can fail.
TEST_F(Callbacks, ColumnsOfSourceRows) {
    ASSERT_NO_FATAL_FAILURE(makeSources(2));
    ASSERT_NO_FATAL_FAILURE(setRow(1, {rawInt(11, 2), rawText("src one")}));
    ASSERT_NO_FATAL_FAILURE(setRow(2, {rawNull(), rawDouble(-0.25), rawFloat(4.0f)}));
    evtest::Builder b;
    // Six operands fill words 0 to 11. The last one asks for EX_COL_ROW_PRESENT, which is answered
    // from the state of the source and not from a field of its row.
    for (auto [s, c] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {2, EX_COL_ROW_PRESENT}})
        b.word(static_cast<std::uint16_t>(PD_W_OS | s)).word(static_cast<std::uint16_t>(c));
    // Source 2 has three columns, so column 9 fails in exGetColumn and the fetch hands that code
    // on unchanged.
    b.word(PD_W_OS | 2).word(9);   // no such column
    b.word(PD_W_OS | 1);           // the column word is missing
    const auto prog = b.build();
    std::int32_t pos = 0;
    EvalEntry e{};
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    // Both words of the operand are consumed by one fetch.
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(e.cell.kind, VK_INT);
    EXPECT_EQ(vcInt(e.cell), 11);
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(e.cell)), 7), "src one");
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    EXPECT_EQ(e.cell.kind, VK_NULL);
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    EXPECT_EQ(vcDouble(e.cell), -0.25);
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    // The field was stored as a 4 byte float; the cell always holds a double, hence 8.
    EXPECT_EQ(e.cell.length, 8);
    EXPECT_EQ(vcDouble(e.cell), 4.0);
    ASSERT_EQ(fetch(prog, &pos, &e, 0, tab), 0);
    EXPECT_EQ(vcInt(e.cell), 1);   // the source has a current row
    // This fetch fails after both of its words were read, so the position has moved on to word 14
    // and the next call meets the truncated operand. There the source word is read and the column
    // word, at 15, lies past the program.
    EXPECT_EQ(fetch(prog, &pos, &e, 0, tab), ERR_SQL_INTERNAL);
    EXPECT_EQ(fetch(prog, &pos, &e, 0, tab), ERR_PD_INVALID_OPR);

    // A row image under test reads outer columns from the statement's sources.
    const RowImage row({rawInt(5)});
    std::uint8_t map[1] = {1};
    // The condition compares column 1 of the row image with column 1 of source 1. Because a
    // directory is passed, the source operand cannot use ctx3, which holds the row, and goes
    // through the execution record of st instead.
    const auto outer = evtest::Builder().op(PDOP_LT).col(1).word(PD_W_OS | 1).word(1).build();
    std::int16_t holds = 0;
    ASSERT_EQ(exTestCondition(evtest::blk(outer), st, reinterpret_cast<void*>(std::intptr_t{1}), 1,
                              const_cast<unsigned char*>(row.values.data()),
                              const_cast<unsigned char*>(row.dir.data()), map, &holds),
              0);
    EXPECT_EQ(holds, 1);   // 5 < 11
}

// Damages a valid program in one place per case and fetches the word that depends on that place. A
// broken program area is reported as an invalid operator, a broken constant as an invalid operand.
TEST_F(Callbacks, MalformedProgramsAreRefused) {
    // Word 0 is the operator, word 1 the text and word 2 the integer; the byte offset s + 2 in the
    // cases is therefore the operand word of "abc".
    auto prog = evtest::Builder().op(PDOP_EQ).s("abc").i(1).build();
    PredBlock* b = reinterpret_cast<PredBlock*>(prog.data());
    // Offsets such as doff count from this base and not from the start of the PredBlock.
    unsigned char* base = pdBase(b);
    const struct {
        const char* what;
        void (*damage)(PredBlock*, unsigned char*);
        int at;      // the word fetched
        int code;
    } cases[] = {
        {"program past the block", [](PredBlock* p, unsigned char*) { p->hoff = p->tlen; }, 0, ERR_PD_INVALID_OPR},
        {"entry beyond the directory",
         [](PredBlock* p, unsigned char* s) { pdPutU16(s + 2, static_cast<std::uint16_t>(PD_W_OD | (p->doff + 8))); },
         1, ERR_PD_INVALID_OPD},
        {"odd entry offset",
         [](PredBlock* p, unsigned char* s) { pdPutU16(s + 2, static_cast<std::uint16_t>(PD_W_OD | (p->doff + 3))); },
         1, ERR_PD_INVALID_OPD},
        {"text length past its slot",
         [](PredBlock* p, unsigned char* s) {
             // The low 12 bits of the first directory entry say where the slot of "abc" starts.
             // The slot opens with its own length word, so writing 200 there makes the text claim
             // far more than the slot holds while the directory stays intact.
             const int start = pdGetU16(s + p->doff) & 0xFFF;
             pdPutU16(s + p->doff + start, 200);
         },
         1, ERR_PD_INVALID_OPD},
        {"end offset past the area",
         [](PredBlock* p, unsigned char* s) { pdPutU16(s + p->doff + 2, VK_CHAR | 0xFF0); }, 1, ERR_PD_INVALID_OPD},
        {"used length past the block", [](PredBlock* p, unsigned char*) { p->tlen2 = p->tlen + 8; }, 1,
         ERR_PD_INVALID_OPD},
        {"a kind no constant has",
         [](PredBlock* p, unsigned char* s) {
             // Only the kind bits change and the low 12 bits are put back, so the offset check
             // passes and the kind alone causes the refusal. This entry belongs to the integer,
             // which is why word 2 is fetched.
             pdPutU16(s + p->doff + 4, static_cast<std::uint16_t>(0x7000 | (pdGetU16(s + p->doff + 4) & 0xFFF)));
         },
         2, ERR_PD_INVALID_OPD},
    };
    // Each case starts from this untouched copy, so that the damage of one case does not reach the
    // next.
    const std::vector<std::uint64_t> good = prog;
    for (const auto& c : cases) {
        prog = good;
        // Block and base are taken again after the assignment, because a vector may move its
        // storage when it is assigned to.
        b = reinterpret_cast<PredBlock*>(prog.data());
        base = pdBase(b);
        c.damage(b, base);
        std::int32_t pos = c.at;
        EvalEntry e{};
        EXPECT_EQ(fetch(prog, &pos, &e), c.code) << c.what;
    }
}

// Inline long values: the cases of the match modes, the blank tail, and
// what is refused.
TEST_F(Callbacks, MatchOverInlineValues) {
    // The blank tail is the least obvious rule: the value ends in "end", which leaves three
    // characters of "end  " matched, and the remaining two are blanks, so it counts as found. With
    // "end x" the rest contains an x and it does not. "aaab" with "aab" needs the failure table,
    // since the third a must keep part of the match instead of starting over.
    const struct {
        std::string value;
        std::string pattern;
        int mode;
        int found;
    } cases[] = {
        {"a clip of ABC and more", "abc", 0, 1}, {"a clip of ABC and more", "abc", 1, 0},
        {"a clip of ABC and more", "ABC", 1, 1}, {"a clip of aBc", "AbC", 0, 1},
        {"bytes \x01\x02", "\x01\x02", 2, 1},    {"bytes \x01\x02", "\x02\x01", 2, 0},
        {"the very end", "end  ", 0, 1},         {"the very end", "end x", 0, 0},
        {"aaab", "aab", 1, 1},                   {"", "abc", 0, 0},
        {"text", "", 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> lv = longValue(c.value);
        ValueCell cell{};
        // The cell length covers header and inline bytes together; exBlobMatch subtracts the 20
        // bytes of the header to see how much text can really follow.
        vcSetPtr(cell, VK_BLOB, lv.data(), static_cast<std::int16_t>(lv.size()));
        // Starting from -1 shows that the call sets the result itself, also for the empty pattern,
        // where it returns before looking at the value.
        std::int32_t found = -1;
        ASSERT_EQ(exBlobMatch(st, &pool, &cell, c.pattern.data(), static_cast<std::int32_t>(c.pattern.size()), c.mode,
                              &found),
                  0)
            << c.value << "/" << c.pattern;
        EXPECT_EQ(found, c.found) << c.value << "/" << c.pattern << " mode " << c.mode;
    }
    // The empty value (no blob) is not read; a header claiming more inline
    // bytes than the value holds is refused.
    std::vector<unsigned char> empty(EX_LONG_HEADER, 0);
    ValueCell cell{};
    vcSetPtr(cell, VK_BLOB, empty.data(), EX_LONG_HEADER);
    std::int32_t found = -1;
    // The null statement proves that no stored read is tried: a zero id with length 0 returns
    // before the session is needed.
    EXPECT_EQ(exBlobMatch(nullptr, &pool, &cell, "x", 1, 0, &found), 0);
    EXPECT_EQ(found, 0);
    std::vector<unsigned char> lv = longValue("abc");
    // The header now claims 4000 bytes while only 3 follow it, which the comparison with the cell
    // length must catch before the search runs.
    lePut32(lv.data() + 8, 4000);
    vcSetPtr(cell, VK_BLOB, lv.data(), static_cast<std::int16_t>(lv.size()));
    EXPECT_EQ(exBlobMatch(st, &pool, &cell, "x", 1, 0, &found), ERR_BLOB_INV_BLOB);
    // A cell of 12 bytes cannot hold the 20 byte header, so it is refused before the header is
    // even copied.
    vcSetPtr(cell, VK_BLOB, lv.data(), 12);
    EXPECT_EQ(exBlobMatch(st, &pool, &cell, "x", 1, 0, &found), ERR_BLOB_INV_BLOB);
}

// MATCH and CASE MATCH as the evaluator runs them in the SQL engine's mode.
TEST_F(Callbacks, MatchOperatorsThroughTheEvaluator) {
    const std::vector<unsigned char> lv = longValue("Holiday clips: BEACH, mountains");
    const struct {
        int op;
        std::string pattern;
        int holds;
    } cases[] = {{PDOP_MATCH, "beach", 1}, {PDOP_CASEMATCH, "beach", 0}, {PDOP_CASEMATCH, "BEACH", 1},
                 {PDOP_MATCH, "desert", 0}};
    for (const auto& c : cases) {
        const auto prog = evtest::Builder().op(c.op).value(VK_BLOB, lv).s(c.pattern).build();
        std::int16_t holds = -1;
        // Value and pattern are both constants, so the row image, its directory and the map can
        // all be null.
        ASSERT_EQ(exTestCondition(evtest::blk(prog), st, nullptr, 1, nullptr, nullptr, nullptr, &holds), 0);
        EXPECT_EQ(holds, c.holds) << c.pattern;
    }
}

// Stored long values on a started database: read piece by piece, with an
// occurrence across the boundary of two pieces.
class StoredMatch : public ExDb {
protected:
    using ExDb::ExDb;
    Pool pool{};
    void TearDown() override {
        utPoolFree(pool.head);
        ExDb::TearDown();
    }
    // Stores the text as a blob owned by the SYSTABLE catalog table and returns the 20 byte header
    // that a row would hold for it. The engine's handle is given back before returning, so a later
    // match opens the value on its own.
    std::vector<unsigned char> store(const std::string& text) {
        const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLE];
        CiTableId table{};
        table.oid = t.tbId;
        std::memcpy(table.ver, t.tbVer, sizeof table.ver);
        OID id{};
        std::int32_t group = 0;
        EXPECT_EQ(ciPutBb(s->rb, &table, &id, static_cast<std::int32_t>(text.size()),
                          const_cast<char*>(text.data()), 5, &group),
                  0)
            << where();
        EXPECT_EQ(ciFreeBbCb(s->rb, group, 1), 0) << where();
        std::vector<unsigned char> header(EX_LONG_HEADER, 0);
        std::memcpy(header.data(), &id, 8);
        lePut32(header.data() + 8, static_cast<std::uint32_t>(text.size()));
        // Only the table's oid has a place in the header, at byte 12. That is enough for the read,
        // as searchStored fills in just the oid of its CiTableId.
        std::memcpy(header.data() + 12, &table.oid, 8);
        return header;
    }
    int match(const std::vector<unsigned char>& header, const std::string& pattern, int mode, std::int32_t* found) {
        ValueCell cell{};
        // The cell ends with the header: no bytes follow it, and the length inside the header may
        // exceed the cell because the value is not inline.
        vcSetPtr(cell, VK_BLOB, header.data(), EX_LONG_HEADER);
        return exBlobMatch(st, &pool, &cell, pattern.data(), static_cast<std::int32_t>(pattern.size()), mode, found);
    }
};

TEST_F(StoredMatch, PiecesOfAStoredValue) {
    // "needle" begins three bytes before the end of the first piece.
    std::string text(EX_MATCH_PIECE - 3, '.');
    text += "NEEDLE";
    text += std::string(5000, '-');
    text += "tail";
    const std::vector<unsigned char> big = store(text);
    const std::vector<unsigned char> small = store("a short stored value ending in end");
    // The big value has 9003 bytes and is read as 3996, 3996 and 1011. "tail  " checks the blank
    // tail after the last piece, and "end " does so in a value that fits in one piece, where the
    // earlier "ending" must not leave a stale position.
    const struct {
        const std::vector<unsigned char>* value;
        std::string pattern;
        int mode;
        int found;
    } cases[] = {
        {&big, "needle", 0, 1}, {&big, "needle", 1, 0}, {&big, "NEEDLE", 1, 1}, {&big, "tail  ", 0, 1},
        {&big, "hay", 0, 0},    {&small, "STORED", 0, 1}, {&small, "end ", 1, 1}, {&small, "start", 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t found = -1;
        ASSERT_EQ(match(*c.value, c.pattern, c.mode, &found), 0) << c.pattern << " " << where();
        EXPECT_EQ(found, c.found) << c.pattern << " mode " << c.mode;
    }
    // A value the engine does not have ends the match with its code.
    std::vector<unsigned char> gone = small;
    // Changing one byte of the id makes it name a value that was not stored; byte 7 with the blob
    // kind stays as it was.
    gone[0] ^= 0x55;
    std::int32_t found = -1;
    EXPECT_NE(match(gone, "x", 0, &found), 0);
    // After an error the result is 0 and not the -1 it started with, so a caller never sees an
    // undefined answer.
    EXPECT_EQ(found, 0);
}

// User files linked as file objects.
class FileObjects : public StoredMatch {
protected:
    // Hands the DB_USRFO setting to the database fixture; the pool and its release are inherited
    // from StoredMatch.
    FileObjects() : StoredMatch("FODB", "DB_USRFO = 1") {}
};

// Links a real file as a blob and asks three functions about it: the name as it was stored, the
// length of the file and the resolved name.
TEST_F(FileObjects, FunctionsThroughTheStatement) {
    // Removes the directory at the end of the test, so the file exists for all the calls below.
    TuTempDir dir;
    const std::string path = dir.path() + "/clip.avi";
    {
        // The inner block closes the stream, which flushes all 1234 bytes before FILELEN looks at
        // the file.
        std::ofstream f(path, std::ios::binary);
        f << std::string(1234, 'v');
    }
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLE];
    CiTableId table{};
    table.oid = t.tbId;
    std::memcpy(table.ver, t.tbVer, sizeof table.ver);
    OID id{};
    std::int32_t group = 0;
    // What is handed over is the path and not the content of the file, and the kind argument
    // differs from the one store() uses for ordinary values.
    ASSERT_EQ(ciPutBb(s->rb, &table, &id, static_cast<std::int32_t>(path.size()), const_cast<char*>(path.data()), 8,
                      &group),
              0)
        << where();
    ASSERT_EQ(ciFreeBbCb(s->rb, group, 1), 0);
    // Only the id is filled in; the length field stays 0, so the 1234 expected from FILELEN can
    // come only from the file itself.
    std::string ref(EX_LONG_HEADER, '\0');
    std::memcpy(ref.data(), &id, 8);

    udfInstallSessionServices();
    exfntest::Call call;
    call.frame.context = st;
    ASSERT_EQ(call(exfntest::fn("FILENAME"), {call.S(ref, VK_BLOB)}), 0) << where();
    EXPECT_EQ(call.s(), path);
    ASSERT_EQ(call(exfntest::fn("FILELEN"), {call.S(ref, VK_BLOB)}), 0) << where();
    EXPECT_EQ(call.i(), 1234);
    // realpath resolves symbolic links, so this name may differ from path when the temporary
    // directory is reached through one. FILENAME is compared with the stored path, UNCNAME with
    // the resolved one.
    char canonical[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), canonical), nullptr);
    ASSERT_EQ(call(exfntest::fn("UNCNAME"), {call.S(ref, VK_BLOB)}), 0) << where();
    EXPECT_EQ(call.s(), canonical);
}

}  // namespace
