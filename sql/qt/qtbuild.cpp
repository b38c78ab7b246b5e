// Query-tree builder: entry, SELECT blocks, select lists, grouping,
// ordering, FROM lists and the shared node helpers.
#include <cstring>

#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuildint.h"
#include "sql/qt/qtdump.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

// ---------------------------------------------------------------------------
// Helpers.

void qtSetError(QtBuild* qb, int code, int line, const char* file, int v1, int v2, int v3) {
    // Records the error without raising it, so a caller can append text with svFormatErrorText
    // before qtRaise. qtFail does both steps at once for errors that need no extra text.
    svSetError(qb->stmt, qb->stmt->session, code, line, file, v1, v2, v3);
}

void qtRaise(QtBuild* qb) { svRaiseError(qb->stmt, qb->stmt->err.code); }

void qtFail(QtBuild* qb, int code, int line, const char* file, int v1, int v2, int v3) {
    qtSetError(qb, code, line, file, v1, v2, v3);
    svRaiseError(qb->stmt, code);
}

qn_t* qtAllocNode(QtBuild* qb, int kind) {
    qn_t* n = nullptr;
    if (qtNewNode(qb->stmt, &n, kind) != 0) QT_FAIL(qb, ERR_SQL_INTERNAL, kind);
    return n;
}

void* qtAllocBytes(QtBuild* qb, std::size_t size) {
    void* p = nullptr;
    // The bytes come from the session heap at command level, tied to the statement's cmhp. The
    // builders here keep no record of them and do not free them.
    const int rc = utHeapAlloc(qb->stmt->session->heap, HEAP_LVL_CMD, size, &p, &qb->stmt->cmhp);
    if (rc != 0) QT_FAIL(qb, rc, static_cast<int>(size));
    return p;
}

qn_t** qtAllocArray(QtBuild* qb, int count) {
    // An empty list gets a null array and no allocation. The loops that fill these arrays follow
    // the same parse list, so they do not touch it then.
    if (count <= 0) return nullptr;
    return static_cast<qn_t**>(qtAllocBytes(qb, sizeof(qn_t*) * static_cast<std::size_t>(count)));
}

int qtListLength(QtBuild* qb, const pn_t* list) {
    int n = 0;
    for (const pn_t* e = list; e != nullptr; e = e->next) {
        // Callers store the result in 16-bit signed counts, so the 32768th element raises an error
        // before a count could wrap.
        if (++n > 32767) {
            QT_ERROR(qb, ERR_SQL_UNIMPLEMENT, 32767);
            svFormatErrorText(qb->stmt, ": %d", 32767);
            qtRaise(qb);
        }
    }
    return n;
}

namespace {

// A leaf's text and its length (cut at the first NUL).
int leafLen(const pn_t* leaf) {
    // A missing leaf has length 0, which lets qtPadLeaf turn an absent name into a field of
    // blanks.
    if (leaf == nullptr) return 0;
    const char* t = pnText(leaf);
    const int max = leaf->length > 0 ? leaf->length : 0;
    int n = 0;
    while (n < max && t[n] != '\0') ++n;
    return n;
}

// A name field without trailing blanks, for error texts.
int trimLen(const char* field, int width) {
    int n = 0;
    while (n < width && field[n] != '\0') ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    return n;
}

}  // namespace

void qtPadLeaf(char* dst, const pn_t* leaf, int width) {
    // The field gets exactly width bytes and no terminating NUL: "EMP" at width 5 becomes EMP and
    // two blanks, and a longer name is cut. Code that prints such a field must pass a length.
    const int n = leafLen(leaf) < width ? leafLen(leaf) : width;
    if (n > 0) std::memcpy(dst, pnText(leaf), static_cast<std::size_t>(n));
    std::memset(dst + n, ' ', static_cast<std::size_t>(width - n));
}

