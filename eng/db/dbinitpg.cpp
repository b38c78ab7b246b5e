#include "eng/db/dbinitpg.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

namespace {

int writePage(db_act* act, fc* f, unsigned char* pg, std::uint32_t pno) {
    IoBlock io{};
    io.mark = IO_MARK;
    io.file = f;
    io.unit = pno;
    io.count = 1;
    io.buf = pg;
    return filWrite(act, &io);
}

}  // namespace

int dbInitFilePages(db_act* act, std::int16_t fno, const OID& owner, std::uint32_t n, const Serial& stamp) {
    fc* f = filFind(act, fno);
    if (f == nullptr || !(f->flags & FC_OPEN)) return ENG_ERR1(act, ERR_INV_FL_NUM, fno);
    // A buffer of its own: a pool frame used as scratch would be left
    // claiming to hold page 0 with another page's bytes.
    alignas(8) unsigned char pg[PG_PAGE_SIZE];
    int rc = RTN_OK;
    for (std::uint32_t p = 0; p < n && rc == RTN_OK; p += PE_GROUP) {
        const std::uint32_t m = n - p < static_cast<std::uint32_t>(PE_GROUP) ? n - p : PE_GROUP;
        pageFormatPe(pg, fno, p, owner, stamp);
        // The data file's first page keeps the second record of the checks.
        if (fno == FNO_SYSDATA && p == 0 && act->dbm->checks) pgPut16(pg, PGO_DBCHECKS, PG_CHECKS_CRC32C);
        rc = writePage(act, f, pg, p);
        // Each empty page carries its own number, which every read checks.
        for (std::uint32_t q = p + 1; q < p + m && rc == RTN_OK; ++q) {
            pageInitBlank(pg, PAGE_MARK_DATA, fno, q);
            pgSetSerial(pg, PGO_JSTAMP, stamp);
            pgSetSerial(pg, PGO_JSTAMP2, stamp);
            rc = writePage(act, f, pg, q);
        }
    }
    if (rc == RTN_OK) rc = filSync(act, f);
    int cr = filClose(act, fno);
    return cr > rc ? cr : rc;
}
