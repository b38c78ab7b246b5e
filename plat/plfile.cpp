/*
 * Carries file work to POSIX calls through a table of function pointers that can be swapped. The
 * plFile functions call whatever g_ops points at, which is the system table until plSetFileOps
 * changes it. Failed system calls are turned into their errno value, so 0 means success.
 * plFileRead and plFileWrite add the loops that complete short transfers. plFileExists and
 * plIsDirectory ask stat directly, so a replaced table has no effect on them.
 */
#include "plat/plfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int sysOpen(const char* path, unsigned mode, PlFile* out) {
    // Anything without PL_OPEN_RW opens read-only; PL_OPEN_READ itself is not tested. The umask
    // still narrows the 0666 given to a new file.
    int flags = (mode & PL_OPEN_RW) ? O_RDWR : O_RDONLY;
    if (mode & PL_OPEN_CREATE) flags |= O_CREAT;
    if (mode & PL_OPEN_EXCL) flags |= O_EXCL;
    if (mode & PL_OPEN_TRUNC) flags |= O_TRUNC;
    flags |= O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *out = PL_NO_FILE;
        return errno;
    }
    *out = fd;
    return 0;
}

// Not retried after EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just opened.
int sysClose(PlFile f) { return ::close(f) == 0 ? 0 : errno; }

// Makes one transfer, which may be short; 0 bytes with result 0 means end of file. Only a signal's
// interruption is retried here.
int sysPread(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    ssize_t r;
    do {
        r = ::pread(f, buf, n, static_cast<off_t>(off));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        *done = 0;
        return errno;
    }
    *done = static_cast<std::size_t>(r);
    return 0;
}

int sysPwrite(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    ssize_t r;
    do {
        r = ::pwrite(f, buf, n, static_cast<off_t>(off));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        *done = 0;
        return errno;
    }
    *done = static_cast<std::size_t>(r);
    return 0;
}

int sysSize(PlFile f, std::int64_t* out) {
    struct stat st;
    if (::fstat(f, &st) != 0) return errno;
    *out = st.st_size;
    return 0;
}

int sysTruncate(PlFile f, std::int64_t len) { return ::ftruncate(f, static_cast<off_t>(len)) == 0 ? 0 : errno; }

// fdatasync flushes the data and the metadata needed to read it back, such as a new size, but may
// leave out timestamps.
int sysSync(PlFile f) { return ::fdatasync(f) == 0 ? 0 : errno; }

int sysRemove(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int sysRename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

// The order must match the members of PlFileOps. close and sync have the same type, so swapping
// them would still compile.
const PlFileOps kSystemOps = {sysOpen, sysClose, sysPread, sysPwrite, sysSize, sysTruncate, sysSync, sysRemove, sysRename};

const PlFileOps* g_ops = &kSystemOps;

}  // namespace

const PlFileOps* plFileOps() { return g_ops; }
const PlFileOps* plSystemFileOps() { return &kSystemOps; }

const PlFileOps* plSetFileOps(const PlFileOps* ops) {
    const PlFileOps* old = g_ops;
    // Null falls back to the system table, so g_ops is never null and the callers below need no
    // test.
    g_ops = ops ? ops : &kSystemOps;
    return old;
}

int plFileOpen(const char* path, unsigned mode, PlFile* out) { return g_ops->open(path, mode, out); }
int plFileClose(PlFile f) { return g_ops->close(f); }

// For example, 10 bytes asked and steps of 6, 3 and 0 give *done = 9 and result 0, or EIO when
// done is null.
int plFileRead(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    std::size_t got = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (got < n) {
        std::size_t step = 0;
        int rc = g_ops->pread(f, p + got, n - got, off + static_cast<std::int64_t>(got), &step);
        if (rc != 0) {
            if (done) *done = got;
            return rc;
        }
        if (step == 0) break;  // end of file
        got += step;
    }
    if (done) {
        *done = got;
        return 0;
    }
    return got == n ? 0 : EIO;
}

// After a failure the bytes already written stay in the file, and their number is not reported.
int plFileWrite(PlFile f, const void* buf, std::size_t n, std::int64_t off) {
    std::size_t put = 0;
    auto* p = static_cast<const unsigned char*>(buf);
    while (put < n) {
        std::size_t step = 0;
        int rc = g_ops->pwrite(f, p + put, n - put, off + static_cast<std::int64_t>(put), &step);
        if (rc != 0) return rc;
        // Without this, a transfer that keeps moving nothing would loop forever.
        if (step == 0) return EIO;
        put += step;
    }
    return 0;
}

int plFileSize(PlFile f, std::int64_t* out) { return g_ops->size(f, out); }
int plFileTruncate(PlFile f, std::int64_t len) { return g_ops->truncate(f, len); }
int plFileSync(PlFile f) { return g_ops->sync(f); }
int plFileRemove(const char* path) { return g_ops->remove(path); }
int plFileRename(const char* from, const char* to) { return g_ops->rename(from, to); }

bool plFileExists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool plIsDirectory(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
