// The step of a scan to its next qualifying row, for each kind of scan.
// Pages come from files: every page, slot and link is checked before it is
// followed, and every walk is bounded, so a damaged page ends the scan with
// a code rather than a crash or an endless loop.
#include <algorithm>
#include <cstring>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/page/pagefmt.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanpriv.h"
#include "eng/sm/sm.h"
#include "eng/sm/smview.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int STEP_NEXT_RANGE = -2;

int dirCols(const unsigned char* dir) {
    const int hl = leGet16(dir) & 0x0FFF;
    return hl >= 2 ? hl / 2 - 1 : 0;
}

bool forward(const db_scan* sc) { return (sc->flags & SCF_FORWARD) != 0; }

void dropExtra(db_act* act, db_scan* sc) {
    if (sc->extraPage != nullptr) pageUnpin(act, sc->extraPage);
    sc->extraPage = nullptr;
}

// ---------------------------------------------------------------------------
// Table scans: the table's pages in page-extent order, slots in order.

bool entryOfTable(const unsigned char* pePage, std::uint32_t pno, const OID& table) {
    const PeEntry e = peDecode(pePage + peEntryOff(pno));
    return oidEqual(e.owner, table) && (e.state & PE_ALLOC) && !(e.state & (PE_FREED | PE_RELEASED));
}

int nextRange(db_act* act, db_scan* sc) {
    ScanPos& p = sc->pos;
    int rc = peNext(act, &p.ps);
    if (rc != 0) return rc;
    p.pno = static_cast<std::uint32_t>(p.ps.first);
    p.slot = -1;
    p.stepBack = 0;
    return 0;
}

// The page-wide checks of the data page a table scan reads, made once per
// step request rather than at every slot: nothing writes a page while one
// request steps over it, but other requests may between two steps.
struct PageCheck {
    const unsigned char* page = nullptr;
    SmPageView view{};
};

int tableStep(db_act* act, db_scan* sc, PageCheck* pc) {
    ScanPos& p = sc->pos;
    if (sc->flags & SCF_START) {
        int rc = nextRange(act, sc);
        if (rc != 0) return rc;
    }
    for (;;) {
        if (sc->page == nullptr) {
            if (static_cast<std::int32_t>(p.pno) > p.ps.last) {
                int rc = nextRange(act, sc);
                if (rc != 0) return rc;
                continue;
            }
            if (p.ps.pePage == nullptr) {
                // Released between requests: the range's page-extent page again.
                unsigned char* pe = nullptr;
                int rc = pageGet(act, p.ps.curFno, static_cast<std::uint32_t>(p.ps.group), &pe, PG_READ);
                if (rc != 0) return rc;
                if (pgMark(pe) != PAGE_MARK_PE) {
                    pageUnpin(act, pe);
                    return ENG_ERR2(act, ERR_PG_INV_DATA, p.ps.curFno, p.ps.group);
                }
                p.ps.pePage = pe;
            }
            while (static_cast<std::int32_t>(p.pno) <= p.ps.last && !entryOfTable(p.ps.pePage, p.pno, sc->table)) {
                ++p.pno;
                p.slot = -1;
                p.stepBack = 0;
            }
            if (static_cast<std::int32_t>(p.pno) > p.ps.last) continue;
            unsigned char* pg = nullptr;
            int rc = pageGet(act, p.ps.curFno, p.pno, &pg, PG_READ);
            if (rc != 0) return rc;
            // The entry says the page is the table's; a page that disagrees
            // (or cannot be read as a data page) is passed over.
            if (!oidEqual(pgOwner(pg), sc->table) || pgMark(pg) != PAGE_MARK_DATA || !pgSpaceSane(pg)) {
                pageUnpin(act, pg);
                ++p.pno;
                p.slot = -1;
                p.stepBack = 0;
                continue;
            }
            sc->page = pg;
            pc->page = nullptr;
        }
        unsigned char* pg = sc->page;
        const int n = pgSlotCount(pg);
        const int fsEnd = pgFsEnd(pg);
        int s = p.stepBack ? p.slot : p.slot + 1;
        p.stepBack = 0;
        if (s < 0) s = 0;
        for (; s < n; ++s) {
            const std::uint16_t w = pgGet16(pg, pgSlotOff(s));
            if ((w & SL_OFF) >= fsEnd || (w & SL_DEL) || (w & SL_SON)) continue;
            break;
        }
        if (s >= n) {
            int rc = scanLetGo(act, sc, pg, 1);
            sc->page = nullptr;
            pc->page = nullptr;
            if (rc != 0) return rc;
            ++p.pno;
            p.slot = -1;
            continue;
        }
        p.slot = s;
        p.cur = OID{p.pno, p.ps.curFno, static_cast<std::uint8_t>(s), 0};
        // The record as smOptr finds it, with the page's own checks made once.
        const int slotOff = pgSlotOff(s);
        SmRec r{};
        if (pc->page != pg) {
            if (!smPageView(pg, &pc->view))
                return ENG_ERR(act, ERR_PG_INV_ECP, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)), slotOff);
            pc->page = pg;
        }
        if (smLocateIn(pg, pc->view, slotOff, &r) != RTN_OK)
            return ENG_ERR(act, ERR_PG_INV_ECP, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)), slotOff);
        // A small blob's value lies among the rows of its table; it is no row.
        if (smIsSmallValue(pg, r)) continue;
        const unsigned char* hdr = r.hdrOff < 0 ? nullptr : pg + r.hdrOff;
        unsigned char* base = pg + r.baseOff;
        int rc = 0;
        if (hdr == nullptr) {
            // A moved record: it is read where its forward address points.
            unsigned char* son = nullptr;
            unsigned char* slot = nullptr;
            rc = smGetRec(act, p.cur, sc->table, sc->recKind, nullptr, nullptr, &son, &slot, &hdr, &base);
            if (rc != 0) return rc;
            sc->extraPage = son;
        }
        sc->recDir = hdr;
        sc->recBase = base;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Index scans: leaf entries between a start and a stop key, range by range.

