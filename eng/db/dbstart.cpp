#include "eng/db/dbstart.h"

#include <cstring>

#include "eng/blob/bb.h"
#include "eng/bt/btreq.h"
#include "eng/bt/btstore.h"
#include "eng/bt/btstoreng.h"
#include "eng/bt/fkbuild.h"
#include "eng/buf/buf.h"
#include "eng/buf/bufjn.h"
#include "eng/ca/cacat.h"
#include "eng/ca/cafile.h"
#include "eng/ca/carow.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbbkp.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbchk.h"
#include "eng/db/dbckconv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcfg.h"
#include "eng/db/dbconn.h"
#include "eng/db/dbcreate.h"
#include "eng/db/dbdel.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbfilreq.h"
#include "eng/db/dbins.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbreg.h"
#include "eng/db/dbshut.h"
#include "eng/db/dbtab.h"
#include "eng/db/dbts.h"
#include "eng/db/dbtxn.h"
#include "eng/db/dbupd.h"
#include "eng/db/dbvt.h"
#include "eng/db/dbopt.h"
#include "eng/statis/streq.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnpgwr.h"
#include "eng/jn/jnrol.h"
#include "eng/jn/jnstart.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "eng/pe/pe.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanreq.h"
#include "eng/sort/sortreq.h"
#include "eng/sort/sortscan.h"
#include "eng/tran/tranx.h"
#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

// Journal start flags by start mode: the new-journal start and a creation
// write the journal files anew.
constexpr int kJnNewJournal = 0x50;
constexpr int kJnCreate = 0x40;

int maxOf(int a, int b) { return a > b ? a : b; }

int unpinKeep(db_act* act, const void* addr, int rc) { return addr == nullptr ? rc : maxOf(rc, pageUnpin(act, addr)); }

struct GcKey {
    const char* key;
    std::int16_t lo;
    std::uint16_t JnStartArgs::*field;
};
constexpr GcKey kGcKeys[] = {
    {"DB_GCCHK", 1, &JnStartArgs::gcChk}, {"DB_GCMXT", 0, &JnStartArgs::gcMxt}, {"DB_GCRAT", 1, &JnStartArgs::gcRat},
    {"DB_GCWTM", 10, &JnStartArgs::gcWtm}, {"DB_GCMXW", 0, &JnStartArgs::gcMxw},
};

void sectionOf(const dbMain* dbm, char out[DB_NAME_MAX + 1]) {
    std::memset(out, 0, DB_NAME_MAX + 1);
    std::memcpy(out, dbm->name, dbm->nameLen < DB_NAME_MAX ? dbm->nameLen : DB_NAME_MAX);
}

// The group-commit settings of the database's section, each checked
// against its range.
int readGroupCommit(db_act* act, JnStartArgs* a) {
    char section[DB_NAME_MAX + 1];
    sectionOf(act->dbm, section);
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, section, "r");
    if (rc != RTN_OK) return ENG_ERRL(act, rc);
    for (const GcKey& k : kGcKeys) {
        std::int16_t v = 0;
        char errText[CFG_ERRTEXT_SIZE] = {};
        rc = proc_get_para(&cf, errText, k.key, &v, CFG_INT, 2);
        if (rc != RTN_OK) {
            engSetMsg(act->rb, "%s", errText);
            rc = ENG_ERRL(act, rc);
            break;
        }
        if (v < k.lo) {
            engSetMsg(act->rb, " : %ld, valid range of %s is %ld ~ %ld", static_cast<long>(v), k.key,
                      static_cast<long>(k.lo), 32767L);
            rc = ENG_ERR1(act, ERR_INV_INI_PAR, v);
            break;
        }
        a->*(k.field) = static_cast<std::uint16_t>(v);
    }
    proc_file_close(&cf);
    return rc;
}

