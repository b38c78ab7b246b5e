// The parse-tree dump. Each line is built in a local buffer and handed to
// the trace at once; a line longer than the buffer is cut.
#include "sql/dmp/dmppn.h"

#include <cstdarg>
#include <cstdio>

#include "sql/dmp/dmpfld.h"
#include "sql/lx/lxkeyword.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uttrace.h"

namespace {

constexpr int kLine = 512;
// The asterisks a password literal prints as: as many whatever its length.
constexpr const char* kMasked = "********";

struct Line {
    char text[kLine];
    int len = 0;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= kLine - 1) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(text + len, static_cast<std::size_t>(kLine - len), format, ap);
        va_end(ap);
        if (n > 0) len = len + n < kLine - 1 ? len + n : kLine - 1;
    }
    // The depth's indentation: two blanks a level, within the printers' limit.
    void indent(int depth) {
        int n = depth * 2;
        n = n < 0 ? 0 : (n > DMP_MAX_INDENT ? DMP_MAX_INDENT : n);
        add("%*s", n, "");
    }
    void flush() {
        if (len == 0) return;
        utTraceText(text);
        len = 0;
        text[0] = '\0';
    }
};

const char* const kKindNames[] = {"PN_0",     "PN_1",   "PN_2",     "PN_3",    "PN_4",    "PN_5",
                                  "PN_6",     "PN_IDENT", "PN_QSTR", "PN_MONEY", "PN_DATE", "PN_DECIMAL",
                                  "PN_BINARY", "PN_INTEGER", "PN_REAL", "PN_CREF", "PN_TIME", "PN_TS"};

// Interior classes 2-7 hold class - 1 children.
int childCount(const pn_t* n) { return n->cls >= 2 && n->cls <= 7 ? n->cls - 1 : 0; }

// Bytes of a leaf's value the dump may read: a name or decimal lives in the
// payload, a string or binary literal runs past it by its length.
int valueLength(const pn_t* n, int limit) {
    const int len = n->length;
    return len < 0 ? 0 : (len > limit ? limit : len);
}

void nodeLine(int depth, const pn_t* n, bool secret) {
    Line line;
    line.indent(depth);
    line.add("|%-d -- ", depth);
    switch (n->kind) {
        case TK_STRING_LIT:
            if (secret)
                line.add("string = %s", kMasked);
            else
                line.add("string = %.*s", valueLength(n, kLine), pnText(n));
            break;
        case TK_QUOTED_ID:
        case TK_IDENT:
            if (secret)
                line.add("id =  %s", kMasked);
            else
                line.add("id =  %.*s", valueLength(n, PN_NAME_MAX), pnText(n));
            break;
        case TK_DEC_NUM: {
            line.add("sca = %d, len = %d\n", pnDecScale(n), n->length);
            line.flush();
            line.indent(depth);
            line.add("      dec = ");
            // Sign and digits, never past the payload.
            const int count = valueLength(n, PN_PAYLOAD - 3) + 1;
            const char* digits = pnDecText(n);
            for (int i = 0; i < count; ++i) line.add("%c", digits[i] != '\0' ? digits[i] : ' ');
            break;
        }
        case TK_INT_NUM:
            line.add("int = %-d", pnInt(n));
            break;
        case TK_FLOAT_NUM:
            line.add("real = %-f ", pnDouble(n));
            break;
        case TK_HEX_LIT: {
            const unsigned char* b = pnBytes(n);
            const int count = valueLength(n, kLine);
            for (int i = 0; i < count; ++i) line.add("%02x", b[i]);
            break;
        }
        default: {
            line.add("symbol = ");
            const char* text = lxKeywordText(n->kind);
            if (text != nullptr)
                line.add("%s", text);
            else if (n->kind == PN_ITEM)
                line.add(" dummy");
            else if (n->kind == TK_STAR)
                line.add(" STAR");
            else
                line.add("%-d", n->kind);
            break;
        }
    }
    if (n->cls >= 1 && n->cls <= 18) line.add("   %s\n", kKindNames[n->cls - 1]);
    line.flush();
}

// What of a node's children is a password literal: the second child of a
// CONNECT list member (name, password), the new password of ALTER PASSWORD
// and the old one in its one-child PASSWORD node.
struct Walk {
    bool inConnect = false;   // the members of a GRANT/REVOKE CONNECT list
};

void list(int depth, const pn_t* first, bool secret, Walk walk);

void children(int depth, const pn_t* n, bool secret, Walk walk) {
    const int count = childCount(n);
    Walk below{n->kind == TK_CONNECT};
    for (int i = 0; i < count; ++i) {
        bool childSecret = secret;
        if (n->kind == TK_PASSWORD && (count == 1 || i == 1)) childSecret = true;
        if (walk.inConnect && n->kind == PN_ITEM && i == 1) childSecret = true;
        list(depth + 1, pnChild(n, i), childSecret, below);
    }
}

void node(int depth, const pn_t* n, bool secret, Walk walk) {
    nodeLine(depth, n, secret);
    if (childCount(n) == 0) return;
    if (depth >= DMP_PN_MAX_DEPTH) {
        Line line;
        line.indent(depth + 1);
        line.add("|%-d ..... tree too deep .....\n", depth + 1);
        line.flush();
        return;
    }
    children(depth, n, secret, walk);
}

void list(int depth, const pn_t* first, bool secret, Walk walk) {
    Line line;
    if (first == nullptr) {
        line.indent(depth);
        line.add("|%-d..... nil .....\n", depth);
        line.flush();
        return;
    }
    if (first->next == nullptr) {
        node(depth, first, secret, walk);
        return;
    }
    int member = 1;
    for (const pn_t* n = first; n != nullptr; n = n->next, ++member) {
        line.indent(depth);
        line.add(member == 1 ? "|%-d ################# list member # %d\n" : "|%-d ----------------- list member # %d\n",
                 depth, member);
        line.flush();
        node(depth, n, secret, walk);
    }
    line.indent(depth);
    line.add("|%-d ***************** end of list\n", depth);
    line.flush();
}

}  // namespace

void dmpParseTree(const pn_t* root) {
    utTraceText("Dump PN tree------------>\n");
    if (root != nullptr) list(1, root, false, Walk{});
    utTraceText("<------------ exit tree output\n");
}

void dmpPnList(int depth, const pn_t* first) { list(depth, first, false, Walk{}); }

void dmpPnNode(int depth, const pn_t* node) {
    if (node != nullptr) nodeLine(depth, node, false);
}

void dmpInstallParseDump() {
    lxSetDumpTree([](SCMD*, const pn_t* root) { dmpParseTree(root); });
}
