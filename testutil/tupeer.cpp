// The test side of the scripted peer: opening the peer library, pointing the
// in-process loader at it, and building reply pieces.
#include "testutil/tupeer.h"

#include <dlfcn.h>

#include "cli/net/netmul.h"

TuBytes tuBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    return TuBytes(p, p + n);
}

TuBytes tuReplyHeaderBytes(const ReplyHeader& h) {
    TuBytes b(sizeof h);
    netEncodeReplyHeader(h, b.data());
    return b;
}

TuBytes tuErrorBlockBytes(const ErrorBlock& e) {
    TuBytes b(sizeof e);
    netEncodeErrorBlock(e, b.data());
    return b;
}

TuPeerReply tuReply(int code, std::uint16_t flags, std::int32_t a, std::int32_t b, std::int32_t c) {
    TuPeerReply r;
    r.pieces.push_back(tuReplyHeaderBytes(netReplyHeader(code, flags, a, b, c)));
    return r;
}

TuPeerReply tuErrorReply(int code, std::int32_t line, const char* file, const char* text, std::int32_t value1) {
    TuPeerReply r = tuReply(code);
    r.pieces.push_back(tuErrorBlockBytes(netErrorBlock(line, file, text, value1)));
    return r;
}

std::string tuLibraryPath(const char* fileName) { return std::string(TU_LIBRARY_DIR) + "/" + fileName; }

ScriptedPeer::ScriptedPeer(const char* fileName) : path_(tuLibraryPath(fileName)) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    auto fn = reinterpret_cast<TuPeerState* (*)()>(dlsym(handle_, "tuPeerState"));
    if (fn == nullptr) return;
    state_ = fn();
    *state_ = TuPeerState{};
    // A library that an earlier test left loaded must not answer for this one.
    netmulResetLoader();
    netmulSetEngineLibrary(path_.c_str());
}

ScriptedPeer::~ScriptedPeer() {
    netmulResetLoader();
    netmulSetEngineLibrary(nullptr);
    if (state_ != nullptr) *state_ = TuPeerState{};
    if (handle_ != nullptr) dlclose(handle_);
}