// The next start is a normal one.
int resetStartMode(db_act* act) {
    char section[DB_NAME_MAX + 1];
    sectionOf(act->dbm, section);
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, section, "r+");
    const std::int16_t one = 1, zero = 0;
    if (rc == RTN_OK) rc = proc_insert(&cf, "DB_SMODE", &one, CFG_INT, 2);
    if (rc == RTN_OK) rc = proc_insert(&cf, "DB_FORCS", &zero, CFG_INT, 2);
    int cr = proc_file_close(&cf);
    if (rc == RTN_OK) rc = cr;
    return rc == RTN_OK ? RTN_OK : ENG_ERRL(act, rc);
}

// Reads one row of a catalog page straight into out.
int copyRow(db_act* act, int kind, std::uint32_t pno, int slot, unsigned char* out, std::size_t size) {
    unsigned char* page = nullptr;
    int rc = pageGet(act, FNO_SYSDATA, pno, &page, PG_READ);
    if (rc != RTN_OK) return rc;
    unsigned char* row = caIsCatalogPage(page, kind) ? caRowOfSlot(page, slot, size) : nullptr;
    if (row == nullptr) rc = ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno));
    else std::memcpy(out, row, size);
    return unpinKeep(act, page, rc);
}

// Walks kind's catalog chain and clears (with its pages) every used row
// that pick selects; begins the clean-up's transaction on the first.
template <typename Pick>
int cleanChain(db_act* act, int kind, bool* began, Pick pick) {
    const std::size_t size = caRowSize(kind);
    return dbCatWalk(act, kind, [&](std::uint32_t pno, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        int rc = RTN_OK;
        for (int s = 0; s < n && rc == RTN_OK; ++s) {
            unsigned char* row = caRowOfSlot(page, s, size);
            if (row == nullptr || row[0] != CA_ROW_USED) continue;
            OID owner{};
            OID ts{};
            if (!pick(OID{pno, 0, static_cast<std::uint8_t>(s), 0}, row, &owner, &ts)) continue;
            if (!*began) {
                rc = tranBegin(act);
                if (rc != RTN_OK) break;
                *began = true;
            }
            rc = peFreeObject(act, owner, ts, PS_KIND_ANY);
            if (rc == RTN_OK) {
                unsigned char zero[CA_FL_SIZE] = {};
                rc = pgHooks()->smWriteBytes(act, row, zero, static_cast<int>(size));
            }
        }
        return rc;
    });
}

// The files of a creation must not exist yet.
int checkNewPaths(db_act* act, const StartConfig& cfg) {
    int rc = filMakePath(act, cfg.dbFile, cfg.dbFileLen, 0);
    if (rc == RTN_OK) rc = filMakePath(act, cfg.bbFile, cfg.bbFileLen, 0);
    for (int i = 0; i < cfg.jnCount && rc == RTN_OK; ++i) rc = filMakePath(act, cfg.jnFiles[i], cfg.jnFileLen[i], 0);
    return rc;
}

// The roll-over's time limit, DB_RTIME, as a stamp ({0, 0}: none).
Serial rollLimit(const StartConfig& cfg) {
    if (cfg.rollTime.sec <= 0) return Serial{0, 0};
    return Serial{static_cast<std::uint32_t>(cfg.rollTime.sec), static_cast<std::uint32_t>(cfg.rollTime.usec) << 12};
}

