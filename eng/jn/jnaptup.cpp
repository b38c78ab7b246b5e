/*
 * Replays or reverses the journal's changes to single records of a page: overwritten bytes, added
 * and freed records, and changed columns. Each handler takes its fields from fixed header offsets,
 * checks them, fetches body bytes through jnApplyBody into a buffer of its own, and only then
 * writes to the page, so a failed read copies nothing from that buffer. A record that contradicts
 * itself ends in jnApplyBadRecord. A page that doesn't fit the record goes through impossibleSlot,
 * which tolerates this only in the start-up's undo. Adding and freeing share one handler, since
 * undoing one is the same work as redoing the other.
 */
#include <cstring>
#include <string>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnappriv.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "eng/sm/smjn.h"
#include "ut/src/uterrno.h"

namespace {

// Slot words are two bytes wide, so an odd offset such as 17 would straddle two of them.
bool slotWordPlace(int sn) { return sn >= PG_LOWEST_SLOT_OFF && sn <= PGO_SLOT0 && sn % 2 == 0; }

// Whether the slot at sn holds a live record of the page.
bool slotInUse(const unsigned char* page, int sn) {
    // Below pgFsEnd lies free space, whose bytes must not be read as a slot word.
    if (!slotWordPlace(sn) || sn < pgFsEnd(page)) return false;
    const std::uint16_t w = pgGet16(page, sn);
    return !(w & SL_DEL) && (w & SL_OFF) < pgFsEnd(page);
}

// A slot that cannot hold the record: in the start-up's undo the page may
// already hold the older state, so the record is passed over; anywhere else
// the page and the journal disagree.
int impossibleSlot(db_act* act, const unsigned char* page, int sn, int type) {
    if (!jnApplyIsRedo(act) && !jnApplyDbRunning(act)) return RTN_OK;
    return ENG_ERR(act, ERR_SYS_CORRUPT, static_cast<std::int32_t>(pgPno(page)), sn, type);
}

}  // namespace

// The body holds the old bytes, then as many new ones. With updLen 2 the record is 58 bytes long:
// undo reads at 54, redo at 56.
int jnApplyTupUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const int sn = jnHdrI16(hdr, 48);
    const std::int32_t updOff = jnHdrI16(hdr, 50);
    const std::int32_t updLen = jnHdrI16(hdr, 52);
    if (updOff < 0 || updLen < 0 || jnHdrU32(hdr, JNH_LEN) != static_cast<std::uint32_t>(54 + 2 * updLen))
        return jnApplyBadRecord(act, blk, off, updLen);
    SmRec r{};
    if (!slotInUse(page, sn) || smLocate(page, sn, &r) != RTN_OK) return impossibleSlot(act, page, sn, JN_TUPUD);
    // The range must fit the record as it stands on the page now, or the copy would run into a
    // neighbour.
    if (r.dataLen < updOff + updLen) return impossibleSlot(act, page, sn, JN_TUPUD);
    std::vector<unsigned char> b(static_cast<std::size_t>(updLen));
    int rc = jnApplyBody(act, blk, off, hdr, jnApplyIsRedo(act) ? 54 + updLen : 54, updLen, b.data());
    if (rc != RTN_OK) return rc;
    // baseOff + hl is the first data byte, whether the record has its own header or uses the
    // page's shared one.
    if (updLen > 0) std::memcpy(page + r.baseOff + r.hl + updOff, b.data(), b.size());
    return RTN_OK;
}

int jnApplyTupDropPath(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, std::string* path) {
    path->clear();
    if (jnHdrI16(hdr, JNH_TYPE) != JN_TUPF || !(jnHdrU16(hdr, 48) & SM_JN_FILEOBJ)) return RTN_OK;
    const std::uint16_t flag = jnHdrU16(hdr, 48);
    const std::int32_t hdLen = jnHdrI16(hdr, 52);
    const std::int32_t dataLen = jnHdrI16(hdr, 54);
    if (hdLen < 0 || dataLen < 0 || dataLen > REC_MAX_LEN) return jnApplyBadRecord(act, blk, off, dataLen);
    const bool father = (flag & 4) != 0, shared = !father && (flag & 8) != 0;
    // hdLen is filled in even when the header isn't in the body, so it moves the data's start only
    // for a record with its own header.
    const std::int32_t hdrInBody = father || shared ? 0 : hdLen;
    std::vector<unsigned char> d(static_cast<std::size_t>(dataLen));
    int rc = jnApplyBody(act, blk, off, hdr, 58 + hdrInBody, dataLen, d.data());
    if (rc != RTN_OK) return rc;
    // The row: a kind byte pair, then the path, blank padded.
    if (dataLen > 8 && d[1] == 0) {
        std::string p(reinterpret_cast<const char*>(d.data() + 8), static_cast<std::size_t>(dataLen - 8));
        // The path ends at the first NUL, if there is one, and trailing blanks are then cut; a
        // path of blanks alone comes out empty.
        p = p.substr(0, p.find('\0'));
        const std::size_t last = p.find_last_not_of(' ');
        p.erase(last == std::string::npos ? 0 : last + 1);
        *path = std::move(p);
    }
    return RTN_OK;
}