// Key r of an IN list: the original key with column col taken from the
// extra image's value r.
int rangeKey(db_act* act, const unsigned char* orig, const unsigned char* x, int xLen, int col, int r,
             unsigned char* out) {
    const int dirLen = leGet16(orig) & 0x0FFF;
    const int cols = dirLen / 2 - 1;
    const int xDir = leGet16(x) & 0x0FFF;
    if (col < 1 || col > cols || r < 1 || 2 * r >= xDir) return ENG_ERR2(act, ERR_PD_INVALID_OPD, col, r);
    const int xs = r == 1 ? xDir : leGet16(x + 2 * (r - 1)) & 0x0FFF;
    const std::uint16_t xw = leGet16(x + 2 * r);
    const int xe = xw & 0x0FFF;
    if (xe < xs || xe > xLen) return ENG_ERR2(act, ERR_PD_INVALID_OPD, col, r);
    unsigned char tmp[SCAN_KEY_BUF];
    int pos = dirLen;
    lePut16(tmp, static_cast<std::uint16_t>(dirLen));
    for (int i = 1; i <= cols; ++i) {
        std::uint16_t kind;
        const unsigned char* src;
        int n;
        if (i == col) {
            kind = xw & VK_MASK;
            src = x + xs;
            n = xe - xs;
        } else {
            const int s = i == 1 ? dirLen : leGet16(orig + 2 * (i - 1)) & 0x0FFF;
            const std::uint16_t w = leGet16(orig + 2 * i);
            kind = w & VK_MASK;
            src = orig + s;
            n = (w & 0x0FFF) - s;
        }
        if (n < 0 || pos + n > SCAN_KEY_BUF) return ENG_ERR1(act, ERR_KEY_TOO_LONG, pos + n);
        std::memcpy(tmp + pos, src, static_cast<std::size_t>(n));
        pos += n;
        lePut16(tmp + 2 * i, static_cast<std::uint16_t>(kind | pos));
    }
    std::memcpy(out, tmp, static_cast<std::size_t>(pos));
    return 0;
}

