// The token reader between the shared scanner and the grammar: grammar token
// numbers, keyword lookup, leaf nodes and the text capture.
#include <algorithm>
#include <cstring>

#include "sql/lx/lxkeyword.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/lxscan.h"

// Bytes of the token's value that may be copied: never more than the value
// area holds.
static std::int32_t valueBytes(const LxToken* tok, std::int32_t want) {
    return std::clamp(want, 0, tok->valueSize);
}

static pn_t* buildLeaf(SCMD* stmt, const LxToken* tok, std::int32_t cls) {
    pn_t* leaf = nullptr;
    switch (cls) {
        case LXT_PUNCT:
            return nullptr;
        case LXT_STRING:
        case LXT_HEX: {
            std::int32_t len = valueBytes(tok, tok->length);
            lxAlloc(stmt, &leaf, len, cls);
            if (len > 0) std::memcpy(pnBytes(leaf), tok->value, static_cast<std::size_t>(len));
            return leaf;
        }
        default:
            break;
    }
    lxAlloc(stmt, &leaf, 0, cls);
    leaf->length = 0;
    unsigned char* p = pnBytes(leaf);
    switch (cls) {
        case LXT_NAME: {
            std::int32_t len = std::min(valueBytes(tok, tok->length), static_cast<std::int32_t>(PN_NAME_MAX));
            std::memcpy(p, tok->value, static_cast<std::size_t>(len));
            p[len] = '\0';
            leaf->length = len;
            break;
        }
        case LXT_DATE:
        case LXT_INTEGER:
        case LXT_TIME:
            std::memcpy(p, tok->value, static_cast<std::size_t>(valueBytes(tok, 4)));
            break;
        case LXT_FLOAT:
            std::memcpy(p, tok->value, static_cast<std::size_t>(valueBytes(tok, 8)));
            break;
        case LXT_DECIMAL: {
            // The scale, then sign and digits; a decimal never has more than
            // 17 digits, so it always fits the payload.
            std::int32_t len = std::min(tok->length, PN_PAYLOAD - 3);
            len = std::max(0, std::min(len, tok->valueSize - 2));
            std::memcpy(p, tok->value, static_cast<std::size_t>(len + 2));
            leaf->length = len;
            break;
        }
        case LXT_TIMESTAMP: {
            std::int32_t len = std::min(valueBytes(tok, tok->length), static_cast<std::int32_t>(PN_PAYLOAD));
            std::memcpy(p, tok->value, static_cast<std::size_t>(len));
            leaf->length = len;
            break;
        }
        default:
            break;
    }
    return leaf;
}

std::int32_t lxGetToken(SCMD* stmt) {
    LxParseState* ps = lxState(stmt);
    const SDCB* ses = stmt->session;
    LxToken* tok = ps->token;

    ps->keywordFlag = 0;

    // A number written with its own sign is delivered as "+" and then as the
    // signed number, from the same scan.
    bool numberAfterSign = false;
    if (tok->isSigned != 0) {
        tok->isSigned = 0;
        numberAfterSign = true;
    } else {
        if (ps->captureStart == 0 && ps->commaFlag != 0) {
            ps->captureStart = -1;
            ps->commaFlag = 0;
        }
        tok->dateFormat = ses->formats[SDCB_FMT_DATE_IN];
        tok->timeFormat = ses->formats[SDCB_FMT_TIME_IN];
        lxScanToken(ps->text, &ps->scanPos, ps->lastIndex, ps->scanLength,
                    (ses->optionWord & SDCB_OPT_SCANNER) != 0, tok);
        if (tok->error == 0 && tok->kind == LX_COMMA) ps->commaFlag = 1;
        if (ps->captureStart == -1) ps->captureStart = tok->start;
        if (ps->captureStart != 0) ps->prevTokenEnd = ps->curTokenEnd;
        ps->curTokenEnd = tok->end;
    }

    if (tok->error != 0) {
        ps->curToken = LX_SCAN_ERROR_TOKEN;
        ps->tokenValue = nullptr;
        return LX_SCAN_ERROR_TOKEN;
    }

    std::int32_t token;
    std::int32_t cls;
    if (tok->isSigned != 0 && !numberAfterSign) {
        token = TK_PLUS;
        cls = LXT_BINARY;
    } else if (tok->kind >= 0 && tok->kind < LX_TOKEN_MAP_ROWS) {
        token = LxTokenMap[tok->kind].token;
        cls = LxTokenMap[tok->kind].tokenClass;
    } else {
        token = TK_BAD_CHAR;
        cls = LXT_PUNCT;
    }

    ps->curToken = token;
    pn_t* leaf = buildLeaf(stmt, tok, cls);

    if (tok->kind == LX_IDENT && token == TK_IDENT && leaf != nullptr) {
        std::int32_t keyword = 0;
        int found = 0;
        lxKeywordLookup(pnText(leaf), &keyword, &found, (ses->optionWord & SDCB_OPT_UPPER_KEYWORDS) != 0);
        if (found != 0) {
            leaf->kind = keyword;
            token = keyword;
            ps->curToken = keyword;
            ps->keywordFlag = 1;
            // The first select item's text starts with the next token.
            if (keyword == TK_SELECT) ps->captureStart = -1;
        }
    }

    ps->tokenValue = leaf;
    return token;
}
