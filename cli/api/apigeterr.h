// SQLError's body: reports a handle's own error record, then the messages of
// the engine's queue for it, one per call, then "no more errors".
#pragma once
#include <cstdint>

struct CCMD;
struct CDCB;
struct EnvRecord;

// The next error of the statement if one is given, else of the CDCB if one is
// given, else of the environment record. Outputs as SQLError's (null outs are
// not written; the message is cut to size - 1 and terminated; *length gets
// the whole message's length). 0; 41 when nothing is left; 64 when the
// message was cut; 5104, 5103, 5102 for a handle that is not live; 5327 for a
// negative size (nothing consumed); 5301 for a fetched queue with indexes
// outside 0-63; a lookup failure; or the code of the queue request.
int apiGetError(EnvRecord* env, CDCB* cdcb, CCMD* stmt, char* sqlState, std::int32_t* native,
                char* message, std::int16_t size, std::int16_t* length);

// Mode 1 of a CDCB or statement: asks the engine for the handle's queue
// (request kind 17) and loads it. 0 with *code the first entry's code, 41
// when there is none, or a failure code.
int apiFetchQueue(CDCB* cdcb, CCMD* stmt, int* code);
