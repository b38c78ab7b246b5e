// Lookups, savepoint and bookkeeping shared by the security executors.
#include <cstdio>
#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/ex/exsec.h"
#include "sql/ex/exsecint.h"
#include "sql/sca/scaauth.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "sql/sv/svci.h"
#include "sql/sv/svsec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// The name as a NUL-ended condition value.
struct Name9 {
    // All 8 bytes are copied, blanks included, so the ninth zero byte is what ends the string;
    // name8 must have 8 readable bytes.
    char z[9] = {};
    explicit Name9(const char* name8) { std::memcpy(z, name8, 8); }
};

}  // namespace

int secFindUser(SDCB* s, const char* name8, OID* oid, unsigned char* row, int* found) {
    const Name9 n(name8);
    return scaLookupRow(s, n.z, 1, nullptr, 0, nullptr, 0, nullptr, 0, SCA_SYSAUTHUSER, oid, row, found);
}

int secFindGroup(SDCB* s, const char* name8, OID* oid, unsigned char* row, int* found) {
    const ScaNameCond c{1, name8, 8};
    return scaFindAuthRow(s, SCA_SYSAUTHGROUP, &c, 1, oid, row, found);
}

// The row lands in a local buffer and is dropped, so the caller gets just the OID and the found
// flag.
int secFindMembership(SDCB* s, const char* member8, const char* group8, OID* oid, int* found) {
    const Name9 m(member8), g(group8);
    unsigned char row[256] = {};
    return scaLookupRow(s, m.z, 1, g.z, 2, nullptr, 0, nullptr, 0, SCA_SYSAUTHMEMBER, oid, row, found);
}

// Users come first and a group is looked up only when no user matches, so user and group are never
// both set. On a failed lookup all flags stay false.
int secFindName(SDCB* s, const char* name8, SecName* out) {
    *out = SecName{};
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = secFindUser(s, name8, &oid, row, &found);
    if (rc != 0) return rc;
    if (found) {
        out->user = true;
        out->dba = scaGetInt(row, *scaSysRow(s, SCA_SYSAUTHUSER), 3) == 1;
        return 0;
    }
    rc = secFindGroup(s, name8, &oid, row, &found);
    out->group = rc == 0 && found != 0;
    return rc;
}

int SecSavepoint::set() {
    number_ = 0;
    const int rc = ciSetSavepoint(s_->rb, &number_);
    set_ = rc == 0;
    return rc;
}

// Codes below 100 keep the work done since set(). Otherwise the rollback's own code replaces rc
// only if it is above 99: rc 200 with a rollback code of 0 returns 200.
int SecSavepoint::finish(int rc) {
    if (rc < 100 || !set_) return rc;
    const int back = ciRollbackToSavepoint(s_->rb, number_);
    return back > 99 ? back : rc;
}

void exSecGrantsChanged(SDCB* s) {
    secDropPrivilegeLists(s);
    UserBlock* ub = s->userBlock;
    if (ub == nullptr || ub->securitySwitch == 0 || ub->groups == nullptr) return;
    // The user's groups may have changed too: the tree is grown again.
    GroupNode* root = ub->groups;
    // The root node itself stays; clearing both links detaches the old tree before loading starts
    // from it again.
    root->firstChild = nullptr;
    root->nextSibling = nullptr;
    secLoadGroupTree(s, s->userName, root);
}

// The last occurrence survives: A, B, A becomes blank, B, A and the result is 1. Positions don't
// shift.
int exBlankRepeatedNames(char* names, int n) {
    int repeated = 0;
    for (int i = 0; i < n; ++i) {
        char* a = names + static_cast<std::size_t>(i) * 8;
        if (utStrCmpPad(a, "", 8) == 0) continue;
        int at = -1;
        if (exFindName8(a, a + 8, n - i - 1, &at) == 1) {
            std::memset(a, ' ', 8);
            repeated = 1;
        }
    }
    return repeated;
}

int exSecRecord(SCMD* st, int rc, int line, const char* source) {
    if (rc == 0) return 0;
    std::memcpy(st->err.text, st->session->errText, sizeof st->err.text);
    // A message that fills the whole field arrives without its end, so the last byte is forced to
    // NUL.
    st->err.text[sizeof st->err.text - 1] = '\0';
    svSetError(st, nullptr, rc, line, source, 0, 0, 0);
    return rc;
}
