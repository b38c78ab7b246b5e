// The entry points of the SQL engine library that the stand-in server links
// against, with the types that the in-process transport binds them by.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"

extern "C" {
std::int32_t sqlCall(void* session, MessageBlock* block, RequestHeader* header);
std::int32_t sviAllocDCB(void** session);
std::int32_t sviFreeDCB(void* session);
}
