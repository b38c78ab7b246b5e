// Execution of the transaction and savepoint statements.
#include "sql/ex/exdcl.h"

#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/premain.h"
#include "sql/ex/exmain.h"
#include "sql/npl/npl.h"
#include "sql/sca/scacache.h"
#include "sql/sv/svci.h"
#include "sql/sv/svtran.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Each handler here completes its statement in one call and returns 0, a warning or an error code.
// Most administration handlers pass the DBA check first and then make a single engine request,
// whose failure goes to the statement's error record. The savepoint handlers share the session's
// slot table, in which number -1 marks a free slot: defining a savepoint searches the table,
// reserves a slot and asks the engine, while rolling back asks the engine first and trims the
// table afterwards. The two install functions tie node types to these handlers.
constexpr const char* kSource = "exdcl";

int record(SCMD* st, int code, int line, int v1 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, 0, 0);
}

// A slot is free only at -1. The number 0 counts as used, because exDefineSavepoint stores it
// while a slot is being filled. The name is blanked over its full width and has no terminating
// zero.
void freeSlot(SDCB* s, int slot) {
    s->savepointNo[slot] = -1;
    std::memset(s->savepointName[slot], ' ', SV_NAME_LEN);
}

// The DBA check of the administration statements; with security off
// anybody passes. refusal replaces the check's own code when not 0.
int checkDba(SCMD* st, int refusal, int line) {
    const int rc = secCheckPrivilege(st->session, nullptr, nullptr, 0, 0, PRIV_DBA);
    if (rc == 0) return 0;
    // The check's own code is kept as the record's first value even when refusal replaces it as
    // the answer, as it does for exCheckpoint.
    return record(st, refusal != 0 ? refusal : rc, line, rc);
}

// The engine request's failure, recorded.
int engine(SCMD* st, int rc, int line) { return rc != 0 ? record(st, rc, line) : 0; }

}  // namespace

int exCheckpoint(SCMD* st, ex_t*) {
    const int rc = checkDba(st, ERR_NO_DBA_PRI, __LINE__);
    return rc != 0 ? rc : engine(st, ciCheckpoint(st->session->rb), __LINE__);
}

int exBeginBackup(SCMD* st, ex_t*) {
    const int rc = checkDba(st, 0, __LINE__);
    return rc != 0 ? rc : engine(st, ciBeginBackup(st->session->rb), __LINE__);
}

int exEndDataBackup(SCMD* st, ex_t*) {
    const int rc = checkDba(st, 0, __LINE__);
    if (rc != 0) return rc;
    // The values the engine answers are not kept.
    std::int32_t word3 = 0, scanId = 0;
    return engine(st, ciEndDataBackup(st->session->rb, &word3, &scanId), __LINE__);
}

int exEndJournalBackup(SCMD* st, ex_t*) {
    const int rc = checkDba(st, 0, __LINE__);
    return rc != 0 ? rc : engine(st, ciEndJournalBackup(st->session->rb), __LINE__);
}

int exAbortBackup(SCMD* st, ex_t*) {
    const int rc = checkDba(st, 0, __LINE__);
    return rc != 0 ? rc : engine(st, ciEndBackup(st->session->rb), __LINE__);
}

int exKillConnection(SCMD* st, ex_t* node) {
    const int rc = checkDba(st, 0, __LINE__);
    if (rc != 0) return rc;
    // Even a DBA gets an error here. The operand only travels as the error's first value, so KILL
    // CONNECTION 7 records 7.
    return record(st, ERR_SQL_UNIMPLEMENT, __LINE__,
                  static_cast<int>(reinterpret_cast<const ExKillNode*>(node)->operand));
}

int exTermDb(SCMD* st, ex_t*) {
    SDCB* s = st->session;
    const int rc = cishut(s->rb);
    if (rc != 0) return record(st, rc, __LINE__);
    // The id changes only after the shutdown succeeded; a refused shutdown leaves the session as
    // it was.
    s->engineSessionId = -2;
    return 0;
}

