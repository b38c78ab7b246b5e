// Internals shared by the buffer pool's source files: the recency list, the
// hash buckets and the request's held-page stack.
#pragma once
#include "eng/buf/buf.h"

struct db_act;

// Moves a frame to the most-recently-used end.
void bufPromote(BufPool* pool, cdbBuf* f);
// Moves a frame to the least-recently-used end.
void bufDemote(BufPool* pool, cdbBuf* f);
// Unlinks a frame from the bucket of its page number; false when it is not there.
bool bufUnhash(BufPool* pool, cdbBuf* f);
void bufHash(BufPool* pool, cdbBuf* f);
// Pushes a frame on the request's held-page stack.
int bufPush(db_act* act, cdbBuf* f);
// The start serial of the request's transaction (zero without one).
Serial bufTranStart(db_act* act);
