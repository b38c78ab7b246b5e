#include "eng/jn/jnbkp.h"

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnwrite.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kStsFree = 12;
constexpr int kStsFileIndex = 17;
constexpr int kStsState = 18;
constexpr int kStsOnline = 19;
constexpr int kStsBackupId = 20;

int maxOf(int a, int b) { return a > b ? a : b; }

unsigned char* stsBlock(JournalControl* jc, int k) { return jc->stsBuf + k * JN_BLOCK; }

// The stamp at the head and the tail of all six status blocks.
void stampStatus(JournalControl* jc, const Serial& s) {
    for (int k = 0; k < JN_STS_BLOCKS; ++k) {
        utSerialEncode(s, stsBlock(jc, k));
        utSerialEncode(s, stsBlock(jc, k) + JN_PAYLOAD_END);
    }
}

// The free count of blocks 0 and 2-5, which later status writes start from.
void putStatusFree(JournalControl* jc, std::int32_t free) {
    for (int k = 0; k < JN_STS_BLOCKS; ++k) {
        if (k != 1) lePut32(stsBlock(jc, k) + kStsFree, static_cast<std::uint32_t>(free));
    }
}

// The six status blocks as they stand, into journal file index, at the
// copy the next status write will use; forced, the copy not switched.
int writeStatusTo(db_act* act, JournalControl* jc, int index) {
    stsBlock(jc, 0)[kStsFileIndex] = static_cast<unsigned char>(index);
    JnIo io = jc->stsIo;
    io.file = index;
    io.count = JN_STS_BLOCKS;
    io.buf = jc->stsBuf;
    return jnWriteIo(act, &io, 1, 0);
}

int backupBusy(db_act* act, JournalControl* jc) {
    return ENG_ERRL(act, jc->backupState == 1 ? ERR_BKUP_STR : ERR_INC_BKUP_STR);
}

JournalControl* ctlOf(db_act* act) {
    JournalControl* jc = jnCtl(act);
    return jc != nullptr && dbMainValid(act->dbm) ? jc : nullptr;
}

}  // namespace

const char* jnBackupModeName(int bits) {
    switch (bits) {
    case 0: return "NONBACKUP";
    case 1: return "BACKUP-DATA";
    default: return "BACKUP-DATA-AND-BLOB";
    }
}

int jnBeginBackup(db_act* act) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (dbm->state & DB_ST_BACKUP) return backupBusy(act, jc);
    dbm->state |= DB_ST_BACKUP;
    dbm->dataBackup = 1;

    const std::int32_t old = jc->freeBlocks;
    std::int32_t fresh = old;
    JournalAddress oldest = 0;
    jnFreeBlocks(act, &fresh, &oldest);
    // In backup mode the blocks written since the last backup are kept for
    // the next one: the status goes on recording the old figure.
    const std::int32_t figure = (dbm->backupMode & 0x01) ? old : fresh;
    jc->savedBackupId = jc->backupId;
    jc->incStartSaved = jc->incStart;
    jc->heldBlocks = fresh - old;

    utNextSerial(act, &jc->stamp, &dbm->serial);
    int rc = jnWriteStatus(act, figure);
    if (rc == RTN_OK) {
        putStatusFree(jc, fresh);
        jc->backupState = 1;
        if (!(dbm->backupMode & 0x01)) {
            jc->freeBlocks += jc->heldBlocks;
            jc->heldBlocks = 0;
        }
        ++jc->nCheckpoints;
    }
    jc->restoreOldMode = 0;
    if (rc != RTN_OK) {
        dbm->state = static_cast<std::uint8_t>(dbm->state & ~DB_ST_BACKUP);
        dbm->dataBackup = 0;
    }
    return rc;
}

