/*
 * Compiles predicate texts with utGetPred, captures what the dump writes to standard error and
 * compares it with expected text, in full or in part. Constraint headings take another path, so
 * one test installs a trace sink and checks both outputs. The capture and the sink are shared by
 * the whole process: each capture has to be fetched before the next begins, and the sink is taken
 * out again after use.
 */
#include "ut/src/utpddump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ut/src/utpdkey.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uttrace.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The pointer b leads into the object's own buf, so a copied Pred would still refer to the
// original; pass it by reference.
struct Pred {
    alignas(8) unsigned char buf[4096];
    PredBlock* b = reinterpret_cast<PredBlock*>(buf);
    explicit Pred(const char* text, std::vector<std::uint8_t> keys = {}, int unique = 0) {
        std::int16_t len = 0;
        // A failed compile is recorded here, but the test goes on with whatever buf holds.
        EXPECT_EQ(0, utGetPred(text, buf, sizeof buf, &len, static_cast<std::int16_t>(keys.size()),
                               static_cast<std::int16_t>(unique), keys.data(), PD_DIR_ASC));
    }
};

// Starts its own capture, so it cannot be called while another is open.
std::string body(const PredBlock* b, int indent = 0) {
    CaptureStderr();
    utDumpPredBody(b, indent);
    return GetCapturedStderr();
}

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(PredDump, SimplePredicate) {
    Pred p("#1 == 5");
    const std::string want =
        "-- operation\n"
        "00 (OP,=)\n"
        "01 (OC, 1)\n"
        "02 (OD, 0x000a)\n"
        "-- data area\n"
        "cd len 4\n"
        "01 (000a) (INT ,4) -->05 00 00 00 " + std::string(40, ' ') + "....\n"
        "---- end of pred dump\n";
    EXPECT_EQ(want, body(p.b));
    // Without key columns no key heading may appear.
    EXPECT_EQ(0, count(body(p.b), "key"));
}

TEST(PredDump, KeysAndIndent) {
    // Column 1 is the key, so its two bounds become the start and stop keys. The directory of 6 is
    // (1 + 2) * 2 bytes: entry 0, the column and the closing marker, which prints as (BIN ,0).
    Pred p("#1 >= 3 && #1 < 9 && #2 != 0", {1});
    const std::string s = body(p.b, 1);
    EXPECT_NE(std::string::npos, s.find("        -- start key\n        cd len 6\n        01 (INT ,4) -->03 00 00 00"));
    EXPECT_NE(std::string::npos, s.find("        -- stop key\n"));
    EXPECT_EQ(0, count(s, "extra"));
    EXPECT_NE(std::string::npos, s.find("        02 (BIN ,0) -->"));
}

TEST(PredDump, CatalogProbe) {
    // Equality on both columns of a unique key gives a start key alone: no stop key, no program
    // and no data. The key follows the column list {1, 3}, not the text, and each string is one
    // blank longer than its constant, 18 + 1 and 8 + 1.
    Pred p("#3 == 'ANNA    ' && #1 == 'ORDERS            '", {1, 3}, 2);
    const std::string want =
        "-- start key\n"
        "cd len 8\n"
        "01 (CHAR,19) -->\n"
        "  4f 52 44 45 52 53 20 20 - 20 20 20 20 20 20 20 20   ORDERS          \n"
        "  20 20 20                                               \n"
        "02 (CHAR,9) -->41 4e 4e 41 20 20 20 20 - 20                        ANNA     \n"
        "03 (BIN ,0) -->\n"
        "-- data area\n"
        "cd len 0\n"
        "---- end of pred dump\n";
    EXPECT_EQ(want, body(p.b));
}

TEST(PredDump, NoProgramNoOperationHeading) {
    Pred p("#1 == 4", {1});
    const std::string s = body(p.b);
    EXPECT_EQ(0, count(s, "-- operation"));
    EXPECT_EQ(1, count(s, "-- start key"));
}

