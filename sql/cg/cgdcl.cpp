// Generators of the administration statements.
#include "sql/cg/cgdcl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

// Builds one executor node from the parse tree of each administration or transaction statement and
// hands it back through *root. The two install functions at the end enter small wrappers into the
// compile driver's slots by statement code; the wrappers share one signature, and only the
// PASSWORD one uses the statement text it receives. Nodes come zeroed and stamped with their code
// from cgAllocNode, and *root is set only once a node is filled, so a raised error leaves it
// untouched.
constexpr const char* kSource = "cgdcl";

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) { cgFail(st, code, line, kSource, v1, v2); }

void* allocNode(SCMD* st, std::size_t size, int code) { return cgAllocNode(st, size, code, kSource); }

// The savepoint name of a name leaf; a longer name than the field is a
// parse that never happens, refused rather than cut.
void savepointNode(SCMD* st, const pn_t* name, int code, ex_t** root) {
    // Checked before the node is allocated; a missing name is refused here too, reported with
    // length -1.
    if (name == nullptr || name->length < 0 || name->length > SV_NAME_LEN)
        fail(st, ERR_SQL_INTERNAL, __LINE__, code, name != nullptr ? name->length : -1);
    auto* n = static_cast<ExSavepointNode*>(allocNode(st, sizeof(ExSavepointNode), code));
    utStrPadCopy(n->name, pnText(name), SV_NAME_LEN, ' ');
    *root = &n->hdr;
}

void genSavepoint(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgSavepoint(st, node, root); }
void genRollbackTo(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    cgRollbackToSavepoint(st, node, root);
}

// The slot signature has no argument for the statement code, so the code is a template parameter
// and each instance is a separate function that can be registered.
template <int Code>
void genCommand(SCMD* st, pn_t*, ex_t** root, const char*, std::int32_t) {
    cgCommandNode(st, Code, root);
}
void genKill(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgKillConnection(st, node, root); }
void genPassword(SCMD* st, pn_t* node, ex_t** root, const char* text, std::int32_t length) {
    cgAlterPasswordText(st, node, root, text, length);
}

// Blanks only what lies inside the text. With length 20, a span of 10 at position 18 is cut to 2
// bytes, and a start outside the text does nothing.
void blankSpan(char* text, std::int32_t length, std::int32_t at, std::int32_t span) {
    if (text == nullptr || at < 0 || at >= length) return;
    std::memset(text + at, ' ', static_cast<std::size_t>(std::min(span, length - at)));
}
void genLock(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgLockTable(st, node, root); }
void genPlan(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgInputPlan(st, node, root); }
template <int Code>
void genIncBackup(SCMD* st, pn_t*, ex_t** root, const char*, std::int32_t) {
    cgIncBackupNode(st, Code, root);
}

// A password as typed, blank padded; none at all is a single blank. A longer
// one than the field is refused (its text is never echoed).
void putPassword(SCMD* st, char* field, const pn_t* leaf) {
    const char* text = leaf != nullptr ? pnText(leaf) : " ";
    const std::size_t len = std::strlen(text);
    // Eight characters fill the field completely, leaving no terminator, so readers must go by the
    // width. The error carries only the length.
    if (len > CG_PWD_LEN) fail(st, ERR_EXCEED_MAX_PWD, __LINE__, static_cast<int>(len));
    utStrPadCopy(field, text, CG_PWD_LEN, ' ');
}

}  // namespace

void cgFail(SCMD* st, int code, int line, const char* source, int v1, int v2) {
    svSetError(st, nullptr, code, line, source, v1, v2, 0);
    svRaiseError(st, code);
}

// The code is written through an ex_t pointer, so every node type must have its ex_t header as
// first member. The memory belongs to the command level of the session heap.
void* cgAllocNode(SCMD* st, std::size_t size, int code, const char* source) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->exhp);
    if (rc != 0) cgFail(st, ERR_OUT_OF_MEMORY, __LINE__, source, static_cast<int>(size), rc);
    // Fields a generator leaves alone are thus zero, which ExLockNode relies on for a statement
    // without an owner.
    std::memset(p, 0, size);
    static_cast<ex_t*>(p)->exTyp = static_cast<std::int16_t>(code);
    return p;
}

// A null leaf is no error here; it gives a field of blanks. Callers for whom absence means
// something else must test for it first.
void cgPutName(SCMD* st, char* field, const pn_t* leaf, int width, int failCode, const char* source) {
    const char* text = leaf != nullptr ? pnText(leaf) : "";
    const std::size_t len = std::strlen(text);
    if (len > static_cast<std::size_t>(width)) {
        // At most 20 characters of the refused name go into the error text, whatever its length.
        std::snprintf(st->session->errText, sizeof st->session->errText, ": %.*s", 20, text);
        cgFail(st, failCode, __LINE__, source, static_cast<int>(len));
    }
    utStrPadCopy(field, text, width, ' ');
}

