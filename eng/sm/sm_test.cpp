/*
 * Checks how records are laid out on a page: inserting, filling, deleting, compacting, building
 * headers, locating slots and following a moved record. Most tests work on page images in plain
 * memory, made by rec and ins, and count free bytes or compare whole images. Two of them run pairs
 * of routines on random input and demand equal results, one for filling a page and one for
 * locating a slot on damaged pages. The last test uses a page store, because a moved record needs
 * two pages and their extent entries, and there each page received pinned must be unpinned.
 */
#include "eng/sm/sm.h"

#include <gtest/gtest.h>

#include <random>

#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/check/smchk.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgcompact.h"
#include "eng/pe/pe.h"
#include "eng/sm/smfill.h"
#include "eng/sm/smview.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A fresh data page held outside the pool.
struct Page {
    alignas(8) unsigned char b[PG_PAGE_SIZE] = {};
    Page() {
        pageInitBlank(b, PAGE_MARK_DATA, 0, 5);
        pgPut16(b, PGO_FLAGS, PGF_DATA);
        pageFormatSpace(b);
    }
};

// Takes kind and length per column and turns the lengths into running end offsets. Lengths 4 and 6
// give header length 6, ends 10 and 16, and a record of 16 bytes whose data is all 'x'.
std::vector<unsigned char> rec(std::initializer_list<std::pair<std::uint16_t, int>> cols) {
    std::vector<unsigned char> r(2 + 2 * cols.size());
    int end = static_cast<int>(r.size());
    lePut16(r.data(), static_cast<std::uint16_t>(end));
    int i = 1;
    for (auto [kind, len] : cols) {
        end += len;
        lePut16(r.data() + 2 * i++, static_cast<std::uint16_t>(kind | end));
    }
    r.resize(static_cast<std::size_t>(end), 'x');
    return r;
}

// Inserts with a null slot pointer, which leaves the choice of the slot to smInsRec. The record
// serves both as header and as image, since its directory comes first.
int ins(db_act* act, unsigned char* pg, const std::vector<unsigned char>& r, unsigned char** slot = nullptr) {
    unsigned char* sl = nullptr;
    int rc = smInsRec(act, pg, &sl, 0, 0, 0, r.data(), r.data(), nullptr, nullptr);
    if (slot != nullptr) *slot = sl;
    return rc;
}

// Gives the routines the least they need without a page store: a marked activity block, a request
// block and a memory area. The area is allocated anew for each test and released after it.
struct SmTest : ::testing::Test {
    db_act act{};
    RB rb{};
    void SetUp() override {
        act.mark = DB_ACT_MARK;
        rb.mark = RB_MARK;
        act.rb = &rb;
        ASSERT_EQ(dbAllocDcca(64 * 1024, &act.dbm), 0);
    }
    void TearDown() override { dbReleaseDatabase(act.dbm); }
};

