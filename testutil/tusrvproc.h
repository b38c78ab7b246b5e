// The stand-in server as a program for tests: started with the given
// arguments (it inherits the test's environment, QV_WINDIR among it), its
// port read from its first line of output, everything else it writes
// collected by a thread of its own, and stopped by its process id.
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class TuServerProcess {
public:
    TuServerProcess(const char* path, std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_ = fds[0];
        reader_ = std::thread([this] { collect(); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> g(mu_);
                const std::size_t nl = text_.find('\n');
                if (nl != std::string::npos) {
                    const std::string line = text_.substr(0, nl);
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) port_ = std::stoi(line);
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TuServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (out_ >= 0) close(out_);
    }
    TuServerProcess(const TuServerProcess&) = delete;
    TuServerProcess& operator=(const TuServerProcess&) = delete;

    int port() const { return port_; }
    std::string output() const {
        std::lock_guard<std::mutex> g(mu_);
        return text_;
    }
    // How often text occurs in the output so far.
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> g(mu_);
        int n = 0;
        for (std::size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + text.size())) ++n;
        return n;
    }
    // Waits (at most ms) until text occurs at least n times.
    bool waitCount(const std::string& text, int n, int ms = 5000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (count(text) < n) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // SIGTERM; the exit status (everything it wrote is in output() then),
    // -1 when it did not end within 5 seconds.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Everything it wrote is collected once its end closed the pipe.
                if (reader_.joinable()) reader_.join();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    void collect() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard<std::mutex> g(mu_);
            text_.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    mutable std::mutex mu_;
    std::string text_;
    std::thread reader_;
};
