// Query-tree builder: INSERT, UPDATE, DELETE, CREATE VIEW and CREATE DOMAIN.
#include <cstring>

#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuildint.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Data-type names a domain may not take (DATE appears twice, as it always
// has; the second entry is never reached).
const char* const qtTypeNameList[19] = {
    "INTEGER", "INT",  "SMALLINT", "BINARY", "CHAR",        "VARCHAR",       "FLOAT",
    "DOUBLE",  "DECIMAL", "DEC",   "OID",    "TIMESTAMP",   "DATE",          "MONEY",
    "LONGVARCHAR", "LONGVARBINARY", "DATE", "TIME",  "SERIAL",
};

// INSERT ... VALUES and UPDATE share one layout: a list node with a slot per parse item, which the
// caller fills with q_COLVAL pairs before setting link to the target.
qnList* colValList(QtBuild* qb, const pn_t* values, int kind) { return qtNewList(qb, values, kind); }

// The chain below UPDATE and DELETE: [q_FILTER or q_CURRENT] over the target.
qn_t* targetChain(QtBuild* qb, const pn_t* qualified, const pn_t* where) {
    // cur points at the slot to fill next. Without a WHERE that is still head, so the q_TABLE
    // itself becomes the chain.
    qn_t* head = nullptr;
    qn_t** cur = &head;
    if (where != nullptr) {
        pn_t* name = pnChild(qualified, 0);
        pn_t* owner = pnChild(qualified, 1);
        // The target is wrapped as a one-item FROM list, because the condition builder takes its
        // tables from such a list.
        pn_t* item = lxNode(qb->stmt, 4, PN_ITEM, name, owner, name, owner);
        qn_t* w = qtNewWhere(qb, where, item);
        *cur = w;
        // The two node kinds keep their input in different fields, below for q_CURRENT and b for
        // q_FILTER; the table must go into the right one.
        cur = w->nTyp == q_CURRENT ? &static_cast<qnCurrent*>(w)->below : &static_cast<qnPair*>(w)->b;
    }
    *cur = qtNewTable(qb, qualified, 0);
    return head;
}

}  // namespace

// Pairs a column with its value. Without a column the 1-based position stands in for the name, as
// in an INSERT without a column list. A missing value is treated like DEFAULT, and the null tests
// come before each look at value->kind. Expressions are built without a FROM list.
qnPair* qtNewColVal(QtBuild* qb, const pn_t* column, const pn_t* value, int position) {
    auto* cv = qtNew<qnPair>(qb, q_COLVAL);
    cv->a = column != nullptr ? qtNewCname(qb, column) : qtNewCnum(qb, position);
    if (value != nullptr && value->kind == TK_NULL)
        cv->b = qtAllocNode(qb, q_NULL);
    else if (value == nullptr || value->kind == TK_DEFAULT)
        cv->b = qtAllocNode(qb, q_DEFAULT);
    else
        cv->b = qtValueExpr(qb, value, nullptr);
    return cv;
}

// Returns q_INTO for an INSERT from a query and q_INSERT for a VALUES list. Only the VALUES form
// compares the number of columns and values here.
qn_t* qtInsert(QtBuild* qb, const pn_t* insert) {
    const pn_t* target = pnChild(insert, 0);
    const pn_t* qualified = pnChild(target, 0);
    const pn_t* cols = pnChild(target, 1);
    pn_t* source = pnChild(insert, 1);
    if (source == nullptr) QT_FAIL(qb, ERR_SQL_INTERNAL, insert->kind);
    if (!(source->kind == TK_VALUES && source->cls == 2)) {
        // Set before qtSelect runs, so that the query is built with the statement known as an
        // INSERT.
        qb->stmtToken = TK_INSERT;
        qnInto* into = qtNewColumnList(qb, cols, q_INTO);
        int i = 0;
        for (const pn_t* c = cols; c != nullptr; c = c->next, ++i) into->cols[i] = qtNewCname(qb, c);
        into->target = qtNewTable(qb, qualified, 0);
        qtSelect(qb, source, &into->query);
        return into;
    }
    const pn_t* values = pnChild(source, 0);
    qnList* ins = colValList(qb, values, q_INSERT);
    const pn_t* c = cols;
    int i = 0;
    for (const pn_t* v = values; v != nullptr; v = v->next, ++i) {
        // Catches more values than columns: for (a, b) VALUES (1, 2, 3), c is null when the third
        // value comes up. Without a column list c is null throughout, and cols tells the two cases
        // apart.
        if (cols != nullptr && c == nullptr) QT_FAIL(qb, ERR_INV_INS_VAL_LIST);
        ins->items[i] = qtNewColVal(qb, c, v, i + 1);
        if (c != nullptr) c = c->next;
    }
    // The opposite case: for (a, b) VALUES (1) the loop ends with c still at b.
    if (cols != nullptr && c != nullptr) QT_FAIL(qb, ERR_INV_INS_VAL_LIST);
    ins->link = qtNewTable(qb, qualified, 0);
    return ins;
}

