// Privilege checks: whether the session's user may use a table (or one of
// its columns) in a given way, whether the user may grant a privilege, and
// the merged privileges of the user, the user's groups and PUBLIC on one
// table, built once per cached table descriptor.
//
// The binder is the first caller; the DDL, DCL and administration executors
// call the same routines. The checks never raise: they return 0 (allowed)
// or an error code that the caller records.
//
// Users, owners and groups are 8-character names compared over their full
// width with trailing blanks (and NULs) not significant: a user called
// SYSTEMX is not SYSTEM.
#pragma once
#include <cstdint>

struct SDCB;
struct TableDesc;

// Operation kinds of secCheckPrivilege and secCheckTablePrivilege.
enum PrivKind : int {
    PRIV_RESOURCE = 0,
    PRIV_GROUP_OWNER = 1,
    PRIV_TABLE_OWNER = 2,
    PRIV_GRANT_OPTION = 3,
    PRIV_SELECT = 4,
    PRIV_DELETE = 5,
    PRIV_INSERT = 6,
    PRIV_UPDATE = 7,
    PRIV_ALTER = 8,
    PRIV_INDEX = 9,
    PRIV_REFERENCE = 10,
    PRIV_DBA = 11,
    PRIV_DOMAIN_OWNER = 12,
};

// Privilege codes of GRANT and REVOKE (kind 3 tests them).
enum GrantKind : int {
    GRANT_ALL = 201,
    GRANT_SELECT = 202,
    GRANT_DELETE = 203,
    GRANT_INDEX = 204,
    GRANT_ALTER = 205,
    GRANT_INSERT = 206,
    GRANT_UPDATE = 207,
    GRANT_REFERENCE = 208,
};

constexpr int SEC_NAME_LEN = 8;

// Full-width equality of two 8-character user, owner or group names.
bool secSameName8(const char* a, const char* b);
// The name is exactly SYSTEM (the system owner).
bool secIsSystem(const char* name);
// Security is on for the session (its user block says so).
bool secSecurityOn(const SDCB* s);
// The user holds DBA authority.
bool secIsDba(const SDCB* s);

// 0 when allowed, else the code; for the operations on a table, a group (name
// is the group) or a domain (name is its owner). Column (1-based after the
// OID column, 0 the whole table) and grant kind serve kinds 3 and 10.
int secCheckPrivilege(SDCB* s, TableDesc* d, const char* name, int column, int grantKind, int kind);
// 0 when allowed, else the code; kinds 4-11 on a table. INSERT, UPDATE and
// DELETE on a table owned by SYSTEM are refused (6847) to every user but
// SYSTEM unless the session's system bit is set.
int secCheckTablePrivilege(SDCB* s, TableDesc* d, int column, int kind);
// Builds the descriptor's privilege list for the session's user, its groups
// (depth first) and PUBLIC, once; 0 or the allocation or catalog error. The
// table and user names are not read (the list is always the current user's).
int secLoadTablePrivileges(SDCB* s, const char* tableName, const char* userName, TableDesc* d);
// Forgets the privilege list of every cached descriptor, so that the next
// check loads it again: run after every statement that changes grants or
// memberships. A list's memory stays with its descriptor until it goes.
void secDropPrivilegeLists(SDCB* s);
// 1 and the index when the 8-character name occurs in the array of count
// 8-character names, else 0.
int exFindName8(const char* name, const char* array, int count, int* index);

// Does the user hold privilege kind 4-10 on the table (and column)? 0 or an
// error code; *allowed 1 or 0. *allColumns becomes 0 when INSERT or UPDATE
// is held on all columns (a caller checking column after column may stop).
int biCheckPrivilege(SDCB* s, TableDesc* d, const char* tableName, int column, int kind, std::uint8_t* allowed,
                     std::uint32_t* allColumns);
// May the user grant privilege code 201-208 on the table (and column)?
int biCheckGrantOption(SDCB* s, TableDesc* d, const char* tableName, int column, int kind, std::uint8_t* allowed);
// 0 no check needed, 1 check the privilege, 28 the operation needs DBA
// (check kind 11), 29 it needs the owner (check kind 2).
int biCheckDbaOrOwner(const SDCB* s, const TableDesc* d, int checkKind);
