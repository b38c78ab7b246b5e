/*
 * Carries out the requests that show or set a single engine option. dbOptInstall hands both
 * functions to the dispatcher, and each picks its case by the number in the request block.
 * Settings of the whole database live in dbMain, those of one connection in CON, and the backup
 * state in the journal's control block. Plain values are read or stored in place, while switches
 * that depend on other state go through helpers that test their conditions before changing
 * anything.
 */
#include "eng/db/dbopt.h"

#include <climits>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnbkp.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnwrite.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kShowOption = 64;
constexpr int kSetOption = 65;
// The backup mode is stored as bits but requested as a level: level 0 is no bit, level 1 the data
// bit, level 2 both bits, which is 3.
constexpr std::uint8_t kBackupData = 0x01;
constexpr std::uint8_t kBackupBlob = 0x02;
constexpr std::uint8_t kFullBackupBegun = 1;   // the journal's backup state
constexpr int kOptTextLen = 80;
constexpr int kUserLen = 8;

// The name of backup level 0-2 (the bits it sets: none, data, data and blob).
const char* levelName(int level) { return jnBackupModeName(level == 2 ? 3 : level); }

// Counts the bits set, the reverse of the mapping in setBackupMode: mode 3 gives level 2, mode 1
// gives level 1.
int backupLevel(const dbMain* dbm) {
    return ((dbm->backupMode & kBackupData) ? 1 : 0) + ((dbm->backupMode & kBackupBlob) ? 1 : 0);
}

// Copies a text value to pRec and its kind-and-length word to pDh; the
// caller's buffers are checked against their sizes first.
int putText(db_act* act, const void* text, int len, bool withWord) {
    RB* rb = act->rb;
    // The error carries the size offered and the size needed, so the caller can tell how much was
    // missing.
    if (rb->pRec == nullptr || rb->szRec < len) return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, len);
    if (withWord && (rb->pDh == nullptr || rb->szDh < 2)) return ENG_ERR1(act, ERR_INV_PDH, rb->szDh);
    std::memcpy(rb->pRec, text, static_cast<std::size_t>(len));
    // Kind and length share one 16-bit word, so a length must stay clear of the kind's bits; the
    // longest one passed with a word is 80.
    if (withWord) lePut16(static_cast<unsigned char*>(rb->pDh), static_cast<std::uint16_t>(VK_CHAR | len));
    return RTN_OK;
}

// Option 1: value 0 asks for multi-user mode, any other for single-user mode.
int setUserMode(db_act* act, std::int32_t value) {
    dbMain* dbm = act->dbm;
    RB* rb = act->rb;
    if (value == 0) {
        if (dbm->multiUser) return RTN_OK;
        if (!dbm->switchedSingle) {
            engSetMsg(rb, " : single-user-mode database cannot switch to multi user mode");
            return ENG_ERR1(act, ERR_INV_SET_OPT, value);
        }
        // Running without a journal is allowed to a single user only, so the journal must be on
        // again before others may connect.
        if (dbm->noJournal) return ENG_ERRL(act, ERR_NOJNL_NOT_SWH);
        dbm->multiUser = 1;
        dbm->switchedSingle = 0;
        return RTN_OK;
    }
    if (!dbm->multiUser) return ENG_ERRL(act, ERR_SET_SGL_ON_SGL);
    // The caller's own connection does not count; any other one in the list prevents the switch.
    for (const CON* c = dbm->conList; c != nullptr; c = c->next)
        if (c != act->con) return ENG_ERRL(act, ERR_NOT_SGL1);
    dbm->multiUser = 0;
    dbm->switchedSingle = 1;
    return RTN_OK;
}