bool qtSameName(const pn_t* a, const pn_t* b, int width) {
    // The buffers limit width to 64. Names are compared as padded fields, so case counts, text
    // beyond width does not, and two missing leaves are equal.
    char x[64];
    char y[64];
    qtPadLeaf(x, a, width);
    qtPadLeaf(y, b, width);
    return std::memcmp(x, y, static_cast<std::size_t>(width)) == 0;
}

// Measures the name as written in the statement text, quotes included, since a rewrite must
// replace those characters and not the leaf's own text. When the position lies outside the text,
// the leaf's length is used.
int qtNameSpan(QtBuild* qb, const pn_t* leaf) {
    const LxParseState* lx = qtLx(qb);
    const int pos = leaf->position;
    if (lx->text == nullptr || pos < 0 || pos >= lx->textLength) return leafLen(leaf);
    const char* t = lx->text;
    const int end = lx->textLength;
    int i = pos;
    if (t[i] == '"') {
        for (++i; i < end; ++i) {
            if (t[i] != '"') continue;
            // A doubled quote inside a quoted name is part of the name, so both characters are
            // passed over. The text "a""b" gives a span of 6.
            if (i + 1 < end && t[i + 1] == '"') {
                ++i;
                continue;
            }
            return i - pos + 1;
        }
        // Without a closing quote the span runs to the end of the text.
        return end - pos;
    }
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        // Bytes from 0x80 up count as name characters, so a multibyte character does not end the
        // name halfway.
        if (c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80)
            ++i;
        else
            break;
    }
    return i > pos ? i - pos : leafLen(leaf);
}

void qtRewriteSpan(QtBuild* qb, qn_t* node, int pos, int len) {
    // The hooks are optional; without them the tree is built just the same and the rewrite is not
    // reported.
    if (qb->hooks != nullptr && qb->hooks->newHostVar != nullptr) qb->hooks->newHostVar(qb->stmt, node, pos, len);
}

void qtRewriteOwner(QtBuild* qb, int kind, const pn_t* nameLeaf) {
    // The owner is written into the text only when ownerQualify is q_CREVIEW, so other statements
    // skip the allocation and the hook call.
    if (qb->ownerQualify != q_CREVIEW || qb->hooks == nullptr || qb->hooks->newHostVarName == nullptr) return;
    const int len = leafLen(nameLeaf);
    const char* user = qb->quotedUser != nullptr ? qb->quotedUser : "";
    const std::size_t userLen = std::strlen(user);
    // user "." quoted-name, the name needing at most 2 * len + 3 bytes.
    auto* text = static_cast<char*>(qtAllocBytes(qb, userLen + 1 + 2 * static_cast<std::size_t>(len) + 3));
    std::memcpy(text, user, userLen);
    text[userLen] = '.';
    utQuoteIdStr(pnText(nameLeaf), len, text + userLen + 1, nullptr);
    // The position and span describe the unqualified name in the statement, and text is the
    // qualified name passed along for it.
    qb->hooks->newHostVarName(qb->stmt, kind, nameLeaf->position, qtNameSpan(qb, nameLeaf), text, 0);
}

QtDepthGuard::QtDepthGuard(QtBuild* qb) : qb_(qb) {
    // The limit is tested before the level is counted, so a refused level leaves depth unchanged.
    if (qb->depth >= QT_MAX_DEPTH) {
        QT_ERROR(qb, ERR_PARSER_STACK_OVERFLOW, QT_MAX_DEPTH);
        svFormatErrorText(qb->stmt, ": %d", QT_MAX_DEPTH);
        qtRaise(qb);
    }
    ++qb->depth;
}

void qtInitBuild(QtBuild* qb, SCMD* stmt, const char* currentUser, std::uint16_t traceOptions,
                 const QtCodegenHooks* hooks) {
    *qb = QtBuild{};
    // The whole structure has just been reset, so this must run before any other builder call, and
    // settings made earlier are lost. The hooks are kept by pointer and must outlive the build.
    qb->stmt = stmt;
    qb->hooks = hooks;
    // Padded to full width because qtNewTable and itemOwner copy all QT_OWNER_LEN bytes of it.
    utStrPadCopy(qb->currentUser, currentUser, QT_OWNER_LEN, ' ');
    qb->traceOptions = traceOptions;
}

