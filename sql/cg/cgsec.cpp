// Generators of the security statements.
#include "sql/cg/cgsec.h"

#include <cstdio>
#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Turns the parse tree of a security statement into one executor node whose names sit in
// fixed-width slots. cgInstallSecurityGenerators registers the gen wrappers, which call the public
// functions; GRANT and REVOKE go on to generate, which picks specialNode or tableNode by the
// body's kind, and the group statements to membersNode or groupNode. Names and passwords are
// copied out of the tree first, and genGrant has the passwords forgotten afterwards, so that order
// must stay.
constexpr const char* kSource = "cgsec";
constexpr char kPublic[] = "PUBLIC";

// Names of the table privilege codes 201-208, for error texts.
const char* const kPrivNames[8] = {"ALL", "SELECT", "DELETE", "INDEX", "ALTER", "INSERT", "UPDATE", "REFERENCE"};

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0) { cgFail(st, code, line, kSource, v1); }

// Takes a size in bytes, not a number of elements: the seven 16-bit privilege codes ask for 14.
template <typename T>
T* array(SCMD* st, std::size_t bytes) {
    // A zeroed block of the executor chain; the node's code does not matter.
    void* p = cgAllocNode(st, bytes, 0, kSource);
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

int count(const pn_t* list) {
    int n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

// The names of a list into 8-character slots; more than the array holds is
// refused before anything is copied.
int fillNames(SCMD* st, char* slots, const pn_t* list, bool items) {
    // The slots must have room for CG_MAX_USERS names of eight bytes, 400 in all: 50 names pass,
    // 51 raise.
    const int n = count(list);
    if (n > CG_MAX_USERS) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, n);
    int i = 0;
    for (const pn_t* e = list; e != nullptr; e = e->next, ++i) {
        // With items set, an element pairs a name with a password and the name is its first child;
        // otherwise the element is the name itself.
        const pn_t* name = items ? pnChild(e, 0) : e;
        cgPutName(st, slots + static_cast<std::size_t>(i) * CG_SEC_NAME, name, CG_SEC_NAME, ERR_INV_NAME, kSource);
    }
    return n;
}

// The passwords of GRANT CONNECT, one per name; none is eight blanks.
void fillPasswords(SCMD* st, char* slots, const pn_t* list) {
    // Relies on fillNames having accepted the same list: the length is not checked again here, and
    // walking in the same order keeps password i beside name i.
    int i = 0;
    for (const pn_t* e = list; e != nullptr; e = e->next, ++i) {
        char* slot = slots + static_cast<std::size_t>(i) * CG_SEC_NAME;
        const pn_t* pw = pnChild(e, 1);
        const char* text = pw != nullptr ? pnText(pw) : "";
        const std::size_t len = std::strlen(text);
        // Eight characters fill the slot with no terminator; nine are refused, since a cut
        // password would be a different one.
        if (len > CG_SEC_NAME) fail(st, ERR_EXCEED_MAX_PWD, __LINE__, i);
        utStrPadCopy(slot, text, CG_SEC_NAME, ' ');
    }
}

// Maps a keyword token to its table privilege code, or to 0 when it names none. ALL is missing
// because tableNode handles it itself.
int privilegeCode(std::int32_t kind) {
    switch (kind) {
        case TK_SELECT: return GRANT_SELECT;
        case TK_DELETE: return GRANT_DELETE;
        case TK_INDEX: return GRANT_INDEX;
        case TK_ALTER: return GRANT_ALTER;
        case TK_INSERT: return GRANT_INSERT;
        case TK_UPDATE: return GRANT_UPDATE;
        case TK_REFERENCE: return GRANT_REFERENCE;
        default: return 0;
    }
}

// Both lists get their full size whatever the statement holds; password and column lists are left
// to the callers that need them.
ExSecurityNode* newNode(SCMD* st, int code) {
    auto* n = static_cast<ExSecurityNode*>(cgAllocNode(st, sizeof(ExSecurityNode), code, kSource));
    n->privList = array<std::uint16_t>(st, sizeof(std::uint16_t) * CG_MAX_PRIVS);
    n->userList = array<char>(st, CG_SEC_NAME * CG_MAX_USERS);
    return n;
}

// GRANT or REVOKE of DBA, RESOURCE or CONNECT.
void specialNode(SCMD* st, const pn_t* body, bool grant, ex_t** root) {
    ExSecurityNode* n = newNode(st, grant ? EX_GRANT_DBPRV : EX_REVOKE_DBPRV);
    const std::int32_t k = body->kind;
    // Whatever is neither DBA nor RESOURCE counts as CONNECT, since generate sends every body here
    // that is not a table privilege list.
    n->privList[0] = k == TK_DBA ? CG_PRIV_DBA : k == TK_RESOURCE ? CG_PRIV_RESOURCE : CG_PRIV_CONNECT;
    n->nPriv = 1;
    const pn_t* list = pnChild(body, 0);
    const bool withPasswords = grant && k == TK_CONNECT;
    n->nUser = static_cast<std::uint16_t>(fillNames(st, n->userList, list, withPasswords));
    if (withPasswords) {
        n->pwdList = array<char>(st, CG_SEC_NAME * CG_MAX_USERS);
        fillPasswords(st, n->pwdList, list);
    }
    *root = &n->hdr;
}

// GRANT or REVOKE of privileges on a table or view.
void tableNode(SCMD* st, const pn_t* body, bool grant, ex_t** root) {
    ExSecurityNode* n = newNode(st, grant ? EX_GRANT_TBPRV : EX_REVOKE_TBPRV);
    const pn_t* on = pnChild(body, 0);
    const pn_t* table = nullptr;
    // The ALL form has the table as its first child. The listed form has a node with the
    // privileges and columns first and the table second.
    if (on->kind == TK_ALL) {
        n->privList[0] = GRANT_ALL;
        n->nPriv = 1;
        table = pnChild(on, 0);
    } else {
        const pn_t* cols = pnChild(on, 0);
        table = pnChild(on, 1);
        const pn_t* privs = pnChild(cols, 0);
        // Eight codes or more repeat one: refused as a repeated privilege.
        if (count(privs) > CG_MAX_PRIVS) fail(st, ERR_DUP_ITEM_IN_PRI_LIST, __LINE__, count(privs));
        for (const pn_t* p = privs; p != nullptr; p = p->next) n->privList[n->nPriv++] = static_cast<std::uint16_t>(privilegeCode(p->kind));
        const pn_t* columns = pnChild(cols, 1);
        if (columns != nullptr) {
            const int c = count(columns);
            if (c > CG_MAX_COLUMNS) {
                std::snprintf(st->session->errText, sizeof st->session->errText, ": %d", CG_MAX_COLUMNS);
                fail(st, ERR_INVALID_COLUMN, __LINE__, c);
            }
            // Reserved for the full 252 names of 18 bytes, 4536 bytes, however few columns are
            // listed.
            n->colList = array<char>(st, static_cast<std::size_t>(CG_SEC_COLUMN) * CG_MAX_COLUMNS);
            int i = 0;
            for (const pn_t* e = columns; e != nullptr; e = e->next, ++i)
                cgPutName(st, n->colList + static_cast<std::size_t>(i) * CG_SEC_COLUMN, e, CG_SEC_COLUMN, ERR_INV_NAME, kSource);
            n->nCol = static_cast<std::uint16_t>(c);
        }
    }
    cgPutName(st, n->table, pnChild(table, 0), CG_SEC_COLUMN, ERR_INV_NAME, kSource);
    const pn_t* owner = pnChild(table, 1);
    if (owner != nullptr)
        cgPutName(st, n->owner, owner, CG_SEC_NAME, ERR_INV_NAME, kSource);
    else
        std::memcpy(n->owner, st->session->userName, CG_SEC_NAME);
    // The system's own tables take no grants.
    if (secIsSystem(n->owner)) {
        // Tested once the owner is settled, so a table named without an owner is covered too. The
        // text names the first privilege alone: code 202 less 201 is index 1, SELECT.
        std::snprintf(st->session->errText, sizeof st->session->errText, ": %s", kPrivNames[n->privList[0] - GRANT_ALL]);
        fail(st, grant ? ERR_NO_GRNT_PRI : ERR_NO_RVOK_PRI, __LINE__);
    }
    const pn_t* grantees = pnChild(body, 1);
    // nUser is 0 for PUBLIC, which is how the node tells it from a list of names; the text in slot
    // 0 is not counted.
    if (grantees != nullptr && grantees->kind == TK_PUBLIC) {
        utStrPadCopy(n->userList, kPublic, CG_SEC_NAME, ' ');
        n->nUser = 0;
    } else {
        n->nUser = static_cast<std::uint16_t>(fillNames(st, n->userList, grantees, false));
    }
    if (grant && pnChild(body, 2) != nullptr) n->grantOpt = 1;
    *root = &n->hdr;
}

void generate(SCMD* st, pn_t* node, ex_t** root, bool grant) {
    const pn_t* body = pnChild(node, 0);
    if (body == nullptr) fail(st, ERR_SQL_INTERNAL, __LINE__);
    if (body->kind == TK_PRIVILEGES)
        tableNode(st, body, grant, root);
    else
        specialNode(st, body, grant, root);
}

ExGroupNode* groupNode(SCMD* st, int code, const pn_t* groupName) {
    auto* n = static_cast<ExGroupNode*>(cgAllocNode(st, sizeof(ExGroupNode), code, kSource));
    // The group name is cut to its field as it stands.
    utStrPadCopy(n->group, groupName != nullptr ? pnText(groupName) : "", CG_SEC_NAME, ' ');
    return n;
}

// The names are the first child and the group object the second, with the group's own name one
// level further down. CREATE and DROP are handed the object node itself.
void membersNode(SCMD* st, pn_t* node, int code, ex_t** root) {
    const pn_t* group = pnChild(node, 1);
    ExGroupNode* n = groupNode(st, code, group != nullptr ? pnChild(group, 0) : nullptr);
    n->userList = array<char>(st, CG_SEC_NAME * CG_MAX_USERS);
    n->nUser = static_cast<std::uint16_t>(fillNames(st, n->userList, pnChild(node, 0), false));
    *root = &n->hdr;
}

void genGrant(SCMD* st, pn_t* node, ex_t** root, const char* text, std::int32_t length) {
    // The passwords of GRANT CONNECT end in the node and nowhere else, also
    // when the statement is refused.
    auto forget = [&] {
        const pn_t* body = pnChild(node, 0);
        if (body == nullptr || body->kind != TK_CONNECT) return;
        for (const pn_t* e = pnChild(body, 0); e != nullptr; e = e->next) cgForgetSecret(st, pnChild(e, 1), text, length);
    };
    try {
        // cgGrant reads the passwords from the tree, so forgetting them has to wait for it; the
        // catch does the same after a raised error and passes that error on.
        cgGrant(st, node, root);
    } catch (...) {
        forget();
        throw;
    }
    forget();
}
// The text and length serve genGrant; the wrappers from here on ignore them, as their statements
// bring no passwords.
void genRevoke(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgRevoke(st, node, root); }
void genAdd(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgAddToGroup(st, node, root); }
void genRemove(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgRemoveFromGroup(st, node, root); }
void genCreate(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgCreateGroup(st, node, root); }
void genDrop(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgDropGroup(st, node, root); }

}  // namespace

