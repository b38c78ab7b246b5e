// Generators of the statistics statements.
#include "sql/cg/cgsts.h"

#include <cstring>

#include "sql/cg/cgkeyint.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/sca/scacat.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/cg/cgsts";

// Records the code, the line and one value before raising. The raise does not return, so callers
// need no return after it.
[[noreturn]] void raise(SCMD* st, int code, int line, int v1 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, 0, 0);
    svRaiseError(st, code);
}

StatNode* newNode(SCMD* st, int code) {
    auto* n = static_cast<StatNode*>(cgkey::allocNode(st, sizeof(StatNode), code));
    // Blank from the start, because UPDATE STATISTICS names no file and leaves the field as it is.
    std::memset(n->fileName, ' ', SCA_NAME_LEN);
    return n;
}

// qualifier "." name, blank-padded to 18; longer names are refused rather
// than cut into another file's name.
void fileName(SCMD* st, const pn_t* q, char* field) {
    char text[SCA_NAME_LEN + 1] = {};
    std::size_t used = 0;
    const pn_t* owner = q != nullptr ? pnChild(q, 1) : nullptr;
    if (owner != nullptr) {
        const std::size_t len = strnlen(pnText(owner), PN_NAME_MAX + 1);
        // One character is kept back for the dot, so the owner and its dot take up at most the 18
        // characters of the field.
        if (len > SCA_NAME_LEN - 1) raise(st, ERR_STS_FILE_NAME, __LINE__);
        std::memcpy(text, pnText(owner), len);
        text[len] = '.';
        used = len + 1;
    }
    const pn_t* name = q != nullptr ? pnChild(q, 0) : nullptr;
    const std::size_t len = name != nullptr ? strnlen(pnText(name), PN_NAME_MAX + 1) : 0;
    // Owner, dot and name share the 18 characters: joe.stats uses 3 + 1 + 5 = 9 and gets 9 blanks.
    // A missing or empty name is refused too.
    if (len == 0 || used + len > SCA_NAME_LEN) raise(st, ERR_STS_FILE_NAME, __LINE__);
    std::memcpy(text + used, pnText(name), len);
    std::memset(field, ' ', SCA_NAME_LEN);
    std::memcpy(field, text, used + len);
}

// A name chain into an array of 18-character fields.
char* nameArray(SCMD* st, const pn_t* head, std::int16_t* count) {
    const int n = cgkey::listLength(head);
    auto* names = static_cast<char*>(cgkey::allocArray(st, static_cast<std::size_t>(n) * SCA_NAME_LEN));
    int k = 0;
    for (const pn_t* p = head; p != nullptr; p = p->next, ++k) cgkey::copyName(st, names + k * SCA_NAME_LEN, p, SCA_NAME_LEN);
    *count = static_cast<std::int16_t>(n);
    return names;
}

void options(SCMD* st, StatTableItem* item, const pn_t* list) {
    // No option list means everything: 0x1 | 0x10 | 0x100 = 0x111.
    if (list == nullptr) {
        item->options = STS_TABLE | STS_ALL_COLUMNS | STS_ALL_INDEXES;
        return;
    }
    // A word may stand once in a list, in any order; a second TABLE, COLUMN or INDEX is reported
    // as a syntax error.
    bool seenTable = false, seenColumn = false, seenIndex = false;
    for (const pn_t* o = list; o != nullptr; o = o->next) {
        bool* seen = o->kind == TK_TABLE ? &seenTable : o->kind == TK_COLUMN ? &seenColumn
                   : o->kind == TK_INDEX ? &seenIndex : nullptr;
        if (seen == nullptr) continue;
        if (*seen) {
            const char* word = o->kind == TK_TABLE ? "TABLE" : o->kind == TK_COLUMN ? "COLUMN" : "INDEX";
            svFormatErrorText2(st, "\"%s\"", word);
            raise(st, ERR_SYNTAX_ERROR, __LINE__);
        }
        *seen = true;
        if (o->kind == TK_TABLE) {
            item->options |= STS_TABLE;
            continue;
        }
        const pn_t* names = pnChild(o, 0);
        if (o->kind == TK_COLUMN) {
            // The bit and the names exclude each other: COLUMN alone sets STS_ALL_COLUMNS, while
            // COLUMN with names a and b leaves that bit alone and sets nColumns to 2. INDEX below
            // works the same way.
            if (names == nullptr) item->options |= STS_ALL_COLUMNS;
            else item->columnNames = nameArray(st, names, &item->nColumns);
        } else {
            if (names == nullptr) item->options |= STS_ALL_INDEXES;
            else item->indexNames = nameArray(st, names, &item->nIndexes);
        }
    }
}

void tableList(SCMD* st, StatNode* n, const pn_t* list) {
    if (list == nullptr) {
        // Without a list, allTables is the sole mark of the choice and items stays as allocated.
        n->allTables = 1;
        return;
    }
    cgStatTableList(st, list, &n->items);
}

}  // namespace

int cgStatTableList(SCMD* st, const pn_t* list, StatTableItem** items) {
    StatTableItem* head = nullptr;
    for (const pn_t* t = list; t != nullptr; t = t->next) {
        auto* item = static_cast<StatTableItem*>(cgkey::allocArray(st, sizeof(StatTableItem)));
        const pn_t* q = pnChild(t, 0);
        cgkey::copyName(st, item->name, pnChild(q, 0), SCA_NAME_LEN);
        if (pnChild(q, 1) != nullptr) cgkey::copyName(st, item->owner, pnChild(q, 1), SCA_OWNER_LEN);
        else cgkey::currentUser(st, item->owner);
        options(st, item, pnChild(t, 1));
        // Putting the new item in front gives the reverse order: t1, t2 becomes t2, t1. An empty
        // list yields null.
        item->next = head;
        head = item;
    }
    *items = head;
    return 0;
}

void cgUpdateStatistics(SCMD* st, pn_t* node, ex_t** root) {
    StatNode* n = newNode(st, EX_UPDSTS);
    tableList(st, n, pnChild(node, 0));
    // Stands when the statement gives no share. A given one must lie in 1 to 100, both ends
    // allowed, and is passed to the error when refused.
    n->samplePercent = 100;
    if (const pn_t* sample = pnChild(node, 1); sample != nullptr) {
        const std::int32_t v = pnInt(sample);
        if (v < 1 || v > 100) raise(st, ERR_STS_INVALID_SAMPLE, __LINE__, v);
        n->samplePercent = v;
    }
    *root = &n->hdr;
}

void cgUnloadStatistics(SCMD* st, pn_t* node, ex_t** root) {
    StatNode* n = newNode(st, EX_ULDSTS);
    tableList(st, n, pnChild(node, 0));
    fileName(st, pnChild(node, 1), n->fileName);
    *root = &n->hdr;
}

// No table list is read, so neither allTables nor items is set. The file name is child 0 here but
// child 1 in cgUnloadStatistics.
void cgLoadStatistics(SCMD* st, pn_t* node, ex_t** root) {
    StatNode* n = newNode(st, EX_LDSTS);
    fileName(st, pnChild(node, 0), n->fileName);
    *root = &n->hdr;
}

namespace {
// Drops the slot's last two arguments, which these generators have no use for.
template <void (*G)(SCMD*, pn_t*, ex_t**)>
void gen(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    G(st, node, root);
}
}  // namespace

void cgInstallStatGenerators() {
    cgSetGenerator(EX_UPDSTS, gen<cgUpdateStatistics>);
    cgSetGenerator(EX_ULDSTS, gen<cgUnloadStatistics>);
    cgSetGenerator(EX_LDSTS, gen<cgLoadStatistics>);
}
