// A test fixture for the journal writer, the transactions and the requests
// that drive them: a started database block with a connection, its
// transaction slots, a formatted journal of small files and the temporary
// tables' state, and a reader of what the journal files hold.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtxn.h"
#include "eng/engut/engle.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnrec.h"
#include "eng/jn/jnstart.h"
#include "eng/jn/jnwrite.h"
#include "eng/tran/tranx.h"
#include "testutil/tutempdir.h"

struct JnFileRec {
    int type;
    int txIdx;
    std::uint32_t len;
    JournalAddress block;
    int off;
    JournalAddress pvB;
    int pvO;
    std::vector<unsigned char> head;   // the first up to 48 bytes
};

class JnWriteFixture : public ::testing::Test {
protected:
    int files = 2;
    int blocks = 64;
    int ring = 16;
    int slots = 20;

    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start() {
        ASSERT_EQ(dbAllocDcca(4 << 20, &dbm), 0);
        boot.mark = DB_ACT_MARK;
        boot.dbm = dbm;
        boot.rb = &rb;
        rb.mark = RB_MARK;
        ASSERT_EQ(dbInitPools(&boot, dbm), 0);
        dbm->state = DB_ST_STARTED;
        dbm->multiUser = 1;
        std::memcpy(dbm->name, "JNTEST", 6);
        dbm->nameLen = 6;
        ASSERT_EQ(tranInit(&boot, slots), 0);
        std::memset(names, 0, sizeof names);
        for (int i = 0; i < files; ++i) {
            std::string p = dir.file("jn" + std::to_string(i) + ".JNL");
            std::strncpy(names[i], p.c_str(), JN_NAME_MAX - 1);
        }
        JnStartArgs a = jnDefaultStartArgs();
        a.names = names;
        a.nFiles = files;
        a.blocksPerFile = blocks;
        a.ringBlocks = ring;
        a.format = 1;
        ASSERT_EQ(jnStart(&boot, a, nullptr), 0);
        jc = jnCtl(&boot);
        ASSERT_NE(jc, nullptr);
        ASSERT_EQ(ittConfigure(&boot, dir.file("tmp.TMP").c_str(), 0), 0);
        act = connect();
        rb.act = act;
        dbTxnInstall();
    }

    void stop() {
        EXPECT_EQ(tranShutdown(act), 0);
        for (db_act* a : acts) {
            if (a->con != nullptr) tranForgetConnection(a->con);
        }
        acts.clear();
        ittShutdown(&boot);
        jnStop(&boot);
        dbResetHandlers();
        dbSetCoreOps(nullptr);
        dbReleaseDatabase(dbm);
        dbm = nullptr;
    }

    // A connection of its own: CON and db_act from the pools.
    db_act* connect() {
        void* a = nullptr;
        void* c = nullptr;
        EXPECT_EQ(utcbGet(&boot, &dbm->actPool, &a), 0);
        EXPECT_EQ(utcbGet(&boot, &dbm->conPool, &c), 0);
        db_act* na = static_cast<db_act*>(a);
        CON* con = static_cast<CON*>(c);
        con->connNo = 1;
        con->next = dbm->conList;
        dbm->conList = con;
        na->dbm = dbm;
        na->con = con;
        na->rb = &rb;
        na->brk = &rb.brk;
        na->next = dbm->actList;
        dbm->actList = na;
        acts.push_back(na);
        return na;
    }

    // One request through the engine's entry; the request's status.
    int call(int code, std::int32_t iWord1 = 0, db_act* on = nullptr) {
        rb.code = code;
        rb.iWord1 = iWord1;
        rb.act = on != nullptr ? on : act;
        EXPECT_EQ(db_call1(&rb), 0);
        return rb.status;
    }

    // Journals a table serial change in the request's transaction.
    int serial(std::uint32_t v, db_act* on = nullptr) {
        OID t{7, 0, 1, 0};
        return jnWriteSerial(on != nullptr ? on : act, t, v);
    }

    // Every record in the journal files from block from to block to, in
    // journal order, as the files hold them.
    std::vector<JnFileRec> fileRecords(JournalAddress from, JournalAddress to) {
        std::vector<JnFileRec> out;
        std::uint32_t skip = 0;
        JournalAddress b = from;
        for (;;) {
            unsigned char blk[JN_BLOCK];
            std::size_t got = 0;
            EXPECT_EQ(plFileRead(jc->files[jnAddrFile(b)].fd, blk, JN_BLOCK,
                                 static_cast<std::int64_t>(jnAddrBlock(b)) * JN_BLOCK, &got),
                      0);
            EXPECT_EQ(std::memcmp(blk, blk + JN_PAYLOAD_END, 8), 0) << "block " << b;
            int used = leGet16(blk + 8);
            int pos = JN_PAYLOAD_OFF;
            int end = JN_PAYLOAD_OFF + used;
            if (skip > 0) {
                std::uint32_t k = std::min<std::uint32_t>(skip, static_cast<std::uint32_t>(used));
                skip -= k;
                pos += static_cast<int>(k);
            }
            while (skip == 0 && pos + JN_BASE_HDR <= end) {
                JnRecHead h = jnDecodeHead(blk + pos);
                JnFileRec r{h.type, h.txIdx, h.len, b, pos, h.pvB, h.pvO, {}};
                int hb = std::min(48, end - pos);
                r.head.assign(blk + pos, blk + pos + hb);
                out.push_back(r);
                std::uint32_t L = jnRound4(h.len);
                std::uint32_t avail = static_cast<std::uint32_t>(end - pos);
                if (L <= avail) {
                    pos += static_cast<int>(L);
                } else {
                    skip = L - avail;
                    pos = end;
                }
            }
            if (b == to) break;
            b = jnAdvance(jc->nFiles, jc->nBlocks, b, 1);
        }
        return out;
    }

    // The types of the records written since the journal was formatted.
    std::vector<int> typesSinceStart() {
        std::vector<int> t;
        for (const JnFileRec& r : fileRecords(jnMakeAddr(0, JN_RESERVED_BLOCKS), jc->cur)) t.push_back(r.type);
        return t;
    }

    TuTempDir dir;
    dbMain* dbm = nullptr;
    db_act boot{};
    db_act* act = nullptr;
    std::vector<db_act*> acts;
    RB rb{};
    JournalControl* jc = nullptr;
    char names[JN_MAX_FILES][JN_NAME_MAX];
};
