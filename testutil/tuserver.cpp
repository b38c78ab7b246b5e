// The scripted server's thread: accept, handshake, and the request loop that
// answers from the script; the refusing port and the configuration writer.
#include "testutil/tuserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli/net/netcs.h"
#include "cli/net/netcslen.h"

namespace {

// Binds a TCP socket to port 0, for which the kernel picks a free port, and reads the chosen
// number back with getsockname. The socket is not yet listening: ScriptedServer calls listen on
// it, while TuClosedPort leaves it so. The caller owns the descriptor; on failure the result is -1
// and *port is left as it was.
int bindLoopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool recvExact(int fd, void* out, std::size_t n) {
    return netcsRecvAll(fd, out, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
}

bool sendExact(int fd, const void* data, std::size_t n) {
    return netcsSendAll(fd, data, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
}

}  // namespace

// ok() goes by listen_, which is set only once both listen and the wake pipe have succeeded, and
// before the thread starts because run() polls it without a lock.
ScriptedServer::ScriptedServer(TuHandshake handshake) : handshake_(handshake) {
    int fd = bindLoopback(&port_);
    if (fd < 0) return;
    if (listen(fd, 4) != 0 || pipe(wake_) != 0) {
        close(fd);
        return;
    }
    listen_ = fd;
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    // stop_ must be set before the two wake-ups: the pipe byte ends a poll in run(), the shutdown
    // ends a blocking receive or send in serve(). The descriptors are closed only after the join,
    // as the thread uses them until then.
    stop_ = true;
    if (wake_[1] >= 0) {
        char c = 0;
        ssize_t r = write(wake_[1], &c, 1);
        (void)r;
    }
    int c = conn_.load();
    if (c >= 0) shutdown(c, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

// May be called while the server runs, but a reply must be added before its request arrives:
// serve() does not wait for the script to grow.
void ScriptedServer::add(TuPeerReply r) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.push_back(std::move(r));
}

std::vector<TuServerRequest> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

TuBytes ScriptedServer::handshakeBytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return handshakeBytes_;
}

int ScriptedServer::connections() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connections_;
}

bool ScriptedServer::waitIdle(int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (busy_.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ScriptedServer::run() {
    while (!stop_) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A timeout or an interrupted poll only leads back to the stop_ test.
        if (poll(p, 2, 1000) <= 0) continue;
        if (p[1].revents != 0 || stop_) break;
        busy_ = true;
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            busy_ = false;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            ++connections_;
        }
        // Published before stop_ is tested again: either the destructor sees this descriptor and
        // shuts it down, or this thread sees stop_ and skips serve().
        conn_ = fd;
        if (!stop_) serve(fd);
        conn_ = -1;
        close(fd);
        // Cleared after the close, so that waitIdle() returning true means the connection is
        // already closed.
        busy_ = false;
    }
}

void ScriptedServer::serve(int fd) {
    const bool swapped = handshake_ == TuHandshake::Swapped;
    std::uint32_t one = 1;
    unsigned char word[4];
    std::memcpy(word, &one, 4);
    switch (handshake_) {
    case TuHandshake::Native:
        break;
    case TuHandshake::Swapped:
        // On a little-endian machine Native sends 01 00 00 00 and this sends 00 00 00 01.
        for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(i == 3 ? 1 : 0);
        break;
    case TuHandshake::Zero:
        std::memset(word, 0, 4);
        sendExact(fd, word, 4);
        return;
    case TuHandshake::Short:
        sendExact(fd, word, 2);
        return;
    }
    if (!sendExact(fd, word, 4)) return;

    unsigned char dtclt[2];
    if (!recvExact(fd, dtclt, 2)) return;
    TuBytes hs(dtclt, dtclt + 2);
    // Two more bytes follow only when the word is not zero. Testing the bytes singly makes the
    // byte order irrelevant, and they are recorded as they arrived.
    if (dtclt[0] != 0 || dtclt[1] != 0) {
        unsigned char probe[2];
        if (!recvExact(fd, probe, 2)) return;
        hs.insert(hs.end(), probe, probe + 2);
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        handshakeBytes_.insert(handshakeBytes_.end(), hs.begin(), hs.end());
    }

    for (;;) {
        TuServerRequest rq;
        rq.header.resize(sizeof(RequestHeader));
        if (!recvExact(fd, rq.header.data(), rq.header.size())) return;
        // Only the copy is converted, so rq.header keeps the bytes as received.
        TuBytes native = rq.header;
        if (swapped) utSwapRequestHeader(native.data(), static_cast<int>(native.size()));
        rq.decoded = netDecodeRequestHeader(native.data());
        std::int32_t length = 0;
        bool sound = netcsRequestBodyLength(rq.decoded, &length) == NET_HEADER_OK;
        if (sound && length > 0) {
            rq.body.resize(static_cast<std::size_t>(length));
            if (!recvExact(fd, rq.body.data(), rq.body.size())) sound = false;
        }
        TuPeerReply reply;
        bool have = false;
        {
            // The request is recorded before its answer is sent, so a client that has its reply
            // will find the request in requests(). An unsound one is recorded too, but uses up no
            // reply and ends the connection. next_ carries on across connections.
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(rq);
            if (sound && next_ < script_.size()) {
                reply = script_[next_++];
                have = true;
            }
        }
        if (!have) return;
        TuBytes out;
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
            TuBytes piece = reply.pieces[i];
            // A piece without a converter goes out unconverted.
            if (swapped && i < reply.convert.size() && reply.convert[i] != nullptr && !piece.empty())
                reply.convert[i](piece.data(), static_cast<int>(piece.size()));
            out.insert(out.end(), piece.begin(), piece.end());
        }
        // With 50 bytes of reply, cutAfter 30 sends 30 and closes, 0 sends nothing and closes, and
        // 80 sends all 50 before the test below closes.
        if (reply.cutAfter >= 0 && static_cast<std::size_t>(reply.cutAfter) < out.size()) {
            if (reply.cutAfter > 0) sendExact(fd, out.data(), static_cast<std::size_t>(reply.cutAfter));
            return;
        }
        if (!out.empty() && !sendExact(fd, out.data(), out.size())) return;
        if (reply.cutAfter >= 0) return;
    }
}

// Keeping the socket bound reserves the port number while the object lives.
TuClosedPort::TuClosedPort() { fd_ = bindLoopback(&port_); }

TuClosedPort::~TuClosedPort() {
    if (fd_ >= 0) close(fd_);
}

// Replaces the whole file, so after a call it holds this one section only.
void tuWriteServerConfig(const std::string& folder, const char* database, int port, const char* address, int dtclt) {
    std::string text = std::string("[") + database + "]\nDB_SVADR = " + address + "\nDB_PTNUM = " + std::to_string(port) + "\n";
    if (dtclt != -1) text += "DB_DTCLT = " + std::to_string(dtclt) + "\n";
    std::string path = folder + "/qvconfig.ini";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}
