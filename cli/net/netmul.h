// The in-process transport: the SQL engine library runs inside the calling
// process. The client loads it at the first in-process login, binds its three
// entry points, and hands every request to sqlCall as a list of pieces; the
// engine reads the body with its own copy of netmulGet, writes its reply with
// netmulPut and ends it with netmulTurn, so no byte is copied on the way. Reply
// pieces point into the engine's memory until the next request on the block,
// which is why a reply is copied into the block (netmulKeepReply) before the
// flush frees an ended session.
//
// Sessions: the block keeps the engine's session block as a pointer; the
// session id that the login reply gives (its a) is a number the engine hands
// out, never an address. Several in-process sessions may live at once: the
// loader counts the live session blocks and unloads the library only after a
// successful disconnect has ended the last of them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cli/net/netmsg.h"

// Entry points of the engine library, bound by name, have the types of
// cli/net/netentry.h.

constexpr const char* NET_ENGINE_LIBRARY = "libqvsqlr32.so";
constexpr const char* NET_LOAD_FAIL_TEXT = "Can't Load QVSQLR(32).DLL";
constexpr const char* NET_LOAD_FAIL_CAPTION = "API Error";

// Login (request kind 10 with w3 1, client name "local"). Returns the login's
// reply code with *sessionId the reply's a (0 after a failure); -1 when the
// library cannot be loaded or lacks an entry point (a message box says so and
// nothing else changes); the code of sviAllocDCB when it fails.
int netmulConnect(MessageBlock* block, const char* database, const char* user, const char* password,
                  std::int32_t* sessionId, int mode);

// Logout (request kind 11). The reply's code; below 100 the library is
// unloaded when no in-process session is left.
int netmulDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown);

// Appends a piece to the side being written (convert is not used in-process).
// 0, or the pending code; a 17th piece is refused with 21525, which becomes
// the pending code.
int netmulPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length);

// Copies length bytes from the readable side into dest. 0, or 21526 when the
// written pieces hold fewer (nothing is then consumed; thrown when armed).
int netmulGet(MessageBlock* block, void* dest, UtSwapFn convert, std::int32_t length);

// Passes over length bytes of the readable side; failures as netmulGet.
int netmulSkip(MessageBlock* block, std::int32_t length);

// Bytes left to read on the readable side.
std::int32_t netmulReadable(const MessageBlock* block);

// Client side: ends the request, checks its header's magic (21527 and no call
// otherwise), calls sqlCall with the armed word saved around it, and frees the
// session block when the engine ended the session. 0, the pending code,
// 21527, or 21525 when an ended session's reply could not be kept.
int netmulFlush(MessageBlock* block);

// Engine side: turns the block so that the reply becomes readable. The
// pending code (then cleared), else the block's error code.
int netmulTurn(MessageBlock* block);

// Copies the unread rest of the readable side into the block's kept-reply
// buffer, which then becomes the readable side. 0, or 21525 when it exceeds
// 256 bytes (thrown when armed).
int netmulKeepReply(MessageBlock* block);

// Frees the session block that the block still holds, if any: a session
// the engine did not end (the client gave the connection up after a
// transport failure) ends on the engine side when its block is freed.
void netmulClose(MessageBlock* block);

// ---------------------------------------------------------------------------
// The loader.

// Test seam: the library that the next load opens (null: the default
// NET_ENGINE_LIBRARY). A name with a "/" is opened as it stands; a bare name
// is looked for beside the library that holds this code, then through the
// dynamic loader's search path. Takes effect at the next load.
void netmulSetEngineLibrary(const char* name);

// Test seam: unloads the library now when no session block made through it
// is left. 0, or -1 (nothing done) while sessions live.
int netmulResetLoader();

// 1 while the engine library is loaded.
int netmulEngineLoaded();

// Session blocks allocated through the loaded library and not yet freed.
int netmulLiveSessions();

// The path of name in the folder of the loaded object that holds anchor, into
// out (capacity bytes). 0, or -1 when the object is unknown or the path does
// not fit.
int netLibraryBeside(const void* anchor, const char* name, char* out, std::size_t capacity);
