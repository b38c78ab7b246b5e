/*
 * Prepares and sends the catalog's engine requests. Conditions are gathered as text, compiled into
 * a predicate block and hung on the session's request block. scaReqTable clears that block and
 * names the table, so it must run before the caller sets its own arguments. scaReqCall then sends
 * it, and the answers are read from the same block.
 */
#include "sql/sca/scareq.h"

#include <cstdio>
#include <cstring>

#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"

int scaAddCond(char (&text)[SCA_PRED_TEXT], int col, const char* value, int width, bool equal) {
    char lit[SCA_NAME_LEN + 3];
    const int n = value != nullptr ? static_cast<int>(strnlen(value, static_cast<std::size_t>(width))) : 0;
    int rc = utPredQuoteName(value, n, lit, sizeof lit);
    if (rc != 0) return rc;
    const std::size_t used = strnlen(text, sizeof text);
    const int k = std::snprintf(text + used, sizeof text - used, "%s#%d %s %s", used > 0 ? " && " : "", col,
                                equal ? "==" : "!=", lit);
    if (k < 0 || static_cast<std::size_t>(k) >= sizeof text - used) {
        // snprintf may have left a cut condition behind; this restores the text as it was before
        // the call.
        text[used] = '\0';
        return ERR_PD_SYNTAX_ERROR;
    }
    return 0;
}

int scaCompile(ScaPred* p, const char* text, const SysCatRow& r, bool keyed, int mode) {
    p->len = 0;
    // A table without a lookup index takes the scan form below, even when keyed is asked for.
    if (keyed && r.nKey > 0)
        return utGetPred(text, p->block, sizeof p->block, &p->len, static_cast<std::int16_t>(r.nKey),
                         static_cast<std::int16_t>(r.nKey), r.keyCol, SCA_ASCENDING);
    return utGetPred(text, p->block, sizeof p->block, &p->len, 0, 0, nullptr, static_cast<std::int16_t>(mode));
}

void scaRowWords(const SysCatRow& r, std::uint16_t (&words)[SCA_MAX_COLS]) {
    std::memset(words, 0, sizeof words);
    for (int c = 1; c <= r.nCol && c <= SCA_MAX_COLS; ++c) words[c - 1] = scaEngineWord(r, c);
}

void scaReqTable(RB* rb, const SysCatRow& r) {
    rb->status = 0;
    rb->msgText[0] = '\0';
    rb->oidTb = r.tbId;
    std::memcpy(rb->verTb, r.tbVer, sizeof rb->verTb);
    rb->oidRec = OID{};
    rb->oidAux = OID{};
    rb->scanId = 0;
    rb->iWord1 = rb->iWord2 = rb->iWord3 = 0;
    rb->nCol = 0;
    rb->iRec = 0;
    rb->nDone = 0;
    ciClearArgs(rb);
}

int scaReqCall(RB* rb, int code) {
    rb->code = code;
    rb->status = 0;
    ciCall(rb);
    return rb->status;
}

int scaReqCloseScan(RB* rb) {
    if (rb->scanId == 0) return 0;
    const int rc = scaReqCall(rb, SCA_RQ_CLOSE);
    // Cleared even when the close fails, so a second call sends nothing.
    rb->scanId = 0;
    return rc;
}
