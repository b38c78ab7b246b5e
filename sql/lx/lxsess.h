// The session block, the statement block and their parts: the error record,
// the reply block, the message queue, the execution record, the
// piece buffer and the compile area. Every module of the SQL engine reaches
// its session and statement through these blocks, so they live in this low
// header that the whole of sql/ can include; the server interface (sql/sv,
// sql/svi) allocates, fills and frees them.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "cli/net/netproto.h"
#include "sql/bi/biscope.h"
#include "sql/lx/lxstate.h"
#include "ut/src/utmem.h"

struct RB;
struct ex_t;
struct RowBuffer;
struct SourceTable;
struct UdfRegistry;

constexpr std::uint32_t SDCB_MAGIC = 0x42434453;   // "SDCB" as a little-endian word
constexpr std::uint32_t SCMD_MAGIC = 0x444D4353;   // "SCMD"
constexpr std::uint32_t REPLY_MAGIC = NET_REPLY_MAGIC;  // "RMRM"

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

constexpr int SV_MAX_STMTS = 48;       // statement slots of a session
constexpr int SV_MAX_SAVEPOINTS = 32;  // named savepoints of a transaction
constexpr int SV_NAME_LEN = 18;        // table, cursor and savepoint names
constexpr int SV_USER_LEN = 8;         // user, owner and group names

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

constexpr int SV_ERROR_TEXT = 80;

// Where an error was found and what it says; one in every session and
// statement block.
struct SvErrorRecord {
    std::int16_t code;            // 0 none
    std::int16_t pending;         // a code the compile step keeps for raising later
    std::int32_t line;
    std::int32_t values[3];
    const char* file;             // the reporting module's name; for engine errors the reply's file field
    char text[SV_ERROR_TEXT];     // NUL-terminated
};

// The reply of a request (ReplyBlock: the 20-byte reply header and the
// 108-byte error block) and the queue entries travel as the protocol lays
// them out; a reply piece points straight at the block.
constexpr int SV_REPLY_HEADER = static_cast<int>(sizeof(ReplyHeader));
constexpr int SV_REPLY_FULL = static_cast<int>(sizeof(ReplyBlock));

// Messages queued beyond a request's one result (a consistency check's
// findings), fetched by the client with request kind 17. The entries are the
// protocol's error queue and travel unchanged.
constexpr int SV_QUEUE_ENTRIES = NET_QUEUE_ENTRIES;
struct MessageQueue {
    std::int16_t first;           // first unread entry
    std::int16_t end;             // after the last written entry
    ErrorQueueEntry entries[SV_QUEUE_ENTRIES];
};
static_assert(sizeof(MessageQueue) == 4 + sizeof(ErrorQueue), "the entries are the wire's error queue");
constexpr int SV_QUEUE_BYTES = static_cast<int>(sizeof(ErrorQueue));

struct SvSavepoint {
    std::int32_t number;          // engine savepoint number; -1 free
    char name[SV_NAME_LEN];       // blank-padded
};

struct SCMD;

struct SDCB {
    std::uint32_t magic;
    // The session's error record; its text is also reachable as errText.
    union {
        SvErrorRecord err;
        struct {
            unsigned char errHead_[offsetof(SvErrorRecord, text)];
            char errText[SV_ERROR_TEXT];   // the session's error text, NUL-terminated
        };
    };
    MessageQueue* mq;                   // where queued messages of the session go
    RB* rb;                             // the engine request block, allocated with the session
    std::int32_t engineSessionId;       // from the engine's start or connect; -1 while a connect runs
    std::int16_t autocommit;            // 1: commit after every statement
    std::int16_t engineOption3;         // connection option 1406
    std::int16_t formats[6];            // date in, date out, time in, time out, two more
    Heap* heap;
    char userName[8];                   // the current user, blank-padded
    struct TdcNode* tdcHead;            // the table-descriptor cache: head,
    struct TdcNode* tdcTranMark;        //   transaction mark,
    struct TdcNode* tdcSavepoint;       //   mark last found by a savepoint roll-back
    std::int16_t synonymUsed;           // 1: a name was reached through a synonym
    UserBlock* userBlock;               // the logged-in user, group tree and security switch
    char* libraryDir;                   // DB_LBDIR, copied at connect
    SCMD* stmts[SV_MAX_STMTS];          // statement slots; null is free
    std::int32_t savepointNo[SV_MAX_SAVEPOINTS];           // engine savepoint number of each slot, -1 free
    char savepointName[SV_MAX_SAVEPOINTS][SV_NAME_LEN];    // name of each slot, blank-padded
    std::uint16_t traceOptions;         // per-session dump switches
    std::uint16_t optionWord;
    ReplyBlock reply;                   // the reply of every connection-level request
    UdfRegistry* udfRegistry;           // made at connect, freed at disconnect
    std::int16_t cursorMode;            // connection option 1126; 2 keeps cursors over a commit
    std::int32_t sessionId;             // index + 1 into the table of live sessions
    MessageQueue queue;

