#include "eng/db/dbreg.h"

#include <cctype>
#include <cstring>
#include <string>

#include "eng/db/dbcb.h"
#include "eng/db/dbcfg.h"
#include "eng/engut/engerr.h"
#include "plat/pllock.h"
#include "plat/plwindir.h"
#include "ut/src/uterrno.h"

namespace {

// The name as a file name: characters that could leave the directory become
// '_'.
std::string lockPath(const char* name, int length) {
    std::string p = plWinDir();
    if (!p.empty() && p.back() != '/') p += '/';
    p += "qvdb_";
    for (int i = 0; i < length && name[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        p += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    }
    p += ".lck";
    return p;
}

std::uint8_t backupBits(int mode) { return mode == 1 ? 1 : mode == 2 ? 3 : 0; }

}  // namespace

bool dbStartLockHeld(const char* name, int length) { return plLockHeld(lockPath(name, length).c_str()); }

int dbTakeStartLock(dbMain* dbm) {
    if (dbm->startMutex >= 0) return RTN_OK;
    int fd = -1;
    if (plLockTake(lockPath(dbm->name, dbm->nameLen).c_str(), &fd) != 0) return ERR_ENG_START;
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
    if (dbStartLockHeld(name, length)) return ENG_ERRL(act, ERR_ENG_START);
    if (dbFindStarted(name, static_cast<std::size_t>(length)) >= 0) return ENG_ERRL(act, ERR_ENG_START);
    dbMain* dbm = nullptr;
    int rc = dbAllocDcca(dccaSize, &dbm);
    if (rc != RTN_OK) rc = dbAllocDcca(dccaSize, &dbm);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(dccaSize > INT32_MAX ? INT32_MAX : dccaSize));
    std::memcpy(dbm->name, name, static_cast<std::size_t>(length));
    dbm->name[length] = '\0';
    dbm->nameLen = static_cast<std::uint8_t>(length);
    rc = dbTakeStartedSlot(dbm, slot);
    if (rc != RTN_OK) {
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
