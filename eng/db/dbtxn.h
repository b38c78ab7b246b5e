// The transaction requests: begin (12), commit (13), abort (14), define a
// savepoint (15), roll back to a savepoint (16) and the journal checkpoint (6).
#pragma once

struct db_act;

int dbBeginTran(db_act* act);
int dbCommitTran(db_act* act);
int dbAbortTran(db_act* act);
int dbSetSavepoint(db_act* act);
int dbRollbackSavepoint(db_act* act);
int dbCheckpoint(db_act* act);

// Installs the six handlers into the dispatch table and the transaction
// operations the dispatcher uses around every request.
void dbTxnInstall();
