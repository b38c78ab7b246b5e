/*
 * Attaches a request to the database's single connection and takes that connection apart again.
 * dbConnectUser fills a block from conPool, puts it at the head of conList and binds it to
 * act->con before it opens anything, so that later steps and the clean-up can reach it through
 * act. dbDisconnect answers a kill, shuts the database down or calls dbEndConnection, depending on
 * the request code and multiUser. Teardown has a fixed order: transaction, file handles, then
 * freeCon, which clears act->con.
 */
#include "eng/db/dbconn.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "eng/db/dbcb.h"
#include "eng/db/dbcfg.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbshut.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnctl.h"
#include "eng/page/pgstore.h"
#include "eng/tran/tranx.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

constexpr std::size_t kWorkBuf = 240;

int maxOf(int a, int b) { return a > b ? a : b; }

// The local time as "Thu Dec 17 02:00:08 2026": 24 characters.
void loginTime(char out[26]) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::memset(out, 0, 26);
    std::time_t now = std::time(nullptr);
    std::tm t{};
    if (localtime_r(&now, &t) == nullptr) return;
    int year = t.tm_year + 1900;
    // A year outside four digits becomes 0, so the widths add up to 3+1+3+3+1+8+1+4 = 24, exactly
    // what is copied below; the last two bytes of out stay zero.
    if (year < 0 || year > 9999) year = 0;
    char line[64];
    std::snprintf(line, sizeof line, "%.3s %.3s%3u %.2u:%.2u:%.2u %04u", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  static_cast<unsigned>(t.tm_mday) % 100u, static_cast<unsigned>(t.tm_hour) % 100u,
                  static_cast<unsigned>(t.tm_min) % 100u, static_cast<unsigned>(t.tm_sec) % 100u,
                  static_cast<unsigned>(year));
    std::memcpy(out, line, 24);
}

// Walks the links rather than the blocks, so the head and a later block are unhooked by the same
// assignment. A block not in the list leaves it unchanged.
void unlinkCon(dbMain* dbm, CON* con) {
    for (CON** p = &dbm->conList; *p != nullptr; p = &(*p)->next) {
        if (*p == con) {
            *p = con->next;
            con->next = nullptr;
            return;
        }
    }
}

// Unlinks before the block goes back to the pool, so that conList does not keep pointing at a free
// block.
void freeCon(db_act* act, CON* con, bool freeWork) {
    dbMain* dbm = act->dbm;
    unlinkCon(dbm, con);
    if (freeWork && con->workBuf != nullptr) {
        utFree(con->workBuf);
        con->workBuf = nullptr;
    }
    utcbPut(act, &dbm->conPool, con);
    act->con = nullptr;
}

}  // namespace

void dbUserOfRequest(const db_act* act, char user[8]) {
    std::memset(user, ' ', 8);
    const RB* rb = act != nullptr ? act->rb : nullptr;
    if (rb == nullptr || rb->pRec == nullptr) return;
    const char* p = static_cast<const char*>(rb->pRec);
    // Without a length the bound is an 80-character name, its zero byte and 8 characters of user.
    // With "DMG", a zero byte, "SCOTT" and a zero byte, szRec is 10, n is 3 and the user is read
    // from offset 4 up to the second zero byte.
    const std::size_t bound = rb->szRec > 0 ? static_cast<std::size_t>(rb->szRec) : 81 + 8;
    std::size_t n = strnlen(p, bound < 81 ? bound : 81);
    std::size_t at = n + 1;
    for (int i = 0; i < 8 && at + static_cast<std::size_t>(i) < bound; ++i) {
        char c = p[at + static_cast<std::size_t>(i)];
        if (c == '\0') break;
        user[i] = c;
    }
}