int jnEndDataBackup(db_act* act, std::int32_t* file, std::int32_t* id) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (!(dbm->state & DB_ST_BACKUP) || jc->backupState != 1 || !dbm->dataBackup)
        return ENG_ERRL(act, ERR_FULL_BKUP_NOT_STR);

    jc->dataBackupEnd = jc->cur;
    jc->incStart = jc->cur;
    jc->backupId += 1;
    const std::int32_t f = jnAddrFile(jc->cur);
    const std::int32_t bid = jc->backupId;

    // Everything journaled so far is on disk before the journal is copied;
    // the next record starts a fresh block.
    jc->curClosed = 1;
    int rc = jnFlushBlocks(act, jc->cur, 0);
    if (rc == RTN_OK) {
        // The status of the begin, stamped anew: a restored copy redoes
        // from where the data copy began up to where it ended.
        stampStatus(jc, jc->stamp);
        lePut32(stsBlock(jc, 1) + kStsFree, jc->dataBackupEnd);
        stsBlock(jc, 0)[kStsState] = jc->backupState;
        lePut32(stsBlock(jc, 0) + kStsBackupId, static_cast<std::uint32_t>(jc->backupId));
        for (int i = 0; i < jc->nFiles && rc == RTN_OK; ++i) rc = writeStatusTo(act, jc, i);
    }
    if (rc != RTN_OK) return maxOf(rc, jnEndBackup(act));
    dbm->dataBackup = 0;
    *file = f;
    *id = bid;
    return RTN_OK;
}

int jnEndJournalBackup(db_act* act) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (!(dbm->state & DB_ST_BACKUP)) return ENG_ERRL(act, ERR_BKUP_NOT_STR);
    if (dbm->dataBackup) return ENG_ERRL(act, ERR_BKUP_SEQUENCE);

    stsBlock(jc, 0)[kStsOnline] = 0;
    int rc = RTN_OK;
    for (int i = 0; i < jc->nFiles && rc == RTN_OK; ++i) rc = writeStatusTo(act, jc, i);
    if (rc == RTN_OK) {
        // The copy just written in every file stays; the next status goes
        // to the other one.
        jc->stsIo.first = jc->stsIo.first < static_cast<std::uint32_t>(JN_STS_BLOCKS) ? JN_STS_BLOCKS : 0;
        // This status may carry the stamp of a status written before it:
        // later statuses and blocks must carry a newer one, so that a
        // recovery never takes this one for the newest.
        jc->curClosed = 1;
        utNextSerial(act, &jc->stamp, &dbm->serial);
        if (dbm->backupMode & 0x01) {
            jc->freeBlocks += jc->heldBlocks;
            jc->heldBlocks = 0;
        }
        jc->lastBackupEnd = jc->dataBackupEnd;
        jc->backupState = 0;
        jc->backupNeeded = 0;
        dbm->state = static_cast<std::uint8_t>(dbm->state & ~DB_ST_BACKUP);
    }
    return rc < 0 ? RTN_OK : rc;
}

