/*
 * Stores rows in 16 KB pages and moves a table from memory to the temporary file when it outgrows
 * its limit. ittAppendRow fills the current page and calls ittAddPage when a row does not fit;
 * that adds a page in memory, or writes pages out and reuses the current buffer. File pages come
 * from a bitmap shared by the database's tables, and each table's list maps its page index to a
 * file page. Reading goes the other way, through ittReadFilePage and ittRowAt, which check what
 * they find. ittFreePages returns both kinds of page.
 */
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/itt/ittpriv.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

std::int32_t get32(const unsigned char* p, int off) { return static_cast<std::int32_t>(leGet32(p + off)); }
void put32(unsigned char* p, int off, std::int32_t v) { lePut32(p + off, static_cast<std::uint32_t>(v)); }

std::int64_t fileOffset(std::uint16_t fp) { return static_cast<std::int64_t>(fp) * ITT_PAGE_SIZE; }

// Opens the temporary file unless it is open already. A path must have been configured before.
int attachFile(db_act* act, IttDbState* st) {
    if (st->file != PL_NO_FILE) return RTN_OK;
    if (st->path[0] == '\0') return ENG_ERR1(act, ERR_ITT_INTL, 0);
    // The first attach of a run starts the file afresh: nothing of an earlier
    // run's pages is ever read back.
    unsigned mode = PL_OPEN_RW | PL_OPEN_CREATE | (st->attached ? 0u : PL_OPEN_TRUNC);
    int e = plFileOpen(st->path, mode, &st->file);
    if (e != 0) {
        st->file = PL_NO_FILE;
        engSetMsg(act->rb, ": %s", st->path);
        return ENG_ERR2(act, e == 2 ? ERR_FL_NOT_EXIST : ERR_FL_CREATE, -1, e);
    }
    if (!st->attached) {
        st->attached = 1;
        // Truncating the file and clearing the bitmap belong together: after both, no page is in
        // use.
        st->hint = 0;
        std::memset(st->bitmap, 0, sizeof st->bitmap);
    }
    return RTN_OK;
}

int writeFilePage(db_act* act, IttDbState* st, const unsigned char* page, std::uint16_t fp) {
    int e = plFileWrite(st->file, page, ITT_PAGE_SIZE, fileOffset(fp));
    if (e != 0) {
        engSetMsg(act->rb, ": %s", st->path);
        return ENG_ERR(act, ERR_FL_WRITE, -1, fp, e);
    }
    return RTN_OK;
}

// A file page is recorded at the end of the table's list, so the list position is the page index.
// Asking for any index but the next one would map later pages wrongly.
int allocFor(db_act* act, IttCb* cb, std::int32_t index, std::uint16_t* page) {
    if (index != cb->listLen) return ENG_ERR2(act, ERR_ITT_INTL, index, cb->listLen);
    return ittAllocFilePage(act, cb, page);
}

}  // namespace

bool ittRecLen(const unsigned char* dir, std::size_t avail, int* hl, int* end) {
    if (avail < 2) return false;
    // The low 12 bits of the first entry are the directory's length, and the other entries must
    // not run backwards. The entries 6, 10, 16 give a length of 6 and an end of 16. Because of the
    // 12 bits, no record ends past 4095.
    int h = leGet16(dir) & 0x0FFF;
    if (h < 2 || (h & 1) || static_cast<std::size_t>(h) > avail) return false;
    int prev = h;
    for (int i = 1; i < h / 2; ++i) {
        int e = leGet16(dir + 2 * i) & 0x0FFF;
        if (e < prev) return false;
        prev = e;
    }
    *hl = h;
    *end = prev;
    return true;
}

bool ittListGet(const IttCb* cb, std::int32_t i, std::uint16_t* page) {
    if (i < 0 || i >= cb->listLen) return false;
    const IttPageList* b = cb->pageList;
    // Each block holds 64 entries, so index 130 is entry 2 of the third block.
    for (std::int32_t k = i / 64; k > 0 && b != nullptr; --k) b = b->next;
    if (b == nullptr) return false;
    *page = b->pages[i % 64];
    return true;
}

bool ittPageSane(const unsigned char* page) {
    std::int32_t free = get32(page, ITTP_FREE), end = get32(page, ITTP_DATAEND), dir = get32(page, ITTP_DIRSTART);
    // The free count can be derived from the other two words, so a mismatch shows a damaged
    // header.
    return leGet32(page + ITTP_MARK) == ITT_PAGE_MARK && end >= ITT_PAGE_HDR && end <= dir && dir <= ITT_PAGE_SIZE &&
           (dir & 1) == 0 && free == dir - end;
}