// Positions on the leaf entry at the scan's slot; known, when given, is
// that entry as the search resolved it on the page still pinned.
int positionHere(db_act* act, db_scan* sc, const BtEntry* known = nullptr) {
    ScanPos& p = sc->pos;
    unsigned char* leaf = sc->leaf;
    BtEntry e{};
    const int bad = known != nullptr ? (e = *known, 0) : btEntryAt(leaf, p.leafSlot, &e);
    if (bad != 0 || e.nCol < 1)
        return ENG_ERR2(act, ERR_PG_INV_DATA, leGet16(leaf + BTP_FNO), static_cast<std::int32_t>(leGet32(leaf + BTP_PNO)));
    if (sc->stopKey != nullptr && dirCols(sc->stopKey) > 0) {
        const int r = btCmpKey(act, e.dir, e.base, sc->stopKey, sc->stopKey, sc->info->colFlags, sc->info->row.ncBt + 1);
        if (r < -1 || r > 1) return ENG_ERR1(act, ERR_INV_KEY_CMP, r);
        if ((forward(sc) && r == 1) || (!forward(sc) && r == -1)) return STEP_NEXT_RANGE;
    }
    const std::uint16_t w = btDirWord(e.dir, e.nCol);
    const int start = btDirEnd(e.dir, e.nCol - 1);
    if ((w & VK_MASK) != VK_OID || (w & 0x0FFF) - start != OID_SIZE)
        return ENG_ERR2(act, ERR_PG_INV_DATA, leGet16(leaf + BTP_FNO), static_cast<std::int32_t>(leGet32(leaf + BTP_PNO)));
    p.cur = oidDecode(e.base + start);
    p.cur.ver = 0;
    const OID addr = btPgAddr(leaf);
    p.leafPno = addr.pno;
    p.leafFno = addr.fno;
    p.leafStamp = btStampGet(leaf + BTP_STAMP);
    p.haveLeaf = 1;
    sc->keyDir = e.dir;
    sc->keyBase = e.base;
    return 0;
}

int advance(db_act* act, db_scan* sc) {
    int rc = btStep(act, sc->info, 0, &sc->leaf, &sc->pos.leafSlot, forward(sc) ? 1 : 0);
    if (rc == ERR_NO_MORE_REC) return STEP_NEXT_RANGE;
    if (rc != 0) return rc;
    return positionHere(act, sc);
}

void letGoLeaf(db_act* act, db_scan* sc) {
    if (sc->leaf != nullptr) pageUnpin(act, sc->leaf);
    sc->leaf = nullptr;
    sc->keyDir = sc->keyBase = nullptr;
}

int findFrom(db_act* act, db_scan* sc, bool atStart) {
    ScanPos& p = sc->pos;
    letGoLeaf(act, sc);
    static const unsigned char kAny = 0;
    const unsigned char* kd = (sc->startKey != nullptr && dirCols(sc->startKey) > 0) ? sc->startKey : nullptr;
    const unsigned char* data = kd != nullptr ? kd : (forward(sc) ? &kAny : nullptr);
    unsigned char* pg = nullptr;
    int slot = 0;
    BtEntry found{};
    int rc = btFindEntry(act, sc->info, sc->lockMode, kd, data, 0, &pg, &slot, nullptr, &found);
    sc->leaf = pg;
    if (rc > ERR_NO_MORE_REC) return rc;
    if (pg == nullptr) return STEP_NEXT_RANGE;   // an index without a root
    p.leafSlot = slot;
    if (rc == 0) {
        bool past;
        if (!atStart) {
            past = !p.hold;
        } else if (sc->oneRow) {
            past = false;
        } else {
            // Found at start: the key stands only for a bound past its last
            // column when that column is the empty marker on the far side.
            const int c = dirCols(kd);
            const std::uint16_t w = leGet16(kd + 2 * c);
            const bool empty = (w & 0x0FFF) == (leGet16(kd + 2 * (c - 1)) & 0x0FFF);
            const std::uint16_t kind = w & VK_MASK;
            past = empty && (forward(sc) ? kind == VK_NULL : kind == VK_BIN);
        }
        p.hold = 0;
        return past ? advance(act, sc) : positionHere(act, sc, found.nCol > 0 ? &found : nullptr);
    }
    p.hold = 0;
    // A single-row range has no stop key: not found means no row.
    if (atStart && sc->oneRow) return STEP_NEXT_RANGE;
    if (!forward(sc)) return advance(act, sc);
    if (slot < btPgFsEnd(pg)) {
        p.leafSlot = btPgFsEnd(pg);
        return advance(act, sc);
    }
    return positionHere(act, sc);
}

