/*
 * Builds pages by hand and holds smPageCheck and smPageDump to their return codes and exact trace
 * text. One test takes a page that balances and upsets it by a single byte; the other feeds pages
 * whose mark, fsEnd or slot offset must be refused.
 */
#include "eng/check/smchk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eng/page/pagefmt.h"
#include "ut/src/uttrace.h"

namespace {

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

// The sink keeps the address of out, so a Trace must stay where it was built; its destructor takes
// the sink away before the string dies.
struct Trace {
    std::string out;
    Trace() { utSetTraceSink(collect, &out); }
    ~Trace() { utSetTraceSink(nullptr, nullptr); }
};

TEST(SmPageCheck, FreshAndSharedHeaderPagesPass) {
    alignas(8) unsigned char pg[PG_PAGE_SIZE];
    pageInitBlank(pg, PAGE_MARK_DATA, 0, 7);
    pageFormatSpace(pg);
    EXPECT_EQ(smPageCheck(pg), 0);
    // One shared-header record of 10 data bytes under a 6-byte header.
    lePut16(pg + 72, 6);
    // Ends count from the header's start: 10 - 6 gives a 4-byte integer, 16 - 10 gives six
    // characters.
    lePut16(pg + 74, 0x2000 | 10);
    lePut16(pg + 76, 0x1000 | 16);
    pgPut16(pg, PGO_FSBEG, 72 + 6 + 10);
    pgPut16(pg, PGO_CSEND, 72 + 6 + 10);
    pgPut16(pg, PGO_FSEND, 4080);
    pgPut16(pg, PGO_SLOT0, 0x2000 | 78);
    pgPut16(pg, PGO_NBFREE, 4082 - 2 - 72 - 6 - 10);
    lePut32(pg + 78, 7);
    std::memcpy(pg + 82, "abcdef", 6);
    EXPECT_EQ(smPageCheck(pg), 0);
    Trace t;
    pgPut16(pg, PGO_NBFREE, 4082 - 2 - 72 - 6 - 10 + 1);  // a flipped bit
    EXPECT_EQ(smPageCheck(pg), -1);
    EXPECT_EQ(t.out, "PAGE is BAD\n");
    pgPut16(pg, PGO_NBFREE, 4082 - 2 - 72 - 6 - 10);
    t.out.clear();
    EXPECT_EQ(smPageDump(pg), 0);
    EXPECT_NE(t.out.find("number of slots = 1\n"), std::string::npos);
    EXPECT_NE(t.out.find("#0   flag : ALC SH     nC=2 Len=10 I4=7 C6=abcdef \n"), std::string::npos) << t.out;
}

TEST(SmPageCheck, PePageAndWildFieldsAreRefused) {
    alignas(8) unsigned char pg[PG_PAGE_SIZE];
    pageFormatPe(pg, 0, 252, OID{3, 0, 0, 0}, Serial{0x60000000, 0});
    Trace t;
    // The dump accepts this page's mark, but fsEnd 0 would mean 2041 slots, over the limit of 256.
    EXPECT_EQ(smPageDump(pg), -3);
    EXPECT_EQ(t.out, "error on fsEnd = 0 !\n");
    EXPECT_EQ(smPageCheck(pg), -4);
    pageInitBlank(pg, PAGE_MARK_DATA, 0, 7);
    pageFormatSpace(pg);
    // The value is even, so it is the range that refuses it.
    pgPut16(pg, PGO_FSEND, 0xFFFE);
    EXPECT_EQ(smPageCheck(pg), -3);
    pageFormatSpace(pg);
    pgPut16(pg, PGO_FSEND, 4080);
    pgPut16(pg, PGO_SLOT0, 4000);  // a record that would cross fsBeg
    pgPut16(pg, PGO_FSBEG, 100);
    EXPECT_EQ(smPageCheck(pg), -5);
}

}  // namespace
