// Execution of the security statements: table privileges granted and
// revoked (SYSAUTHTABLE and its SYSAUTHCOL chains), users and their special
// privileges (SYSAUTHUSER), groups and memberships (SYSAUTHGROUP,
// SYSAUTHMEMBER), passwords, and LOCK TABLE. Every check of a statement runs
// before its first catalog write, and a failure leaves the catalog as it
// was; a change of grants or memberships makes the session forget its
// cached privilege lists and reload the user's group tree.
//
// Workers answer 0, a warning (below 100: the last one met) or an error.
// Passwords are enciphered before they are stored or compared and are never
// written to a trace or an error text.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// One column entry of the table privilege work: the column's name and its
// INSERT, UPDATE and REFERENCE values (0 none, 1 granted, 2 with grant option).
struct SecColumnPriv {
    char name[18];
    std::int16_t ins, upd, ref;
};
// The three privileges of a SYSAUTHTABLE row that column rows can refine:
// {INS, INS_ALL, UPD, UPD_ALL, REF, REF_ALL}.
struct SecColumnSums {
    std::int16_t v[6];
};

// Folds the n entries into sums: a privilege every column holds alike
// becomes the whole-table value and leaves the entries; the entries still
// holding anything are copied to kept (in order) and counted in *nKept;
// *allSame 1 when all three privileges were alike over every column.
void secNormalizeColumnPriv(int n, SecColumnSums* sums, SecColumnPriv* entries, SecColumnPriv* kept, int* nKept,
                            int* allSame);

int secGrantTablePriv(SDCB* s, const std::uint16_t* privs, int nPriv, const char* table, const char* owner,
                      const char* cols, int nCol, const char* grantees, int nUser, int grantOpt);
int secRevokeTablePriv(SDCB* s, const std::uint16_t* privs, int nPriv, const char* table, const char* owner,
                       const char* cols, int nCol, const char* grantees, int nUser);
int exOpenGrantTablePriv(SCMD* stmt, ex_t* node);
int exOpenRevokeTablePriv(SCMD* stmt, ex_t* node);

int secGrantSpecialPriv(SDCB* s, const std::uint16_t* privs, char* users, int nUser, const char* passwords);
int exRevokeSpecialPriv(SDCB* s, const std::uint16_t* privs, char* users, int nUser);
int secAddGroupMembers(SDCB* s, char* users, int nUser, const char* group);
int secRemoveGroupMembers(SDCB* s, char* users, int nUser, const char* group);
int secCreateGroup(SDCB* s, const char* group);
int secDropGroup(SDCB* s, const char* group);
// mode 1: user's password becomes newPwd (SYSADM only); mode 2: the
// current user's own, oldPwd checked first. Passwords are 8 blank-padded
// characters as typed.
int secAlterPassword(SDCB* s, const char* user, const char* oldPwd, const char* newPwd, int mode);
// 1 when group already belongs to name, directly or through groups of
// groups (adding name to group would close a cycle); 0 or an error code in *rc.
int secCheckGroupCycle(SDCB* s, const char* name, const char* group, int* rc);

int exOpenGrantDbPriv(SCMD* stmt, ex_t* node);
int exOpenRevokeDbPriv(SCMD* stmt, ex_t* node);
int exOpenAddToGroup(SCMD* stmt, ex_t* node);
int exOpenRemoveFromGroup(SCMD* stmt, ex_t* node);
int exOpenCreateGroup(SCMD* stmt, ex_t* node);
int exOpenDropGroup(SCMD* stmt, ex_t* node);
int exOpenAlterPassword(SCMD* stmt, ex_t* node);

// LOCK TABLE: a view is refused; anyone but a DBA or the owner needs SELECT
// for SHARE and DELETE or UPDATE for EXCLUSIVE.
int exLockTable(SCMD* stmt, ex_t* node);

// What the security statements share: the session forgets its cached
// privilege lists and reloads its user's group tree.
void exSecGrantsChanged(SDCB* s);
// Blanks every name that occurs again later in the 8-character list; 1 when
// one did.
int exBlankRepeatedNames(char* names, int n);
// A worker's non-zero result recorded on the statement with the session's
// error text.
int exSecRecord(SCMD* stmt, int rc, int line, const char* source);

// Installs the generators and the open handlers of these statements.
void exInstallSecurityStatements();
