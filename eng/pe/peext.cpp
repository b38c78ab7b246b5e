/*
 * Writes the new units at the end of a file when it is formatted or grows. Both extenders look up
 * the file's catalog row, build unit after unit in one buffer, write each, and sync once at the
 * end. A unit whose number is a multiple of PE_GROUP becomes a group page, the others blank data
 * pages or blob frames. Neither touches the catalog's page count, which is the caller's to raise
 * after success.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr int FR_FRAMENO = 32;
constexpr int FR_FNO = 36;

// The stamp of new units: none while the database is being started or
// created (recovery must not take them for pages it changed), else a new
// serial.
Serial newUnitStamp(db_act* act) {
    Serial s{0, 0};
    if (act->dbm->state & DB_ST_STARTED) utNextSerial(act, &s, &act->dbm->serial);
    return s;
}

// Only ERR_FL_WRITE is turned into the error that the file can't be extended, with the path as
// message text; other codes pass through unchanged.
int writeUnit(db_act* act, fc* f, unsigned char* buf, std::uint32_t unit) {
    IoBlock io{};
    io.mark = IO_MARK;
    io.file = f;
    io.unit = unit;
    io.count = 1;
    io.buf = buf;
    int rc = filWrite(act, &io);
    if (rc == ERR_FL_WRITE) {
        engSetMsg(act->rb, ": %s", f->path);
        rc = ENG_ERR2(act, ERR_CAN_NOT_EXTEND_FILE, f->fno, static_cast<std::int32_t>(unit));
    }
    return rc;
}

// Two serials are at work here: the creation serial is always drawn, while the stamp may be zero.
// The stamp goes to both places in the page because a reader refuses a page whose two copies
// differ.
void fillPe(db_act* act, unsigned char* pg, std::int16_t fno, std::uint32_t u, const OID& row) {
    Serial created{};
    utNextSerial(act, &created, &act->dbm->serial);
    pageFormatPe(pg, fno, u, row, created);
    Serial s = newUnitStamp(act);
    pgSetSerial(pg, PGO_JSTAMP, s);
    pgSetSerial(pg, PGO_JSTAMP2, s);
}

}  // namespace

int peExtendData(db_act* act, std::int16_t fno, fc* f, std::uint32_t first, std::uint32_t count) {
    PgCatFile row{};
    int rc = pgHooks()->catFile(act, fno, &row);
    if (rc != RTN_OK) return rc;
    alignas(8) unsigned char pg[PG_PAGE_SIZE];
    // The first failed write ends the loop and skips the sync, leaving earlier units on disk but
    // not accounted for.
    for (std::uint32_t u = first; u < first + count && rc == RTN_OK; ++u) {
        if (u % PE_GROUP == 0) {
            fillPe(act, pg, fno, u, row.row);
        } else {
            pageInitBlank(pg, PAGE_MARK_DATA, fno, u);
            Serial s = newUnitStamp(act);
            pgSetSerial(pg, PGO_JSTAMP, s);
            pgSetSerial(pg, PGO_JSTAMP2, s);
        }
        rc = writeUnit(act, f, pg, u);
    }
    if (rc == RTN_OK) rc = filSync(act, f);
    return rc;
}

int peExtendBlob(db_act* act, std::int16_t fno, fc* f, std::uint32_t first, std::uint32_t count) {
    PgCatFile row{};
    int rc = pgHooks()->catFile(act, fno, &row);
    if (rc != RTN_OK) return rc;
    alignas(8) unsigned char pg[PG_PAGE_SIZE];
    void* mem = nullptr;
    // The frame size is a property of the file, so the buffer comes from the heap and is freed
    // below on success and failure alike.
    rc = utMalloc(f->unit, &mem);
    if (rc != RTN_OK) return ENG_ERRL(act, rc);
    auto* fr = static_cast<unsigned char*>(mem);
    for (std::uint32_t u = first; u < first + count && rc == RTN_OK; ++u) {
        if (u % PE_GROUP == 0) {
            fillPe(act, pg, fno, u, row.row);
            rc = writeUnit(act, f, pg, u);
            // The loop condition still tests rc after this, so a failed group page ends the loop
            // too.
            continue;
        }
        std::memset(fr, 0, f->unit);
        lePut32(fr, FRAME_MARK);
        Serial s = newUnitStamp(act);
        utSerialEncode(s, fr + 24);
        // The second copy of the stamp fills the last SERIAL_SIZE bytes of the frame, wherever the
        // frame size puts them.
        utSerialEncode(s, fr + f->unit - SERIAL_SIZE);
        lePut32(fr + FR_FRAMENO, u);
        lePut16(fr + FR_FNO, static_cast<std::uint16_t>(fno));
        rc = writeUnit(act, f, fr, u);
    }
    utFree(mem);
    if (rc == RTN_OK) rc = filSync(act, f);
    return rc;
}
