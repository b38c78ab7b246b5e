/*
 * Formats blob files and checks, removes and looks up files by path or number. filFormat writes
 * group pages and frames through filWrite and leaves the file closed. filMakePath turns a name
 * into a path, by way of the configuration file if asked, and has filChkNotExist make sure that
 * nothing is there yet. Errors that concern a path put it into the message before the code is
 * returned.
 */
#include <cerrno>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgstore.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

bool isRawDevice(const char* path) { return std::strncmp(path, "/dev", 4) == 0; }

// Frame header fields written when a blob file is formatted.
constexpr int FR_FRAMENO = 32;
constexpr int FR_FNO = 36;

}  // namespace

// The file must already be open and of kind FK_BLOB. The caller has to open it again afterwards,
// as it is closed on success and on a failed write alike.
int filFormat(db_act* act, std::int16_t fno, const OID& owner, std::uint32_t units, const Serial& serial) {
    fc* f = filFind(act, fno);
    if (f == nullptr || !(f->flags & FC_OPEN) || f->kind != FK_BLOB) return ENG_ERR1(act, ERR_INV_FL_NUM, fno);
    alignas(8) unsigned char group[PG_PAGE_SIZE];
    void* frame = nullptr;
    int rc = utMalloc(f->unit, &frame);
    if (rc != RTN_OK) return ENG_ERRL(act, rc);
    auto* fr = static_cast<unsigned char*>(frame);
    IoBlock io{};
    io.mark = IO_MARK;
    io.file = f;
    io.count = 1;
    bool raw = isRawDevice(f->path);
    // Each round writes one group page and its frames. With 300 units the first round covers 0 to
    // 251; the second starts at 252 and has 300 - 252 - 1 = 47 frames, units 253 to 299. On a raw
    // device only the group pages are written.
    for (std::uint32_t g = 0; rc == RTN_OK && g * BLOB_GROUP_UNITS < units; ++g) {
        std::uint32_t start = g * BLOB_GROUP_UNITS;
        pageFormatPe(group, fno, start, owner, serial);
        io.unit = start;
        io.buf = group;
        rc = filWrite(act, &io);
        if (rc != RTN_OK || raw) continue;
        std::uint32_t frames = units - start - 1;
        if (frames > BLOB_GROUP_UNITS - 1) frames = BLOB_GROUP_UNITS - 1;
        // Clearing and marking once per group is enough: filWrite puts the check field back after
        // each write, so only the frame number changes.
        std::memset(fr, 0, f->unit);
        lePut32(fr, FRAME_MARK);
        lePut16(fr + FR_FNO, static_cast<std::uint16_t>(fno));
        io.buf = fr;
        for (std::uint32_t i = 1; rc == RTN_OK && i <= frames; ++i) {
            lePut32(fr + FR_FRAMENO, start + i);
            io.unit = start + i;
            rc = filWrite(act, &io);
        }
    }
    utFree(frame);
    // Closing flushes what is still unwritten, so its error counts too, though a write error takes
    // precedence.
    int r = filClose(act, fno);
    return rc != RTN_OK ? rc : r;
}

int filChkNotExist(db_act* act, const char* path) {
    if (!plFileExists(path) && !plIsDirectory(path)) return RTN_OK;
    engSetMsg(act->rb, ": %s", path);
    return ENG_ERRL(act, ERR_SAME_FL_NAME);
}

// The path itself is not handed back; the result only tells whether it can be used. The name ends
// at a NUL, a blank or nameLen, whichever comes first.
int filMakePath(db_act* act, const char* name, int nameLen, int resolve) {
    char path[FIL_PATH_MAX];
    int n = 0;
    while (n < nameLen && name[n] != '\0' && name[n] != ' ') ++n;
    if (n >= FIL_PATH_MAX) return ENG_ERRL(act, ERR_FL_CREATE);
    std::memcpy(path, name, static_cast<std::size_t>(n));
    path[n] = '\0';
    if (resolve) {
        ConfigFile cf{};
        char section[DB_NAME_MAX + 1];
        std::memcpy(section, act->dbm->name, sizeof section);
        section[act->dbm->nameLen < DB_NAME_MAX ? act->dbm->nameLen : DB_NAME_MAX] = '\0';
        int rc = proc_file_open(&cf, nullptr, section, "r");
        CfgPathNum value{};
        if (rc == RTN_OK) rc = proc_get_para(&cf, nullptr, path, &value, CFG_PATH_NUM, FIL_PATH_MAX);
        // Runs after a failed open or lookup as well, so both ways out share one close.
        proc_file_close(&cf);
        if (rc != RTN_OK) {
            engSetMsg(act->rb, ": %s", path);
            return ENG_ERRL(act, rc);
        }
        value.path[FIL_PATH_MAX - 1] = '\0';
        std::memcpy(path, value.path, FIL_PATH_MAX);
    }
    // A device node exists before the database uses it, so the check for an existing file would
    // wrongly refuse it.
    if (isRawDevice(path)) return RTN_OK;
    return filChkNotExist(act, path);
}

int filRemove(db_act* act, const char* path) {
    if (plFileRemove(path) == 0) return RTN_OK;
    engSetMsg(act->rb, ": %s", path);
    return ENG_ERRL(act, ERR_FL_REMOVE_FIL);
}

// Succeeds when this connection already holds a handle of FNO_SYSDATA in entries 0 to 14; it opens
// nothing itself.
int filLockSysFile(db_act* act) {
    fc* f = filFind(act, FNO_SYSDATA);
    FilFd* t = filConnTable(act);
    if (f != nullptr && t != nullptr)
        for (int i = 0; i < 15; ++i)
            if (t[i].fd != PL_NO_FILE && t[i].fno == FNO_SYSDATA) return RTN_OK;
    return ENG_ERRL(act, ERR_FL_SH_LOCK_DB);
}
