// A scripted in-process peer for tests of the client side: the shared library
// libqvtestpeer.so stands where the SQL engine library does (it exports
// sqlCall, sviAllocDCB and sviFreeDCB), records every request it is given
// (the header's 20 bytes and every body byte) and answers each from a script
// that the test gives, reply after reply. Reply pieces live in the peer's
// session block, as an engine's do, so a client that reads a reply after its
// session was freed reads freed memory (and the sanitizers say so).
//
// ScriptedPeer (link the static library `testpeer`) opens the peer library,
// points the in-process loader at it and restores the default when it ends.
// The peer keeps its state while the test holds it, also across the loader's
// own loads and unloads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/net/netproto.h"
#include "ut/src/utswap.h"

using TuBytes = std::vector<unsigned char>;

// One scripted answer.
struct TuPeerReply {
    std::vector<TuBytes> pieces;  // put in this order
    int sessionEnded = 0;         // written into the block's session-ended word
    bool turn = true;             // end the reply with netmulTurn
    int readBody = -1;            // >= 0: first read this many body bytes behind an armed read;
                                  // a shortage is caught in the peer and answered with no reply
    // Played over a socket by the scripted server (tuserver.h) only:
    std::vector<UtSwapFn> convert;  // per piece: converts it for a peer of the other byte order
    int cutAfter = -1;              // >= 0: send only this many bytes of the reply, then close
};

// One recorded request.
struct TuPeerRequest {
    TuBytes header;          // the 20 header bytes as sqlCall received them
    RequestHeader decoded;   // the same, decoded
    TuBytes body;            // every readable byte after the header
    void* session;           // the session block it came with (null: none)
    int caughtCode;          // the transport failure caught by a readBody step, else 0
};

// The peer's state, shared with the library through tuPeerState().
struct TuPeerState {
    std::vector<TuPeerReply> script;
    std::size_t next = 0;            // next scripted answer
    std::vector<TuPeerRequest> requests;
    int allocs = 0;                  // sviAllocDCB calls that gave a block
    int frees = 0;                   // sviFreeDCB calls
    int badFrees = 0;                // sviFreeDCB of something that is no live peer block
    int allocFailure = 0;            // when not 0, sviAllocDCB answers it
};

// Builders of reply pieces.
TuBytes tuBytes(const void* data, std::size_t n);
TuBytes tuReplyHeaderBytes(const ReplyHeader& h);
TuBytes tuErrorBlockBytes(const ErrorBlock& e);

// A reply of a header alone; a failure reply (header and ErrorBlock).
TuPeerReply tuReply(int code, std::uint16_t flags = 0, std::int32_t a = 0, std::int32_t b = 0,
                    std::int32_t c = 0);
TuPeerReply tuErrorReply(int code, std::int32_t line, const char* file, const char* text,
                         std::int32_t value1 = 0);

// Full path of a library in the build's library folder.
std::string tuLibraryPath(const char* fileName);

class ScriptedPeer {
public:
    // fileName: the peer library to stand in for the engine.
    explicit ScriptedPeer(const char* fileName = "libqvtestpeer.so");
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return state_ != nullptr; }
    TuPeerState& state() { return *state_; }
    void add(TuPeerReply r) { state_->script.push_back(std::move(r)); }
    const std::vector<TuPeerRequest>& requests() const { return state_->requests; }
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    TuPeerState* state_ = nullptr;
    std::string path_;
};
