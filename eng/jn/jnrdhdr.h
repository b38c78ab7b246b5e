// Reading record headers for the recovery passes and the record dump, with
// every link taken from the journal checked first: at a restart the journal
// files are untrusted, and a damaged record, block or address must give a
// code, never a crash or a read of something that is no journal block.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"
#include "eng/jn/jnrec.h"

// The least stamp a journal block may carry (1979-12-30 00:00:00).
constexpr Serial JN_LEAST_STAMP = {SERIAL_MIN_VALID, 0};
// Room for the longest record header of any type.
constexpr int JN_MAX_HDR = 68;

// Whether addr names a journal block of this journal (file below the file
// count, block 12 to N-1).
bool jnAddrValid(const JournalControl* jc, JournalAddress addr);
// Whether off can start a record in a block.
inline bool jnOffValid(int off) { return off >= JN_PAYLOAD_OFF && off < JN_PAYLOAD_END; }

// The 24 common bytes of the record at (blk, off), checked: a block or
// offset that cannot hold a record is 30015; type 0-22 and slot 0-239, else
// 30002 with block, offset and the value; a length shorter than the type's
// header is 30002 too. hdr must hold JN_MAX_HDR bytes.
int jnReadBaseHeader(db_act* act, JournalAddress blk, int off, unsigned char* hdr, JnRecHead* head);
// The same, then the rest of the type's header.
int jnReadHeader(db_act* act, JournalAddress blk, int off, unsigned char* hdr, JnRecHead* head);
