#include "eng/ca/casyspg.h"

#include <cerrno>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/buf/buf.h"
#include "ut/src/uterrno.h"

namespace {

constexpr std::int32_t kValPageMark = 237002;
constexpr std::int32_t kValSysMark = 237003;
constexpr std::int32_t kValVersion = 237004;
constexpr std::int32_t kValByteOrder = 237005;
constexpr std::int32_t kMinFrame = 8 * 1024;
constexpr std::int32_t kMaxFrame = 256 * 1024;

const char* orderName(std::uint8_t order) { return order == BYTE_ORDER_LOW_HIGH ? "Low-High" : "High-Low"; }

RB* rbOf(db_act* act) { return act != nullptr ? act->rb : nullptr; }

// The data file's handle: the one kept for the system page when there is
// one, else the connection's handle of file 0.
PlFile dataFile(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return PL_NO_FILE;
    if (act->dbm->sysFile != PL_NO_FILE) return act->dbm->sysFile;
    fc* f = filFind(act, FNO_SYSDATA);
    FilFd* e = nullptr;
    if (f == nullptr || !(f->flags & FC_OPEN) || filGetFd(act, f, &e) != RTN_OK) return PL_NO_FILE;
    return e->fd;
}

bool hasPageMark(const unsigned char* buf) {
    return leGet32(buf + SP_OFF_PAGE_MARK) == PAGE_MARK || beGet32(buf + SP_OFF_PAGE_MARK) == PAGE_MARK;
}

}  // namespace

void caEncodeSysPage(const SystemPage& sp, unsigned char out[SYSPAGE_SIZE]) {
    std::memset(out, 0, SYSPAGE_SIZE);
    lePut32(out + SP_OFF_PAGE_MARK, sp.pageMark);
    utSerialEncode(sp.stamp, out + SP_OFF_STAMP);
    lePut32(out + SP_OFF_PAGE_NO, sp.pageNo);
    lePut16(out + SP_OFF_CHECKS, sp.checks);
    lePut32(out + SP_OFF_SYS_MARK, sp.sysMark);
    lePut16(out + SP_OFF_VERSION, sp.version);
    out[SP_OFF_BYTE_ORDER] = sp.byteOrder;
    out[SP_OFF_OPEN] = sp.openFlag;
    utSerialEncode(sp.created, out + SP_OFF_CREATED);
    std::memcpy(out + SP_OFF_NAME, sp.dbName, sizeof sp.dbName);
    out[SP_OFF_NO_JOURNAL] = sp.noJournal;
    lePut32(out + SP_OFF_FRAME_SIZE, static_cast<std::uint32_t>(sp.frameSize));
    lePut32(out + SP_OFF_JN_COUNT, static_cast<std::uint32_t>(sp.jnCount));
    lePut32(out + SP_OFF_JN_SIZE, static_cast<std::uint32_t>(sp.jnSize));
    utSerialEncode(sp.stampCopy, out + SP_OFF_STAMP_COPY);
}

void caDecodeSysPage(const unsigned char in[SYSPAGE_SIZE], SystemPage* out) {
    const bool be = in[SP_OFF_BYTE_ORDER] == BYTE_ORDER_HIGH_LOW;
    auto g32 = [&](std::size_t off) { return be ? beGet32(in + off) : leGet32(in + off); };
    auto serial = [&](std::size_t off) { return Serial{g32(off), g32(off + 4)}; };
    std::memset(out, 0, sizeof *out);
    out->pageMark = g32(SP_OFF_PAGE_MARK);
    out->stamp = serial(SP_OFF_STAMP);
    out->pageNo = g32(SP_OFF_PAGE_NO);
    out->checks = be ? beGet16(in + SP_OFF_CHECKS) : leGet16(in + SP_OFF_CHECKS);
    out->sysMark = g32(SP_OFF_SYS_MARK);
    out->version = be ? beGet16(in + SP_OFF_VERSION) : leGet16(in + SP_OFF_VERSION);
    out->byteOrder = in[SP_OFF_BYTE_ORDER];
    out->openFlag = in[SP_OFF_OPEN];
    out->created = serial(SP_OFF_CREATED);
    std::memcpy(out->dbName, in + SP_OFF_NAME, sizeof out->dbName);
    out->noJournal = in[SP_OFF_NO_JOURNAL];
    out->frameSize = static_cast<std::int32_t>(g32(SP_OFF_FRAME_SIZE));
    out->jnCount = static_cast<std::int32_t>(g32(SP_OFF_JN_COUNT));
    out->jnSize = static_cast<std::int32_t>(g32(SP_OFF_JN_SIZE));
    out->stampCopy = serial(SP_OFF_STAMP_COPY);
}

void caBuildSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize, unsigned char out[SYSPAGE_SIZE]) {
    const dbMain* dbm = act->dbm;
    SystemPage sp{};
    sp.pageMark = PAGE_MARK;
    sp.stamp = dbm->serial;
    sp.pageNo = SYSPAGE_NO;
    sp.checks = dbm->checks ? PG_CHECKS_CRC32C : 0;
    sp.sysMark = SYSPAGE_MARK;
    sp.version = SYSPAGE_VERSION;
    sp.byteOrder = BYTE_ORDER_LOW_HIGH;
    sp.openFlag = 1;
    sp.created = dbm->serial;
    std::size_t n = dbm->nameLen < sizeof sp.dbName ? dbm->nameLen : sizeof sp.dbName;
    std::memcpy(sp.dbName, dbm->name, n);
    sp.noJournal = 0;
    sp.frameSize = dbm->frameSize;
    sp.jnCount = jnCount;
    sp.jnSize = jnSize;
    sp.stampCopy = dbm->serial;
    caEncodeSysPage(sp, out);
}

int caReadSysPage(db_act* act, std::uint32_t pageNo, unsigned char buf[SYSPAGE_SIZE]) {
    std::size_t done = 0;
    int err = plFileRead(dataFile(act), buf, SYSPAGE_SIZE, static_cast<std::int64_t>(pageNo) * SYSPAGE_SIZE, &done);
    if (err != 0) return ENG_ERR2(act, ERR_FL_READ, static_cast<std::int32_t>(pageNo), err);
    if (done != SYSPAGE_SIZE || !hasPageMark(buf)) return ENG_ERR1(act, ERR_PG_INV_ECP, kValPageMark);
    return RTN_OK;
}

namespace {

// The page's first len bytes to the file, synced.
int writeSys(db_act* act, const unsigned char buf[SYSPAGE_SIZE], std::size_t len) {
    // Only the system page is ever written this way: a damaged buffer must
    // not land on another page of the file.
    std::uint32_t pageNo = leGet32(buf + SP_OFF_PAGE_NO);
    if (pageNo != SYSPAGE_NO) return ENG_ERR1(act, ERR_PG_INV_ECP, kValPageMark);
    PlFile f = dataFile(act);
    int err = plFileWrite(f, buf, len, static_cast<std::int64_t>(pageNo) * SYSPAGE_SIZE);
    // The open flag decides the next start's crash handling: it must be on
    // the disk when this returns.
    if (err == 0) err = plFileSync(f);
    if (err != 0) return ENG_ERR2(act, ERR_FL_WRITE, static_cast<std::int32_t>(pageNo), err);
    return RTN_OK;
}

constexpr std::size_t kHead = 512;   // the sector that holds every field

bool allZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// A head lost to a loss of power is written anew from what the start knows:
// the stamp copy (the creation's stamp), the database's name, frame size and
// journal shape, and the open flag (the database did not stop cleanly while
// its flags were being written). The no-journal flag cannot be known and is
// taken as clear.
int rebuildHead(db_act* act, std::int32_t jnCount, std::int32_t jnSize, unsigned char buf[SYSPAGE_SIZE]) {
    const Serial stamp = utSerialDecode(buf + SP_OFF_STAMP_COPY);
    caBuildSysPage(act, jnCount, jnSize, buf);
    utSerialEncode(stamp, buf + SP_OFF_STAMP);
    utSerialEncode(stamp, buf + SP_OFF_CREATED);
    utSerialEncode(stamp, buf + SP_OFF_STAMP_COPY);
    return writeSys(act, buf, kHead);
}

}  // namespace