// Option 2: value 0 switches the journal back on, any other off.
int setJournal(db_act* act, std::int32_t value) {
    dbMain* dbm = act->dbm;
    if (value == 0) {
        if (!dbm->noJournal) return ENG_ERRL(act, WARN_NOJNL_NOTSET);
        // The pages changed without journal reach their files before the
        // journal takes over again.
        int rc = bufFlushDirty(act, 0);
        // noJournal is cleared only after the flush and the system page have both succeeded. On a
        // failure the database goes on without a journal, as before.
        if (rc == RTN_OK) rc = caSetSysPageFlags(act, 3);
        if (rc != RTN_OK) return rc;
        dbm->noJournal = 0;
        return RTN_OK;
    }
    if (dbm->noJournal) return ENG_ERRL(act, WARN_NOJNL_SET);
    // Switching off needs a single user, no backup mode or running backup, and a transaction that
    // has not yet written to the journal. These tests come before the checkpoint, so a refused
    // request has changed nothing.
    if (dbm->multiUser) return ENG_ERRL(act, ERR_NOT_SINGLE);
    if (dbm->backupMode != 0 || (dbm->state & DB_ST_BACKUP)) return ENG_ERRL(act, ERR_BACKUP_ON);
    // A mark other than zero means that the current transaction already has journal records, which
    // it would need for its rollback.
    DbJnMark mark{};
    dbCoreOps()->tranJournalMark(act, &mark);
    if (mark.word != 0) return ENG_ERRL(act, ERR_TXN_ACT);
    // Everything journaled so far is made durable before journaling stops.
    int rc = jnCheckpoint(act, nullptr);
    // The system page records the change on disk before the flag in memory follows, so a failure
    // here leaves journaling on.
    if (rc == RTN_OK) rc = caSetSysPageFlags(act, 2);
    if (rc != RTN_OK) return rc;
    dbm->noJournal = 1;
    return RTN_OK;
}

// Option 3: the connection's load option; the warnings tell a repeated
// setting, the low byte is stored in every case.
int setLoad(db_act* act, std::int32_t value) {
    CON* con = act->con;
    int rc = RTN_OK;
    if (value == 0 && con->loadOpt == 0) rc = ENG_ERRL(act, WARN_LOAD_NOTSET);
    else if (value != 0 && con->loadOpt != 0) rc = ENG_ERRL(act, WARN_LOAD_SET);
    // The warnings look at the whole value but only its low byte is kept: 0x100 counts as
    // switching the option on, yet stores 0.
    con->loadOpt = static_cast<std::uint8_t>(value & 0xFF);
    return rc;
}

// Option 15: the backup mode 0-2.
int setBackupMode(db_act* act, std::int32_t value) {
    dbMain* dbm = act->dbm;
    RB* rb = act->rb;
    if (value < 0 || value > 2) return ENG_ERR1(act, ERR_INV_OPT, value);
    const int cur = backupLevel(dbm);
    JournalControl* jc = jnCtl(act);
    if (value == cur) {
        engSetMsg(rb, " : system is already in %s mode", levelName(value));
        return ENG_ERR1(act, ERR_SET_EQU_BMODE, value);
    }
    if (value > cur) {
        // The database state and the journal's control block must both show the begun backup; one
        // of them alone is not enough.
        if (!(dbm->state & DB_ST_BACKUP) || jc == nullptr || jc->backupState != kFullBackupBegun) {
            engSetMsg(rb, " : cannot turn on backup mode without a full backup");
            return ENG_ERR1(act, ERR_INV_SET_OPT, value);
        }
        // The end of the backup puts the old mode back if the backup is
        // abandoned.
        jc->oldBackupMode = dbm->backupMode;
        // Goes together with the mode saved just above, which is the one in force right before
        // this call.
        jc->restoreOldMode = 1;
        dbm->backupMode = static_cast<std::uint8_t>(kBackupData | (value == 2 ? kBackupBlob : 0));
        return RTN_OK;
    }
    if (value != 0) {
        engSetMsg(rb, " : cannot turn off backup mode to %s", levelName(value));
        return ENG_ERR1(act, ERR_INV_SET_OPT, value);
    }
    dbm->backupMode = 0;
    // Leaving backup mode moves on to a new backup number. Without a control block there is none
    // to advance, and the mode is still cleared.
    if (jc != nullptr) ++jc->backupId;
    return RTN_OK;
}

}  // namespace

