// Connection options: request kind 14 sets one, kind 15 reads one. Some
// live in the session block (autocommit, the date and time formats, the
// cursor mode, the system-mode bit, the trace letters), the others are the
// storage engine's, passed on with its option requests. Options that change
// the database as a whole need DBA authority while security is on.
#pragma once

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

// The longest text of option 1123 (the engine keeps 80 bytes with the
// terminator).
constexpr int SV_OPTION_TEXT_MAX = 79;

int svSetConnectOptionRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svGetConnectOptionRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
