// Runs one system's share of the benchmark in a child process of its own,
// so that its peak resident memory (getrusage) is its own and not the sum
// of every system run before it in the same process.
#pragma once
#include <functional>
#include <vector>

#include "bench/bnwork.h"

// What one system did in one workload. Plain data: it crosses the pipe
// from the child as it is.
struct Measure {
    bool ran = false;
    bool skipped = false;    // the system cannot do this workload yet
    double seconds = 0;
    long answer = 0;         // rows read or changed, or a digest of the answer
    long commits = 0;
    SyncTally syncs;
    long peakKb = 0;         // the child's peak resident memory after the workload
    char note[120] = {};     // why it was skipped
};

// The child's peak resident memory so far, in KiB.
long bnPeakKb();

// Forks and runs work in the child, which hands each workload's measure to
// report as the workload ends; the parent gets them in order. The child
// reports its own failures on stderr; false when it failed or died, with
// the measures it sent before.
using BnReport = std::function<void(const Measure&)>;
bool bnRunInChild(const std::function<void(const BnReport&)>& work, std::vector<Measure>* out);
