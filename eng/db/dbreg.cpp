/*
 * Claims a database for one start and gives the claim up again. dbRegisterStart gets the memory
 * and a slot among the started databases, then binds act to the new dbMain. The file lock is a
 * separate step: dbTakeStartLock needs that dbMain, because the lock's handle stays in its
 * startMutex until dbDropStartLock.
 */
#include "eng/db/dbreg.h"

#include <cstring>
#include <string>

#include "eng/db/dbcb.h"
#include "eng/db/dbcfg.h"
#include "eng/engut/engerr.h"
#include "plat/pllock.h"
#include "ut/src/uterrno.h"

namespace {

// Mode 2 sets the bit of mode 1 as well (1 gives 1, 2 gives 3); any other mode gives 0.
std::uint8_t backupBits(int mode) { return mode == 1 ? 1 : mode == 2 ? 3 : 0; }

}  // namespace

std::string dbStartLockPath(const char* dataFile) {
    std::string p = dataFile != nullptr ? dataFile : "";
    // A raw device is its own guard: no file can be made beside it.
    if (p.rfind("/dev/", 0) == 0) return p;
    return p + ".lck";
}

bool dbStartLockHeld(const char* dataFile) { return plLockHeld(dbStartLockPath(dataFile).c_str()); }

int dbTakeStartLock(db_act* act, dbMain* dbm, const char* dataFile) {
    // A handle of 0 or more means the lock is already held, so a repeated call succeeds without
    // taking it again.
    if (dbm->startMutex >= 0) return RTN_OK;
    const std::string path = dbStartLockPath(dataFile);
    int fd = -1;
    const int rc = plLockTake(path.c_str(), &fd);
    if (rc != 0) {
        if (rc != PL_LOCK_BUSY) engSetMsg(act->rb, " : cannot open %s", path.c_str());
        return ENG_ERRL(act, ERR_ENG_START);
    }
    dbm->startMutex = fd;
    return RTN_OK;
}

void dbDropStartLock(dbMain* dbm) {
    if (dbm == nullptr || dbm->startMutex < 0) return;
    plLockRelease(dbm->startMutex);
    dbm->startMutex = -1;
}

int dbRegisterStart(db_act* act, const char* name, int length, const StartConfig* cfg, int* slotTaken,
                    std::size_t dccaSize, int* slot) {
    *slotTaken = 0;
    *slot = -1;
    if (name == nullptr || length < 0 || length > DB_NAME_MAX) return ENG_ERR1(act, ERR_INV_PREC, length);
    if (dbFindStarted(name, static_cast<std::size_t>(length)) >= 0) return ENG_ERRL(act, ERR_ENG_START);
    dbMain* dbm = nullptr;
    int rc = dbAllocDcca(dccaSize, &dbm);
    if (rc != RTN_OK) rc = dbAllocDcca(dccaSize, &dbm);
    // The error value is a signed 32-bit number, so a larger size is reported as INT32_MAX.
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(dccaSize > INT32_MAX ? INT32_MAX : dccaSize));
    std::memcpy(dbm->name, name, static_cast<std::size_t>(length));
    dbm->name[length] = '\0';
    dbm->nameLen = static_cast<std::uint8_t>(length);
    rc = dbTakeStartedSlot(dbm, slot);
    if (rc != RTN_OK) {
        // act is not bound to dbm yet, so the caller could not reach this memory: it has to go
        // back here.
        dbReleaseDatabase(dbm);
        return ENG_ERRL(act, rc);
    }
    dbm->state = DB_ST_STARTING;
    dbm->multiUser = 1;
    dbm->backupMode = backupBits(cfg->backupMode);
    dbm->recoveryMode = static_cast<std::uint8_t>(cfg->recoveryMode);
    dbm->frameSize = cfg->frameSize;
    dbm->turbo = cfg->turbo;
    act->dbm = dbm;
    *slotTaken = 1;
    return RTN_OK;
}
