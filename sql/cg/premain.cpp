// The statement compile driver: preparation, parsing and the dispatch of a
// statement by its leading keyword.
#include "sql/cg/premain.h"

#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/cg/cgdmlma.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxtokens.h"
#include "sql/on/on.h"
#include "sql/qt/qtbuild.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Takes statement text through parsing to an executor tree. prePrepare copies and parses the text,
// discards what the previous preparation left, and calls preCompile, which asks preRoute where the
// statement goes: through the query steps in queryPath, or to one generator from a slot table. The
// table, the steps and the dump hooks are shared by all statements and set through the functions
// below; an empty slot or step ends in ERR_SQL_UNIMPLEMENT. Errors are recorded, then raised as
// SvRaise, and prePrepare turns them into a return code.
constexpr const char* kSource = "sql/cg/premain";

// biBind takes no statement text, so this wrapper drops it to fit the signature of the bind step.
void bindStep(SCMD* st, qn_t** tree, const char*) { biBind(st, tree); }
void transformStep(SCMD* st, qn_t** tree) { onmain(st, tree); }

void generateStep(SCMD* st, qn_t* tree, ex_t** root) { cgDmlMain(st, tree, root); }

// Indexed by EX code, with one more slot for views. All slots start null and stay unusable until
// cgSetGenerator fills them.
CgGenerator gGenerators[CG_GEN_SLOTS] = {};
constexpr PreQuerySteps kDefaultSteps{bindStep, transformStep, cgOptimize, generateStep};
// The defaults stay in their own constant, so preDefaultQuerySteps still returns them after gSteps
// has been replaced.
PreQuerySteps gSteps = kDefaultSteps;
PreDumpHooks gDumps{};
BiCodegenHooks gBindDump{};

// Records the error before raising it, so the statement holds the details when the catch in
// prePrepare sees only the code. Callers rely on it not returning, for instance after a failed
// allocation.
[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

// A copy of length bytes of text and a NUL, chained to mark.
char* copyText(SCMD* st, const char* text, std::int32_t length, HeapCmdList** mark, int line) {
    void* p = nullptr;
    // The source needs no terminator, since length decides: 3 characters take 4 bytes, with the
    // NUL at index 3. A length of 0 gives an empty string.
    const auto size = static_cast<std::size_t>(length) + 1;
    if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, mark) != 0)
        fail(st, ERR_OUT_OF_MEMORY, line, length + 1);
    if (length > 0) std::memcpy(p, text, static_cast<std::size_t>(length));
    static_cast<char*>(p)[length] = '\0';
    return static_cast<char*>(p);
}

// Trace settings are two-bit fields, giving 0 to 3: options 0x200 with shift 8 give 2.
int traceBits(const SCMD* st, int shift) { return (st->session->traceOptions >> shift) & 3; }

// A missing child counts as kind 0, so the route switches reach their default case instead of
// reading through null.
std::int32_t kindOf(const pn_t* n) { return n != nullptr ? n->kind : 0; }

// Without a slot the code doubles as the slot. CREATE VIEW is the exception: it builds EX_CTAB but
// runs the generator in CG_GEN_VIEW.
PreRoute command(pn_t* node, int code, int slot = -1) {
    PreRoute r{};
    r.kind = PRE_ROUTE_COMMAND;
    r.code = code;
    r.slot = slot < 0 ? code : slot;
    r.node = node;
    return r;
}

// Routing itself raises nothing; the kinds and the line travel in the route, and preCompile raises
// the error from them.
PreRoute unknown(std::int32_t v1, std::int32_t v2, int line) {
    PreRoute r{};
    r.kind = PRE_ROUTE_UNKNOWN;
    r.v1 = v1;
    r.v2 = v2;
    r.line = line;
    return r;
}

