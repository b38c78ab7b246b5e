// The MessageBlock of a new connection. Until the message layer is linked in,
// a connection has none.
#include "cli/odbc/odmsg.h"

#include "ut/src/uterrno.h"

int apiNewMessageBlock(Heap* /*heap*/, MessageBlock** out) {
    *out = nullptr;
    return RTN_OK;
}