// ---------------------------------------------------------------------------
// Lists and small nodes.

qnList* qtNewList(QtBuild* qb, const pn_t* list, int kind) {
    // Sets the count and reserves the slots; filling the items is left to the caller, which walks
    // the same parse list. qtNewColumnList and qtNewArgList work the same way for their node
    // types.
    const int n = qtListLength(qb, list);
    auto* l = qtNew<qnList>(qb, kind);
    l->count = static_cast<std::int16_t>(n);
    l->items = qtAllocArray(qb, n);
    return l;
}

qnInto* qtNewColumnList(QtBuild* qb, const pn_t* list, int kind) {
    const int n = qtListLength(qb, list);
    auto* l = qtNew<qnInto>(qb, kind);
    l->ncol = static_cast<std::int16_t>(n);
    l->cols = qtAllocArray(qb, n);
    return l;
}

qnUdf* qtNewArgList(QtBuild* qb, const pn_t* list, int kind) {
    const int n = qtListLength(qb, list);
    auto* u = qtNew<qnUdf>(qb, kind);
    u->argc = static_cast<std::int16_t>(n);
    u->args = qtAllocArray(qb, n);
    return u;
}

int qtFindClause(const pn_t* body, int kind, pn_t** first) {
    for (const pn_t* e = body; e != nullptr; e = e->next) {
        // The first clause of the kind wins. The return value tells whether the clause is there,
        // while *first is its first child, so callers should test the result and not the pointer.
        if (e->kind == kind && e->cls >= 2 && e->cls <= 7) {
            *first = pnChild(e, 0);
            return 1;
        }
    }
    *first = nullptr;
    return 0;
}

qnTable* qtNewTable(QtBuild* qb, const pn_t* item, int srcNo) {
    auto* t = qtNew<qnTable>(qb, q_TABLE);
    const pn_t* name = pnChild(item, 0);
    const pn_t* owner = pnChild(item, 1);
    t->srcNo = static_cast<std::uint16_t>(srcNo);
    qtPadLeaf(t->name, name, QT_NAME_LEN);
    if (owner != nullptr) {
        qtPadLeaf(t->owner, owner, QT_OWNER_LEN);
    } else {
        // An unqualified table belongs to the current user. ownerDefault records that the owner
        // was not written, and qtRewriteOwner gets the chance to qualify the name in the text.
        std::memcpy(t->owner, qb->currentUser, QT_OWNER_LEN);
        t->ownerDefault = 1;
        qtRewriteOwner(qb, q_TABLE, name);
    }
    // qtSelect reads this later to tie a FOR UPDATE list to its table.
    qb->lastTable = t;
    return t;
}

qnAlias* qtNewAlias(QtBuild* qb, const pn_t* nameLeaf) {
    auto* a = qtNew<qnAlias>(qb, q_ALIAS);
    qtPadLeaf(a->name, nameLeaf, QT_NAME_LEN);
    return a;
}

qn_t* qtNewCname(QtBuild* qb, const pn_t* nameLeaf) {
    auto* c = qtNew<qnCname>(qb, q_CNAME);
    if (nameLeaf->kind == TK_OID) {
        utStrPadCopy(c->name, "OID", QT_NAME_LEN, ' ');
        // The node is allocated as a name and then turned into q_TID. Setting oidOperand tells the
        // code that is building the surrounding expression that an OID occurred in it.
        c->nTyp = q_TID;
        qb->oidOperand = q_TC;
        return c;
    }
    qtPadLeaf(c->name, nameLeaf, QT_NAME_LEN);
    return c;
}

qnCnum* qtNewCnum(QtBuild* qb, int number) {
    auto* c = qtNew<qnCnum>(qb, q_CNUM);
    c->colNo = static_cast<std::uint16_t>(number);
    return c;
}

