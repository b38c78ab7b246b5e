// Index pages held in memory behind the B-tree's store table, for the tree
// tests: records are stored whole, every change gives the page a new stamp,
// pins and page allocations are counted so a test can see leaks.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "eng/bt/btfmt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "ut/src/uterrno.h"

namespace memstore {

struct Store {
    // The 1 is a size here and gives one null pointer, while the braces of pins and used hold one
    // element each. All three vectors so start with an entry for page 0, which is not handed out.
    // Each page has its own heap block, so page addresses held by callers stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<std::array<unsigned char, BT_PAGE_SIZE>>> pages{1};
    std::vector<int> pins{0};
    std::vector<bool> used{false};
    std::vector<std::uint32_t> freeList;
    std::uint32_t serial = 1000;
    int images = 0;
};
// Must point to a Store before any of these functions is called; the Store belongs to the test.
inline Store* g = nullptr;

inline std::uint32_t pnoOf(const unsigned char* pg) { return leGet32(pg + BTP_PNO); }
// Raises the stamp on every call, so code that remembered a page's stamp can tell that the page
// has changed since.
inline void touch(unsigned char* pg) {
    ++g->serial;
    lePut32(pg + BTP_STAMP, g->serial);
    lePut32(pg + BTP_STAMP + 4, 0);
}
// The space a record takes in the page, worked out from its own directory: 13 bytes take 14, and 5
// take the minimum of 8. It must round as smInsRec does, or the free byte count drifts.
inline int recSize(const unsigned char* dir) {
    int n = btDirCols(dir);
    int len = btDirEnd(dir, n);
    return std::max(8, (len + 1) & ~1);
}

inline int pageGet(db_act*, std::int16_t, std::uint32_t pno, unsigned char** page, int) {
    // Only the range is checked, not used, so a freed page can still be pinned.
    if (pno == 0 || pno >= g->pages.size()) return ERR_PG_INV_ECP;
    ++g->pins[pno];
    *page = g->pages[pno]->data();
    return 0;
}
inline int pageUnpin(db_act*, unsigned char* page) {
    // The number comes from the page header. A new page must be formatted by jnWritePgAlloc before
    // its unpin, because number 0 has no pins and is refused.
    std::uint32_t pno = pnoOf(page);
    if (pno >= g->pins.size() || g->pins[pno] <= 0) return ERR_PG_INV_ECP;
    --g->pins[pno];
    return 0;
}
// Closes the holes that deletes leave by packing the records in slot order, starting with the
// lowest slot. It reads from a copy, since a record moved to the front could overwrite one not yet
// moved.
inline void compact(unsigned char* pg) {
    std::vector<unsigned char> tmp(pg, pg + BT_PAGE_SIZE);
    int fsEnd = btPgFsEnd(pg), at = BT_HDR_SIZE;
    for (int s = fsEnd; s <= BT_SLOT0; s += 2) {
        int off = leGet16(pg + s) & BT_SLOT_OFF;
        int sz = recSize(tmp.data() + off);
        std::memcpy(pg + at, tmp.data() + off, static_cast<std::size_t>(sz));
        lePut16(pg + s, static_cast<std::uint16_t>(at));
        at += sz;
    }
    lePut16(pg + BTP_FSBEG, static_cast<std::uint16_t>(at));
    lePut16(pg + BTP_CSEND, static_cast<std::uint16_t>(at));
}
inline int smInsRec(db_act*, unsigned char* pg, int slot, const unsigned char* dir, const unsigned char* base) {
    int hl = btDirEnd(dir, 0), n = btDirCols(dir), len = btDirEnd(dir, n);
    int sz = std::max(8, (len + 1) & ~1);
    int fsEnd = btPgFsEnd(pg), nb = btPgNbFree(pg);
    // nb counts all free bytes, holes included, so passing this test does not mean that the record
    // fits in one piece.
    if (btPgCount(pg) >= BT_MAX_ENTRIES - 1 || nb < sz + 2) return ERR_NO_SPACE;
    if (slot < fsEnd - 2 || slot > BT_SLOT0) return ERR_ENG_INTNL;
    // The gap between the records and the slots is too small, though the total is enough: pack the
    // page first. FSBEG moves with it, so it is read again below.
    if (leGet16(pg + BTP_FSBEG) + sz + 2 > fsEnd) compact(pg);
    int at = leGet16(pg + BTP_FSBEG);
    // Slots from fsEnd to slot move down by one place. With fsEnd 4000 and slot 4004, the 6 bytes
    // at 4000 move to 3998 and 4004 becomes free; an append at 3998 moves nothing.
    std::memmove(pg + fsEnd - 2, pg + fsEnd, static_cast<std::size_t>(slot - fsEnd + 2));
    lePut16(pg + BTP_FSEND, static_cast<std::uint16_t>(fsEnd - 2));
    // The directory comes from dir and the column bytes from base, at the same offsets as in a
    // contiguous record. A caller with a contiguous key passes the same pointer twice.
    std::memcpy(pg + at, dir, static_cast<std::size_t>(hl));
    std::memcpy(pg + at + hl, base + hl, static_cast<std::size_t>(len - hl));
    lePut16(pg + slot, static_cast<std::uint16_t>(at));
    lePut16(pg + BTP_FSBEG, static_cast<std::uint16_t>(at + sz));
    lePut16(pg + BTP_CSEND, static_cast<std::uint16_t>(at + sz));
    lePut16(pg + BTP_NBFREE, static_cast<std::uint16_t>(nb - sz - 2));
    touch(pg);
    return 0;
}
inline int peFreePage(db_act*, std::int16_t, std::uint32_t pno, int) {
    // Freeing a page that is not in use is an error, so a double free shows up in the test.
    if (pno >= g->used.size() || !g->used[pno]) return ERR_ENG_INTNL;
    g->used[pno] = false;
    g->freeList.push_back(pno);
    return 0;
}
inline int smDelRec(db_act* act, unsigned char* pg, int slot, int mode) {
    int fsEnd = btPgFsEnd(pg);
    if (slot < fsEnd || slot > BT_SLOT0) return ERR_ENG_INTNL;
    int sz = recSize(pg + (leGet16(pg + slot) & BT_SLOT_OFF));
    // The slots below the deleted one move up over it. With fsEnd 4000 and slot 4004, the 4 bytes
    // at 4000 go to 4002. The record's bytes stay as a hole that NBFREE already counts as free.
    std::memmove(pg + fsEnd + 2, pg + fsEnd, static_cast<std::size_t>(slot - fsEnd));
    lePut16(pg + BTP_FSEND, static_cast<std::uint16_t>(fsEnd + 2));
    lePut16(pg + BTP_NBFREE, static_cast<std::uint16_t>(btPgNbFree(pg) + sz + 2));
    touch(pg);
    // With a nonzero mode, the page is given back once its last entry has gone; the caller's pin
    // remains and must still be released.
    if (mode != 0 && fsEnd + 2 == BT_EMPTY_FSEND) return peFreePage(act, 1, pnoOf(pg), 0);
    return 0;
}
inline int smUpdateRec(db_act*, unsigned char* pg, int slot, int offset, int len, const unsigned char* bytes) {
    unsigned char* rec = pg + (leGet16(pg + slot) & BT_SLOT_OFF);
    int rl = btDirEnd(rec, btDirCols(rec));
    // A negative offset counts from the end of the record, so -8 addresses an OID stored last. The
    // bytes are replaced in place and the length cannot change.
    int pos = offset < 0 ? rl + offset : offset;
    std::memcpy(rec + pos, bytes, static_cast<std::size_t>(len));
    touch(pg);
    return 0;
}
// The write calls get an address somewhere inside a page, so the page to stamp is found by
// searching the buffers.
inline unsigned char* pageOf(unsigned char* addr) {
    for (auto& p : g->pages)
        if (p && addr >= p->data() && addr < p->data() + BT_PAGE_SIZE) return p->data();
    return nullptr;
}
inline int smWriteOid(db_act*, unsigned char* addr, const OID& v) {
    oidEncode(v, addr);
    touch(pageOf(addr));
    return 0;
}
inline int smWriteByte(db_act*, unsigned char* addr, std::uint8_t v) {
    *addr = v;
    touch(pageOf(addr));
    return 0;
}
inline int smWriteShort(db_act*, unsigned char* addr, std::uint16_t v) {
    lePut16(addr, v);
    touch(pageOf(addr));
    return 0;
}
inline int smJnPageImage(db_act*, unsigned char*, int) {
    ++g->images;
    return 0;
}
inline int peGetPage(db_act*, const OID&, const OID&, const OID&, int, int, std::int16_t* fno, std::uint32_t* pno) {
    std::uint32_t p;
    if (!g->freeList.empty()) {
        // The page freed last is reused first and keeps its old bytes until jnWritePgAlloc clears
        // it.
        p = g->freeList.back();
        g->freeList.pop_back();
    } else {
        p = static_cast<std::uint32_t>(g->pages.size());
        // pages, pins and used grow together, as a page number indexes all three.
        g->pages.push_back(std::make_unique<std::array<unsigned char, BT_PAGE_SIZE>>());
        g->pins.push_back(0);
        g->used.push_back(false);
        std::memset(g->pages[p]->data(), 0, BT_PAGE_SIZE);
    }
    g->used[p] = true;
    *fno = 1;
    *pno = p;
    return 0;
}
inline int jnWritePgAlloc(db_act*, unsigned char* pg, const OID& owner, const OID& prev, const OID& next, int kind,
                          int linkFlag, int) {
    // Indexed by kind, which must be 0 to 5; a leaf root is 4.
    static const std::uint16_t flags[] = {0x4000, 0x2000, 0x2800, 0x3000, 0x3800, 0x0200};
    std::uint32_t pno = pnoOf(pg);
    // A newly made page still has 0 in its header, so its number is found from the position of its
    // buffer. This happens before the header is cleared.
    for (auto& p : g->pages)
        if (p && p->data() == pg) pno = static_cast<std::uint32_t>(&p - g->pages.data());
    unsigned char link[6];
    // Saved ahead of the clearing below and put back only for linkFlag 2.
    std::memcpy(link, pg + BTP_JNLINK, 6);
    std::memset(pg, 0, BT_PAGE_SIZE);
    if (linkFlag == 2) std::memcpy(pg + BTP_JNLINK, link, 6);
    std::memcpy(pg, "GPGP", 4);
    touch(pg);
    // Copied after touch, so a new page starts with equal creation and change stamps.
    std::memcpy(pg + BTP_CREATED, pg + BTP_STAMP, 8);
    lePut16(pg + BTP_FLAGS, flags[kind]);
    oidEncode(owner, pg + BTP_OWNER);
    lePut32(pg + BTP_PNO, pno);
    lePut16(pg + BTP_FNO, 1);
    lePut16(pg + BTP_NBFREE, BT_PAGE_FREE);
    lePut16(pg + BTP_FSBEG, BT_HDR_SIZE);
    lePut16(pg + BTP_FSEND, BT_EMPTY_FSEND);
    lePut16(pg + BTP_CSEND, BT_HDR_SIZE);
    lePut16(pg + BT_EMPTY_FSEND, BT_EMPTY_FSEND);
    oidEncode(prev, pg + BTP_PREV);
    oidEncode(next, pg + BTP_NEXT);
    return 0;
}

// Filled by position: the order must follow the members of BtStoreOps.
inline const BtStoreOps kOps = {pageGet,  pageUnpin,   smInsRec,      smDelRec,  smUpdateRec,
                                smWriteOid, smWriteByte, smWriteShort, smJnPageImage, peGetPage,
                                peFreePage, jnWritePgAlloc, nullptr};

// A fresh store with one empty leaf root for the index; returns its page number.
inline std::uint32_t makeRoot(const OID& ixId) {
    std::int16_t f = 1;
    std::uint32_t p = 0;
    peGetPage(nullptr, ixId, ixId, ixId, 0, 3, &f, &p);
    // Formats the buffer directly, without a pin, so a fresh store starts with a pin count of
    // zero.
    jnWritePgAlloc(nullptr, g->pages[p]->data(), ixId, OID{}, OID{}, 4, 0, 1);
    return p;
}
// Zero when every pageGet has been matched by an unpin; a test compares it after an operation to
// find a leaked pin.
inline int pinned() {
    int n = 0;
    for (int c : g->pins) n += c;
    return n;
}
// Freed pages are not counted, so a tree that has shrunk must show a lower number.
inline int usedPages() { return static_cast<int>(std::count(g->used.begin(), g->used.end(), true)); }

}  // namespace memstore
