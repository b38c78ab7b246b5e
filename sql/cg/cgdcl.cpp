// Generators of the transaction and savepoint statements.
#include "sql/cg/cgdcl.h"

#include <cstring>

#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

constexpr const char* kSource = "cgdcl";

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

// A zeroed node of size bytes in the statement's executor chain.
void* allocNode(SCMD* st, std::size_t size, int code) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->exhp);
    if (rc != 0) fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(size), rc);
    std::memset(p, 0, size);
    static_cast<ex_t*>(p)->exTyp = static_cast<std::int16_t>(code);
    return p;
}

// The savepoint name of a name leaf; a longer name than the field is a
// parse that never happens, refused rather than cut.
void savepointNode(SCMD* st, const pn_t* name, int code, ex_t** root) {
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

template <int Code>
void genCommand(SCMD* st, pn_t*, ex_t** root, const char*, std::int32_t) {
    cgCommandNode(st, Code, root);
}
void genKill(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgKillConnection(st, node, root); }

}  // namespace

void cgKillConnection(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* number = pnChild(node, 1);
    auto* n = static_cast<ExKillNode*>(allocNode(st, sizeof(ExKillNode), EX_KILLCON));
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
}

void cgCommandNode(SCMD* st, int code, ex_t** root) {
    *root = static_cast<ex_t*>(allocNode(st, sizeof(ex_t), code));
}

void cgSavepoint(SCMD* st, pn_t* node, ex_t** root) { savepointNode(st, pnChild(node, 0), EX_DSVP, root); }

void cgRollbackToSavepoint(SCMD* st, pn_t* node, ex_t** root) {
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
