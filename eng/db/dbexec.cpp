#include "eng/db/dbexec.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSelf = "dbexec.cpp";

// Handlers that need parts of the engine not present in this build answer
// that the request cannot be served, rather than pretend to have done it.
int notServed(db_act* act) { return ENG_ERR1(act, ERR_INV_FN_CODE, act->rb != nullptr ? act->rb->code : -1); }
int notServedRef(db_act** act) { return notServed(*act); }

EngineDispatchEntry g_table[RQ_TABLE_SIZE];
bool g_ready = false;
bool g_installed = false;

bool emptySlot(int code) {
    return code == 0 || code == 20 || code == 31 || (code >= 36 && code <= 38) || code == 40;
}

void fillDefaults() {
    for (int c = 0; c < RQ_TABLE_SIZE; ++c) {
        if (emptySlot(c)) {
            g_table[c] = EngineDispatchEntry{nullptr, nullptr};
        } else if (dbTakesRef(c)) {
            g_table[c] = EngineDispatchEntry{nullptr, notServedRef};
        } else {
            g_table[c] = EngineDispatchEntry{notServed, nullptr};
        }
    }
    g_table[RQ_LOCK_TABLE] = EngineDispatchEntry{dbLockTable, nullptr};
    g_ready = true;
}

bool hasHandler(int code) {
    if (code < 0 || code > RQ_LAST) return false;
    return g_table[code].byAct != nullptr || g_table[code].byRef != nullptr;
}

int callHandler(int code, db_act** var) {
    const EngineDispatchEntry& e = g_table[code];
    if (dbTakesRef(code) && e.byRef != nullptr) return e.byRef(var);
    if (e.byAct != nullptr) return e.byAct(*var);
    return e.byRef(var);
}

int store(RB* rb, int result) {
    rb->status = result;
    return result;
}

int versionError(db_act* act, const dbMain* dbm) {
    if ((dbm->version >> 24) == 0x4B) {
        engSetMsg(act->rb, ", program version is %4x, started database version is %4x", 0x500200u,
                  static_cast<unsigned>(dbm->version & 0xFFFFFFu));
        return ENG_ERRL(act, ERR_VER_NOT_COMP);
    }
    return ENG_ERRL(act, ERR_INV_DB_MARK);
}

// The database name of a start or connect: a NUL-terminated text at pRec of
// letters, digits, "_" and double-byte characters.
int checkName(db_act* act, RB* rb, std::size_t* len) {
    const char* name = static_cast<const char*>(rb->pRec);
    if (name == nullptr) return ENG_ERRL(act, ERR_INV_DBNAME);
    // Never read past the caller's buffer when it gives its size.
    std::size_t bound = rb->szRec > 0 ? static_cast<std::size_t>(rb->szRec) : 81;
    if (bound > 81) bound = 81;
    std::size_t n = strnlen(name, bound);
    if (n > 80) return ENG_ERR1(act, ERR_DBNM_TOO_LONG, static_cast<std::int32_t>(n));
    if (n == 0) return ENG_ERRL(act, ERR_INV_DBNAME);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE) {
            if (i + 1 >= n) return ENG_ERRL(act, ERR_INV_DBNAME);
            ++i;
            continue;
        }
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return ENG_ERRL(act, ERR_INV_DBNAME);
    }
    *len = n;
    return RTN_OK;
}

// A break asked for and not yet reported stops the request before anything
// runs; the connection stays, so the next request runs normally.
bool breakAsked(RB* rb) { return (rb->brk & RB_BRK_ASKED) != 0 && (rb->brk & RB_BRK_SEEN) == 0; }

int answerBreak(db_act* act, RB* rb) {
    int rc = ENG_ERRL(act, ERR_INT_BRK_KEY);
    engBreakFlags(rb, 1);
    rb->stmtFlags = 0;
    return store(rb, rc);
}

void countRequest(db_act* act, int code) {
    if (act == nullptr || act->con == nullptr || act->con->mark != CON_MARK) return;
    int which;
    switch (code) {
    case RQ_COMMIT: case RQ_ABORT: which = CON_CNT_TRAN_ENDS; break;
    case RQ_SCAN_OPEN: which = CON_CNT_SCANS; break;
    case RQ_INSERT: which = CON_CNT_INSERTS; break;
    case RQ_UPDATE: case RQ_UPDATE_SCAN: which = CON_CNT_UPDATES; break;
    case RQ_DELETE_OID: case RQ_DELETE_SCAN: which = CON_CNT_DELETES; break;
    default: return;
    }
    // The counters only grow: they stop at their top rather than wrap.
    if (act->con->counters[which] != 0xFFFF) ++act->con->counters[which];
}

