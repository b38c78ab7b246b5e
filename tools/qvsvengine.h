// The entry points of the SQL engine library that the stand-in server links
// against, declared with the very types that the in-process transport binds
// them by.
#pragma once

#include "cli/net/netentry.h"

extern "C" {
NetSqlCallEntry sqlCall;
NetAllocDcbEntry sviAllocDCB;
NetFreeDcbEntry sviFreeDCB;
}
