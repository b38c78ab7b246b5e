// The built-in defaults of the configuration keys, the same in every library.
#include <cstring>

#include "ut/src/utcfg.h"

// Maps configuration keywords to fixed default rows, each a name followed by two numbers, and
// finds a row by scanning the table from the top. A lookup hands out a pointer into this constant
// table, so the result stays valid without being copied or freed.
const ConfigDefaultRow ConfigDefaults[CFG_NUM_DEFAULTS] = {
    {"DB_SMODE", 1, 1},     {"DB_UMODE", 1, 1},     {"DB_RMODE", 1, 1},     {"DB_FISYS", 1, 1},
    {"DB_BMODE", 1, 0},     {"DB_NBUFS", 1, 50},    {"DB_NJNLB", 1, 32},    {"DB_NTRAN", 1, 20},
    {"DB_DBFSZ", 1, 100},   {"DB_JNLSZ", 1, 250},   {"DB_RTIME", 1, 0},     {"DB_PTNUM", 1, 23000},
    {"DB_LTIMO", 1, 5},     {"DB_CTIMO", 1, 5},     {"DB_SECUR", 1, 1},     {"DB_SVTYP", 1, 1},
    {"DB_DBFIL", 0, 0},     {"DB_JNFIL", 0, 0},     {"DB_SVADR", 0, 0},     {"DB_USRID", 0, 0},
    {"DB_GCCHK", 1, 40},    {"DB_GCMXT", 1, 2},     {"DB_GCRAT", 1, 5},     {"DB_GCWTM", 1, 50},
    {"DB_GCMXW", 1, 5},     {"DB_SCASZ", 1, 40},    {"DB_TURBO", 1, 0},     {"DB_BFRSZ", 1, 16},
    {"DB_BBFIL", 0, 0},     {"DB_DBDIR", 0, 0},     {"DB_TPFIL", 0, 0},     {"DB_ATCMT", 1, 1},
    {"DB_BKDIR", 0, 0},     {"DB_BKTIM", 1, 0},     {"DB_BKITV", 1, 0},     {"DB_BKFUL", 1, 0},
    {"DB_BKSVR", 1, 0},     {"DB_FORCS", 1, 0},     {"DB_FODIR", 0, 0},     {"DB_USRFO", 1, 0},
    {"DB_BKCMP", 1, 0},     {"DB_LCODE", 1, 1},     {"DB_BBFSZ", 1, 2},     {"DB_LBDIR", 0, 0},
    {"DB_DTCLT", 0, 300},   {"DB_DAIFM", 0, 0},     {"DB_DAOFM", 0, 0},     {"DB_TMIFM", 0, 0},
    {"DB_TMOFM", 0, 0},     {"DB_LETPT", 1, 50},    {"DB_LETRP", 1, 15},    {"DB_TZONE", 1, 8},
    {"DB_DSAVE", 1, 0},     {"DB_CBMOD", 1, 1},     {"DB_KPINT", 1, 0},
};

// The match is exact and case-sensitive: "DB_NBUFS" yields the row with 1 and 50, while "db_nbufs"
// yields null.
const ConfigDefaultRow* utCfgFindDefault(const char* keyword) {
    // An empty keyword would compare only its NUL, and so would match any zero-filled row left if
    // the array were larger than its initialisers.
    if (keyword == nullptr || keyword[0] == '\0') return nullptr;
    std::size_t n = std::strlen(keyword);
    // The comparison below reads n + 1 bytes of the row's name, so the keyword and its NUL must
    // both fit in that field.
    if (n >= sizeof ConfigDefaults[0].key) return nullptr;
    for (const ConfigDefaultRow& row : ConfigDefaults) {
        // The row's name is NUL padded, so comparing one byte past the
        // keyword makes a prefix of a name no match.
        if (std::memcmp(row.key, keyword, n + 1) == 0) return &row;
    }
    return nullptr;
}