// For UPDATE t SET a = 1, b = NULL WHERE c = 2 the node gets two q_COLVAL members, and its link
// leads through q_FILTER to the q_TABLE. The assignments are built before the condition.
qn_t* qtUpdate(QtBuild* qb, const pn_t* update) {
    const pn_t* sets = pnChild(update, 2);
    qnList* u = colValList(qb, sets, q_UPDATE);
    int i = 0;
    for (const pn_t* s = sets; s != nullptr; s = s->next, ++i)
        u->items[i] = qtNewColVal(qb, pnChild(s, 0), pnChild(s, 1), i + 1);
    u->link = targetChain(qb, pnChild(update, 0), pnChild(update, 3));
    return u;
}

qn_t* qtDelete(QtBuild* qb, const pn_t* del) {
    auto* d = qtNew<qnPair>(qb, q_DELETE);
    // The condition is child 2 here but child 3 in an UPDATE, whose child 2 is the SET list.
    d->a = targetChain(qb, pnChild(del, 0), pnChild(del, 2));
    return d;
}

// Tells a cursor reference from a condition by the parse node alone: a bare name gives q_CURRENT
// with that cursor name, and whatever matches neither test becomes a q_FILTER.
qn_t* qtNewWhere(QtBuild* qb, const pn_t* where, const pn_t* fromItem) {
    if (where->kind == TK_IDENT && where->cls == LXT_NAME) {
        auto* c = qtNew<qnCurrent>(qb, q_CURRENT);
        qtPadLeaf(c->cursor, where, QT_NAME_LEN);
        // qtPadLeaf fills the name to its fixed length, so the terminator goes in the extra byte
        // behind it.
        c->cursor[QT_NAME_LEN] = '\0';
        return c;
    }
    if (where->kind == PN_ITEM && where->cls == 4) {
        // name(n), a.b and a.b(n): a cursor reference whose name is not
        // settled; the node carries no name.
        return qtNew<qnCurrent>(qb, q_CURRENT);
    }
    return qtNewFilter(qb, where, fromItem);
}

qnTable* qtNewView(QtBuild* qb, const pn_t* name, int number) {
    auto* v = qtNew<qnTable>(qb, q_VIEW);
    const pn_t* object = pnChild(name, 0);
    const pn_t* owner = pnChild(name, 1);
    v->srcNo = static_cast<std::uint16_t>(number);
    qtPadLeaf(v->name, object, QT_NAME_LEN);
    // A view name without an owner goes to qtRewriteOwner instead, which is why qtCreateView sets
    // ownerQualify and quotedUser before it calls this.
    if (owner != nullptr)
        qtPadLeaf(v->owner, owner, QT_OWNER_LEN);
    else
        qtRewriteOwner(qb, q_VIEW, object);
    return v;
}

// Sets up owner qualification first, then builds the column names, the view node and finally the
// query, so that names in all of them are handled with the qualification state in place.
// ownerQualify stays set on return.
qnInto* qtCreateView(QtBuild* qb, const pn_t* view) {
    qb->ownerQualify = q_CREVIEW;
    int n = QT_OWNER_LEN;
    while (n > 0 && (qb->currentUser[n - 1] == ' ' || qb->currentUser[n - 1] == '\0')) --n;
    char user[QT_OWNER_LEN + 1];
    std::memcpy(user, qb->currentUser, static_cast<std::size_t>(n));
    user[n] = '\0';
    // Room for each character doubled, the two enclosing quotes and the terminator.
    qb->quotedUser = static_cast<char*>(qtAllocBytes(qb, 2 * QT_OWNER_LEN + 3));
    utQuoteIdStr(user, n, qb->quotedUser, nullptr);

    const pn_t* cols = pnChild(view, 1);
    qnInto* cv = qtNewColumnList(qb, cols, q_CREVIEW);
    int i = 0;
    for (const pn_t* c = cols; c != nullptr; c = c->next, ++i) cv->cols[i] = qtNewCname(qb, c);
    cv->target = qtNewView(qb, pnChild(view, 0), 0);
    qtSelect(qb, pnChild(view, 2), &cv->query);
    return cv;
}

// The lookup ignores case and trailing blanks, and characters past QT_NAME_LEN are not looked at.
// For "int" the buffer becomes "INT" padded with blanks and the result is 2; "DATE" gives 13, its
// first entry.
int qtTypeNameIndex(const char* name) {
    char up[QT_NAME_LEN];
    int n = 0;
    while (n < QT_NAME_LEN && name[n] != '\0') ++n;
    // The buffer is blank-filled first because the name copied over it may be shorter; it has no
    // terminator and is handled by length.
    utStrPadCopy(up, nullptr, QT_NAME_LEN, ' ');
    std::memcpy(up, name, static_cast<std::size_t>(n));
    utStrUpper(up, up, QT_NAME_LEN);
    // The bound repeats the size of qtTypeNameList and has to change with it.
    for (int i = 0; i < 19; ++i)
        if (utStrCmpPad(up, qtTypeNameList[i], QT_NAME_LEN) == 0) return i + 1;
    return 0;
}