// The caller must have a sane page, since the header words are used here without being checked.
bool ittRowAt(const unsigned char* page, std::int32_t s, const unsigned char** dir, const unsigned char** base) {
    const std::int32_t dirStart = get32(page, ITTP_DIRSTART), dataEnd = get32(page, ITTP_DATAEND);
    const std::int32_t nSlots = (ITT_PAGE_SIZE - dirStart) / 2;
    if (s < 0 || s >= nSlots) return false;
    // Slot entries run backwards from the page's end: slot 0 is at byte 16382, slot 1 at 16380. An
    // offset needs only 15 bits, which leaves the top bit for the shared flag.
    std::uint16_t entry = leGet16(page + ITT_PAGE_SIZE - 2 * (s + 1));
    std::int32_t off = entry & 0x7FFF;
    if (off < ITT_PAGE_HDR || off > dataEnd) return false;
    int hl = 0, end = 0;
    if (entry & ITT_SLOT_SHARED) {
        if (!ittRecLen(page + ITT_PAGE_HDR, static_cast<std::size_t>(dataEnd - ITT_PAGE_HDR), &hl, &end)) return false;
        // A shared row stores only its values, so its base lies the directory's length before them
        // and the directory's offsets still fit. With a 6-byte directory and values at 48 the base
        // is 42, and column one is at 42 + 6 = 48. Bytes between base and values belong to
        // something else and must not be read as the row's.
        if (off - hl < ITT_PAGE_HDR || off - hl + end > dataEnd) return false;
        *dir = page + ITT_PAGE_HDR;
        *base = page + off - hl;
    } else {
        if (!ittRecLen(page + off, static_cast<std::size_t>(dataEnd - off), &hl, &end)) return false;
        if (off + end > dataEnd) return false;
        *dir = page + off;
        *base = page + off;
    }
    return true;
}

// Must not be used for the table's current page: rows appended to it reach the file only when
// ittAddPage writes it out.
int ittReadFilePage(db_act* act, IttCb* cb, std::int32_t i, unsigned char* buf) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    std::uint16_t fp = 0;
    if (!ittListGet(cb, i, &fp) || st->file == PL_NO_FILE) return ENG_ERR1(act, ERR_ITT_NO_OID, i);
    std::size_t got = 0;
    int e = plFileRead(st->file, buf, ITT_PAGE_SIZE, fileOffset(fp), &got);
    if (e != 0 || got != static_cast<std::size_t>(ITT_PAGE_SIZE)) {
        engSetMsg(act->rb, ": %s", st->path);
        return ENG_ERR(act, ERR_FL_READ, -1, fp, e);
    }
    // File pages are reused by other tables, so the number and table id in the header must confirm
    // that this is the page asked for.
    if (!ittPageSane(buf) || get32(buf, ITTP_NUMBER) != i || !oidEqual(oidDecode(buf + ITTP_TABLE), cb->table))
        return ENG_ERR2(act, ERR_ITTPG_INV_ECP, i, fp);
    return RTN_OK;
}

int ittAllocFilePage(db_act* act, IttCb* cb, std::uint16_t* page) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    const int nBytes = static_cast<int>(sizeof st->bitmap);
    // The search begins at the byte holding the hint and wraps round, so every byte is looked at
    // once before the file counts as full.
    const int start = (st->hint >> 3) % nBytes;
    int found = -1;
    for (int k = 0; k < nBytes; ++k) {
        int b = (start + k) % nBytes;
        if (st->bitmap[b] != 0xFF) {
            found = b;
            break;
        }
    }
    if (found < 0) return ENG_ERRL(act, ERR_ITT_PG_FULL);
    int bit = 0;
    while (st->bitmap[found] & (1u << bit)) ++bit;
    st->bitmap[found] = static_cast<unsigned char>(st->bitmap[found] | (1u << bit));
    const int p = found * 8 + bit;
    if (p != ITT_FILE_PAGES - 1) st->hint = static_cast<std::uint16_t>(p + 1);
    // Append to the page-number list, a new block at every 64th entry.
    const std::int32_t i = cb->listLen;
    IttPageList* blk = cb->pageList;
    if (i % 64 == 0) {
        void* mem = nullptr;
        if (utPoolAlloc(&cb->listPool, &mem, sizeof(IttPageList), 1) != RTN_OK) {
            // The bit is given back here because the page is not in the table's list yet, and
            // ittFreePages frees only listed pages.
            st->bitmap[found] = static_cast<unsigned char>(st->bitmap[found] & ~(1u << bit));
            return ENG_ERRL(act, ERR_OUT_OF_MEM);
        }
        IttPageList* nb = static_cast<IttPageList*>(mem);
        if (cb->pageList == nullptr) {
            cb->pageList = nb;
        } else {
            while (blk->next != nullptr) blk = blk->next;
            blk->next = nb;
        }
        blk = nb;
    } else {
        while (blk->next != nullptr) blk = blk->next;
    }
    blk->pages[i % 64] = static_cast<std::uint16_t>(p);
    ++cb->listLen;
    *page = static_cast<std::uint16_t>(p);
    return RTN_OK;
}

