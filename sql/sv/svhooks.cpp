// The session's calls into the registry and the authority check.
#include "sql/sv/svhooks.h"

#include "sql/bi/bipriv.h"
#include "sql/ex/exudf.h"
#include "ut/src/uterrno.h"

namespace {

// The binder's authority check: kind 11 asks for DBA authority.
int dbaOnly(SDCB* s, int kind) {
    if (kind != SV_PRIV_DBA) return ERR_SQL_INTERNAL;
    return secCheckPrivilege(s, nullptr, nullptr, 0, 0, kind);
}

int noCursor(SCMD*, const ex_t*) { return 0; }

// By default the session's function registry is built at connect from
// SYSUSERFUNC, with the built-ins' services, and freed at disconnect.
SvSessionHooks gHooks{udfConnectSession, udfFreeRegistry, dbaOnly, noCursor};

}  // namespace

void svSetSessionHooks(const SvSessionHooks& h) {
    gHooks.createRegistry = h.createRegistry != nullptr ? h.createRegistry : udfConnectSession;
    gHooks.freeRegistry = h.freeRegistry != nullptr ? h.freeRegistry : udfFreeRegistry;
    gHooks.checkPrivilege = h.checkPrivilege != nullptr ? h.checkPrivilege : dbaOnly;
    gHooks.cursorOpen = h.cursorOpen != nullptr ? h.cursorOpen : noCursor;
}

bool svCursorOpen(SCMD* stmt, const ex_t* node) { return gHooks.cursorOpen(stmt, node) == 1; }

int svCreateRegistry(SDCB* s) { return gHooks.createRegistry(s); }
int svFreeRegistry(SDCB* s) { return gHooks.freeRegistry(s); }

int svCheckPrivilege(SDCB* s, int kind) {
    if (s->userBlock == nullptr || s->userBlock->securitySwitch == 0) return 0;
    return gHooks.checkPrivilege(s, kind);
}
