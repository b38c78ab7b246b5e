// Builders of the session, backup, transaction, tablespace, file, table and
// index requests.
#include <cstdio>
#include <cstring>

#include "sql/sv/svciint.h"
#include "ut/src/utcfg.h"
#include "ut/src/utstr.h"

namespace {

// Fills a caller-owned request block for one request at a time, passes it to the engine and copies
// the answers back out. The builders share one order: ciBegin with the request code, then the
// input fields, then the call, then the outputs. The same block carries both directions, so a
// field such as iWord1 or oidAux may hold an argument before the call and a result after it, and
// results must be read before the block is reused. Caller outputs are written only when the status
// is at most 99: 0 and 99 pass, while 100 leaves them as they were.
bool upTo99(const RB* rb) { return rb->status <= 99; }

// The start and connect set-up: the name record, the mark, the cleared
// nesting counter, no connection, no stop conditions. rec is the caller's
// zeroed record of CI_START_RECORD bytes.
void startSetUp(RB* rb, int code, char* rec, const char* dbName, const char* userName) {
    ciBegin(rb, code);
    rb->mark = RB_MARK;
    rb->putDepth = 0;
    // A null name counts as length 0, so the record then starts with the terminator. The bounded
    // length also keeps a long name from overrunning rec.
    const int n = dbName != nullptr ? static_cast<int>(strnlen(dbName, CI_NAME_MAX)) : 0;
    if (n > 0) std::memcpy(rec, dbName, static_cast<std::size_t>(n));
    // The user field starts right after the terminator, so its offset moves with the name. For a
    // 4-character name, bytes 0 to 3 hold the name, byte 4 the terminator and bytes 5 to 12 the
    // user name, which gives szRec = 4 + 9 = 13.
    rec[n] = '\0';
    utStrPadCopy(rec + n + 1, userName, 8, ' ');
    rb->pRec = rec;
    rb->szRec = n + 9;   // from the name as cut, so the engine never reads past the record
    rb->act = nullptr;
    rb->fetchFlags = 0;
}

// A name argument of at most 18 characters.
void putName(RB* rb, const char* name) {
    // The string is borrowed, not copied, so it must stay valid through the call. A longer name is
    // cut by szRec alone, and the terminator is not counted.
    rb->pRec = const_cast<char*>(name);
    rb->szRec = name != nullptr ? static_cast<std::int32_t>(strnlen(name, CI_NAME_MAX)) : 0;
}

// Serves requests whose only input is the request code; the caller gets nothing back but the
// status.
int simple(RB* rb, int code) {
    ciBegin(rb, code);
    ciCall(rb);
    return rb->status;
}

}  // namespace

int ciStartForConnect(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId) {
    // rb->pRec will point into this stack buffer while rb outlives the function, so the pointer
    // must not be left in the block on return.
    char rec[CI_START_RECORD] = {};
    startSetUp(rb, RQ_START, rec, dbName, userName);
    // This builder and cistart send the same request code; iWord1 is what tells the two kinds of
    // start apart.
    rb->iWord1 = CI_START_CREATE;
    rb->iWord2 = 5;
    rb->iWord3 = 0;
    ciCallForgetting(rb, rec);
    if (upTo99(rb)) ciOut(outConId, rb->connId);
    return rb->status;
}

int cistart(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId, std::int32_t iWord3,
            std::int32_t* outScanId) {
    char rec[CI_START_RECORD] = {};
    startSetUp(rb, RQ_START, rec, dbName, userName);
    rb->iWord1 = CI_START_OPEN;
    rb->iWord2 = 5;
    // Set after startSetUp, because ciBegin runs in there and request fields are filled only once
    // the block has been begun.
    rb->iWord3 = iWord3;
    rb->errVal3 = 0;
    ciCallForgetting(rb, rec);
    if (upTo99(rb)) {
        ciOut(outScanId, rb->scanId);
        ciOut(outConId, rb->connId);
    }
    return rb->status;
}

int cishut(RB* rb) { return simple(rb, RQ_SHUTDOWN); }

