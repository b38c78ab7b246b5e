/*
 * Guards a resource with a non-blocking exclusive flock; the open descriptor carries the lock from
 * plLockTake until plLockRelease.
 */
#include "plat/pllock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

PL_API int plLockTake(const char* path, int* fd) {
    *fd = -1;
    if (path == nullptr || *path == '\0') return EINVAL;
    int f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (f < 0) return errno != 0 ? errno : EIO;
    int rc;
    do {
        rc = ::flock(f, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        ::close(f);
        return e == EWOULDBLOCK ? PL_LOCK_BUSY : (e != 0 ? e : EIO);
    }
    *fd = f;
    return 0;
}

PL_API void plLockRelease(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

PL_API bool plLockHeld(const char* path) {
    if (path == nullptr) return false;
    // Opened without O_CREAT: asking must not leave files behind.
    int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    // Probes by trying to take the lock itself; if that succeeds, closing f gives it up again at
    // once.
    bool held = ::flock(f, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(f);
    return held;
}