PreRoute routeCreate(pn_t* tree) {
    pn_t* obj = pnChild(tree, 0);
    switch (kindOf(obj)) {
        case TK_INDEX: return command(obj, EX_CIDX);
        case TK_TABLESPACE: return command(obj, EX_CTS);
        case TK_DATABASE: return command(obj, EX_CREATEDB);
        case TK_GROUP: return command(obj, EX_CGP);
        case TK_SYNONYM: return command(obj, EX_CSYN);
        case TK_TABLE: return command(obj, EX_CTAB);
        case TK_VIEW: return command(obj, EX_CTAB, CG_GEN_VIEW);
        case TK_FUNCTION: return command(obj, EX_CFUNC);
        case TK_DOMAIN: return command(obj, EX_CDOM);
        case TK_COMMAND: return command(obj, EX_STCMD);
        default: return unknown(tree->kind, kindOf(obj), __LINE__);
    }
}

PreRoute routeDrop(pn_t* tree) {
    pn_t* obj = pnChild(tree, 0);
    switch (kindOf(obj)) {
        case TK_INDEX: return command(obj, EX_DIDX);
        case TK_TABLESPACE: return command(obj, EX_DTS);
        case TK_GROUP: return command(obj, EX_DGP);
        case TK_SYNONYM: return command(obj, EX_DSYN);
        case TK_TABLE: return command(obj, EX_DTAB);
        case TK_VIEW: return command(obj, EX_DVIEW);
        case TK_DOMAIN: return command(obj, EX_DDOM);
        default: return unknown(tree->kind, kindOf(obj), __LINE__);
    }
}

// ALTER TABLE: the action is the root's second child; the generator gets
// the root, which also names the table.
PreRoute routeAlter(pn_t* tree) {
    pn_t* action = pnChild(tree, 1);
    switch (kindOf(action)) {
        case TK_ADD: return command(tree, EX_ACOL);
        // DROP PRIMARY becomes an index drop; whatever else follows DROP, even no child, is taken
        // as a foreign key drop.
        case TK_DROP: return command(tree, kindOf(pnChild(action, 0)) == TK_PRIMARY ? EX_DIDX : EX_DFK);
        case TK_PRIMARY: return command(tree, EX_CIDX);
        case TK_FOREIGN: return command(tree, EX_CFK);
        case TK_SET: return command(tree, EX_ATAB);
        default: return unknown(tree->kind, kindOf(action), __LINE__);
    }
}

PreRoute routeBegin(pn_t* tree) {
    pn_t* what = pnChild(tree, 0);
    switch (kindOf(what)) {
        case TK_WORK: return command(tree, EX_BEGTRAN);
        case TK_BACKUP: return command(tree, EX_BEGBKUP);
        // A second child under INCREMENTAL selects the TO CURRENT form.
        case TK_INCREMENTAL: return command(tree, pnChild(what, 1) != nullptr ? EX_BEGINCBTO : EX_BEGINCB);
        default: return unknown(tree->kind, kindOf(what), __LINE__);
    }
}

}  // namespace

void cgSetGenerator(int slot, CgGenerator gen) {
    // A slot outside the table is ignored here, and cgGenerator answers null for it.
    if (slot >= 0 && slot < CG_GEN_SLOTS) gGenerators[slot] = gen;
}
CgGenerator cgGenerator(int slot) { return slot >= 0 && slot < CG_GEN_SLOTS ? gGenerators[slot] : nullptr; }
void preSetQuerySteps(const PreQuerySteps& steps) { gSteps = steps; }
PreQuerySteps preDefaultQuerySteps() { return kDefaultSteps; }
void preSetBindDump(PreBindDumpFn dump) { gBindDump.dumpScope = dump; }
void preSetDumpHooks(const PreDumpHooks& hooks) {
    gDumps = hooks;
    // The parser dumps its tree and stops at the trace value 2 itself.
    lxSetDumpTree(hooks.parseTree);
}

