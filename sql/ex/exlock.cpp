// LOCK TABLE and the installation of the security statements.
#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/cgsec.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exsec.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

// Locks a table for the session and hooks the security statements into the execution dispatcher.
// The lock path turns the names in the node into a table descriptor, refuses views, checks the
// privileges the mode needs and only then asks the engine for the lock. Every failure is recorded
// on the statement before its code goes back.
constexpr const char* kSource = "exlock";

int record(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, nullptr, code, line, kSource, v1, 0, 0); }

}  // namespace

int exLockTable(SCMD* st, ex_t* node) {
    SDCB* s = st->session;
    const auto* n = reinterpret_cast<const ExLockNode*>(node);
    char table[SV_NAME_LEN + 1] = {}, owner[9] = {};
    std::memcpy(table, n->table, SV_NAME_LEN);
    // The node's names are blank-padded without a terminator. The buffers are zeroed and one byte
    // longer than the fields, so a name that fills its field still ends in NUL.
    for (int k = SV_NAME_LEN - 1; k >= 0 && table[k] == ' '; --k) table[k] = '\0';
    std::memcpy(owner, n->owner, 8);
    for (int k = 7; k >= 0 && owner[k] == ' '; --k) owner[k] = '\0';
    TableDesc* d = nullptr;
    int rc = tdcGet(s, owner[0] != '\0' ? owner : nullptr, table, &d);
    if (rc != 0) return exSecRecord(st, rc, __LINE__, kSource);
    if (scaDescIsView(d)) return record(st, ERR_NOT_ALLOW_VIEW_HERE, __LINE__);
    // A DBA or the owner skips this block. For others the table privileges are loaded first,
    // because the mask tested below is read from the descriptor.
    if (biCheckDbaOrOwner(s, d, PRIV_TABLE_OWNER) != 0) {
        rc = secLoadTablePrivileges(s, table, s->userName, d);
        if (rc != 0) return record(st, rc, __LINE__);
        const std::uint32_t m = d->privs->table;
        if (n->mode == CG_LOCK_SHARE) {
            if ((m & SCA_TP_SELECT) == 0) return record(st, ERR_NO_PRI_LOCK_S, __LINE__);
        } else if (n->mode == CG_LOCK_EXCLUSIVE) {
            // One of these bits is enough for an exclusive lock; SELECT alone is not.
            if ((m & (SCA_TP_DELETE | SCA_TP_UPDATE | SCA_TP_UPDATE_ALL)) == 0) return record(st, ERR_NO_PRI_LOCK_X, __LINE__);
        } else {
            return record(st, ERR_SQL_INTERNAL, __LINE__, n->mode);
        }
    }
    CiTableId id{};
    id.oid = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(id.ver, d->tbRow + SCA_TBR_VERSION, sizeof id.ver);
    rc = ciLockTable(s->rb, &id, n->mode, n->option);
    return rc != 0 ? record(st, rc, __LINE__) : 0;
}

// Must run before the first of these statements is opened, since exOpenNode answers
// ERR_SQL_UNIMPLEMENT for a code without an open handler. Each statement does all its work in that
// one handler.
void exInstallSecurityStatements() {
    cgInstallSecurityGenerators();
    exSetHandlers(EX_GRANT_DBPRV, ExHandlers{exOpenGrantDbPriv, nullptr, nullptr, nullptr});
    exSetHandlers(EX_GRANT_TBPRV, ExHandlers{exOpenGrantTablePriv, nullptr, nullptr, nullptr});
    exSetHandlers(EX_REVOKE_DBPRV, ExHandlers{exOpenRevokeDbPriv, nullptr, nullptr, nullptr});
    exSetHandlers(EX_REVOKE_TBPRV, ExHandlers{exOpenRevokeTablePriv, nullptr, nullptr, nullptr});
    exSetHandlers(EX_A2GP, ExHandlers{exOpenAddToGroup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_RFGP, ExHandlers{exOpenRemoveFromGroup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_CGP, ExHandlers{exOpenCreateGroup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DGP, ExHandlers{exOpenDropGroup, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ALTPWD, ExHandlers{exOpenAlterPassword, nullptr, nullptr, nullptr});
    exSetHandlers(EX_LOCKTAB, ExHandlers{exLockTable, nullptr, nullptr, nullptr});
}
