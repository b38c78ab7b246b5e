// Counts the engine's flushes. Installed as the file operations table, it
// passes every call to the operations that were in force and counts each
// sync by the kind of file it is for (the journal files end in ".JNL").
#pragma once
#include "bench/bnwork.h"

// Installs the counter (once; later calls do nothing).
void bnSyncInstall();
// The flushes counted since the counter was installed.
SyncTally bnSyncCounts();
