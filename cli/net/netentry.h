// The three entry points of the SQL engine library, as one type each. The
// engine declares its definitions with these types and the client library
// and the stand-in server call them through pointers of the same types, so
// that a call through a bound pointer has exactly the type of the function
// it reaches. The session block is opaque on the client side: it is only
// handed back to the engine.
#pragma once
#include <cstdint>

struct SDCB;
struct MessageBlock;
struct RequestHeader;

// sqlCall: answers one request; always 0, the result is the reply's code.
using NetSqlCallEntry = std::int32_t(SDCB* session, MessageBlock* block, RequestHeader* header);
// sviAllocDCB: a new session block through out; 0 or an error code.
using NetAllocDcbEntry = std::int32_t(SDCB** out);
// sviFreeDCB: ends the session when it has not ended yet and frees the block.
using NetFreeDcbEntry = std::int32_t(SDCB* session);

using NetSqlCallFn = NetSqlCallEntry*;
using NetAllocDcbFn = NetAllocDcbEntry*;
using NetFreeDcbFn = NetFreeDcbEntry*;
