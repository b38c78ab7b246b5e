// Reading journal records back: from the ring buffer while it still holds
// the block, else from the journal file, checking every block touched.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Reads length bytes of the record that starts in block, from position pos
// (the record's blocks joined: 16-503 in the first block, 504 the first
// payload byte of the next). 30015 for a block no longer in the journal,
// 30003 for a damaged block, 30004 for a read beyond a block's data.
int jnRead(db_act* act, JournalAddress block, int pos, int length, void* dest);
