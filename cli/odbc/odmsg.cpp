// The MessageBlock of a new connection.
#include "cli/odbc/odmsg.h"

#include "cli/net/netmsg.h"
#include "ut/src/uterrno.h"

int apiNewMessageBlock(Heap* heap, MessageBlock** out) {
    void* mem = nullptr;
    int rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(MessageBlock), &mem, nullptr);
    if (rc != RTN_OK) return rc;
    auto* b = static_cast<MessageBlock*>(mem);
    // A zeroed block is ready for a connect, except that no socket is open.
    b->tcp.socket = -1;
    *out = b;
    return RTN_OK;
}
