// The shared helpers of the index, key and storage executors.
#include "sql/ex/exkeyint.h"

#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"

namespace exkey {

namespace {
// No catalog chain is longer than this; a longer walk is a damaged chain
// that loops.
constexpr int kChainLimit = 1 << 16;
}  // namespace

void begin(SCMD* st) { st->session->errText[0] = '\0'; }

int record(SCMD* st, int rc, int line, const char* source) {
    if (rc == 0) return 0;
    SDCB* s = st->session;
    if (s->errText[0] != '\0') {
        std::memcpy(st->err.text, s->errText, SV_ERROR_TEXT);
        st->err.text[SV_ERROR_TEXT - 1] = '\0';
    }
    return svSetError(st, s, rc, line, source, 0, 0, 0);
}

int checkUser(SCMD* st, int kind) { return secCheckPrivilege(st->session, nullptr, nullptr, 0, 0, kind); }

bool isSystem(const char* owner8) { return secIsSystem(owner8); }

void fieldText(const char* field, int n, char* out) {
    int len = static_cast<int>(strnlen(field, static_cast<std::size_t>(n)));
    while (len > 0 && field[len - 1] == ' ') --len;
    std::memcpy(out, field, static_cast<std::size_t>(len));
    out[len] = '\0';
}

int findInChain(SDCB* s, int r, int linkCol, const OID& head, ChainMatch match, const void* arg, OID* at,
                unsigned char* row, OID* before) {
    const SysCatRow* t = scaSysRow(s, r);
    if (t == nullptr) return ERR_SQL_INTERNAL;
    OID prev{};
    OID cur = head;
    for (int k = 0; k < kChainLimit; ++k) {
        if (oidIsNull(cur)) return ERR_NO_MORE_REC;
        const int rc = scaReadSysRow(s, r, cur, row);
        if (rc != 0) return rc;
        if (match(row, arg)) {
            *at = cur;
            if (before != nullptr) *before = prev;
            return 0;
        }
        prev = cur;
        cur = scaGetOid(row, *t, linkCol);
    }
    return ERR_INV_NCOL;
}

}  // namespace exkey
