// Request kinds 16 and 18: the statistics and special-columns answers of a
// statement, described and run like a query (the first rows come with the
// reply; request 3 fetches the rest).
#pragma once
#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

int svStatisticsRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svSpecialColumnsRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
