// Stored command execution: opening EX_STCMD stores the command (its row in
// SYSCOMMAND with the text and the tree image); EX_EXCMD is not opened
// itself: the execution driver runs its tree in its place.
#pragma once
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// Stores the command of an EX_STCMD node inside the statement bracket. 0, or
// the code recorded in the statement (the engine's for a name already
// stored by the same owner).
int exOpenStoreCommand(SCMD* stmt, ex_t* node);

// Installs the generators of CREATE COMMAND and EXECUTE and the open
// handler of EX_STCMD.
void exInstallCommandStatements();