int ittAddPage(db_act* act, IttCb* cb) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    tran* t = act->tr;
    const std::int32_t curIdx = get32(cb->curPage, ITTP_NUMBER);
    if (cb->storage == ITT_STORE_MEMORY) {
        // With a limit of 4, pages 0 to 3 stay in memory and the fifth starts the move. The limit
        // is at most 64, so the index stays inside memPages. A failed allocation is no error here;
        // the table goes to the file instead.
        if (curIdx < st->memPageLimit - 1 && t != nullptr && t->nTempTables <= TRAN_MAX_ITT_IN_MEMORY) {
            void* mem = nullptr;
            if (utMalloc(ITT_PAGE_SIZE, &mem) == RTN_OK) {
                unsigned char* p = static_cast<unsigned char*>(mem);
                ittEmptyPage(p, curIdx + 1, cb->table);
                cb->memPages[curIdx + 1] = p;
                put32(cb->curPage, ITTP_NEXT, curIdx + 1);
                cb->curPage = p;
                ++cb->pageCount;
                return RTN_OK;
            }
        }
        // Into the temporary file: every page so far, in order.
        rc = attachFile(act, st);
        if (rc != RTN_OK) return rc;
        for (std::int32_t i = 0; i <= curIdx; ++i) {
            unsigned char* p = cb->memPages[i];
            if (p == nullptr) return ENG_ERR1(act, ERR_ITT_INTL, i);
            std::uint16_t fp = 0;
            rc = allocFor(act, cb, i, &fp);
            if (rc == RTN_OK) rc = writeFilePage(act, st, p, fp);
            if (rc != RTN_OK) return rc;
            // The current page's buffer is kept, since it becomes the buffer of the next page
            // below. The others are freed, so pointers into them end here.
            if (p != cb->curPage) utFree(p);
            cb->memPages[i] = nullptr;
        }
        cb->firstPage = nullptr;
        cb->readPage = nullptr;
        // The mode changes only after each page has been written and listed.
        cb->storage = ITT_STORE_FILE;
    } else {
        std::uint16_t fp = 0;
        if (!ittListGet(cb, curIdx, &fp)) return ENG_ERR1(act, ERR_ITT_INTL, curIdx);
        // The current page got its file page when it was started, but its contents are written
        // only now that it is full.
        rc = writeFilePage(act, st, cb->curPage, fp);
        if (rc != RTN_OK) return rc;
    }
    std::uint16_t next = 0;
    // The next page's place is reserved before the buffer is cleared, so on a full file the
    // current page keeps its rows in memory.
    rc = allocFor(act, cb, curIdx + 1, &next);
    if (rc != RTN_OK) return rc;
    ittEmptyPage(cb->curPage, curIdx + 1, cb->table);
    // The buffer now holds another page, so a remembered read of the old one must be forgotten.
    if (cb->readPage == cb->curPage) cb->readPage = nullptr;
    ++cb->pageCount;
    return RTN_OK;
}

