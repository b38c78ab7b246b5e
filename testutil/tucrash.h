// A crash harness: runs a scripted workload in a child process under the
// fault-injecting file layer and kills it at a chosen write or sync (before
// that write or sync happens), either as a process crash (SIGKILL: what was
// written stays) or as a power loss (unsynced writes dropped or torn, then
// SIGKILL). A fresh child then restarts from the files left behind and runs
// the checks, so a crash of the recovery itself is reported, not suffered.
//
// Kill points are drawn from a stream over the events counted by one dry run;
// a report line names the point, event, kind and stream so it can be replayed
// (TESSARIN_CRASH_EVENT, TESSARIN_CRASH_KIND, TESSARIN_CRASH_STREAM).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a crash point leaves behind.
enum TuCrashKind : int {
    TU_CRASH_KILL = 0,     // process killed; the system keeps every write
    TU_CRASH_DROP = 1,     // power lost; unsynced writes gone
    TU_CRASH_TEAR = 2,     // power lost; each unsynced sector old or new
    TU_CRASH_GARBLE = 3,   // power lost; unsynced sectors may hold garbage
    TU_CRASH_SOUND = 4,    // drawn per point among KILL, DROP and TEAR
};

// The state a workload and its check see. Each crash point runs in a fresh
// directory. stream is the run's, for the workload's random choices (record
// sizes, say): the same for the dry run and every point, so that a workload
// meets the same events each time and the points drawn fall inside it.
struct TuCrashCtx {
    std::string dir;
    int point = 0;                   // 0 for the dry run
    std::uint32_t stream = 0;
    std::vector<std::string> notes;  // for the check: what the workload noted
    int noteFd = -1;

    // Records a line that survives the kill (an acknowledged commit, say):
    // written straight to the parent, so it is there exactly when the
    // workload got past the point where it noted it.
    void note(const std::string& line) const;
    std::string file(const std::string& name) const { return dir + "/" + name; }
};

// Each callback returns "" for success or a text saying what went wrong.
struct TuCrashJob {
    std::function<std::string(TuCrashCtx&)> setup;      // child, before any kill point
    std::function<std::string(TuCrashCtx&)> workload;   // child, under the fault layer
    std::function<std::string(TuCrashCtx&)> check;      // another child, plain files
};

struct TuCrashOptions {
    int points = 20;
    std::uint32_t stream = 1;
    TuCrashKind kind = TU_CRASH_SOUND;
    long onlyEvent = 0;    // replay just this event (and kind) when non-zero
    // Garbling power losses drawn after the points of kind, from a stream of
    // their own; none when a kind or an event is asked for.
    int garblePoints = 0;
};

// CI's bounded run unless the environment asks otherwise:
// TESSARIN_CRASH_POINTS, TESSARIN_CRASH_STREAM, TESSARIN_CRASH_KIND (0-4),
// TESSARIN_CRASH_EVENT. Without a kind asked for, half as many garbling
// points (at least 4) follow the sound ones.
TuCrashOptions tuCrashOptionsFromEnv(int ciPoints, std::uint32_t ciStream = 1);

struct TuCrashReport {
    long events = 0;       // writes and syncs of the dry run
    int points = 0;
    int crashed = 0;       // children that died at their point
    int finished = 0;      // children that ended before their point
    std::vector<std::string> failures;
};

// Runs the dry run and every crash point; failures collect in the report.
TuCrashReport tuCrashRun(const TuCrashJob& job, const TuCrashOptions& opt);
// The report's failures as one text (empty when none), for a test message.
std::string tuCrashSummary(const TuCrashReport& r);