// The steps depend on each other: the name is refused before a type service is called, and the
// type must be known before the default, whose value node is sized by it. The CHECK clause comes
// last.
qnDomain* qtCreateDomain(QtBuild* qb, const pn_t* create) {
    const pn_t* qualified = pnChild(create, 0);
    const pn_t* type = pnChild(create, 1);
    const pn_t* dflt = pnChild(create, 2);
    const pn_t* check = pnChild(create, 3);
    const pn_t* nameLeaf = pnChild(qualified, 0);
    const pn_t* owner = pnChild(qualified, 1);

    auto* d = qtNew<qnDomain>(qb, q_DOMAIN);
    qtPadLeaf(d->name, nameLeaf, QT_NAME_LEN);
    if (owner != nullptr)
        qtPadLeaf(d->owner, owner, QT_OWNER_LEN);
    else
        std::memcpy(d->owner, qb->currentUser, QT_OWNER_LEN);

    char name[QT_NAME_LEN + 1];
    std::memcpy(name, d->name, QT_NAME_LEN);
    name[QT_NAME_LEN] = '\0';
    if (qtTypeNameIndex(name) != 0) {
        // Drops the padding so that the message shows just the name.
        int n = QT_NAME_LEN;
        while (n > 0 && name[n - 1] == ' ') --n;
        QT_ERROR(qb, ERR_INVALID_DOMAIN_NAME);
        svFormatErrorText(qb->stmt, ": %.*s", n, name);
        qtRaise(qb);
    }

    if (qb->hooks == nullptr || qb->hooks->checkTypeDef == nullptr || qb->hooks->domainDefault == nullptr)
        QT_FAIL(qb, ERR_SQL_UNIMPLEMENT, q_DOMAIN);
    // Must start as zeros, because checkTypeDef changes it only when the type names a domain; a
    // nonzero byte afterwards means a domain based on a domain.
    unsigned char domainId[8] = {};
    qb->hooks->checkTypeDef(qb->stmt, type, &d->tl, domainId);
    if (d->tl.type == 15) QT_FAIL(qb, ERR_SERIAL_DOMAIN);
    for (unsigned char b : domainId)
        if (b != 0) QT_FAIL(qb, ERR_NESTED_DOMAIN);

    d->dfltIsFunc = 0;
    if (dflt != nullptr) {
        const pn_t* value = pnChild(dflt, 0);
        const pn_t* text = pnChild(dflt, 1);
        if (value != nullptr && value->kind == TK_NULL) {
            // DEFAULT NULL needs no conversion: the value node has length 0, and the text node
            // holds the four letters without a terminator, their length being in its type.
            qnConst* v = qtNewConstNode(qb, 0);
            v->tl = TypeDesc{13, 0, 0, 0};
            qnConst* t = qtNewConstNode(qb, 4);
            t->tl = TypeDesc{2, 4, 0, 0};
            std::memcpy(t->value, "NULL", 4);
            d->dflt = v;
            d->dfltText = t;
        } else if (value != nullptr && value->kind == PN_FUNCTION && value->cls == 3) {
            // A function default is stored by name as a constant, so there is no place for
            // arguments; dfltIsFunc tells that name from an ordinary value.
            if (pnChild(value, 1) != nullptr) QT_FAIL(qb, ERR_NO_ARGUMENT_FUNCTION);
            d->dflt = qtMakeConst(qb, pnChild(value, 0));
            d->dfltText = qtMakeConst(qb, text);
            d->dfltIsFunc = 1;
        } else {
            // Room for a value of the domain's own length; the conversion
            // fills both nodes.
            const int room = d->tl.len > QT_CONST_INLINE ? d->tl.len : 0;
            d->dflt = qtNewConstNode(qb, room);
            d->dfltText = qtNewConstNode(qb, 0);
            static_cast<qnConst*>(d->dflt)->tl = TypeDesc{};
            static_cast<qnConst*>(d->dfltText)->tl = TypeDesc{};
            qb->hooks->domainDefault(qb->stmt, dflt, d);
        }
    }
    if (check != nullptr) {
        // Built without a FROM list, since a domain has no table; the clause's text is kept beside
        // the tree.
        d->check = qtBuildExpr(qb, pnChild(check, 0), nullptr);
        d->checkText = qtMakeConst(qb, pnChild(check, 1));
    }
    return d;
}
