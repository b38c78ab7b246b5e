// The execution driver and the open, fetch and close dispatchers.
#include "sql/ex/exmain.h"

#include <cstring>

#include "sql/cg/cgcmd.h"
#include "sql/cg/premain.h"
#include "sql/ex/srcpool.h"
#include "sql/sca/scacache.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

ex_t exInvalidRoot{EX_INVALID};

namespace {

constexpr const char* kSource = "sql/ex/exmain";

ExHandlers gHandlers[EX_CODE_MAX + 1] = {};
int (*gReopen[EX_CODE_MAX + 1])(SCMD*, ex_t*) = {};

bool tracing(const SCMD* st) { return ((st->session->traceOptions >> 12) & 3) != 0; }

void traceMarks(const SCMD* st) {
    utTrace("cmhp (0x%llx), exhp (0x%llx), tmhp (0x%llx)\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(st->cmhp)),
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(st->exhp)),
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(st->tmhp)));
    utHeapDump(st->session->heap);
    exDebugHook(1);
}

// Codes whose open does nothing: the statements the server interface runs
// itself, the stored command's call, the unused codes, 109 and the subquery
// node (opened by its parent's fetch).
bool openIsEmpty(int code) {
    return code == EX_CREATEDB || code == EX_START || code == EX_CONNECT || code == EX_DISCONN ||
           (code >= 21 && code <= 30) || (code >= 57 && code <= 60) || (code >= 69 && code <= 80) || code == EX_EXCMD ||
           (code >= 92 && code <= 100) || code == 109 || code == EX_SUBQ;
}

bool isRowNode(int code) { return code >= EX_FIRST_ROW_NODE && code <= EX_CODE_MAX && code != 109; }

int internal(SCMD* st, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, nullptr, ERR_SQL_INTERNAL, line, kSource, v1, v2, 0);
}

// The execution record of a run that came without one (an internal statement).
int ensureExecRecord(SCMD* st) {
    if (st->execRecord != nullptr) return 0;
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp);
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(sizeof(ExecRecord)), 0, 0);
    st->execRecord = static_cast<ExecRecord*>(p);
    st->execRecord->cursorStmt = -1;
    return 0;
}

// The reply buffer is kept with the statement, so an execution only resets
// it (a larger capacity than before takes a new one).
int newReplyBuffer(SCMD* st, std::int32_t cap) {
    RowBuffer* b = nullptr;
    const int rc = exTakeReplyBuffer(st, cap, &b);
    if (rc != 0) {
        const std::size_t size = sizeof(RowBuffer) + static_cast<std::size_t>(cap);
        return svSetError(st, nullptr, rc, __LINE__, kSource, cap, static_cast<int>(size), 0);
    }
    st->execRecord->replyRows = b;
    return 0;
}

// One run of the tree: open, and for a query the first batch.
int runOnce(SCMD* st, std::int32_t* cap) {
    ex_t* root = st->rootNode;
    const bool query = root->exTyp == EX_PROJ;
    // Whatever the nodes of an earlier run took is free again.
    exKeptRestart(st);
    if (query) {
        const int rc = newReplyBuffer(st, *cap);
        if (rc != 0) return rc;
    }
    int rc = exOpenNode(st, root);
    if (rc > 99) {
        exCloseNode(st, root);
        return rc;
    }
    if (query) {
        rc = exFetchNode(st, root);
        if (rc > 99 || rc == ERR_NO_MORE_REC) exCloseNode(st, root);
        if (rc > 10000) {
            *cap = 0;
        } else {
            exRowsLength(st->execRecord->replyRows, cap);
        }
    }
    if (tracing(st)) {
        utTrace(">>>>>>>>>>>>>>>>> End of Exectution ----------->\n");
        traceMarks(st);
    }
    return rc;
}

// A table changed under the tree: the statement is prepared again from its
// stored text with a fresh compile area.
int reprepare(SCMD* st) {
    SDCB* s = st->session;
    st->rootNode = nullptr;
    tdcFlush(s);
    void* p = nullptr;
    if (utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp) != 0)
        return svSetError(st, nullptr, ERR_OUT_OF_MEMORY, __LINE__, kSource, static_cast<int>(sizeof(CompileArea)), 0, 0);
    st->compileArea = static_cast<CompileArea*>(p);
    const char* text = st->stmtText != nullptr ? st->stmtText : "";
    return prePrepare(st, text, static_cast<std::int32_t>(std::strlen(text)));
}

}  // namespace

void exDebugHook(int) {}

void exSetHandlers(int code, const ExHandlers& h) {
    if (code >= 0 && code <= EX_CODE_MAX) {
        gHandlers[code] = h;
        gReopen[code] = nullptr;
    }
}

void exSetReopen(int code, int (*reopen)(SCMD*, ex_t*)) {
    if (code >= 0 && code <= EX_CODE_MAX) gReopen[code] = reopen;
}