int stepOn(db_act* act, db_scan* sc) {
    if (sc->pos.hold) {
        sc->pos.hold = 0;
        return positionHere(act, sc);
    }
    return advance(act, sc);
}

int indexStep(db_act* act, db_scan* sc) {
    ScanPos& p = sc->pos;
    int rc;
    if (!(sc->flags & SCF_START) && sc->oneRow) {
        rc = STEP_NEXT_RANGE;
    } else if (sc->flags & SCF_START) {
        rc = findFrom(act, sc, true);
    } else if (sc->leaf == nullptr) {
        if (!p.haveLeaf) {
            rc = findFrom(act, sc, false);
        } else {
            unsigned char* pg = nullptr;
            rc = pageGet(act, p.leafFno, p.leafPno, &pg, PG_READ);
            if (rc != 0) return rc;
            const bool same = btPgCheck(pg) == 0 && (btPgFlags(pg) & BT_PF_LEAF) &&
                              oidEqual(btPgOwner(pg), sc->info->ixId) &&
                              btStampEqual(btStampGet(pg + BTP_STAMP), p.leafStamp);
            if (same) {
                sc->leaf = pg;
                rc = stepOn(act, sc);
            } else {
                // The leaf changed since: find the saved key again.
                pageUnpin(act, pg);
                rc = findFrom(act, sc, false);
            }
        }
    } else {
        rc = stepOn(act, sc);
    }
    while (rc == STEP_NEXT_RANGE) {
        if (sc->nRanges <= 1 || p.range >= sc->nRanges - 1) return ERR_NO_MORE_REC;
        letGoLeaf(act, sc);
        ++p.range;
        rc = rangeKey(act, sc->origStart, sc->xStart, sc->xStartLen, sc->inCol, p.range, sc->startKey);
        if (rc == 0) rc = rangeKey(act, sc->origStop, sc->xStop, sc->xStopLen, sc->inCol, p.range, sc->stopKey);
        if (rc != 0) return rc;
        sc->flags |= SCF_START;
        rc = findFrom(act, sc, true);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Thread scans: each record holds the OID of the next in its link column.

int threadStep(db_act* act, db_scan* sc) {
    ScanPos& p = sc->pos;
    const bool atStart = (sc->flags & SCF_START) != 0;
    auto circle = [&]() {
        return ENG_ERR2(act, ERR_THREAD_CIRC, static_cast<std::int32_t>(p.next.pno),
                        static_cast<std::int32_t>(static_cast<std::uint16_t>(p.next.fno) | (p.next.slo << 16) |
                                                  (p.next.ver << 24)));
    };
    if (!atStart && oidEqual(p.next, p.first)) return circle();
    if (oidIsNull(p.next)) return ERR_NO_MORE_REC;
    if (atStart) {
        p.first = p.next;
        p.anchor = p.next;
        p.power = 1;
        p.lam = 0;
    } else if (oidEqual(p.next, p.anchor)) {
        // A circle that does not pass the first record: the remembered
        // record comes round again (the anchor moves at doubling distances,
        // so every circle is met within twice its length).
        return circle();
    }
    p.cur = p.next;
    unsigned char* slot = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = smGetRec(act, p.cur, sc->table, sc->recKind, nullptr, nullptr, &sc->page, &slot, &hdr, &base);
    if (rc == 0 && smSlotIsSmallValue(sc->page, slot)) {
        // A link that names a small blob's value names no row: the thread
        // ends there as at a record that is gone.
        const bool dirty = (act->mode & ACT_TOLERANT) != 0;
        rc = dirty ? ERR_SKIP_REC
                   : ENG_ERR(act, ERR_INV_REC_ID, p.cur.fno, static_cast<std::int32_t>(p.cur.pno), p.cur.slo);
    }
    if (rc == ERR_SKIP_REC) {
        // A record gone under a dirty read: the thread cannot be followed on.
        p.next = OID{};
        return ERR_NO_MORE_REC;
    }
    if (rc != 0) return rc;
    const int cols = dirCols(hdr);
    OID next{};
    if (sc->linkCol <= cols) {
        const std::uint16_t w = leGet16(hdr + 2 * sc->linkCol);
        const int s = leGet16(hdr + 2 * (sc->linkCol - 1)) & 0x0FFF;
        if ((w & VK_MASK) != VK_NULL) {
            if ((w & 0x0FFF) - s < OID_SIZE) return ENG_ERR2(act, ERR_PG_INV_DATA, sc->linkCol, (w & 0x0FFF) - s);
            next = oidDecode(base + s);
        }
    }
    p.next = next;
    if (!atStart && ++p.lam == p.power) {
        p.anchor = p.cur;
        p.power = p.power < (1u << 30) ? p.power * 2 : p.power;
        p.lam = 0;
    }
    sc->recDir = hdr;
    sc->recBase = base;
    return 0;
}

// ---------------------------------------------------------------------------
// List scans: a list table's chained pages, or a temporary table.

bool listPageOk(const unsigned char* pg, const OID& table) {
    return pgMark(pg) == PAGE_MARK_DATA && pgSpaceSane(pg) && oidEqual(pgOwner(pg), table);
}

bool liveSlot(const unsigned char* pg, int off) {
    if (off < pgFsEnd(pg) || off > PGO_SLOT0) return false;
    const std::uint16_t w = pgGet16(pg, off);
    return (w & SL_OFF) < pgFsEnd(pg) && !(w & SL_DEL) && !(w & SL_SON);
}

int listStep(db_act* act, db_scan* sc) {
    ScanPos& p = sc->pos;
    if (sc->itt != nullptr) {
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        int rc = ittScanNext(act, sc->itt, &dir, &base, &p.cur);
        if (rc != 0) return rc;
        ++p.ittRows;
        sc->recDir = dir;
        sc->recBase = base;
        return 0;
    }
    bool step = true;
    if (sc->flags & SCF_START) {
        if (oidIsNull(sc->listFirst)) return ERR_NO_MORE_REC;
        if (sc->page != nullptr) scanLetGo(act, sc, sc->page, 1);
        sc->page = nullptr;
        int rc = pageGet(act, sc->listFirst.fno, sc->listFirst.pno, &sc->page, PG_READ);
        if (rc != 0) return rc;
        p.lSlot = PGO_SLOT0;
        p.lAnchorPno = sc->listFirst.pno;
        p.lAnchorFno = sc->listFirst.fno;
        p.lPower = 1;
        p.lLam = 0;
        step = false;
    } else if (sc->page == nullptr) {
        int rc = pageGet(act, p.lFno, p.lPno, &sc->page, PG_READ);
        if (rc != 0) return rc;
    }
    if (!step || p.hold) {
        p.hold = 0;
        step = false;
    }
    for (;;) {
        unsigned char* pg = sc->page;
        if (!listPageOk(pg, sc->table)) return ENG_ERR2(act, ERR_PG_INV_DATA, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)));
        if (!step && liveSlot(pg, p.lSlot)) break;
        step = true;
        const std::uint32_t before = pgPno(pg);
        const std::int16_t beforeF = pgFno(pg);
        int rc = scanStepSlot(act, &sc->page, &p.lSlot, 1);
        if (rc != 0) return rc;
        pg = sc->page;
        if (pgPno(pg) != before || pgFno(pg) != beforeF) {
            // A chain that comes back to a page it passed is damaged.
            if (pgPno(pg) == p.lAnchorPno && pgFno(pg) == p.lAnchorFno)
                return ENG_ERR2(act, ERR_PG_INV_DATA, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)));
            if (++p.lLam == p.lPower) {
                p.lAnchorPno = pgPno(pg);
                p.lAnchorFno = pgFno(pg);
                p.lPower = p.lPower < (1u << 30) ? p.lPower * 2 : p.lPower;
                p.lLam = 0;
            }
        }
        step = false;
    }
    unsigned char* pg = sc->page;
    p.lPno = pgPno(pg);
    p.lFno = pgFno(pg);
    p.cur = OID{p.lPno, p.lFno, static_cast<std::uint8_t>(pgSlotNo(p.lSlot)), 0};
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = smOptr(act, pg, pg + p.lSlot, &hdr, &base);
    if (rc != 0) return rc;
    if (hdr == nullptr) return ENG_ERR2(act, ERR_PG_INV_DATA, p.lFno, static_cast<std::int32_t>(p.lPno));
    sc->recDir = hdr;
    sc->recBase = base;
    return 0;
}

