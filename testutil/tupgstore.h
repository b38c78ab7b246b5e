// A started database's page store for tests, without the engine's start:
// database memory with its pools, a connection and a request, the file hash
// and a buffer pool of a chosen size, and an in-memory engine catalog (file
// and tablespace rows) installed as the page store's catalog. Files live in a
// temporary directory. TuCatalogDb puts the engine catalog's first pages on
// such a store for the row request fixtures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "eng/pe/pe.h"
#include "eng/tran/tranx.h"
#include "testutil/tudb.h"
#include "testutil/tutempdir.h"

class TuPageStore {
public:
    explicit TuPageStore(int nBufs = 10, int frameKb = 16) : nBufs_(nBufs), frameKb_(frameKb) {
        current() = this;
        hooks_ = *pgDefaultHooks();
        hooks_.catFile = &catFile;
        hooks_.catFileRow = &catFileRow;
        hooks_.catTs = &catTs;
        hooks_.catSetFilePages = &catSetPages;
        pgSetHooks(&hooks_);
        start();
    }
    ~TuPageStore() {
        stop();
        pgSetHooks(nullptr);
        current() = nullptr;
    }

    db_act* act() { return &act_; }
    RB* rb() { return &rb_; }
    const TuTempDir& dir() const { return dir_; }

    // A tablespace row; its OID.
    OID addTs(bool extensible) {
        OID o{4, 0, static_cast<std::uint8_t>(ts_.size() + 1), 0};
        ts_[key(o)] = PgCatTs{static_cast<std::int16_t>(extensible ? 1 : 0), OID{}};
        return o;
    }
    // Creates file fno of kind (0 data, 1 blob) with units units in the
    // tablespace: the file row, the file, its page-extent pages and pages or
    // frames. 0 or the error.
    int addFile(const OID& ts, std::int16_t fno, std::int16_t kind, std::uint32_t units) {
        PgCatFile row{};
        row.row = OID{3, 0, static_cast<std::uint8_t>(fno), 0};
        row.kind = kind;
        row.fno = fno;
        row.pages = 0;
        std::string path = dir_.file("f" + std::to_string(fno) + (kind == 1 ? ".bb" : ".db"));
        if (fno == 0 || fno == 1) {
            std::snprintf(row.name, sizeof row.name, "%s", path.c_str());
        } else {
            // Further files are known by a logical name of the database's
            // section in the configuration file.
            std::snprintf(row.name, sizeof row.name, "FILE%d", fno);
            config_ += std::string(row.name) + " = " + path + "\n";
            win_.dir().write("qvconfig.ini", "[TESTDB]\n" + config_);
        }
        PgCatTs& t = ts_[key(ts)];
        if (oidIsNull(t.firstFile)) {
            t.firstFile = row.row;
            row.nextFile = row.row;
        } else {
            PgCatFile& first = files_[t.firstFile.slo];
            OID last = t.firstFile;
            while (!oidEqual(files_[last.slo].nextFile, t.firstFile)) last = files_[last.slo].nextFile;
            files_[last.slo].nextFile = row.row;
            row.nextFile = first.row;
        }
        files_[fno] = row;
        std::uint32_t u = 0;
        fc* f = nullptr;
        int rc = filAdd(&act_, fno, kind, FIL_CREATE, row.name, static_cast<int>(std::strlen(row.name)), &u, &f);
        if (rc != 0) return rc;
        rc = kind == 1 ? peExtendBlob(&act_, fno, f, 0, units) : peExtendData(&act_, fno, f, 0, units);
        if (rc != 0) return rc;
        files_[fno].pages = static_cast<std::int32_t>(units);
        f->nUnits = units;
        f->flags &= static_cast<std::uint8_t>(~FC_NEW);
        return 0;
    }
    std::int32_t catalogPages(std::int16_t fno) { return files_[fno].pages; }
    void setCatalogPages(std::int16_t fno, std::int32_t n) { files_[fno].pages = n; }