int dbShowOption(db_act* act) {
    RB* rb = act->rb;
    dbMain* dbm = act->dbm;
    CON* con = act->con;
    const std::int32_t opt = rb->iWord1;
    // Cleared before the choice, so a refused or text option does not hand back the caller's old
    // value.
    rb->iWord2 = 0;
    JournalControl* jc = jnCtl(act);
    switch (opt) {
    // The stored flag says multi-user while the option says single-user, hence the inversion.
    case 1: rb->iWord2 = dbm->multiUser ? 0 : 1; return RTN_OK;
    case 2: rb->iWord2 = dbm->noJournal ? 1 : 0; return RTN_OK;
    case 3: rb->iWord2 = con->loadOpt; return RTN_OK;
    case 4: rb->iWord2 = con->lockTimeout; return RTN_OK;
    case 6: rb->iWord2 = jc != nullptr ? jc->fullThreshold : 0; return RTN_OK;
    // The full field of 80 bytes is copied whatever the text's length, so the buffer must hold all
    // of it.
    case 7: return putText(act, dbm->optText, kOptTextLen, true);
    case 8:
        rb->iWord2 = dbm->optWords8[0];
        rb->iWord3 = dbm->optWords8[1];
        return RTN_OK;
    case 9: rb->iWord2 = jc != nullptr ? jc->backupNeeded : 0; return RTN_OK;
    case 10: rb->iWord2 = dbm->optWord10; return RTN_OK;
    case 11: return putText(act, con->user, kUserLen, true);
    case 12: rb->iWord2 = con->isolation; return RTN_OK;
    case 13: {
        // Zero-filled and one byte longer than the longest name, so the copy always ends in a NUL.
        // For a name of 5 characters, 6 bytes go out, without a kind-and-length word.
        char name[DB_NAME_MAX + 1] = {};
        const int n = dbm->nameLen <= DB_NAME_MAX ? dbm->nameLen : DB_NAME_MAX;
        std::memcpy(name, dbm->name, static_cast<std::size_t>(n));
        return putText(act, name, n + 1, false);
    }
    case 14: rb->iWord2 = con->connNo; return RTN_OK;
    case 15: rb->iWord2 = backupLevel(dbm); return RTN_OK;
    case 17: rb->iWord2 = dbm->option17; return RTN_OK;
    default: return ENG_ERR1(act, ERR_INV_OPT, opt);
    }
}

// Unlike dbShowOption, this accepts numbers it does not know and reports success for them.
int dbSetOption(db_act* act) {
    RB* rb = act->rb;
    dbMain* dbm = act->dbm;
    CON* con = act->con;
    const std::int32_t opt = rb->iWord1;
    const std::int32_t value = rb->iWord2;
    switch (opt) {
    case 1: return setUserMode(act, value);
    case 2: return setJournal(act, value);
    case 3: return setLoad(act, value);
    case 4:
        // -1 is the lowest value accepted. The upper limit needs no test, since a 32-bit value
        // cannot exceed it.
        if (value < -1) {
            engSetMsg(rb, " : %ld, valid range is %ld ~ %ld", static_cast<long>(value), -1L, static_cast<long>(INT_MAX));
            return ENG_ERR1(act, ERR_INV_TIMEOUT, value);
        }
        con->lockTimeout = value;
        return RTN_OK;
    case 10: dbm->optWord10 = value; return RTN_OK;
    case 12: con->isolation = static_cast<std::uint8_t>(value & 0xFF); return RTN_OK;
    case 15: {
        int rc = setBackupMode(act, value);
        return rc < 0 ? RTN_OK : rc;
    }
    case 16: std::memset(dbm->stats, 0, sizeof dbm->stats); return RTN_OK;
    // The value in the request is not looked at; any request for this option sets the flag to 1.
    case 18: con->flags = 1; return RTN_OK;
    default: return RTN_OK;   // 6, 7, 8, 17 and unknown options: nothing to do
    }
}

// Each entry names only its handler; the second member stays null.
void dbOptInstall() {
    dbSetHandler(kShowOption, EngineDispatchEntry{dbShowOption, nullptr});
    dbSetHandler(kSetOption, EngineDispatchEntry{dbSetOption, nullptr});
}
