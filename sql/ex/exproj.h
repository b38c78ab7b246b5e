// The EX_PROJ node at run time: its open enters the reply buffer in the
// source table and opens the query block; each fetch fills the reply rows
// (with row ids when the query reads one scan) until the block ends.
#pragma once

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exProjOpen(SCMD* stmt, ex_t* node);
int exProjFetch(SCMD* stmt, ex_t* node);
int exProjClose(SCMD* stmt, ex_t* node);

// Registers the handlers of EX_PROJ.
void exInstallProj();
