// Test support for the query-tree builders: parses a statement, builds its
// tree with a recording stand-in for the code generator's services, and
// gives the tree's dump as text. Used by the tests only.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sql/lx/lxtestenv.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/qt/qtdump.h"

class QtTestEnv {
public:
    struct Rewrite {
        int pos;
        int len;
        std::string text;   // empty for a plain span
    };

    QtTestEnv() {
        current() = this;
        hooks_.newHostVar = [](SCMD*, qn_t*, int pos, int len) { current()->rewrites.push_back({pos, len, {}}); };
        hooks_.newHostVarName = [](SCMD*, int, int pos, int len, const char* text, int) {
            current()->rewrites.push_back({pos, len, text});
        };
        hooks_.checkTypeDef = [](SCMD*, const pn_t* type, TypeDesc* out, unsigned char id[8]) {
            // A stand-in: SERIAL is type 15, a plain name is a domain.
            *out = TypeDesc{0, 4, 0, 0};
            if (type->kind == TK_SERIAL) out->type = 15;
            if (type->kind == TK_IDENT) id[0] = 1;
            if (type->kind == TK_DEC) *out = TypeDesc{5, 6, 10, 2};
        };
        hooks_.domainDefault = [](SCMD*, const pn_t*, qnDomain* d) {
            static_cast<qnConst*>(d->dflt)->tl = d->tl;
            static_cast<qnConst*>(d->dfltText)->tl = TypeDesc{2, 32, 0, 0};
        };
    }
    ~QtTestEnv() { current() = nullptr; }
    QtTestEnv(const QtTestEnv&) = delete;
    QtTestEnv& operator=(const QtTestEnv&) = delete;

    // Parses and builds sql as the compile driver would; 0 or the code raised.
    int build(std::string_view sql, std::uint16_t trace = 0) {
        tree = nullptr;
        rewrites.clear();
        const int rc = lx.parse(sql);
        if (rc != 0) return rc;
        qtInitBuild(&qb, lx.stmt(), user.c_str(), trace, &hooks_);
        pn_t* root = lx.root();
        const int token = root->kind == TK_CREATE ? pnChild(root, 0)->kind : root->kind;
        try {
            qtMain(&qb, root, token, &tree);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }

    // The statement text with the registered name rewrites applied.
    std::string rewritten(std::string_view sql) const {
        std::string s(sql);
        std::vector<Rewrite> r;
        for (const Rewrite& w : rewrites)
            if (!w.text.empty()) r.push_back(w);
        for (auto it = r.rbegin(); it != r.rend(); ++it) s.replace(it->pos, it->len, it->text);
        return s;
    }

    const char* errorText() const { return lx.error().text; }

    std::string user = "U";
    QtBuild qb{};
    LxTestEnv lx;
    qn_t* tree = nullptr;
    std::vector<Rewrite> rewrites;

private:
    static QtTestEnv*& current() {
        static QtTestEnv* env = nullptr;
        return env;
    }
    QtCodegenHooks hooks_{};
};

// A tree's dump (without the banner) as text.
inline std::string qtDumpText(const qn_t* tree, int level = 0) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    qtDumpNodeTo(f, tree, level);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}
