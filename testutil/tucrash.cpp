/*
 * Forks children for the callbacks of a job and gathers what they report over a pipe. runWorkload
 * arms a KillPlan around the workload, and the fault hook counts file events in it. tuCrashRun
 * first runs without a target to learn the number of events, then once per drawn point, each time
 * with a second child for the check unless the workload itself failed. Only tagged lines and the
 * exit status come back from a child: what it changes in ctx or plan stays in its own copy of
 * memory.
 */
#include "testutil/tucrash.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/plfault.h"
#include "testutil/tutempdir.h"

namespace {

// Lines from a child to the parent: "N text" a note, "F text" a failure,
// "E n" the events a finished workload went through.
void sendLine(int fd, char tag, const std::string& text) {
    // Newlines in the text become blanks because the parent splits the stream at them: "a\nb" with
    // tag N travels as "N a b".
    std::string line;
    line.reserve(text.size() + 3);
    line += tag;
    line += ' ';
    for (char c : text) line += (c == '\n' ? ' ' : c);
    line += '\n';
    std::size_t put = 0;
    while (put < line.size()) {
        // The pipe may take only part of the line, so writing goes on from put. An interrupted
        // call is repeated; any other failure drops the rest.
        ssize_t n = ::write(fd, line.data() + put, line.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        put += static_cast<std::size_t>(n);
    }
}

struct ChildResult {
    int status = 0;
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    // Stays -1 until an E line arrives, which tells a workload that finished with 0 events from
    // one that was killed or failed.
    long events = -1;
};

// Runs body in a child with a pipe for its lines; body's value is the exit code.
ChildResult runChild(const std::function<int(int fd)>& body) {
    ChildResult r;
    int p[2];
    if (::pipe(p) != 0) {
        r.failures.push_back("pipe failed");
        return r;
    }
    // The child inherits a copy of the stdio buffers, so text still waiting here could be printed
    // twice if the child flushed them.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        r.failures.push_back("fork failed");
        return r;
    }
    if (pid == 0) {
        ::close(p[0]);
        int code;
        // An exception must not leave this block, or the child would unwind into its copy of the
        // caller and carry on as a second test process.
        try {
            code = body(p[1]);
        } catch (const std::exception& e) {
            sendLine(p[1], 'F', std::string("exception: ") + e.what());
            code = 3;
        } catch (...) {
            sendLine(p[1], 'F', "exception");
            code = 3;
        }
        ::close(p[1]);
        ::_exit(code);
    }
    ::close(p[1]);
    // The pipe is drained before waitpid, since a child blocked on a full pipe would never end.
    // Reading stops only when no write end is open, so the parent must have closed its own first.
    std::string all;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(p[0]);
    while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) break;   // a line cut by the kill
        std::string line = all.substr(at, end - at);
        at = end + 1;
        // The tag and the blank must be there before substr(2) can cut them off; "E 24" becomes
        // tag E and text "24".
        if (line.size() < 2) continue;
        std::string text = line.substr(2);
        if (line[0] == 'N')
            r.notes.push_back(text);
        else if (line[0] == 'F')
            r.failures.push_back(text);
        else if (line[0] == 'E')
            r.events = std::strtol(text.c_str(), nullptr, 10);
    }
    return r;
}

struct KillPlan {
    bool armed = false;
    long count = 0;
    long target = 0;   // 0: never
    TuCrashKind kind = TU_CRASH_KILL;
    std::uint32_t stream = 0;
};

// Setup events come before armed is set and are not counted, so event n means the same place in
// the workload for the dry run and for a kill run.
void killHook(void* ctx, PlFaultEvent ev, const char*, long) {
    auto* k = static_cast<KillPlan*>(ctx);
    if (!k->armed || ev == PL_FAULT_EV_LOST) return;
    // With target 3 two events pass and the third kills. The count is at least 1 when compared, so
    // target 0 never matches and the dry run only counts.
    if (++k->count != k->target) return;
    // A plain kill leaves the files as they are; the other kinds first change the unsynced writes.
    // SIGKILL cannot be caught, so no cleanup in the child can tidy the files afterwards.
    switch (k->kind) {
    case TU_CRASH_DROP: plFaultPowerLoss(PL_FAULT_DROP, k->stream); break;
    case TU_CRASH_TEAR: plFaultPowerLoss(PL_FAULT_TEAR, k->stream); break;
    case TU_CRASH_GARBLE: plFaultPowerLoss(PL_FAULT_GARBLE, k->stream); break;
    default: break;
    }
    ::raise(SIGKILL);
}

const char* kindName(TuCrashKind k) {
    switch (k) {
    case TU_CRASH_KILL: return "kill";
    case TU_CRASH_DROP: return "drop";
    case TU_CRASH_TEAR: return "tear";
    case TU_CRASH_GARBLE: return "garble";
    default: return "sound";
    }
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) return "died by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "ended oddly";
}

// One workload child: setup, then the workload with the kill armed.
ChildResult runWorkload(const TuCrashJob& job, TuCrashCtx& ctx, KillPlan plan) {
    return runChild([&](int fd) {
        ctx.noteFd = fd;
        // Installed in the child, so neither the parent nor the check's child inherits the fault
        // layer.
        plFaultInstall();
        plFaultSetHook(killHook, &plan);
        std::string e = job.setup ? job.setup(ctx) : std::string();
        if (!e.empty()) {
            sendLine(fd, 'F', "setup: " + e);
            return 3;
        }
        plan.armed = true;
        e = job.workload ? job.workload(ctx) : std::string();
        plan.armed = false;
        if (!e.empty()) {
            sendLine(fd, 'F', "workload: " + e);
            return 3;
        }
        sendLine(fd, 'E', std::to_string(plan.count));
        return 0;
    });
}

