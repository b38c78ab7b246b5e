// Environment and connection handles: the process-wide environment record,
// and the allocation and release of connection control blocks. The SQL*
// calls of this module are declared in the public header.
#pragma once
#include <cstdint>

#include "cli/odbc/odblk.h"

// A new CDCB for a connection handle of the environment record: its own heap,
// the CDCB and its MessageBlock at the heap's session level, the defaults of
// the connection options. 5102 for a record whose mark is wrong, 5308 for a
// missing out, or the heap's code.
int apiAllocDCB(EnvRecord* env, CDCB** out);

// Releases a CDCB: its statements, its MessageBlock and its heap. The password
// is cleared first. 5103 for a block that is no live CDCB; 5310 while it is
// connected.
int apiFreeDCB(CDCB* cdcb);

// The head of the process-wide list of environment records (null when no
// environment handle exists).
EnvRecord* apiEnvList();

// The ODBC return of the four handle calls, which map their codes
// themselves: 0 success, 5102 invalid handle, 1-98 success with information,
// anything else an error.
std::int16_t apiHandleReturn(int code);

// The ODBC return of a connection call: -2 for 5103, else the code mapped
// through apiRetCode on the CDCB and stored as the handle's last code.
std::int16_t apiDbcReturn(HdbcBlock* hdbc, CDCB* cdcb, int code);
