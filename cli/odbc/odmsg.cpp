// The MessageBlock of a new connection.
#include "cli/odbc/odmsg.h"

#include "cli/net/netmsg.h"
#include "ut/src/uterrno.h"

// Takes the memory from the heap's session level, then initialises it; on failure the heap's code
// is returned and *out stays untouched.
int apiNewMessageBlock(Heap* heap, MessageBlock** out) {
    void* mem = nullptr;
    int rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(MessageBlock), &mem, nullptr);
    if (rc != RTN_OK) return rc;
    auto* b = static_cast<MessageBlock*>(mem);
    netInitBlock(b);
    *out = b;
    return RTN_OK;
}
