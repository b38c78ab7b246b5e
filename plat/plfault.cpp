/*
 * Simulates a power loss under the file layer by replacing its table of operations. Writes go
 * straight to the real file, but the bytes they replace are kept until a sync makes them durable.
 * A loss rewinds each file to its last durable state and may then put back some of the unsynced
 * sectors, whole or torn. After it the operations fail with EIO until a reset, an install or a
 * removal. One mutex guards the shared state, and the test's hook is called with that mutex
 * released so that it can call back in.
 */
#include "plat/plfault.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/plfile.h"

namespace {

constexpr std::int64_t kSector = 512;

// One write not yet made durable: where it went and the bytes it replaced
// (fewer than its length when it reached past the end of the file).
struct PendingWrite {
    std::int64_t off;
    std::size_t len;
    std::vector<unsigned char> old;
};

// Kept by path and not by descriptor, so unsynced writes and counts outlive a close and are found
// again on reopening.
struct FileState {
    std::string path;
    std::int64_t syncedSize = 0;   // the file's size as the disk knows it
    std::vector<PendingWrite> pending;
    long syncs = 0;
    long writes = 0;
    long long bytes = 0;
};

struct FaultState {
    std::mutex mu;
    const PlFileOps* prev = nullptr;
    bool installed = false;
    bool down = false;
    // Writes and syncs of all tracked files share this one number, which is passed to the hook.
    long events = 0;
    bool hasPlan = false;
    std::string planPath;
    PlFaultPlan plan{};
    PlFaultHook hook = nullptr;
    void* hookCtx = nullptr;
    std::vector<std::pair<std::string, std::int64_t>> units;   // atomic write units by path part
    std::map<std::string, std::unique_ptr<FileState>> byPath;
    // Points into states owned by byPath, so entries here must go whenever their state does.
    std::unordered_map<PlFile, FileState*> byFd;
};

FaultState& st() {
    static FaultState s;
    return s;
}

// Calls go to the system table and not to plFileOps(), which is this module's own table while
// installed and would recurse.
const PlFileOps& sys() { return *plSystemFileOps(); }

bool pathMatches(const std::string& path, const std::string& part) {
    return part.empty() || path.find(part) != std::string::npos;
}

FileState* stateOf(FaultState& s, PlFile f) {
    auto it = s.byFd.find(f);
    return it == s.byFd.end() ? nullptr : it->second;
}

// Repeats short reads until n bytes or the end of the file; got below n with status 0 means the
// file ended.
int readAll(PlFile f, unsigned char* buf, std::size_t n, std::int64_t off, std::size_t* got) {
    *got = 0;
    while (*got < n) {
        std::size_t step = 0;
        int rc = sys().pread(f, buf + *got, n - *got, off + static_cast<std::int64_t>(*got), &step);
        if (rc != 0) return rc;
        if (step == 0) break;
        *got += step;
    }
    return 0;
}

int writeAll(PlFile f, const unsigned char* buf, std::size_t n, std::int64_t off) {
    std::size_t put = 0;
    while (put < n) {
        std::size_t step = 0;
        int rc = sys().pwrite(f, buf + put, n - put, off + static_cast<std::int64_t>(put), &step);
        if (rc != 0) return rc;
        // A write that makes no progress without an error would otherwise loop forever.
        if (step == 0) return EIO;
        put += step;
    }
    return 0;
}

// Puts one file back the way a power loss would leave it; sector is the
// file's unit of atomic writes.
int loseFile(FileState& fs, PlFaultLoss loss, std::mt19937& rng, std::int64_t sector) {
    if (fs.pending.empty()) return 0;
    PlFile f = PL_NO_FILE;
    int rc = sys().open(fs.path.c_str(), PL_OPEN_RW, &f);
    if (rc != 0) {   // gone meanwhile: nothing left to lose
        fs.pending.clear();
        return 0;
    }
    std::int64_t size = 0;
    rc = sys().size(f, &size);

    // The sectors the unsynced writes touched, as they are now.
    std::set<std::int64_t> sectors;
    for (const PendingWrite& w : fs.pending) {
        if (w.len == 0) continue;
        // With 512-byte sectors, 20 bytes at 500 end at byte 519 and so touch sectors 0 and 1.
        for (std::int64_t s = w.off / sector; s <= (w.off + static_cast<std::int64_t>(w.len) - 1) / sector; ++s)
            sectors.insert(s);
    }
    std::map<std::int64_t, std::vector<unsigned char>> now;
    // The new contents must be read before the undo below overwrites them. A plain drop keeps none
    // of them, so it skips this.
    if (rc == 0 && loss != PL_FAULT_DROP) {
        for (std::int64_t s : sectors) {
            std::vector<unsigned char> b(static_cast<std::size_t>(sector));
            std::size_t got = 0;
            rc = readAll(f, b.data(), b.size(), s * sector, &got);
            if (rc != 0) break;
            // The last sector may be cut short by the end of the file; keeping the real length
            // stops a later write from growing the file.
            b.resize(got);
            now[s] = std::move(b);
        }
    }
    // Back to the durable state: undo the writes newest first.
    for (auto it = fs.pending.rbegin(); rc == 0 && it != fs.pending.rend(); ++it)
        if (!it->old.empty()) rc = writeAll(f, it->old.data(), it->old.size(), it->off);

    // The file's final length: the durable size, raised by each sector kept past it. With 1024
    // durable bytes and sectors 2 and 3 written, keeping only sector 3 gives 2048 with zeros in
    // sector 2; keeping only sector 2 gives 1536.
    std::int64_t keepEnd = fs.syncedSize;
    if (rc == 0 && loss != PL_FAULT_DROP) {
        for (auto& [s, b] : now) {
            if (b.empty()) continue;
            unsigned fate = rng() % (loss == PL_FAULT_GARBLE ? 3 : 2);   // 0 old, 1 new, 2 torn
            if (fate == 0) {
                // Never written: what lies past the durable end reads as zeros
                // should a later sector extend the file over it.
                std::int64_t from = std::max(s * sector, fs.syncedSize);
                std::int64_t to = s * sector + static_cast<std::int64_t>(b.size());
                if (from < to) {
                    std::vector<unsigned char> z(static_cast<std::size_t>(to - from), 0);
                    rc = writeAll(f, z.data(), z.size(), from);
                    if (rc != 0) break;
                }
                continue;
            }
            if (fate == 2) {
                // Bytes before the cut are the new ones and the rest are random. The cut is below
                // the size, so at least one byte is drawn again.
                std::size_t cut = rng() % b.size();
                for (std::size_t i = cut; i < b.size(); ++i) b[i] = static_cast<unsigned char>(rng());
            }
            rc = writeAll(f, b.data(), b.size(), s * sector);
            if (rc != 0) break;
            keepEnd = std::max(keepEnd, s * sector + static_cast<std::int64_t>(b.size()));
        }
    }
    // Undoing a write that extended the file restores no bytes there, so the extension has to be
    // cut off here.
    if (rc == 0 && size > keepEnd) rc = sys().truncate(f, keepEnd);
    if (rc == 0) rc = sys().sync(f);
    sys().close(f);
    fs.pending.clear();
    fs.syncedSize = std::min(size, keepEnd);
    return rc;
}

// The caller holds the mutex. Files and sectors are visited in sorted order, so the same stream
// number over the same writes gives the same damage. One file's failure does not stop the others;
// the first error is returned.
int powerLossLocked(FaultState& s, PlFaultLoss loss, std::uint32_t stream) {
    std::mt19937 rng(stream);
    int first = 0;
    for (auto& [path, fs] : s.byPath) {
        std::int64_t unit = kSector;
        // The first unit whose path part matches wins, in the order they were set, so a narrower
        // part must be set before a wider one.
        for (const auto& [part, bytes] : s.units) {
            if (path.find(part) != std::string::npos) {
                unit = bytes;
                break;
            }
        }
        int rc = loseFile(*fs, loss, rng, unit);
        if (first == 0) first = rc;
    }
    s.down = true;
    return first;
}

// Must be called without the mutex, which is not recursive: a hook that calls plFaultPowerLoss
// would otherwise deadlock. The hook is copied under the lock and run after it.
void callHook(PlFaultEvent ev, const std::string& path, long no) {
    FaultState& s = st();
    PlFaultHook hook;
    void* ctx;
    {
        std::lock_guard<std::mutex> g(s.mu);
        hook = s.hook;
        ctx = s.hookCtx;
    }
    if (hook) hook(ctx, ev, path.c_str(), no);
}

int fOpen(const char* path, unsigned mode, PlFile* out) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.down) {
        *out = PL_NO_FILE;
        return EIO;
    }
    int rc = sys().open(path, mode, out);
    if (rc != 0) return rc;
    std::unique_ptr<FileState>& fs = s.byPath[path];
    if (!fs) {
        fs = std::make_unique<FileState>();
        fs->path = path;
        std::int64_t size = 0;
        // What a file holds when first opened counts as already durable.
        if (sys().size(*out, &size) == 0) fs->syncedSize = size;
    }
    // Truncating on open counts as durable at once, so a later loss cannot bring the old contents
    // back.
    if (mode & PL_OPEN_TRUNC) {
        fs->pending.clear();
        fs->syncedSize = 0;
    }
    s.byFd[*out] = fs.get();
    return 0;
}

