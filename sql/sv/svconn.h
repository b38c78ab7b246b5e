// Connect and disconnect: request kind 10 makes an empty session block a
// working session (connecting to a running database, starting it, or
// creating it with its catalog), kind 11 ends it, optionally shutting the
// database down. With them the session's settings from the database's
// section of the configuration file: date and time formats, the
// character-set code and the directory of function libraries.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

// The protocol version a login must carry.
constexpr std::int32_t SV_PROTOCOL_VERSION = 512;
// Room of the login body in the handler; shorter than 4 bytes is no body.
constexpr int SV_LOGIN_BODY_MIN = 4;
constexpr int SV_LOGIN_BODY_MAX = 256;
// Connect modes (the header's w2).
constexpr int SV_CONNECT_RUNNING = 0;
constexpr int SV_CONNECT_CREATE = 2;
// The connect's engine option: isolation, 2 while the connect runs.
constexpr int SV_ENGINE_ISOLATION = 12;
// Room of a format name and of the library directory.
constexpr int SV_FORMAT_NAME = 40;
constexpr int SV_LIBRARY_DIR = 256;

// The statement lists of a database's creation: the catalog's own tables
// (A) and the views with their synonyms over the system tables (B); each
// ends with a commit and a null entry.
extern const char* const CatalogTableStatements[];
extern const char* const CatalogViewStatements[];

// The declarations of the built-in functions (CREATE BUILTIN FUNCTION
// texts) that the creation runs before the view over SYSUSERFUNC; the
// functions' module installs its list. Entries that are not such
// declarations are passed over.
void svSetBuiltinDeclarations(const char* const* texts, int count);
// The creation's list C: the declarations, the view SYSUSERFUNCVIEW, the
// synonym SYSUSERFUNC for it and a commit, into out (room entries, the last
// a null entry); the number of texts.
int svBuiltinList(const char** out, int room);

// Runs a list (ended by a null entry) as the internal user SYSTEM, then
// makes SYSADM the current user, whoever it was; the runner's result.
int svRunAsSystem(SDCB* session, const char* const* texts);
// DB_DAIFM, DB_DAOFM, DB_TMIFM, DB_TMOFM and DB_LCODE of the database's
// section; absent or unknown values change nothing.
void svReadSessionFormats(SDCB* session, const char* database);
// DB_LBDIR into the session heap; 0 (also without the key), 5001, or the
// reader's code when the file or section cannot be opened.
int svReadLibraryDir(SDCB* session, const char* database);

// Makes the LIKE routine of the predicate evaluator follow the
// character-set code of session for the request that is running.
void svUseSessionCharset(const SDCB* session);

int svConnectRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svDisconnectRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
