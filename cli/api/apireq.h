// The one way every sender of the library talks to the engine: a request
// header with its body pieces, the flush, one armed read of the reply header
// (and of the ErrorBlock of a failure into the handle's record), and the
// classes of the reply code that every sender applies afterwards.
#pragma once
#include <cstdint>
#include <span>

#include "cli/net/netproto.h"

struct CDCB;
struct MessageBlock;

// One piece of a request body; in-process it is handed over by reference,
// so it must stay valid until the exchange returns.
struct ApiPiece {
    const void* data;
    std::int32_t length;
};

// Reads what follows a reply header (and its ErrorBlock) behind the same
// armed read; called only when netReplyCarriesBody allows more for the
// request's kind and the reply's code. A read failure thrown from here ends
// the exchange as a transport failure. Returns 0 or a code that becomes the
// exchange's result.
using ApiReplyTail = int (*)(MessageBlock* mb, const ReplyHeader& head, void* ctx);

// Sends req (with body) on the CDCB's MessageBlock and reads the reply header
// into *reply. A code of 100 or more brings its ErrorBlock into the record of
// handle (the CDCB or a statement of it; null: none), with the code, and into
// the MessageBlock's record. A failed flush or read makes the connection
// lost: the result is apiConnLost's. Otherwise the reply's code (or tail's
// non-zero result).
int apiExchange(CDCB* c, void* handle, const RequestHeader& req, std::span<const ApiPiece> body,
                ReplyHeader* reply, ApiReplyTail tail = nullptr, void* ctx = nullptr);

// The classes of a reply code: 10000-19999 (the engine rolled back, or for
// 10027 rolled back to a savepoint) release the pending results of every
// statement of the connection and move executed statements back as a roll
// back does; 20000 and more make the connection lost, once.
// Returns code, or apiConnLost's result.
int apiClassCode(CDCB* c, int code);