int fClose(PlFile f) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.byFd.erase(f);   // the file's unsynced writes stay exposed to a loss
    int rc = sys().close(f);
    // The descriptor is really closed even after a loss, so it does not leak, though the caller
    // sees EIO.
    return s.down ? EIO : rc;
}

int fPread(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    FaultState& s = st();
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.down) {
            *done = 0;
            return EIO;
        }
    }
    // Reads come from the real file and so see unsynced writes, as they would through a system's
    // cache.
    return sys().pread(f, buf, n, off, done);
}

int fPwrite(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    FaultState& s = st();
    std::string path;
    long no;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.down) {
            *done = 0;
            return EIO;
        }
        FileState* fs = stateOf(s, f);
        // A descriptor with no state, such as one opened before the last reset, is passed through
        // without an event or a record.
        if (!fs) return sys().pwrite(f, buf, n, off, done);
        path = fs->path;
        no = ++s.events;
    }
    callHook(PL_FAULT_EV_WRITE, path, no);

    std::lock_guard<std::mutex> g(s.mu);
    *done = 0;
    // The hook ran unlocked and may have caused a loss or removed the file, so both the flag and
    // the state are looked up again.
    if (s.down) return EIO;
    FileState* fs = stateOf(s, f);
    if (!fs) return sys().pwrite(f, buf, n, off, done);
    std::int64_t size = 0;
    int rc = sys().size(f, &size);
    if (rc != 0) return rc;
    PendingWrite w{off, 0, {}};
    // Only bytes inside the file can be saved: 300 bytes at 900 in a file of 1000 save 100, and a
    // write at the end saves none.
    if (off < size) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size - off));
        w.old.resize(want);
        std::size_t got = 0;
        rc = readAll(f, w.old.data(), want, off, &got);
        if (rc != 0) return rc;
        w.old.resize(got);
    }
    rc = sys().pwrite(f, buf, n, off, done);
    // After a short write only the part that reached the file is recorded, and the saved bytes are
    // trimmed to match.
    if (*done > 0) {
        w.len = *done;
        if (w.old.size() > w.len) w.old.resize(w.len);
        fs->pending.push_back(std::move(w));
        fs->writes += 1;
        fs->bytes += static_cast<long long>(*done);
    }
    return rc;
}

