// Lock files: the mark that one process holds a resource (a started
// database) for as long as it runs. The lock is an exclusive flock on the
// file, so the system releases it when the holder dies, however it dies;
// the file itself may stay behind and means nothing without the lock.
#pragma once
#include "plat/plapi.h"

// The answer of plLockTake when another holder has the lock.
constexpr int PL_LOCK_BUSY = -1;

// Creates the file when missing and takes its lock without waiting: 0 and
// the handle in *fd, PL_LOCK_BUSY when someone else (another process, or
// another handle of this one) holds it, else the errno of the failure.
PL_API int plLockTake(const char* path, int* fd);
// Releases a lock taken by plLockTake and closes its handle; -1 is ignored.
PL_API void plLockRelease(int fd);
// Whether someone holds the lock of path (a missing file is not held).
PL_API bool plLockHeld(const char* path);
