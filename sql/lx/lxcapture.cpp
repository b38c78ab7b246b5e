// Source text kept by the grammar: select-list headings, DEFAULT and CHECK
// texts, and names written as file names.
#include <cstring>

#include "sql/lx/lxnode.h"
#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"

static constexpr int kHeadingMax = 18;

// The open capture through end as [*from, *from + *len); an empty span when
// no capture is open or the positions do not lie inside the text.
static void captureSpan(const LxParseState* ps, std::int32_t end, std::int32_t* from, std::int32_t* len) {
    std::int32_t start = ps->captureStart;
    *from = 0;
    *len = 0;
    if (ps->text == nullptr || start <= 0 || end < start || end >= ps->textLength) return;
    *from = start;
    *len = end - start + 1;
}

static pn_t* captureLeaf(SCMD* stmt, std::int32_t end, std::int32_t max, std::int32_t cls) {
    LxParseState* ps = lxState(stmt);
    std::int32_t from, len;
    captureSpan(ps, end, &from, &len);
    if (max != -1 && len > max) len = max < 0 ? 0 : max;
    pn_t* leaf = nullptr;
    lxAlloc(stmt, &leaf, len, cls);
    if (len > 0) std::memcpy(pnBytes(leaf), ps->text + from, static_cast<std::size_t>(len));
    ps->captureStart = 0;
    return leaf;
}

pn_t* lxCaptureText(SCMD* stmt, pn_t* node, std::int32_t max, std::int32_t cls, std::int32_t kind) {
    pn_t* leaf = captureLeaf(stmt, lxState(stmt)->curTokenEnd, max, cls);
    return lxNode(stmt, 2, kind, node, leaf);
}

pn_t* lxCaptureTextBefore(SCMD* stmt, pn_t* node, std::int32_t max, std::int32_t cls, std::int32_t kind) {
    pn_t* leaf = captureLeaf(stmt, lxState(stmt)->prevTokenEnd, max, cls);
    return lxNode(stmt, 2, kind, node, leaf);
}

pn_t* lxSelectHeading(SCMD* stmt) {
    LxParseState* ps = lxState(stmt);
    std::int32_t from, len;
    captureSpan(ps, ps->prevTokenEnd, &from, &len);
    const char* text = ps->text + from;
    // An item that is one quoted name is headed by that name, its doubled
    // quotes read as one (a view's column takes it, and must answer to the
    // name as the table's column does).
    char name[kHeadingMax];
    int n = 0;
    bool one = len >= 2 && text[0] == '"' && text[len - 1] == '"';
    for (int i = 1; one && i < len - 1; ++i) {
        if (text[i] == '"') {
            if (i + 1 >= len - 1 || text[i + 1] != '"') {
                one = false;
                break;
            }
            ++i;
        }
        if (n < kHeadingMax) name[n++] = text[i];
    }
    if (one) {
        text = name;
        len = n;
    } else if (len > 0 && text[0] == '"') {
        ++text;
        --len;
        if (len > 0 && text[len - 1] == '"') --len;
    }
    if (len > kHeadingMax) len = kHeadingMax;
    pn_t* leaf = nullptr;
    lxAlloc(stmt, &leaf, 0, LXT_NAME);
    leaf->kind = TK_IDENT;
    leaf->length = len;
    if (len > 0) std::memcpy(pnBytes(leaf), text, static_cast<std::size_t>(len));
    ps->captureStart = 0;
    return leaf;
}

pn_t* lxFileNameLeaf(SCMD* stmt, const pn_t* qualifiedName) {
    const pn_t* object = pnChild(qualifiedName, 0);
    const pn_t* owner = pnChild(qualifiedName, 1);
    char buf[2 * PN_NAME_MAX + 2];
    std::size_t len = 0;
    if (owner != nullptr) {
        std::size_t n = strnlen(pnText(owner), PN_NAME_MAX);
        std::memcpy(buf, pnText(owner), n);
        len = n;
        buf[len++] = '.';
    }
    std::size_t n = strnlen(pnText(object), PN_NAME_MAX);
    std::memcpy(buf + len, pnText(object), n);
    len += n;
    if (len > static_cast<std::size_t>(PN_NAME_MAX)) len = PN_NAME_MAX;

    pn_t* leaf = nullptr;
    lxAlloc(stmt, &leaf, static_cast<std::int32_t>(len), LXT_STRING);
    leaf->kind = TK_STRING_LIT;
    std::memcpy(pnBytes(leaf), buf, len);
    return leaf;
}
