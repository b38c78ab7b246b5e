// A small started database for recovery tests: one data file (file 2) of a
// few pages behind a buffer pool, a journal of small files joined to it, an
// in-memory catalog row for the file, and a handful of transaction blocks.
// Created anew, or opened over the files a previous run (or a killed child
// process) left behind, in which case the journal is recovered. Header-only,
// so that a crash workload and its check can each build one.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/buf/bufjn.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnrecov.h"
#include "eng/jn/jnstart.h"
#include "eng/jn/jntran.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"
#include "ut/src/utval.h"

struct JnTestDbCfg {
    int pages = 40;
    int nBufs = 8;
    int jnFiles = 1;
    int jnBlocks = 160;
    int ring = 16;
    int forcs = 0;
    int checks = 0;   // the pages carry checks
};

class JnTestDb {
public:
    static constexpr std::int16_t kFno = 2;

    // create: new files and a first checkpoint. Otherwise the files are
    // opened and the journal recovered; openRc tells how that went.
    JnTestDb(const std::string& dir, bool create, JnTestDbCfg cfg = {}) : dir_(dir), cfg_(cfg) {
        current() = this;
        ::setenv("QV_WINDIR", dir.c_str(), 1);
        if (create) {
            std::string ini = "[TESTDB]\nDB_DBDIR = " + dir + "\nFILE2 = " + dir + "/d.db\n";
            FILE* f = std::fopen((dir + "/qvconfig.ini").c_str(), "w");
            if (f) {
                std::fputs(ini.c_str(), f);
                std::fclose(f);
            }
        }
        openRc = open(create);
    }

    int openRc = 0;
    int undone = 0;
    db_act* act() { return &act_; }
    dbMain* dbm() { return dbm_; }
    JournalControl* jc() { return jnCtl(&act_); }

    // A transaction of its own slot becomes the request's.
    tran* begin(int slot) {
        tran& t = trans_[slot];
        t = tran{};
        t.mark = TRAN_MARK;
        t.slot = static_cast<std::int16_t>(slot);
        utNextSerial(&act_, &t.start, &dbm_->serial);
        act_.tr = &t;
        return &t;
    }

    // Page pno becomes a data page of owner (journaled).
    int allocPage(std::uint32_t pno, const OID& owner) {
        unsigned char* pg = nullptr;
        int rc = pageGet(&act_, kFno, pno, &pg, PG_READ);
        if (rc != 0) return rc;
        rc = jnWritePgAlloc(&act_, pg, owner, OID{}, OID{}, 0, 0, 1);
        int r = pageUnpin(&act_, pg);
        return rc != 0 ? rc : r;
    }
    // A record of one column holding data (journaled); its slot word's offset.
    int insert(std::uint32_t pno, const std::string& data, int* slotOff = nullptr) {
        std::vector<unsigned char> img(4 + data.size());
        lePut16(img.data(), 4);
        lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_CHAR | (4 + data.size())));
        std::memcpy(img.data() + 4, data.data(), data.size());
        unsigned char* pg = nullptr;
        int rc = pageGet(&act_, kFno, pno, &pg, PG_READ);
        if (rc != 0) return rc;
        unsigned char* slot = nullptr;
        rc = smInsRec(&act_, pg, &slot, 0, 0, 0, img.data(), img.data(), nullptr, nullptr);
        if (rc == 0 && slotOff) *slotOff = static_cast<int>(slot - pg);
        int r = pageUnpin(&act_, pg);
        return rc != 0 ? rc : r;
    }
    int remove(std::uint32_t pno, int slotOff) {
        unsigned char* pg = nullptr;
        int rc = pageGet(&act_, kFno, pno, &pg, PG_READ);
        if (rc != 0) return rc;
        rc = smDelRec(&act_, pg, pg + slotOff, 0);
        int r = pageUnpin(&act_, pg);
        return rc != 0 ? rc : r;
    }
    // The page's flags and the data of its live records in slot order; -1
    // and nothing when the page cannot be read.
    int readPage(std::uint32_t pno, std::vector<std::string>* recs, OID* owner = nullptr) {
        recs->clear();
        unsigned char* pg = nullptr;
        if (pageGet(&act_, kFno, pno, &pg, PG_READ) != 0) return -1;
        int flags = pgFlags(pg);
        if (owner) *owner = pgOwner(pg);
        if (pgSpaceSane(pg)) {
            for (int s = PGO_SLOT0; s >= pgFsEnd(pg); s -= 2) {
                SmRec r{};
                if (smLocate(pg, s, &r) != 0) continue;
                recs->emplace_back(reinterpret_cast<const char*>(pg + r.baseOff + r.hl), static_cast<std::size_t>(r.dataLen));
            }
        }
        pageUnpin(&act_, pg);
        return flags;
    }

    // An orderly shutdown: a last checkpoint into every journal file.
    int shutdown() {
        act_.tr = nullptr;
        dbm_->state = DB_ST_TERMINATED;
        int rc = jnCheckpoint(&act_, nullptr);
        close();
        return rc;
    }
    // Closes everything without writing anything more (as after a crash,
    // but in this process).
    void close() {
        if (dbm_ == nullptr) return;
        jnStop(&act_);
        filCloseAll(&act_);
        pgStoreDetach(dbm_);
        pgSetHooks(nullptr);
        jnSetStoreOps(nullptr);
        dbReleaseDatabase(dbm_);
        dbm_ = nullptr;
    }
    ~JnTestDb() {
        close();
        if (current() == this) current() = nullptr;
    }

    std::string journalName(int i) const { return dir_ + "/j" + std::to_string(i) + ".JNL"; }

