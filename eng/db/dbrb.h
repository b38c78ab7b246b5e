// The request block: the one record in which every request travels from the
// SQL engine to the storage engine and back. One per session, owned by the
// SQL engine; an in-memory record (it never reaches a file or a message).
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

constexpr std::uint32_t RB_MARK = 0x52420200;      // "RB", block version 0x0200
constexpr std::uint32_t RB_MARK_HIGH = 0x5242;
constexpr std::uint32_t RB_VERSION = 0x0200;
constexpr int RB_TEXT_SIZE = 80;                   // msgText, locText: 79 and a NUL
constexpr int RB_FILE_SIZE = 12;                   // errFile: 11 and a NUL

// brk bits.
constexpr std::uint8_t RB_BRK_ASKED = 0x01;
constexpr std::uint8_t RB_BRK_SEEN = 0x02;
// stmtFlags bits.
constexpr std::uint8_t RB_BRACKET_BEGIN = 0x80;    // define the internal savepoint first
constexpr std::uint8_t RB_BRACKET_END = 0x40;      // retire the internal savepoint

struct RB {
    std::uint32_t mark;
    std::int32_t code;             // request code 1-67
    std::int32_t status;           // 0, warning 1-99, error 100 and above
    char msgText[RB_TEXT_SIZE];
    char locText[RB_TEXT_SIZE];
    char errFile[RB_FILE_SIZE];
    std::int32_t errLine;          // also a blob's total length for requests 49, 51
    std::int32_t errVal1;
    std::int32_t errVal2;
    std::int32_t errVal3;
    db_act* act;                   // the engine's connection handle, set by the engine only
    std::uint8_t brk;
    std::uint8_t busy;
    std::uint8_t stmtFlags;
    std::int32_t connId;
    std::int32_t tranId;
    OID oidTb;                     // table id
    std::uint8_t verTb[8];         // table version the caller believes current
    OID oidRec;                    // record OID in and out
    OID oidAux;                    // index id, file id or a second OID
    std::uint8_t oidNew[8];        // tablespace id, the sort request's OID
    std::int32_t scanId;
    std::int32_t iWord1;
    std::int32_t iWord2;
    std::int32_t iWord3;
    std::int32_t nCol;
    std::int32_t iRec;
    std::int32_t nDone;
    void* pOid;
    std::int32_t szOid;
    void* pDh;
    std::int32_t szDh;
    void* pRec;
    std::int32_t szRec;
    std::int32_t szUsed;
    void* pCol;
    std::int32_t szCol;
    void* pPred;
    std::int32_t szPred;
    void* pPr;                     // u16 per column; the scan handlers read it
    std::int32_t szPr;
    std::uint8_t fetchState;
    std::uint8_t fetchFlags;
    std::uint16_t putDepth;        // kept by the SQL engine; never read here
    std::int32_t sizeMode;         // kept by the SQL engine; never read here
    std::uint32_t reserved1;
    std::uint32_t reserved2;       // cleared by db_call1 before every dispatch
};

// Request codes that the dispatcher itself treats apart.
enum RequestCode : int {
    RQ_START = 1,
    RQ_SHUTDOWN = 2,
    RQ_ROLLOVER = 3,
    RQ_DISCONNECT = 4,
    RQ_CONNECT = 5,
    RQ_BEGIN_TRAN = 12,
    RQ_COMMIT = 13,
    RQ_ABORT = 14,
    RQ_SET_SAVEPOINT = 15,
    RQ_ROLLBACK_SAVEPOINT = 16,
    RQ_LOCK_TABLE = 28,
    RQ_SCAN_OPEN = 35,
    RQ_INSERT = 43,
    RQ_UPDATE = 44,
    RQ_DELETE_OID = 45,
    RQ_DELETE_SCAN = 46,
    RQ_UPDATE_SCAN = 57,
    RQ_KILL = 66,
    RQ_LAST = 67,
};
constexpr int RQ_TABLE_SIZE = 68;
