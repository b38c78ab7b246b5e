// The check of one data or index page: its header fields, its links, its
// slot directory with the free-slot chain, every live record (its place,
// its directory, overlaps, forwarding, the large values it names) and the
// page's free-byte count.
#include <cstring>
#include <vector>

#include "eng/blob/bb.h"
#include "eng/buf/buf.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

struct PageCk {
    db_act* act;
    CheckErrorRecord tmpl;
    OID pageId;
    int worst = RTN_OK;
    // A finding about the page or one of its records; false when the check
    // must end (the buffer is full).
    bool find(int code, int slot, int line) {
        OID place = pageId;
        std::uint8_t kind = CK_PLACE_PAGE;
        if (slot >= 0) {
            place.slo = static_cast<std::uint8_t>(slot);
            kind = CK_PLACE_REC;
        }
        int rc = ckFind(act, tmpl, code, place, kind, line);
        worst = ckWorst(worst, rc);
        return ckGoOn(rc);
    }
};

// A column directory: kinds 0-6 or 15 (3803); INT 1, 2 or 4 bytes, FLT 4 or
// 8, a zero length only for NULL, BIN or CHAR, or for the BLOB column of a
// small blob's value record (value), whose value may be empty (3802). 0
// when it holds.
int dirFinding(const unsigned char* hdr, int hl, bool value = false) {
    int prev = hl;
    for (int i = 2; i < hl; i += 2) {
        const std::uint16_t w = leGet16(hdr + i);
        const std::uint16_t kind = w & VK_MASK;
        const int end = w & SL_OFF;
        if (kind > VK_DEC && kind != VK_NULL) return ERR_DBCC_SL_HDRTYP;
        if (end < prev) return ERR_DBCC_SL_HDRTYP;
        const int len = end - prev;
        if (kind == VK_INT && len != 1 && len != 2 && len != 4) return ERR_DBCC_SL_HDRLEN;
        if (kind == VK_FLT && len != 4 && len != 8) return ERR_DBCC_SL_HDRLEN;
        if (len == 0 && kind != VK_NULL && kind != VK_BIN && kind != VK_CHAR && !(value && kind == VK_BLOB))
            return ERR_DBCC_SL_HDRLEN;
        if (kind == VK_NULL && len != 0) return ERR_DBCC_SL_HDRLEN;
        prev = end;
    }
    return RTN_OK;
}

// A small blob named by a row: its record must be a record of the table,
// two columns (the share count, then the value) with a share count of at
// least 1.
bool checkSmall(PageCk& c, const OID& table, const BlobId& id, int slot, CkSmallRefs* refs) {
    const OID rec{id.pno, id.fno, id.slo, 0};
    unsigned char* page = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = smGetRec(c.act, rec, table, 2, nullptr, nullptr, &page, &sl, &hdr, &base);
    if (rc != RTN_OK) {
        if (page != nullptr) pageUnpin(c.act, page);
        if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) {
            c.worst = ckWorst(c.worst, rc);
            return false;
        }
        return c.find(ERR_DBCC_BB_SON_GET, slot, __LINE__);
    }
    bool go = true;
    // The value's slot carries the small-blob son mark; a plain slot or a
    // moved row's son holds a row, never a value.
    const std::uint16_t w = pgGet16(page, static_cast<int>(sl - page));
    if ((w & SL_SONBLOB) != SL_SONBLOB) {
        go = c.find(ERR_DBCC_BB_SON_TYPE, slot, __LINE__);
    } else if (hdr == nullptr || (leGet16(hdr) & SL_OFF) != 6 || (leGet16(hdr + 2) & VK_MASK) != VK_INT ||
        (leGet16(hdr + 2) & SL_OFF) != 10 || (leGet16(hdr + 4) & VK_MASK) != VK_BLOB ||
        (leGet16(hdr + 4) & SL_OFF) < 10) {
        go = c.find(ERR_DBCC_BB_SON_TYPE, slot, __LINE__);
    } else if (static_cast<std::int32_t>(leGet32(base + 6)) < 1) {
        go = c.find(ERR_DBCC_BB_NSH, slot, __LINE__);
    }
    if (refs != nullptr) refs->named.insert(ckRecKey(rec));
    pageUnpin(c.act, page);
    return go;
}

