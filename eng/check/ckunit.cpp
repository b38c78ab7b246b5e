// The check of every stored unit of a file in a database that carries
// checks: each page of a data file and each group page and frame of a blob
// file is read as it lies in the file and its check compared, and each one
// whose check fails is a finding of its own (by file and page number), so
// that a damaged stretch is reported page by page and not only where a walk
// over the objects first meets it.
#include <vector>

#include "eng/check/ckchk.h"
#include "eng/db/dbcb.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

int ccChkFileUnits(db_act* act, std::int16_t fno, const CheckErrorRecord& tmpl) {
    if (!act->dbm->checks) return RTN_OK;
    fc* f = nullptr;
    int retry = 1;
    int rc = filOpen(act, fno, &retry, &f);
    if (rc != RTN_OK) {
        CheckErrorRecord r = tmpl;
        r.place = OID{0, fno, 0, 0};
        r.placeKind = CK_PLACE_PAGE;
        return ccMapErr(act, rc, r);
    }
    std::vector<unsigned char> buf(f->unit);
    IoBlock io{};
    io.mark = IO_MARK;
    io.file = f;
    io.count = 1;
    io.buf = buf.data();
    int worst = RTN_OK;
    for (std::uint32_t u = 0; u < f->nUnits; ++u) {
        // The system page has a layout of its own, without a check.
        if (fno == FNO_SYSDATA && u == 1) continue;
        io.unit = u;
        rc = filRead(act, &io);
        if (rc != RTN_OK) return ckWorst(worst, rc);
        const bool page = f->kind != FK_BLOB || u % BLOB_GROUP_UNITS == 0;
        const bool ok = page ? pgCheckOk(buf.data()) : pgFrameCheckOk(buf.data(), static_cast<std::int32_t>(f->unit));
        if (ok) continue;
        rc = ckFind(act, tmpl, ERR_DBCC_PG_INV_DATA, OID{u, fno, 0, 0}, CK_PLACE_PAGE, __LINE__);
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
    }
    return worst;
}