TEST_F(SmTest, FirstRecordGivesThePageItsSharedHeader) {
    Page p;
    auto r = rec({{VK_INT, 4}, {VK_CHAR, 6}});  // hl 6, data 10
    unsigned char* s0 = nullptr;
    ASSERT_EQ(ins(&act, p.b, r, &s0), 0);
    EXPECT_EQ(pgGet16(p.b, pgSlotOff(0)) & SL_SH, SL_SH);
    // The first record pays for its slot word (2), the shared header (6) and its data (10), and 72
    // bytes lie before the shared header: 3992 bytes stay free.
    EXPECT_EQ(pgNbFree(p.b), 4082 - 2 - 72 - 6 - 10);
    EXPECT_EQ(smPageCheck(p.b), 0);
    int before = pgNbFree(p.b);
    ASSERT_EQ(ins(&act, p.b, r), 0);
    // The same directory again costs only the 10 data bytes and a slot word.
    EXPECT_EQ(pgNbFree(p.b), before - 10 - 2);
    auto other = rec({{VK_INT, 4}});
    ASSERT_EQ(ins(&act, p.b, other), 0);
    // The 12 bytes are those of the second record. This one has another directory, so it stores
    // its own: 4 header bytes and 4 data bytes, and 2 for the slot.
    EXPECT_EQ(pgNbFree(p.b), before - 12 - 8 - 2);  // own header: 6 + 4 = 10 bytes
    EXPECT_EQ(smPageCheck(p.b), 0);
    int n = 0;
    unsigned char* out = nullptr;
    // Offset -4 with length 0 means the last 4 bytes. Of 10 data bytes they start at 6, and as the
    // header is shared the slot word points straight at the data.
    ASSERT_EQ(smRdRec(&act, p.b, s0, -4, &n, &out), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(out, p.b + (pgGet16(p.b, pgSlotOff(0)) & SL_OFF) + 6);
    // 11 bytes are one more than the record has, so the range must be refused.
    n = 11;
    out = nullptr;
    EXPECT_EQ(smRdRec(&act, p.b, s0, 0, &n, &out), ERR_ENG_INTNL);
}

// A split fills its new pages with smFillRec instead of smInsRec at the
// page's end: page for page the bytes must be the same, record by record,
// up to the record that no longer fits (refused alike, the page unchanged).
// Directories repeat (shared header), change (own header), come back; data
// of odd and even lengths, empty columns, NULLs, long records, and enough
// tiny ones to fill the directory.
TEST_F(SmTest, FillingANewOrderedPageMatchesInsertingAtItsEnd) {
    // A fixed seed, so that a failing round can be run again with the same records.
    std::mt19937 rng(20261218);
    const std::uint16_t kinds[] = {VK_INT, VK_CHAR, VK_BIN, VK_FLT, VK_OID, VK_NULL};
    for (int round = 0; round < 600; ++round) {
        struct P {
            alignas(8) unsigned char b[PG_PAGE_SIZE] = {};
        } a, f;
        // Flags go by round mod 3, style by mod 4 and long records by mod 7. These have no common
        // factor, so each combination comes up within 84 rounds, and 600 rounds meet it at least
        // seven times.
        const std::uint16_t flags = round % 3 == 0 ? 0x3000 : round % 3 == 1 ? 0x2000 : PGF_LIST;
        for (P* p : {&a, &f}) {
            pageInitBlank(p->b, PAGE_MARK_DATA, 0, 7);
            pgPut16(p->b, PGO_FLAGS, flags);
            pageFormatSpace(p->b);
        }
        const int style = round % 4;   // 0 one directory; 1 a few; 2 all random; 3 tiny records
        std::vector<std::vector<unsigned char>> dirs;
        // Makes a directory of 1 to 4 columns with zeroed data; the caller fills in the data. With
        // maxLen 900 the longest record is 10 + 3600 bytes, still under REC_MAX_LEN, so a refusal
        // comes from the page and not from the record.
        auto randomRec = [&](int maxLen) {
            const int cols = 1 + static_cast<int>(rng() % 4);
            std::vector<std::pair<std::uint16_t, int>> c;
            for (int i = 0; i < cols; ++i) {
                const std::uint16_t k = kinds[rng() % 6];
                c.emplace_back(k, k == VK_NULL ? 0 : static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1)));
            }
            std::vector<unsigned char> r(2 + 2 * c.size());
            int end = static_cast<int>(r.size());
            lePut16(r.data(), static_cast<std::uint16_t>(end));
            for (std::size_t i = 0; i < c.size(); ++i) {
                end += c[i].second;
                lePut16(r.data() + 2 * (i + 1), static_cast<std::uint16_t>(c[i].first | end));
            }
            r.resize(static_cast<std::size_t>(end));
            return r;
        };
        // Styles 2 and 3 keep no directories: the one makes a new record each time, the other a
        // tiny one.
        const int nDirs = style == 0 ? 1 : style == 1 ? 3 : 0;
        for (int i = 0; i < nDirs; ++i) dirs.push_back(randomRec(round % 7 == 0 ? 300 : 12));
        bool refused = false;
        for (int n = 0; n < 400 && !refused; ++n) {
            std::vector<unsigned char> r;
            if (style == 3) r = rec({{VK_INT, static_cast<int>(rng() % 3)}});
            else if (dirs.empty()) r = randomRec(n % 17 == 0 ? 900 : 40);
            else r = dirs[rng() % dirs.size()];
            // Only the bytes after the directory are changed, so a directory taken from dirs stays
            // equal to its earlier uses and can match the shared header.
            for (std::size_t i = static_cast<std::size_t>(leGet16(r.data())); i < r.size(); ++i)
                r[i] = static_cast<unsigned char>(rng());
            // Two bytes below the present end of the slot directory, which is where the next slot
            // word goes; smInsRec is thereby told to append.
            unsigned char* at = a.b + pgFsEnd(a.b) - 2;
            const int ra = smInsRec(&act, a.b, &at, 0, 0, 0, r.data(), r.data(), nullptr, nullptr);
            const int rf = smFillRec(f.b, r.data(), r.data() + (leGet16(r.data()) & 0x0FFF));
            // Only success or refusal has to agree at this point; the code of smFillRec is tested
            // just below.
            ASSERT_EQ(ra == 0, rf == 0) << "round " << round << " record " << n << ": " << ra << " / " << rf;
            if (ra != 0) {
                EXPECT_EQ(rf, ERR_NO_SPACE);
                refused = true;
            }
            // Runs after a refusal too, so a refusal that changed only one of the pages would
            // show.
            ASSERT_EQ(std::memcmp(a.b, f.b, PG_PAGE_SIZE), 0) << "round " << round << " record " << n;
        }
        // A page that took all 400 records would never have tested the refusal.
        EXPECT_TRUE(refused) << round;
        EXPECT_EQ(smPageCheck(f.b), 0) << round;
    }
}

