// The start settings of a database, read from its section of qvconfig.ini:
// file paths and sizes, start and recovery modes, buffer and transaction
// counts, and the size of the DCCA memory computed from them.
#pragma once
#include <cstdint>

#include "ut/src/utcfg.h"
#include "ut/src/utdate.h"

struct db_act;

struct StartConfig {
    std::int16_t startMode;       // DB_SMODE
    std::int16_t multiUser;       // always 0 at start
    std::int16_t recoveryMode;    // DB_RMODE
    std::int16_t backupMode;      // DB_BMODE
    std::int32_t nBufs;           // DB_NBUFS
    std::int32_t jnBufs;          // DB_NJNLB x 8 journal blocks of 512 bytes
    std::int32_t nTran;           // DB_NTRAN
    std::int32_t scaBytes;        // DB_SCASZ x 4096
    std::int32_t dbFilePages;     // DB_DBFSZ
    std::int32_t jnSize;          // DB_JNLSZ x 8 journal blocks
    TimeVal rollTime;             // DB_RTIME
    char dbFile[80];              // DB_DBFIL, full path
    std::int32_t dbFileLen;
    char jnFiles[CFG_MAX_JNFIL][80];  // DB_JNFIL
    std::int32_t jnFileLen[CFG_MAX_JNFIL];
    std::int32_t jnCount;         // index of the first empty name, 8 when none
    char bbFile[80];              // DB_BBFIL, full path
    std::int32_t bbFileLen;
    std::int32_t bbFileFrames;    // DB_BBFSZ
    std::int32_t turbo;           // DB_TURBO
    std::int32_t frameSize;       // DB_BFRSZ x 1024
    std::int16_t force;           // DB_FORCS
    std::int16_t convertChecks;   // DB_CKSUM: 1 gives a database made without checks its checks
    std::int16_t usrFo;           // DB_USRFO
    std::int32_t letPt;           // DB_LETPT
    std::int32_t letRp;           // DB_LETRP
    char foDir[80];               // DB_FODIR, "" or a directory ending in the separator
};

// Reads the section of dbName into cfg and computes the DCCA size in bytes.
// With create the section is made when missing; otherwise it must exist.
// Errors: the reader's codes (message in the RB), 852, 323, 10851 for a
// number out of range, 855-860 for DB_FODIR, 1110 when the DCCA size
// overflows. The configuration file is always closed before returning.
int dbReadConfig(db_act* act, const char* dbName, StartConfig* cfg, std::int32_t* dccaSize, int create);

// The process-wide character-set code DB_LCODE (0 single-byte, 1 double-byte)
// of the most recent reading.
std::int32_t dbLCode();

// Brings DB_LCODE into range (anything but 0 becomes 1) and registers the
// matching LIKE routine for compiled predicates; only the first
// registration of the process takes effect.
void dbRegisterLike();
