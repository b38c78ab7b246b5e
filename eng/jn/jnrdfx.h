// A test fixture for the journal's readers: a database block with a formatted
// journal of small files, and helpers that lay journal blocks into the ring
// and the files by hand, so that readers can be tried on exactly the images
// (intact or damaged) a test needs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnstart.h"
#include "testutil/tutempdir.h"

class JnReadFixture : public ::testing::Test {
protected:
    static constexpr int kFiles = 1;
    static constexpr int kBlocks = 64;
    static constexpr int kRing = 8;

    void SetUp() override { startJournal(kFiles, kBlocks, kRing); }
    void TearDown() override {
        jnStop(&act);
        dbReleaseDatabase(dbm);
    }

    void startJournal(int files, int blocks, int ring) {
        ASSERT_EQ(dbAllocDcca(1 << 20, &dbm), 0);
        act.mark = DB_ACT_MARK;
        act.dbm = dbm;
        rb.mark = RB_MARK;
        act.rb = &rb;
        ASSERT_EQ(dbInitPools(&act, dbm), 0);
        utInitSerial(&dbm->serial);   // as the database start does
        std::memset(nameTab, 0, sizeof nameTab);
        for (int i = 0; i < files; ++i) {
            std::string p = dir.file("j" + std::to_string(i) + ".JNL");
            std::strncpy(nameTab[i], p.c_str(), JN_NAME_MAX - 1);
        }
        JnStartArgs a = jnDefaultStartArgs();
        a.names = nameTab;
        a.nFiles = files;
        a.blocksPerFile = blocks;
        a.ringBlocks = ring;
        a.format = 1;
        ASSERT_EQ(jnStart(&act, a, nullptr), 0);
        jc = jnCtl(&act);
        ASSERT_NE(jc, nullptr);
    }

    // A block image stamped with the status stamp, used bytes from payload.
    std::vector<unsigned char> blockImage(const std::vector<unsigned char>& payload) const {
        std::vector<unsigned char> b(JN_BLOCK, 0);
        utSerialEncode(jc->stamp, b.data());
        utSerialEncode(jc->stamp, b.data() + JN_PAYLOAD_END);
        lePut16(b.data() + 8, static_cast<std::uint16_t>(payload.size()));
        std::memcpy(b.data() + JN_PAYLOAD_OFF, payload.data(), payload.size());
        return b;
    }

    // Starts a new current block holding image, as the writer would.
    JournalAddress pushBlock(const std::vector<unsigned char>& image) {
        jc->cur = jnAddrAdd(&act, jc->cur, 1);
        jc->curRing = (jc->curRing + 1) % jc->nRing;
        std::memcpy(jc->ringStart + static_cast<std::size_t>(jc->curRing) * JN_BLOCK, image.data(), JN_BLOCK);
        jc->freeBlocks -= 1;
        if (jc->emptySlots > 0) jc->emptySlots -= 1;
        jc->curClosed = 0;
        return jc->cur;
    }

    // Writes a block image into the journal file (not through the ring).
    void fileBlock(JournalAddress a, const std::vector<unsigned char>& image) {
        ASSERT_EQ(plFileWrite(jc->files[jnAddrFile(a)].fd, image.data(), JN_BLOCK,
                              static_cast<std::int64_t>(jnAddrBlock(a)) * JN_BLOCK),
                  0);
    }

    // Lets the ring forget every block but the current one.
    void ringMovesOn() { jc->emptySlots = jc->nRing - 1; }

    TuTempDir dir;
    dbMain* dbm = nullptr;
    db_act act{};
    RB rb{};
    JournalControl* jc = nullptr;
    char nameTab[JN_MAX_FILES][JN_NAME_MAX];
};
