// What the security executors share: the lookups of users, groups and
// memberships by name, and the statement's own engine savepoint.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/lx/lxsess.h"

// What a name is: a user (with its DBA flag), a group, or neither.
struct SecName {
    bool user = false;
    bool group = false;
    bool dba = false;
};
int secFindName(SDCB* s, const char* name8, SecName* out);
// The SYSAUTHUSER row of name8 (row of 256 bytes).
int secFindUser(SDCB* s, const char* name8, OID* oid, unsigned char* row, int* found);
// The SYSAUTHGROUP row of name8, by its name alone.
int secFindGroup(SDCB* s, const char* name8, OID* oid, unsigned char* row, int* found);
// The SYSAUTHMEMBER row of (member8, group8).
int secFindMembership(SDCB* s, const char* member8, const char* group8, OID* oid, int* found);

// An engine savepoint of the statement's own: set before the first write,
// gone back to on an error. The statement bracket is left as the caller
// has it.
class SecSavepoint {
public:
    explicit SecSavepoint(SDCB* s) : s_(s) {}
    int set();
    // rc when it is 0 or a warning; on an error the catalog goes back to the
    // savepoint, and the roll-back's own failure is answered when it fails.
    int finish(int rc);

private:
    SDCB* s_;
    std::int32_t number_ = 0;
    bool set_ = false;
};
