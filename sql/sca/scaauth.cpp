// Security-table rows found and deleted by name conditions.
#include "sql/sca/scaauth.h"

#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"

namespace {

// Passes one buffer through scaAddCond for each condition; the first nonzero code stops the loop,
// and n of 0 leaves the text empty.
int conditions(char (&text)[SCA_PRED_TEXT], const ScaNameCond* conds, int n) {
    text[0] = '\0';
    for (int k = 0; k < n; ++k) {
        const int rc = scaAddCond(text, conds[k].col, conds[k].value, conds[k].width);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// Clears *found before anything can fail, so early error returns leave it 0.
int scaFindAuthRow(SDCB* s, int r, const ScaNameCond* conds, int n, OID* oid, unsigned char* row, int* found) {
    *found = 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    char text[SCA_PRED_TEXT] = {};
    ScaPred p;
    int rc = conditions(text, conds, n);
    if (rc == 0) rc = scaCompile(&p, text, *t, false, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    rc = scaFetchOne(rb, *t, p, false, oid, row, found);
    // Codes below 42 come back as 0, so *found, not the result, tells a match from none.
    return rc < 42 ? 0 : rc;
}

int scaDeleteAuthRows(SDCB* s, int r, const ScaNameCond* conds, int n) {
    char text[SCA_PRED_TEXT] = {};
    const int rc = conditions(text, conds, n);
    // A failed build must stop here: a text lacking some conditions could match more rows.
    return rc != 0 ? rc : scaDeleteSysRowsWhere(s, r, text);
}
