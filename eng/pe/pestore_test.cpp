// The page store end to end: files with several page-extent groups, records
// of two owners inserted, deleted and compacted on a small buffer pool, read
// back by OID after a restart, and damaged pages reported rather than
// followed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/check/smchk.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgcompact.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// What the test expects to read back: the id given at insertion, the owner, and the exact bytes.
struct Rec {
    OID oid;
    OID owner;
    std::vector<unsigned char> image;  // header and data
    bool live;
};

// A record of two columns: INT i and CHAR of len bytes.
std::vector<unsigned char> makeRecord(int i, int len) {
    // The first word holds the header length, 6, and the next two hold each column's kind together
    // with its end offset. For len 10 the INT ends at 10 and the CHAR at 20, which is also the
    // record's size.
    std::vector<unsigned char> r(static_cast<std::size_t>(6 + 4 + len));
    lePut16(r.data(), 6);
    lePut16(r.data() + 2, static_cast<std::uint16_t>(VK_INT | 10));
    lePut16(r.data() + 4, static_cast<std::uint16_t>(VK_CHAR | (10 + len)));
    lePut32(r.data() + 6, static_cast<std::uint32_t>(i));
    for (int k = 0; k < len; ++k) r[static_cast<std::size_t>(10 + k)] = static_cast<unsigned char>('a' + (i + k) % 26);
    return r;
}

// Lengths run from 1 to 110, except that every 500th record, starting with 7, gets 2100. Such a
// record takes 2110 bytes, so two of them can't share a 4096-byte page.
int recordLen(int i) { return i % 500 == 7 ? 2100 : 1 + (i * 37) % 110; }