int cirollover(RB* rb, const char* dbName, std::int32_t iWord3, void* pAux, std::int32_t iRec,
               std::int32_t* outScanId) {
    ciBegin(rb, RQ_ROLLOVER);
    // Unlike the start record, this one is the bare name: no terminator is counted and no user
    // name follows.
    rb->pRec = const_cast<char*>(dbName);
    rb->szRec = dbName != nullptr ? static_cast<std::int32_t>(std::strlen(dbName)) : 0;
    rb->iWord1 = CI_START_OPEN;
    rb->iWord2 = 5;
    rb->iWord3 = iWord3;
    rb->nCol = 0;
    rb->iRec = iRec;
    rb->errVal3 = 0;
    // The optional area is passed by address with a fixed size, so a non-null pAux must refer to
    // at least CI_ROLLOVER_AUX bytes.
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = CI_ROLLOVER_AUX;
    }
    ciCall(rb);
    if (upTo99(rb)) ciOut(outScanId, rb->scanId);
    return rb->status;
}

int ciDisconnect(RB* rb, std::int32_t conId) {
    ciBegin(rb, RQ_DISCONNECT);
    // The id is one handed out through outConId by a connect or start.
    rb->connId = conId;
    ciCall(rb);
    return rb->status;
}

int ciConnect(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId) {
    char rec[CI_START_RECORD] = {};
    startSetUp(rb, RQ_CONNECT, rec, dbName, userName);
    rb->iWord2 = 5;

    // The character-set code of the process follows the database's setting.
    char section[CI_NAME_MAX + 1] = {};
    if (dbName != nullptr) std::memcpy(section, dbName, strnlen(dbName, CI_NAME_MAX));
    ConfigFile cf{};
    proc_file_open(&cf, nullptr, section, "r");
    std::int32_t code = 1;
    const int rc = proc_get_para(&cf, rb->msgText, "DB_LCODE", &code, CFG_INT, 4);
    // Closed before rc is tested, so both the refusal and the normal path release the file.
    proc_file_close(&cf);
    if (rc != 0) {
        // This exit bypasses ciCallForgetting, so the pointer to the local rec has to be cleared
        // by hand before returning.
        rb->pRec = nullptr;
        return ciRefuse(rb, rc);
    }
    // Takes effect before the connect request is sent and is not put back if that request then
    // fails. A refused read of the setting leaves the previous code in force.
    utSetCharSetCode(code);

    ciCallForgetting(rb, rec);
    if (upTo99(rb)) ciOut(outConId, rb->connId);
    return rb->status;
}

int ciCheckpoint(RB* rb) { return simple(rb, 6); }
int ciEndJournalBackup(RB* rb) { return simple(rb, 7); }
int ciBeginBackup(RB* rb) { return simple(rb, 8); }

int ciEndDataBackup(RB* rb, std::int32_t* outIWord3, std::int32_t* outScanId) {
    ciBegin(rb, 9);
    ciCall(rb);
    if (upTo99(rb)) {
        ciOut(outIWord3, rb->iWord3);
        ciOut(outScanId, rb->scanId);
    }
    return rb->status;
}

int ciBeginIncBackup(RB* rb, std::int32_t iWord1, std::int32_t* outIWord2, std::int32_t* outIWord3,
                     std::int32_t* outScanId, std::int32_t* outNCol, std::int32_t* outIRec, std::int32_t* outNDone) {
    ciBegin(rb, 10);
    // iWord1 is the only input; the six values below are read from the block after the call.
    rb->iWord1 = iWord1;
    ciCall(rb);
    if (upTo99(rb)) {
        ciOut(outIWord2, rb->iWord2);
        ciOut(outIWord3, rb->iWord3);
        ciOut(outScanId, rb->scanId);
        ciOut(outNCol, rb->nCol);
        ciOut(outIRec, rb->iRec);
        ciOut(outNDone, rb->nDone);
    }
    return rb->status;
}

int ciEndBackup(RB* rb) { return simple(rb, 11); }

int ciCommit(RB* rb, std::int32_t iWord1) {
    ciBegin(rb, RQ_COMMIT);
    rb->iWord1 = iWord1;
    ciCall(rb);
    return rb->status;
}

int ciRollback(RB* rb) { return simple(rb, RQ_ABORT); }

int ciSetSavepoint(RB* rb, std::int32_t* inoutNumber) {
    ciBegin(rb, RQ_SET_SAVEPOINT);
    // The number goes in through iWord1 but comes back through iWord2, so the caller's variable is
    // replaced on success. A null pointer sends 0.
    rb->iWord1 = inoutNumber != nullptr ? *inoutNumber : 0;
    ciCall(rb);
    if (upTo99(rb)) ciOut(inoutNumber, rb->iWord2);
    return rb->status;
}

int ciRollbackToSavepoint(RB* rb, std::int32_t iWord1) {
    ciBegin(rb, RQ_ROLLBACK_SAVEPOINT);
    rb->iWord1 = iWord1;
    ciCall(rb);
    return rb->status;
}

