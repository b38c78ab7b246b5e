/*
 * Checks the journal dumps by their trace text and result codes. The fixture redirects the trace
 * into a string and resets the dump settings, chain() builds a block with two linked records for
 * slot 3, and the tests walk it backwards, forwards and by page.
 */
#include "eng/jn/jndump.h"

#include <gtest/gtest.h>

#include <string>

#include "eng/jn/jnrdfx.h"
#include "eng/jn/jnrec.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

class JnDump : public JnReadFixture {
protected:
    void SetUp() override {
        JnReadFixture::SetUp();
        old = utSetTraceSink(collect, &out);
        // The filter and level outlive a test, so each one starts from known values.
        jnDumpSetPage(-1, -1);
        jnDumpSetLevel(3);
    }
    void TearDown() override {
        utSetTraceSink(old, nullptr);
        JnReadFixture::TearDown();
    }
    // Slot 3's chain: a PGUD at offset 16, then a FLAG of the given width.
    void chain(int flagLen) {
        // Room for a PGUD of 60 bytes and a FLAG with three values of up to 4 bytes: 60 + 52 + 12
        // = 124.
        std::vector<unsigned char> p(52 + 8 + 52 + 12, 0);
        unsigned char* a = p.data();
        jnInitHead(a, 60, JN_PGUD);
        lePut16(a + JNH_TXIDX, 3);
        lePut16(a + JNH_FN, 2);
        lePut32(a + JNH_PN, 7);
        lePut16(a + JNH_DATAOFF, 100);
        lePut16(a + JNH_DATALEN, 4);
        for (int i = 0; i < 8; ++i) a[52 + i] = static_cast<unsigned char>(0x10 + i);
        unsigned char* b = p.data() + 60;
        jnInitHead(b, static_cast<std::uint32_t>(52 + 3 * flagLen), JN_FLAG);
        lePut16(b + JNH_TXIDX, 3);
        lePut16(b + JNH_FN, 2);
        lePut32(b + JNH_PN, 8);
        lePut16(b + 48, 200);
        lePut16(b + 50, static_cast<std::uint16_t>(flagLen));
        b[52] = 0x06;
        b[53] = 0x04;
        b[54] = 0x01;
        // Taken before pushBlock, which makes the new block the current one; both records will lie
        // in it.
        JournalAddress blk = jnAddrAdd(&act, jc->cur, 1);
        lePut32(b + JNH_PVB, blk);
        lePut16(b + JNH_PVO, 16);
        pushBlock(blockImage(p));
        // The newest record is the FLAG, at 16 + 60 = 76.
        jc->tx[3] = JournalTxEntry{blk, blk, 76, 0};
    }
    std::string out;
    UtTraceSink old = nullptr;
};

}  // namespace

TEST_F(JnDump, SlotWithoutRecords) {
    EXPECT_EQ(jnDumpTx(&act, 5, 0), -908);
    EXPECT_EQ(out, "NO journal in tx.");
}

TEST_F(JnDump, ChainBackwardsWithTypeFields) {
    chain(1);
    ASSERT_EQ(jnDumpTx(&act, 3, 0), 0);
    EXPECT_NE(out.find("\n[1] Bno=12  Off=76\n-{FLAG} bno=12 off=76 JnLen=55 TxIdx=3 pvB=12 pvO=16"), std::string::npos) << out;
    EXPECT_NE(out.find("      Pg  fn=2 pn=8 "), std::string::npos);
    EXPECT_NE(out.find("        FlagOff=200 FlagLen=1\n        OLD_1B=0x0006  CLR_1M=0x0004  SET_1M=0x0001\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n[2] Bno=12  Off=16\n-{PGUD} bno=12 off=16 JnLen=60"), std::string::npos) << out;
    EXPECT_NE(out.find("         DataOff=100 DataLen=4\n"), std::string::npos);

    out.clear();
    jnDumpSetLevel(4);
    // The FLAG changes page 8 and is filtered out, yet its link must still lead to the PGUD.
    jnDumpSetPage(2, 7);   // only page 7 of file 2
    ASSERT_EQ(jnDumpTx(&act, 3, 0), 0);
    EXPECT_EQ(out.find("{FLAG}"), std::string::npos);
    // The body bytes 0x10 to 0x17 appear as two little-endian words.
    EXPECT_NE(out.find("\n                0x13121110 0x17161514\n"), std::string::npos) << out;

    out.clear();
    jnDumpSetPage(-1, -1);
    EXPECT_EQ(jnDumpTx(&act, 3, 1), 0);   // at most one record
    EXPECT_EQ(out.find("[2]"), std::string::npos);
}

TEST_F(JnDump, UnsupportedFlagWidthAndTheJournalsEnd) {
    chain(3);
    EXPECT_EQ(jnDumpTx(&act, 3, 0), -906);
    EXPECT_NE(out.find("Unsupported length 3\n"), std::string::npos);
    out.clear();
    // Level 1 leaves out the type's fields, so the width of 3 no longer stops the dump with -906.
    jnDumpSetLevel(1);
    // Forward from the first record: two records, then the current block's end.
    EXPECT_EQ(jnDumpForward(&act, jc->cur, 16, 0), -903);
    EXPECT_NE(out.find("{PGUD}"), std::string::npos);
    EXPECT_NE(out.find("{FLAG}"), std::string::npos);
    EXPECT_EQ(jnDumpPageChain(&act, jc->cur, 76, 0), 0);   // the FLAG's page has no earlier record
}