int stepOnce(db_act* act, db_scan* sc, PageCheck* pc) {
    switch (sc->kind) {
    case SCAN_TABLE: return tableStep(act, sc, pc);
    case SCAN_INDEX: return indexStep(act, sc);
    case SCAN_THREAD: return threadStep(act, sc);
    default: return listStep(act, sc);
    }
}

int nextRow(db_act* act, db_scan* sc) {
    const PredBlock* pred = sc->predCopy;
    const bool filtered = pred != nullptr && pred->hoff > pred->ooff;
    // The predicate copy stays as the scan made it until the scan ends: its
    // operators and constants are decoded once, at the first row.
    if (filtered && sc->rowCtx.prepFor != pred) utpdRowCtxPrepare(&sc->rowCtx, pred);
    PageCheck pc;
    for (;;) {
        sc->recDir = sc->recBase = nullptr;
        dropExtra(act, sc);
        int rc = stepOnce(act, sc, &pc);
        if (rc == ERR_SKIP_REC) continue;
        if (rc != 0) return rc;
        sc->flags &= static_cast<std::uint8_t>(~SCF_START);
        if (!filtered) return 0;
        sc->rowCtx.table = sc->table;
        sc->rowCtx.rec = sc->pos.cur;
        sc->rowCtx.recKind = sc->recKind;
        sc->rowCtx.lockMode = sc->lockMode;
        sc->rowCtx.loaded = 0;
        const unsigned char* base;
        const unsigned char* dir;
        const std::uint8_t* map = nullptr;
        if (sc->kind == SCAN_INDEX) {
            base = sc->keyBase;
            dir = sc->keyDir;
            map = sc->info->colFlags;
        } else {
            if (sc->recDir == nullptr) {
                unsigned char* pg = nullptr;
                unsigned char* slot = nullptr;
                unsigned char* b = nullptr;
                rc = smGetRec(act, sc->pos.cur, sc->table, sc->recKind, nullptr, nullptr, &pg, &slot, &sc->recDir, &b);
                if (rc == ERR_SKIP_REC) continue;
                if (rc != 0) return rc;
                sc->extraPage = pg;
                sc->recBase = b;
            }
            base = sc->recBase;
            dir = sc->recDir;
        }
        std::int32_t holds = 0;
        // Only an index key (which has a map) reads the whole record through
        // the row context; every kind takes the prepared predicate from it.
        rc = exTestCondition(pred, act, &sc->rowCtx, 0, base, dir, map, &holds, &sc->work);
        if (rc == ERR_SKIP_REC) continue;
        if (rc != 0) return ENG_ERRL(act, rc);
        if (holds) return 0;
    }
}

}  // namespace

int scanLetGo(db_act* act, db_scan* sc, unsigned char* page, int which) {
    if (page == nullptr) return 0;
    if (sc->flags & SCF_KEEP) {
        cdbBuf* f = bufFrameOf(act, page);
        if (f != nullptr) {
            f->scanMark = 1;
            sc->keptFrames[which] = f;
        }
    }
    return pageUnpin(act, page);
}

int scanNext(db_act* act, db_scan* sc) {
    if (sc == nullptr || sc->mark != SCAN_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    if (sc->flags & SCF_END) return ERR_NO_MORE_REC;
    sc->flags &= static_cast<std::uint8_t>(~SCF_RELEASED);
    if (sc->kind < SCAN_TABLE || sc->kind > SCAN_LIST) {
        sc->flags |= SCF_END;
        return ENG_ERR1(act, ERR_SCN_INV_ECP, sc->kind);
    }
    // A dirty-read scan reads every record of this step tolerantly.
    const std::uint8_t before = act->mode;
    if (sc->flags & SCF_DIRTY) act->mode |= ACT_TOLERANT;
    int rc = nextRow(act, sc);
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_TOLERANT) | (before & ACT_TOLERANT));
    if (rc != 0) sc->flags |= SCF_END;
    return rc;
}