bool caSysPageHeadLost(const unsigned char buf[SYSPAGE_SIZE]) {
    // The sectors after the head are only ever written by the creation.
    if (allZero(buf + SP_OFF_STAMP_COPY, 8) || !allZero(buf + kHead, SP_OFF_STAMP_COPY - kHead) ||
        !allZero(buf + 4092, 4))
        return false;
    // A sector a loss of power tore holds garbage from some byte to its
    // end: the head's zero tail is where it shows.
    return !allZero(buf + 96, kHead - 96);
}

int caWriteSysPage(db_act* act, const unsigned char buf[SYSPAGE_SIZE]) { return writeSys(act, buf, kHead); }

bool caChecksFlagged(db_act* act, const unsigned char sysPage[SYSPAGE_SIZE]) {
    if (leGet16(sysPage + SP_OFF_CHECKS) != 0) return true;
    unsigned char head[512] = {};
    std::size_t done = 0;
    if (plFileRead(dataFile(act), head, sizeof head, 0, &done) != 0 || done != sizeof head) return false;
    return leGet16(head + PGO_DBCHECKS) != 0;
}

int caSetSysPageChecks(db_act* act) {
    unsigned char buf[SYSPAGE_SIZE];
    int rc = caReadSysPage(act, SYSPAGE_NO, buf);
    if (rc != RTN_OK) return rc;
    if (leGet32(buf + SP_OFF_SYS_MARK) != SYSPAGE_MARK) return ENG_ERR1(act, ERR_INV_SYSPG, kValSysMark);
    lePut16(buf + SP_OFF_CHECKS, PG_CHECKS_CRC32C);
    return caWriteSysPage(act, buf);
}

int caChkSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize, int startMode, int force, int* crash) {
    *crash = 0;
    unsigned char buf[SYSPAGE_SIZE] = {};
    int rc = caReadSysPage(act, SYSPAGE_NO, buf);
    // Before anything is read through the pool, which checks what it reads
    // when the database carries checks.
    act->dbm->checks = caChecksFlagged(act, buf) ? 1 : 0;
    if ((rc == RTN_OK || rc == ERR_PG_INV_ECP) && caSysPageHeadLost(buf)) {
        if (act->rb != nullptr) act->rb->status = 0;
        rc = rebuildHead(act, jnCount, jnSize, buf);
    }
    if (rc != RTN_OK) return rc;
    SystemPage sp;
    caDecodeSysPage(buf, &sp);
    dbMain* dbm = act->dbm;
    RB* rb = rbOf(act);

    if (sp.sysMark != SYSPAGE_MARK) return ENG_ERR1(act, ERR_INV_SYSPG, kValSysMark);
    if (sp.version != SYSPAGE_VERSION) {
        engSetMsg(rb, "expected file version=%x, data file's version=%x", static_cast<unsigned>(SYSPAGE_VERSION),
                  static_cast<unsigned>(sp.version));
        return ENG_ERR1(act, ERR_FILE_VER, kValVersion);
    }
    if (sp.byteOrder != BYTE_ORDER_LOW_HIGH) {
        engSetMsg(rb, "system byte ordering=%s, data file's ordering=%s", orderName(BYTE_ORDER_LOW_HIGH),
                  orderName(sp.byteOrder));
        return ENG_ERR1(act, ERR_BYTE_ORDER, kValByteOrder);
    }
    char want[18] = {};
    std::memcpy(want, dbm->name, dbm->nameLen < sizeof want ? dbm->nameLen : sizeof want);
    if (std::memcmp(want, sp.dbName, sizeof want) != 0) {
        engSetMsg(rb, "database name recorded in file=%.18s, current database name=%.18s", sp.dbName, want);
        return ENG_ERRL(act, ERR_DB_MISMATCH);
    }
    if (sp.openFlag != 0) {
        *crash = 1;
        if (startMode == 2) {
            // A forced new-journal start goes on: the file's frame size and
            // the new journal's shape must still be taken below.
            if (force != 1) return ENG_ERRL(act, ERR_NEW_JN_CRASH);
        } else if (sp.noJournal != 0 && force != 1) {
            return ENG_ERRL(act, ERR_CRASH_NOJNL);
        }
    }
    // The frame size the blob file was made with wins over the setting; a
    // value no start could have written means the page is damaged.
    if (sp.frameSize < kMinFrame || sp.frameSize > kMaxFrame || sp.frameSize % 1024 != 0)
        return ENG_ERR2(act, ERR_INV_SYSPG, kValSysMark, sp.frameSize);
    dbm->frameSize = sp.frameSize;

    bool differs = sp.jnCount != jnCount || sp.jnSize != jnSize;
    if (startMode != 2) {
        if (sp.jnCount != jnCount) {
            engSetMsg(rb, "number of journal files recorded in file=%d, current number=%d", static_cast<int>(sp.jnCount),
                      static_cast<int>(jnCount));
            return ENG_ERRL(act, ERR_JN_NO_MISMATCH);
        }
        if (sp.jnSize != jnSize) {
            engSetMsg(rb, "journal size recorded in file=%ld, current size=%ld", static_cast<long>(sp.jnSize),
                      static_cast<long>(jnSize));
            return ENG_ERRL(act, ERR_JN_SZ_MISMATCH);
        }
    } else if (differs) {
        lePut32(buf + SP_OFF_JN_COUNT, static_cast<std::uint32_t>(jnCount));
        lePut32(buf + SP_OFF_JN_SIZE, static_cast<std::uint32_t>(jnSize));
        return caWriteSysPage(act, buf);
    }
    return RTN_OK;
}

