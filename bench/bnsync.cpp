/*
 * Puts a table of forwarders in front of the file operations in force and tallies syncs on the way
 * through. bnSyncInstall saves the old table in g_next and only then installs kCountingOps,
 * because every forwarder calls through g_next. cOpen records a handle's kind from its path, cSync
 * looks that kind up to choose a counter, and cClose drops it.
 */
#include "bench/bnsync.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "plat/plfile.h"

namespace {

const PlFileOps* g_next = nullptr;
// The kind of every file opened through the counter: true for a journal.
std::unordered_map<PlFile, bool> g_isJournal;
SyncTally g_counts;

// Only the last four characters decide, in either case: "a/b.jnl" is a journal, "b.jnl2" is not.
bool journalPath(const char* path) {
    const std::size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* ext = path + n - 4;
    return ext[0] == '.' && std::toupper(static_cast<unsigned char>(ext[1])) == 'J' &&
           std::toupper(static_cast<unsigned char>(ext[2])) == 'N' &&
           std::toupper(static_cast<unsigned char>(ext[3])) == 'L';
}

int cOpen(const char* path, unsigned mode, PlFile* out) {
    int rc = g_next->open(path, mode, out);
    if (rc == 0) g_isJournal[*out] = journalPath(path);
    return rc;
}
int cClose(PlFile f) {
    g_isJournal.erase(f);
    return g_next->close(f);
}
int cPread(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    return g_next->pread(f, buf, n, off, done);
}
int cPwrite(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    return g_next->pwrite(f, buf, n, off, done);
}
int cSize(PlFile f, std::int64_t* out) { return g_next->size(f, out); }
int cTruncate(PlFile f, std::int64_t len) { return g_next->truncate(f, len); }
int cSync(PlFile f) {
    // A handle the map does not hold counts as other.
    auto it = g_isJournal.find(f);
    if (it != g_isJournal.end() && it->second) ++g_counts.journal;
    else ++g_counts.other;
    return g_next->sync(f);
}
int cRemove(const char* path) { return g_next->remove(path); }
int cRename(const char* from, const char* to) { return g_next->rename(from, to); }

const PlFileOps kCountingOps = {cOpen, cClose, cPread, cPwrite, cSize, cTruncate, cSync, cRemove, cRename};

}  // namespace

void bnSyncInstall() {
    // A second install would save kCountingOps itself in g_next, and each forwarder would then
    // call itself without end.
    if (g_next != nullptr) return;
    g_next = plFileOps();
    plSetFileOps(&kCountingOps);
}

SyncTally bnSyncCounts() { return g_counts; }
