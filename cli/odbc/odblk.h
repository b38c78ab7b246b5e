// The client's environment and connection records: the environment handle,
// the one environment record of the process that every environment handle
// shares, the connection handle and the connection control block (CDCB) that
// connection handles of the same database, user and password share. Each
// record starts with its mark; a freed record's mark is cleared.
#pragma once
#include <cstdint>

#include "cli/api/apierrec.h"
#include "ut/src/utmem.h"

struct CCMD;
struct CDCB;
struct HdbcBlock;
struct MessageBlock;

constexpr std::uint32_t HENV_MARK = 0x48454E56;
constexpr std::uint32_t ENVREC_MARK = 0x45564556;
constexpr std::uint32_t HDBC_MARK = 0x48444243;
constexpr std::uint32_t CDCB_MARK = 0x42434443;

// Session words of a connection handle and a CDCB.
constexpr std::int32_t API_SESSION_NONE = -1;  // not connected
constexpr std::int32_t API_SESSION_LOST = -2;  // the connection broke
inline bool apiSessionOpen(std::int32_t s) { return s != API_SESSION_NONE && s != API_SESSION_LOST; }

constexpr int API_DBNAME_LEN = 18;
constexpr int API_USER_LEN = 8;
constexpr int API_PASSWORD_LEN = 8;

struct EnvRecord {
    std::uint32_t mark;        // ENVREC_MARK
    std::int16_t code;         // what SQLError reports for the environment
    std::uint16_t kind;        // 1, the only kind
    std::uint16_t refCount;    // environment handles using the record
    HdbcBlock* conns;          // connection handles of all of them, newest first
    CDCB* spares;              // CDCBs parked by sharing connection handles
    EnvRecord* next;           // the process-wide list
};

// Behind an HENV.
struct HenvBlock {
    std::uint32_t mark;        // HENV_MARK
    std::int16_t lastCode;
    std::uint16_t connCount;   // connection handles allocated and not freed
    EnvRecord* env;
};

// Behind an HDBC.
struct HdbcBlock {
    std::uint32_t mark;        // HDBC_MARK
    std::int16_t lastCode;
    std::int32_t session;      // API_SESSION_NONE, API_SESSION_LOST or the session id
    CDCB* cdcb;                // its own or a shared one
    HenvBlock* henv;
    HdbcBlock* next;           // in the environment record's list
};

// The connection control block, allocated with its MessageBlock from the
// connection's own heap.
struct CDCB {
    std::uint32_t mark;        // CDCB_MARK
    std::int32_t sessionId;    // API_SESSION_NONE, API_SESSION_LOST or the login's session id
    Heap* heap;
    char dbName[API_DBNAME_LEN + 1];
    char user[API_USER_LEN + 1];
    char password[API_PASSWORD_LEN + 1];
    MessageBlock* msg;
    CCMD* stmts;               // one statement of the ring, null when none
    ApiErrorQueue* queue;      // points at queueArea
    std::int16_t errMode;      // ApiErrMode
    std::int16_t loginTimeout;
    std::int16_t autocommit;
    std::uint8_t connectMode;  // 0 connect, 1 start, 2 create
    std::uint8_t shutdownAtDisconnect;
    std::int16_t dateIn;
    std::int16_t dateOut;
    std::int16_t timeIn;
    std::int16_t timeOut;
    std::int16_t format5;
    std::int16_t format6;
    std::int16_t verbose;      // 1 adds the source position to SQLError texts
    ApiErrorRecord err;
    std::int16_t liveConnects; // connection handles connected through it
    std::int16_t boundHandles; // connection handles that refer to it
    EnvRecord* env;
    CDCB* nextSpare;
    std::int16_t cursorCommit; // 2 keeps cursors open over a commit
    std::int16_t opt1127;
    ApiErrorQueue queueArea;
};
