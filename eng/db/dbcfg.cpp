/*
 * Turns one database's section of the configuration file into a StartConfig and the byte size of
 * the DCCA memory. dbReadConfig clears both results, opens or creates the section, lets readAll
 * fetch key after key through the small typed readers, and computes the size only when all of them
 * succeeded. The first key that fails ends the reading, so a StartConfig is complete only when 0
 * comes back. The character-set code does not go into the StartConfig but into a process-wide
 * variable, which dbLCode and dbRegisterLike use.
 */
#include "eng/db/dbcfg.h"

#include <algorithm>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "plat/plwindir.h"
#include "ut/src/utcvt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utlike.h"

namespace {

// Starts as 1, so that dbLCode has an answer before a configuration was read. A reading that gets
// as far as DB_LCODE overwrites it, and a later key that fails does not bring the old value back.
std::int32_t g_lcode = 1;

// Closes the configuration file on every path out of the reading.
struct CfgCloser {
    ConfigFile* cf;
    ~CfgCloser() { proc_file_close(cf); }
};

RB* rbOf(db_act* act) { return act != nullptr ? act->rb : nullptr; }

// The reader's own text goes into the RB first; when it gave none, the message there is left
// alone. The line comes from the caller, so the error points at the reading that failed and not at
// this helper.
int readerError(db_act* act, int rc, const char* errText, int line) {
    if (errText[0] != '\0') engSetMsg(rbOf(act), "%s", errText);
    return engRetErrL(act, rc, __FILE__, line);
}

// An integer key of 2 or 4 bytes with its range; the value widened to 64
// bits so that the range check sees what the file said.
int readInt(db_act* act, ConfigFile* cf, const char* key, int size, std::int64_t lo, std::int64_t hi,
            int rangeCode, std::int64_t* out) {
    char errText[CFG_ERRTEXT_SIZE] = {};
    std::int64_t v = 0;
    int rc;
    // The size given to the reader has to match the variable it stores into, hence one local for
    // each width.
    if (size == 2) {
        std::int16_t x = 0;
        rc = proc_get_para(cf, errText, key, &x, CFG_INT, 2);
        v = x;
    } else {
        std::int32_t x = 0;
        rc = proc_get_para(cf, errText, key, &x, CFG_INT, 4);
        v = x;
    }
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);
    // Both bounds belong to the range. DB_SMODE = 4 gives the message " : 4, valid range of
    // DB_SMODE is 1 ~ 3", with 4 as the error's value too, and *out stays untouched.
    if (v < lo || v > hi) {
        engSetMsg(rbOf(act), " : %ld, valid range of %s is %ld ~ %ld", static_cast<long>(v), key, static_cast<long>(lo),
                  static_cast<long>(hi));
        return ENG_ERR1(act, rangeCode, static_cast<std::int32_t>(v));
    }
    *out = v;
    return RTN_OK;
}

int readFile(db_act* act, ConfigFile* cf, const char* key, int kind, char* out, std::int32_t* len) {
    char errText[CFG_ERRTEXT_SIZE] = {};
    int rc = proc_get_para(cf, errText, key, out, kind, 80);
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);
    // out must have 80 bytes. The forced zero makes strlen end inside it, so the length is at most
    // 79.
    out[79] = '\0';
    *len = static_cast<std::int32_t>(std::strlen(out));
    return RTN_OK;
}

// DB_CKSUM: absent means 0; 1 asks the start to convert a database made
// without checks (a value outside 0-1 is refused with 10851).
int readCkSum(db_act* act, ConfigFile* cf, std::int16_t* out) {
    char errText[CFG_ERRTEXT_SIZE] = {};
    std::int16_t v = 0;
    *out = 0;
    int rc = proc_get_para(cf, errText, "DB_CKSUM", &v, CFG_INT, 2);
    // Only a missing key counts as 0; another failure of the reader ends the whole reading.
    if (rc == ERR_NO_DEF_CFG) return RTN_OK;
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);
    if (v < 0 || v > 1) {
        engSetMsg(rbOf(act), " : %ld, valid range of %s is %ld ~ %ld", static_cast<long>(v), "DB_CKSUM", 0L, 1L);
        return ENG_ERR1(act, ERR_INV_INI_PAR, v);
    }
    *out = v;
    return RTN_OK;
}