// Takes a db_act out of its database's list; false when it was not there.
bool unlinkAct(dbMain* dbm, db_act* act) {
    for (db_act** p = &dbm->actList; *p != nullptr; p = &(*p)->next) {
        if (*p == act) {
            *p = act->next;
            act->next = nullptr;
            return true;
        }
    }
    return false;
}

int maxCode(int a, int b) { return a > b ? a : b; }

// Whether dbm is still a block of the started-database table (and so
// still owns its memory).
bool dbStillStarted(const dbMain* dbm) {
    for (const StartedDatabaseSlot& s : StartedDatabaseTable)
        if (s.dbm == dbm) return dbMainValid(dbm);
    return false;
}

}  // namespace

bool dbTakesRef(int code) { return (code >= RQ_START && code <= RQ_DISCONNECT) || code == RQ_KILL; }

EngineDispatchEntry dbSetHandler(int code, EngineDispatchEntry entry) {
    if (!g_ready) fillDefaults();
    if (code < 0 || code > RQ_LAST) return EngineDispatchEntry{nullptr, nullptr};
    EngineDispatchEntry old = g_table[code];
    g_table[code] = entry;
    return old;
}

void dbResetHandlers() { fillDefaults(); }

std::int16_t engBreakFlags(RB* rb, int mode) {
    if (rb == nullptr) return 0;
    switch (mode) {
    case 0: if ((rb->brk & RB_BRK_SEEN) == 0) rb->brk = RB_BRK_ASKED; return 0;
    case 1: rb->brk |= RB_BRK_SEEN; return 0;
    case 2: rb->brk = 0; return 0;
    case 3: return rb->busy;
    default: return 0;
    }
}

int dbColumnMap(db_act* act, const std::uint8_t* list, int nCol, int tableCols, std::uint8_t* map) {
    if (tableCols < 0 || nCol < 0) return ENG_ERR1(act, ERR_INV_NCOL, nCol);
    std::memset(map, 0, static_cast<std::size_t>(tableCols));
    if (list == nullptr && nCol > tableCols) return ENG_ERR2(act, ERR_INV_NCOL, nCol, tableCols);
    for (int i = 0; i < nCol; ++i) {
        int col = list != nullptr ? list[i] : i + 1;
        if (col < 1 || col > tableCols) return ENG_ERR2(act, ERR_INV_NCOL, nCol, col);
        map[col - 1] = static_cast<std::uint8_t>(i + 1);
    }
    return RTN_OK;
}

int dbLockTable(db_act*) { return RTN_OK; }

namespace {

// The first request of the process finds the table never filled: the
// engine's modules are installed then, once, so that no request is ever
// dispatched to a half-joined engine. A table filled before (tests that
// install handlers of their own) is left as its owner made it.
void fillForFirstRequest() {
    fillDefaults();
    if (g_installed) return;
    g_installed = true;
    dbLifeInstall();
}

}  // namespace

