// The session's calls into modules that are linked in above the server
// interface: the function registry made at connect and freed at disconnect,
// and the authority check of the DBA operations. By default they are the
// executor's registry and the binder's authority check; tests install
// doubles here.
#pragma once

#include "sql/lx/lxsess.h"

// Operation kind of the DBA check.
constexpr int SV_PRIV_DBA = 11;

struct SvSessionHooks {
    int (*createRegistry)(SDCB* session);                 // 0, a warning or an error
    int (*freeRegistry)(SDCB* session);                   // 0 or a code
    int (*checkPrivilege)(SDCB* session, int kind);       // 0 or an authority error
    // 1 when node is a projection whose cursor is open, the cursor a commit
    // in cursor mode 2 keeps; the executor installs it (without it no
    // cursor is kept).
    int (*cursorOpen)(SCMD* stmt, const ex_t* node);
};

// Installs the routines; an entry left empty keeps its default.
void svSetSessionHooks(const SvSessionHooks& hooks);

int svCreateRegistry(SDCB* session);
int svFreeRegistry(SDCB* session);
// 0 when the session may run operations of kind (only kind 11 is asked
// here); nothing is checked while the session's security switch is 0.
int svCheckPrivilege(SDCB* session, int kind);
// Whether the statement's tree is an open cursor.
bool svCursorOpen(SCMD* stmt, const ex_t* node);