private:
    static JnTestDb*& current() {
        static JnTestDb* p = nullptr;
        return p;
    }
    static int catFile(db_act* act, std::int16_t fno, PgCatFile* out) {
        JnTestDb* d = current();
        if (d == nullptr || fno != kFno) return engRetErr(act, 604, "jnrcfx", -1, fno, -1, -1);
        *out = PgCatFile{};
        out->row = OID{3, 0, static_cast<std::uint8_t>(kFno), 0};
        out->kind = 0;
        out->fno = kFno;
        out->nextFile = out->row;
        out->pages = d->cfg_.pages;
        std::snprintf(out->name, sizeof out->name, "FILE2");
        return 0;
    }
    static int catFileRow(db_act* act, const OID& row, PgCatFile* out) { return catFile(act, row.slo, out); }
    static int catTs(db_act* act, const OID&, PgCatTs*) { return engRetErr(act, 603, "jnrcfx", -1, -1, -1, -1); }
    static int catSetPages(db_act*, const OID&, std::int32_t) { return 0; }

    int open(bool create) {
        int rc = dbAllocDcca(static_cast<std::size_t>(cfg_.nBufs) * 4096 + (1 << 20), &dbm_);
        if (rc != 0) return rc;
        std::memcpy(dbm_->name, "TESTDB", 6);
        dbm_->nameLen = 6;
        dbm_->frameSize = 16 * 1024;
        dbm_->checks = static_cast<std::uint8_t>(cfg_.checks);
        utInitSerial(&dbm_->serial);
        act_ = db_act{};
        act_.mark = DB_ACT_MARK;
        act_.dbm = dbm_;
        rb_ = RB{};
        rb_.mark = RB_MARK;
        act_.rb = &rb_;
        con_ = CON{};
        con_.mark = CON_MARK;
        act_.con = &con_;
        if ((rc = dbInitPools(&act_, dbm_)) != 0) return rc;
        if ((rc = filInitHash(&act_)) != 0) return rc;
        if ((rc = pageInit(&act_, cfg_.nBufs)) != 0) return rc;
        hooks_ = *pgDefaultHooks();
        hooks_.catFile = &catFile;
        hooks_.catFileRow = &catFileRow;
        hooks_.catTs = &catTs;
        hooks_.catSetFilePages = &catSetPages;
        pgSetHooks(&hooks_);
        bufInstallJournal();
        jnInstallRecoveryOps();   // the undo steps of roll-backs and recovery

        std::uint32_t units = static_cast<std::uint32_t>(cfg_.pages);
        fc* f = nullptr;
        rc = filAdd(&act_, kFno, 0, create ? FIL_CREATE : FIL_OPEN, "FILE2", 5, &units, &f);
        if (rc != 0) return rc;
        if (create) {
            if ((rc = peExtendData(&act_, kFno, f, 0, units)) != 0) return rc;
            f->nUnits = units;
            f->flags &= static_cast<std::uint8_t>(~FC_NEW);
        }

        // The journal start formats its files; an existing journal is
        // opened over scratch files, which then give way to the real ones.
        std::memset(names_, 0, sizeof names_);
        for (int i = 0; i < cfg_.jnFiles; ++i) {
            std::string n = create ? journalName(i) : dir_ + "/scratch" + std::to_string(i) + ".JNL";
            std::strncpy(names_[i], n.c_str(), JN_NAME_MAX - 1);
        }
        JnStartArgs a = jnDefaultStartArgs();
        a.names = names_;
        a.nFiles = cfg_.jnFiles;
        a.blocksPerFile = cfg_.jnBlocks;
        a.ringBlocks = cfg_.ring;
        a.forcs = cfg_.forcs;
        a.format = 1;
        if ((rc = jnStart(&act_, a, nullptr)) != 0) return rc;
        JournalControl* jc = jnCtl(&act_);
        if (!create) {
            for (int i = 0; i < cfg_.jnFiles; ++i) {
                jnCloseFile(&act_, &jc->files[i]);
                std::remove(names_[i]);
                if ((rc = jnOpenFile(&act_, &jc->files[i], i, journalName(i).c_str(), 0)) != 0) return rc;
            }
            int inForce = 0;
            if ((rc = jnRecover(&act_, Serial{0, 0}, &undone, &inForce)) != 0) return rc;
        }
        dbm_->state = DB_ST_STARTED;
        return jnCheckpoint(&act_, nullptr);
    }

    std::string dir_;
    JnTestDbCfg cfg_;
    PgCoreHooks hooks_{};
    dbMain* dbm_ = nullptr;
    db_act act_{};
    RB rb_{};
    CON con_{};
    tran trans_[JN_MAX_SLOTS]{};
    char names_[JN_MAX_FILES][JN_NAME_MAX];
};