int dbExec(RB* rb) {
    if (!g_ready) fillForFirstRequest();
    rb->status = 0;
    rb->msgText[0] = '\0';
    rb->locText[0] = '\0';
    rb->errFile[0] = '\0';
    rb->errLine = 0;
    rb->errVal1 = rb->errVal2 = rb->errVal3 = 0;

    const int code = rb->code;
    if (!hasHandler(code)) return store(rb, engRbErr(rb, ERR_INV_FN_CODE, __FILE__, __LINE__, code, -1, -1));

    const DbCoreOps* core = dbCoreOps();
    // The activity block of a start or connect, cleared only for those: every
    // other request brings its own (and tmp's address is only compared).
    db_act tmp;
    db_act* act = nullptr;
    dbMain* dbm = nullptr;
    const bool startOrConnect = code == RQ_START || code == RQ_CONNECT;
    int result = RTN_OK;
    bool haveMark = false;
    DbJnMark mark{};

    if (startOrConnect) {
        tmp = db_act{};
        tmp.mark = DB_ACT_MARK;
        tmp.rb = rb;
        tmp.brk = &rb->brk;
        act = &tmp;
    } else {
        act = rb->act;
        if (act == nullptr || act->mark != DB_ACT_MARK) {
            std::strncpy(rb->errFile, kSelf, RB_FILE_SIZE - 1);
            rb->errFile[RB_FILE_SIZE - 1] = '\0';
            return store(rb, ERR_ACT_INV_ECP);
        }
        act->rb = rb;
        act->brk = &rb->brk;
        dbm = act->dbm;
        if (dbm == nullptr) return store(rb, ENG_ERRL(act, ERR_DB_INV_ECP));
        if (dbm->version != DBMAIN_VERSION) {
            // Nothing of a foreign block is touched; the connection is gone.
            result = versionError(act, dbm);
            rb->act = nullptr;
            return store(rb, result);
        }
        act->scratch = 0;
        act->work1 = 0;
        act->work2 = 0;
        act->mode = dbm->noJournal ? ACT_NO_JOURNAL : 0;
    }

    if (startOrConnect) {
        std::size_t len = 0;
        result = checkName(act, rb, &len);
        if (result != RTN_OK) return store(rb, result);
        if (code == RQ_CONNECT) {
            const char* name = static_cast<const char*>(rb->pRec);
            int slot = dbFindStarted(name, len);
            if (slot < 0) return store(rb, ENG_ERRL(act, ERR_ENG_NOT_STR));
            dbMain* found = StartedDatabaseTable[slot].dbm;
            if (found->version != DBMAIN_VERSION) return store(rb, versionError(act, found));
            if (found->nameLen != len || std::memcmp(found->name, name, len) != 0)
                return store(rb, ENG_ERRL(act, ERR_ENG_NOT_STR));
            dbm = found;
            tmp.dbm = dbm;
        }
    }

    bool connectFailed = false;
    if (code != RQ_START) {
        if ((dbm->state & DB_ST_TERMINATED) != 0) {
            result = ENG_ERRL(act, ERR_ENG_SHT_DOW);
            connectFailed = code == RQ_CONNECT;
            goto requestEnd;
        }
        if (code == RQ_CONNECT) {
            if (breakAsked(rb)) return answerBreak(act, rb);
            // A database rolling forward serves nobody but the roll-over.
            if (dbm->rollOver) {
                result = ENG_ERRL(act, ERR_ENG_NOT_STR);
                connectFailed = true;
                goto requestEnd;
            }
            void* block = nullptr;
            result = utcbGet(act, &dbm->actPool, &block);
            if (result != RTN_OK) {
                connectFailed = true;
                goto requestEnd;
            }
            db_act* fresh = static_cast<db_act*>(block);
            fresh->dbm = dbm;
            fresh->rb = rb;
            fresh->brk = &rb->brk;
            fresh->tr = nullptr;
            fresh->next = dbm->actList;
            dbm->actList = fresh;
            rb->act = fresh;
            act = fresh;
        } else {
            if (act->con == nullptr || act->con->mark != CON_MARK) {
                act->con = nullptr;
                ENG_ERRL(act, ERR_INV_CON_CB);
                return ERR_CON_ABT_OP;
            }
            if (dbm->rollOver && code != RQ_ROLLOVER) {
                result = ENG_ERRL(act, ERR_ENG_NOT_STR);
                goto requestEnd;
            }
            act->con->curAct = act;
            if (code > RQ_BEGIN_TRAN) {
                if (act->tr == nullptr) {
                    result = ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
                    goto requestEnd;
                }
                if (core->tranAborted(act)) {
                    result = ENG_ERRL(act, ERR_DEADLOCK);
                    goto requestEnd;
                }
            }
            if (breakAsked(rb)) return answerBreak(act, rb);
            if ((rb->stmtFlags & RB_BRACKET_BEGIN) != 0 && act->tr != nullptr) {
                std::int32_t saved = rb->iWord1;
                rb->iWord1 = -1;
                db_act* v = act;
                int rc = callHandler(RQ_SET_SAVEPOINT, &v);
                if (rc != RTN_OK) {
                    rb->stmtFlags = 0;
                    result = rc;
                    goto requestEnd;
                }
                rb->iWord1 = saved;
            } else if ((rb->stmtFlags & RB_BRACKET_END) != 0 && act->tr != nullptr) {
                std::int32_t sp = 0;
                if (core->tranLatestSavepoint(act, &sp) && sp == -1) core->tranRenumberSavepoint(act, -2);
            }
            if (act->tr != nullptr) {
                core->tranJournalMark(act, &mark);
                haveMark = true;
            }
        }
    } else if (breakAsked(rb)) {
        return answerBreak(act, rb);
    }
    rb->stmtFlags = 0;

    {
        db_act* var = act;
        result = callHandler(code, &var);
        if (var == nullptr) {
            // Shutdown or disconnect ended the database and the connection.
            rb->act = nullptr;
            return store(rb, result);
        }
        if (result >= 0 && result < 100) countRequest(var, code);
        if (code == RQ_START) {
            if (var == &tmp) return store(rb, result);  // a failed start leaves nothing
            rb->act = var;
            dbm = var->dbm;
        }
        act = var;
    }

requestEnd:
    if (act != &tmp) {
        if (result == ERR_CON_ABT_OP) return ERR_CON_ABT_OP;
        if (act->nHeld > 0) {
            int n = act->nHeld > ACT_MAX_HELD ? ACT_MAX_HELD : act->nHeld;
            if (result < ERR_PG_UNPIN) {
                engAddLoc(act);
                result = ENG_ERR2(act, ERR_PG_UNPIN, act->nHeld, result);
            }
            for (int i = 0; i < n; ++i) {
                if (act->held[i] != nullptr) core->pageUnpin(act, act->held[i]);
                act->held[i] = nullptr;
            }
            act->nHeld = 0;
        }
        if (act->curFrame != nullptr) {
            if (result < ERR_LT_REL_EXIT) result = ENG_ERRL(act, ERR_LT_REL_EXIT);
            core->bufReleaseCurrent(act);
            act->curFrame = nullptr;
        }
        if (act->tr != nullptr) {
            if (result >= 10000) {
                core->tranMarkAborted(act);
            } else if (result >= 100 && !core->tranAborted(act)) {
                std::int32_t sp = 0;
                if (core->tranLatestSavepoint(act, &sp) && sp == -1) {
                    std::int32_t saved = rb->iWord1;
                    rb->iWord1 = -1;
                    db_act* v = act;
                    int rc = callHandler(RQ_ROLLBACK_SAVEPOINT, &v);
                    if (rc != RTN_OK) {
                        core->tranMarkAborted(act);
                        result = maxCode(result, rc);
                    }
                    rb->iWord1 = saved;
                } else if (haveMark) {
                    DbJnMark now{};
                    core->tranJournalMark(act, &now);
                    if (now.word != mark.word || now.field != mark.field) {
                        core->tranMarkAborted(act);
                        engSetMsg(rb, " : %s", utRetCode(result));
                        engAddLoc(act);
                        result = ENG_ERR1(act, ERR_RTXN_NO_ISP, result);
                    }
                }
            }
            if (core->tranAborted(act)) {
                // A warning says the work was done; after an abort it was not.
                if (result < 100) {
                    engAddLoc(act);
                    result = ENG_ERRL(act, ERR_XB_ABO_RES);
                }
                std::int32_t newId = 0;
                int rc = core->tranAbort(act, &newId);
                if (rc == RTN_OK) {
                    rb->tranId = newId;
                } else {
                    rb->tranId = 0;
                    result = maxCode(result, rc);
                }
            }
        }
        if (result < 0) result = 0;
        if (act->deferred > result) result = act->deferred;
        act->deferred = 0;
        if (code == RQ_DISCONNECT || (code == RQ_CONNECT && result >= 100)) {
            // The connection's db_act goes back to its pool; a failed connect
            // leaves the session unconnected rather than bound to a block
            // of someone else's connection.
            bool linked = unlinkAct(dbm, act);
            if (!linked && code == RQ_DISCONNECT) result = ENG_ERRL(act, ERR_ACT_INV_ECP);
            utcbPut(act, &dbm->actPool, act);
            rb->act = nullptr;
            act = nullptr;
            if (code == RQ_CONNECT) connectFailed = true;
        }
    }

    if (dbm != nullptr) {
        if (result > 20000 && act != nullptr && act != &tmp) {
            db_act* v = act;
            callHandler(RQ_SHUTDOWN, &v);
            // The shutdown releases the database itself and clears v; only
            // one it left standing (it refused, the block intact) is let go
            // here, so the memory is freed exactly once.
            if (v != nullptr && dbStillStarted(dbm)) dbReleaseDatabase(dbm);
            rb->act = nullptr;
        } else if (connectFailed || (dbm->state & DB_ST_TERMINATED) != 0) {
            rb->connId = 0;
            if (!dbm->multiUser && dbm->conList == nullptr) {
                dbReleaseDatabase(dbm);
                rb->act = nullptr;
            }
        }
    }
    return store(rb, result);
}