// What a start does once the journal is recovered: the files are made or
// checked, a checkpoint written, and the database marked running. *running
// tells whether a failure leaves the database running (for the caller to
// shut down) or is to be cleaned up.
int startTail(db_act* act, const StartConfig& cfg, bool create, int crash, bool* running) {
    RB* rb = act->rb;
    dbMain* dbm = act->dbm;
    int rc = RTN_OK;
    if (create) {
        rc = dbCreateDataFile(act, cfg.dbFile, cfg.dbFileLen, cfg.dbFilePages, cfg.jnCount, cfg.jnSize);
        if (rc == WAR_SYS_TS_ON_RAW) rc = RTN_OK;
        if (rc == RTN_OK) rc = dbCreateBlobFile(act, cfg.bbFile, cfg.bbFileLen, cfg.bbFileFrames);
    } else {
        rc = caFileCheck(act, cfg.dbFile, cfg.dbFileLen, cfg.force);
    }
    if (rc == RTN_OK && !create && crash) rc = dbCleanTempObjects(act);
    if (rc == RTN_OK && !create && cfg.convertChecks && !dbm->checks) rc = dbConvertChecks(act);
    std::int32_t freeBlocks = 0;
    if (rc == RTN_OK) rc = jnCheckpoint(act, &freeBlocks);
    if (rc != RTN_OK) return rc;

    dbm->state = DB_ST_STARTED;
    rb->act = act;
    rb->iWord1 = cfg.dbFilePages;
    rb->iWord2 = cfg.jnCount * (cfg.jnSize / 8);
    rb->iWord3 = cfg.bbFileFrames;
    rb->nCol = dbTsGroups(cfg.dbFilePages);
    rc = caSetSysPageFlags(act, 0);
    if (rc != RTN_OK) return rc;
    // From here the database runs: a failure is reported, and the database
    // stays for the caller to shut down.
    *running = true;
    rc = tranBegin(act);
    if (rc != RTN_OK) return rc;
    rb->tranId = act->tr->id;
    rc = dbLoadSysRows(act, &cfg, dbm);
    if (rc != RTN_OK) return rc;
    fc* f0 = filFind(act, FNO_SYSDATA);
    FilFd* fd = nullptr;
    if (f0 == nullptr || filGetFd(act, f0, &fd) != RTN_OK || filLockSysFile(act) != RTN_OK)
        return ENG_ERRL(act, ERR_FL_SH_LOCK_DB);
    if (cfg.startMode != 1 || cfg.force != 0) {
        rc = resetStartMode(act);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int rollOver(db_act** ref) {
    db_act* act = *ref;
    RB* rb = act->rb;
    dbMain* dbm = act->dbm;
    if (!dbMainValid(dbm)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    if (!dbm->rollOver) {
        engSetMsg(rb, " %d", static_cast<int>(dbm->rollOver));
        return ENG_ERR1(act, ERR_INV_ROV, 1);
    }
    if (rb->iWord3 == 3) {
        dbReleaseAll(act);
        *ref = nullptr;
        rb->act = nullptr;
        return RTN_OK;
    }
    if (rb->iRec < 0 || rb->iRec > JN_MAX_FILES || (rb->iRec == 0 && rb->iWord3 == 1))
        return ENG_ERR1(act, ERR_ROV_NUM_FILS, rb->iRec);
    // The names: one 80-byte area each, all of them inside the given list.
    char names[JN_MAX_FILES][JN_NAME_MAX] = {};
    const std::int32_t bytes = rb->iRec * JN_NAME_MAX;
    if (rb->iRec > 0 && (rb->pCol == nullptr || rb->szCol < bytes)) {
        engSetMsg(rb, " %d", static_cast<int>(rb->iRec));
        return ENG_ERR2(act, ERR_ROV_NUM_FILS, rb->iRec, rb->szCol);
    }
    if (bytes > 0) std::memcpy(names, rb->pCol, static_cast<std::size_t>(bytes));
    char nameZ[DB_NAME_MAX + 1];
    sectionOf(dbm, nameZ);
    StartConfig cfg{};
    std::int32_t dcca = 0;
    int rc = dbReadConfig(act, nameZ, &cfg, &dcca, 0);
    if (rc != RTN_OK) return rc;
    if (cfg.startMode != 3) {
        engSetMsg(rb, " %d", static_cast<int>(cfg.startMode));
        return ENG_ERR1(act, ERR_INV_ROV, cfg.startMode);
    }
    int undone = 0;
    std::int32_t bkid = 0;
    rc = jnRollover(act, rollLimit(cfg), &undone, rb->iWord3, names, rb->iRec, &bkid);
    rb->scanId = bkid;
    if (rc != RTN_OK) return rc;
    // Rolled forward: the start goes on as a normal one.
    int crash = 0;
    rc = caChkSysPage(act, cfg.jnCount, cfg.jnSize, cfg.startMode, cfg.force, &crash);
    bool running = false;
    if (rc == RTN_OK) rc = startTail(act, cfg, false, crash, &running);
    return rc;
}

struct StartState {
    db_act* tmp = nullptr;
    db_act* act = nullptr;       // the connection's block once taken
    bool slotTaken = false;
};

// Whatever a failed start made goes; the dispatcher's temporary block is
// the handle again.
int failStart(db_act** ref, StartState& s, int rc) {
    RB* rb = s.tmp->rb;
    db_act* holder = s.act != nullptr ? s.act : s.tmp;
    if (s.slotTaken) dbReleaseAll(holder);
    s.tmp->dbm = nullptr;
    s.tmp->con = nullptr;
    s.tmp->tr = nullptr;
    *ref = s.tmp;
    rb->act = nullptr;
    rb->connId = 0;
    return rc;
}

}  // namespace

int dbReadTempPath(db_act* act, char out[80]) {
    std::memset(out, 0, 80);
    char section[DB_NAME_MAX + 1];
    sectionOf(act->dbm, section);
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, section, "r");
    if (rc == RTN_OK) rc = proc_get_para(&cf, nullptr, "DB_TPFIL", out, CFG_TPFIL, 80);
    proc_file_close(&cf);
    out[79] = '\0';
    return rc;
}

int dbLoadSysRows(db_act* act, const StartConfig* cfg, dbMain* dbm) {
    int rc = copyRow(act, CA_KIND_TB, caFirstPage(CA_KIND_TB), 5, dbm->sysFoTbRow, sizeof dbm->sysFoTbRow);
    if (rc == RTN_OK) rc = copyRow(act, CA_KIND_BT, caFirstPage(CA_KIND_BT), 0, dbm->sysFoBtRow, sizeof dbm->sysFoBtRow);
    if (rc != RTN_OK) return rc;
    dbm->usrFo = static_cast<std::uint8_t>(cfg->usrFo);
    std::memset(dbm->foDir, 0, sizeof dbm->foDir);
    std::size_t n = strnlen(cfg->foDir, sizeof cfg->foDir - 1);
    std::memcpy(dbm->foDir, cfg->foDir, n);
    dbm->foDirLen = static_cast<std::uint8_t>(n);
    return RTN_OK;
}

int dbCleanTempObjects(db_act* act) {
    const std::uint8_t saved = act->mode;
    act->mode |= ACT_NO_JOURNAL;
    bool began = false;
    // A table made without journal carries its mark in the last byte of the
    // row's head.
    int rc = cleanChain(act, CA_KIND_TB, &began, [](const OID& id, const unsigned char* row, OID* owner, OID* ts) {
        ca_tb tb{};
        caTbDecode(row, &tb);
        if (tb.noJnl == 0) return false;
        *owner = OID{id.pno, id.fno, id.slo, OID_KIND_NOJNL};
        *ts = tb.oidTs;
        return true;
    });
    if (rc == RTN_OK)
        rc = cleanChain(act, CA_KIND_BT, &began, [](const OID& id, const unsigned char* row, OID* owner, OID* ts) {
            const ca_bt bt = caBtDecode(row);
            if (bt.oidTb.ver != OID_KIND_NOJNL) return false;
            *owner = id;
            *ts = bt.oidTs;
            return true;
        });
    if (rc == RTN_OK) {
        char path[80];
        if (dbReadTempPath(act, path) == RTN_OK && path[0] != '\0' && plFileExists(path)) plFileRemove(path);
    }
    if (began && act->tr != nullptr) {
        act->tr->flags |= TRAN_MUST_ROLLBACK;
        rc = maxOf(rc, tranRollback(act, nullptr, 1));
    }
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NO_JOURNAL) | (saved & ACT_NO_JOURNAL));
    return rc;
}