// Two data bytes per record use up the slots long before the space, so the refusal comes from the
// slot limit with more than 1000 bytes still free.
TEST_F(SmTest, AFullDirectoryRefusesWithBytesFree) {
    Page p;
    auto r = rec({{VK_INT, 2}});
    for (int i = 0; i < PG_MAX_SLOTS; ++i) ASSERT_EQ(ins(&act, p.b, r), 0) << i;
    EXPECT_GT(pgNbFree(p.b), 1000);
    EXPECT_EQ(ins(&act, p.b, r), ERR_NO_SPACE);
    EXPECT_EQ(smPageCheck(p.b), 0);
}

TEST_F(SmTest, CompactionDropsTheLowestFreeSlotAndChainsTheRest) {
    Page p;
    auto r = rec({{VK_CHAR, 30}});
    unsigned char* s[4] = {};
    for (auto& x : s) ASSERT_EQ(ins(&act, p.b, r, &x), 0);
    // Slot 3 is the last one in the directory, slot 1 lies between live slots. Compaction can drop
    // slot 3, which moves the directory's end up by 2 and frees 2 bytes. Slot 1 must stay on the
    // free chain, or slot 2 would get another number.
    ASSERT_EQ(smDelRec(&act, p.b, s[3], 0), 0);
    ASSERT_EQ(smDelRec(&act, p.b, s[1], 0), 0);
    int nb = pgNbFree(p.b), fe = pgFsEnd(p.b);
    ASSERT_EQ(pageCompactImage(p.b), 0);
    EXPECT_EQ(pgFsEnd(p.b), fe + 2);
    EXPECT_EQ(pgNbFree(p.b), nb + 2);
    EXPECT_EQ(pgGet16(p.b, PGO_FREECHAIN), pgSlotOff(1));
    // After compaction the free space is one piece.
    EXPECT_EQ(pgCsEnd(p.b), pgFsBeg(p.b));
    EXPECT_EQ(smPageCheck(p.b), 0);
    unsigned char* again = nullptr;
    ASSERT_EQ(ins(&act, p.b, r, &again), 0);
    // The next insert takes slot 1 from the chain. An empty chain is shown by the head holding its
    // own offset.
    EXPECT_EQ(again, p.b + pgSlotOff(1));
    EXPECT_EQ(pgGet16(p.b, PGO_FREECHAIN), PGO_FREECHAIN);
    EXPECT_EQ(smPageCheck(p.b), 0);
}