// The large values a record's BLOB columns name.
bool checkBlobCols(PageCk& c, const OID& table, const unsigned char* hdr, int hl, const unsigned char* base, int slot,
                   CkSmallRefs* refs) {
    int prev = hl;
    for (int i = 2; i < hl; i += 2) {
        const std::uint16_t w = leGet16(hdr + i);
        const int end = w & SL_OFF;
        const int len = end - prev;
        const int start = prev;
        prev = end;
        if ((w & VK_MASK) != VK_BLOB || len == 0) continue;
        // A BLOB column holds the value's id, alone or at the head of a
        // 20-byte descriptor; a value kept in the row follows a descriptor
        // whose id is the invalid one and whose count gives its length.
        if (len > 20 && bbIdIsInvalid(oidDecode(base + start))) {
            if (static_cast<std::int32_t>(leGet32(base + start + 8)) != len - 20 &&
                !c.find(ERR_DBCC_BB_LEN, slot, __LINE__))
                return false;
            continue;
        }
        if (len != 8 && len != 20) {
            if (!c.find(ERR_DBCC_BB_LEN, slot, __LINE__)) return false;
            continue;
        }
        const BlobId id = oidDecode(base + start);
        if (oidIsNull(id) || bbIdIsInvalid(id)) continue;
        const int kind = bbKind(id);
        if ((id.ver & BB_FLAG) == 0 || (kind != BB_HUGE && kind != BB_SMALL && kind != BB_FILE)) {
            if (!c.find(ERR_DBCC_BB_TYPE, slot, __LINE__)) return false;
            continue;
        }
        if (kind == BB_SMALL) {
            if (!checkSmall(c, table, id, slot, refs)) return false;
        } else if (kind == BB_HUGE) {
            CheckErrorRecord t = c.tmpl;
            int rc = ccChkHugeBlob(c.act, id, table, t);
            if (rc == ERR_STOP_CHK) rc = ERR_FOUND;  // the blob's walk ended; the page goes on
            c.worst = ckWorst(c.worst, rc);
            if (!ckGoOn(rc)) return false;
        }
    }
    return true;
}

struct Span {
    int from;
    int to;
};

}  // namespace

