// Helpers shared by the query-tree builders: node and array allocation from
// the statement's command memory, error raising with the source place,
// names from parse leaves, and the nesting guard.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/lx/lxnode.h"
#include "sql/lx/lxsess.h"
#include "sql/qt/qtbuild.h"

// Records code with its source place and three values in the statement's
// error record (the text cleared). Callers raise with qtRaise.
void qtSetError(QtBuild* qb, int code, int line, const char* file, int v1 = 0, int v2 = 0, int v3 = 0);
[[noreturn]] void qtRaise(QtBuild* qb);
[[noreturn]] void qtFail(QtBuild* qb, int code, int line, const char* file, int v1 = 0, int v2 = 0, int v3 = 0);

#define QT_FAIL(qb, code, ...) qtFail((qb), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)
#define QT_ERROR(qb, code, ...) qtSetError((qb), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)

// A zero-filled node of kind (6104 for a kind without a size).
qn_t* qtAllocNode(QtBuild* qb, int kind);
template <class T>
T* qtNew(QtBuild* qb, int kind) {
    return static_cast<T*>(qtAllocNode(qb, kind));
}
// A zero-filled array of count node pointers (null for count 0).
qn_t** qtAllocArray(QtBuild* qb, int count);
// Zero-filled bytes from the command memory.
void* qtAllocBytes(QtBuild* qb, std::size_t size);

// Elements of a parse list; past 32767 (the width of the count fields)
// 6105 ERR_SQL_UNIMPLEMENT with ": 32767".
int qtListLength(QtBuild* qb, const pn_t* list);

// The text of a leaf into a width-byte field, blank-padded (cut at width).
void qtPadLeaf(char* dst, const pn_t* leaf, int width);
// Equality of two leaves' texts over width characters, trailing blanks not
// counting.
bool qtSameName(const pn_t* a, const pn_t* b, int width);

// Length of the statement text a name token at pos spans (a quoted name
// with its quotes); the leaf's own length when the text is not at hand.
int qtNameSpan(QtBuild* qb, const pn_t* leaf);

// Registers a text span with the code generator's rewrite list.
void qtRewriteSpan(QtBuild* qb, qn_t* node, int pos, int len);
// Registers a name span to be written as the quoted user name, ".", and the
// name (quoted when needed), while a view is defined.
void qtRewriteOwner(QtBuild* qb, int kind, const pn_t* nameLeaf);

// Guards one level of builder nesting.
class QtDepthGuard {
public:
    explicit QtDepthGuard(QtBuild* qb);
    ~QtDepthGuard() { --qb_->depth; }
    QtDepthGuard(const QtDepthGuard&) = delete;
    QtDepthGuard& operator=(const QtDepthGuard&) = delete;

private:
    QtBuild* qb_;
};

// Saves the OID operand flag and restores it at the end of the scope (the
// OID rules belong to the comparison or query they are found in).
class QtOidScope {
public:
    explicit QtOidScope(QtBuild* qb) : qb_(qb), saved_(qb->oidOperand) {}
    ~QtOidScope() { qb_->oidOperand = saved_; }
    QtOidScope(const QtOidScope&) = delete;
    QtOidScope& operator=(const QtOidScope&) = delete;

private:
    QtBuild* qb_;
    std::uint16_t saved_;
};

// The statement's parse state.
inline LxParseState* qtLx(QtBuild* qb) { return lxState(qb->stmt); }
