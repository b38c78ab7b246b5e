// Executor nodes: the EX code that every node of a statement's executor
// tree begins with, the table of codes with their names, and where the
// nodes live. Each node kind's own layout belongs to its generator; what all
// of them share is the leading exTyp. Nodes live in the statement's executor
// chain (exhp) and go with it as a whole, never one by one.
#pragma once
#include <cstdint>

// Every node begins with this; a node kind embeds it as its first member.
struct ex_t {
    std::int16_t exTyp;
};

enum ExCode : std::int16_t {
    EX_INVALID = -1,          // the root of a statement whose preparation failed
    EX_CREATEDB = 1,
    EX_START = 2,
    EX_TERMDB = 3,
    EX_CONNECT = 4,
    EX_DISCONN = 5,
    EX_BEGTRAN = 6,
    EX_ENDTRAN = 7,
    EX_ABOTRAN = 8,
    EX_CHKP = 9,
    EX_DSVP = 10,
    EX_RSVP = 11,
    EX_BEGBKUP = 12,
    EX_ENDBKUPD = 13,
    EX_ENDBKUPJ = 14,
    EX_ALTPWD = 15,
    EX_LOCKTAB = 16,
    EX_KILLCON = 17,          // KILL CONNECTION
    EX_BEGINCB = 18,          // BEGIN INCREMENTAL BACKUP
    EX_BEGINCBTO = 19,        // BEGIN INCREMENTAL BACKUP TO CURRENT
    EX_ABORTBK = 20,          // ABORT BACKUP
    EX_CTS = 31,
    EX_DTS = 32,
    EX_ALTS = 33,
    EX_CTAB = 34,
    EX_DTAB = 35,
    EX_DVIEW = 36,
    EX_ATAB = 37,
    EX_CIDX = 38,
    EX_DIDX = 39,
    EX_CFK = 40,
    EX_DFK = 41,
    EX_ACOL = 42,
    EX_AFIL = 43,
    EX_CFUNC = 44,
    EX_UPDSTS = 45,
    EX_ULDSTS = 46,
    EX_LDSTS = 47,
    EX_INPLAN = 48,
    EX_CDOM = 49,             // CREATE DOMAIN
    EX_STCMD = 50,
    EX_CSYN = 51,             // CREATE SYNONYM
    EX_DSYN = 52,             // DROP SYNONYM
    EX_DDOM = 53,             // DROP DOMAIN
    EX_CHECK = 54,            // CHECK (consistency check)
    EX_MOVEFO = 55,           // MOVE FILE OBJECT
    EX_ALTFILE = 56,          // ALTER DATAFILE ... ADD ... PAGES
    EX_GRANT_DBPRV = 61,
    EX_GRANT_TBPRV = 62,
    EX_REVOKE_DBPRV = 63,
    EX_REVOKE_TBPRV = 64,
    EX_A2GP = 65,
    EX_RFGP = 66,
    EX_CGP = 67,
    EX_DGP = 68,
    EX_INSERT = 81,
    EX_UPDATE = 82,
    EX_DELETE = 83,
    EX_INTO = 84,
    EX_UPDCUR = 85,
    EX_DELCUR = 86,
    EX_EXCMD = 87,
    EX_UPDOBJ = 88,
    EX_DELOBJ = 89,
    EX_UPHVOBJ = 90,
    EX_DELHVOBJ = 91,
    EX_PROJ = 101,
    EX_SCAN = 102,
    EX_SORT = 103,
    EX_NJ = 104,
    EX_MJ = 105,
    EX_RSET = 106,
    EX_GROUP = 107,
    EX_RPOOL = 108,
    EX_MAD = 110,
    EX_UNION = 111,
    EX_SUBQ = 112,
    EX_CELL = 113,
    EX_EXPSCAN = 114,
    EX_SELOBJ = 115,
    EX_SELHVOBJ = 116,
    EX_NOJ = 117,
    EX_MOJ = 118,
    EX_TEMP = 119,
    EX_FETCHFIRST = 120,
};

constexpr int EX_CODE_MAX = 120;          // the highest code of a node
constexpr int EX_FIRST_ROW_NODE = 101;    // codes 101-120 are row-producing nodes

// One row of the name table; the table ends with {-1, "UNKNOWN"}.
struct ExNameRow {
    std::int32_t code;
    const char* name;
};
extern const ExNameRow ExNameTable[];

// The name of the first row whose code matches, else "UNKNOWN". 112, 117 and
// 118 have no row (the tree dump names them itself).
const char* exCodeName(int code);