TEST(PredDump, HeaderAndBadBlocks) {
    CaptureStderr();
    EXPECT_EQ(1, utDumpPredAll(nullptr));
    EXPECT_EQ("NIL predicate\n", GetCapturedStderr());
    Pred p("#1 == 5");
    std::vector<unsigned char> bad(p.buf, p.buf + 64);
    // One wrong mark character is enough for the header to be refused.
    bad[0] = 'X';
    CaptureStderr();
    EXPECT_EQ(1, utDumpPredAll(reinterpret_cast<PredBlock*>(bad.data())));
    EXPECT_EQ("Invalid predicate\n", GetCapturedStderr());
    CaptureStderr();
    EXPECT_EQ(0, utDumpPredHeader(p.b, 0));
    const std::string h = GetCapturedStderr();
    EXPECT_NE(std::string::npos, h.find("---- Predicate ----\nstart addr(0x"));
    EXPECT_NE(std::string::npos, h.find("mark(DPDP) \tnecol(   0) \ttlen(  48) \ttlen2(  44) \n"));
    EXPECT_NE(std::string::npos, h.find("ooff(   0) \thoff(   6) \tdoff(   8) \ntgcd(   0,    0) \t"));
}

TEST(PredDump, Bytes) {
    struct Case {
        int n;
        const char* want;
    } cases[] = {
        {16, "41 42 43 44 45 46 47 48 - 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n  "},
        {20, "\n  41 42 43 44 45 46 47 48 - 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n  "
             "51 52 53 54                                         QRST\n"},
        {10, "41 42 43 44 45 46 47 48 - 49 4a                     ABCDEFGHIJ\n"},
    };
    const char* text = "ABCDEFGHIJKLMNOPQRST";
    // The text of every line starts in the same column.
    for (const Case& c : cases) {
        CaptureStderr();
        utDumpBytes(text, c.n);
        EXPECT_EQ(c.want, GetCapturedStderr()) << c.n;
    }
    CaptureStderr();
    utDumpBytes("\x01\x7f", 2);
    // 46 blanks are 14 absent bytes at 3 columns, the gap of 2 and the 2 of the separator; 0x7f
    // comes through unchanged.
    EXPECT_EQ("01 7f " + std::string(46, ' ') + ".\x7f\n", GetCapturedStderr());
}

TEST(PredDump, CopyDumpsTheSame) {
    Pred p("#1 IN (3 [10 20] 7) && #2 LIKE 'a%'", {1});
    // Only tlen bytes are copied, so a body that needed more would differ. The header could not be
    // compared this way, since it prints the block's address.
    std::vector<unsigned char> copy(p.buf, p.buf + p.b->tlen);
    EXPECT_EQ(body(p.b), body(reinterpret_cast<PredBlock*>(copy.data())));
}

std::string traced;
void sink(const char* text, std::size_t len, void*) { traced.append(text, len); }

TEST(PredDump, ConstraintSet) {
    Pred t("#1 > 0");
    Pred c1("#1 < 100");
    Pred c2("#1 != 50");
    // Three words take 6 bytes; 8 keeps the first block on a multiple of 8.
    std::vector<unsigned char> set(8);
    auto put = [&](const Pred& p) {
        const int at = static_cast<int>(set.size());
        set.insert(set.end(), p.buf, p.buf + p.b->tlen);
        return at;
    };
    const int tOff = put(t);
    const int cOff = put(c1);
    // Has to follow c1 directly: no word records its offset.
    put(c2);
    pdPutU16(set.data(), static_cast<std::uint16_t>(tOff));
    pdPutU16(set.data() + 2, 0);
    // The minus sign announces the second block behind c1.
    pdPutU16(set.data() + 4, static_cast<std::uint16_t>(-cOff));
    traced.clear();
    utSetTraceSink(sink, nullptr);
    CaptureStderr();
    utDumpPredSet(set.data(), 2);
    const std::string s = GetCapturedStderr();
    // Later traces must not reach this test's string.
    utSetTraceSink(nullptr, nullptr);
    EXPECT_EQ(3, count(s, "---- Predicate ----"));
    EXPECT_EQ("***** dump table predicate *****\n***** dump column 1 predicate *****\n"
              "***** dump column 2 predicate *****\n",
              traced);
    // Only the second block of column 2 holds this operator, so it proves that block was reached.
    EXPECT_EQ(1, count(s, "00 (OP,<>)"));
}

}  // namespace