int ittAppendRow(db_act* act, IttCb* cb, const unsigned char* dir, const unsigned char* values, OID* oid,
                 const unsigned char** outDir, const unsigned char** outBase) {
    if (cb == nullptr || cb->mark != ITT_CB_MARK) return ENG_ERRL(act, ERR_ITT_INV_ECP);
    int hl = 0, end = 0;
    if (!ittRecLen(dir, 4096, &hl, &end)) return ENG_ERR1(act, ERR_ITT_INTL, leGet16(dir));
    unsigned char* page = cb->curPage;
    bool hasRows = get32(page, ITTP_DIRSTART) < ITT_PAGE_SIZE;
    // Only the page's first row can lend its directory. It always carries one, right after the
    // header, because a row on an empty page is never shared. The comparison covers the whole
    // entries, including their upper four bits.
    bool shared = hasRows && (leGet16(page + ITT_PAGE_HDR) & 0x0FFF) == hl && std::memcmp(page + ITT_PAGE_HDR, dir, static_cast<std::size_t>(hl)) == 0;
    std::int32_t len = shared ? end - hl : end;
    // Lengths are rounded up to a multiple of 4, so 10 value bytes take 12. The 2 added below are
    // for the slot entry.
    std::int32_t rounded = (len + 3) & ~3;
    if (get32(page, ITTP_FREE) < rounded + 2) {
        int rc = ittAddPage(act, cb);
        if (rc != RTN_OK) return rc;
        page = cb->curPage;
        // The new page is empty and has no directory to borrow, so the row must bring its own and
        // its length is worked out again.
        shared = false;
        len = end;
        rounded = (len + 3) & ~3;
        if (get32(page, ITTP_FREE) < rounded + 2) return ENG_ERR1(act, ERR_ITT_INTL, len);
    }
    const std::int32_t off = get32(page, ITTP_DATAEND);
    const std::int32_t dirStart = get32(page, ITTP_DIRSTART);
    if (shared) {
        std::memcpy(page + off, values + hl, static_cast<std::size_t>(len));
    } else {
        std::memcpy(page + off, dir, static_cast<std::size_t>(hl));
        std::memcpy(page + off + hl, values + hl, static_cast<std::size_t>(end - hl));
    }
    std::memset(page + off + len, 0, static_cast<std::size_t>(rounded - len));
    // The number of entries already present is the new slot: a directory start of 16384 gives slot
    // 0, 16382 gives slot 1.
    const std::int32_t slot = (ITT_PAGE_SIZE - dirStart) / 2;
    lePut16(page + dirStart - 2, static_cast<std::uint16_t>(off | (shared ? ITT_SLOT_SHARED : 0)));
    put32(page, ITTP_DIRSTART, dirStart - 2);
    put32(page, ITTP_DATAEND, off + rounded);
    // Taking off the rounded row and its slot entry keeps the free count equal to directory start
    // minus data end.
    put32(page, ITTP_FREE, get32(page, ITTP_FREE) - rounded - 2);
    if (oid != nullptr) {
        oid->pno = static_cast<std::uint32_t>(get32(page, ITTP_NUMBER));
        oid->fno = 0;
        // In a row's OID, ver carries the upper bits of the slot number and not a kind.
        oid->slo = static_cast<std::uint8_t>(slot & 0xFF);
        oid->ver = static_cast<std::uint8_t>(slot >> 8);
    }
    // These pointers lead into the page buffer. They hold only until a later append needs a new
    // page, which may free the buffer or use it again.
    if (outDir != nullptr) *outDir = shared ? page + ITT_PAGE_HDR : page + off;
    if (outBase != nullptr) *outBase = shared ? page + off - hl : page + off;
    return RTN_OK;
}

// In a contiguous record the values follow the directory, so the same pointer serves for both.
int ittInsRec(db_act* act, IttCb* cb, const unsigned char* rec, OID* oid, const unsigned char** outDir,
              const unsigned char** outBase) {
    return ittAppendRow(act, cb, rec, rec, oid, outDir, outBase);
}

int ittFreePages(db_act* act, IttCb* cb) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    if (cb->memPages != nullptr) {
        for (int i = 0; i < ITT_MEM_PAGES; ++i) {
            // The current page may also be in the array. Clearing curPage here keeps it from being
            // freed a second time below; in file mode it is no longer in the array and is freed
            // there.
            if (cb->memPages[i] == cb->curPage) cb->curPage = nullptr;
            utFree(cb->memPages[i]);
        }
        utFree(cb->memPages);
        cb->memPages = nullptr;
    }
    // Every file page the table was given, also by a move that stopped
    // half-way, goes back to the bitmap.
    {
        for (std::int32_t i = 0; i < cb->listLen; ++i) {
            std::uint16_t fp = 0;
            if (!ittListGet(cb, i, &fp)) break;
            // File page 11 is bit 3 of byte 1. Lowering the hint to the smallest freed page makes
            // the next search start there.
            st->bitmap[fp >> 3] = static_cast<unsigned char>(st->bitmap[fp >> 3] & ~(1u << (fp & 7)));
            if (fp < st->hint) st->hint = fp;
        }
    }
    utFree(cb->curPage);
    cb->curPage = nullptr;
    cb->firstPage = nullptr;
    cb->readPage = nullptr;
    // The list's memory goes only after the loop above has read its entries.
    if (cb->listPool.head != nullptr) utPoolFree(cb->listPool.head);
    cb->listPool.head = nullptr;
    cb->pageList = nullptr;
    cb->listLen = 0;
    return RTN_OK;
}