// DB_FODIR: absent means no file-object directory; present it must name an
// absolute, existing directory open for reading and writing. It is kept
// with one trailing separator (the root stays as it is).
int readFoDir(db_act* act, ConfigFile* cf, char* out) {
    char errText[CFG_ERRTEXT_SIZE] = {};
    char dir[80] = {};
    out[0] = '\0';
    int rc = proc_get_para(cf, errText, "DB_FODIR", dir, CFG_TEXT, 80);
    if (rc == ERR_NO_DEF_CFG) return RTN_OK;
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);
    dir[79] = '\0';
    std::size_t n = std::strlen(dir);
    // A key that is present but empty counts as absent, and out is already "".
    if (n == 0) return RTN_OK;
    if (dir[0] != PL_PATH_SEP) {
        engSetMsg(rbOf(act), "%s", dir);
        return ENG_ERRL(act, ERR_CFG_INV_FODIR);
    }
    while (n > 1 && dir[n - 1] == PL_PATH_SEP) dir[--n] = '\0';
    // Measured after the trailing separators are gone, so "/data//" counts as 5. Up to 66
    // characters pass, which leaves room in the 80 bytes for the separator added below and the
    // final zero.
    if (n >= 67) {
        engSetMsg(rbOf(act), "length of %s is %d", dir, static_cast<int>(n));
        return ENG_ERR1(act, ERR_FODIR_LEN_EXC, static_cast<std::int32_t>(n));
    }
    char msg[UT_CHECKDIR_MSG_SIZE] = {};
    rc = utCheckDir(dir, UT_CHECKDIR_READ_WRITE, msg, dir);
    if (rc != RTN_OK) {
        engSetMsg(rbOf(act), "%s", msg);
        return ENG_ERRL(act, rc);
    }
    // The root has n == 1 and is a separator already. For "/data" n goes from 5 to 6, and 7 bytes
    // are copied, the zero included.
    if (n > 1) {
        dir[n++] = PL_PATH_SEP;
        dir[n] = '\0';
    }
    std::memcpy(out, dir, n + 1);
    return RTN_OK;
}