int ccChkPage(db_act* act, std::int16_t fno, std::uint32_t pno, const OID& owner, const CheckErrorRecord& tmpl,
              int flags, std::int64_t* live, CkSmallRefs* refs) {
    PageCk c{act, tmpl, OID{pno, fno, 0, 0}};
    unsigned char* pg = nullptr;
    int rc = pageGet(act, fno, pno, &pg, PG_READ);
    if (rc != RTN_OK) {
        CheckErrorRecord r = tmpl;
        r.place = c.pageId;
        r.placeKind = CK_PLACE_PAGE;
        return ckMapStop(act, rc, r);
    }
    auto done = [&](int result) { return ckWorst(result, pageUnpin(act, pg)); };
    auto stop = [&](int code, int line) {
        int r = ckStop(act, tmpl, code, c.pageId, CK_PLACE_PAGE, line);
        return done(ckWorst(c.worst, r));
    };
    const std::uint16_t pf = pgFlags(pg);
    const bool isIndex = (pf & PGF_INDEX) != 0;
    if (!ckSameRow(pgOwner(pg), owner) && !c.find(ERR_DBCC_PG_OBJ_ID, -1, __LINE__)) return done(c.worst);

    const int fsBeg = pgFsBeg(pg), fsEnd = pgFsEnd(pg), csEnd = pgCsEnd(pg), nbFree = pgNbFree(pg);
    // The free-space fields steer the whole walk below: fields that put it
    // outside the page stop the page's check.
    if (fsBeg < csEnd || fsEnd < fsBeg || fsEnd > PG_EMPTY_FSEND || csEnd < PGO_HDR_SIZE || fsEnd % 2 != 0)
        return stop(ERR_DBCC_PG_CSFS, __LINE__);

    // Data pages leave the level byte alone; an index page's level is
    // checked by the tree walk, which knows the level a node must have.
    if (!isIndex && pg[PGO_LEVEL] != 0 && !c.find(ERR_DBCC_PG_RTLEV, -1, __LINE__)) return done(c.worst);
    if ((flags & CK_PG_ROOT) && (pf & PGF_ROOT) == 0 && !c.find(ERR_DBCC_PG_RT_FLAG, -1, __LINE__)) return done(c.worst);

    const OID prev = oidDecode(pg + PGO_PREV), next = oidDecode(pg + PGO_NEXT);
    if (!isIndex && (pf & PGF_LIST) == 0) {
        if ((!oidIsNull(prev) || !oidIsNull(next)) && !c.find(ERR_DBCC_PG_NEXT, -1, __LINE__)) return done(c.worst);
    } else {
        const OID links[2] = {prev, next};
        const int codes[2] = {ERR_DBCC_PG_PREV_OID, ERR_DBCC_PG_NEXT_OID};
        for (int k = 0; k < 2; ++k) {
            if (oidIsNull(links[k])) continue;
            unsigned char* other = nullptr;
            int r = pageGet(act, links[k].fno, links[k].pno, &other, PG_READ);
            if (r == RTN_OK) {
                const bool ok = ckSameRow(pgOwner(other), owner);
                pageUnpin(act, other);
                if (ok) continue;
            } else if (r == ERR_LK_TIMEOUT || r == ERR_CON_ABT_OP) {
                return done(r);
            }
            if (!c.find(codes[k], -1, __LINE__)) return done(c.worst);
        }
    }
    if (flags & CK_PG_HDR_ONLY) return done(c.worst);

    const int shl = pgShHdrLen(pg);
    int shHl = 0, shLast = 0;
    if (fsBeg == PGO_HDR_SIZE) {
        if (fsEnd < PGO_SLOT0 && !c.find(ERR_DBCC_PG_SH_SN, -1, __LINE__)) return done(c.worst);
    } else {
        if (!smHdrValid(pg + PGO_HDR_SIZE, fsBeg - PGO_HDR_SIZE, false, &shHl, &shLast))
            return stop(ERR_DBCC_SL_HDRTYP, __LINE__);
        const int d = dirFinding(pg + PGO_HDR_SIZE, shHl);
        if (d != RTN_OK) return stop(d, __LINE__);
    }
    // Slot i lies at 4080 - 2i down to fsEnd. A data page keeps the slot of
    // a deleted record, so one with records and no slot cannot be.
    const int nSlots = (PG_EMPTY_FSEND - fsEnd) / 2;
    if (nSlots < 0 || nSlots > PG_MAX_SLOTS + 1 || (!isIndex && nSlots == 0 && fsBeg > PGO_HDR_SIZE))
        return stop(ERR_DBCC_PG_CSFS, __LINE__);

    // The free-slot chain from its head: each link is a slot word's offset
    // inside the directory, met once; the chain ends at the head's offset.
    bool inChain[PG_MAX_SLOTS + 2] = {};
    {
        int at = pgGet16(pg, PGO_FREECHAIN);
        for (int n = 0; at != PGO_FREECHAIN; ++n) {
            if (at < fsEnd) {
                if (!c.find(ERR_DBCC_PG_FRSL_OUT, -1, __LINE__)) return done(c.worst);
                break;
            }
            const int s = (PGO_SLOT0 - at) / 2;
            if (at > PGO_SLOT0 || at % 2 != 0 || n > nSlots || inChain[s]) {
                if (!c.find(ERR_DBCC_PG_FRSL, -1, __LINE__)) return done(c.worst);
                break;
            }
            inChain[s] = true;
            at = pgGet16(pg, at);
        }
    }

    std::vector<Span> spans;
    int sum = 0;
    const OID table = owner;
    for (int s = 0; s < nSlots; ++s) {
        const int so = pgSlotOff(s);
        const std::uint16_t w = pgGet16(pg, so);
        const int off = w & SL_OFF;
        if (off >= fsEnd || (w & SL_OFF) == PGO_FREECHAIN) {
            if (!inChain[s] && !c.find(ERR_DBCC_PG_FRSL, s, __LINE__)) return done(c.worst);
            continue;
        }
        if (w & SL_DEL) continue;
        const bool father = (w & SL_FTH) && !(w & SL_SON);
        const bool sonBlob = (w & SL_SONBLOB) == SL_SONBLOB;
        if ((w & SL_SH) && (w & SL_FTH) && !sonBlob) {
            if (!c.find(ERR_DBCC_SL_FLAGS, s, __LINE__)) return done(c.worst);
            continue;
        }
        int len = 0;
        int hl = 0;
        const unsigned char* hdr = nullptr;
        const unsigned char* base = nullptr;
        int lowest = PGO_HDR_SIZE;
        if (father) {
            len = 8;
        } else if (w & SL_SH) {
            if (fsBeg == PGO_HDR_SIZE) {
                if (!c.find(ERR_DBCC_SL_FLAGS, s, __LINE__)) return done(c.worst);
                continue;
            }
            hl = shHl;
            len = shLast - shHl;
            hdr = pg + PGO_HDR_SIZE;
            base = pg + off - hl;
            lowest = PGO_HDR_SIZE + shl;
        } else {
            int last = 0;
            if (off < PGO_HDR_SIZE || off >= fsBeg || !smHdrValid(pg + off, fsBeg - off, false, &hl, &last)) {
                if (!c.find(ERR_DBCC_SL_OUT_RANGE, s, __LINE__)) return done(c.worst);
                continue;
            }
            len = last;
            hdr = pg + off;
            base = pg + off;
        }
        const int room = pgRoom(len);
        if (off < lowest || off + room > fsBeg || off + len > fsBeg) {
            if (!c.find(ERR_DBCC_SL_OUT_RANGE, s, __LINE__)) return done(c.worst);
            continue;
        }
        if (hdr != nullptr && hdr != pg + PGO_HDR_SIZE) {
            const int d = dirFinding(hdr, hl, sonBlob);
            if (d != RTN_OK) {
                if (!c.find(d, s, __LINE__)) return done(c.worst);
                continue;
            }
        }
        bool overlaps = false;
        for (const Span& sp : spans) overlaps = overlaps || (off < sp.to && sp.from < off + room);
        if (overlaps) {
            if (!c.find(ERR_DBCC_SL_OVERLAP, s, __LINE__)) return done(c.worst);
            continue;
        }
        spans.push_back(Span{off, off + room});
        sum += room;

        if (father) {
            const OID to = oidDecode(pg + off);
            unsigned char* son = nullptr;
            int r = pageGet(act, to.fno, to.pno, &son, PG_READ);
            bool ok = false;
            if (r == RTN_OK) {
                SmRec sr{};
                ok = ckSameRow(pgOwner(son), owner) && smLocate(son, pgSlotOff(to.slo), &sr) == RTN_OK &&
                     sr.hdrOff >= 0 && (sr.word & SL_SON) != 0;
                if (ok && !isIndex) {
                    const int d = dirFinding(son + sr.hdrOff, sr.hl);
                    if (d != RTN_OK) ok = false;
                }
                pageUnpin(act, son);
            } else if (r == ERR_LK_TIMEOUT || r == ERR_CON_ABT_OP) {
                return done(r);
            }
            if (!ok && !c.find(ERR_DBCC_SL_SON_GET, s, __LINE__)) return done(c.worst);
        }
        if (!isIndex && hdr != nullptr && !sonBlob && !checkBlobCols(c, table, hdr, hl, base, s, refs))
            return done(c.worst);
        if (!isIndex && hdr != nullptr && (w & SL_SON) == 0) {
            const OID rid{pno, fno, static_cast<std::uint8_t>(s), 0};
            int r = ckRowChecks(act, table, hdr, base, rid, tmpl, (flags & CK_PG_KEYS) != 0);
            c.worst = ckWorst(c.worst, r);
            if (!ckGoOn(r)) return done(c.worst);
        }
        const bool son = (w & SL_SON) != 0;
        if (!isIndex && !son) {
            if (live != nullptr) *live += 1;
            if (refs != nullptr && !father) refs->live.insert(CkRecKey{pno, fno, static_cast<std::uint8_t>(s)});
        }
    }
    if (nbFree != fsEnd - PGO_HDR_SIZE - sum - shl && !c.find(ERR_DBCC_PG_NBFREE, -1, __LINE__)) return done(c.worst);
    return done(c.worst);
}
