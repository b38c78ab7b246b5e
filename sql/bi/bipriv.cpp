// Privilege checks over the session's user block and the privilege list a
// table descriptor keeps for the current user.
#include "sql/bi/bipriv.h"

#include <cstdio>
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

constexpr char kSystem[] = "SYSTEM";
// Padded by hand to the full name width: six letters and two blanks make 8, and the array has a
// ninth byte for the NUL.
constexpr char kPublic[SEC_NAME_LEN + 1] = "PUBLIC  ";

// A group tree deeper than this is damaged (groups cannot nest that far).
constexpr int kMaxGroupDepth = 64;

// Names of the privilege codes 201-208, for error texts.
const char* const kGrantNames[8] = {"ALL", "SELECT", "DELETE", "INDEX", "ALTER", "INSERT", "UPDATE", "REFERENCE"};

// Null stands for no session, no user block or no user record. Callers read that as holding no
// authority, so a missing record does not grant anything.
const UserRecord* userOf(const SDCB* s) {
    return s != nullptr && s->userBlock != nullptr ? s->userBlock->user : nullptr;
}

// Accepts a null descriptor but not a null session, so callers test s first. A true answer from
// secSecurityOn also proves that s is set.
bool ownsTable(const SDCB* s, const TableDesc* d) {
    return d != nullptr && secSameName8(s->userName, scaDescOwner(d));
}

// The list entry of column (1-based after the OID column), or null.
ScaColumnPriv* columnEntry(const TableDesc* d, int column) {
    const ScaPrivList* l = d->privs;
    // Column 1 maps to cols[0]. Zero, a number past nCol and a list without entries all give null,
    // which the callers treat as not granted.
    if (l == nullptr || column < 1 || column > l->nCol || l->cols == nullptr) return nullptr;
    return &l->cols[column - 1];
}

// The column's bit when the table holds the privilege on some columns: 6801
// for a column test without a column.
int columnBit(const TableDesc* d, int column, std::uint16_t bit, std::uint8_t* allowed) {
    if (column == 0) return ERR_SEC_INTERNAL;
    const ScaColumnPriv* e = columnEntry(d, column);
    *allowed = e != nullptr && (e->priv & bit) != 0 ? 1 : 0;
    return 0;
}