qnPair* qtNewFilter(QtBuild* qb, const pn_t* condition, const pn_t* from) {
    // Cleared first, so a nonzero value after the build comes from this condition. It is then
    // turned into oidPredicate, which qtSelect checks at the end, and cleared again for the next
    // expression.
    qb->oidOperand = 0;
    auto* f = qtNew<qnPair>(qb, q_FILTER);
    f->a = qtBuildExpr(qb, condition, from);
    if (qb->oidOperand != 0) {
        qb->oidPredicate = 1;
        qb->oidOperand = 0;
    }
    return f;
}

// ---------------------------------------------------------------------------
// Select list, grouping, ordering.

qnList* qtBuildProject(QtBuild* qb, const pn_t* selectList, const pn_t* from) {
    qnList* p = qtNewList(qb, selectList, q_PROJECT);
    int i = 0;
    for (const pn_t* item = selectList; item != nullptr; item = item->next, ++i) {
        // Reset for each item, so that an OID in one select item does not make a later arithmetic
        // item fail the check below.
        qb->oidOperand = 0;
        qn_t* value = nullptr;
        qn_t** checkSlot = nullptr;
        if (item->kind == TK_AS && item->cls == 3) {
            qnAlias* a = qtNewAlias(qb, pnChild(item, 1));
            qtBuildValue(qb, pnChild(item, 0), from, &a->node);
            value = a;
            // The check must see the value and not the alias around it, so the slot points inside
            // the alias.
            checkSlot = &a->node;
        } else if (item->kind == TK_STAR && item->cls == 3 && pnChild(item, 0) == nullptr &&
                   pnChild(item, 1) == nullptr) {
            qnCstar* s = qtNewCstar(qb);
            // A bare star keeps its place in the statement text. A star that has children does not
            // come here but goes through qtBuildValue.
            s->pos = static_cast<std::uint16_t>(item->position);
            value = s;
        } else if (item->kind == TK_OID) {
            value = qtAllocNode(qb, q_TID);
        } else {
            qtBuildValue(qb, item, from, &value);
            checkSlot = &value;
        }
        // OID may be selected, not computed with.
        if (checkSlot != nullptr && *checkSlot != nullptr && qb->oidOperand != 0 &&
            (qtIsBinOp((*checkSlot)->nTyp) || qtIsUnOp((*checkSlot)->nTyp)))
            QT_FAIL(qb, ERR_INV_OID_EXPRESSION, (*checkSlot)->nTyp);
        p->items[i] = value;
    }
    qb->oidOperand = 0;
    return p;
}

qnGroup* qtBuildGroup(QtBuild* qb, const pn_t* groupList, const pn_t* from) {
    // The list may be null, as with HAVING and no GROUP BY. The node then has zero groups and a
    // null array.
    const int n = qtListLength(qb, groupList);
    auto* g = qtNew<qnGroup>(qb, q_GROUP);
    g->ngroup = static_cast<std::int16_t>(n);
    g->groups = qtAllocArray(qb, n);
    int i = 0;
    for (const pn_t* item = groupList; item != nullptr; item = item->next, ++i)
        qtBuildValue(qb, item, from, &g->groups[i]);
    return g;
}

qnSort* qtBuildSort(QtBuild* qb, const pn_t* orderList, const pn_t* from) {
    const int n = qtListLength(qb, orderList);
    auto* s = qtNew<qnSort>(qb, q_SORT);
    s->ncol = static_cast<std::int16_t>(n);
    s->cols = qtAllocArray(qb, n);
    int i = 0;
    for (const pn_t* item = orderList; item != nullptr; item = item->next, ++i) {
        auto* c = qtNew<qnSortCol>(qb, q_SORTCOL);
        const pn_t* key = pnChild(item, 0);
        const pn_t* dir = pnChild(item, 1);
        // Without a written direction the column sorts ascending.
        c->dir = static_cast<std::uint16_t>(dir != nullptr ? dir->kind : QT_SORT_ASC);
        // An integer key is the number of a select-list column, counted from 1, so ORDER BY 0 is
        // refused here. Other keys are OID or a column reference resolved against from.
        if (key->cls == LXT_INTEGER) {
            const std::int32_t number = pnInt(key);
            if (number < 1) {
                QT_ERROR(qb, ERR_ORDER_BY_COL_NOT_IN_PROJ, number);
                svFormatErrorText(qb->stmt, ": %d", number);
                qtRaise(qb);
            }
            c->key = qtNewCnum(qb, number);
        } else if (key->kind == TK_OID) {
            c->key = qtAllocNode(qb, q_TID);
        } else {
            c->key = qtNewColumnRef(qb, key, from);
        }
        s->cols[i] = c;
    }
    return s;
}

