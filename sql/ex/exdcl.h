// Execution of the transaction, savepoint, checkpoint, backup and
// connection-kill statements: opening the node
// does the whole work; there is no fetch and no close. The session's 32
// savepoint slots are used from the first one on without gaps, so a search
// stops at the first free slot; every transaction end frees them all.
#pragma once
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exBeginTran(SCMD* stmt, ex_t* node);
int exEndTran(SCMD* stmt, ex_t* node);
int exAbortTran(SCMD* stmt, ex_t* node);
int exDefineSavepoint(SCMD* stmt, ex_t* node);
// Answers 10027 on success: the transaction goes on from the savepoint.
int exRollbackToSavepoint(SCMD* stmt, ex_t* node);

// The checkpoint and backup statements: DBA only when security is on.
int exCheckpoint(SCMD* stmt, ex_t* node);
int exBeginBackup(SCMD* stmt, ex_t* node);
int exEndDataBackup(SCMD* stmt, ex_t* node);
int exEndJournalBackup(SCMD* stmt, ex_t* node);
int exAbortBackup(SCMD* stmt, ex_t* node);
// A database has one connection at a time, and the engine's kill request
// would end the caller's own: after the DBA check, 6105 and nothing done.
int exKillConnection(SCMD* stmt, ex_t* node);

// TERMINATE: the engine shuts the database down; the session is left
// without an engine connection.
int exTermDb(SCMD* stmt, ex_t* node);
// BEGIN INCREMENTAL BACKUP [TO CURRENT], DBA only: the engine's four values
// go to the node.
int exBeginIncBackup(SCMD* stmt, ex_t* node);
int exInputPlan(SCMD* stmt, ex_t* node);

// 1 when a used slot before the first free one holds name (18 bytes, blank
// padded; trailing blanks do not count), with *slot that slot; else 0 with
// *slot the first free slot, or -1 when all 32 are used.
int exFindSavepoint(const SDCB* session, const char* name, int* slot);
// Frees every slot behind slot.
void exDropSavepointsAfter(SDCB* session, int slot);

// Installs the generators and the open handlers of these statements.
void exInstallTranStatements();
void exInstallAdminStatements();