void cgAlterPassword(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<ExAltPwdNode*>(allocNode(st, sizeof(ExAltPwdNode), EX_ALTPWD));
    const pn_t* first = pnChild(node, 0);
    const pn_t* operand = first != nullptr ? pnChild(first, 0) : nullptr;
    // The kind of the first child picks the mode: a TK_PASSWORD node wraps the old password of the
    // current user, while any other node wraps the name of the user to change.
    if (first != nullptr && first->kind == TK_PASSWORD) {
        n->mode = 2;
        // Copied at full width with no padding step, so the session's user name must itself fill
        // these 8 bytes.
        std::memcpy(n->user, st->session->userName, CG_PWD_LEN);
        putPassword(st, n->oldPwd, operand);
    } else {
        n->mode = 1;
        cgPutName(st, n->user, operand, CG_PWD_LEN, ERR_INV_NAME, kSource);
    }
    putPassword(st, n->newPwd, pnChild(node, 1));
    *root = &n->hdr;
}

// The leaf must already have been copied into its node, since its bytes are gone afterwards.
void cgForgetSecret(SCMD* st, pn_t* leaf, const char* text, std::int32_t length) {
    if (leaf == nullptr) return;
    // The length has to be taken before the leaf is zeroed, because it is found by looking for the
    // terminator. For a quoted literal of 3 characters at position 20, the span is 5 and bytes 20
    // to 24 are blanked.
    const auto len = static_cast<std::int32_t>(std::strlen(pnText(leaf)));
    // A string literal's span takes its quotes.
    const std::int32_t span = len + (leaf->kind == TK_STRING_LIT ? 2 : 0);
    // Both copies are the driver's own writable ones, kept or dropped
    // with the statement; the generator's view of them is read-only only
    // because no other generator writes them.
    blankSpan(const_cast<char*>(text), length, leaf->position, span);
    // The same position and length are applied to the kept text, so the two texts must have the
    // same layout. When both pointers name one buffer, it is blanked once.
    if (st->stmtText != nullptr && st->stmtText != text) blankSpan(st->stmtText, length, leaf->position, span);
    std::memset(pnBytes(leaf), 0, static_cast<std::size_t>(len));
}

void cgAlterPasswordText(SCMD* st, pn_t* node, ex_t** root, const char* text, std::int32_t length) {
    // The first child holds a secret only in the form that gives the old password; in the other
    // form it is a user name and stays readable.
    auto forget = [&] {
        pn_t* first = pnChild(node, 0);
        if (first != nullptr && first->kind == TK_PASSWORD) cgForgetSecret(st, pnChild(first, 0), text, length);
        cgForgetSecret(st, pnChild(node, 1), text, length);
    };
    // Forgetting comes after the node is built, because building reads the very leaves that are
    // zeroed. The error is rethrown unchanged once they are.
    try {
        cgAlterPassword(st, node, root);
    } catch (...) {
        // A refused password (one character too long is still most of one)
        // is forgotten as well.
        forget();
        throw;
    }
    forget();
}

void cgLockTable(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<ExLockNode*>(allocNode(st, sizeof(ExLockNode), EX_LOCKTAB));
    const pn_t* mode = pnChild(node, 0);
    const pn_t* name = pnChild(node, 1);
    // Only an explicit SHARE gives the shared mode; a missing mode node gives the exclusive one.
    n->mode = mode != nullptr && mode->kind == TK_SHARE ? CG_LOCK_SHARE : CG_LOCK_EXCLUSIVE;
    cgPutName(st, n->table, name != nullptr ? pnChild(name, 0) : nullptr, SV_NAME_LEN, ERR_INV_NAME, kSource);
    const pn_t* owner = name != nullptr ? pnChild(name, 1) : nullptr;
    // Skipped when there is no owner: cgPutName would write blanks for a null leaf, and the
    // executor node marks a missing owner with zero bytes.
    if (owner != nullptr) cgPutName(st, n->owner, owner, 8, ERR_INV_NAME, kSource);
    // The presence of the third child alone decides the option; its content is not looked at.
    n->option = pnChild(node, 2) != nullptr ? 15 : 14;
    *root = &n->hdr;
}

void cgIncBackupNode(SCMD* st, int code, ex_t** root) {
    *root = static_cast<ex_t*>(allocNode(st, sizeof(ExIncBackupNode), code));
}

