// The MessageBlock of a new connection, made in the connection's heap.
#pragma once

#include "ut/src/utmem.h"

struct MessageBlock;

// A zeroed MessageBlock at the heap's session level. 0 or the heap's code.
int apiNewMessageBlock(Heap* heap, MessageBlock** out);
