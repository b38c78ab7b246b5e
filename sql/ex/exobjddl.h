// Execution of CREATE [BUILTIN] FUNCTION, CREATE and DROP SYNONYM and
// CREATE and DROP DOMAIN: their rows of SYSUSERFUNC, SYSSYNONYM and
// SYSDOMAIN, written inside the statement bracket; a new function also
// joins the session's registry at once (and stays there should its catalog
// row then fail). Owners are compared as whole names: SYSTEMX is not SYSTEM.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

constexpr int EX_DOMAIN_LEN_MAX = 3992;

// CREATE FUNCTION: 0, 71 for a built-in the engine does not know (the row is
// written), or the error.
int exCreateFunction(SCMD* stmt, ex_t* node);
int exCreateSynonym(SCMD* stmt, ex_t* node);
int exDropSynonym(SCMD* stmt, ex_t* node);
int exCreateDomain(SCMD* stmt, ex_t* node);
int exDropDomain(SCMD* stmt, ex_t* node);

// The 14-character type text of a function's parameter or result column row.
void exFunctionTypeText(const unsigned char* colRow, char* out14);

// Installs the open handlers of these statements (and the generators of
// CREATE FUNCTION and the synonym statements).
void exInstallObjectStatements();
