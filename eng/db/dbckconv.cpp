#include "eng/db/dbckconv.h"

#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

namespace {

struct FileOf {
    std::int16_t fno;
    std::int16_t kind;
};

// Every data and blob file the file catalog names, read while the pages
// are still read without checks.
int listFiles(db_act* act, std::vector<FileOf>* out) {
    return dbCatWalk(act, CA_KIND_FL, [&](std::uint32_t, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        for (int s = 0; s < n && s < PG_MAX_SLOTS; ++s) {
            const unsigned char* p = caRowOfSlot(page, s, CA_FL_SIZE);
            if (p == nullptr || p[0] != CA_ROW_USED) continue;
            ca_fl f{};
            caFlDecode(p, &f);
            if (f.kind == FK_DATA || f.kind == FK_BLOB) out->push_back(FileOf{f.fileNo, f.kind});
        }
        return RTN_OK;
    });
}

// Each unit read as it lies and written back: the file layer puts the check
// in. The system page keeps its own layout and its own writer.
int rewriteFile(db_act* act, const FileOf& file, std::vector<unsigned char>& buf) {
    fc* f = nullptr;
    int retry = 1;
    int rc = filOpen(act, file.fno, &retry, &f);
    if (rc != RTN_OK) return rc;
    if (buf.size() < f->unit) buf.resize(f->unit);
    IoBlock io{};
    io.mark = IO_MARK;
    io.file = f;
    io.count = 1;
    io.buf = buf.data();
    for (std::uint32_t u = 0; u < f->nUnits && rc == RTN_OK; ++u) {
        if (file.fno == FNO_SYSDATA && u == SYSPAGE_NO) continue;
        io.unit = u;
        rc = filRead(act, &io);
        if (rc == RTN_OK) rc = filWrite(act, &io);
    }
    if (rc == RTN_OK) rc = filSync(act, f);
    return rc;
}

// The second record of the flag, on page 0 through the pool, so that the
// pool's copy of the page keeps it too.
int flagPageZero(db_act* act) {
    unsigned char* pg = nullptr;
    int rc = pageGet(act, FNO_SYSDATA, 0, &pg, PG_READ);
    if (rc != RTN_OK) return rc;
    cdbBuf* fr = bufFrameOf(act, pg);
    bufMarkHeld(act, fr);
    pgPut16(pg, PGO_DBCHECKS, PG_CHECKS_CRC32C);
    bufMarkDirty(act, fr, 1);
    rc = pagePut(act, fr);
    int r = pageUnpin(act, pg);
    if (rc == RTN_OK) rc = r;
    if (rc == RTN_OK) rc = filSync(act, filFind(act, FNO_SYSDATA));
    return rc;
}

}  // namespace

int dbConvertChecks(db_act* act) {
    dbMain* dbm = act->dbm;
    if (dbm->checks) return RTN_OK;
    std::vector<FileOf> files;
    int rc = listFiles(act, &files);
    // What the pool holds changed goes to the files first, with checks.
    dbm->checks = 1;
    if (rc == RTN_OK) rc = bufFlushDirty(act, 0);
    std::vector<unsigned char> buf(PG_PAGE_SIZE);
    for (std::size_t i = 0; i < files.size() && rc == RTN_OK; ++i) rc = rewriteFile(act, files[i], buf);
    if (rc == RTN_OK) rc = flagPageZero(act);
    if (rc == RTN_OK) rc = caSetSysPageChecks(act);
    // Cut short, the database stays as it was made: without checks.
    if (rc != RTN_OK) dbm->checks = 0;
    return rc;
}