int dbStart(db_act** ref) {
    StartState s;
    s.tmp = *ref;
    db_act* tmp = s.tmp;
    RB* rb = tmp->rb;
    if (rb->code == RQ_ROLLOVER) return rollOver(ref);
    dbLifeInstall();

    const char* name = static_cast<const char*>(rb->pRec);
    const std::size_t bound = rb->szRec > 0 && rb->szRec < 81 ? static_cast<std::size_t>(rb->szRec) : 81;
    const int len = name == nullptr ? -1 : static_cast<int>(strnlen(name, bound));
    if (len < 0 || len > DB_NAME_MAX) return ENG_ERR1(tmp, ERR_INV_PREC, len);
    char nameZ[DB_NAME_MAX + 1] = {};
    std::memcpy(nameZ, name, static_cast<std::size_t>(len));
    char user[8];
    dbUserOfRequest(tmp, user);
    const bool create = rb->iWord1 == DB_START_CREATE;

    StartConfig cfg{};
    std::int32_t dcca = 0;
    int rc = dbReadConfig(tmp, nameZ, &cfg, &dcca, create ? 1 : 0);
    if (rc != RTN_OK) return rc;
    if (cfg.startMode < 1 || cfg.startMode > 3) return ENG_ERR1(tmp, ERR_INV_INI_PAR, cfg.startMode);
    const int jnFlags = create ? kJnCreate : cfg.startMode == 2 ? kJnNewJournal : 0;

    int taken = 0, slot = -1;
    rc = dbRegisterStart(tmp, nameZ, len, &cfg, &taken, static_cast<std::size_t>(dcca), &slot);
    if (rc != RTN_OK) return rc;
    s.slotTaken = taken != 0;
    dbMain* dbm = tmp->dbm;
    // A new database carries checks from its first write on; the start of
    // an existing one reads from its system page whether it does.
    dbm->checks = create ? 1 : 0;
    // The guard on the database's files keeps every other start of them out
    // (another process, or another section of this one), and is taken before
    // anything touches the files: two starts must never recover the same
    // journal.
    rc = dbTakeStartLock(tmp, dbm, cfg.dbFile);
    if (rc != RTN_OK) return failStart(ref, s, rc);

    utInitSerial(&dbm->serial);
    rc = dbInitPools(tmp, dbm);
    void* block = nullptr;
    if (rc == RTN_OK) rc = utcbGet(tmp, &dbm->actPool, &block);
    if (rc != RTN_OK) return failStart(ref, s, rc);
    db_act* act = static_cast<db_act*>(block);
    act->dbm = dbm;
    act->rb = rb;
    act->mode = tmp->mode;
    act->brk = tmp->brk;
    act->tr = nullptr;
    act->next = dbm->actList;
    dbm->actList = act;
    s.act = act;
    *ref = act;

    rc = dbConnectUser(act, user, rb->iWord2, true);
    if (rc != RTN_OK) return failStart(ref, s, rc);
    dbm->multiUser = 0;

    rc = filInitHash(act);
    if (rc == RTN_OK) rc = pageInit(act, cfg.nBufs);
    if (rc == RTN_OK) rc = tranInit(act, cfg.nTran);
    if (rc == RTN_OK) {
        char tp[80];
        if (dbReadTempPath(act, tp) == RTN_OK) rc = ittConfigure(act, tp, 0);
    }
    if (rc != RTN_OK) return failStart(ref, s, rc);

    int crash = 0;
    if (create) {
        rc = checkNewPaths(act, cfg);
    } else {
        std::uint32_t units = static_cast<std::uint32_t>(cfg.dbFilePages);
        rc = filAdd(act, FNO_SYSDATA, FK_DATA, FIL_OPEN, cfg.dbFile, cfg.dbFileLen, &units);
        if (rc == RTN_OK) rc = caChkSysPage(act, cfg.jnCount, cfg.jnSize, cfg.startMode, cfg.force, &crash);
        units = static_cast<std::uint32_t>(cfg.bbFileFrames);
        if (rc == RTN_OK) rc = filAdd(act, FNO_SYSBLOB, FK_BLOB, FIL_OPEN, cfg.bbFile, cfg.bbFileLen, &units);
    }
    if (rc != RTN_OK) return failStart(ref, s, rc);

    JnStartArgs ja = jnDefaultStartArgs();
    rc = readGroupCommit(act, &ja);
    if (rc != RTN_OK) return failStart(ref, s, rc);
    int undone = 0;
    ja.names = cfg.jnFiles;
    ja.nFiles = cfg.jnCount;
    ja.blocksPerFile = cfg.jnSize;
    ja.ringBlocks = cfg.jnBufs;
    ja.forcs = cfg.force;
    ja.format = jnFlags & kJnCreate ? 1 : 0;
    ja.undone = &undone;
    // A roll-over start: the journal files are those of the restored backup.
    std::int32_t bkid = 0;
    const bool rolling = !create && cfg.startMode == 3;
    if (rolling) {
        act->mode |= ACT_ROLLOVER;
        ja.rollTime = rollLimit(cfg);
        ja.rollMode = rb->iWord3;
        ja.rollBackupId = &bkid;
    }
    if (cfg.jnCount < 1) {
        engSetMsg(rb, "no journal file opened");
        return failStart(ref, s, ENG_ERR1(act, ERR_FL_CREATE, 0));
    }
    std::int32_t actual = 0;
    rc = jnStart(act, ja, &actual);
    if (rc > RTN_OK && rc < 100 && rolling) {
        // More saved journal files are wanted: the database stays started
        // in the roll-over state, where only request 3 is served.
        rb->scanId = bkid;
        dbm->state = DB_ST_STARTED;
        rb->act = act;
        return rc;
    }
    if (rc != RTN_OK) return failStart(ref, s, rc);
    rb->scanId = rolling ? bkid : undone;

    bool running = false;
    rc = startTail(act, cfg, create, crash, &running);
    if (rc != RTN_OK && !running) return failStart(ref, s, rc);
    return rc;
}

