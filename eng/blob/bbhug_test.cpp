/*
 * Runs the blob requests against the BlobDb fixture and compares bytes, result codes and the
 * number of allocated frames. Many sizes sit on the edge of a frame: a root holds 14616 bytes of
 * data, an index frame 14536 and a data frame 16308. The damage and journal tests also change
 * bytes of the blob file directly, and reopen the store so that the next read has to fetch them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "eng/blob/bbfx_test.h"
#include "eng/blob/bbsml.h"

namespace {

// Used shifted right by 10, as a read of 1048576 bytes.
constexpr int kAll = 1 << 30;

class Huge : public BlobDb {
public:
    // A restart begins a new transaction: what the old one held goes first.
    int reopen() {
        bbReleaseTxn(act(), act()->tr);
        caFlushSerials(act(), 1);
        return ps.reopen();
    }
    int getFor(const BlobId& id, int option, std::int32_t offset, std::int32_t n, std::int32_t* ctl,
               std::vector<unsigned char>* out, std::int32_t* avail) {
        // BlobDb::get is protected; this public wrapper lets the free function readBack call it.
        return get(id, option, offset, n, ctl, out, avail);
    }
};

// Reads a whole value back in chunks, each read continuing where the last
// stopped (option 2, offset 0), and checks every byte.
void readBack(Huge* db, const BlobId& id, const std::vector<unsigned char>& want, std::int32_t chunk) {
    std::vector<unsigned char> got, part;
    std::int32_t ctl = 0;
    int option = 1;
    // A small blob's offset always counts from its start.
    const bool small = bbKind(id) == BB_SMALL;
    // The body runs at least once, so an empty value is read too. A value of 3951 bytes in chunks
    // of 997 takes four reads, of 997, 997, 997 and 960 bytes.
    do {
        std::int32_t avail = 0;
        const auto from = static_cast<std::int32_t>(small ? got.size() : 0);
        ASSERT_EQ(db->getFor(id, option, from, chunk, &ctl, &part, &avail), 0) << want.size();
        // The count is taken before the read: 3951, 2954, 1957 and 960 in that example.
        ASSERT_EQ(avail, static_cast<std::int32_t>(want.size() - got.size()));
        got.insert(got.end(), part.begin(), part.end());
        // The loop also ends on an empty part, so a read that makes no progress fails the size
        // check below instead of looping.
        option = 2;
    } while (got.size() < want.size() && !part.empty());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}


TEST_F(Huge, ValuesRoundTripWithEverySeekMode) {
    // Pairs of sizes on both sides of a limit. 3950 is still a small blob and 3951 a huge one.
    // 14616 fills the root, and 14617 needs a data frame. 3276216 is 14616 + 200 * 16308, the root
    // with its 200 data frames, and one byte more needs an index frame. 36037577 is 3276216 + 10 *
    // (14536 + 200 * 16308) + 1 and so starts a second chain unit.
    struct Case {
        std::size_t n;
        std::size_t piece;
        int kind;
    } cases[] = {{0, 0, BB_SMALL},           {1, 0, BB_SMALL},       {3950, 0, BB_SMALL},
                 {3951, 0, BB_HUGE},         {14616, 0, BB_HUGE},    {14617, 5000, BB_HUGE},
                 {3276216, 1 << 20, BB_HUGE}, {3276217, 777777, BB_HUGE}, {36037577, 4 << 20, BB_HUGE}};
    for (const Case& c : cases) {
        const auto v = pattern(c.n, static_cast<unsigned>(c.n));
        BlobId id = put(v, c.piece);
        ASSERT_TRUE(bbIdValid(id)) << c.n;
        EXPECT_EQ(bbKind(id), c.kind) << c.n;
        EXPECT_EQ(id.ver & BB_FLAG, BB_FLAG);
        // Both chunk sizes are out of step with the frame capacities, so reads start and end in
        // the middle of frames.
        readBack(this, id, v, c.n > 100000 ? 1000003 : 997);
        // The offsets below include 1, which needs a value of at least two bytes.
        if (c.n < 2) continue;
        // Absolute, relative and from-the-end reads of a few bytes.
        std::int32_t ctl = 0;
        std::vector<unsigned char> part;
        const std::int32_t n = static_cast<std::int32_t>(c.n);
        // Offset 14615 is the root's last byte, so a read of two bytes there continues in the
        // first data frame.
        const std::int32_t at[] = {0, n / 3, n - 1, c.n > 14616 ? 14615 : 1};
        for (std::int32_t a : at) {
            ASSERT_EQ(get(id, BB_SEEK_SET, a, 2, &ctl, &part), 0) << c.n << " at " << a;
            // At n - 1 one byte is left, although two are asked for.
            ASSERT_EQ(part.size(), std::min<std::size_t>(2, c.n - a));
            EXPECT_EQ(part[0], v[a]);
        }
        // The relative and from-the-end reads are for huge blobs; a small blob's offset counts
        // from its start.
        if (c.kind != BB_HUGE) continue;
        ASSERT_EQ(get(id, BB_SEEK_SET, 10, 1, &ctl, &part), 0);
        ASSERT_EQ(get(id, BB_SEEK_CUR, 5, 1, &ctl, &part), 0);
        // Reading one byte at 10 leaves the cursor at 11, and 5 further on is 16.
        EXPECT_EQ(part[0], v[16]);
        ASSERT_EQ(get(id, BB_SEEK_END, 1, 5, &ctl, &part), 0);
        ASSERT_EQ(part.size(), 1u);
        EXPECT_EQ(part[0], v[c.n - 1]);
        // The end itself is a valid position: the read succeeds with no bytes. One past it is
        // refused below.
        EXPECT_EQ(get(id, BB_SEEK_END, 0, 5, &ctl, &part), 0);
        EXPECT_TRUE(part.empty());
        EXPECT_EQ(get(id, BB_SEEK_SET, n + 1, 1, &ctl, &part), ERR_BLOB_INV_POS);
        EXPECT_EQ(get(id, BB_SEEK_END, n + 1, 1, &ctl, &part), ERR_BLOB_INV_POS);
    }
}

TEST_F(Huge, SeekingLandsOnTheFrameOfThePosition) {
    const auto v = pattern(36037577 + 20000, 7);
    BlobId id = put(v, 8 << 20);
    ASSERT_EQ(bbKind(id), BB_HUGE);
    std::int32_t ctl = 0;
    std::vector<unsigned char> part;
    // The root's last byte, data frame 0, index frame 0, the second chain unit.
    for (std::int32_t a : {14615, 14616, 3276215, 3276216, 3276216 + 14536, 36037575, 36037576, 36037577}) {
        // The seek request leaves its cursor in a read block, and the control id it returns leads
        // the following get to that cursor. Offset 0 with BB_SEEK_CUR then reads at the position
        // just set.
        rb()->oidRec = id;
        rb()->iWord1 = a;
        rb()->iWord2 = BB_SEEK_SET;
        rb()->iWord3 = ctl;
        ASSERT_EQ(req(RQ_BLOB_SEEK), 0) << a;
        ctl = rb()->iWord3;
        ASSERT_EQ(get(id, BB_SEEK_CUR, 0, 3, &ctl, &part), 0) << a;
        // The value runs about 20000 bytes past the last offset, so three bytes are there at each
        // position; from 14615 they span the root and the first data frame.
        ASSERT_EQ(part.size(), 3u);
        EXPECT_EQ(std::memcmp(part.data(), v.data() + a, 3), 0) << a;
    }
    // Backwards across chain units.
    ASSERT_EQ(get(id, BB_SEEK_SET, 36037600, 1, &ctl, &part), 0);
    // The read before this one stood at byte 24 of the second root (36037600 - 36037576), so
    // position 5 requires going back to the first.
    ASSERT_EQ(get(id, BB_SEEK_SET, 5, 1, &ctl, &part), 0);
    EXPECT_EQ(part[0], v[5]);
}

TEST_F(Huge, FramesAreFreedExactlyWithTheLastReference) {
    const int before = framesInUse();
    // The frame counts follow from the capacities: 1 is a root alone, 2 adds a data frame, 201 is
    // a root with 200 data frames, and 202 adds the first index frame.
    struct Case {
        std::size_t n;
        int frames;
    } cases[] = {{3951, 1}, {14617, 2}, {3276216, 201}, {3276217, 202}};
    for (const Case& c : cases) {
        BlobId id = put(pattern(c.n), 300000);
        ASSERT_EQ(framesInUse() - before, c.frames) << c.n;
        ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
        // With two references the first delete only lowers the count, so the frames stay; the
        // second one frees them.
        ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
        EXPECT_EQ(framesInUse() - before, c.frames) << c.n;
        ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
        EXPECT_EQ(framesInUse(), before) << c.n;
        // The value is gone.
        std::int32_t ctl = 0;
        std::vector<unsigned char> part;
        EXPECT_EQ(get(id, 1, 0, 10, &ctl, &part), ERR_BLOB_INV_BLOB);
        EXPECT_EQ(simple(RQ_BLOB_DELETE, id), ERR_BLOB_INV_BLOB);
    }
}

TEST_F(Huge, ACopyIsItsOwnValue) {
    const auto v = pattern(500000, 3);
    const int before = framesInUse();
    BlobId id = put(v, 123457);
    // The root takes 14616 of the 500000 bytes and leaves 485384. Twenty-nine data frames hold
    // 472932 of those, so a thirtieth is needed.
    const int one = framesInUse() - before;
    EXPECT_EQ(one, 31);   // the root and 30 data frames
    ASSERT_EQ(simple(RQ_BLOB_COPY, id), 0);
    EXPECT_EQ(framesInUse() - before, 2 * one);
    // A copy request returns the new id in oidAux; oidRec names the source.
    BlobId copy = rb()->oidAux;
    ASSERT_EQ(bbKind(copy), BB_HUGE);
    EXPECT_FALSE(oidEqual(copy, id));
    // The source goes first, so the copy has to read back from frames of its own.
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    readBack(this, copy, v, 65536);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, copy), 0);
    EXPECT_EQ(framesInUse(), before);
}

TEST_F(Huge, AppendingInPlaceAndToASharedValue) {
    auto v = pattern(20000, 4);
    BlobId id = put(v);
    const auto more = pattern(40000, 5);
    auto append = [&](BlobId* on, const std::vector<unsigned char>& bytes) {
        rb()->oidRec = *on;
        // One piece that is both first and last, under put id 0, which asks for a new id.
        rb()->iWord1 = BB_PIECE_FIRST | BB_PIECE_LAST;
        rb()->iWord2 = 0;
        rb()->pRec = const_cast<unsigned char*>(bytes.data());
        rb()->szRec = static_cast<std::int32_t>(bytes.size());
        int rc = req(RQ_BLOB_APPEND);
        *on = rb()->oidRec;
        // The append returns its put id in iWord2, and the close expects it in iWord1.
        rb()->iWord1 = rb()->iWord2;
        rb()->iWord2 = BB_CLOSE_KEEP;
        EXPECT_EQ(req(RQ_BLOB_CLOSE), 0);
        return rc;
    };
    BlobId same = id;
    ASSERT_EQ(append(&same, more), 0);
    // With a single reference the bytes are added in place and the id stays the same.
    EXPECT_TRUE(oidEqual(same, id));
    auto joined = v;
    joined.insert(joined.end(), more.begin(), more.end());
    readBack(this, id, joined, 7777);
    // A second reference makes the value shared. The next append therefore has to leave id as it
    // is and return another id for the longer copy.
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
    BlobId other = id;
    ASSERT_EQ(append(&other, more), 0);
    EXPECT_FALSE(oidEqual(other, id));
    readBack(this, id, joined, 100000);
    auto twice = joined;
    twice.insert(twice.end(), more.begin(), more.end());
    readBack(this, other, twice, 100000);
}

TEST_F(Huge, AFailedPutLeavesNoFrameAndDiscardDropsWhatAPutMade) {
    const int before = framesInUse();
    // A piece that names another put's value is refused and frees nothing.
    const auto v = pattern(100000, 9);
    // The put is left open on purpose: this piece has no last flag, so its control block stays
    // bound to the blob.
    rb()->oidRec = OID{};
    rb()->iWord1 = BB_PIECE_FIRST;
    rb()->iWord2 = 0;
    rb()->pRec = const_cast<unsigned char*>(v.data());
    rb()->szRec = 60000;
    ASSERT_EQ(req(RQ_BLOB_PUT), 0);
    const BlobId open = rb()->oidRec;
    const std::int32_t putId = rb()->iWord2;
    EXPECT_GT(framesInUse(), before);
    // The put id is the right one, but the page number is off by one, so the id does not match the
    // blob the control block is building.
    rb()->oidRec = OID{open.pno + 1, open.fno, 0, open.ver};
    rb()->iWord1 = BB_PIECE_LAST;
    rb()->iWord2 = putId;
    rb()->szRec = 10;
    EXPECT_EQ(req(RQ_BLOB_PUT), ERR_BLOB_NO_CB);
    // Discarding the put id drops everything stored under it.
    BlobId kept = put(pattern(50000, 2));
    // The open put continues after another put was made and closed in between, so its state has to
    // have survived.
    rb()->oidRec = open;
    rb()->iWord1 = BB_PIECE_LAST;
    rb()->iWord2 = putId;
    rb()->pRec = const_cast<unsigned char*>(v.data() + 60000);
    rb()->szRec = 40000;
    ASSERT_EQ(req(RQ_BLOB_PUT), 0);
    const int withKept = framesInUse();
    rb()->iWord1 = putId;
    rb()->iWord2 = BB_CLOSE_DISCARD;
    ASSERT_EQ(req(RQ_BLOB_CLOSE), 0);
    // 100000 bytes take 7 frames: the root leaves 85384, and five data frames hold 81540 of them,
    // so a sixth is needed. The value put in between keeps its frames.
    EXPECT_EQ(framesInUse(), withKept - 7);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, kept), 0);
    EXPECT_EQ(framesInUse(), before);
}

TEST_F(Huge, DamagedFramesGiveTheirCodes) {
    const auto v = pattern(60000, 6);
    BlobId id = put(v);
    const std::string path = ps.dir().file("f1.bb");
    // The root's first data frame, as the file holds it.
    auto frameOff = [](std::uint32_t pno) {
        // Each group of 252 units is one 4096-byte page followed by 251 frames of 16384 bytes.
        // Unit 1 thus lies at 4096, and unit 253 at 4116480 + 4096 = 4120576.
        return static_cast<std::int64_t>(pno / 252) * (4096 + 251LL * 16384) + 4096 + (pno % 252 - 1) * 16384LL;
    };
    unsigned char root[16384];
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0);
    ASSERT_EQ(plFileRead(f, root, sizeof root, frameOff(id.pno)), 0);
    const OID d0 = oidDecode(root + FRO_DLIST);
    ASSERT_FALSE(oidIsNull(d0));
    struct Case {
        int off;          // offset in the first data frame (-1: in the root)
        unsigned char b;
        int rc;
    } cases[] = {
        {0, 'X', ERR_BLOB_INV_FR_HDR},                 // mark
        {FRO_UTIM, 0x5A, ERR_BLOB_INV_UTIM2},          // stamp differs from the trailer
        {FRO_OWNER + 1, 0x77, ERR_BLOB_INV_BLOB},      // another blob's frame
        {FRO_TYPE + 1, 0x40, ERR_BLOB_INV_FR_TYP},     // a root where a data frame belongs
        {-1, 0, ERR_BLOB_INV_OID},                     // the chain broken in the root
    };
    for (const Case& c : cases) {
        // Drops the frame buffers held from the case before, so that the read has to go to the
        // file.
        ASSERT_EQ(reopen(), 0);
        unsigned char fr[16384];
        // The value has three data frames (45384 bytes after the root), so the second entry of the
        // root's list is in use. Zeroing it breaks the chain in the middle.
        const std::int64_t at = c.off < 0 ? frameOff(id.pno) + FRO_DLIST + 8 : frameOff(d0.pno) + c.off;
        ASSERT_EQ(plFileRead(f, fr, 1, at), 0);
        const unsigned char saved = fr[0];
        unsigned char b = c.b;
        if (c.off < 0) {
            unsigned char zero[8] = {};
            unsigned char old[8];
            ASSERT_EQ(plFileRead(f, old, 8, at), 0);
            ASSERT_EQ(plFileWrite(f, zero, 8, at), 0);
            std::int32_t ctl = 0;
            std::vector<unsigned char> part;
            // Asks for more than the value holds, so the read has to follow the list as far as the
            // broken entry.
            EXPECT_EQ(get(id, 1, 0, kAll >> 10, &ctl, &part), c.rc);
            EXPECT_TRUE(part.empty());
            ASSERT_EQ(plFileWrite(f, old, 8, at), 0);
            continue;
        }
        // The stamp is the clock's: flip its bits so that it differs whatever
        // the time was.
        if (c.off == FRO_UTIM) b = static_cast<unsigned char>(saved ^ c.b);
        ASSERT_EQ(plFileWrite(f, &b, 1, at), 0);
        std::int32_t ctl = 0;
        std::vector<unsigned char> part;
        EXPECT_EQ(get(id, 1, 0, 60000, &ctl, &part), c.rc) << c.off;
        EXPECT_TRUE(part.empty());
        // The saved byte goes back, so that the next case meets one damage at a time.
        ASSERT_EQ(plFileWrite(f, &saved, 1, at), 0);
    }
    plFileClose(f);
    ASSERT_EQ(reopen(), 0);
    std::int32_t ctl = 0;
    std::vector<unsigned char> part;
    // With the bytes restored the value reads back whole, so the errors came from the damage
    // alone.
    ASSERT_EQ(get(id, 1, 0, 60000, &ctl, &part), 0);
    EXPECT_TRUE(part == v);
}

TEST_F(Huge, RequestsCheckTheirArguments) {
    std::int32_t ctl = 0;
    std::vector<unsigned char> part;
    const BlobId bad[] = {OID{}, OID{0xFFFFFFFFu, -1, 0xFF, 0xFF}, OID{5, 1, 0, 0x01}};
    for (const BlobId& b : bad) {
        EXPECT_EQ(get(b, 1, 0, 1, &ctl, &part), ERR_BLOB_INV_BLOB);
        for (int code : {RQ_BLOB_DELETE, RQ_BLOB_APPEND, RQ_BLOB_SEEK, RQ_BLOB_ADDREF, RQ_BLOB_COPY})
            EXPECT_EQ(simple(code, b), ERR_BLOB_INV_BLOB) << code;
    }
    BlobId id = put(pattern(5000));
    EXPECT_EQ(get(id, 1, 0, -1, &ctl, &part), ERR_BLOB_INV_BUF_SIZE);
    // A negative control id is refused although the blob id is good.
    ctl = -1;
    EXPECT_EQ(get(id, 1, 0, 1, &ctl, &part), ERR_BLOB_INV_ID);
    // BB_PIECE_FILE by itself, without a first, next or last flag.
    rb()->iWord1 = 0x10;
    EXPECT_EQ(req(RQ_BLOB_PUT), ERR_BLOB_INV_OPT);
    rb()->oidRec = OID{};
    // A continuing piece has to name a blob, and here the id is null.
    rb()->iWord1 = BB_PIECE_NEXT;
    EXPECT_EQ(req(RQ_BLOB_PUT), ERR_BLOB_INV_BLOB);
    rb()->iWord1 = 0;
    EXPECT_EQ(req(RQ_BLOB_CLOSE), ERR_BLOB_INV_ID);
    // The id is positive this time, so it is the unknown close option that gets refused.
    rb()->iWord1 = 1;
    rb()->iWord2 = 9;
    EXPECT_EQ(req(RQ_BLOB_CLOSE), ERR_BLOB_INV_OPT);
    // A write with an id that names no block and no group entry.
    rb()->oidRec = OID{};
    rb()->iWord1 = BB_PIECE_FIRST;
    rb()->iWord2 = 999;
    rb()->pRec = nullptr;
    rb()->szRec = 0;
    EXPECT_EQ(req(RQ_BLOB_PUT), ERR_BLOB_NO_CB);
    // A table version that is not the table's.
    rb()->verTb[0] ^= 1;
    // 5000 bytes are above the small blob limit, so the put takes the path through bbNewHuge,
    // which checks the table.
    std::vector<unsigned char> one(5000, 1);
    int rc = 0;
    put(one, 0, &rc);
    EXPECT_EQ(rc, ERR_INV_RID_VER);
}

}  // namespace

namespace {

// A blob file of 19 frames that cannot grow.
class SmallBlobFile : public BlobDb {
protected:
    SmallBlobFile() {
        // Set in the constructor because SetUp reads both. Size 20 leaves units 1 to 19 for
        // frames.
        frames = 20;
        extensible = false;
    }
    // Transactions told apart by their ids, so that one can end.
    void SetUp() override {
        BlobDb::SetUp();
        // Copied after the base SetUp, so that the hooks it works with stay in force except for
        // the two replaced here.
        hooks = *pgHooks();
        hooks.tranId = [](db_act* a) { return a->tr->id; };
        // Only the current id counts as active, so raising tr->id makes the earlier transaction
        // look ended.
        hooks.tranIsActive = [](db_act* a, std::int32_t id) -> int { return id == a->tr->id ? RTN_OK : ERR_NO_MORE_REC; };
        pgSetHooks(&hooks);
    }
    // A member, so that the address given to pgSetHooks lasts as long as the fixture.
    PgCoreHooks hooks{};
};

TEST_F(SmallBlobFile, APutThatRunsOutOfFramesLeavesNone) {
    const int before = framesInUse();
    int rc = 0;
    // 329852 bytes, while 19 frames hold at most 14616 + 18 * 16308 = 308160. The put therefore
    // fails after frames have been taken.
    BlobId id = put(pattern(19 * 16308 + 20000, 8), 100000, &rc);
    // The range in which bbPutHuge takes a failed put back.
    EXPECT_GE(rc, 100);
    EXPECT_LT(rc, 10000);
    (void)id;
    EXPECT_TRUE(oidIsNull(rb()->oidRec));
    EXPECT_EQ(framesInUse(), before);
    // Once the transaction has ended the frames serve the next value.
    act()->tr->id += 1;
    // 244620 bytes need a root and 15 data frames. 16 of the 19 frames have to be free, so the put
    // works only if those of the failed one can be used again.
    const auto v = pattern(15 * 16308, 9);
    BlobId ok = put(v, 50000, &rc);
    ASSERT_EQ(rc, 0);
    std::int32_t ctl = 0;
    std::vector<unsigned char> part;
    ASSERT_EQ(get(ok, 1, 0, static_cast<std::int32_t>(v.size()), &ctl, &part), 0);
    EXPECT_TRUE(part == v);
}

}  // namespace

namespace {

TEST_F(Huge, NewFramesPutTheBlobFileOnTheCommitsFlushList) {
    put(pattern(50000, 11), 20000);
    bool listed = false;
    // File number 1 is the blob file.
    for (FlistEntry* e = pgStoreOf(act())->flist; e != nullptr; e = e->next)
        if (e->file != nullptr && e->file->fno == 1) listed = true;
    EXPECT_TRUE(listed);
    ASSERT_EQ(flistFlush(act()), 0);
    // A flush may leave entries in the list, but they no longer name a file.
    for (FlistEntry* e = pgStoreOf(act())->flist; e != nullptr; e = e->next) EXPECT_EQ(e->file, nullptr);
}

TEST_F(Huge, AShareCountRecordIsUndoneAndRedoneAndMendsATornRoot) {
    BlobId id = put(pattern(20000, 12));
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
    // The record of that change: header, then the old and the new 4 bytes.
    unsigned char hdr[56] = {};
    // 64 is the 56-byte header plus the old and the new 4 bytes; the length of the change, 4, goes
    // in at offset 52.
    lePut32(hdr, 64);
    lePut16(hdr + 8, 21);
    lePut16(hdr + 34, static_cast<std::uint16_t>(id.fno));
    lePut32(hdr + 36, id.pno);
    lePut32(hdr + 48, FRO_SHARE);
    lePut32(hdr + 52, 4);
    unsigned char body[8];
    lePut32(body, 1);
    lePut32(body + 4, 2);
    // Reads the root into a buffer of its own, apart from the control blocks, so the count is the
    // one the store returns.
    auto share = [&]() {
        BbFrameBuf* fb = nullptr;
        EXPECT_EQ(bbAllocFrameBuf(act(), &fb), 0);
        EXPECT_EQ(frGet(act(), id.fno, id.pno, fb, 2), 0);
        std::int32_t s = static_cast<std::int32_t>(leGet32(fb->data + FRO_SHARE));
        bbFreeFrameBuf(act(), fb);
        return s;
    };
    ASSERT_EQ(share(), 2);
    // A record older than the frame speaks of a value that frame no longer
    // holds: it changes nothing.
    utSerialEncode(Serial{1, 0}, hdr + 16);
    ASSERT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), 0);
    EXPECT_EQ(share(), 2);
    Serial stamp{};
    // A fresh serial is newer than the frame's stamp, so the record now applies. The last argument
    // chooses the direction: 0 puts back the old count 1, and 1 the new count 2.
    utNextSerial(act(), &stamp, &act()->dbm->serial);
    utSerialEncode(stamp, hdr + 16);
    ASSERT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), 0);
    EXPECT_EQ(share(), 1);
    ASSERT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 1), 0);
    EXPECT_EQ(share(), 2);
    // The record length now claims 20000 bytes on each side, against the 4 in the header and the 8
    // in the body. It is set right again after the check.
    lePut32(hdr, 56 + 2 * 20000);
    EXPECT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), ERR_JNL_INV_DATA);
    lePut32(hdr, 64);
    // A write of the root that power cut short: its first sector new, its
    // last one old. Applying the record mends the frame; a frame that is
    // not the one named stays refused.
    const std::string path = ps.dir().file("f1.bb");
    const std::int64_t at = static_cast<std::int64_t>(id.pno / 252) * (4096 + 251LL * 16384) + 4096 + (id.pno % 252 - 1) * 16384LL;
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0);
    unsigned char trailer[8];
    ASSERT_EQ(plFileRead(f, trailer, 8, at + 16384 - 8), 0);
    // The frame's last 8 bytes repeat its stamp; flipping bits in them makes the two ends of the
    // frame disagree.
    trailer[3] ^= 0x5A;
    ASSERT_EQ(plFileWrite(f, trailer, 8, at + 16384 - 8), 0);
    ASSERT_EQ(reopen(), 0);
    BbFrameBuf* fb = nullptr;
    ASSERT_EQ(bbAllocFrameBuf(act(), &fb), 0);
    EXPECT_EQ(frGet(act(), id.fno, id.pno, fb, FR_GET_READ), ERR_BLOB_INV_UTIM2);
    // While the database runs such a frame is damaged, not torn.
    EXPECT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), ERR_BLOB_INV_UTIM2);
    // With the started bit off the same record is applied as in a restart, and the mismatch is
    // mended instead of refused.
    act()->dbm->state &= static_cast<std::uint8_t>(~DB_ST_STARTED);
    ASSERT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), 0);
    EXPECT_EQ(share(), 1);
    ASSERT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 1), 0);
    EXPECT_EQ(share(), 2);
    unsigned char bad = 'X';
    // This breaks the mark at the start of the frame. Even with the started bit off, such a frame
    // is not mended.
    ASSERT_EQ(plFileWrite(f, &bad, 1, at), 0);
    ASSERT_EQ(reopen(), 0);
    act()->dbm->state &= static_cast<std::uint8_t>(~DB_ST_STARTED);
    EXPECT_EQ(bbApplyFrUpd(act(), hdr, body, 8, 0), ERR_BLOB_INV_FR_HDR);
    // The bit goes back on before the fixture is torn down.
    act()->dbm->state |= DB_ST_STARTED;
    bbFreeFrameBuf(act(), fb);
    plFileClose(f);
}

}  // namespace