TEST_F(SmTest, HeaderBuilding) {
    unsigned char src[6];
    lePut16(src, VK_INT | 4);
    lePut16(src + 2, VK_CHAR | 5);
    lePut16(src + 4, VK_NULL);
    // Columns 1, 2 and 4 take the supplied values 1 to 3, the third being NULL. Columns 3, 5 and 6
    // would keep their old values, but there is no old header, so they become NULL.
    std::uint8_t map[6] = {1, 2, 0, 3, 0, 0};
    unsigned char hdr[20];
    int len = 0, data = 0;
    SmTableDesc td{6, nullptr, 0};
    ASSERT_EQ(smNewRecHdr(&act, src, nullptr, map, &td, hdr, &len, &data, 0), 0);
    EXPECT_EQ(leGet16(hdr), 6);  // columns 3-6 are NULL and not stored: three words
    // End offsets count from the start of the record: 6 + 4 = 10, then 10 + 5 = 15.
    EXPECT_EQ(leGet16(hdr + 2), VK_INT | 10);
    EXPECT_EQ(leGet16(hdr + 4), VK_CHAR | 15);
    EXPECT_EQ(len, 15);
    EXPECT_EQ(data, 9);
    std::uint8_t nn[1] = {0x20};  // column 3 is NOT NULL
    SmTableDesc strict{6, nn, 0};
    // Column 3 is neither supplied nor found in an old record, so it would be NULL. The same call
    // with skipNotNull set goes through.
    EXPECT_EQ(smNewRecHdr(&act, src, nullptr, map, &strict, hdr, &len, &data, 0), ERR_INS_NULL_ON_NONULL_COL);
    EXPECT_EQ(smNewRecHdr(&act, src, nullptr, map, &strict, hdr, &len, &data, 1), 0);
    // 6 + 4 + 3990 = 4000 bytes, over the limit of 3996.
    lePut16(src + 2, VK_CHAR | 3990);
    EXPECT_EQ(smNewRecHdr(&act, src, nullptr, map, &td, hdr, &len, &data, 0), ERR_REC_TOO_LONG);
}

// Locating one record checks the page's shared header only for a slot that
// uses it; over pages of shared and own-header records, damaged in their
// slots, their bookkeeping and their shared header, it gives what the view
// of the whole page gives.
TEST_F(SmTest, LocatingOneRecordAgreesWithThePageView) {
    std::uint32_t seed = 99;
    // A linear congruential generator of its own; the shift drops the low bits, which repeat after
    // a few steps.
    auto rnd = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        Page p;
        const int n = 1 + static_cast<int>(rnd(40));
        for (int i = 0; i < n; ++i) {
            // Records of one shape share the page's header; others carry their own.
            const auto r = rnd(3) == 0 ? rec({{VK_INT, 4}, {VK_CHAR, static_cast<int>(1 + rnd(20))}})
                                       : rec({{VK_INT, 4}, {VK_CHAR, 6}});
            if (ins(&act, p.b, r) != 0) break;
        }
        const int damage = static_cast<int>(rnd(6));
        // Read before the damage, so the slots that are damaged and the offsets tried below stay
        // the same when the page's own fsEnd is changed.
        const int fsEnd = pgFsEnd(p.b);
        for (int d = 0; d < damage; ++d) {
            switch (rnd(5)) {
            case 0: {   // a slot's flags or offset
                const int s = fsEnd + 2 * static_cast<int>(rnd(static_cast<std::uint32_t>((PGO_SLOT0 - fsEnd) / 2 + 1)));
                // Flips a single bit, which may change a flag of the slot or its offset.
                pgPut16(p.b, s, static_cast<std::uint16_t>(pgGet16(p.b, s) ^ (1u << rnd(16))));
                break;
            }
            case 1:   // the shared header's words
                pgPut16(p.b, PGO_HDR_SIZE + 2 * static_cast<int>(rnd(3)),
                        static_cast<std::uint16_t>(pgGet16(p.b, PGO_HDR_SIZE) ^ (1u << rnd(12))));
                break;
            // Moves the start of the free space by -4 to +4 bytes; the next case moves its end by
            // -2 to +2.
            case 2: pgPut16(p.b, PGO_FSBEG, static_cast<std::uint16_t>(pgFsBeg(p.b) + static_cast<int>(rnd(9)) - 4)); break;
            case 3: pgPut16(p.b, PGO_FSEND, static_cast<std::uint16_t>(pgFsEnd(p.b) + static_cast<int>(rnd(5)) - 2)); break;
            default: p.b[PGO_HDR_SIZE + rnd(200)] ^= static_cast<unsigned char>(1u << rnd(8)); break;
            }
        }
        // Goes past both ends of the directory and over odd offsets, so that refusals are compared
        // as well as hits.
        for (int s = fsEnd - 6; s <= PGO_SLOT0 + 3; ++s) {
            SmRec a{}, b{};
            SmPageView v{};
            // A page of which no view can be made counts as a bad slot at each offset, and
            // smLocate must answer the same.
            const int ra = smPageView(p.b, &v) ? smLocateIn(p.b, v, s, &a) : ERR_PG_INV_ECP;
            const int rb = smLocate(p.b, s, &b);
            ASSERT_EQ(ra, rb) << "round " << round << " slot " << s;
            // smLocateSane is called only on a page that has passed pgSpaceSane, its precondition.
            if (pgSpaceSane(p.b)) {
                SmRec c{};
                ASSERT_EQ(smLocateSane(p.b, s, &c), rb) << "round " << round << " slot " << s;
            }
            if (ra != RTN_OK) continue;
            // The fields say something only after a hit. As lists, a mismatch prints all eight
            // values at once.
            const std::vector<int> fa = {a.slotOff, a.word, a.off, a.hdrOff, a.hl, a.len, a.dataLen, a.baseOff};
            const std::vector<int> fb = {b.slotOff, b.word, b.off, b.hdrOff, b.hl, b.len, b.dataLen, b.baseOff};
            EXPECT_EQ(fa, fb) << "round " << round << " slot " << s;
        }
    }
}

