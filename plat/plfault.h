// A fault-injecting double of the file services, for crash tests. Installed
// as the file operations table, it passes every call to the system but keeps,
// per file, the writes that no sync has made durable yet (with the bytes they
// overwrote). A simulated power loss then takes those writes back (drop) or
// leaves each touched 512-byte sector old, new or torn (garble), as a disk
// cache that loses power would. After the loss the "machine is off": every
// file call fails with EIO until plFaultReset.
//
// Truncation, removal and renaming count as durable at once. Files opened
// before the double was installed are passed through and never tracked.
#pragma once
#include <cstdint>

#include "plat/plapi.h"

// What a power loss leaves of the writes no sync made durable. DROP and TEAR
// keep to what sound media promise (a 512-byte sector is written whole or
// not at all); GARBLE breaks even that, for tests that damaged files are
// refused cleanly: it may destroy bytes that an earlier sync made durable
// when they share a sector with an unsynced write.
enum PlFaultLoss : int {
    PL_FAULT_DROP = 0,     // every unsynced write is lost
    PL_FAULT_TEAR = 1,     // each touched sector is left old or new
    PL_FAULT_GARBLE = 2,   // each touched sector is left old, new or torn
};

enum PlFaultEvent : int {
    PL_FAULT_EV_WRITE = 1,   // before a write is passed on
    PL_FAULT_EV_SYNC = 2,    // before a sync is passed on
    PL_FAULT_EV_LOST = 3,    // after a power loss was applied
};

// When the power fails by itself: at the syncNo-th sync (1 = the first) of
// any one file whose path contains pathPart (nullptr or "" = every file).
// That sync is not performed; it fails with EIO. syncNo 0 = never.
struct PlFaultPlan {
    const char* pathPart;
    int syncNo;
    PlFaultLoss loss;
    std::uint32_t stream;   // chooses the sectors' fates when garbling
};

// Called before each write and sync (and after a loss) with a running count
// of the write and sync events since the last reset (starting at 1); a crash
// harness kills the process from here at a chosen event.
using PlFaultHook = void (*)(void* ctx, PlFaultEvent ev, const char* path, long eventNo);

struct PlFaultCounts {
    long syncs;
    long writes;
    long long bytesWritten;
    long unsyncedWrites;   // writes a power loss would affect now
};

// Installs the double as the file operations and clears all its state (plan,
// hook, counts, tracked files, the off state).
PL_API void plFaultInstall();
// Restores the operations that were in force before plFaultInstall.
PL_API void plFaultRemove();
// Clears the tracked files, counts and the off state; keeps plan and hook.
PL_API void plFaultReset();
// Sets the plan (nullptr: no planned loss).
PL_API void plFaultSetPlan(const PlFaultPlan* plan);
PL_API void plFaultSetHook(PlFaultHook hook, void* ctx);
// Loses the power now. 0, or the first errno met while putting sectors back.
PL_API int plFaultPowerLoss(PlFaultLoss loss, std::uint32_t stream);
// Whether a power loss has happened since the last reset.
PL_API bool plFaultIsDown();
// Files whose path contains pathPart are written whole in units of bytes (a
// multiple of 512) rather than 512-byte sectors: a power loss leaves each
// touched unit old, new or torn as a whole. For a store that writes its pages
// atomically by other means, or media with larger sectors. Cleared by
// plFaultInstall; the first matching entry counts.
PL_API void plFaultSetAtomicUnit(const char* pathPart, int bytes);
// Totals over the tracked files whose path contains pathPart (nullptr: all).
PL_API PlFaultCounts plFaultGetCounts(const char* pathPart);