// ---------------------------------------------------------------------------
// FROM lists.

namespace {

// The owner of a FROM item after defaulting to the current user.
void itemOwner(QtBuild* qb, const pn_t* item, char* owner) {
    // Applies the same owner default as qtNewTable, but without making a node or rewriting text,
    // so the check can run before the tree is built.
    const pn_t* o = pnChild(item, 1);
    if (o != nullptr)
        qtPadLeaf(owner, o, QT_OWNER_LEN);
    else
        std::memcpy(owner, qb->currentUser, QT_OWNER_LEN);
}

[[noreturn]] void ambiguous(QtBuild* qb, int line, const char* format, const pn_t* name) {
    char padded[QT_NAME_LEN];
    qtPadLeaf(padded, name, QT_NAME_LEN);
    qtSetError(qb, ERR_AMBIGUOUS_TABNAME, line, __FILE_NAME__);
    // The format must take a length and a pointer (%.*s), because padded has no terminating NUL;
    // trimLen leaves the padding out of the message.
    svFormatErrorText(qb->stmt, format, trimLen(padded, QT_NAME_LEN), padded);
    qtRaise(qb);
}

}  // namespace

void qtCheckFromList(QtBuild* qb, const pn_t* from, int* outerPos) {
    *outerPos = -1;
    int i = 0;
    for (const pn_t* a = from; a != nullptr; a = a->next, ++i) {
        // Keeps the position of the first OUTER item, counted from 0; -1 means there is none and
        // buildSources makes a plain join.
        if (a->kind == TK_OUTER && *outerPos < 0) *outerPos = i;
        const pn_t* aName = pnChild(a, 0);
        const pn_t* aCorr = pnChild(a, 2);
        // Without a written correlation name, child 2 is the same leaf as the table name, so
        // comparing the pointers tells whether one was given.
        const bool aExplicit = aCorr != aName;
        const bool aCorrIsName = qtSameName(aCorr, aName, QT_NAME_LEN);
        char aOwner[QT_OWNER_LEN];
        itemOwner(qb, a, aOwner);
        for (const pn_t* b = a->next; b != nullptr; b = b->next) {
            const pn_t* bName = pnChild(b, 0);
            const pn_t* bCorr = pnChild(b, 2);
            if (qtSameName(aCorr, bCorr, QT_NAME_LEN)) {
                char bOwner[QT_OWNER_LEN];
                itemOwner(qb, b, bOwner);
                // The same table name under two owners is told apart by the owner.
                const bool ownersDiffer = std::memcmp(aOwner, bOwner, QT_OWNER_LEN) != 0;
                // FROM A.T, B.T passes, since the owners differ and the name in use is the table's
                // own. FROM T X, S X fails even under two owners, because X alone could mean
                // either.
                if (!(ownersDiffer && aCorrIsName)) ambiguous(qb, __LINE__, ": %.*s", aCorr);
            }
            // A correlation name may not equal the unqualified table name of a later item: FROM S
            // T, T Y is refused even though the correlation names T and Y differ.
            if (aExplicit && pnChild(b, 1) == nullptr && qtSameName(aCorr, bName, QT_NAME_LEN))
                ambiguous(qb, __LINE__, ":%.*s", aCorr);
        }
    }
}

// ---------------------------------------------------------------------------
// SELECT.

