// The security of a session: the security tables made when a secured
// database is created, the session's catalog rows of them and the user's
// group tree loaded at every connect, the membership scan, and the two
// settings of the password cipher read from the database's section of the
// configuration file (DB_PWKEY, the key of the cipher; DB_SAPWD, SYSADM's
// password of a new secured database).
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

// The rows a membership fetch delivers: at most this many bytes each.
constexpr int SEC_MEMBER_ROW = 4096;
// Columns of SYSAUTHMEMBER.
constexpr int SEC_MEMBER_NAME_COL = 1;
constexpr int SEC_MEMBER_GROUP_COL = 2;
// How deep the group tree may go (a path from the root holds at most this
// many names).
constexpr int SEC_MAX_GROUP_DEPTH = 64;

// The statements that create the security tables, their views and synonyms
// and the initial rows, ending with a commit; a null entry ends the list.
extern const char* const SecurityTableStatements[];

// Reads DB_PWKEY of the database's section into the session (at most 8
// characters, zero-padded; an absent key or section keeps the built-in
// key). 0, or 10851 when the value is longer than 8 characters. The
// session's round keys are computed from it.
int svReadPasswordKey(SDCB* session, const char* database);

// The create-mode set-up: DB_SECUR 0 leaves the database unsecured (user
// QUILLON), 1 runs the security list as SYSTEM, gives SYSADM the password of
// DB_SAPWD when one is set and loads the security tables; any other value
// 10851, a reader failure its code.
int svSetupSecurity(SDCB* session, const char* database);

// With security on: the session's rows 14-18 from the security tables'
// descriptors, the user's group tree, the session's round keys. 0 or the
// first failure; 0 at once with security off.
int secLoadAuthTables(SDCB* session);

// The groups of name as children of node, then each child's groups, depth
// first. A group already on the path from the root is not followed again,
// and failures end the growth where they happen; always 0.
int secLoadGroupTree(SDCB* session, const char* name, GroupNode* node);
// One membership scan for name: each group found becomes a child of node,
// in scan order. 0 or the scan's code.
int secLoadDirectGroups(SDCB* session, const char* name, GroupNode* node);

// Opens a scan over SYSAUTHMEMBER for the rows whose column (1 member,
// 2 group) equals name (8 characters); results below 42 count as 0.
int secOpenMemberScan(SDCB* session, const char* name, int column, std::int32_t* scanId);
// The next row of the scan into row (SEC_MEMBER_ROW bytes) and its length;
// the fetch's code (41 at the end, when *rowLength is 0).
int secFetchMember(SDCB* session, std::int32_t scanId, unsigned char* row, std::int32_t* rowLength);
// Closes a membership scan that is still open; the close's result.
int secCloseMemberScan(SDCB* session, std::int32_t scanId);
