// The engine request layer: the one gate through which the SQL engine calls
// the storage engine (ciCall, the only caller of db_call1), and one builder
// per engine request code that fills the session's request block from its
// arguments, passes it through the gate and copies the engine's outputs
// back. Every builder returns the block's final status (a bad mark reaches
// the caller as 801). Outputs marked "(<= 99)" are written only when the
// status is at most 99, "(< 10000)" when it is below 10000, "(always)"
// whatever the status; output pointers may be null unless "required".
// Seven builders are exports of the SQL engine library.
#pragma once
#include <cstdint>

#include "eng/db/dbrb.h"

#define SQL_API __attribute__((visibility("default")))

// A table identifier: the table's OID and an 8-byte stamp, as the request
// block carries them side by side.
struct CiTableId {
    OID oid;
    std::uint8_t ver[8];
};
static_assert(sizeof(CiTableId) == 16, "a table id is 16 bytes");

constexpr int CI_NAME_MAX = 18;          // database, tablespace and file names sent
constexpr int CI_START_RECORD = 28;      // the start and connect name record
constexpr int CI_CHECK_RECORD = 28;      // one consistency-check finding
constexpr int CI_ROLLOVER_AUX = 640;
constexpr int CI_SHOW_TEXT = 80;         // room of a cishow text buffer

// Start options of request 1.
constexpr int CI_START_CREATE = 25;
constexpr int CI_START_OPEN = 26;

// The gate: 0 after the engine call (its result is in status), -1 when the
// block is not a request block (status 801, no engine call).
int ciCall(RB* rb);

// Waits while the block is busy, clears the argument fields and the status.
int ciResetRb(RB* rb);
// Clears the thirteen argument fields, so that no pointer or size of an
// earlier request reaches the engine.
void ciClearArgs(RB* rb);

int ciStartForConnect(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId);
int ciDisconnect(RB* rb, std::int32_t conId);
int ciConnect(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId);
int ciCheckpoint(RB* rb);
int ciEndJournalBackup(RB* rb);
int ciBeginBackup(RB* rb);
int ciEndDataBackup(RB* rb, std::int32_t* outIWord3, std::int32_t* outScanId);
int ciBeginIncBackup(RB* rb, std::int32_t iWord1, std::int32_t* outIWord2, std::int32_t* outIWord3,
                     std::int32_t* outScanId, std::int32_t* outNCol, std::int32_t* outIRec, std::int32_t* outNDone);
int ciEndBackup(RB* rb);
int ciCommit(RB* rb, std::int32_t iWord1);
int ciRollback(RB* rb);
int ciSetSavepoint(RB* rb, std::int32_t* inoutNumber);
int ciRollbackToSavepoint(RB* rb, std::int32_t iWord1);
int ciCreateTablespace(RB* rb, const char* name, std::int32_t iRec, OID* outTsOid, OID* outObjOid,
                       std::int32_t* out1, std::int32_t* out2, std::int32_t* out3);
int ciDropTablespace(RB* rb, const OID* tsOid);
int ciAlterTablespace(RB* rb, const OID* objOid, std::int32_t* out1, std::int32_t* out2, std::int32_t* out3);
int ciAddFile(RB* rb, const OID* tsOid, const char* name, std::int32_t nCol, OID* outObjOid, std::int32_t* out1,
              std::int32_t* out2, std::int32_t* out3, std::int32_t* outIRec, std::int32_t* outNDone);
int ciAlterFile(RB* rb, const OID* objOid, std::int32_t iWord1, std::int32_t* out2, std::int32_t* out3,
                std::int32_t* outIRec, std::int32_t* outNDone);
int ciTruncateTable(RB* rb, const CiTableId* tableId);
int ciCreateTable(RB* rb, const OID* tsOid, std::int32_t nCol, std::int32_t iWord3, std::int32_t iRec,
                  std::int32_t iWord2, std::int32_t iWord1, CiTableId* outTableId, void* pAux);