int ciCreateTablespace(RB* rb, const char* name, std::int32_t iRec, OID* outTsOid, OID* outObjOid,
                       std::int32_t* out1, std::int32_t* out2, std::int32_t* out3) {
    ciBegin(rb, 17);
    rb->nCol = 1;
    putName(rb, name);
    rb->iRec = iRec;
    ciCall(rb);
    if (upTo99(rb)) {
        // memcpy must not be given a null destination, hence the test. This id is the one
        // ciDropTablespace, ciAddFile and ciCreateTable take as tsOid, whereas the oidAux value
        // below is the kind ciAlterTablespace takes.
        if (outTsOid != nullptr) std::memcpy(outTsOid, rb->oidNew, sizeof *outTsOid);
        ciOut(outObjOid, rb->oidAux);
        ciOut(out1, rb->iWord1);
        ciOut(out2, rb->iWord2);
        ciOut(out3, rb->iWord3);
    }
    return rb->status;
}

int ciDropTablespace(RB* rb, const OID* tsOid) {
    ciBegin(rb, 18);
    ciPut8(rb->oidNew, tsOid);
    ciCall(rb);
    return rb->status;
}

int ciAlterTablespace(RB* rb, const OID* objOid, std::int32_t* out1, std::int32_t* out2, std::int32_t* out3) {
    ciBegin(rb, 19);
    // The object id travels in oidAux here, while dropping a tablespace identifies it through
    // oidNew; the two ids are not interchangeable.
    ciPutOid(&rb->oidAux, objOid);
    ciCall(rb);
    if (upTo99(rb)) {
        ciOut(out1, rb->iWord1);
        ciOut(out2, rb->iWord2);
        ciOut(out3, rb->iWord3);
    }
    return rb->status;
}

int ciAddFile(RB* rb, const OID* tsOid, const char* name, std::int32_t nCol, OID* outObjOid, std::int32_t* out1,
              std::int32_t* out2, std::int32_t* out3, std::int32_t* outIRec, std::int32_t* outNDone) {
    ciBegin(rb, 21);
    ciPut8(rb->oidNew, tsOid);
    putName(rb, name);
    rb->nCol = nCol;
    ciCall(rb);
    if (upTo99(rb)) {
        // oidAux is purely an output here; ciAlterFile sends an object id back in the same field.
        ciOut(outObjOid, rb->oidAux);
        ciOut(out1, rb->iWord1);
        ciOut(out2, rb->iWord2);
        ciOut(out3, rb->iWord3);
        ciOut(outIRec, rb->iRec);
        ciOut(outNDone, rb->nDone);
    }
    return rb->status;
}

int ciAlterFile(RB* rb, const OID* objOid, std::int32_t iWord1, std::int32_t* out2, std::int32_t* out3,
                std::int32_t* outIRec, std::int32_t* outNDone) {
    ciBegin(rb, 22);
    ciPutOid(&rb->oidAux, objOid);
    // iWord1 is an input in this request, so the results start at iWord2, whereas ciAddFile also
    // returns iWord1.
    rb->iWord1 = iWord1;
    ciCall(rb);
    if (upTo99(rb)) {
        ciOut(out2, rb->iWord2);
        ciOut(out3, rb->iWord3);
        ciOut(outIRec, rb->iRec);
        ciOut(outNDone, rb->nDone);
    }
    return rb->status;
}

int ciTruncateTable(RB* rb, const CiTableId* tableId) {
    ciBegin(rb, 23);
    ciPutTable(rb, tableId);
    ciCall(rb);
    return rb->status;
}

int ciCreateTable(RB* rb, const OID* tsOid, std::int32_t nCol, std::int32_t iWord3, std::int32_t iRec,
                  std::int32_t iWord2, std::int32_t iWord1, CiTableId* outTableId, void* pAux) {
    ciBegin(rb, 24);
    ciPut8(rb->oidNew, tsOid);
    rb->nCol = nCol;
    rb->iWord3 = iWord3;
    rb->iRec = iRec;
    rb->iWord2 = iWord2;
    rb->iWord1 = iWord1;
    if (pAux != nullptr) {
        rb->pCol = pAux;
        // The size is fixed and does not depend on nCol, so a non-null pAux must supply 32 bytes
        // whatever the column count.
        rb->szCol = 32;
    }
    ciCall(rb);
    if (upTo99(rb)) ciGetTable(rb, outTableId);
    return rb->status;
}