// Builds a moved record by hand: the row is stored as a son on a second page, and a father on the
// first page carries its OID. Reading by the father's OID must then arrive at the son.
TEST(SmPool, MovedRecordIsFoundByItsFirstOid) {
    TuPageStore s(10);
    db_act* act = s.act();
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 20), 0);
    OID owner{9, 0, 1, 0};
    OID home{1, 0, 0, 0}, away{1, 0, 0, 0};
    auto small = rec({{VK_INT, 4}});
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    ASSERT_EQ(peSpace(act, ts, owner, 1, &home, &pg, &sl, 0, small.data(), small.data(), nullptr, nullptr), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    // A 4-byte header and 2500 data bytes make 2504, above SM_FREE_PAGE_ONLY, so the record cannot
    // join the small one.
    auto big = rec({{VK_CHAR, 2500}});  // goes to a free page of its own
    ASSERT_EQ(peSpace(act, ts, owner, 1, &away, &pg, &sl, SM_INS_SON, big.data(), big.data(), nullptr, nullptr), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    ASSERT_NE(away.pno, home.pno);
    unsigned char* hp = nullptr;
    ASSERT_EQ(pageGet(act, 0, home.pno, &hp, PG_READ), 0);
    unsigned char image[8];
    oidEncode(away, image);
    unsigned char* fs = nullptr;
    // A null header makes a father, whose whole image is the 8-byte OID of the son.
    ASSERT_EQ(smInsRec(act, hp, &fs, 0, 0, 0, nullptr, image, nullptr, nullptr), 0);
    // The father's id is put together from the page and the slot that smInsRec chose, the slot
    // number coming from the slot word's offset.
    OID father{home.pno, 0, static_cast<std::uint8_t>(pgSlotNo(static_cast<int>(fs - hp))), 0};
    ASSERT_EQ(pageUnpin(act, hp), 0);
    unsigned char* fp = nullptr;
    unsigned char* fsl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    pg = nullptr;
    // Pins two pages, the son's and the father's, and both are unpinned below.
    ASSERT_EQ(smGetRec(act, father, owner, 0, &fp, &fsl, &pg, &sl, &hdr, &base), 0);
    EXPECT_EQ(pgPno(pg), away.pno);
    EXPECT_EQ(pgPno(fp), home.pno);
    // A record of one column has a 4-byte header, so these bytes are the whole directory.
    EXPECT_EQ(std::memcmp(hdr, big.data(), 4), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    ASSERT_EQ(pageUnpin(act, fp), 0);
    // Deleting the only record of a page frees the page in its extent.
    pg = nullptr;
    // Addressed by its own OID, the son is reached without the father, so no place for a father
    // page is given.
    ASSERT_EQ(smGetRec(act, away, owner, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
    // Release mode 1 lets the delete free the page it leaves empty; with 0 the extent entry would
    // not be touched.
    ASSERT_EQ(smDelRec(act, pg, sl, 1), 0);
    ASSERT_EQ(pageUnpin(act, pg), 0);
    unsigned char* e = nullptr;
    ASSERT_EQ(peGetEntry(act, 0, away.pno, &e, PG_READ), 0);
    EXPECT_EQ(peDecode(e).state & PE_TOPBITS, PE_FREED);
    ASSERT_EQ(pageUnpin(act, e), 0);
    // Each page pinned in this test must have been given back.
    EXPECT_EQ(act->nHeld, 0);
}

}  // namespace
