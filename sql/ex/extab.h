// Execution of CREATE TABLE and VIEW, DROP TABLE, ALTER TABLE ... SET, ALTER
// TABLE ADD and DROP VIEW: the user's rights are checked before any request,
// then the catalog layer does the work inside one level of the statement
// bracket, so that a failure leaves none of the statement's rows behind.
#pragma once
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exOpenCreateTable(SCMD* stmt, ex_t* node);
int exOpenDropTable(SCMD* stmt, ex_t* node);
int exOpenAlterTable(SCMD* stmt, ex_t* node);
int exOpenAddColumn(SCMD* stmt, ex_t* node);
int exOpenDropView(SCMD* stmt, ex_t* node);

// ALTER TABLE ... SET: the engine's option and the SYSTABLE column. owner
// null or eight zero bytes: none.
int scaAlterTableOption(SDCB* session, const char* owner, const char* name, int optKind, int value);
// Marks the views that read (name, owner) invalid and deletes the
// dependency rows of the object and of the views marked. 0 or an error.
int exDropDependentViews(SDCB* session, const char* name, const char* owner);

// Installs the open handlers and the catalog hooks of the table and view
// statements.
void exInstallTableStatements();