int dbConnectUser(db_act* act, const char user[8], std::int32_t lockTimeout, bool forStart) {
    RB* rb = act->rb;
    dbMain* dbm = act->dbm;
    rb->stmtFlags = 0;
    dbRegisterLike();
    // One connection at a time: a second connect learns whose it is.
    if (dbm->conList != nullptr && dbm->conList->mark == CON_MARK) {
        act->con = dbm->conList;
        rb->connId = dbm->conList->connNo;
        return ENG_ERRL(act, ERR_CON_EXIST);
    }
    if (lockTimeout < -1) {
        engSetMsg(rb, " : %ld, valid range is %ld ~ %ld", static_cast<long>(lockTimeout), -1L, static_cast<long>(INT_MAX));
        return ENG_ERR1(act, ERR_INV_TIMEOUT, lockTimeout);
    }
    void* block = nullptr;
    int rc = utcbGet(act, &dbm->conPool, &block);
    if (rc != RTN_OK) return rc;
    CON* con = static_cast<CON*>(block);
    // freeCon gives a block back with most fields as they were, so a new connection sets its own
    // values here.
    con->flags = 0;
    con->loadOpt = 0;
    con->isolation = 0;
    con->tr = nullptr;
    con->curAct = act;
    std::memset(con->counters, 0, sizeof con->counters);
    con->newObjectPages = 0;
    con->countedPages = 0;
    con->jnBytes = 0;
    loginTime(con->loginTime);
    std::memset(con->loginAddr, 0, sizeof con->loginAddr);
    std::memset(con->loginHost, 0, sizeof con->loginHost);
    std::memcpy(con->user, user, sizeof con->user);
    con->lockTimeout = lockTimeout;
    con->connNo = 1;
    void* work = nullptr;
    // The block is not linked or bound yet, so a failure here only has to put it back.
    if (utMalloc(kWorkBuf, &work) != RTN_OK) {
        utcbPut(act, &dbm->conPool, con);
        return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(kWorkBuf));
    }
    std::memset(work, 0, kWorkBuf);
    con->workBuf = static_cast<unsigned char*>(work);
    con->next = dbm->conList;
    dbm->conList = con;
    act->con = con;
    rb->connId = con->connNo;
    // The connection's own file handles, every entry free.
    if (filConnTable(act) == nullptr) {
        freeCon(act, con, true);
        rb->connId = 0;
        return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(sizeof(FilFd) * FIL_CONN_ENTRIES));
    }
    if (forStart) return RTN_OK;

    // From here on a failure only sets rc: the remaining steps are skipped and the common exit
    // closes the handles before freeCon clears act->con.
    if (jnCtl(act) == nullptr) {
        engSetMsg(rb, "no journal file opened");
        rc = ENG_ERR1(act, ERR_FL_CREATE, 0);
    }
    // The journal's handles serve every connection of the process; the
    // connection needs its own handle of the data file.
    if (rc == RTN_OK) {
        fc* f = filFind(act, FNO_SYSDATA);
        FilFd* e = nullptr;
        rc = f != nullptr ? filGetFd(act, f, &e) : ENG_ERR1(act, ERR_INV_FL_NUM, FNO_SYSDATA);
    }
    if (rc == RTN_OK) rc = tranBegin(act);
    if (rc == RTN_OK) {
        rb->tranId = act->tr->id;
        return RTN_OK;
    }
    filCloseAll(act);
    freeCon(act, con, rc >= 100);
    rb->connId = 0;
    return rc;
}

int dbConnect(db_act* act) {
    char user[8];
    dbUserOfRequest(act, user);
    return dbConnectUser(act, user, act->rb->iWord2, false);
}

// A failed rollback does not stop the teardown; its status is kept and the larger one returned. A
// second call finds act->con null and returns RTN_OK.
int dbEndConnection(db_act* act) {
    CON* con = act->con;
    if (con == nullptr || con->mark != CON_MARK) return RTN_OK;
    int rc = RTN_OK;
    if (act->tr != nullptr) {
        act->tr->flags |= TRAN_MUST_ROLLBACK;
        rc = tranRollback(act, nullptr, 1);
    }
    act->tr = nullptr;
    con->tr = nullptr;
    tranForgetConnection(con);
    rc = maxOf(rc, filCloseAll(act));
    freeCon(act, con, true);
    return rc;
}

int dbDisconnect(db_act** ref) {
    db_act* act = *ref;
    RB* rb = act->rb;
    CON* con = act->con;
    if (rb->code == RQ_KILL) {
        if (con != nullptr && rb->connId == con->connNo) return ENG_ERR1(act, ERR_KILL_SELF, rb->connId);
        // Only the caller's connection exists: any other number names none,
        // and must not end the caller's database.
        return ENG_ERR1(act, ERR_INV_CON_ID, rb->connId);
    }
    // The shutdown takes ref because it ends the db_act itself, so neither act nor rb is touched
    // after it.
    if (!act->dbm->multiUser) return dbShutdown(ref);
    int rc = dbEndConnection(act);
    rb->connId = 0;
    return rc;
}