namespace {

// What the blocks of one query statement made, for the checks at the end.
struct SelectShape {
    qnSort* sort = nullptr;
    qnList* firstProject = nullptr;
    // Set for a DISTINCT written in the first block; one made for a UNION sets just anyDistinct.
    // The sort step in qtSelect needs this node to take the projection out from under it.
    qnPair* firstDistinct = nullptr;
    bool anyDistinct = false;
    bool anyGroup = false;
    bool anyJoin = false;
    bool isUnion = false;
};

void buildSources(QtBuild* qb, const pn_t* from, int outerPos, qn_t** cur, SelectShape& shape) {
    const int n = qtListLength(qb, from);
    // A single source hangs directly on *cur, while two or more go into the slots of a join node,
    // in FROM order.
    qn_t** slots = cur;
    if (n > 1) {
        qnList* j = qtNewList(qb, from, outerPos >= 0 ? q_OJOIN : q_JOIN);
        // For an outer join count2 carries the position of the OUTER item.
        if (outerPos >= 0) j->count2 = static_cast<std::int16_t>(outerPos);
        *cur = j;
        slots = j->items;
        shape.anyJoin = true;
    }
    int i = 0;
    for (const pn_t* item = from; item != nullptr; item = item->next, ++i) {
        qn_t** place = n > 1 ? &slots[i] : cur;
        const pn_t* corr = pnChild(item, 2);
        // A correlation name puts an alias node in between, and the table goes below it. Its srcNo
        // is the FROM position either way.
        if (corr != nullptr && corr != pnChild(item, 0)) {
            qnAlias* a = qtNewAlias(qb, corr);
            *place = a;
            place = &a->node;
        }
        *place = qtNewTable(qb, item, i);
    }
}

// One query block at *cur.
void buildBlock(QtBuild* qb, const pn_t* block, qn_t** cur, SelectShape& shape, bool first) {
    // Builds the block from the top down: DISTINCT if written, then the projection or group, then
    // the filter, then the sources. cur is the slot where the next node hangs and moves down after
    // each one.
    const pn_t* head = pnChild(block, 0);
    const pn_t* body = pnChild(block, 1);
    pn_t* from = nullptr;
    // FROM is looked up and checked first, because the select list and the conditions are built
    // against it, although its own nodes come last.
    qtFindClause(body, TK_FROM, &from);
    int outerPos = -1;
    qtCheckFromList(qb, from, &outerPos);

    if (pnChild(head, 1) != nullptr && pnChild(head, 1)->kind == TK_DISTINCT) {
        auto* d = qtNew<qnPair>(qb, q_DISTINCT);
        *cur = d;
        cur = &d->a;
        shape.anyDistinct = true;
        if (first) shape.firstDistinct = d;
    }

    pn_t* where = nullptr;
    pn_t* groupList = nullptr;
    pn_t* having = nullptr;
    const int hasWhere = qtFindClause(body, TK_WHERE, &where);
    const int hasGroup = qtFindClause(body, TK_GROUP, &groupList);
    const int hasHaving = qtFindClause(body, TK_HAVING, &having);

    // Parts are built in text order (select list, WHERE, GROUP BY, HAVING)
    // so that "?" markers are numbered as they are written.
    qnList* project = qtBuildProject(qb, pnChild(head, 0), from);
    if (first) shape.firstProject = project;
    qnPair* filter = hasWhere ? qtNewFilter(qb, where, from) : nullptr;
    qnGroup* group = nullptr;
    // HAVING alone, or a head of kind TK_GROUP, also makes a group node, then with no grouping
    // columns.
    if (hasGroup || hasHaving || head->kind == TK_GROUP) {
        group = qtBuildGroup(qb, groupList, from);
        // The filter node is just a means here: its condition moves to having and the node is not
        // linked into the tree. Going through qtNewFilter keeps the OID handling the same as for
        // WHERE.
        if (hasHaving) group->having = qtNewFilter(qb, having, from)->a;
        shape.anyGroup = true;
    }

    if (group != nullptr) {
        // With grouping, the group node takes over the select list by sharing the items array, and
        // the project node does not enter the tree.
        group->nproj = project->count;
        group->proj = project->items;
        *cur = group;
        cur = &group->input;
    } else {
        *cur = project;
        cur = &project->link;
    }
    if (filter != nullptr) {
        *cur = filter;
        cur = &filter->b;
    }
    buildSources(qb, from, outerPos, cur, shape);
}

// A block of the chain: the first one itself, later ones inside their
// UNION (305) or UNION ALL (257) wrapper.
const pn_t* blockOf(const pn_t* e, bool first) {
    if (!first && (e->kind == TK_DISTINCT || e->kind == TK_ALL) && e->cls == 2) return pnChild(e, 0);
    return e;
}

}  // namespace