// Adds the grants of each node and then of its children to the list on d. Siblings are walked in
// the loop and only child links recurse, so depth counts generations. Roots start at 0, so depth
// 64 is still read and 65 is refused, which also ends a chain of child links that loops back on
// itself. The first failing read stops the walk.
int foldNode(SDCB* s, TableDesc* d, const GroupNode* n, int depth) {
    for (; n != nullptr; n = n->nextSibling) {
        if (depth > kMaxGroupDepth) return ERR_SEC_INTERNAL;
        int rc = scaReadTablePrivileges(s, d, n->name);
        if (rc != 0) return rc;
        rc = foldNode(s, d, n->firstChild, depth + 1);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

bool secSameName8(const char* a, const char* b) { return utStrCmpPad(a, b, SEC_NAME_LEN) == 0; }

bool secIsSystem(const char* name) { return secSameName8(name, kSystem); }

bool secSecurityOn(const SDCB* s) {
    return s != nullptr && s->userBlock != nullptr && s->userBlock->securitySwitch != 0;
}

bool secIsDba(const SDCB* s) {
    const UserRecord* u = userOf(s);
    return u != nullptr && u->dba != 0;
}

// Slots are 8 bytes wide without separators, so entry 2 starts at byte 16. A null array or a count
// of 0 finds nothing, and on a miss *index keeps its old value. With repeated names the first one
// wins.
int exFindName8(const char* name, const char* array, int count, int* index) {
    for (int i = 0; i < count && array != nullptr; ++i) {
        if (secSameName8(name, array + static_cast<std::size_t>(i) * SEC_NAME_LEN)) {
            if (index != nullptr) *index = i;
            return 1;
        }
    }
    return 0;
}

int secLoadTablePrivileges(SDCB* s, const char* tableName, const char* userName, TableDesc* d) {
    (void)tableName;
    (void)userName;
    if (s == nullptr || d == nullptr) return ERR_SEC_INTERNAL;
    // An existing list is taken as it is, without looking at the catalog. Changed grants therefore
    // show only after secDropPrivilegeLists has cleared the pointer.
    if (d->privs != nullptr) return 0;
    const int n = scaDescNumCol(d);
    if (n <= 0 || n > SCA_DESC_MAX_COLS || d->cols == nullptr) return ERR_INV_NCOL;
    // A table's entries skip its OID column; a view has none.
    const int first = scaDescIsView(d) ? 0 : 1;
    // A table with an OID and three columns has n = 4 and gets 3 entries, the first for cols[1]. A
    // table with nothing but its OID gets 0 entries, and columnEntry then finds no column.
    const int entries = n - first;
    void* mem = nullptr;
    // Header and entries share one block, with the entries directly behind the header, so there is
    // a single allocation that can fail and a single lifetime.
    const std::size_t size = sizeof(ScaPrivList) + sizeof(ScaColumnPriv) * static_cast<std::size_t>(entries);
    // Under the descriptor's own mark: the list goes when the descriptor does.
    int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, size, &mem, &d->memKey);
    if (rc != 0) return rc;
    auto* list = static_cast<ScaPrivList*>(mem);
    list->table = 0;
    list->nCol = entries;
    list->cols = reinterpret_cast<ScaColumnPriv*>(static_cast<unsigned char*>(mem) + sizeof(ScaPrivList));
    // Each entry gets its column's name and no bits before the first catalog read, so a column
    // without a grant stays refused.
    for (int i = 0; i < entries; ++i) {
        std::memcpy(list->cols[i].name, d->cols[first + i].row + SCA_CLR_NAME, SCA_NAME_LEN);
        list->cols[i].priv = 0;
    }
    // Attached before the reads because they receive the descriptor and not the list. The failure
    // path below has to detach it again.
    d->privs = list;
    const UserBlock* ub = s->userBlock;
    if (ub != nullptr && ub->groups != nullptr) {
        // This branch does not read s->userName separately, so the user's own grants count only
        // when a node of the tree carries the user's name.
        rc = foldNode(s, d, ub->groups, 0);
    } else {
        // No group tree loaded: the user alone.
        rc = scaReadTablePrivileges(s, d, s->userName);
    }
    // PUBLIC is merged in for both branches, but not after a failure, so the first error code is
    // the one returned.
    if (rc == 0) rc = scaReadTablePrivileges(s, d, kPublic);
    if (rc != 0) {
        // A half-built list must not pass for the user's privileges.
        d->privs = nullptr;
        return rc;
    }
    return 0;
}

void secDropPrivilegeLists(SDCB* s) {
    if (s == nullptr || s->tdcHead == nullptr) return;
    // The cache list is a ring closed by tdcHead, which holds no entry itself; the walk ends on
    // coming back to it.
    for (TdcNode* n = s->tdcHead->next; n != nullptr && n != s->tdcHead; n = n->next) {
        void* v = n->value;
        // The transaction mark is a number stored in the pointer, not an address, so it has to be
        // sorted out before the value is read as a descriptor.
        if (v == nullptr || reinterpret_cast<std::uintptr_t>(v) == TDC_TRAN_MARK) continue;
        // A savepoint mark's first word is 1, a descriptor's 0.
        auto* d = static_cast<TableDesc*>(v);
        if (d->cacheWord == 0) d->privs = nullptr;
    }
}

int biCheckPrivilege(SDCB* s, TableDesc* d, const char* tableName, int column, int kind, std::uint8_t* allowed,
                     std::uint32_t* allColumns) {
    *allowed = 0;
    if (s == nullptr || d == nullptr) return ERR_SEC_INTERNAL;
    // Ownership is settled before the list is loaded, so the owner costs no catalog read.
    // *allColumns keeps the caller's value on this path.
    if (ownsTable(s, d)) {
        *allowed = 1;
        return 0;
    }
    const int rc = secLoadTablePrivileges(s, tableName, s->userName, d);
    if (rc != 0) return rc;
    const std::uint32_t m = d->privs->table;
    // Stores whether the table-wide bit is set and returns 0, because a privilege that is not held
    // is an answer in *allowed and not an error.
    auto held = [&](std::uint32_t bit) {
        *allowed = (m & bit) != 0 ? 1 : 0;
        return 0;
    };
    switch (kind) {
    case PRIV_SELECT: return held(SCA_TP_SELECT);
    case PRIV_DELETE: return held(SCA_TP_DELETE);
    case PRIV_ALTER: return held(SCA_TP_ALTER);
    case PRIV_INDEX: return held(SCA_TP_INDEX);
    case PRIV_INSERT:
    case PRIV_UPDATE: {
        const bool ins = kind == PRIV_INSERT;
        // The bit for all columns comes first, since it makes the column number irrelevant. Only
        // here does *allColumns drop to 0; a grant on some columns leaves it, so the caller goes
        // on column by column.
        if ((m & (ins ? SCA_TP_INSERT_ALL : SCA_TP_UPDATE_ALL)) != 0) {
            *allowed = 1;
            if (allColumns != nullptr) *allColumns = 0;
            return 0;
        }
        // The table word merely says that some column has the grant. Which one stands in the
        // entries, so column 0 ends in ERR_SEC_INTERNAL here.
        if ((m & (ins ? SCA_TP_INSERT : SCA_TP_UPDATE)) != 0)
            return columnBit(d, column, ins ? SCA_CP_INSERT : SCA_CP_UPDATE, allowed);
        return 0;
    }
    case PRIV_REFERENCE:
        if ((m & SCA_TP_REFER_ALL) != 0) return held(SCA_TP_REFER_ALL);
        if ((m & SCA_TP_REFER) != 0) return columnBit(d, column, SCA_CP_REFER, allowed);
        return 0;
    default: return 0;
    }
}

int biCheckGrantOption(SDCB* s, TableDesc* d, const char* tableName, int column, int kind, std::uint8_t* allowed) {
    *allowed = 0;
    if (s == nullptr || d == nullptr) return ERR_SEC_INTERNAL;
    if (ownsTable(s, d)) {
        *allowed = 1;
        return 0;
    }
    const int rc = secLoadTablePrivileges(s, tableName, s->userName, d);
    if (rc != 0) return rc;
    const std::uint32_t m = d->privs->table;
    // Column 0 leaves e null and colHas false, so a question about the whole table can be met by
    // the table's grant bits alone.
    const ScaColumnPriv* e = column > 0 ? columnEntry(d, column) : nullptr;
    auto colHas = [&](std::uint16_t bit) { return e != nullptr && (e->priv & bit) != 0; };
    bool ok = false;
    switch (kind) {
    case GRANT_ALL: {
        // Ten bits: the grant option of seven privileges, and the three that say INSERT, UPDATE
        // and REFERENCE cover all columns. One missing bit refuses GRANT ALL.
        constexpr std::uint32_t all = SCA_TP_SELECT_GRANT | SCA_TP_DELETE_GRANT | SCA_TP_INDEX_GRANT | SCA_TP_ALTER_GRANT |
                                      SCA_TP_UPDATE_GRANT | SCA_TP_INSERT_GRANT | SCA_TP_REFER_GRANT | SCA_TP_INSERT_ALL |
                                      SCA_TP_UPDATE_ALL | SCA_TP_REFER_ALL;
        ok = (m & all) == all;
        break;
    }
    case GRANT_SELECT: ok = (m & SCA_TP_SELECT_GRANT) != 0; break;
    case GRANT_DELETE: ok = (m & SCA_TP_DELETE_GRANT) != 0; break;
    case GRANT_INDEX: ok = (m & SCA_TP_INDEX_GRANT) != 0; break;
    case GRANT_ALTER: ok = (m & SCA_TP_ALTER_GRANT) != 0; break;
    case GRANT_INSERT: ok = (m & SCA_TP_INSERT_GRANT) != 0 || colHas(SCA_CP_INSERT_GRANT); break;
    case GRANT_UPDATE: ok = (m & SCA_TP_UPDATE_GRANT) != 0 || colHas(SCA_CP_UPDATE_GRANT); break;
    case GRANT_REFERENCE: ok = (m & SCA_TP_REFER_GRANT) != 0 || colHas(SCA_CP_REFER_GRANT); break;
    default: break;
    }
    *allowed = ok ? 1 : 0;
    return 0;
}

// The order matters: DBA authority answers both special kinds, ownership only the second. The
// final 1 is not an error but tells the caller to go on with the privilege check itself.
int biCheckDbaOrOwner(const SDCB* s, const TableDesc* d, int checkKind) {
    if (!secSecurityOn(s)) return 0;
    if (secIsDba(s)) return 0;
    if (checkKind == PRIV_DBA) return ERR_DBA_CHECK_FAIL;
    if (ownsTable(s, d)) return 0;
    if (checkKind == PRIV_TABLE_OWNER) return ERR_TAB_OWNER_CHECK_FAIL;
    return 1;
}

int secCheckPrivilege(SDCB* s, TableDesc* d, const char* name, int column, int grantKind, int kind) {
    if (!secSecurityOn(s)) return 0;
    const char* tableName = d != nullptr ? scaDescName(d) : nullptr;
    // A DBA passes before the kind is looked at, so an unknown kind is reported only to users
    // without that authority.
    if (secIsDba(s)) return 0;
    if (kind == PRIV_DBA) return ERR_NO_DBA_PRI;
    if (kind < 0 || kind > PRIV_DOMAIN_OWNER) return ERR_SEC_INTERNAL;
    std::uint8_t allowed = 0;
    switch (kind) {
    case PRIV_RESOURCE: {
        const UserRecord* u = userOf(s);
        return u != nullptr && u->resource == 1 ? 0 : ERR_NO_RESRC_PRI;
    }
    case PRIV_GROUP_OWNER: {
        // SYSAUTHGROUP: GROUP_NAME 1, GROUP_OWNER 2.
        const SysCatRow* g = scaSysRow(s, SCA_SYSAUTHGROUP);
        // The row is read into a fixed buffer of 256 bytes, so a catalog description with a longer
        // row is refused before the lookup.
        if (g == nullptr || g->rowLen <= 0 || g->rowLen > 256) return ERR_SEC_INTERNAL;
        unsigned char row[256] = {};
        OID oid{};
        int found = 0;
        // Both the group name in column 1 and the current user in column 2 are search keys, so
        // finding a row already proves ownership.
        const int rc = scaLookupRow(s, name, 1, s->userName, 2, nullptr, 0, nullptr, 0, SCA_SYSAUTHGROUP, &oid, row, &found);
        if (rc != 0) return rc;
        return found ? 0 : ERR_NOT_GRP_OWNER;
    }
    case PRIV_TABLE_OWNER: return ownsTable(s, d) ? 0 : ERR_NOT_TAB_OWNER;
    case PRIV_GRANT_OPTION: {
        if (d == nullptr) return ERR_SEC_INTERNAL;
        const int rc = biCheckGrantOption(s, d, tableName, column, grantKind, &allowed);
        if (rc != 0) return rc;
        if (allowed) return 0;
        // Code 202 gives index 1, "SELECT". The range test keeps a code outside 201 to 208 from
        // indexing past the eight names; the text is then empty.
        const char* what = grantKind >= GRANT_ALL && grantKind <= GRANT_REFERENCE ? kGrantNames[grantKind - GRANT_ALL] : "";
        std::snprintf(s->errText, sizeof s->errText, ": %s", what);
        return ERR_NO_GRNT_PRI;
    }
    case PRIV_ALTER:
    case PRIV_INDEX:
    case PRIV_REFERENCE: {
        if (d == nullptr) return ERR_SEC_INTERNAL;
        // ALTER and INDEX exist for whole tables only, so a column passed with them is replaced by
        // 0.
        const int rc = biCheckPrivilege(s, d, tableName, kind == PRIV_REFERENCE ? column : 0, kind, &allowed, nullptr);
        if (rc != 0) return rc;
        if (allowed) return 0;
        return kind == PRIV_ALTER ? ERR_NO_ALT_PRI : kind == PRIV_INDEX ? ERR_NO_CREATE_IDX_PRI : ERR_NO_REF_PRI;
    }
    case PRIV_DOMAIN_OWNER: return secSameName8(name, s->userName) ? 0 : ERR_NOT_DOMAIN_OWNER;
    default: return ERR_SEC_INTERNAL;   // 4 to 7 go through secCheckTablePrivilege
    }
}

int secCheckTablePrivilege(SDCB* s, TableDesc* d, int column, int kind) {
    if (!secSecurityOn(s)) return 0;
    // A kind this check does not decide must not pass as allowed.
    if (d == nullptr || kind < PRIV_TABLE_OWNER || kind > PRIV_DBA || kind == PRIV_GRANT_OPTION) return ERR_SEC_INTERNAL;
    const bool changes = kind == PRIV_DELETE || kind == PRIV_INSERT || kind == PRIV_UPDATE;
    // Tested ahead of DBA authority so that a DBA is refused as well. The session's system bit, or
    // being SYSTEM, lifts the refusal, after which the normal checks still apply.
    if (changes && (s->optionWord & SDCB_OPT_SYSTEM) == 0 && !secIsSystem(s->userName) && secIsSystem(scaDescOwner(d)))
        return ERR_MODIFY_SYS_TAB;
    if (secIsDba(s)) return 0;
    if (kind == PRIV_DBA) return ERR_DBA_CHECK_FAIL;
    // An owner passes for the remaining kinds, and the next line can then refuse PRIV_TABLE_OWNER
    // without comparing names again.
    if (ownsTable(s, d)) return 0;
    if (kind == PRIV_TABLE_OWNER) return ERR_NOT_TAB_OWNER;
    std::uint8_t allowed = 0;
    const int rc = biCheckPrivilege(s, d, scaDescName(d), column, kind, &allowed, nullptr);
    if (rc != 0) return rc;
    if (allowed) return 0;
    // Translates the refused kind into its own code. DBA and owner kinds have returned above, so
    // the default is not reached.
    switch (kind) {
    case PRIV_SELECT: return ERR_NO_SEL_PRI;
    case PRIV_DELETE: return ERR_NO_DEL_PRI;
    case PRIV_INSERT: return ERR_NO_INS_PRI;
    case PRIV_UPDATE: return ERR_NO_UPD_PRI;
    case PRIV_ALTER: return ERR_NO_ALT_PRI;
    case PRIV_INDEX: return ERR_NO_CREATE_IDX_PRI;
    case PRIV_REFERENCE: return ERR_NO_REF_PRI;
    default: return 0;
    }
}
