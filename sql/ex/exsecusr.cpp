// Users and their special privileges, groups and their members, and
// passwords. SYSADM (the whole name: SYSADMIN is somebody else) alone grants
// and revokes DBA, RESOURCE and CONNECT and sets other users' passwords; a
// group belongs to its owner (and any DBA). A password is one block of the
// password cipher under the session's key before it is stored or compared.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/cgsec.h"
#include "sql/ex/exsec.h"
#include "sql/ex/exsecint.h"
#include "sql/sca/scaauth.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasec.h"
#include "eng/db/dbrb.h"
#include "sql/sca/scasess.h"
#include "sql/sv/svsec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Maintains the catalog rows of users, groups and memberships, and the passwords kept in the user
// rows. The worker functions make their checks before the first write and then hand their changes
// to writeAll, which puts them under one savepoint. Name lists are packed 8-byte slots in which
// repeats are blanked in place, so the loops skip blank slots. A group's row carries a member
// count that has to change together with the membership rows. The exOpen functions at the end
// unpack an executor node, call the matching worker and record its result.
constexpr const char* kSource = "exsecusr";
constexpr char kSysadm[] = "SYSADM";
constexpr char kPublic[] = "PUBLIC";

// SYSAUTHUSER, SYSAUTHGROUP, SYSAUTHMEMBER columns.
constexpr int AU_NAME = 1, AU_PASSWORD = 2, AU_DBA = 3, AU_RESOURCE = 4;
// The column numbers also serve as bit positions in the update masks: AG_MEMBERS = 3 gives the
// mask 8.
constexpr int AG_NAME = 1, AG_OWNER = 2, AG_MEMBERS = 3;
constexpr int AM_MEMBER = 1, AM_GROUP = 2;
// A group chain longer than this is damaged.
constexpr int kMaxChain = 64;
// Bound of the deletion loops in a damaged catalog.
constexpr int kMaxRows = 100000;

bool isSysadm(const SDCB* s) { return secSameName8(s->userName, kSysadm); }
// True also for a slot that exBlankRepeatedNames emptied, which is how repeats drop out of the
// loops below.
bool blank(const char* name8) { return utStrCmpPad(name8, "", 8) == 0; }
// A slot has no terminating zero; where a C string is needed, the code copies it into a zeroed
// 9-byte buffer.
const char* slot(const char* list, int i) { return list + static_cast<std::size_t>(i) * 8; }

void nameText(SDCB* s, const char* name8) { std::snprintf(s->errText, sizeof s->errText, ": %.*s", 8, name8); }

const SysCatRow& table(SDCB* s, int r) { return *scaSysRow(s, r); }

// The enciphered form of an 8-character password as typed.
void encipher(const SDCB* s, const char* pwd8, std::uint8_t out[SEC_BLOCK]) {
    // pwd8 must supply SEC_BLOCK bytes, padding included. The local copy of the typed password is
    // overwritten before the return.
    std::uint8_t field[SEC_BLOCK];
    std::memcpy(field, pwd8, SEC_BLOCK);
    secEncryptBlock(s, field, out);
    std::memset(field, 0, sizeof field);
}

bool sameBlock(const std::uint8_t* a, const std::uint8_t* b) {
    // Differences are gathered over the whole block with no early exit, so the work done does not
    // depend on where the first one is.
    unsigned diff = 0;
    for (int k = 0; k < SEC_BLOCK; ++k) diff |= static_cast<unsigned>(a[k] ^ b[k]);
    return diff == 0;
}

// The stored value SYSADM's empty password has: blanks, or zero bytes.
bool emptyStored(const std::uint8_t* p) {
    // The block has to be uniform: blanks mixed with zero bytes count as neither.
    bool blanks = true, zeros = true;
    for (int k = 0; k < SEC_BLOCK; ++k) {
        blanks = blanks && p[k] == ' ';
        zeros = zeros && p[k] == 0;
    }
    return blanks || zeros;
}