    // The catalog's and the password check's state of the session.
    std::uint8_t creating;              // 1 while its connect creates the database: new tables get no version stamp
    struct ScaSessionCatalog* sysCat;   // its own catalog rows of the tables made by SQL (SYSAUTHUSER..SYSSYNONYM)
    std::uint8_t pwKey[8];              // the password key setting (used when pwKeySet is 1)
    std::uint8_t pwKeySet;              // 0: the built-in default key
    std::uint64_t pwSchedule[16];       // the password cipher's round keys, from the key

    // The connect's and the connection options' state of the session.
    std::uint8_t singleByte;            // DB_LCODE 0: single-byte characters; 0 here is code 1 (double-byte)
    char optionText[80];                // the text of option 1123 that a get request answers with

    // 1 once the session's end has undone its engine side (svEndSession);
    // a successful login clears it.
    std::uint8_t ended;
};

// Parameter descriptors of a compiled statement, 12 bytes each.
struct SvParamDesc {
    std::int16_t sdt;
    std::int16_t length;
    std::int16_t precision;
    std::int16_t scale;
    std::int16_t nullable;
    std::int16_t reserved;
};

// The code generator's working area for one compile; the statement requests
// read the parameter count and descriptors after a compile.
struct CompileArea {
    LxParseState lx;
    std::int16_t paramCount;
    SvParamDesc* params;
    // The code generator's: the query flags (0x800 a BROWSE query), the
    // binder's mode (81 queries and DML, 31 a view definition), the target
    // columns and sources handed out so far, and the join mode.
    std::uint16_t queryFlags;
    std::uint16_t binderMode;
    std::int16_t targetCount;
    std::int16_t sourceCount;
    std::uint16_t jnMode;
    // The target row's TypeCodes handed out so far (targetCount of them,
    // room for targetCapacity), in the statement's temporary memory.
    std::uint16_t* targetTypes;
    std::int16_t targetCapacity;

    // The binder's fields: the statement token and kind, view depths, the
    // parameter descriptors, the source slots with their table
    // descriptors, the output columns, the FOR UPDATE OF list and the
    // optimizer's excluded-index set. Written by biBind, read by the ON
    // transform, the optimizer and the code generator.
    BiBind bi;

    // The statement-text edits registered while a view is compiled (newest
    // first) and their count.
    struct RewriteItem* rwHead;
    std::uint16_t rwCount;

    // The correlation lists of the subqueries being generated, by subquery
    // number (room for sqRefCap), in the statement's temporary memory.
    struct qnList** sqRefs;
    std::int16_t sqRefCap;
};
using PrepareArea = CompileArea;

// One execution of a statement, in the statement's per-request memory.
struct ExecRecord {
    SourceTable* sources;               // the executor's row sources; left null by the request handlers
    RowBuffer* replyRows;               // a cursor's reply rows, made by exExecute; null otherwise
    void* params;                       // the parameter block as received, or null
    std::uint8_t cursorOid[8];          // the cursor statement's current row, for positioned statements
    std::int16_t cursorStmt;            // statement id of the positioned statement's cursor; -1 none
    std::int32_t paramsLength;          // bytes of the parameter block; 0 none
};
using ExecContext = ExecRecord;

// The buffer that long-value pieces move through; it grows by a larger
// buffer in the same bucket.
struct PieceBuffer {
    std::int32_t capacity;
    unsigned char* data;
};

