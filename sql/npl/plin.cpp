// The plan input file: a statement names a text file and a section in it,
// and the next block the alternative planner plans takes its join tree,
// join methods and access paths from that section instead of searching.
// The file's content is untrusted: every line is checked, a line longer
// than the reader's buffer is refused rather than split, and the file is
// closed on every way out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/npl/pldump.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrim.h"

char PlanInputFile[19] = {};
char PlanInputSection[9] = {};

namespace {

constexpr int kLineMax = 254;
constexpr int kWordsMax = 10;
constexpr int kNameLen = 18;

enum Keyword { KW_JOIN = 0, KW_NJ = 1, KW_MJ = 2, KW_SCAN = 10, KW_TS = 12, KW_IS = 13, KW_SORT = 20, KW_NONE = -1 };

Keyword keyword(const std::string& w) {
    static const struct {
        const char* text;
        Keyword code;
    } table[] = {{"JOIN", KW_JOIN}, {"NJ", KW_NJ}, {"MJ", KW_MJ},    {"SCAN", KW_SCAN},
                 {"TS", KW_TS},     {"IS", KW_IS}, {"SORT", KW_SORT}};
    for (const auto& k : table)
        if (w == k.text) return k.code;
    return KW_NONE;
}

struct File {
    std::FILE* f = nullptr;
    ~File() { close(); }
    void close() {
        if (f != nullptr) std::fclose(f);
        f = nullptr;
    }
};

// The reader's state: the open file and the statement the errors go to.
struct Reader {
    SCMD* stmt;
    File file;

    [[noreturn]] void fail(int code, int line, int v1 = 0, int v2 = 0) {
        file.close();
        plFail(stmt, code, line, __FILE_NAME__, v1, v2);
    }

    // The next line without its end (the line feed and a carriage return
    // before it); false at the end of the file.
    bool line(std::string& out) {
        out.clear();
        int c = 0;
        bool any = false;
        while ((c = std::fgetc(file.f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (out.size() > kLineMax) fail(ERR_IPL_SYNTAX, __LINE__, kLineMax);
            out.push_back(static_cast<char>(c));
        }
        if (!out.empty() && out.back() == '\r') out.pop_back();
        if (out.size() > kLineMax) fail(ERR_IPL_SYNTAX, __LINE__, kLineMax);
        return any;
    }
};

std::vector<std::string> words(const std::string& l) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < l.size() && l[i] != ' ' && l[i] != '\t') ++i;
        if (i > b) w.push_back(l.substr(b, i - b));
    }
    return w;
}

// A decimal number from 0 to 32767 with an optional leading '+'; -1 when
// it is not one. Digits beyond the limit end the parse at once.
int number(const std::string& w) {
    std::size_t i = w.size() > 0 && w[0] == '+' ? 1 : 0;
    if (i >= w.size()) return -1;
    int v = 0;
    for (; i < w.size(); ++i) {
        if (w[i] < '0' || w[i] > '9') return -1;
        v = v * 10 + (w[i] - '0');
        if (v > 32767) return -1;
    }
    return v;
}

// 1 when the word names the 18-character blank-padded field.
bool nameIs(const unsigned char* field, const std::string& w) {
    if (w.empty() || w.size() > kNameLen) return false;
    for (int i = 0; i < kNameLen; ++i) {
        const char c = i < static_cast<int>(w.size()) ? w[static_cast<std::size_t>(i)] : ' ';
        if (static_cast<char>(field[i]) != c) return false;
    }
    return true;
}

int countScans(const pl_t* p, int depth) {
    if (p == nullptr || depth > 64) return 0;
    if (p->pType == PL_SCAN) return 1;
    if (p->pType == PL_JOIN) return countScans(p->left, depth + 1) + countScans(p->right, depth + 1);
    return countScans(p->inPlan, depth + 1);
}

// 7313 for a join or sort missing an input, 7301 for another kind.
int checkTree(const pl_t* p, int depth) {
    if (p == nullptr) return ERR_IPL_LACK_NODE;
    if (depth > 64) return ERR_IPL_INTERNAL;
    switch (p->pType) {
    case PL_SCAN: return 0;
    case PL_JOIN: {
        if (p->left == nullptr || p->right == nullptr) return ERR_IPL_LACK_NODE;
        const int a = checkTree(p->left, depth + 1);
        return a != 0 ? a : checkTree(p->right, depth + 1);
    }
    case PL_SORT: return p->inPlan == nullptr ? ERR_IPL_LACK_NODE : checkTree(p->inPlan, depth + 1);
    default: return ERR_IPL_INTERNAL;
    }
}

