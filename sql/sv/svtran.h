// The SQL side's roll-back after the engine has aborted a transaction
// (a result of class 10000-19999): every statement's executor tree closed
// and its per-request memory released, the transaction level of the
// session heap and the named savepoints dropped, the descriptors loaded
// during the transaction forgotten. No engine request is sent.
#pragma once

#include "sql/lx/lxsess.h"

void svAbortTranAfterError(SDCB* session);
