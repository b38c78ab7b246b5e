/*
 * Forks a child to do the work and passes each Measure back through a pipe as raw bytes, so a
 * child that dies loses only what it had not yet sent. The parent reads until the pipe ends and
 * only then waits for the exit status: a child blocked on a full pipe could never exit if the
 * parent waited first.
 */
#include "bench/bnchild.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<Measure>, "a Measure crosses the pipe as bytes");

long bnPeakKb() {
    struct rusage u {};
    if (::getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return u.ru_maxrss;
}

namespace {

bool writeAll(int fd, const void* p, std::size_t n) {
    const char* b = static_cast<const char*>(p);
    // write may take only part of the bytes, so the rest is offered again.
    while (n > 0) {
        const ssize_t w = ::write(fd, b, n);
        if (w <= 0) return false;
        b += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool bnRunInChild(const std::function<void(const BnReport&)>& work, std::vector<Measure>* out) {
    out->clear();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // Text still buffered at the fork would be copied into the child and could come out twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int rc = 0;
        try {
            work([&](const Measure& m) {
                if (!writeAll(fds[1], &m, sizeof m)) rc = 3;
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tessarin-bench: %s\n", e.what());
            rc = 1;
        }
        std::fflush(stderr);
        ::close(fds[1]);
        // No destructors of the parent's objects run in the child.
        ::_exit(rc);
    }
    ::close(fds[1]);
    Measure m;
    for (;;) {
        std::size_t have = 0;
        char* b = reinterpret_cast<char*>(&m);
        while (have < sizeof m) {
            const ssize_t r = ::read(fds[0], b + have, sizeof m - have);
            if (r <= 0) break;
            have += static_cast<std::size_t>(r);
        }
        // A record cut short by the child's end is dropped.
        if (have < sizeof m) break;
        out->push_back(m);
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