    // Writes every changed page back, closes the files, forgets the database
    // and starts it again over the same files and catalog.
    int reopen() {
        int rc = bufFlushDirty(&act_, 0);
        if (rc == 0) rc = filSyncAll(&act_);
        stop();
        start();
        return rc;
    }

private:
    static TuPageStore*& current() {
        static TuPageStore* p = nullptr;
        return p;
    }
    static std::uint32_t key(const OID& o) { return o.slo; }
    static int catFile(db_act* act, std::int16_t fno, PgCatFile* out) {
        auto& m = current()->files_;
        auto it = m.find(fno);
        if (it == m.end()) return engRetErr(act, 604, "tupgstore", -1, fno, -1, -1);
        *out = it->second;
        return 0;
    }
    static int catFileRow(db_act* act, const OID& row, PgCatFile* out) {
        return row.pno == 3 && row.fno == 0 ? catFile(act, row.slo, out) : engRetErr(act, 604, "tupgstore", -1, -1, -1, -1);
    }
    static int catTs(db_act* act, const OID& ts, PgCatTs* out) {
        auto& m = current()->ts_;
        auto it = m.find(key(ts));
        if (it == m.end()) return engRetErr(act, 603, "tupgstore", -1, -1, -1, -1);
        *out = it->second;
        return 0;
    }
    static int catSetPages(db_act*, const OID& row, std::int32_t pages) {
        current()->files_[row.slo].pages = pages;
        return 0;
    }

    void start() {
        std::size_t size = static_cast<std::size_t>(nBufs_) * 4096 + 512 * 1024;
        ASSERT_EQ(tuAllocDb(size, "TESTDB", frameKb_ * 1024, &dbm_), 0);
        dbm_->state = DB_ST_STARTED;
        tuBindAct(dbm_, &act_, &rb_, &con_);
        con_.connNo = ++connNo_;
        tran_ = tran{};
        tran_.mark = TRAN_MARK;
        act_.tr = &tran_;
        ASSERT_EQ(dbInitPools(&act_, dbm_), 0);
        ASSERT_EQ(filInitHash(&act_), 0);
        ASSERT_EQ(pageInit(&act_, nBufs_), 0);
        // Reattach the files the catalog knows.
        for (auto& [fno, row] : files_) {
            std::uint32_t u = static_cast<std::uint32_t>(row.pages);
            ASSERT_EQ(filAdd(&act_, fno, row.kind, FIL_OPEN, row.name, static_cast<int>(std::strlen(row.name)), &u), 0);
        }
    }
    void stop() {
        if (dbm_ == nullptr) return;
        filCloseAll(&act_);
        pgStoreDetach(dbm_);
        dbReleaseDatabase(dbm_);
        dbm_ = nullptr;
    }

    int nBufs_;
    int frameKb_;
    TuWinDirScope win_;
    TuTempDir dir_;
    std::string config_;
    PgCoreHooks hooks_{};
    dbMain* dbm_ = nullptr;
    db_act act_{};
    RB rb_{};
    CON con_{};
    tran tran_{};
    std::int32_t connNo_ = 0;
    std::map<std::int16_t, PgCatFile> files_;
    std::map<std::uint32_t, PgCatTs> ts_;
};

// A page store of nBufs buffers whose data file 0 (in an extensible
// tablespace) carries the catalog's first pages, with the engine's B-tree
// store: the row request fixtures derive from it.
class TuCatalogDb {
protected:
    explicit TuCatalogDb(int nBufs) : s(nBufs) {}
    // File 0 of pages pages; page 1 is taken by page1Owner.
    void openCatalog(std::uint32_t pages, const OID& page1Owner = OID{});
    // Flushes the catalog's cached rows and checks that no page stays pinned.
    void closeCatalog();

    TuPageStore s;
    db_act* act = s.act();
    RB* rb = s.rb();
    OID ts{};
};