void qtSelect(QtBuild* qb, pn_t* query, qn_t** out) {
    QtDepthGuard guard(qb);
    // The OID predicate flag belongs to one query: a subquery's own flag
    // must not leak into the query around it.
    const std::uint16_t outerOidPredicate = qb->oidPredicate;
    qb->oidPredicate = 0;
    const bool isRoot = query->kind == TK_SELECT && query->cls >= 5;
    const pn_t* chain = isRoot ? pnChild(query, 0) : query;
    qn_t** cur = out;
    *out = nullptr;
    SelectShape shape;

    if (isRoot && pnChild(query, 3) != nullptr) {
        const pn_t* into = pnChild(query, 3);
        // With an INTO part the node goes on top of the whole query, and its target is a table
        // built outside the FROM numbering, as source 0.
        qb->stmtToken = TK_SELECT;
        const pn_t* cols = pnChild(into, 1);
        qnInto* n = qtNewColumnList(qb, cols, q_INTO);
        int i = 0;
        for (const pn_t* c = cols; c != nullptr; c = c->next, ++i) n->cols[i] = qtNewCname(qb, c);
        n->target = qtNewTable(qb, pnChild(into, 0), 0);
        *cur = n;
        cur = &n->query;
    }

    if (isRoot && pnChild(query, 1) != nullptr) {
        pn_t* from = nullptr;
        // ORDER BY names are resolved against the FROM list of the first block, also when a UNION
        // follows.
        qtFindClause(pnChild(blockOf(chain, true), 1), TK_FROM, &from);
        shape.sort = qtBuildSort(qb, pnChild(query, 1), from);
        *cur = shape.sort;
        cur = &shape.sort->input;
    }

    bool first = true;
    for (const pn_t* e = chain; e != nullptr; e = e->next) {
        const pn_t* block = blockOf(e, first);
        qn_t** blockPlace = cur;
        qn_t** nextPlace = nullptr;
        if (e->next != nullptr) {
            shape.isUnion = true;
            // A chain nests to the right: A UNION B UNION ALL C becomes a DISTINCT over UNION(A,
            // UNION(B, C)). Each further block goes into the second slot of the node before it.
            auto* u = qtNew<qnList>(qb, q_UNION);
            u->count = 2;
            u->items = qtAllocArray(qb, 2);
            // The operator between two blocks is stored on the second one, so the next element
            // decides whether duplicates are removed here.
            if (e->next->kind == TK_DISTINCT) {
                auto* d = qtNew<qnPair>(qb, q_DISTINCT);
                d->a = u;
                *cur = d;
                shape.anyDistinct = true;
            } else {
                *cur = u;
            }
            blockPlace = &u->items[0];
            nextPlace = &u->items[1];
        }
        buildBlock(qb, block, blockPlace, shape, first);
        first = false;
        cur = nextPlace;
    }

    if (shape.sort != nullptr) {
        qnSort* s = shape.sort;
        // Over a group or a UNION the sort stays on top of the finished result and carries no
        // projection of its own.
        if (shape.anyGroup || shape.isUnion) {
            s->nproj = 0;
        } else {
            // In a plain block the sort takes over the select list and the project node is
            // unhooked. SORT, DISTINCT, PROJECT, FILTER becomes SORT, DISTINCT, FILTER, which lets
            // the sort use columns that are not selected.
            s->nproj = shape.firstProject->count;
            s->proj = shape.firstProject->items;
            if (shape.firstDistinct != nullptr) {
                shape.firstDistinct->a = shape.firstProject->link;
                s->input = shape.firstDistinct;
            } else {
                s->input = shape.firstProject->link;
            }
        }
    }

    // Sorted, distinct or grouped rows no longer stand for single stored rows, so an OID condition
    // is refused with them. The check comes after all blocks, when shape is complete.
    if (qb->oidPredicate != 0 && (shape.sort != nullptr || shape.anyDistinct || shape.anyGroup))
        QT_FAIL(qb, ERR_CANT_OID_FETCH);

    const pn_t* forValue = (isRoot && query->cls == 6) ? pnChild(query, 4) : nullptr;
    if (forValue != nullptr) {
        // Positioned updates need each row to come from one row of one table.
        if (shape.anyJoin || shape.sort != nullptr || shape.anyDistinct || shape.anyGroup || shape.isUnion)
            QT_FAIL(qb, ERR_CANT_FOR_UPDATE);
        qnList* u;
        // FOR UPDATE without column names is stored as a single star; otherwise the list holds one
        // name node per column.
        if (forValue->kind == TK_UPDATE) {
            u = qtNew<qnList>(qb, q_UPDLIST);
            u->count = 1;
            u->items = qtAllocArray(qb, 1);
            u->items[0] = qtNewCstar(qb);
        } else {
            u = qtNewList(qb, forValue, q_UPDLIST);
            int i = 0;
            for (const pn_t* c = forValue; c != nullptr; c = c->next, ++i) u->items[i] = qtNewCname(qb, c);
        }
        // Joins were refused above, and buildBlock builds the sources after the WHERE condition,
        // so lastTable is this query's own table and not one from a subquery.
        u->link = qb->lastTable;
        qb->forUpdateList = u;
        if ((qb->traceOptions & 3) != 0) {
            std::FILE* f = qb->dumpOut != nullptr ? qb->dumpOut : stderr;
            std::fputs("\n -- dump for update of list --\n", f);
            qtDumpNodeTo(f, u, 0);
            std::fputs("-- end of update of list --\n", f);
        }
    } else {
        qb->forUpdate = 0;
    }
    // Gives the surrounding query its own flag back, as saved at the start.
    qb->oidPredicate = outerOidPredicate;
}

