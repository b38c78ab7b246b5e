// The session block, the statement block and the compile area as far as the
// SQL front end uses them: the session's heap, option word and date and time
// formats; the statement's command memory, error record and compile area;
// the error recording and the raise that unwinds a request. The server
// interface and the compile driver own the complete blocks; these carry only
// the fields the parser reads and writes.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "sql/bi/biscope.h"
#include "sql/lx/lxstate.h"
#include "ut/src/utmem.h"

constexpr std::uint32_t SDCB_MAGIC = 0x42434453;   // "SDCB" as a little-endian word
constexpr std::uint32_t SCMD_MAGIC = 0x444D4353;   // "SCMD"

// Option-word bits.
constexpr std::uint16_t SDCB_OPT_UPPER_KEYWORDS = 0x2000;   // fold keywords to upper case
constexpr std::uint16_t SDCB_OPT_SCANNER = 0x4000;          // handed to the scanner
constexpr std::uint16_t SDCB_OPT_IN_PROCESS = 0x1000;       // the session runs inside the caller's process
constexpr std::uint16_t SDCB_OPT_SYSTEM = 0x8000;           // changes to objects owned by SYSTEM allowed

// Indexes of the six date and time format settings.
enum SdcbFormat : int {
    SDCB_FMT_DATE_IN = 0,
    SDCB_FMT_DATE_OUT = 1,
    SDCB_FMT_TIME_IN = 2,
    SDCB_FMT_TIME_OUT = 3,
};

// The logged-in user: name and the two authorities.
struct UserRecord {
    char name[8];                 // blank-padded
    std::int16_t dba;             // 1: DBA authority
    std::int16_t resource;        // 1: RESOURCE authority
};

// One node of the user's group tree: the root names the user, its children
// the groups the user belongs to directly, their children the groups those
// groups belong to.
struct GroupNode {
    char name[8];                 // blank-padded
    GroupNode* firstChild;
    GroupNode* nextSibling;
};

// Who the session's user is; allocated zeroed with the session block.
struct UserBlock {
    UserRecord* user;             // allocated at connect
    GroupNode* groups;            // root of the group tree, when security is on
    std::uint8_t securitySwitch;  // 1: the database is secured; 0 skips every authority check
};

struct SDCB {
    std::uint32_t magic;
    std::uint16_t optionWord;
    std::int16_t formats[6];
    Heap* heap;
    char userName[8];                   // the current user, blank-padded
    char errText[80];                   // the session's error text, NUL-terminated
    struct TdcNode* tdcHead;            // the table-descriptor cache: head,
    struct TdcNode* tdcTranMark;        //   transaction mark,
    struct TdcNode* tdcSavepoint;       //   mark last found by a savepoint roll-back
    std::int16_t synonymUsed;           // 1: a name was reached through a synonym
    std::int32_t savepointNo[32];       // engine savepoint number of each savepoint slot
    UserBlock* userBlock;               // the logged-in user, group tree and security switch
    std::uint16_t traceOptions;         // per-session dump switches

    // The catalog's and the password check's state of the session.
    std::uint8_t creating;              // 1 while its connect creates the database: new tables get no version stamp
    struct ScaSessionCatalog* sysCat;   // its own catalog rows of the tables made by SQL (SYSAUTHUSER..SYSSYNONYM)
    std::uint8_t pwKey[8];              // the password key setting (used when pwKeySet is 1)
    std::uint8_t pwKeySet;              // 0: the built-in default key
    std::uint64_t pwSchedule[16];       // the password cipher's round keys, from the key

    // The binder's: the session's function registry.
    struct UdfRegistry* udfRegistry;    // null until functions are registered
};

constexpr int SV_ERROR_TEXT = 80;

// Where an error was found and what it says.
struct SvErrorRecord {
    std::int16_t code;
    std::int32_t line;
    std::int32_t values[3];
    const char* file;
    char text[SV_ERROR_TEXT];     // NUL-terminated
};

struct CompileArea {
    LxParseState lx;
    // The binder's fields: the statement token and kind, view depths, the
    // parameter descriptors, the source slots with their table
    // descriptors, the output columns, the FOR UPDATE OF list and the
    // optimizer's excluded-index set. Written by biBind, read by the ON
    // transform, the optimizer and the code generator.
    BiBind bi;
};

struct SCMD {
    std::uint32_t magic;
    SDCB* session;
    SvErrorRecord err;
    HeapCmdList* cmhp;            // the statement's command memory
    CompileArea* compileArea;
    struct BitSet* forUpdateCols; // column numbers named in FOR UPDATE OF (set by the binder)
};

// What an error raise carries to the request's handler.
struct SvRaise {
    int code;
};

// Records an error with its place in the statement's error record; the
// text is cleared. Callers follow it with svRaiseError.
void svSetError(SCMD* stmt, SDCB* session, int code, int line, const char* file, int v1, int v2,
                int v3);

// Unwinds to the current request's handler with code (throws SvRaise).
[[noreturn]] void svRaiseError(SCMD* stmt, int code);

// Sets the error text printf-style (cut to fit the record).
void svFormatErrorText(SCMD* stmt, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends printf-style text to the error text (cut to fit the record).
void svFormatErrorText2(SCMD* stmt, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The parser's state of the statement.
inline LxParseState* lxState(SCMD* stmt) { return &stmt->compileArea->lx; }