// The order of the keys decides which error is reported when several are wrong. DB_BFRSZ must come
// before DB_BBFSZ, whose upper bound is derived from it. v is shared by the integer keys and holds
// a new value only after readInt returned 0.
int readAll(db_act* act, ConfigFile* cf, StartConfig* cfg) {
    std::int64_t v = 0;
    int rc;
    char errText[CFG_ERRTEXT_SIZE] = {};

    if ((rc = readFile(act, cf, "DB_DBFIL", CFG_DBFIL, cfg->dbFile, &cfg->dbFileLen)) != RTN_OK) return rc;

    char names[CFG_MAX_JNFIL][80] = {};
    rc = proc_get_para(cf, errText, "DB_JNFIL", names, CFG_JNFIL, 0);
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);
    // The maximum doubles as the mark for "no empty name seen yet", so only the first empty name
    // sets the count. With two names and the rest empty, i = 2 stores 2 and the later ones change
    // nothing. Names behind a gap are copied but not counted.
    cfg->jnCount = CFG_MAX_JNFIL;
    for (int i = 0; i < CFG_MAX_JNFIL; ++i) {
        names[i][79] = '\0';
        std::memcpy(cfg->jnFiles[i], names[i], 80);
        cfg->jnFileLen[i] = static_cast<std::int32_t>(std::strlen(names[i]));
        if (cfg->jnFileLen[i] == 0 && cfg->jnCount == CFG_MAX_JNFIL) cfg->jnCount = i;
    }

    if ((rc = readInt(act, cf, "DB_DBFSZ", 4, 25, 524287, ERR_INV_DB_SZ, &v)) != RTN_OK) return rc;
    cfg->dbFilePages = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_JNLSZ", 4, 100, 2097151, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->jnSize = static_cast<std::int32_t>(v * 8);
    if ((rc = readInt(act, cf, "DB_SMODE", 2, 1, 3, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->startMode = static_cast<std::int16_t>(v);
    if ((rc = readInt(act, cf, "DB_FORCS", 2, 0, 1, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->force = static_cast<std::int16_t>(v);
    if ((rc = readInt(act, cf, "DB_RMODE", 2, 0, 1, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->recoveryMode = static_cast<std::int16_t>(v);
    if ((rc = readInt(act, cf, "DB_BMODE", 2, 0, 2, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->backupMode = static_cast<std::int16_t>(v);
    if ((rc = readInt(act, cf, "DB_NBUFS", 4, 15, 524287, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->nBufs = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_NJNLB", 4, 16, 524287, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->jnBufs = static_cast<std::int32_t>(v * 8);
    if ((rc = readInt(act, cf, "DB_NTRAN", 4, 2, 240, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->nTran = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_SCASZ", 4, 1, 524287, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    // The largest value gives 524287 * 4096 = 2147479552, still below the 32-bit limit, so the
    // cast loses nothing.
    cfg->scaBytes = static_cast<std::int32_t>(v * 4096);

    rc = proc_get_para(cf, errText, "DB_RTIME", &cfg->rollTime, CFG_TIME, 8);
    if (rc != RTN_OK) return readerError(act, rc, errText, __LINE__);

    if ((rc = readInt(act, cf, "DB_TURBO", 4, 0, 1, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->turbo = static_cast<std::int32_t>(v);
    if ((rc = readFile(act, cf, "DB_BBFIL", CFG_BBFIL, cfg->bbFile, &cfg->bbFileLen)) != RTN_OK) return rc;
    if ((rc = readInt(act, cf, "DB_BFRSZ", 4, 8, 256, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->frameSize = static_cast<std::int32_t>(v * 1024);
    // The bound keeps frames times frame size within 32 bits: 2147483647 / 16384 = 131071 for
    // frames of 16 KB. frameSize is at least 8192 here, so the division cannot be by zero.
    if ((rc = readInt(act, cf, "DB_BBFSZ", 4, 2, 2147483647 / cfg->frameSize, ERR_INV_BB_SZ, &v)) != RTN_OK) return rc;
    cfg->bbFileFrames = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_LCODE", 4, 0, 1, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    g_lcode = static_cast<std::int32_t>(v);
    dbRegisterLike();
    if ((rc = readInt(act, cf, "DB_LETPT", 4, 3, 32767, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->letPt = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_LETRP", 4, 3, 32767, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->letRp = static_cast<std::int32_t>(v);
    if ((rc = readInt(act, cf, "DB_USRFO", 2, 0, 1, ERR_INV_INI_PAR, &v)) != RTN_OK) return rc;
    cfg->usrFo = static_cast<std::int16_t>(v);
    if ((rc = readCkSum(act, cf, &cfg->convertChecks)) != RTN_OK) return rc;
    return readFoDir(act, cf, cfg->foDir);
}

}  // namespace

std::int32_t dbLCode() { return g_lcode; }

void dbRegisterLike() {
    if (g_lcode != 0 && g_lcode != 1) g_lcode = 1;
    // The first registration of the process stays; a later one is refused
    // by the registry, which is what is wanted here.
    (void)utSetPageGetFn0(g_lcode == 0 ? utLikeMatch : utLikeMatchDbcs);
}

int dbReadConfig(db_act* act, const char* dbName, StartConfig* cfg, std::int32_t* dccaSize, int create) {
    // Cleared before anything can fail: after an error the size is 0, while cfg may hold the keys
    // read so far.
    std::memset(cfg, 0, sizeof *cfg);
    *dccaSize = 0;
    int rc;
    {
        // The closer exists before the open is tried, so a failed open passes through it as well.
        // The inner block ends its life, and the file with it, before the size is computed.
        ConfigFile cf{};
        CfgCloser closer{&cf};
        rc = create ? utCfgAddSection(&cf, nullptr, dbName) : proc_file_open(&cf, nullptr, dbName, "r");
        if (rc != RTN_OK) {
            if (rc == ERR_CFG_NO_SEC) engSetMsg(rbOf(act), ": %s", dbName);
            return engRetErrL(act, rc, __FILE__, __LINE__);
        }
        rc = readAll(act, &cf, cfg);
    }
    if (rc != RTN_OK) return rc;

    // Everything in 64 bits: the sum must still fit the 32-bit size word.
    // Each buffer costs its control block, its hash slot and its I/O block
    // (with its share of the I/O pool's growth); with 64-bit pointers that is
    // more than the 104 bytes of the classic figure, which left large pools
    // short of room (1103 at start).
    constexpr std::int64_t kPerBuf = std::max<std::int64_t>(104, sizeof(cdbBuf) + sizeof(cdbBuf*) + 64);
    std::int64_t size = static_cast<std::int64_t>(cfg->nTran) * 430 + 61440 + static_cast<std::int64_t>(cfg->nBufs) * kPerBuf;
    // DB_SCASZ is a lower limit for the control area and not an addition to it; a larger computed
    // need wins.
    if (size < cfg->scaBytes) size = cfg->scaBytes;
    size += static_cast<std::int64_t>(cfg->nBufs) * 4096;
    if (size > INT32_MAX) return ENG_ERRL(act, ERR_SHM_TOO_BIG);
    size += static_cast<std::int64_t>(cfg->jnBufs) * 512;
    // Rounds up to whole blocks of 4096 bytes: 499712 stays as it is, 499713 becomes 503808.
    size = (size + 4095) / 4096 * 4096;
    // Tested again because the journal buffers and the rounding can carry a sum over the limit
    // that passed above.
    if (size > INT32_MAX) return ENG_ERRL(act, ERR_SHM_TOO_BIG);
    *dccaSize = static_cast<std::int32_t>(size);
    return RTN_OK;
}
