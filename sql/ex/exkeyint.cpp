// The shared helpers of the index, key and storage executors.
#include "sql/ex/exkeyint.h"

#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"

namespace exkey {

namespace {
// No catalog chain is longer than this; a longer walk is a damaged chain
// that loops.
constexpr int kChainLimit = 1 << 16;
}  // namespace

// Run this before the work of a statement: record takes any non-empty session text as belonging to
// the failure at hand, so text left from an earlier one would be copied too.
void begin(SCMD* st) { st->session->errText[0] = '\0'; }

// Passes 0 straight through, so a call's result can be wrapped without testing it first. On
// failure the session's text is copied to the statement before svSetError is called with the code
// and source position.
int record(SCMD* st, int rc, int line, const char* source) {
    if (rc == 0) return 0;
    SDCB* s = st->session;
    if (s->errText[0] != '\0') {
        std::memcpy(st->err.text, s->errText, SV_ERROR_TEXT);
        // The copy is of fixed size and may bring no terminator, so the last byte is forced to
        // null.
        st->err.text[SV_ERROR_TEXT - 1] = '\0';
    }
    return svSetError(st, s, rc, line, source, 0, 0, 0);
}

int checkUser(SCMD* st, int kind) { return secCheckPrivilege(st->session, nullptr, nullptr, 0, 0, kind); }

bool isSystem(const char* owner8) { return secIsSystem(owner8); }

// Needs n + 1 bytes at out. The length stops at a null or at n, then trailing blanks go: "AB  "
// with n = 4 gives "AB", and an all-blank field gives "".
void fieldText(const char* field, int n, char* out) {
    int len = static_cast<int>(strnlen(field, static_cast<std::size_t>(n)));
    while (len > 0 && field[len - 1] == ' ') --len;
    std::memcpy(out, field, static_cast<std::size_t>(len));
    out[len] = '\0';
}

// Follows linkCol from head until match accepts a row. Each read overwrites row, while at and
// before are set only on a match; before stays a value-initialized OID when the head itself
// matches. An empty chain gives ERR_NO_MORE_REC.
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

int selectRows(SDCB* s, int r, const char* text, int limit, std::vector<SelectedRow>* out) {
    out->clear();
    const SysCatRow* t = scaSysRow(s, r);
    if (t == nullptr || s->rb == nullptr) return ERR_SQL_INTERNAL;
    ScaPred p;
    const int rc = scaCompile(&p, text, *t, false, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    return selectCompiled(s, r, p.block, p.len, limit, out);
}

// Gathers rows in batches of kBatch. On failure, out keeps the rows gathered so far, so check the
// return code before using it.
int selectCompiled(SDCB* s, int r, const void* pred, int predLength, int limit, std::vector<SelectedRow>* out) {
    out->clear();
    const SysCatRow* t = scaSysRow(s, r);
    RB* rb = s->rb;
    if (t == nullptr || rb == nullptr) return ERR_SQL_INTERNAL;
    int rc = 0;
    constexpr int kBatch = 10;
    std::uint16_t words[SCA_MAX_COLS];
    scaRowWords(*t, words);
    std::vector<unsigned char> rows(static_cast<std::size_t>(t->rowLen) * kBatch);
    unsigned char oids[kBatch * OID_SIZE];
    auto point = [&]() {
        rb->nCol = t->nCol;
        rb->pPr = words;
        rb->szPr = 2 * t->nCol;
        rb->iRec = kBatch;
        rb->pRec = rows.data();
        rb->szRec = static_cast<std::int32_t>(rows.size());
        rb->pOid = oids;
        rb->szOid = sizeof oids;
    };
    scaReqTable(rb, *t);
    rb->iWord2 = SCA_SCAN_TABLE;
    rb->pPred = const_cast<void*>(pred);
    rb->szPred = predLength;
    point();
    rc = scaReqCall(rb, RQ_SCAN_OPEN);
    std::int32_t scanId = rb->scanId;
    for (;;) {
        const int got = rb->nDone;
        // A full buffer with rows delivered is success, and more rows follow.
        if (rc == ERR_REC_BUF_OVFL && got > 0) rc = 0;
        const bool more = rc == 0 && scanId != 0;
        // ERR_NO_MORE_REC may still come with rows. Of 23 matches, two full batches of 10 continue
        // the loop and the last 3 are stored before it ends.
        if (rc != 0 && rc != ERR_NO_MORE_REC) break;
        rc = 0;
        for (int k = 0; k < got && k < kBatch; ++k) {
            // Exceeding limit is an error, not a truncation: with limit 1, a second row fails the
            // call.
            if (static_cast<int>(out->size()) >= limit) {
                rc = ERR_SQL_INTERNAL;
                break;
            }
            const unsigned char* at = rows.data() + static_cast<std::size_t>(t->rowLen) * static_cast<std::size_t>(k);
            out->push_back(SelectedRow{oidDecode(oids + OID_SIZE * k), std::vector<unsigned char>(at, at + t->rowLen)});
        }
        if (rc != 0 || !more) break;
        scaReqTable(rb, *t);
        rb->scanId = scanId;
        point();
        rc = scaReqCall(rb, SCA_RQ_FETCH);
        scanId = rb->scanId;
    }
    // The request block belongs to the session and outlives these local buffers, so its pointers
    // must not remain.
    rb->pPr = rb->pRec = rb->pOid = rb->pPred = nullptr;
    // An error can leave the scan open, as when limit is exceeded; closing it leaves rc unchanged.
    if (scanId != 0 && rc != 0) {
        rb->scanId = scanId;
        scaReqCloseScan(rb);
    }
    return rc;
}

}  // namespace exkey