// Long values that one execution may take from put-data pieces: one per
// parameter at most.
constexpr int SV_MAX_PUT_VALUES = 255;

// Parameter blocks up to this size are received into the statement itself.
constexpr int SV_PARAM_INLINE_BYTES = 256;

struct SCMD {
    std::uint32_t magic;                // cleared when the statement is dropped
    SvErrorRecord err;
    MessageQueue* mq;                   // the block's own queue
    std::int16_t stmtId;                // the slot number
    std::int16_t recompileFailed;       // 1 after an automatic recompile failed
    std::int32_t longValueCbId;         // the engine's long-value control id; 0 none
    HeapCmdList* cmhp;                  // bucket of the block itself
    HeapCmdList* exhp;                  // bucket of the compiled statement and its text
    HeapCmdList* tmhp;                  // bucket of one request's memory; null none
    // Bucket of what the statement keeps from one execution to the next (its
    // reply buffer and row buffers, struct ExKept): an execution resets them
    // instead of allocating them again. Released when the statement is
    // prepared again or dropped (sviReleaseKept); null none.
    HeapCmdList* kphp;
    struct ExKept* kept;                // in kphp; null none
    ex_t* rootNode;                     // the compiled executor tree; null before a compile
    ExecRecord* execRecord;             // &execStore or in tmhp; null none
    CompileArea* compileArea;           // in tmhp while a text is compiled
    PieceBuffer* pieceBuffer;           // in tmhp; null until long data moves
    char cursorName[SV_NAME_LEN];       // "SQL_CUR_<id>" and zero bytes, or the client's name blank-padded
    SDCB* session;
    char* stmtText;                     // the last compiled text, in exhp
    std::uint32_t insertWord;           // the engine's first word of the last insert
    struct BitSet* forUpdateCols;       // column numbers named in FOR UPDATE OF (set by the binder)
    char* planText;                     // the access plan when option 1104 is on
    std::int16_t planOption;            // statement option 1104
    ReplyBlock reply;                   // the statement requests' reply
    std::int16_t paramCount;            // of the last describe
    std::int16_t columnCount;
    std::uint8_t rowBlockKind;          // 6, or 7 with row ids
    std::uint8_t rowBlockColumns;
    std::int16_t rowBlockRows;
    std::uint8_t longValueId[8];        // the long value that put-data pieces extend
    MessageQueue queue;
    // Every long value that first put-data pieces made under the open
    // long-value control: one execution may name each of them.
    std::int16_t putValueCount;
    std::uint8_t putValueIds[SV_MAX_PUT_VALUES][8];
    // EXECUTE of a stored command with a value list: the parameter area the
    // values make, in exhp, read when an execution brings none; null none.
    const unsigned char* commandParams;
    std::int32_t commandParamsLength;
    // Kept with the statement so that an execution takes no request memory
    // for them: the execution record (execRecord points here while an
    // execution is current) and a parameter block of up to
    // SV_PARAM_INLINE_BYTES bytes (larger ones go in tmhp).
    ExecRecord execStore;
    alignas(8) unsigned char paramStore[SV_PARAM_INLINE_BYTES];
};

// What an error raise carries to the recovery point of the compile or
// execute step.
struct SvRaise {
    int code;
};

// Records an error into target: a session block, a statement block or a
// reply block, told apart by their marks; a block with none of the three is
// left alone. When session is given, its engine request block holds the
// same code as its status, and the code is an engine code, the engine's
// line, values, file and text are taken over (once: the status is cleared
// for a record target). Otherwise the arguments are stored and the text is
// left as it is. Returns code.
int svSetError(void* target, SDCB* session, int code, int line, const char* file, int v1, int v2, int v3);

// Unwinds to the recovery point of the statement's compile or execute step
// with code (throws SvRaise).
[[noreturn]] void svRaiseError(SCMD* stmt, int code);

// Formats printf-style into the error text of a session or statement block,
// cut to 79 characters and the terminator. svFormatErrorText2 is the same
// operation under the name the executor, DDL and catalog code use.
void svFormatErrorText(void* block, const char* format, ...) __attribute__((format(printf, 2, 3)));
void svFormatErrorText2(void* block, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The parser's state of the statement.
inline LxParseState* lxState(SCMD* stmt) { return &stmt->compileArea->lx; }