// Depends on the tree alone and changes nothing. The tree must not be null; preParse ensures that
// for prePrepare.
PreRoute preRoute(pn_t* tree) {
    const std::int32_t k = tree->kind;
    switch (k) {
        case TK_SELECT:
        case TK_INSERT:
        case TK_UPDATE:
        case TK_DELETE: {
            PreRoute r{};
            r.kind = PRE_ROUTE_QUERY;
            r.node = tree;
            return r;
        }
        case TK_BROWSE: {
            PreRoute r{};
            r.kind = PRE_ROUTE_QUERY;
            r.node = pnChild(tree, 0);
            r.queryFlags = PRE_QF_BROWSE;
            return r;
        }
        case TK_CREATE: return routeCreate(tree);
        case TK_DROP: return routeDrop(tree);
        case TK_ALTER: return routeAlter(tree);
        case TK_BEGIN: return routeBegin(tree);
        case TK_ADD: return command(tree, EX_A2GP);
        case TK_REMOVE: return command(tree, EX_RFGP);
        case TK_GRANT: return command(tree, EX_GRANT_DBPRV);
        case TK_REVOKE: return command(tree, EX_REVOKE_DBPRV);
        case TK_PASSWORD: return command(tree, EX_ALTPWD);
        // ALTER TABLESPACE ... ADD DATAFILE names its tablespace; ALTER
        // DATAFILE ... ADD n PAGES names a file.
        case TK_DATAFILE: return command(tree, kindOf(pnChild(tree, 0)) == TK_TABLESPACE ? EX_AFIL : EX_ALTFILE);
        case TK_AUTOEXTEND: return command(tree, EX_ALTS);
        case TK_CHECK: return command(tree, EX_CHECK);
        case TK_MOVE: return command(tree, EX_MOVEFO);
        case TK_STATISTICS: return command(tree, EX_UPDSTS);
        case TK_UNLOAD: return command(tree, EX_ULDSTS);
        case TK_LOAD: return command(tree, EX_LDSTS);
        case TK_PLAN: return command(tree, EX_INPLAN);
        case TK_EXECUTE: return command(pnChild(tree, 0), EX_EXCMD);
        case TK_START: return command(tree, EX_START);
        case TK_CONNECT: return command(tree, EX_CONNECT);
        case TK_DISCONNECT: return command(tree, EX_DISCONN);
        case TK_TERMINATE: return command(tree, EX_TERMDB);
        case TK_COMMIT: return command(tree, EX_ENDTRAN);
        case TK_SAVEPOINT: return command(tree, EX_DSVP);
        case TK_CHECKPOINT: return command(tree, EX_CHKP);
        case TK_LOCK: return command(tree, EX_LOCKTAB);
        case TK_ABORT: return command(tree, EX_ABORTBK);
        case TK_ROLLBACK: {
            // A child that is neither WORK nor TO answers 6105 like every
            // other unknown combination, rather than leaving an empty root.
            const std::int32_t c = kindOf(pnChild(tree, 0));
            if (c == TK_WORK) return command(tree, EX_ABOTRAN);
            if (c == TK_TO) return command(tree, EX_RSVP);
            return unknown(k, c, __LINE__);
        }
        case TK_KILL: {
            const std::int32_t c = kindOf(pnChild(tree, 0));
            if (c == TK_CONNECTION) return command(tree, EX_KILLCON);
            return unknown(k, c, __LINE__);
        }
        case TK_END: {
            pn_t* what = pnChild(tree, 0);
            if (kindOf(what) != TK_BACKUP) return unknown(k, kindOf(what), __LINE__);
            // Without a DATAFILE as second child, END BACKUP takes the EX_ENDBKUPJ form, also when
            // there is no second child.
            return command(tree, kindOf(pnChild(tree, 1)) == TK_DATAFILE ? EX_ENDBKUPD : EX_ENDBKUPJ);
        }
        default: return unknown(k, 0, __LINE__);
    }
}