bool scansWithin(const pl_t* p, int lo, int hi, int depth) {
    if (p == nullptr || depth > 64) return true;
    if (p->pType == PL_SCAN) return p->plSrc >= lo && p->plSrc <= hi;
    if (p->pType == PL_JOIN) return scansWithin(p->left, lo, hi, depth + 1) && scansWithin(p->right, lo, hi, depth + 1);
    return scansWithin(p->inPlan, lo, hi, depth + 1);
}

}  // namespace

int plSetInputPlan(SCMD*, const PlInputPlan* node) {
    // Never more than the two fields hold, whatever the node says.
    std::memset(PlanInputFile, 0, sizeof PlanInputFile);
    std::memset(PlanInputSection, 0, sizeof PlanInputSection);
    if (node == nullptr) return 0;
    std::memcpy(PlanInputFile, node->fileName, sizeof node->fileName);
    std::memcpy(PlanInputSection, node->sectionName, sizeof node->sectionName);
    exTrimRight(PlanInputFile, static_cast<int>(sizeof node->fileName));
    exTrimRight(PlanInputSection, static_cast<int>(sizeof node->sectionName));
    return 0;
}

void plReadInputPlan(SCMD* stmt, PlanContext* cx, on_t* on) {
    Reader rd{stmt, {}};
    rd.file.f = std::fopen(PlanInputFile, "r");
    if (rd.file.f == nullptr) {
        PlanInputSection[0] = '\0';
        rd.fail(ERR_IPL_OPEN_FILE, __LINE__);
    }
    const std::string section(PlanInputSection);
    std::string l;
    bool found = false;
    while (!found && rd.line(l))
        found = l.size() >= section.size() + 2 && l[0] == '[' && l.compare(1, section.size(), section) == 0 &&
                l[section.size() + 1] == ']';
    if (!found) {
        PlanInputSection[0] = '\0';
        rd.fail(ERR_IPL_LACK_SECT, __LINE__);
    }
    const int trace = optTraceLevel(stmt);
    std::FILE* out = optTraceOut(stmt);
    if (trace != 0)
        std::fprintf(out, "\n>>>>>>> plan input from file: %s,  section: %s <<<<<<<\n", PlanInputFile, PlanInputSection);
    PlanInputSection[0] = '\0';
    for (int s = 1; s <= on->nSrc; ++s) cx->src[s].used = 0;

    pl_t* root = nullptr;
    int prevLevel = -1, prevPos = -1;
    while (rd.line(l)) {
        if (!l.empty() && l[0] == '[') break;
        const std::vector<std::string> w = words(l);
        if (w.empty()) continue;
        if (w.size() > kWordsMax || w.size() < 3) rd.fail(ERR_IPL_SYNTAX, __LINE__, static_cast<int>(w.size()));
        const int level = number(w[0]);
        const int pos = number(w[1]);
        if (level < 0 || pos < 0) rd.fail(ERR_IPL_INVALID_INT, __LINE__);
        const Keyword k = keyword(w[2]);
        if (k == KW_NONE) rd.fail(ERR_IPL_INVALID_FUNC, __LINE__);
        if (root == nullptr) {
            if (level != 0 || pos != 0) rd.fail(ERR_IPL_INIT_NODE, __LINE__, level, pos);
        } else if (level == 0 || !(level == prevLevel + 1 || (level == prevLevel && pos > prevPos))) {
            rd.fail(ERR_IPL_OUT_ORDER, __LINE__, level, pos);
        }
        pl_t* parent = nullptr;
        if (level > 0) {
            // No tree over the block's sources reaches deeper than this, and
            // the position must lie on its level.
            if (level >= ON_MAX_SOURCES || pos >= (1 << level)) rd.fail(ERR_IPL_NODE_TYPE, __LINE__, level, pos);
            pl_t* p = root;
            const int path = pos / 2;
            for (int b = level - 2; b >= 0; --b) {
                const int bit = (path >> b) & 1;
                if (p == nullptr || p->pType == PL_SCAN) rd.fail(ERR_IPL_NODE_TYPE, __LINE__, level, pos);
                if (p->pType == PL_SORT) {
                    if (bit != 0) rd.fail(ERR_IPL_NODE_TYPE, __LINE__, level, pos);
                    p = p->inPlan;
                } else {
                    p = bit != 0 ? p->right : p->left;
                }
            }
            if (p == nullptr || p->pType == PL_SCAN || (p->pType == PL_SORT && (pos & 1) != 0))
                rd.fail(ERR_IPL_NODE_TYPE, __LINE__, level, pos);
            parent = p;
        }
        pl_t* n = nullptr;
        switch (k) {
        case KW_JOIN:
        case KW_NJ:
        case KW_MJ:
            if (w.size() != 3) rd.fail(ERR_IPL_SYNTAX, __LINE__);
            nplAlloc(stmt, cx, PL_JOIN, &n);
            n->joTyp = k == KW_MJ ? PL_SORT_MERGE : PL_NESTED_LOOP;
            n->fixed = k == KW_JOIN ? 0 : 2;
            break;
        case KW_SCAN:
        case KW_TS:
        case KW_IS: {
            if (w.size() != (k == KW_IS ? 5u : 4u)) rd.fail(ERR_IPL_SYNTAX, __LINE__);
            // The first source of that table not yet named: a table joined
            // with itself can be named once per source.
            int s = 0;
            bool named = false;
            for (int i = 1; i <= on->nSrc && s == 0; ++i) {
                const TableDesc* t = plSourceTable(cx, i);
                if (t == nullptr || !nameIs(t->tbRow, w[3])) continue;
                named = true;
                if (cx->src[i].used == 0) s = i;
            }
            if (s == 0) rd.fail(named ? ERR_IPL_DUP_TABLE : ERR_IPL_INVALID_TABLE, __LINE__);
            cx->src[s].used = 1;
            nplAlloc(stmt, cx, PL_SCAN, &n);
            n->plSrc = s;
            n->fixed = k == KW_SCAN ? 0 : 2;
            n->scTyp = k == KW_IS ? PL_SC_INDEX : PL_SC_TABLE;
            if (k == KW_IS) {
                const TableDesc* t = plSourceTable(cx, s);
                int ix = -1;
                for (int i = 0; i < plIndexCount(t) && ix < 0; ++i)
                    if (nameIs(plIndex(t, i + 1)->row, w[4]) && plIxNumCol(plIndex(t, i + 1)) > 0) ix = i;
                // An index the statement must not scan is refused like a
                // missing one: the update would meet its rows again.
                if (ix < 0 || plExcluded(stmt, ix + 1)) rd.fail(ERR_IPL_INVALID_INDEX, __LINE__);
                n->IND = static_cast<std::int16_t>(ix);
            }
            break;
        }
        default:
            nplAlloc(stmt, cx, PL_SORT, &n);
            break;
        }
        n->inLevel = static_cast<std::int16_t>(level);
        n->inPos = static_cast<std::int16_t>(pos);
        if (parent == nullptr) root = n;
        else if (parent->pType == PL_SORT) parent->inPlan = n;
        else if ((pos & 1) == 0) parent->left = n;
        else parent->right = n;
        prevLevel = level;
        prevPos = pos;
    }
    rd.file.close();
    const int bad = checkTree(root, 0);
    if (bad != 0) rd.fail(bad, __LINE__);
    if (countScans(root, 0) != on->nSrc) rd.fail(ERR_IPL_LACK_NODE, __LINE__, on->nSrc);
    const int split = nplOuterSplit(on);
    if (split > 0) {
        bool across = false;
        for (int f = 1; f <= on->nFac && on->faArr != nullptr && !across; ++f) {
            const fa_t& fa = on->faArr[f];
            if (fa.faTyp != FA_EQUI_JOIN && fa.faTyp != FA_RANGE_JOIN) continue;
            across = (fa.lSrc <= split) != (fa.rSrc <= split);
        }
        if (!across) rd.fail(ERR_OJ_LACK_FACT, __LINE__, split);
        if (root->pType != PL_JOIN || !scansWithin(root->left, 1, split, 0) ||
            !scansWithin(root->right, split + 1, on->nSrc, 0))
            rd.fail(ERR_IPL_INTERNAL, __LINE__);
        root->fgOJ = 1;
    }
    nplPrepare(stmt, cx, on, root);
    root->reqOrd = nplOrdDup(stmt, cx, on->reqOrder);
    on->pPlan = root;
    nplResetWork();
    nplCost(stmt, cx, on, &on->pPlan);
    if (trace != 0) plDumpPlan(stmt, on, on->faArr, on->pPlan, 0, 1);
}
