// Test support for the parser: a session, a statement and its compile area
// over a real heap, a parse that reports the raised code, and a compact text
// form of parse trees to compare against. Used by the tests only.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/utmem.h"

class LxTestEnv {
public:
    LxTestEnv() {
        utHeapCreate(&heap_);
        session_.magic = SDCB_MAGIC;
        session_.optionWord = SDCB_OPT_UPPER_KEYWORDS;
        const std::int16_t formats[6] = {11, 7, 12, 1, 0, 0};
        std::memcpy(session_.formats, formats, sizeof formats);
        session_.heap = heap_;
        reset();
    }
    ~LxTestEnv() { utHeapDestroy(heap_); }
    LxTestEnv(const LxTestEnv&) = delete;
    LxTestEnv& operator=(const LxTestEnv&) = delete;

    // A fresh statement over the same session; the previous one's memory goes.
    void reset() {
        if (stmt_.cmhp != nullptr) utHeapFree(heap_, HEAP_LVL_CMD, &stmt_.cmhp);
        stmt_ = SCMD{};
        stmt_.magic = SCMD_MAGIC;
        stmt_.session = &session_;
        area_ = CompileArea{};
        stmt_.compileArea = &area_;
    }

    // Sets text up for the token reader without parsing it.
    void beginTokens(std::string_view text) {
        setText(text);
        lxParseBegin(&stmt_);
    }

    // Parses text as the compile driver would (the text copied into command
    // memory); 0 or the code raised.
    int parse(std::string_view text) {
        setText(text);
        try {
            lxParse(&stmt_);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }

    SCMD* stmt() { return &stmt_; }
    SDCB* session() { return &session_; }
    LxParseState* state() { return &area_.lx; }
    pn_t* root() { return area_.lx.root; }
    const SvErrorRecord& error() const { return stmt_.err; }

private:
    void setText(std::string_view text) {
        reset();
        void* copy = nullptr;
        utHeapAlloc(heap_, HEAP_LVL_CMD, text.size() + 1, &copy, &stmt_.cmhp);
        std::memcpy(copy, text.data(), text.size());
        area_.lx.text = static_cast<char*>(copy);
        area_.lx.textLength = static_cast<std::int32_t>(text.size());
    }

    Heap* heap_ = nullptr;
    SDCB session_{};
    SCMD stmt_{};
    CompileArea area_{};
};

// The text form of a tree: an interior node as (kind child ...), a list as
// [element ...], an absent node as 0; a name as its text (text@kind when its
// kind is not 441), a string or captured text in single quotes, numbers as
// written by the scanner's value (decimals as dec(sign digits,scale)).
inline void lxTreeTextSingle(const pn_t* n, std::string& out);

inline void lxTreeText(const pn_t* n, std::string& out) {
    if (n == nullptr) {
        out += "0";
        return;
    }
    if (n->next == nullptr) {
        lxTreeTextSingle(n, out);
        return;
    }
    out += "[";
    for (const pn_t* e = n; e != nullptr; e = e->next) {
        if (e != n) out += " ";
        lxTreeTextSingle(e, out);
    }
    out += "]";
}

inline void lxTreeTextSingle(const pn_t* n, std::string& out) {
    char buf[64];
    if (n->cls >= 2 && n->cls <= 7) {
        std::snprintf(buf, sizeof buf, "(%d", n->kind);
        out += buf;
        for (int i = 0; i < n->cls - 1; ++i) {
            out += " ";
            lxTreeText(pnChild(n, i), out);
        }
        out += ")";
        return;
    }
    switch (n->cls) {
        case LXT_NAME:
            out.append(pnText(n), static_cast<std::size_t>(n->length));
            if (n->kind != TK_IDENT) {
                std::snprintf(buf, sizeof buf, "@%d", n->kind);
                out += buf;
            }
            return;
        case LXT_STRING:
            out += "'";
            out.append(pnText(n), static_cast<std::size_t>(n->length));
            out += "'";
            return;
        case LXT_INTEGER:
            out += std::to_string(pnInt(n));
            return;
        case LXT_DECIMAL:
            out += "dec(";
            out.append(pnDecText(n), static_cast<std::size_t>(n->length));
            out += "," + std::to_string(pnDecScale(n)) + ")";
            return;
        case LXT_FLOAT:
            std::snprintf(buf, sizeof buf, "flt(%g)", pnDouble(n));
            out += buf;
            return;
        case LXT_DATE:
            out += "date(" + std::to_string(pnInt(n)) + ")";
            return;
        case LXT_TIME:
            out += "time(" + std::to_string(pnInt(n)) + ")";
            return;
        case LXT_HEX:
            out += "hex(" + std::to_string(n->length) + ")";
            return;
        case LXT_TIMESTAMP:
            out += "ts(" + std::to_string(n->length) + ")";
            return;
        default:
            std::snprintf(buf, sizeof buf, "<class %d kind %d>", n->cls, n->kind);
            out += buf;
            return;
    }
}

inline std::string lxTreeText(const pn_t* n) {
    std::string out;
    lxTreeText(n, out);
    return out;
}