namespace {

// The text of a stored command: from two characters past the header's end
// (the AS token's start), blanks, tabs and line feeds skipped.
void commandBody(const pn_t* obj, char* text, std::int32_t length, const char** body, std::int32_t* rest) {
    const pn_t* as = pnChild(obj, 1);
    // With position 20, length 40 and a blank at 22, the body starts at 23 and has 17 characters
    // left. Without a second child the scan starts at the beginning of the text.
    std::int32_t at = as != nullptr ? as->position + 2 : 0;
    // A start outside the text becomes an empty body at its terminator, so the skip loop cannot
    // run past the copy.
    if (at < 0 || at > length) at = length;
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
    *body = text + at;
    *rest = length - at;
}

// Each step works on the tree the one before it left, and bind and transform may replace it, hence
// the pointer to tree. The parameter array is allocated before binding and filled after it,
// because the types are known only then.
void queryPath(SCMD* st, const PreRoute& r, std::int32_t kind, const char* text) {
    CompileArea* ca = st->compileArea;
    SDCB* s = st->session;
    ca->queryFlags = r.queryFlags;
    QtBuild qb{};
    qtInitBuild(&qb, st, s->userName, s->traceOptions, nullptr);
    qn_t* tree = nullptr;
    qtMain(&qb, r.node, r.node->kind, &tree);
    if (tree == nullptr) fail(st, ERR_SQL_INTERNAL, __LINE__, kind);
    ca->paramCount = static_cast<std::int16_t>(ca->lx.paramCount);
    if (ca->paramCount != 0) {
        void* p = nullptr;
        const auto size = static_cast<std::size_t>(ca->paramCount) * sizeof(SvParamDesc);
        if (utHeapAlloc(s->heap, HEAP_LVL_CMD, size, &p, &st->tmhp) != 0)
            fail(st, ERR_OUT_OF_MEMORY, __LINE__, ca->paramCount, static_cast<int>(size));
        ca->params = static_cast<SvParamDesc*>(p);
    }
    ca->binderMode = PRE_BIND_QUERY;
    ca->bi.stmtToken = static_cast<std::int16_t>(qb.stmtToken);
    ca->bi.forUpdateList = qb.forUpdateList;
    // Hooks the statement brought itself win. gBindDump has static lifetime, so the pointer stays
    // valid in the compile area.
    if (ca->bi.hooks == nullptr && gBindDump.dumpScope != nullptr) ca->bi.hooks = &gBindDump;
    // Each step is checked only when its turn comes, so a missing later step is reported after the
    // earlier ones have run.
    if (gSteps.bind == nullptr) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, kind, 1);
    gSteps.bind(st, &tree, text);
    // The parameters' types as the binder gave them, for the describe.
    for (int i = 0; i < ca->paramCount && i < ca->bi.parmCount && ca->bi.parmDesc != nullptr; ++i) {
        // The loop stops at the smaller of the two counts: with 3 parameters and 2 bound
        // descriptions, entries 0 and 1 are filled.
        const TypeDesc& d = ca->bi.parmDesc[i];
        ca->params[i] = SvParamDesc{d.type, d.len, d.prec, d.scale, 1, 0};
    }
    if (gSteps.transform == nullptr) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, kind, 2);
    gSteps.transform(st, &tree);
    if (gSteps.optimize == nullptr) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, kind, 3);
    gSteps.optimize(st, tree, kind);
    if (gSteps.generate == nullptr) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, kind, 4);
    gSteps.generate(st, tree, &st->rootNode);
}

// The parse, query and plan trees of a compile live in the statement's own
// bucket behind its mark, which lies past the statement block itself: the
// previous compile's trees go before a new compile starts, so preparing a
// statement again (by the client or silently after a changed table) never
// grows it. The previous executor tree, the only one that could point into
// them, is dropped or unreachable by then.
void releaseCompileTrees(SCMD* st) {
    Heap* heap = st->session->heap;
    if (st->cmhp == nullptr) return;
    if (st->cmhp->mark != nullptr && utHeapTruncate(heap, HEAP_LVL_CMD, &st->cmhp) != 0)
        fail(st, ERR_SQL_INTERNAL, __LINE__);
    // Truncating gave up the old trees; the new mark is where the next release will cut.
    if (st->cmhp == nullptr || utHeapMark(heap, HEAP_LVL_CMD, &st->cmhp) != 0) fail(st, ERR_SQL_INTERNAL, __LINE__);
}

}  // namespace

void preParse(SCMD* st, char* text) {
    LxParseState* ps = lxState(st);
    ps->text = text;
    ps->textLength = static_cast<std::int32_t>(std::strlen(text));
    // The compile area is reused, so an old root must be cleared or the check after lxParse could
    // mistake it for a new result.
    ps->root = nullptr;
    ps->tokenValue = nullptr;
    ps->reductionValue = nullptr;
    lxParse(st);
    if (ps->root == nullptr) fail(st, ERR_SQL_INTERNAL, __LINE__);
}

