// The helpers of the index, key and storage statement generators.
#include "sql/cg/cgkeyint.h"

#include <cstring>

#include "sql/lx/lxnode.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace cgkey {

namespace {
constexpr const char* kSource = "sql/cg/cgkey";
}

// Callers count on this not returning: allocArray, for one, would otherwise go on to clear a null
// pointer.
void fail(SCMD* st, int code, int line, int v1, int v2) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

void* allocArray(SCMD* st, std::size_t size) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->exhp);
    if (rc != 0) fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(size), rc);
    // The generators rely on the zeros for fields they do not set.
    std::memset(p, 0, size);
    return p;
}

void* allocNode(SCMD* st, std::size_t size, int code) {
    void* p = allocArray(st, size);
    // The code goes into the first two bytes, so each record allocated this way must begin with
    // its header.
    static_cast<std::int16_t*>(p)[0] = static_cast<std::int16_t>(code);
    return p;
}

void copyName(SCMD* st, char* field, const pn_t* leaf, int n, bool zeroFill) {
    if (leaf == nullptr) {
        std::memset(field, zeroFill ? 0 : ' ', static_cast<std::size_t>(n));
        return;
    }
    const char* text = pnText(leaf);
    // The scan is bounded, so it stops even when no terminator is found.
    const std::size_t len = strnlen(text, PN_NAME_MAX + 1);
    // A name of exactly n characters fits, because the field has no terminator.
    if (len > static_cast<std::size_t>(n)) {
        svFormatErrorText2(st, ": %.*s", n, text);
        fail(st, ERR_INV_NAME, __LINE__, static_cast<int>(len), n);
    }
    utStrPadCopy(field, text, n, ' ');
}

// Copies all eight bytes, padding included.
void currentUser(SCMD* st, char* field) { std::memcpy(field, st->session->userName, 8); }

int listLength(const pn_t* head) {
    int n = 0;
    // Follows the sibling links; a null head gives 0.
    for (const pn_t* p = head; p != nullptr; p = p->next) ++n;
    return n;
}

}  // namespace cgkey