// The group's member count changed by delta.
int addMembers(SDCB* s, const char* group8, int delta) {
    // Reads the row, adds delta and writes back the count alone. It runs inside writeAll, so the
    // count and the membership rows are kept or taken back together.
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = secFindGroup(s, group8, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return ERR_SEC_INTERNAL;
    const SysCatRow& t = table(s, SCA_SYSAUTHGROUP);
    scaPutInt(row, t, AG_MEMBERS, scaGetInt(row, t, AG_MEMBERS) + delta);
    return scaUpdateSysRow(s, SCA_SYSAUTHGROUP, oid, row, 1u << AG_MEMBERS);
}

// Every membership of name in a group goes, each group counting one less.
int leaveAllGroups(SDCB* s, const char* name8) {
    // Each round looks for a remaining membership from scratch, deletes it and lowers that group's
    // count; the deletion is what moves the loop on. A name in three groups takes four lookups,
    // the last of which finds nothing and returns 0.
    const ScaNameCond c{AM_MEMBER, name8, 8};
    const SysCatRow& t = table(s, SCA_SYSAUTHMEMBER);
    for (int n = 0; n < kMaxRows; ++n) {
        unsigned char row[256] = {};
        OID oid{};
        int found = 0;
        int rc = scaFindAuthRow(s, SCA_SYSAUTHMEMBER, &c, 1, &oid, row, &found);
        if (rc != 0 || !found) return rc;
        char group[8];
        std::memcpy(group, row + scaColumnOffset(t, AM_GROUP), 8);
        if ((rc = scaDeleteSysRow(s, SCA_SYSAUTHMEMBER, oid)) != 0) return rc;
        if ((rc = addMembers(s, group, -1)) != 0) return rc;
    }
    // Reached only when kMaxRows rounds have not used up the memberships.
    return ERR_SEC_INTERNAL;
}

// Every table privilege granted to name, with its column rows.
int dropGrants(SDCB* s, const char* name8) {
    // 3 and 2 are the grantee's column numbers in SYSAUTHCOL and SYSAUTHTABLE. The column rows are
    // found by grantee as well, not through the chain that starts in the table row.
    const ScaNameCond col{3, name8, 8};
    int rc = scaDeleteAuthRows(s, SCA_SYSAUTHCOL, &col, 1);
    if (rc != 0) return rc;
    const ScaNameCond tab{2, name8, 8};
    return scaDeleteAuthRows(s, SCA_SYSAUTHTABLE, &tab, 1);
}

// The user's or group's own row (table r) goes, then its memberships in
// groups and the table privileges granted to it.
int removeName(SDCB* s, int r, const char* name8) {
    // r selects both the lookup and the table deleted from. The callers have already verified that
    // the name exists, so a missing row is an internal error and not a user's mistake.
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = r == SCA_SYSAUTHUSER ? secFindUser(s, name8, &oid, row, &found) : secFindGroup(s, name8, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return ERR_SEC_INTERNAL;
    if ((rc = scaDeleteSysRow(s, r, oid)) != 0) return rc;
    if ((rc = leaveAllGroups(s, name8)) != 0) return rc;
    return dropGrants(s, name8);
}

// DBA or RESOURCE of user set to v (1 granted, 0 revoked); a user who
// already has it so gives the statement's warning.
int setSpecial(SDCB* s, const char* user, int priv, int v, int* warning) {
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    const int rc = secFindUser(s, user, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return ERR_SEC_INTERNAL;
    const SysCatRow& t = table(s, SCA_SYSAUTHUSER);
    const bool dba = priv == CG_PRIV_DBA;
    const int col = dba ? AU_DBA : AU_RESOURCE;
    // Asking for the state that is already there writes nothing. It returns 0, so the remaining
    // users are still handled.
    if (scaGetInt(row, t, col) == v) {
        *warning = v != 0 ? (dba ? ERR_USER_HAS_DBA_PRI : ERR_USER_HAS_RESRC_PRI)
                          : (dba ? ERR_USER_HASNO_DBA_PRI : ERR_USER_HASNO_RESRC_PRI);
        return 0;
    }
    scaPutInt(row, t, col, v);
    // AU_DBA = 3 gives the mask 8 and AU_RESOURCE = 4 the mask 16, so the other flag and the
    // password are not written.
    return scaUpdateSysRow(s, SCA_SYSAUTHUSER, oid, row, 1u << col);
}

// The direct members of group.
int membersOf(SDCB* s, const char* group8, std::vector<std::string>* out) {
    std::int32_t scan = 0;
    int rc = secOpenMemberScan(s, group8, SEC_MEMBER_GROUP_COL, &scan);
    if (rc != 0) return rc;
    const int at = scaColumnOffset(table(s, SCA_SYSAUTHMEMBER), AM_MEMBER);
    std::vector<unsigned char> row(SEC_MEMBER_ROW);
    for (int n = 0; n < kMaxRows; ++n) {
        std::int32_t len = 0;
        rc = secFetchMember(s, scan, row.data(), &len);
        // The scan id is taken afresh from the session after each fetch; the next fetch and the
        // close use that one.
        scan = scaSessionRB(s)->scanId;
        if (rc > 1 || len == 0) break;
        // A row too short to hold the full 8-byte name is left out.
        if (len >= at + 8) out->emplace_back(reinterpret_cast<const char*>(row.data() + at), 8);
    }
    // Closed before rc is judged, so a failed fetch does not leave the scan open.
    secCloseMemberScan(s, scan);
    // Running out of rows is the normal end and becomes 0, as does the code 1; other codes go to
    // the caller.
    return rc == 1 || rc == ERR_NO_MORE_REC || rc == 0 ? 0 : rc;
}

// Walks depth first from one group down through its members, looking for group8. seen lists the
// names already met, so a member reachable by two ways is expanded once and a ring in the catalog
// does not keep the walk going. A false counts as an answer only while *rc is 0.
bool reaches(SDCB* s, const std::string& from, const char* group8, int depth, std::vector<std::string>& seen, int* rc) {
    if (depth > kMaxChain) return false;
    std::vector<std::string> members;
    *rc = membersOf(s, from.data(), &members);
    if (*rc != 0) return false;
    for (const std::string& m : members) {
        if (secSameName8(m.data(), group8)) return true;
        bool met = false;
        for (const std::string& v : seen) met = met || secSameName8(v.data(), m.data());
        if (met) continue;
        seen.push_back(m);
        if (reaches(s, m, group8, depth + 1, seen, rc)) return true;
        if (*rc != 0) return false;
    }
    return false;
}

// The owner (or a DBA) of an existing group.
int checkGroup(SDCB* s, const char* group8) {
    // The gate for adding members, removing them and dropping a group. Ownership is checked before
    // existence, so ERR_INVALID_GID is reached only after the privilege check has passed.
    if (!secSecurityOn(s)) return ERR_NO_SECURITY;
    int rc = secCheckPrivilege(s, nullptr, group8, 0, 0, PRIV_GROUP_OWNER);
    if (rc != 0) return rc;
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    rc = secFindGroup(s, group8, &oid, row, &found);
    if (rc != 0) return rc;
    return found ? 0 : ERR_INVALID_GID;
}

// The first and only place that writes: each statement's changes inside its
// own savepoint, then the session forgets what it cached.
template <typename F>
int writeAll(SDCB* s, F&& writes) {
    // writes must make its catalog changes within the call and return their result code. It is not
    // run when the savepoint cannot be set; on an error finish takes back what it did.
    SecSavepoint sp(s);
    int rc = sp.set();
    if (rc == 0) rc = writes();
    rc = sp.finish(rc);
    // Called after a failure too, when rows may have been changed and set back.
    exSecGrantsChanged(s);
    return rc;
}

}  // namespace

// Tells whether group can already be reached from name, in which case adding name to group would
// close a ring. Example: B is a member of A and G a member of B. Adding A to G searches A, finds
// B, then G, and answers 1. A 0 with *rc set means that the search broke off.
int secCheckGroupCycle(SDCB* s, const char* name, const char* group, int* rc) {
    *rc = 0;
    std::vector<std::string> seen;
    return reaches(s, std::string(name, 8), group, 0, seen, rc) ? 1 : 0;
}

// CONNECT creates users, while DBA and RESOURCE set a flag of existing ones. Only privs[0] is
// looked at. users is changed in place when repeats are blanked; passwords may be null.
int secGrantSpecialPriv(SDCB* s, const std::uint16_t* privs, char* users, int nUser, const char* passwords) {
    if (!secSecurityOn(s)) return ERR_NO_SECURITY;
    if (!isSysadm(s)) return ERR_ONLY_SYSADM_CAN_GRANT_SPEC_PRI;
    s->errText[0] = '\0';
    const int priv = privs[0];
    int warning = exBlankRepeatedNames(users, nUser) != 0 ? ERR_DUP_UID_IN_ULIST : 0;
    // Marks the slots that need a write, so the write loop repeats none of the decisions. Blank
    // slots stay 0 and, for CONNECT, so do users that exist already.
    std::vector<char> act(static_cast<std::size_t>(nUser), 0);
    for (int i = 0; i < nUser; ++i) {
        const char* u = slot(users, i);
        if (blank(u)) continue;
        SecName who{};
        int rc = secFindName(s, u, &who);
        if (rc != 0) return rc;
        if (who.group) return nameText(s, u), ERR_CANNOT_GRNT_SPEC_PRI_TO_GRP;
        if (priv != CG_PRIV_CONNECT) {
            if (!who.user) return nameText(s, u), ERR_INVALID_UID;
            act[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        if (who.user) {
            // An existing user keeps its row and password: it is passed over with a warning, and
            // the new names in the list are still added.
            warning = ERR_DUPLICATE_UID;
            continue;
        }
        if (secIsSystem(u)) return ERR_CANNOT_USE_SYSTEM;
        if (secSameName8(u, kPublic)) return ERR_RESERVED_WORD;
        act[static_cast<std::size_t>(i)] = 1;
    }
    const SysCatRow& t = table(s, SCA_SYSAUTHUSER);
    const int rc = writeAll(s, [&]() -> int {
        for (int i = 0; i < nUser; ++i) {
            if (act[static_cast<std::size_t>(i)] == 0) continue;
            const char* u = slot(users, i);
            int r = 0;
            if (priv == CG_PRIV_CONNECT) {
                unsigned char row[256] = {};
                OID oid{};
                std::uint8_t pw[SEC_BLOCK];
                char blanks[8];
                std::memset(blanks, ' ', sizeof blanks);
                // Slot i of the passwords belongs to slot i of the users. Repeats are blanked and
                // not closed up, which keeps the two lists in step. Without a password list, eight
                // blanks are enciphered.
                encipher(s, passwords != nullptr ? slot(passwords, i) : blanks, pw);
                char name[9] = {};
                std::memcpy(name, u, 8);
                scaPutText(row, t, AU_NAME, name);
                // Stored as bytes and not as text, since an enciphered block can contain zero
                // bytes.
                scaPutBytes(row, t, AU_PASSWORD, pw, SEC_BLOCK);
                std::memset(pw, 0, sizeof pw);
                r = scaInsertSysRow(s, SCA_SYSAUTHUSER, &oid, row);
                // Wiped before r is tested, so the enciphered password leaves the buffer when the
                // insertion fails too.
                std::memset(row, 0, sizeof row);
                if (r != 0) return r;
                continue;
            }
            if ((r = setSpecial(s, u, priv, 1, &warning)) != 0) return r;
        }
        return 0;
    });
    // The warning can come from the checks or from setSpecial; the last one set is returned, and
    // only when there was no error.
    return rc != 0 ? rc : warning;
}

// Revoking CONNECT deletes the user, its memberships and the table privileges it was given;
// revoking DBA or RESOURCE just clears a flag. The whole list is checked first, so one bad name
// stops the statement before anything is written.
int exRevokeSpecialPriv(SDCB* s, const std::uint16_t* privs, char* users, int nUser) {
    if (!secSecurityOn(s)) return ERR_NO_SECURITY;
    if (!isSysadm(s)) return ERR_ONLY_SYSADM_CAN_RVOK_SPEC_PRI;
    s->errText[0] = '\0';
    const int priv = privs[0];
    int warning = exBlankRepeatedNames(users, nUser) != 0 ? ERR_DUP_UID_IN_ULIST : 0;
    for (int i = 0; i < nUser; ++i) {
        const char* u = slot(users, i);
        if (blank(u)) continue;
        // Holds for each privilege, CONNECT included, and refuses the whole statement, not just
        // this name.
        if (secSameName8(u, kSysadm)) return ERR_CANNOT_RVOK_PRI_FROM_SYSADM;
        SecName who{};
        const int rc = secFindName(s, u, &who);
        if (rc != 0) return rc;
        if (!who.user) return nameText(s, u), ERR_INVALID_UID;
    }
    const int rc = writeAll(s, [&]() -> int {
        for (int i = 0; i < nUser; ++i) {
            const char* u = slot(users, i);
            if (blank(u)) continue;
            if (priv != CG_PRIV_CONNECT) {
                const int r = setSpecial(s, u, priv, 0, &warning);
                if (r != 0) return r;
                continue;
            }
            // What the user owns and what it granted stay.
            const int r = removeName(s, SCA_SYSAUTHUSER, u);
            if (r != 0) return r;
        }
        return 0;
    });
    return rc != 0 ? rc : warning;
}

int secCreateGroup(SDCB* s, const char* group) {
    if (!secSecurityOn(s)) return ERR_NO_SECURITY;
    // Whatever code the check fails with, the answer is ERR_NO_DBA_PRI.
    if (secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_DBA) != 0) return ERR_NO_DBA_PRI;
    s->errText[0] = '\0';
    if (secSameName8(group, kPublic)) return ERR_RESERVED_WORD;
    if (secIsSystem(group)) return ERR_CANNOT_USE_SYSTEM;
    SecName who{};
    int rc = secFindName(s, group, &who);
    if (rc != 0) return rc;
    // Users and groups share one set of names, so a new group may clash with either; each case has
    // its own error.
    if (who.group) return ERR_DUPLICATE_GID;
    if (who.user) return ERR_INVALID_GROUP_NAME;
    const SysCatRow& t = table(s, SCA_SYSAUTHGROUP);
    unsigned char row[256] = {};
    char name[9] = {}, owner[9] = {};
    std::memcpy(name, group, 8);
    std::memcpy(owner, s->userName, 8);
    scaPutText(row, t, AG_NAME, name);
    scaPutText(row, t, AG_OWNER, owner);
    // The owner is not entered as a member: the count starts at 0 and no membership row is
    // written.
    scaPutInt(row, t, AG_MEMBERS, 0);
    return writeAll(s, [&]() {
        OID oid{};
        return scaInsertSysRow(s, SCA_SYSAUTHGROUP, &oid, row);
    });
}

int secAddGroupMembers(SDCB* s, char* users, int nUser, const char* group) {
    int rc = checkGroup(s, group);
    if (rc != 0) return rc;
    s->errText[0] = '\0';
    const int warning = exBlankRepeatedNames(users, nUser) != 0 ? ERR_DUP_UID_IN_ULIST : 0;
    int count = 0;
    for (int i = 0; i < nUser; ++i) {
        const char* u = slot(users, i);
        if (blank(u)) continue;
        // Checking against the catalog as it stands is enough for a whole list: the new links all
        // lead from group to a member, so a ring would need an existing path from one of the names
        // back to group.
        if (secCheckGroupCycle(s, u, group, &rc) != 0) return ERR_CYCLIC_GROUP_CHAIN;
        if (rc != 0) return rc;
        // Needs its own test, because the walk above compares the members it finds and not the
        // name it starts from.
        if (secSameName8(u, group)) return ERR_CANNOT_ADD_GPSELF_TO_GP;
        SecName who{};
        if ((rc = secFindName(s, u, &who)) != 0) return rc;
        if (!who.user && !who.group) return nameText(s, u), ERR_INVALID_UID;
        OID oid{};
        int found = 0;
        if ((rc = secFindMembership(s, u, group, &oid, &found)) != 0) return rc;
        // Being a member already fails the whole statement, while a name repeated in the list only
        // gives a warning.
        if (found) return nameText(s, u), ERR_UID_HAS_EXISTED_IN_GRP;
        ++count;
    }
    const SysCatRow& t = table(s, SCA_SYSAUTHMEMBER);
    rc = writeAll(s, [&]() -> int {
        for (int i = 0; i < nUser; ++i) {
            const char* u = slot(users, i);
            if (blank(u)) continue;
            unsigned char row[256] = {};
            char m[9] = {}, g[9] = {};
            std::memcpy(m, u, 8);
            std::memcpy(g, group, 8);
            scaPutText(row, t, AM_MEMBER, m);
            scaPutText(row, t, AM_GROUP, g);
            OID oid{};
            const int r = scaInsertSysRow(s, SCA_SYSAUTHMEMBER, &oid, row);
            if (r != 0) return r;
        }
        // One update for the whole list: three new rows raise the count by 3 at once. count was
        // taken over the same non-blank slots that were inserted.
        return addMembers(s, group, count);
    });
    return rc != 0 ? rc : warning;
}

int secRemoveGroupMembers(SDCB* s, char* users, int nUser, const char* group) {
    int rc = checkGroup(s, group);
    if (rc != 0) return rc;
    s->errText[0] = '\0';
    const int warning = exBlankRepeatedNames(users, nUser) != 0 ? ERR_DUP_UID_IN_ULIST : 0;
    int count = 0;
    for (int i = 0; i < nUser; ++i) {
        const char* u = slot(users, i);
        if (blank(u)) continue;
        OID oid{};
        int found = 0;
        // This pass only verifies. The OID is not kept, and the write pass looks each membership
        // up again.
        if ((rc = secFindMembership(s, u, group, &oid, &found)) != 0) return rc;
        if (!found) return nameText(s, u), ERR_UID_NOT_MEMBER_OF_GID;
        ++count;
    }
    rc = writeAll(s, [&]() -> int {
        for (int i = 0; i < nUser; ++i) {
            const char* u = slot(users, i);
            if (blank(u)) continue;
            OID oid{};
            int found = 0;
            int r = secFindMembership(s, u, group, &oid, &found);
            if (r != 0) return r;
            // Found a moment ago by the checks, so its absence here is an internal error; the
            // savepoint brings back the rows already deleted.
            if (!found) return ERR_SEC_INTERNAL;
            if ((r = scaDeleteSysRow(s, SCA_SYSAUTHMEMBER, oid)) != 0) return r;
        }
        return addMembers(s, group, -count);
    });
    return rc != 0 ? rc : warning;
}

int secDropGroup(SDCB* s, const char* group) {
    int rc = checkGroup(s, group);
    if (rc != 0) return rc;
    return writeAll(s, [&]() -> int {
        // The links of the group's members go first, without counting down, as the group's row
        // goes too. removeName then deletes that row, the group's own memberships in other groups,
        // whose counts do drop, and the table privileges granted to it.
        const ScaNameCond members{AM_GROUP, group, 8};
        const int r = scaDeleteAuthRows(s, SCA_SYSAUTHMEMBER, &members, 1);
        return r != 0 ? r : removeName(s, SCA_SYSAUTHGROUP, group);
    });
}

// Mode 1 is SYSADM setting a password, and mode 2 asks for the old password first. A wrong old
// password returns before anything is written.
int secAlterPassword(SDCB* s, const char* user, const char* oldPwd, const char* newPwd, int mode) {
    if (!secSecurityOn(s)) return ERR_PWD_NOT_CHECKED;
    if (mode == 1 && !isSysadm(s)) return ERR_ONLY_SYSADM_CAN_ALTER_OTHER_PWD;
    s->errText[0] = '\0';
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = secFindUser(s, user, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return nameText(s, user), ERR_INVALID_UID;
    const SysCatRow& t = table(s, SCA_SYSAUTHUSER);
    // Points into row itself: the comparison reads the old block there, and encipher later puts
    // the new one in its place, ready for the update.
    std::uint8_t* stored = row + scaColumnOffset(t, AU_PASSWORD);
    if (mode == 2) {
        bool ok = false;
        if (isSysadm(s) && emptyStored(stored)) {
            // SYSADM's initial password is the empty one, stored as it is.
            ok = utStrCmpPad(oldPwd, "", 8) == 0;
        } else {
            std::uint8_t old[SEC_BLOCK];
            // The typed password is enciphered and the two blocks are compared; the stored one is
            // not deciphered.
            encipher(s, oldPwd, old);
            ok = sameBlock(old, stored);
            std::memset(old, 0, sizeof old);
        }
        if (!ok) return ERR_INCORRECT_PWD;
    }
    // Changes only the buffer. The mask 1 << 2 = 4 then limits the catalog update to the password
    // column.
    encipher(s, newPwd, stored);
    rc = writeAll(s, [&]() { return scaUpdateSysRow(s, SCA_SYSAUTHUSER, oid, row, 1u << AU_PASSWORD); });
    std::memset(row, 0, sizeof row);
    return rc;
}

namespace {

// A node whose passwords were cleared by an earlier run cannot run again.
constexpr int kSpent = ERR_SQL_INTERNAL;

}  // namespace

int exOpenGrantDbPriv(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<ExSecurityNode*>(node);
    if (n->cleared != 0) return exSecRecord(st, kSpent, __LINE__, kSource);
    const int rc = secGrantSpecialPriv(st->session, n->privList, n->userList, n->nUser, n->pwdList);
    // Cleared after a failure too, and over all CG_MAX_USERS slots whatever nUser is. A node
    // without a password list is not marked and can be opened again.
    if (n->pwdList != nullptr) {
        std::memset(n->pwdList, 0, static_cast<std::size_t>(CG_SEC_NAME) * CG_MAX_USERS);
        n->cleared = 1;
    }
    return exSecRecord(st, rc, __LINE__, kSource);
}

int exOpenRevokeDbPriv(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<ExSecurityNode*>(node);
    // The list is passed writable, so repeated names are blanked in the node itself.
    return exSecRecord(st, exRevokeSpecialPriv(st->session, n->privList, n->userList, n->nUser), __LINE__, kSource);
}

int exOpenAddToGroup(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<ExGroupNode*>(node);
    return exSecRecord(st, secAddGroupMembers(st->session, n->userList, n->nUser, n->group), __LINE__, kSource);
}

int exOpenRemoveFromGroup(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<ExGroupNode*>(node);
    return exSecRecord(st, secRemoveGroupMembers(st->session, n->userList, n->nUser, n->group), __LINE__, kSource);
}

int exOpenCreateGroup(SCMD* st, ex_t* node) {
    return exSecRecord(st, secCreateGroup(st->session, reinterpret_cast<ExGroupNode*>(node)->group), __LINE__, kSource);
}

int exOpenDropGroup(SCMD* st, ex_t* node) {
    return exSecRecord(st, secDropGroup(st->session, reinterpret_cast<ExGroupNode*>(node)->group), __LINE__, kSource);
}

int exOpenAlterPassword(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<ExAltPwdNode*>(node);
    if (n->cleared != 0) return exSecRecord(st, kSpent, __LINE__, kSource);
    const int rc = secAlterPassword(st->session, n->user, n->oldPwd, n->newPwd, n->mode);
    // Both passwords go and the node is marked spent whether or not the change succeeded, so
    // another try after a wrong old password needs a fresh node.
    std::memset(n->oldPwd, 0, sizeof n->oldPwd);
    std::memset(n->newPwd, 0, sizeof n->newPwd);
    n->cleared = 1;
    return exSecRecord(st, rc, __LINE__, kSource);
}