void cgGrant(SCMD* st, pn_t* node, ex_t** root) { generate(st, node, root, true); }
void cgRevoke(SCMD* st, pn_t* node, ex_t** root) { generate(st, node, root, false); }
void cgAddToGroup(SCMD* st, pn_t* node, ex_t** root) { membersNode(st, node, EX_A2GP, root); }
void cgRemoveFromGroup(SCMD* st, pn_t* node, ex_t** root) { membersNode(st, node, EX_RFGP, root); }
void cgCreateGroup(SCMD* st, pn_t* node, ex_t** root) { *root = &groupNode(st, EX_CGP, pnChild(node, 0))->hdr; }
void cgDropGroup(SCMD* st, pn_t* node, ex_t** root) { *root = &groupNode(st, EX_DGP, pnChild(node, 0))->hdr; }

void cgInstallSecurityGenerators() {
    // One registration serves both forms of GRANT: whatever code it is filed under, generate lets
    // the body decide between EX_GRANT_DBPRV and EX_GRANT_TBPRV. REVOKE works the same way.
    cgSetGenerator(EX_GRANT_DBPRV, genGrant);
    cgSetGenerator(EX_REVOKE_DBPRV, genRevoke);
    cgSetGenerator(EX_A2GP, genAdd);
    cgSetGenerator(EX_RFGP, genRemove);
    cgSetGenerator(EX_CGP, genCreate);
    cgSetGenerator(EX_DGP, genDrop);
}