// Reads the record back and compares header and data.
void expectRecord(db_act* act, const Rec& r) {
    // Header and data are compared separately because smGetRec returns a pointer for each; the
    // data begins at base plus the header length.
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    ASSERT_EQ(smGetRec(act, r.oid, r.owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
    int hl = leGet16(hdr) & 0xFFF;
    ASSERT_EQ(std::memcmp(hdr, r.image.data(), static_cast<std::size_t>(hl)), 0);
    ASSERT_EQ(std::memcmp(base + hl, r.image.data() + hl, r.image.size() - static_cast<std::size_t>(hl)), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
}

// The mask is applied by exclusive or, so a second call with the same arguments restores the byte.
// The tests reopen the store after a change so that the page is read from disk again.
void flipByte(const std::string& path, std::int64_t off, unsigned char mask) {
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0);
    unsigned char b = 0;
    ASSERT_EQ(plFileRead(f, &b, 1, off), 0);
    b ^= mask;
    ASSERT_EQ(plFileWrite(f, &b, 1, off), 0);
    plFileClose(f);
}

// Runs one file through insertion, deletion, compaction and restart with a pool far smaller than
// the file, so that pages must leave memory and come back. The final part damages one page in
// three ways and checks which layer notices.
TEST(PageStore, RecordsOfTwoOwnersSurviveDeleteCompactAndRestart) {
    TuPageStore s(10);
    db_act* act = s.act();
    OID ts = s.addTs(true);
    ASSERT_EQ(s.addFile(ts, 0, 0, 600), 0);
    const OID owners[2] = {OID{9, 0, 1, 0}, OID{9, 0, 2, 0}};
    // The two owners start from different pages, 1 and 300, which lie in different groups. Each
    // insertion overwrites its owner's place with the new record's id, which is then the starting
    // point for that owner's next record.
    OID place[2] = {OID{1, 0, 0, 0}, OID{300, 0, 0, 0}};
    std::vector<Rec> recs;
    recs.reserve(21000);
    auto insert = [&](int i) {
        int o = i % 2;
        Rec r{OID{}, owners[o], makeRecord(i, recordLen(i)), true};
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        ASSERT_EQ(peSpace(act, ts, owners[o], 1, &place[o], &pg, &sl, SM_INS_PLAIN, r.image.data(), r.image.data(),
                          nullptr, nullptr),
                  0)
            << "record " << i << " rb " << s.rb()->status;
        r.oid = place[o];
        // peSpace returns with the page pinned. A pin missed here would soon use up the ten-frame
        // pool, hence the checks after each record.
        ASSERT_EQ(pageUnpin(act, pg), 0);
        ASSERT_EQ(act->nHeld, 0);
        ASSERT_EQ(bufMaxPins(act), 0);
        recs.push_back(r);
    };
    for (int i = 0; i < 20000; ++i) {
        insert(i);
        // A failed ASSERT inside the lambda returns only from the lambda, so the test has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
    // Indexes 0, 3, 6 up to 19998 are deleted, 6667 records in all. Since the step is odd, both
    // owners lose records.
    for (std::size_t i = 0; i < recs.size(); i += 3) {
        Rec& r = recs[i];
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        const unsigned char* hdr = nullptr;
        unsigned char* base = nullptr;
        ASSERT_EQ(smGetRec(act, r.oid, r.owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
        ASSERT_EQ(smDelRec(act, pg, sl, 1), 0);
        ASSERT_EQ(pageUnpin(act, pg), 0);
        ASSERT_EQ(bufMaxPins(act), 0);
        r.live = false;
    }
    // Every data page: checked, compacted, checked again.
    std::int32_t pages = s.catalogPages(0);
    // The count comes from the catalog, as the insertions may have made the file grow beyond its
    // first 600 pages.
    EXPECT_GE(pages, 600);
    int dataPages = 0;
    for (std::int32_t p = 1; p < pages; ++p) {
        // Group pages hold entries rather than records, so the record checks don't apply to them.
        if (p % PE_GROUP == 0) continue;
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act, 0, static_cast<std::uint32_t>(p), &pg, PG_READ), 0);
        if (pgFlags(pg) & PGF_DATA) {
            ++dataPages;
            EXPECT_EQ(smPageCheck(pg), 0) << "page " << p;
            ASSERT_EQ(pageCompact(act, pg), 0);
            EXPECT_EQ(smPageCheck(pg), 0) << "page " << p;
            // Compaction must leave these two offsets equal, with no gap between them.
            EXPECT_EQ(pgCsEnd(pg), pgFsBeg(pg));
        }
        ASSERT_EQ(pageUnpin(act, pg), 0);
    }
    EXPECT_GT(dataPages, 200);
    // More records after compaction take the chained slots.
    for (int i = 20000; i < 21000; ++i) {
        insert(i);
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(s.reopen(), 0);
    // The context is fetched anew after each reopen, not carried over from before it.
    act = s.act();
    // 20000 - 6667 + 1000 leaves 14333 live records to compare.
    for (const Rec& r : recs) {
        if (!r.live) continue;
        expectRecord(act, r);
        if (HasFatalFailure()) return;
    }
    // A deleted record's id is refused.
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = smGetRec(act, recs[3].oid, recs[3].owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base);
    if (recs[3].live) {
        EXPECT_EQ(rc, 0);
        pageUnpin(act, pg);
    }
    // Record 0 was in the deleted third. Besides the error, the refusal must leave nothing held.
    rc = smGetRec(act, recs[0].oid, recs[0].owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(act->nHeld, 0);
    for (std::int32_t p = 1; p < pages; ++p) {
        if (p % PE_GROUP == 0) continue;
        ASSERT_EQ(pageGet(act, 0, static_cast<std::uint32_t>(p), &pg, PG_READ), 0);
        if (pgFlags(pg) & PGF_DATA) {
            EXPECT_EQ(smPageCheck(pg), 0) << "page " << p;
        }
        ASSERT_EQ(pageUnpin(act, pg), 0);
    }
    EXPECT_EQ(bufMaxPins(act), 0);

    // Damage on disk: the check reports it, the reader refuses it.
    std::string path = s.dir().file("f0.db");
    // Record 1 was not deleted, since 1 % 3 is not 0, so its page is known to hold a live record.
    const OID victim = recs[1].oid;
    std::int64_t at = static_cast<std::int64_t>(victim.pno) * 4096;
    // One wrong bit in this count passes pageGet and is found only by the full page check.
    flipByte(path, at + PGO_NBFREE, 0x01);
    ASSERT_EQ(s.reopen(), 0);
    act = s.act();
    ASSERT_EQ(pageGet(act, 0, victim.pno, &pg, PG_READ), 0);
    EXPECT_NE(smPageCheck(pg), 0);
    pageUnpin(act, pg);
    // The first damage is undone before the next is made, so each error below has a single cause.
    flipByte(path, at + PGO_NBFREE, 0x01);
    flipByte(path, at + PGO_FSEND + 1, 0x40);  // fsEnd far outside the page
    ASSERT_EQ(s.reopen(), 0);
    act = s.act();
    // A bit of 0x40 in the high byte adds 16384 to the offset, well past 4096, and here pageGet
    // itself refuses the page.
    EXPECT_EQ(pageGet(act, 0, victim.pno, &pg, PG_READ), ERR_PG_INV_DATA);
    EXPECT_EQ(smGetRec(act, victim, recs[1].owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), ERR_PG_INV_DATA);
    flipByte(path, at + PGO_FSEND + 1, 0x40);
    // Only one of the two stamps is changed, so they no longer agree and the read fails with a
    // code of its own.
    flipByte(path, at + PGO_JSTAMP + 2, 0x10);
    ASSERT_EQ(s.reopen(), 0);
    act = s.act();
    EXPECT_EQ(pageGet(act, 0, victim.pno, &pg, PG_READ), ERR_PG_INV_UTIM2);
    EXPECT_EQ(act->nHeld, 0);
    EXPECT_EQ(bufMaxPins(act), 0);
}

// A slot word that points past the records, in a page held in memory: every
// record routine refuses it with a code.
TEST(PageStore, DamagedSlotIsRefusedNotFollowed) {
    TuPageStore s(10);
    db_act* act = s.act();
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 20), 0);
    OID owner{9, 0, 1, 0}, place{1, 0, 0, 0};
    std::vector<unsigned char> a = makeRecord(1, 10), b = makeRecord(2, 20);
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    ASSERT_EQ(peSpace(act, ts, owner, 1, &place, &pg, &sl, 0, a.data(), a.data(), nullptr, nullptr), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    // The pin from this second insertion is kept until all direct calls are done, so they work on
    // the very bytes damaged below.
    ASSERT_EQ(peSpace(act, ts, owner, 1, &place, &pg, &sl, 0, b.data(), b.data(), nullptr, nullptr), 0);
    // Slot 1 (a full record) now claims an offset inside the free area.
    pgPut16(pg, pgSlotOff(1), static_cast<std::uint16_t>(pgFsBeg(pg) + 40));
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    // Reading, deleting and compacting must each reject the offset on their own, as each is called
    // directly on the page.
    EXPECT_EQ(smOptr(act, pg, pg + pgSlotOff(1), &hdr, &base), ERR_PG_INV_ECP);
    int n = 0;
    unsigned char* out = nullptr;
    EXPECT_EQ(smRdRec(act, pg, pg + pgSlotOff(1), 0, &n, &out), ERR_PG_INV_ECP);
    EXPECT_EQ(smDelRec(act, pg, pg + pgSlotOff(1), 1), ERR_PG_INV_ECP);
    EXPECT_EQ(pageCompactImage(pg), ERR_PG_INV_ECP);
    EXPECT_NE(smPageCheck(pg), 0);
    EXPECT_EQ(smPageDump(pg), -5);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    unsigned char* pg2 = nullptr;
    // Reached by record id, the same damage is reported as ERR_PG_INV_DATA instead of the code the
    // direct calls gave, and no page stays held.
    EXPECT_EQ(smGetRec(act, place, owner, 0, nullptr, nullptr, &pg2, &sl, &hdr, &base), ERR_PG_INV_DATA);
    EXPECT_EQ(act->nHeld, 0);
}

}  // namespace

namespace {

// The parameter is the frame size in kilobytes.
class BlobFiles : public ::testing::TestWithParam<int> {};

// A blob file mixes 4096-byte group pages with larger frames, so a unit's position can't be found
// by one multiplication. The test checks the layout by size, by reading units of the second group,
// and by allocating until the file grows.
TEST_P(BlobFiles, GroupsOfFramesAreLaidOutAndMeasured) {
    const int kb = GetParam();
    TuPageStore s(4, kb);
    db_act* act = s.act();
    OID ts = s.addTs(true);
    const std::uint32_t units = 260;  // two groups: 252 units, then a group page and 7 frames
    ASSERT_EQ(s.addFile(ts, 1, 1, units), 0);
    fc* f = filFind(act, 1);
    ASSERT_NE(f, nullptr);
    FilFd* e = nullptr;
    ASSERT_EQ(filGetFd(act, f, &e), 0);
    std::uint32_t measured = 0;
    ASSERT_EQ(filPhysPages(act, f, e->fd, &measured), 0);
    EXPECT_EQ(measured, units);
    std::int64_t size = 0;
    ASSERT_EQ(plFileSize(e->fd, &size), 0);
    // The second group adds one group page and seven frames; with 8 KB frames that is 4096 + 57344
    // = 61440 bytes.
    EXPECT_EQ(size, filBlobGroupBytes(static_cast<std::uint32_t>(kb) * 1024) + 4096 + 7LL * kb * 1024);
    std::vector<unsigned char> fr(static_cast<std::size_t>(kb) * 1024);
    // Unit 255 is the third frame after the group page at 252, so it is found only if that page's
    // smaller size is taken into account.
    IoBlock io{IO_MARK, 0, 0, 255, 1, fr.data(), f};
    ASSERT_EQ(filRead(act, &io), 0);
    EXPECT_EQ(leGet32(fr.data()), FRAME_MARK);
    EXPECT_EQ(leGet32(fr.data() + 32), 255u);
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(act, 1, 252, &pg, PG_READ), 0);
    EXPECT_EQ(pgMark(pg), PAGE_MARK_PE);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    // A frame for an owner, the file growing when the group runs out.
    OID owner{9, 0, 3, 0x41};
    std::int16_t fno = 1;
    std::uint32_t pno = 253;
    // 258 frames are free; the ones beyond come from growth, none twice.
    std::vector<bool> seen(400);
    // The 260 units include two group pages, which leaves 258 frames, so the last four of the 262
    // requests force growth. Each result serves as the hint for the next request.
    for (int i = 0; i < 262; ++i) {
        ASSERT_EQ(peGetPage(act, ts, &owner, 1, &fno, &pno, 1), 0) << i;
        ASSERT_LT(pno, seen.size());
        EXPECT_NE(pno % PE_GROUP, 0u);
        EXPECT_FALSE(seen[pno]) << pno;
        seen[pno] = true;
    }
    EXPECT_GT(s.catalogPages(1), static_cast<std::int32_t>(units));
    EXPECT_EQ(act->nHeld, 0);
    // A formatted new blob file measures what was asked.
    ASSERT_EQ(filClose(act, 1), 0);
    // File number 1 was closed just above so that it can be given to the new file.
    std::uint32_t u = 0;
    std::string path = s.dir().file("fmt.bb");
    ASSERT_EQ(filAdd(act, 1, 1, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &u), 0);
    // 300 units make one full group of 252 and a second of 48, so the size must again be converted
    // across a group boundary.
    ASSERT_EQ(filFormat(act, 1, OID{3, 0, 1, 0}, 300, Serial{0x60000000, 1}), 0);
    PlFile h = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_READ, &h), 0);
    ASSERT_EQ(plFileSize(h, &size), 0);
    plFileClose(h);
    EXPECT_EQ(filUnitsOfSize(1, static_cast<std::uint32_t>(kb) * 1024, size), 300u);
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, BlobFiles, ::testing::Values(8, 16, 64));

}  // namespace
