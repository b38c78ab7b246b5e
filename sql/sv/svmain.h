// The request entry of the SQL engine library: sqlCall checks the request
// kind, passes the request to its handler through the request table, and
// classes the handler's result (a roll-back of the SQL side after 10000-19999
// but 10027, the session ended after 20000 and more). The invalid-request
// reply, the entry and leave hooks, and the library's load routines.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"
#include "sql/sv/svci.h"

// Every request handler: (session, message block, request header) -> the
// reply's code.
using SvHandler = int (*)(SDCB* session, MessageBlock* block, const RequestHeader* header);

constexpr int SV_REQUEST_KINDS = 21;   // kinds 0-20

// The handler of each request kind; kind 0 and the kinds whose handlers are
// not part of the library answer as invalid requests.
extern const SvHandler svRequestTable[SV_REQUEST_KINDS];

// Line of the constant reply to a request without a session.
constexpr int SV_NO_SESSION_LINE = 180;

extern "C" {

// Answers one request; always 0, the result is the reply's code. Lets no
// exception out: one that reaches it is answered with 6104 and ends the
// session.
SQL_API std::int32_t sqlCall(SDCB* session, MessageBlock* block, RequestHeader* header);

}  // extern "C"

// The reply of kind 0 and every refused request: 6102 in the session's
// reply, or without a session the constant reply of 6104.
int svInvalidRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);

// 0 lets a request of an in-process session run; anything else refuses it.
int svEnterHook();
void svLeaveHook();

// The library's attach routine (keeps the instance handle on reason 1) and
// exit routine; both answer 1. Nothing calls them: the loader initialises
// the library itself.
int LibMain(void* instance, int reason, void* reserved);
int WEP(int parameter);