int jnBeginIncBackup(db_act* act, std::int32_t mode, std::int32_t* first, std::int32_t* last, std::int32_t* id,
                     std::int32_t* count) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (jc->nFiles == 1) mode = 1;
    if (dbm->state & DB_ST_BACKUP) return backupBusy(act, jc);
    if (dbm->backupMode == 0) return ENG_ERRL(act, ERR_BKUP_MODE);
    if (dbm->dataBackup) return ENG_ERRL(act, ERR_BKUP_STR);

    dbm->state |= DB_ST_BACKUP;
    const std::int32_t old = jc->freeBlocks;
    const JournalAddress c0 = jc->cur;
    std::int32_t fresh = old;
    JournalAddress oldest = 0;
    jnFreeBlocks(act, &fresh, &oldest);
    jc->savedBackupId = jc->backupId;
    jc->incStartSaved = jc->incStart;

    std::int32_t f = jnAddrFile(jc->lastBackupEnd);
    std::int32_t l = jnAddrFile(jc->cur);
    std::int32_t n = 0;
    const bool wrapped = f == l && static_cast<std::int32_t>(jc->lastBackupEnd) > static_cast<std::int32_t>(jc->cur);
    auto nothing = [&]() {
        // Nothing written since the last backup: the backup stays begun
        // until it is ended or abandoned.
        *first = f;
        *last = l;
        *count = 0;
        *id = jc->backupId;
        jc->heldBlocks = 0;
        return RTN_OK;
    };
    if (mode == 1 && !wrapped) {
        if (jc->lastBackupEnd == jc->cur) return nothing();
        n = l - f + 1;
        jc->heldBlocks = fresh - old;
        jc->incStart = jc->cur;
    } else {
        if (f == l && static_cast<std::int32_t>(jc->lastBackupEnd) <= static_cast<std::int32_t>(jc->cur))
            return nothing();
        // Only full files: the one being written stays for the next backup.
        l = l == 0 ? jc->nFiles - 1 : l - 1;
        jc->incStart = jnMakeAddr(l, jc->nBlocks - 1);
        if (jnAddrFile(jc->cur) == jnAddrFile(c0) && jc->cur >= c0) {
            fresh -= jnAddrDistance(act, jc->incStart, c0);
            jc->heldBlocks = fresh - old;
        }
        n = l - f + 1;
        // Asked for everything but given only the full files: said so when
        // the database wants to be told.
        if (mode != 0 && dbm->option17 == 1 && act->deferred < ERR_BACKUP_TO_FULL) act->deferred = ERR_BACKUP_TO_FULL;
    }
    const std::int32_t firstId = jc->backupId + 1;
    if (n < 1) n += jc->nFiles;
    jc->dataBackupEnd = jc->cur;

    utNextSerial(act, &jc->stamp, &dbm->serial);
    Serial s{};
    utNextSerial(act, &s, &dbm->serial);
    int rc = jnWriteStatus(act, old);
    if (rc == RTN_OK) {
        jc->backupState = 2;
        // Stamped after every block the copies hold.
        stampStatus(jc, s);
        putStatusFree(jc, fresh);
        lePut32(stsBlock(jc, 1) + kStsFree, jc->dataBackupEnd);
        stsBlock(jc, 0)[kStsState] = jc->backupState;
        for (int i = 0; i < jc->nFiles && rc == RTN_OK; ++i) {
            if (i < n) jc->backupId += 1;
            const int index = (f + i) % jc->nFiles;
            lePut32(stsBlock(jc, 0) + kStsBackupId, static_cast<std::uint32_t>(jc->backupId));
            rc = writeStatusTo(act, jc, index);
        }
        if (rc == RTN_OK) ++jc->nCheckpoints;
    }
    if (rc != RTN_OK) {
        dbm->state = static_cast<std::uint8_t>(dbm->state & ~DB_ST_BACKUP);
        jc->backupId = jc->savedBackupId;
        jc->incStart = jc->incStartSaved;
        jc->backupState = 0;
        jc->dataBackupEnd = jc->lastBackupEnd;
        return rc;
    }
    *first = f;
    *last = l;
    *id = firstId;
    *count = n;
    return RTN_OK;
}

int jnEndBackup(db_act* act) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (!(dbm->state & DB_ST_BACKUP)) return ENG_ERRL(act, ERR_BKUP_NOT_STR);
    if (jc->backupState == 1 && jc->restoreOldMode) {
        dbm->backupMode = jc->oldBackupMode;
        jc->restoreOldMode = 0;
        const int bits = (dbm->backupMode & 0x01) + ((dbm->backupMode >> 1) & 0x01);
        engSetMsg(act->rb, " : old backup mode %s", jnBackupModeName(bits));
        if (act->deferred < ERR_RESTORE_BMODE) act->deferred = ERR_RESTORE_BMODE;
    }
    dbm->state = static_cast<std::uint8_t>(dbm->state & ~DB_ST_BACKUP);
    dbm->dataBackup = 0;
    jc->backupId = jc->savedBackupId;
    jc->backupState = 0;
    jc->incStart = jc->incStartSaved;
    jc->dataBackupEnd = jc->lastBackupEnd;
    return RTN_OK;
}