int ciDropTable(RB* rb, const CiTableId* tableId);
int ciAddColumn(RB* rb, std::int32_t iWord2, std::int32_t iWord3, CiTableId* inoutTableId, std::int32_t iWord1,
                std::int32_t iRec);
int ciAlterTable(RB* rb, const CiTableId* tableId, std::int32_t iWord1, std::int32_t iWord2);
int ciLockTable(RB* rb, const CiTableId* tableId, std::int32_t iWord1, std::int32_t iWord2);
int ciCreateIndex(RB* rb, CiTableId* inoutTableId, std::int32_t iWord1, std::int32_t nCol, void* pAux,
                  std::int32_t iWord2, OID* outObjOid);
int ciDropIndex(RB* rb, CiTableId* inoutTableId, const OID* objOid);
int ciRebuildIndex(RB* rb, CiTableId* inoutTableId, const OID* objOid, std::int32_t iWord1);
int ciCreateForeignKey(RB* rb, const CiTableId* tableId, std::int32_t nCol, void* pAux, const OID* objOid,
                       std::int32_t iWord1, OID* outObjOid);
int ciDropForeignKey(RB* rb, const CiTableId* tableId, const OID* objOid);
int ciOpenScan(RB* rb, std::int16_t iWord2, const CiTableId* tableId, const OID* keyOid, void* pPr, void* pDh,
               void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec, std::int32_t nCol, void* pAux,
               std::int32_t szAux, void* pPred, std::int32_t szPred, std::int32_t iWord1, std::int32_t* outScanId,
               std::int32_t* outNDone);
int ciReadByOid(RB* rb, const CiTableId* tableId, void* pPr, void* pDh, void* pOid, void* pRec, std::int32_t szRec,
                std::int32_t iRec, std::int32_t nCol, void* pAux, std::int32_t szAux, std::int32_t iWord2);
int ciFetch(RB* rb, std::int32_t scanId, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec,
            std::int32_t nCol, void* pPr, std::int32_t* outNDone);
int ciFetchEx(RB* rb, std::int32_t scanId, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec,
              std::int32_t nCol, void* pPr, std::int32_t iWord2, std::int32_t iWord3, std::int32_t* outNDone);
int ciCloseScan(RB* rb, std::int32_t scanId);
int ciInsertRow(RB* rb, const CiTableId* tableId, const OID* recOid, void* pPr, void* pDh, void* pOid, void* pRec,
                std::int32_t szRec, std::int32_t iRec, std::int32_t nCol, void* pAux, OID* outOid);
int ciUpdateRow(RB* rb, const CiTableId* tableId, void* pPr, void* pDh, void* pOid, void* pRec, std::int32_t szRec,
                std::int32_t iRec, std::int32_t nCol, void* pAux);
int ciDeleteByOid(RB* rb, const CiTableId* tableId, void* pOid, std::int32_t iRec);
int ciDeleteByScan(RB* rb, const CiTableId* tableId, const OID* objOid, void* pPred, std::int32_t szPred,
                   std::int32_t iWord1, std::int32_t* outNDone);
int ciSort(RB* rb, const OID* tsOid, std::int32_t scanId, std::int32_t iWord2, std::int32_t iWord1,
           std::int32_t szAux, void* pAux, void* pPred, CiTableId* outTableId);
int ciPutBb(RB* rb, const CiTableId* tableId, OID* inoutBlobId, std::int32_t szRec, void* pRec, std::int16_t iWord1,
            std::int32_t* inoutIWord2);
int ciDeleteBb(RB* rb, const CiTableId* tableId, const OID* blobId);
int ciAppendBb(RB* rb, const CiTableId* tableId, OID* inoutBlobId, std::int16_t iWord1, std::int32_t szRec,
               void* pRec, std::int32_t* outLength, std::int32_t* inoutIWord2);