int exExecute(SCMD* st, std::int32_t* capacity) {
    std::int32_t cap = capacity != nullptr ? *capacity : 0;
    // The capacity comes from the client's request header.
    if (cap < 0) cap = 0;
    if (cap > EX_REPLY_MAX) cap = EX_REPLY_MAX;
    if (tracing(st)) {
        utTrace(">>>>>>>>>>>>>>>>> Begin Exectution ----------->\n");
        traceMarks(st);
    }
    int counter = 0;
    for (;;) {
        int rc = 0;
        std::int32_t got = cap;
        if (st->recompileFailed == 1 && st->rootNode != nullptr && st->rootNode->exTyp == EX_INVALID) {
            rc = st->err.code;
        } else if (st->rootNode == nullptr) {
            rc = internal(st, __LINE__);
        } else {
            st->recompileFailed = 0;
            if (counter > 1) return internal(st, __LINE__, counter);
            // A stored command that EXECUTE loaded runs its own tree, which
            // stays the statement's root for the executions that follow.
            const bool command = st->rootNode->exTyp == EX_EXCMD;
            if (command) {
                ex_t* kid = static_cast<const ExCommandNode*>(st->rootNode)->exKid;
                if (kid == nullptr) return internal(st, __LINE__);
                st->rootNode = kid;
            }
            rc = ensureExecRecord(st);
            if (rc == 0) rc = runOnce(st, &got);
            if (capacity != nullptr && st->rootNode->exTyp == EX_PROJ) *capacity = got;
            if (command && rc > 99) {
                // The tree was compiled when the command was stored; the
                // statement must be prepared again.
                utTrace("execute cmdex fail !!!, must bind again\n");
                return rc;
            }
        }
        if (st->recompileFailed == 0 && (rc == ERR_INV_RID_VER || rc == ERR_INV_TB_ID)) {
            const int r = reprepare(st);
            if (r <= 99) {
                ++counter;
                continue;
            }
            // The statement answers this code until the client prepares it
            // again.
            st->err.code = static_cast<std::int16_t>(r);
            st->recompileFailed = 1;
            st->rootNode = &exInvalidRoot;
            return r;
        }
        return rc;
    }
}

int exFetch(SCMD* st, std::int32_t* bytes) {
    if (bytes != nullptr) *bytes = 0;
    ex_t* root = st->rootNode;
    if (root == nullptr || root->exTyp != EX_PROJ || st->execRecord == nullptr || st->execRecord->replyRows == nullptr)
        return internal(st, __LINE__);
    RowBuffer* reply = st->execRecord->replyRows;
    exResetWriteBuffer(reply);
    const int rc = exFetchNode(st, root);
    if (rc > 99 || rc == ERR_NO_MORE_REC) exCloseNode(st, root);
    std::int32_t n = 0;
    exRowsLength(reply, &n);
    if (bytes != nullptr) *bytes = n;
    return rc;
}

int exOpenNode(SCMD* st, ex_t* node) {
    if (node == nullptr) return internal(st, __LINE__);
    const int code = node->exTyp;
    if (code == EX_INVALID) return 0;
    if (code < 1 || code > EX_CODE_MAX) return internal(st, __LINE__, code);
    if (tracing(st)) {
        utTrace(">>>>> OPEN NODE (%s)\n", exCodeName(code));
        traceMarks(st);
    }
    if (openIsEmpty(code)) return 0;
    const ExHandlers& h = gHandlers[code];
    if (h.open == nullptr) return svSetError(st, nullptr, ERR_SQL_UNIMPLEMENT, __LINE__, kSource, code, 0, 0);
    if (code == EX_PROJ || code == EX_UPDATE || code == EX_DELETE || code == EX_INTO) {
        ExTargetDesc d{};
        if (h.target != nullptr) h.target(node, &d);
        int rc = 0;
        if (code == EX_PROJ) {
            rc = exOpenTargetRow(st, d.nSources + 1, d.nCols, d.types);
        } else if (code == EX_INTO) {
            rc = exOpenTargetRow(st, d.nSources, d.nCols, d.types);
        } else if (d.nCols > 0) {
            rc = exOpenTargetRow(st, 1, d.nCols, d.types);
        }
        if (rc != 0) return rc;
    }
    return h.open(st, node);
}

int exFetchNode(SCMD* st, ex_t* node) {
    if (node == nullptr) return internal(st, __LINE__);
    const int code = node->exTyp;
    if (!isRowNode(code)) return internal(st, __LINE__, code);
    const ExHandlers& h = gHandlers[code];
    if (h.fetch == nullptr) return internal(st, __LINE__, code);
    return h.fetch(st, node);
}

int exReopenNode(SCMD* st, ex_t* node) {
    if (node != nullptr && node->exTyp >= 1 && node->exTyp <= EX_CODE_MAX && gReopen[node->exTyp] != nullptr &&
        !tracing(st))
        return gReopen[node->exTyp](st, node);
    const int rc = exCloseNode(st, node);
    return rc != 0 ? rc : exOpenNode(st, node);
}

int exCloseNode(SCMD* st, ex_t* node) {
    if (node == nullptr) return 0;
    const int code = node->exTyp;
    if (code == EX_INVALID || (code >= 1 && code < EX_FIRST_ROW_NODE)) return 0;
    if (!isRowNode(code)) return internal(st, __LINE__, code);
    const ExHandlers& h = gHandlers[code];
    if (h.close == nullptr) return internal(st, __LINE__, code);
    return h.close(st, node);
}
