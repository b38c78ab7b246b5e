/*
 * Walks a tablespace's pages group by group to find a free page or one with room for an owner, and
 * extends a file when none is left. peGetObjRow must run first to set up the PS, then peNext pins
 * one group page at a time and peScanEntries searches the pinned range. When peNext reports the
 * end, peExtend can add units and pin the range where they begin. The PS carries position, range
 * and pin between the calls, and peEndWalk gives up the last pin.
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

namespace {

bool kindWanted(const PS* ps, std::int16_t kind) { return ps->kind == PS_KIND_ANY || ps->kind == kind; }

// In mode 1 the file names itself as its successor, so the ring closes after this one file.
// lastMatch remembers the latest file of the wanted kind as the candidate for growth.
void takeFile(PS* ps, const PgCatFile& row) {
    ps->fileRow = row.row;
    ps->curKind = row.kind;
    ps->curFno = row.fno;
    ps->curPages = row.pages < 0 ? 0 : row.pages;
    ps->nextRow = ps->mode == 1 ? row.row : row.nextFile;
    ps->mismatch = !kindWanted(ps, row.kind);
    if (!ps->mismatch) ps->lastMatch = row.row;
}

// The range of group g from page `from`, capped at the group's end and the
// file's last page.
void setRange(PS* ps, std::int32_t group, std::int32_t from) {
    // With a group of 252 and a file of 260 pages, starting at 252 gives 253 to 259: the group
    // page is stepped over and the end is cut to the file. A start beyond the end gives first >
    // last, which callers treat as empty.
    ps->group = group;
    ps->first = from <= group ? group + 1 : from;
    ps->last = group + PE_GROUP - 1;
    if (ps->last > ps->curPages - 1) ps->last = ps->curPages - 1;
    ps->cursor = ps->first;
}

// The pin is kept in ps->pePage on success; on failure the field is not set, so peEndWalk has
// nothing to undo.
int pinRange(db_act* act, PS* ps) {
    unsigned char* pe = nullptr;
    int rc = pageGet(act, ps->curFno, static_cast<std::uint32_t>(ps->group), &pe, PG_READ);
    if (rc != RTN_OK) return rc;
    if (pgMark(pe) != PAGE_MARK_PE) {
        std::uint32_t mark = pgMark(pe);
        pageUnpin(act, pe);
        return ENG_ERR(act, ERR_PG_INV_DATA, ps->curFno, ps->group, static_cast<std::int32_t>(mark));
    }
    ps->pePage = pe;
    return RTN_OK;
}

// Limits the range when the walk is back in its start file: it stops just
// before the page where it began.
void cutAtStart(PS* ps) {
    // If the walk began at page 300, the range 253 to 503 becomes 253 to 299. State 2 lets this
    // last range be used and makes the following peNext stop. A range wholly behind the start is
    // emptied.
    if (!ps->wrapped || ps->mode != 2) return;
    if (ps->first <= ps->startPage && ps->startPage <= ps->last) {
        ps->last = ps->startPage - 1;
        ps->state = 2;
    } else if (ps->first > ps->startPage) {
        ps->last = ps->first - 1;
        ps->state = 2;
    }
}

}  // namespace

// Clearing the pointer makes a repeated call harmless.
void peEndWalk(db_act* act, PS* ps) {
    if (ps->pePage != nullptr) pageUnpin(act, ps->pePage);
    ps->pePage = nullptr;
}

// Prepares the walk without pinning a page. Mode 0 starts at the tablespace's first file, mode 1
// stays in the file given by fileRow, and mode 2 starts at a given page and comes round to it
// again.
int peGetObjRow(db_act* act, PS* ps) {
    const PgCoreHooks* k = pgHooks();
    PgCatTs ts{};
    int rc = k->catTs(act, ps->ts, &ts);
    if (rc != RTN_OK) return rc;
    ps->mark = PS_MARK;
    ps->extensible = ts.extensible;
    ps->pePage = nullptr;
    ps->state = 0;
    ps->wrapped = 0;
    ps->taken = 0;
    ps->lastMatch = OID{};
    if (ps->mode == 2 && ps->startFno == 0 && ps->startPage == 0) ps->mode = 0;
    PgCatFile row{};
    if (ps->mode == 0) {
        if (oidIsNull(ts.firstFile)) return ENG_ERRL(act, ERR_TS_NO_FL);
        rc = k->catFileRow(act, ts.firstFile, &row);
        ps->startPage = 1;
    } else if (ps->mode == 2) {
        rc = k->catFile(act, ps->startFno, &row);
    } else {
        rc = k->catFileRow(act, ps->fileRow, &row);
    }
    if (rc != RTN_OK) return rc;
    takeFile(ps, row);
    ps->startRow = row.row;
    if (ps->mode == 1) ps->kind = row.kind;
    if (ps->startPage < 1) ps->startPage = 1;
    // Page 300 belongs to the group at 300 - 48 = 252.
    std::int32_t group = ps->startPage - ps->startPage % PE_GROUP;
    setRange(ps, group, ps->startPage);
    // An unwanted start file is kept as the ring's starting point, but with an empty range.
    if (ps->mismatch) ps->first = ps->last + 1;
    return RTN_OK;
}

// Releases the previous group page and pins the next one with a non-empty range. State 0 means the
// range prepared by peGetObjRow is still to be used, 1 that the walk is under way, and 2 that the
// last range was given out.
int peNext(db_act* act, PS* ps) {
    peEndWalk(act, ps);
    const PgCoreHooks* k = pgHooks();
    // The bound ends the walk with an internal error if the chain of files never leads back to the
    // start.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        if (ps->state == 2) return ERR_NO_MORE_REC;
        if (ps->state == 0 && !ps->mismatch) {
            ps->state = 1;
            cutAtStart(ps);
            if (ps->first > ps->last) continue;
            return pinRange(act, ps);
        }
        ps->state = ps->state == 0 ? 1 : ps->state;
        // The next group counts only if it has a page behind its group page: with 253 pages it is
        // skipped, with 254 its range is just page 253.
        if (!ps->mismatch && ps->group + PE_GROUP + 1 < ps->curPages) {
            setRange(ps, ps->group + PE_GROUP, ps->group + PE_GROUP + 1);
        } else {
            // The next file of the tablespace's ring.
            if (oidEqual(ps->nextRow, ps->startRow) && (ps->mode != 2 || ps->wrapped)) {
                // The walk may end in a file of another kind, so it goes back to the last suitable
                // one for peExtend to grow.
                if (ps->extensible && !oidIsNull(ps->lastMatch) && !oidEqual(ps->lastMatch, ps->fileRow)) {
                    PgCatFile row{};
                    if (k->catFileRow(act, ps->lastMatch, &row) == RTN_OK) takeFile(ps, row);
                }
                return ERR_NO_MORE_REC;
            }
            PgCatFile row{};
            int rc = k->catFileRow(act, ps->nextRow, &row);
            if (rc != RTN_OK) return rc;
            // In mode 2 the start file is visited a second time, for the pages before the start;
            // this flag lets cutAtStart take effect.
            if (oidEqual(row.row, ps->startRow)) ps->wrapped = 1;
            takeFile(ps, row);
            setRange(ps, 0, 1);
            if (ps->mismatch) {
                ps->first = ps->last + 1;
                continue;
            }
        }
        cutAtStart(ps);
        if (ps->first > ps->last) continue;
        return pinRange(act, ps);
    }
    return ENG_ERRL(act, ERR_ENG_INTNL);
}

// Mode 0 also accepts a page the owner already has, if it is not marked full. Mode 2 takes nothing
// and fails at the first page not free, so ERR_NO_MORE_REC then means the range is empty. The
// cursor moves past a page found, so the next call goes on behind it.
int peScanEntries(db_act* act, PS* ps, int count, std::int32_t* found, int mode) {
    *found = -1;
    ps->taken = 0;
    if (ps->pePage == nullptr) return ERR_NO_MORE_REC;
    const PgCoreHooks* k = pgHooks();
    const std::int32_t T = k->tranId(act);
    cdbBuf* frame = bufFrameOf(act, ps->pePage);
    bool madeCurrent = false;
    int rc = ERR_NO_MORE_REC;
    for (; ps->cursor <= ps->last; ++ps->cursor) {
        std::int32_t p = ps->cursor;
        unsigned char* e = ps->pePage + peEntryOff(static_cast<std::uint32_t>(p));
        PeEntry v = peDecode(e);
        std::uint32_t top = v.state & PE_TOPBITS;
        bool inUse = top == PE_ALLOC, isFree = top == 0, busy = false;
        if (!inUse && !isFree) {
            // A page given up by another transaction is busy until that one ends. For one's own, a
            // freed page stays busy while a released one can be taken again at once.
            if (static_cast<std::int32_t>(v.tranId) == T)
                busy = (v.state & PE_FREED) != 0;
            else
                busy = k->tranIsActive(act, static_cast<std::int32_t>(v.tranId)) == RTN_OK;
            isFree = !busy;
        }
        if (mode == 2) {
            if (!isFree) {
                rc = ENG_ERR2(act, ERR_FL_NOT_EMPTY, ps->curFno, p);
                break;
            }
            continue;
        }
        if (busy) continue;
        if (inUse) {
            if (mode != 0 || !oidEqual(v.owner, ps->owner) || (v.state & PE_FULLBIT)) continue;
            // A page allocated by another transaction that is still active is passed over, even if
            // the owner matches.
            bool mine = static_cast<std::int32_t>(v.tranId) == T ||
                        k->tranIsActive(act, static_cast<std::int32_t>(v.tranId)) != RTN_OK;
            if (!mine) continue;
            *found = p;
            ps->cursor = p + 1;
            rc = RTN_OK;
            break;
        }
        // A free page: it becomes the owner's.
        if (frame != nullptr && act->curFrame == nullptr) {
            bufSetCurrent(act, frame);
            madeCurrent = true;
        }
        // This is decided before the owner is filled in below, after which a null owner could no
        // longer be recognised.
        bool newObject = oidIsNull(ps->owner) || ps->owner.ver == OID_KIND_NOJNL;
        if (oidIsNull(ps->owner)) {
            // A null owner gets its identity from the page: page 5 of file 2 gives an OID with pno
            // 5 and fno 2.
            ps->owner = OID{static_cast<std::uint32_t>(p), ps->curFno, 0, OID_KIND_NOJNL};
        } else if ((ps->owner.ver & 0x40) && ps->owner.pno == 0 && ps->owner.fno == 0) {
            ps->owner.pno = static_cast<std::uint32_t>(p);
            ps->owner.fno = ps->curFno;
        }
        std::uint32_t state = (v.state & PE_RELEASED) && static_cast<std::int32_t>(v.tranId) == T
                                  ? PE_ALLOC | PE_RELEASED
                                  : PE_ALLOC;
        // The entry of a new object's page is journaled even when the
        // object's own changes are not.
        std::uint8_t saved = act->mode;
        if (newObject) act->mode &= static_cast<std::uint8_t>(~ACT_NOJNL_TABLE);
        rc = peSetEntry(act, e, state, ps->owner, T);
        act->mode = saved;
        if (rc != RTN_OK) break;
        // Set only after the entry was written, and left set for the caller, whose further changes
        // belong to the new object.
        if (newObject) act->mode |= ACT_NOJNL_TABLE;
        if (act->con != nullptr) {
            if (newObject)
                ++act->con->newObjectPages;
            else if (count)
                ++act->con->countedPages;
        }
        *found = p;
        // Tells a page newly taken from one the owner already had, for which it stays 0.
        ps->taken = 1;
        ps->cursor = p + 1;
        break;
    }
    // Only a frame made current here is released; one set by the caller remains.
    if (madeCurrent) bufReleaseCurrent(act, frame);
    return rc;
}

// The order matters: units are written and synced, then the growth is journaled, and only then
// does the catalog count them. A failure on the way leaves the catalog's count as it was.
int peExtend(db_act* act, PS* ps) {
    if (ps->kind != PS_KIND_ANY && ps->curKind != ps->kind) return ENG_ERR1(act, ERR_NO_SPACE, ps->curFno);
    peEndWalk(act, ps);
    fc* f = nullptr;
    int retry = 1;
    int rc = filOpen(act, ps->curFno, &retry, &f);
    if (rc != RTN_OK) return rc;
    std::uint32_t units = static_cast<std::uint32_t>(ps->curPages);
    if (units >= FILE_MAX_UNITS) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR1(act, ERR_FILE_CAN_NOT_GROW, ps->curFno);
    }
    // Growth is cut to what is left below FILE_MAX_UNITS, which the test above guarantees is at
    // least one unit.
    std::uint32_t grow = FILE_MAX_UNITS - units < FILE_GROWTH ? FILE_MAX_UNITS - units : FILE_GROWTH;
    std::uint32_t now = units + grow;
    if (f->nUnits <= units) {
        rc = ps->curKind == FK_BLOB ? peExtendBlob(act, ps->curFno, f, units, grow)
                                    : peExtendData(act, ps->curFno, f, units, grow);
        if (rc == RTN_OK) rc = pgHooks()->jnWriteExtend(act, ps->curFno, now);
    } else {
        // Another connection grew the file already: take what it holds.
        now = f->nUnits;
    }
    if (rc == RTN_OK) rc = peSetFilePages(act, ps->fileRow, f, static_cast<std::int32_t>(now));
    if (rc != RTN_OK) return rc;
    ps->curPages = static_cast<std::int32_t>(now);
    ps->state = 1;
    std::int32_t firstNew = static_cast<std::int32_t>(units);
    std::int32_t group = firstNew - firstNew % PE_GROUP;
    // The range starts at the first new unit but ends with its group; setting state to 1 lets
    // peNext go on to further groups. If the first new unit is itself a group page, setRange steps
    // over it.
    setRange(ps, group, firstNew);
    return pinRange(act, ps);
}
