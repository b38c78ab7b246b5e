// Long values of catalog rows (constraint texts and compiled constraints,
// view trees and texts), stored through the engine's blob requests under
// one put id per operation, which the operation's result closes: kept on
// success, discarded on failure. This serves the catalog until the
// executor's long-value routines take it over.
#pragma once
#include <cstdint>

struct SDCB;

// Stores len bytes as a long value of system table r; lv (20 bytes) gets
// the value's descriptor (its id, then its length), all zero for an empty
// value. *putId 0 starts a new put id, which the engine gives back.
int scaPutLong(SDCB* s, int r, const void* data, int len, unsigned char* lv, std::int32_t* putId);
// Closes the put id by the operation's result: kept when it is below 99,
// discarded below 10000, left alone at 1008 and from 10000 on (the
// transaction's end settles it). Returns result, or the close's failure.
int scaFreeLongs(SDCB* s, int result, std::int32_t* putId);
// Reads the whole long value lv (a row's descriptor) of table r into out
// (room bytes); *len its length. 809 when it does not fit.
int scaGetLong(SDCB* s, int r, const unsigned char* lv, unsigned char* out, int room, int* len);