void preCompile(SCMD* st, pn_t* tree, char* text, std::int32_t length) {
    const PreRoute r = preRoute(tree);
    if (r.kind == PRE_ROUTE_UNKNOWN) fail(st, ERR_SQL_UNIMPLEMENT, r.line, r.v1, r.v2);
    if (r.kind == PRE_ROUTE_QUERY) {
        queryPath(st, r, r.node->kind, text);
        return;
    }
    const CgGenerator gen = cgGenerator(r.slot);
    if (gen == nullptr) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, tree->kind, kindOf(r.node));
    const char* body = text;
    std::int32_t rest = length;
    // Only CREATE COMMAND gets the text behind its header, as a pointer into the same copy.
    if (r.code == EX_STCMD) commandBody(r.node, text, length, &body, &rest);
    gen(st, r.node, &st->rootNode, body, rest);
}

int prePrepare(SCMD* st, const char* text, std::int32_t length) {
    // Returned without being recorded, since there may be no statement or session to record it in.
    if (st == nullptr || st->session == nullptr || text == nullptr || length < 0) return ERR_SQL_INTERNAL;
    SDCB* s = st->session;
    st->err.pending = 0;
    int rc = 0;
    try {
        releaseCompileTrees(st);
        // Allocated on the first preparation and reused by later ones, so per-statement fields in
        // it need resetting.
        if (st->compileArea == nullptr) {
            void* p = nullptr;
            if (utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp) != 0)
                fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(sizeof(CompileArea)));
            st->compileArea = static_cast<CompileArea*>(p);
        }
        // The copy goes to tmhp, not exhp, because the caller may pass the statement's own kept
        // text, which lives in exhp and is freed below. It must come before that free.
        char* copy = copyText(st, text, length, &st->tmhp, __LINE__);
        // Parsing comes before the old tree is freed, so after a syntax error exhp and stmtText
        // still stand, though the root is cleared at the end.
        preParse(st, copy);
        pn_t* tree = lxState(st)->root;
        if (st->exhp != nullptr) {
            // The previous tree and its text go as a whole.
            if (utHeapFree(s->heap, HEAP_LVL_CMD, &st->exhp) != 0) {
                // These pointers lead into the chain whose release failed, so they are cleared
                // before the raise and nobody can follow them.
                st->exhp = nullptr;
                st->rootNode = nullptr;
                st->stmtText = nullptr;
                st->commandParams = nullptr;
                st->commandParamsLength = 0;
                fail(st, ERR_SQL_INTERNAL, __LINE__);
            }
        }
        st->exhp = nullptr;
        st->rootNode = nullptr;
        st->stmtText = nullptr;
        st->commandParams = nullptr;
        st->commandParamsLength = 0;
        // What the previous tree's runs kept goes with it.
        if (sviReleaseKept(st) != 0) fail(st, ERR_SQL_INTERNAL, __LINE__);
        // A command never passes through queryPath, so without this reset it would show the
        // parameters of an earlier query.
        st->compileArea->paramCount = 0;
        st->compileArea->params = nullptr;
        // This second copy shares the chain of the new tree, so text and tree live and go
        // together.
        st->stmtText = copyText(st, copy, length, &st->exhp, __LINE__);
        s->err.values[2] = 0;
        preCompile(st, tree, copy, length);
        const int dump = traceBits(st, 8);
        if (dump != 0) {
            if (gDumps.exTree != nullptr) gDumps.exTree(st, st->rootNode);
            // Trace value 2 stops here on purpose: the tree has been dumped, but the statement
            // fails and cannot be run.
            if (dump == 2) fail(st, ERR_ABORT_SQL_CMD, __LINE__);
        }
        // Catches an error that a step recorded without raising; otherwise the preparation would
        // pass as successful.
        if (st->err.pending != 0) fail(st, st->err.pending, __LINE__);
    } catch (const SvRaise& r) {
        rc = r.code;
    }
    // Codes up to 99 are warnings and keep the tree; a code such as 6105 clears the root, so no
    // half-built tree can be run.
    if (rc > 99) st->rootNode = nullptr;
    return rc;
}