void dbLifeInstall() {
    // Each installer copies the hook tables as they stand and replaces only
    // its own entries, so the order only has to put a module after those
    // whose entries it builds on: the page store joined to the journal
    // first, then the catalog over it, the transactions, and the request
    // modules; the sort reads rows through the scans, so after them.
    jnInstallPageWrites();
    bufInstallJournal();
    jnInstallRecoveryOps();
    caInstall();
    dbTxnInstall();
    btSetStore(btEngineStore());
    scanInstall();
    scanSetVtOpener(dbVtOpen);
    dbInsInstall();
    fkInstall();
    btIdxInstall();
    sortInstall();
    sortInstallScans();
    dbTabInstall();
    dbFilReqInstall();
    dbDelInstall();
    dbUpdInstall();
    bbInstall();
    dbTsInstall();
    dbBkpInstall();
    dbChkInstall();
    dbOptInstall(); stInstall();
    dbSetHandler(RQ_START, EngineDispatchEntry{nullptr, dbStart});
    dbSetHandler(RQ_ROLLOVER, EngineDispatchEntry{nullptr, dbStart});
    dbSetHandler(RQ_SHUTDOWN, EngineDispatchEntry{nullptr, dbShutdown});
    dbSetHandler(RQ_DISCONNECT, EngineDispatchEntry{nullptr, dbDisconnect});
    dbSetHandler(RQ_KILL, EngineDispatchEntry{nullptr, dbDisconnect});
    dbSetHandler(RQ_CONNECT, EngineDispatchEntry{dbConnect, nullptr});
}
