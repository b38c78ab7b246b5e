// The backup requests: end of the journal part of a backup (7), begin of a
// full backup (8), end of its data part (9), begin of an incremental backup
// (10) and abandoning a backup (11). Each runs one journal backup step and
// moves the database's serial counter up to the moment of the step.
#pragma once

struct db_act;

int dbEndJnlBackup(db_act* act);
int dbBeginBackup(db_act* act);
int dbEndDataBackup(db_act* act);
int dbBeginIncBackup(db_act* act);
int dbEndBackup(db_act* act);

// Installs the five handlers into the dispatch table.
void dbBkpInstall();