int fSize(PlFile f, std::int64_t* out) {
    FaultState& s = st();
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.down) return EIO;
    }
    return sys().size(f, out);
}

int fTruncate(PlFile f, std::int64_t len) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.down) return EIO;
    int rc = sys().truncate(f, len);
    FileState* fs = stateOf(s, f);
    // Clearing the record is right only because of the sync: the saved bytes could otherwise
    // restore data beyond the new end.
    if (rc == 0 && fs) {
        // A truncation reaches the disk with everything written before it.
        rc = sys().sync(f);
        fs->pending.clear();
        fs->syncedSize = len;
    }
    return rc;
}

int fSync(PlFile f) {
    FaultState& s = st();
    std::string path;
    long no;
    bool lose = false;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.down) return EIO;
        FileState* fs = stateOf(s, f);
        if (!fs) return sys().sync(f);
        path = fs->path;
        no = ++s.events;
        fs->syncs += 1;
        // Syncs are counted per file, so syncNo 3 strikes at the third sync of a matching path; 0
        // turns the plan off.
        lose = s.hasPlan && s.plan.syncNo > 0 && fs->syncs == s.plan.syncNo && pathMatches(path, s.planPath);
    }
    callHook(PL_FAULT_EV_SYNC, path, no);
    std::unique_lock<std::mutex> g(s.mu);
    if (s.down) return EIO;
    if (lose) {
        // The loss comes in place of the sync, so the writes it would have saved are still
        // pending. It hits all tracked files, not just this one.
        powerLossLocked(s, s.plan.loss, s.plan.stream);
        long lostNo = s.events;
        // Released by hand because callHook takes the same mutex.
        g.unlock();
        callHook(PL_FAULT_EV_LOST, path, lostNo);
        return EIO;
    }
    FileState* fs = stateOf(s, f);
    int rc = sys().sync(f);
    if (rc == 0 && fs) {
        fs->pending.clear();
        std::int64_t size = 0;
        if (sys().size(f, &size) == 0) fs->syncedSize = size;
    }
    return rc;
}