int ciDropTable(RB* rb, const CiTableId* tableId) {
    ciBegin(rb, 25);
    ciPutTable(rb, tableId);
    ciCall(rb);
    return rb->status;
}

int ciAddColumn(RB* rb, std::int32_t iWord2, std::int32_t iWord3, CiTableId* inoutTableId, std::int32_t iWord1,
                std::int32_t iRec) {
    ciBegin(rb, 26);
    rb->iWord2 = iWord2;
    rb->iWord3 = iWord3;
    ciPutTable(rb, inoutTableId);
    rb->iWord1 = iWord1;
    rb->iRec = iRec;
    ciCall(rb);
    // The caller's table id is overwritten with the one in the block after success, so later
    // requests should use the updated value. On a status above 99 it stays as passed.
    if (upTo99(rb)) ciGetTable(rb, inoutTableId);
    return rb->status;
}

int ciAlterTable(RB* rb, const CiTableId* tableId, std::int32_t iWord1, std::int32_t iWord2) {
    ciBegin(rb, 27);
    ciPutTable(rb, tableId);
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    ciCall(rb);
    return rb->status;
}

int ciLockTable(RB* rb, const CiTableId* tableId, std::int32_t iWord1, std::int32_t iWord2) {
    ciBegin(rb, RQ_LOCK_TABLE);
    ciPutTable(rb, tableId);
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    ciCall(rb);
    return rb->status;
}

int ciCreateIndex(RB* rb, CiTableId* inoutTableId, std::int32_t iWord1, std::int32_t nCol, void* pAux,
                  std::int32_t iWord2, OID* outObjOid) {
    ciBegin(rb, 29);
    ciPutTable(rb, inoutTableId);
    rb->iWord1 = iWord1;
    rb->nCol = nCol;
    if (pAux != nullptr) {
        rb->pCol = pAux;
        // The auxiliary area is sized at one byte per column: with nCol = 3, three bytes are
        // described. With a null pAux, nCol is still sent but pCol and szCol are not set here.
        rb->szCol = nCol;
    }
    rb->iWord2 = iWord2;
    ciCall(rb);
    if (upTo99(rb)) {
        // Two results come back: the table id, replacing the caller's copy, and the object id that
        // ciDropIndex and ciRebuildIndex expect.
        ciGetTable(rb, inoutTableId);
        ciOut(outObjOid, rb->oidAux);
    }
    return rb->status;
}

int ciDropIndex(RB* rb, CiTableId* inoutTableId, const OID* objOid) {
    ciBegin(rb, 30);
    ciPutTable(rb, inoutTableId);
    ciPutOid(&rb->oidAux, objOid);
    ciCall(rb);
    // Dropping an index also refreshes the caller's table id, which is why the parameter is not
    // const as it is in ciDropTable.
    if (upTo99(rb)) ciGetTable(rb, inoutTableId);
    return rb->status;
}

int ciRebuildIndex(RB* rb, CiTableId* inoutTableId, const OID* objOid, std::int32_t iWord1) {
    ciBegin(rb, 32);
    ciPutTable(rb, inoutTableId);
    ciPutOid(&rb->oidAux, objOid);
    rb->iWord1 = iWord1;
    ciCall(rb);
    // As with creating and dropping an index, the table id is read back, so a copy kept elsewhere
    // by the caller may need updating too.
    if (upTo99(rb)) ciGetTable(rb, inoutTableId);
    return rb->status;
}

int ciCreateForeignKey(RB* rb, const CiTableId* tableId, std::int32_t nCol, void* pAux, const OID* objOid,
                       std::int32_t iWord1, OID* outObjOid) {
    ciBegin(rb, 33);
    ciPutTable(rb, tableId);
    rb->nCol = nCol;
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = nCol;
    }
    // oidAux carries objOid in and the new object id out. The input has to be stored before the
    // call and the result taken after it; the caller's objOid itself is not modified through this
    // pointer.
    ciPutOid(&rb->oidAux, objOid);
    rb->iWord1 = iWord1;
    ciCall(rb);
    if (upTo99(rb)) ciOut(outObjOid, rb->oidAux);
    return rb->status;
}

int ciDropForeignKey(RB* rb, const CiTableId* tableId, const OID* objOid) {
    ciBegin(rb, 34);
    ciPutTable(rb, tableId);
    // Both ids are needed: the table through ciPutTable and the object through oidAux. Neither is
    // read back, so the caller's table id stays unchanged.
    ciPutOid(&rb->oidAux, objOid);
    ciCall(rb);
    return rb->status;
}