int caSetSysPageFlags(db_act* act, int mode) {
    if (mode < 0 || mode > 3) return ENG_ERR1(act, ERR_INV_ARG_VAL, mode);
    unsigned char buf[SYSPAGE_SIZE];
    int rc = caReadSysPage(act, SYSPAGE_NO, buf);
    if (rc != RTN_OK) return rc;
    // Flags are written into a system page only.
    if (leGet32(buf + SP_OFF_SYS_MARK) != SYSPAGE_MARK) return ENG_ERR1(act, ERR_INV_SYSPG, kValSysMark);
    switch (mode) {
    case 0: buf[SP_OFF_OPEN] = 1; buf[SP_OFF_NO_JOURNAL] = 0; break;
    case 1: buf[SP_OFF_OPEN] = 0; buf[SP_OFF_NO_JOURNAL] = 0; break;
    case 2: buf[SP_OFF_NO_JOURNAL] = 1; break;
    default: buf[SP_OFF_NO_JOURNAL] = 0; break;
    }
    return caWriteSysPage(act, buf);
}

int caInitSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize) {
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    const std::uint8_t saved = act->mode;
    act->mode |= ACT_NO_JOURNAL;
    // The page is the file's own: in use, without an owner, so that no
    // allocation ever hands it out.
    unsigned char* entry = nullptr;
    int rc = peGetEntry(act, FNO_SYSDATA, SYSPAGE_NO, &entry, PG_READ);
    if (rc == RTN_OK) {
        rc = peSetEntry(act, entry, PE_ALLOC, OID{}, pgHooks()->tranId(act));
        int r = pageUnpin(act, entry);
        if (rc == RTN_OK) rc = r;
    }
    if (rc == RTN_OK) {
        unsigned char buf[SYSPAGE_SIZE];
        caBuildSysPage(act, jnCount, jnSize, buf);
        rc = writeSys(act, buf, SYSPAGE_SIZE);
    }
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NO_JOURNAL) | (saved & ACT_NO_JOURNAL));
    return rc;
}