// The whole value must be a decimal number: unset, empty or "12x" all give dflt.
long envLong(const char* name, long dflt) {
    const char* v = std::getenv(name);
    if (!v || !*v) return dflt;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (end && *end == '\0') ? n : dflt;
}

}  // namespace

void TuCrashCtx::note(const std::string& line) const {
    if (noteFd >= 0) sendLine(noteFd, 'N', line);
}

TuCrashOptions tuCrashOptionsFromEnv(int ciPoints, std::uint32_t ciStream) {
    TuCrashOptions o;
    o.points = static_cast<int>(envLong("TESSARIN_CRASH_POINTS", ciPoints));
    o.stream = static_cast<std::uint32_t>(envLong("TESSARIN_CRASH_STREAM", static_cast<long>(ciStream)));
    long kind = envLong("TESSARIN_CRASH_KIND", TU_CRASH_SOUND);
    o.kind = (kind >= TU_CRASH_KILL && kind <= TU_CRASH_SOUND) ? static_cast<TuCrashKind>(kind) : TU_CRASH_SOUND;
    o.onlyEvent = envLong("TESSARIN_CRASH_EVENT", 0);
    const bool asked = std::getenv("TESSARIN_CRASH_KIND") != nullptr || o.onlyEvent > 0;
    // 24 points bring 12 garbling ones and 6 points bring 4, the lower bound.
    o.garblePoints = asked ? 0 : std::max(4, o.points / 2);
    return o;
}

TuCrashReport tuCrashRun(const TuCrashJob& job, const TuCrashOptions& opt) {
    TuCrashReport rep;
    std::mt19937 rng(opt.stream);
    const std::uint32_t workStream = opt.stream;

    {
        TuTempDir dir;
        TuCrashCtx ctx;
        ctx.dir = dir.path();
        ctx.stream = workStream;
        ChildResult dry = runWorkload(job, ctx, KillPlan{});
        for (const std::string& f : dry.failures) rep.failures.push_back("dry run: " + f);
        if (dry.events < 0) {
            if (dry.failures.empty()) rep.failures.push_back("dry run " + describeStatus(dry.status));
            return rep;
        }
        rep.events = dry.events;
    }
    // Without events there is nothing to draw from, and the remainder by rep.events below would
    // divide by zero.
    if (rep.events == 0) return rep;

    const int points = opt.onlyEvent > 0 ? 1 : opt.points;
    const int garble = opt.onlyEvent > 0 ? 0 : opt.garblePoints;
    // Garbling points have a generator of their own, so their draws do not depend on how many
    // points came before them.
    std::mt19937 garbleRng(opt.stream ^ 0x9E3779B9u);
    for (int i = 1; i <= points + garble; ++i) {
        KillPlan plan;
        std::mt19937& draw = i > points ? garbleRng : rng;
        // Events count from 1: with 24 events a draw of 50 gives 1 + 50 % 24 = 3.
        plan.target = opt.onlyEvent > 0 ? opt.onlyEvent : 1 + static_cast<long>(draw() % static_cast<unsigned long>(rep.events));
        plan.kind = i > points ? TU_CRASH_GARBLE : opt.kind;
        // Relies on kill, drop and tear having the values 0, 1 and 2. The order of the draws
        // matters too: moving one changes the points that a given stream yields.
        if (plan.kind == TU_CRASH_SOUND) plan.kind = static_cast<TuCrashKind>(rng() % 3);
        plan.stream = draw();
        std::string where = "point " + std::to_string(i) + " (TESSARIN_CRASH_EVENT=" + std::to_string(plan.target) +
                            " TESSARIN_CRASH_KIND=" + std::to_string(plan.kind) + " [" + kindName(plan.kind) +
                            "] TESSARIN_CRASH_STREAM=" + std::to_string(opt.stream) + ")";

        TuTempDir dir;
        TuCrashCtx ctx;
        ctx.dir = dir.path();
        ctx.point = i;
        ctx.stream = workStream;
        ChildResult w = runWorkload(job, ctx, plan);
        rep.points += 1;
        // Only SIGKILL counts as the planned crash; death by another signal, such as a
        // segmentation fault in the workload, is reported as a failure.
        bool killed = WIFSIGNALED(w.status) && WTERMSIG(w.status) == SIGKILL;
        if (killed) {
            rep.crashed += 1;
        } else if (WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) {
            rep.finished += 1;
        } else {
            for (const std::string& f : w.failures) rep.failures.push_back(where + ": " + f);
            if (w.failures.empty()) rep.failures.push_back(where + ": workload " + describeStatus(w.status));
            continue;
        }

        // For a killed workload these are the notes that reached the pipe before the kill. With
        // noteFd at -1, a note made by the check is ignored.
        ctx.notes = w.notes;
        ctx.noteFd = -1;
        ChildResult c = runChild([&](int fd) {
            std::string e = job.check ? job.check(ctx) : std::string();
            if (!e.empty()) {
                sendLine(fd, 'F', e);
                return 3;
            }
            return 0;
        });
        // A check that dies without a message is still reported, through its status: _Exit(9)
        // gives "check exited with 9".
        if (WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) continue;
        for (const std::string& f : c.failures) rep.failures.push_back(where + ": check: " + f);
        if (c.failures.empty()) rep.failures.push_back(where + ": check " + describeStatus(c.status));
    }
    return rep;
}

std::string tuCrashSummary(const TuCrashReport& r) {
    std::string s;
    for (const std::string& f : r.failures) s += f + "\n";
    return s;
}