int ciSeekBb(RB* rb, const OID* blobId, std::int32_t iWord2, std::int16_t iWord1, std::int32_t* inoutHandle);
int ciAddRefBb(RB* rb, const CiTableId* tableId, const OID* blobId);
int ciCopyBb(RB* rb, const CiTableId* tableId, const OID* blobId, OID* outNewId);
int ciRenameFileObj(RB* rb, const char* name1, const char* name2);
int ciUpdateByScan(RB* rb, const CiTableId* tableId, const OID* objOid, void* pPr, void* pDh, void* pRec,
                   std::int32_t szRec, std::int32_t nCol, void* pAux, void* pPred, std::int32_t szPred,
                   std::int32_t iWord1, std::int32_t iWord2, std::int32_t* outNDone, void* pCons = nullptr,
                   std::int32_t szCons = 0);   // the table's constraint record, tested on every new row
int ciMarkScan(RB* rb, std::int32_t scanId, std::int32_t iWord2);
int ciTsSpace(RB* rb, const OID* objOid, std::int32_t* outValues /* [5] */);
int ciUpdateTableStats(RB* rb, const CiTableId* tableId, std::int32_t percent, std::int32_t* outValues /* [3] */);
int ciUpdateIndexStats(RB* rb, const OID* objOid, std::int32_t percent, std::int32_t buffers,
                       std::int32_t* outValues /* [6] */);
int ciUpdateColumnStats(RB* rb, const CiTableId* tableId, std::int32_t percent, std::int32_t count, void* pAux,
                        void* pDh, void* pRec, std::int32_t szRec);
int ciCheckDb(RB* rb, const CiTableId* tableId, std::int32_t iWord2, void* pRec, std::int32_t szRec,
              std::int32_t iWord1, std::int32_t* outCount, std::int32_t iWord3);
int ciCheckDb2(RB* rb, const CiTableId* tableId, std::int32_t iWord2, void* pRec, std::int32_t szRec,
               std::int32_t iWord1, std::int32_t* outCount);

extern "C" {

// Request 1, start mode: the database started for the user (start option 26).
SQL_API int cistart(RB* rb, const char* dbName, const char* userName, std::int32_t* outConId, std::int32_t iWord3,
                    std::int32_t* outScanId);
// Request 2: shuts the database down.
SQL_API int cishut(RB* rb);
// Request 3: journal roll-over of the database.
SQL_API int cirollover(RB* rb, const char* dbName, std::int32_t iWord3, void* pAux, std::int32_t iRec,
                       std::int32_t* outScanId);
// Request 48: a piece of a long value (kind 4: a file object's file name).
// outNGot and outIWord1 are written whatever the status.
SQL_API int ciGetBb(RB* rb, const CiTableId* tableId, const OID* blobId, std::int32_t iWord2, std::int32_t* outNGot,
                    std::int32_t szRec, void* pRec, std::int16_t iWord1, std::int32_t* inoutHandle,
                    std::int32_t* outIWord1);
// Request 55: releases a long-value control block (kind 2 deletes what was
// written under it, 3 keeps it).
SQL_API int ciFreeBbCb(RB* rb, std::int32_t iWord1, std::int16_t iWord2);
// Request 64: an engine option (outputs written whatever the status); a
// text option is written into textBuffer, which holds CI_SHOW_TEXT bytes.
SQL_API int cishow(RB* rb, std::int32_t iWord1, std::int32_t* outIWord2, std::int32_t* outIWord3, char* textBuffer);
// Request 65: sets an engine option; does not wait for a busy block.
SQL_API int ciset(RB* rb, std::int32_t iWord1, std::int32_t iWord2, std::int32_t iWord3, const char* text);

}  // extern "C"

// Shell sort of count pointers in place by compare (called with the
// addresses of two entries); the third argument is ignored.
void svShellSort(void** array, int count, int ignored, int (*compare)(const void*, const void*));
// The same on count records of size bytes that run downward in memory from
// base (record k at base - k x size).
void svShellSortRecords(void* base, int count, int size, int (*compare)(const void*, const void*));