int exBeginIncBackup(SCMD* st, ex_t* node) {
    const int rc = checkDba(st, 0, __LINE__);
    if (rc != 0) return rc;
    auto* n = reinterpret_cast<ExIncBackupNode*>(node);
    std::int32_t w[6] = {};
    // Both node types share this handler: EX_BEGINCB passes 0 and EX_BEGINCBTO passes 1. The
    // engine fills six words, of which the node keeps the first four, and it keeps its old ones
    // when the request fails.
    const int e = ciBeginIncBackup(st->session->rb, n->hdr.exTyp == EX_BEGINCB ? 0 : 1, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
    if (e != 0) return record(st, e, __LINE__);
    for (int k = 0; k < 4; ++k) n->words[k] = static_cast<std::uint32_t>(w[k]);
    return 0;
}

int exFindSavepoint(const SDCB* s, const char* name, int* slot) {
    for (int i = 0; i < SV_MAX_SAVEPOINTS; ++i) {
        // With A and B in slots 0 and 1, a search for C compares two names, stops at slot 2 and
        // answers 0 with slot 2, which is where exDefineSavepoint then puts C.
        if (s->savepointNo[i] == -1) {
            *slot = i;
            return 0;
        }
        if (utStrCmpPad(s->savepointName[i], name, SV_NAME_LEN) == 0) {
            *slot = i;
            return 1;
        }
    }
    *slot = -1;
    return 0;
}

// The given slot itself stays in use. Slot 31 leaves nothing to free, and -1 would free the whole
// table.
void exDropSavepointsAfter(SDCB* s, int slot) {
    for (int i = slot + 1; i < SV_MAX_SAVEPOINTS; ++i) freeSlot(s, i);
}

int exBeginTran(SCMD* st, ex_t*) { return svBeginTran(st->session); }

int exEndTran(SCMD* st, ex_t*) {
    const int rc = svCommitTran(st->session);
    // Codes up to 99 are passed on without an error record; only higher ones are recorded.
    return rc > 99 ? record(st, rc, __LINE__) : rc;
}

int exAbortTran(SCMD* st, ex_t*) {
    const int rc = svRollbackTran(st->session);
    return rc > 99 ? record(st, rc, __LINE__) : rc;
}

int exDefineSavepoint(SCMD* st, ex_t* node) {
    SDCB* s = st->session;
    const auto* n = reinterpret_cast<const ExSavepointNode*>(node);
    if (s->autocommit == 1) return record(st, ERR_SP_UNDER_AUTOCOMMIT, __LINE__);
    int slot = -1;
    // One search serves two purposes: answer 1 means the name is taken, otherwise slot is already
    // the place for the new savepoint, or -1 when the table is full.
    if (exFindSavepoint(s, n->name, &slot) == 1) return record(st, ERR_REDEFINED_SAVEPOINT, __LINE__, slot);
    if (slot < 0) return record(st, ERR_TOO_MANY_SAVEPOINTS, __LINE__);
    // The slot is taken while the engine answers; a failure frees it at once
    // so that no half-made savepoint with a stale name stays in the table.
    std::int32_t number = 0;
    s->savepointNo[slot] = 0;
    int rc = ciSetSavepoint(s->rb, &number);
    if (rc == 0) {
        // The engine's number replaces the placeholder before tdcMarkSavepoint is called with the
        // slot. A failure of either call reaches the same cleanup below.
        s->savepointNo[slot] = number;
        rc = tdcMarkSavepoint(s, slot);
    }
    if (rc != 0) {
        freeSlot(s, slot);
        return record(st, rc, __LINE__, slot);
    }
    std::memcpy(s->savepointName[slot], n->name, SV_NAME_LEN);
    return 0;
}

int exRollbackToSavepoint(SCMD* st, ex_t* node) {
    SDCB* s = st->session;
    const auto* n = reinterpret_cast<const ExSavepointNode*>(node);
    int slot = -1;
    if (exFindSavepoint(s, n->name, &slot) != 1) return record(st, ERR_UNDEF_SAVEPOINT, __LINE__);
    // The engine goes first, so when it refuses, the slot table still lists every savepoint.
    int rc = ciRollbackToSavepoint(s->rb, s->savepointNo[slot]);
    if (rc != 0) return record(st, rc, __LINE__, slot);
    // With a, b and c in slots 0 to 2, ROLLBACK TO b frees slot 2 and those behind it. Slot 1
    // stays, so the same rollback can be repeated.
    exDropSavepointsAfter(s, slot);
    rc = tdcRollbackToSavepoint(s, slot);
    // From here on a failure is returned as it came, without a record made here, and the later
    // slots are already free.
    if (rc != 0) return rc;
    int keep = 0;
    rc = svCloseCursors(s, SV_END_ROLLBACK, &keep);
    if (rc != 0) return rc;
    return ERR_USER_ABORT_TRN;
}

void exInstallTranStatements() {
    cgInstallTranGenerators();
    exSetHandlers(EX_BEGTRAN, ExHandlers{exBeginTran, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ENDTRAN, ExHandlers{exEndTran, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ABOTRAN, ExHandlers{exAbortTran, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DSVP, ExHandlers{exDefineSavepoint, nullptr, nullptr, nullptr});
    exSetHandlers(EX_RSVP, ExHandlers{exRollbackToSavepoint, nullptr, nullptr, nullptr});
}

// INPUT PLAN only names the file and section the planner reads next; the
// file is opened, and its content checked, when a block is planned.
int exInputPlan(SCMD* st, ex_t* node) {
    const auto* n = reinterpret_cast<const ExPlanNode*>(node);
    PlInputPlan plan{};
    // The copies below take their length from the plan's fields, so a node field of another size
    // would be overread or cut short; a mismatch stops the build instead.
    static_assert(sizeof plan.fileName == sizeof n->file && sizeof plan.sectionName == sizeof n->section);
    std::memcpy(plan.fileName, n->file, sizeof plan.fileName);
    std::memcpy(plan.sectionName, n->section, sizeof plan.sectionName);
    return plSetInputPlan(st, &plan);
}

void exInstallAdminStatements() {
    cgInstallAdminGenerators();
    exSetHandlers(EX_CHKP, ExHandlers{exCheckpoint, nullptr, nullptr, nullptr});
    exSetHandlers(EX_BEGBKUP, ExHandlers{exBeginBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ENDBKUPD, ExHandlers{exEndDataBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ENDBKUPJ, ExHandlers{exEndJournalBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ABORTBK, ExHandlers{exAbortBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_KILLCON, ExHandlers{exKillConnection, nullptr, nullptr, nullptr});
    exSetHandlers(EX_TERMDB, ExHandlers{exTermDb, nullptr, nullptr, nullptr});
    exSetHandlers(EX_BEGINCB, ExHandlers{exBeginIncBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_BEGINCBTO, ExHandlers{exBeginIncBackup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_INPLAN, ExHandlers{exInputPlan, nullptr, nullptr, nullptr});
}