void cgInputPlan(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* name = pnChild(node, 0);
    // The tree holds the part after the dot as child 0 and the optional part before it as child 1,
    // so they are joined in reverse order.
    const pn_t* second = name != nullptr ? pnChild(name, 0) : nullptr;
    const pn_t* first = name != nullptr ? pnChild(name, 1) : nullptr;
    char file[SV_NAME_LEN + 1] = {};
    std::size_t used = 0;
    if (first != nullptr) {
        const std::size_t len = std::strlen(pnText(first));
        // One byte is held back for the dot written after this part.
        if (len > SV_NAME_LEN - 1) fail(st, ERR_STS_FILE_NAME, __LINE__, static_cast<int>(len));
        std::memcpy(file, pnText(first), len);
        file[len] = '.';
        used = len + 1;
    }
    const char* tail = second != nullptr ? pnText(second) : "";
    const std::size_t len = std::strlen(tail);
    // The dot counts towards the limit: parts of 5 and 4 characters give used = 6 and a total of
    // 10. The buffer has one zero byte more than the limit, so the joined name stays terminated.
    if (used + len > SV_NAME_LEN) fail(st, ERR_STS_FILE_NAME, __LINE__, static_cast<int>(used + len));
    std::memcpy(file + used, tail, len);
    const pn_t* section = pnChild(node, 1);
    const char* sect = section != nullptr ? pnText(section) : "";
    if (std::strlen(sect) > 8) fail(st, ERR_IPL_SECT_NAME, __LINE__, static_cast<int>(std::strlen(sect)));
    // Allocated only after all three length checks, so a refused statement takes no node.
    auto* n = static_cast<ExPlanNode*>(allocNode(st, sizeof(ExPlanNode), EX_INPLAN));
    utStrPadCopy(n->file, file, SV_NAME_LEN, ' ');
    utStrPadCopy(n->section, sect, 8, ' ');
    *root = &n->hdr;
}

void cgKillConnection(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* number = pnChild(node, 1);
    auto* n = static_cast<ExKillNode*>(allocNode(st, sizeof(ExKillNode), EX_KILLCON));
    // A missing number becomes 0.
    n->operand = number != nullptr ? static_cast<std::uint32_t>(pnInt(number)) : 0;
    *root = &n->hdr;
}

void cgInstallAdminGenerators() {
    cgSetGenerator(EX_CHKP, genCommand<EX_CHKP>);
    cgSetGenerator(EX_BEGBKUP, genCommand<EX_BEGBKUP>);
    cgSetGenerator(EX_ENDBKUPD, genCommand<EX_ENDBKUPD>);
    cgSetGenerator(EX_ENDBKUPJ, genCommand<EX_ENDBKUPJ>);
    cgSetGenerator(EX_ABORTBK, genCommand<EX_ABORTBK>);
    cgSetGenerator(EX_KILLCON, genKill);
    cgSetGenerator(EX_TERMDB, genCommand<EX_TERMDB>);
    // These two need the larger node with its four result words; the bare header that genCommand
    // allocates would have no room for them.
    cgSetGenerator(EX_BEGINCB, genIncBackup<EX_BEGINCB>);
    cgSetGenerator(EX_BEGINCBTO, genIncBackup<EX_BEGINCBTO>);
    cgSetGenerator(EX_ALTPWD, genPassword);
    cgSetGenerator(EX_LOCKTAB, genLock);
    cgSetGenerator(EX_INPLAN, genPlan);
}

void cgCommandNode(SCMD* st, int code, ex_t** root) {
    *root = static_cast<ex_t*>(allocNode(st, sizeof(ex_t), code));
}

void cgSavepoint(SCMD* st, pn_t* node, ex_t** root) { savepointNode(st, pnChild(node, 0), EX_DSVP, root); }

void cgRollbackToSavepoint(SCMD* st, pn_t* node, ex_t** root) {
    // The name sits one level deeper than in SAVEPOINT, under the TO node. If that node is
    // missing, a null name is passed on and savepointNode refuses it.
    const pn_t* to = pnChild(node, 0);
    savepointNode(st, to != nullptr ? pnChild(to, 0) : nullptr, EX_RSVP, root);
}

void cgInstallTranGenerators() {
    cgSetGenerator(EX_BEGTRAN, genCommand<EX_BEGTRAN>);
    cgSetGenerator(EX_ENDTRAN, genCommand<EX_ENDTRAN>);
    cgSetGenerator(EX_ABOTRAN, genCommand<EX_ABOTRAN>);
    cgSetGenerator(EX_DSVP, genSavepoint);
    cgSetGenerator(EX_RSVP, genRollbackTo);
}