int jnApplyTupAlloc(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    const bool startupUndo = !redo && !jnApplyDbRunning(act);
    const int type = jnHdrI16(hdr, JNH_TYPE);
    const std::uint16_t flag = jnHdrU16(hdr, 48);
    const int sn = jnHdrI16(hdr, 50);
    const std::int32_t hdLen = jnHdrI16(hdr, 52);
    const std::int32_t dataLen = jnHdrI16(hdr, 54);
    const int bodyOff = jnHdrI16(hdr, 56);
    const bool dataPage = (jnHdrU16(hdr, JNH_FLAG) & PGF_DATA) != 0;
    if (!slotWordPlace(sn) || hdLen < 0 || dataLen < 0 || dataLen > REC_MAX_LEN)
        return jnApplyBadRecord(act, blk, off, sn);
    const bool father = (flag & 4) != 0, shared = !father && (flag & 8) != 0;
    const std::int32_t hdrInBody = father || shared ? 0 : hdLen;

    if ((redo && type == JN_TUPF) || (!redo && type == JN_TUPA)) {
        // An undo repeated after an interrupted start finds the slot already free and must leave
        // the page as it is.
        if (startupUndo && dataPage && !slotInUse(page, sn)) return RTN_OK;
        return smDelRec(act, page, page + sn, 0);
    }

    // The mirror case: the freed record is already back, and inserting it again would disturb a
    // live slot.
    if (startupUndo && dataPage && slotInUse(page, sn)) return RTN_OK;
    // The record's image: its header (own, the page's shared one, or none
    // for a father), then its data.
    std::vector<unsigned char> img;
    if (shared) {
        // A shared header isn't in the journal record, so it comes from the page, which must
        // already have one.
        const int shl = pgShHdrLen(page);
        if (shl <= 0) return impossibleSlot(act, page, sn, type);
        img.assign(page + PGO_HDR_SIZE, page + PGO_HDR_SIZE + shl);
    } else if (!father) {
        if (hdLen < 2) return jnApplyBadRecord(act, blk, off, hdLen);
        img.resize(static_cast<std::size_t>(hdLen));
        int rc = jnApplyBody(act, blk, off, hdr, 58, hdLen, img.data());
        if (rc != RTN_OK) return rc;
    } else if (dataLen != 8) {
        return jnApplyBadRecord(act, blk, off, dataLen);
    }
    const std::size_t hl = img.size();
    img.resize(hl + static_cast<std::size_t>(dataLen));
    int rc = jnApplyBody(act, blk, off, hdr, 58 + hdrInBody, dataLen, img.data() + hl);
    if (rc != RTN_OK) return rc;
    if (!father) {
        int h = 0, lastEnd = 0;
        // The directory's last column end must agree with the data length: a 6-byte header whose
        // last column ends at 15 needs exactly 9 data bytes.
        if (!smHdrValid(img.data(), static_cast<int>(hl), false, &h, &lastEnd) || h != static_cast<int>(hl) ||
            lastEnd - h != dataLen)
            return jnApplyBadRecord(act, blk, off, dataLen);
    }
    unsigned char* slot = page + sn;
    // A record that went to the free space's start goes there again; one
    // that filled a hole gets the hole back.
    const int place = bodyOff < pgFsBeg(page) ? bodyOff : 0;
    // The low two flag bits restore the slot's marks; 2 gives a small blob's value record its
    // SL_SONBLOB again. A father has no header to pass.
    return smInsRec(act, page, &slot, flag & 3, place, 0, father ? nullptr : img.data(), img.data(),
                    nullptr, nullptr);
}

// After the list of column numbers come each column's old and new bytes, without lengths; these
// are taken from the record's directory on the page. With columns {1, 9} and an 8-byte column 1,
// undo reads at 54, redo at 62, and both go on at 70.
int jnApplyTupDiff(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    const int sn = jnHdrI16(hdr, 48);
    const std::int32_t ncl = jnHdrI16(hdr, 50);
    const std::uint32_t jnLen = jnHdrU32(hdr, JNH_LEN);
    if (ncl < 0 || ncl > PG_PAGE_SIZE) return jnApplyBadRecord(act, blk, off, ncl);
    SmRec r{};
    if (!slotInUse(page, sn) || smLocate(page, sn, &r) != RTN_OK || r.hdrOff < 0)
        return impossibleSlot(act, page, sn, JN_TUPDUD);
    std::vector<unsigned char> cols(static_cast<std::size_t>(ncl));
    int rc = jnApplyBody(act, blk, off, hdr, 52, ncl, cols.data());
    if (rc != RTN_OK) return rc;
    const unsigned char* dir = page + r.hdrOff;
    // The directory's first word is the header length, and each later word is one column's end.
    const int count = r.hl / 2 - 1;
    std::int32_t pos = 52 + ncl;
    for (unsigned char c : cols) {
        // A column the record doesn't have is passed over without moving pos.
        if (c < 1 || c > count) continue;
        const int start = c == 1 ? r.hl : (leGet16(dir + 2 * (c - 1)) & SL_OFF);
        const int len = (leGet16(dir + 2 * c) & SL_OFF) - start;
        if (len <= 0) continue;
        if (redo) pos += len;
        // Tested before jnApplyBody can refuse it as a bad record: len comes from the page, so a
        // shortfall can mean the page holds another state of the row.
        if (jnLen < static_cast<std::uint32_t>(pos + len)) {
            if (redo || jnApplyDbRunning(act))
                return ENG_ERR(act, ERR_SYS_CORRUPT, static_cast<std::int32_t>(pgPno(page)), sn, JN_TUPDUD);
            return RTN_OK;
        }
        std::vector<unsigned char> b(static_cast<std::size_t>(len));
        rc = jnApplyBody(act, blk, off, hdr, pos, len, b.data());
        if (rc != RTN_OK) return rc;
        std::memcpy(page + r.baseOff + start, b.data(), b.size());
        // Redo has already stepped over the old bytes; undo still has to pass both copies.
        pos += redo ? len : 2 * len;
    }
    return RTN_OK;
}