// A removal takes effect for good at once; a later loss does not bring the file back.
int fRemove(const char* path) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.down) return EIO;
    int rc = sys().remove(path);
    if (rc == 0) {
        auto it = s.byPath.find(path);
        if (it != s.byPath.end()) {
            // Open descriptors keep writing to the unlinked file: no longer
            // anything a loss could put back under this name.
            for (auto fd = s.byFd.begin(); fd != s.byFd.end();)
                fd = fd->second == it->second.get() ? s.byFd.erase(fd) : std::next(fd);
            // Must come after the descriptors above are dropped, since they are compared with this
            // state's address.
            s.byPath.erase(it);
        }
    }
    return rc;
}

int fRename(const char* from, const char* to) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.down) return EIO;
    int rc = sys().rename(from, to);
    if (rc == 0) {
        auto old = s.byPath.find(to);
        if (old != s.byPath.end()) {
            for (auto fd = s.byFd.begin(); fd != s.byFd.end();)
                fd = fd->second == old->second.get() ? s.byFd.erase(fd) : std::next(fd);
            s.byPath.erase(old);
        }
        auto it = s.byPath.find(from);
        if (it != s.byPath.end()) {
            std::unique_ptr<FileState> fs = std::move(it->second);
            s.byPath.erase(it);
            // Only ownership moves and the state keeps its address, so open descriptors still find
            // it. The stored path must follow, as a loss reopens the file by it.
            fs->path = to;
            s.byPath[to] = std::move(fs);
        }
    }
    return rc;
}

const PlFileOps kFaultOps = {fOpen, fClose, fPread, fPwrite, fSize, fTruncate, fSync, fRemove, fRename};

// The caller holds the mutex. The plan and the hook are left alone, so a reset keeps them.
void clearLocked(FaultState& s) {
    s.units.clear();
    s.down = false;
    s.events = 0;
    s.byPath.clear();
    s.byFd.clear();
}

}  // namespace

void plFaultInstall() {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    clearLocked(s);
    s.hasPlan = false;
    s.hook = nullptr;
    s.hookCtx = nullptr;
    // A second install only clears the state; saving the table again would store this module's own
    // as the one to go back to.
    if (!s.installed) {
        s.prev = plSetFileOps(&kFaultOps);
        s.installed = true;
    }
}

void plFaultRemove() {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.installed) {
        plSetFileOps(s.prev);
        s.installed = false;
    }
    clearLocked(s);
    s.hasPlan = false;
    s.hook = nullptr;
}

void plFaultReset() {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    // Copied first because clearLocked empties the list. File counts restart at zero, so a plan
    // that stayed set can strike again.
    auto units = s.units;
    clearLocked(s);
    s.units = units;
}

void plFaultSetAtomicUnit(const char* pathPart, int bytes) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    // Anything but a positive multiple of 512 is ignored without notice: 4096 is taken, 1000 is
    // not. Installing clears the units, so set them afterwards.
    if (pathPart == nullptr || bytes < 512 || bytes % 512 != 0) return;
    s.units.emplace_back(pathPart, bytes);
}

void plFaultSetPlan(const PlFaultPlan* plan) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.hasPlan = plan != nullptr;
    if (plan) {
        s.plan = *plan;
        // Copying the text means the caller's string need not outlive this call.
        s.planPath = plan->pathPart ? plan->pathPart : "";
        s.plan.pathPart = nullptr;   // the copy in planPath is the one used
    }
}

void plFaultSetHook(PlFaultHook hook, void* ctx) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.hook = hook;
    s.hookCtx = ctx;
}

int plFaultPowerLoss(PlFaultLoss loss, std::uint32_t stream) {
    FaultState& s = st();
    int rc;
    long no;
    {
        std::lock_guard<std::mutex> g(s.mu);
        // A second loss before a reset does nothing and does not call the hook.
        if (s.down) return 0;
        rc = powerLossLocked(s, loss, stream);
        no = s.events;
    }
    callHook(PL_FAULT_EV_LOST, "", no);
    return rc;
}

bool plFaultIsDown() {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return s.down;
}

// A null or empty part sums over all tracked files. Counts follow a file through a rename but
// vanish when it is removed or replaced.
PlFaultCounts plFaultGetCounts(const char* pathPart) {
    FaultState& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    std::string part = pathPart ? pathPart : "";
    PlFaultCounts c{0, 0, 0, 0};
    for (auto& [path, fs] : s.byPath) {
        if (!pathMatches(path, part)) continue;
        c.syncs += fs->syncs;
        c.writes += fs->writes;
        c.bytesWritten += fs->bytes;
        c.unsyncedWrites += static_cast<long>(fs->pending.size());
    }
    return c;
}