// ---------------------------------------------------------------------------
// Entry.

void qtMain(QtBuild* qb, pn_t* root, int token, qn_t** out) {
    // A CREATE wrapper of this form is peeled off, so the builders get the statement inside it.
    // Which builder runs depends on token, not on the root's kind.
    if (root != nullptr && root->kind == TK_CREATE && root->cls == 2 && pnChild(root, 0) != nullptr)
        root = pnChild(root, 0);
    // Without a tree, *out is left as the caller set it; the same holds for a token not listed
    // below.
    if (root == nullptr) return;
    switch (token) {
    case TK_SELECT: qtSelect(qb, root, out); break;
    case TK_DELETE: *out = qtDelete(qb, root); break;
    case TK_INSERT: *out = qtInsert(qb, root); break;
    case TK_UPDATE: *out = qtUpdate(qb, root); break;
    case TK_VIEW: *out = qtCreateView(qb, root); break;
    case TK_DOMAIN: *out = qtCreateDomain(qb, root); break;
    default: return;
    }
    if ((qb->traceOptions & 3) != 0) {
        qtDumpTreeTo(qb->dumpOut != nullptr ? qb->dumpOut : stderr, *out, 0);
        // Of the two low trace bits, the value 2 dumps the tree and then ends the command with an
        // error, while 1 and 3 dump it and carry on.
        if ((qb->traceOptions & 3) == 2) QT_FAIL(qb, ERR_ABORT_SQL_CMD);
    }
}
