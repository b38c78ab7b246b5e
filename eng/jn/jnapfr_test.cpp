// The frame records of huge blobs taken back by an abort: the blob's root
// frame on file comes back as it was before the transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "eng/blob/bb.h"
#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/db/dbtabfx_test.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnwrite.h"

namespace {

// The table fixture with its blob file 1 made, in the system tablespace,
// and the blob requests installed.
class FrameAbort : public TabDb {
protected:
    void SetUp() override {
        TabDb::SetUp();
        if (HasFatalFailure()) return;
        std::string path = dir.file("d0.bb");
        std::uint32_t units = 0;
        fc* f = nullptr;
        ASSERT_EQ(filAdd(act, 1, 1, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &units, &f), 0);
        ASSERT_EQ(peExtendBlob(act, 1, f, 0, 100), 0);
        f->nUnits = 100;
        f->flags &= static_cast<std::uint8_t>(~FC_NEW);
        // File 1 joins file 0's ring of the system tablespace.
        ca_fl r0{}, r1{};
        caFlDecode(pageRow(OID{3, 0, 0, 0}, CA_FL_SIZE).data(), &r0);
        caFlDecode(pageRow(OID{3, 0, 1, 0}, CA_FL_SIZE).data(), &r1);
        r0.oidNext = OID{3, 0, 1, 0};
        r1.oidNext = OID{3, 0, 0, 0};
        r1.oidTs = CA_SYSTEM_TS;
        for (auto [slot, row] : {std::pair{0, r0}, std::pair{1, r1}}) {
            std::vector<unsigned char> img(CA_FL_SIZE);
            caFlEncode(row, img.data());
            poke(OID{3, 0, static_cast<std::uint8_t>(slot), 0}, CA_FL_SIZE, 0, img);
        }
        bbInstall();
        if (act->tr == nullptr) { ASSERT_EQ(call(RQ_BEGIN_TRAN), 0); }
        table = create(2);
        ASSERT_EQ(table.status, 0);
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

    // A value of n bytes stored in one piece and kept.
    BlobId put(std::size_t n) {
        std::vector<unsigned char> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
        on(table);
        rb.oidRec = OID{};
        rb.iWord2 = 0;
        rb.pRec = v.data();
        rb.szRec = static_cast<std::int32_t>(n);
        EXPECT_EQ(call(RQ_BLOB_PUT, BB_PIECE_FIRST | BB_PIECE_LAST), 0) << rb.errFile << ":" << rb.errLine;
        const BlobId id = rb.oidRec;
        const std::int32_t putId = rb.iWord2;
        rb.iWord2 = BB_CLOSE_KEEP;
        rb.pRec = nullptr;
        rb.szRec = 0;
        EXPECT_EQ(call(RQ_BLOB_CLOSE, putId), 0);
        return id;
    }
    int onBlob(int code, const BlobId& id) {
        on(table);
        rb.oidRec = id;
        return call(code);
    }
    // The root frame as its file holds it.
    std::vector<unsigned char> root(const BlobId& id) {
        BbFrameBuf* fb = nullptr;
        EXPECT_EQ(bbAllocFrameBuf(act, &fb), 0);
        std::vector<unsigned char> v;
        if (fb == nullptr) return v;
        EXPECT_EQ(frGet(act, id.fno, id.pno, fb, 2), 0);
        v.assign(fb->data, fb->data + fb->size);
        bbFreeFrameBuf(act, fb);
        return v;
    }
    static std::uint32_t share(const std::vector<unsigned char>& fr) { return leGet32(fr.data() + FRO_SHARE); }
    static bool sameValue(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        // Everything past the stamps and journal links of the header.
        return a.size() == b.size() && std::equal(a.begin() + FRO_FREE, a.end() - FR_TRAILER, b.begin() + FRO_FREE);
    }

    // Journals a record of the root frame with write (taking the frame
    // buffer), and gives back its header and address.
    template <class Write>
    void record(const BlobId& id, Write write, unsigned char* hdr, int hdrLen, JournalAddress* blk, int* off) {
        BbFrameBuf* fb = nullptr;
        ASSERT_EQ(bbAllocFrameBuf(act, &fb), 0);
        ASSERT_EQ(frGet(act, id.fno, id.pno, fb, 2), 0);
        ASSERT_EQ(write(act, fb), 0);
        ASSERT_EQ(frPut(act, fb, 0), 0);   // the frame as the record left it
        bbFreeFrameBuf(act, fb);
        JournalControl* jc = jnCtl(act);
        *blk = jc->tx[act->tr->slot].lastB;
        *off = jc->tx[act->tr->slot].lastO;
        ASSERT_EQ(jnFlushBlocks(act, jc->cur, 0), 0);
        ASSERT_EQ(jnRead(act, *blk, *off, hdrLen, hdr), 0);
    }
    // Rewrites the root frame on file: its length word changed, and with
    // torn a trailer that no longer matches its stamp.
    void damage(const BlobId& id, bool torn) {
        BbFrameBuf* fb = nullptr;
        ASSERT_EQ(bbAllocFrameBuf(act, &fb), 0);
        ASSERT_EQ(frGet(act, id.fno, id.pno, fb, 2), 0);
        lePut32(fb->data + FRO_LEN, 5);
        ASSERT_EQ(frPut(act, fb, 0), 0);
        if (torn) {
            fb->data[fb->size - 1] ^= 0xFF;
            ASSERT_EQ(filWrite(act, &fb->io), 0);
        }
        bbFreeFrameBuf(act, fb);
    }
    int redo(int type, JournalAddress blk, int off, const unsigned char* hdr) {
        const std::uint8_t mode = act->mode;
        act->mode = static_cast<std::uint8_t>(mode | ACT_ROLLOVER | ACT_NO_JOURNAL);
        int rc = type == JN_FRMARK ? jnRedoFrameMark(act, blk, off, hdr)
                                   : JournalHandlerTable[type](act, blk, off, hdr, nullptr);
        act->mode = mode;
        return rc;
    }

    Made table{};
};

TEST_F(FrameAbort, AFrameImageRebuildsTheFrameInARedoOnly) {
    // A value small enough for its root's image to fit the fixture's ring.
    const BlobId id = put(4000);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    unsigned char hdr[52];
    JournalAddress blk = 0;
    int off = 0;
    record(id, [](db_act* a, BbFrameBuf* fb) { return bbJnFrImage(a, fb); }, hdr, sizeof hdr, &blk, &off);
    const std::vector<unsigned char> good = root(id);
    for (bool torn : {false, true}) {
        damage(id, torn);
        // The undo direction leaves the frame to the update records.
        EXPECT_EQ(JournalHandlerTable[JN_FRJN](act, blk, off, hdr, nullptr), 0);
        ASSERT_EQ(redo(JN_FRJN, blk, off, hdr), 0) << torn;
        EXPECT_TRUE(sameValue(root(id), good)) << torn;
    }
    // An image that claims more than its record holds.
    unsigned char bad[52];
    std::memcpy(bad, hdr, sizeof bad);
    lePut32(bad + 48, leGet32(hdr + 48) + 4);
    EXPECT_EQ(redo(JN_FRJN, blk, off, bad), ERR_JNL_INV_DATA);
    ASSERT_EQ(call(RQ_ABORT), 0);
}

TEST_F(FrameAbort, AFrameNoteCutsTheFrameOnlyInARollOver) {
    const BlobId id = put(60000);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    unsigned char hdr[32];
    JournalAddress blk = 0;
    int off = 0;
    record(id, [](db_act* a, BbFrameBuf* fb) { return bbJnFrNote(a, fb); }, hdr, sizeof hdr, &blk, &off);
    const std::vector<unsigned char> good = root(id);
    // A restart's redo: the frame was forced before its commit and stays.
    ASSERT_EQ(redo(JN_FRMARK, blk, off, hdr), 0);
    EXPECT_EQ(root(id), good);
    dbm->rollOver = 1;
    const int rc = redo(JN_FRMARK, blk, off, hdr);
    dbm->rollOver = 0;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(leGet16(root(id).data() + FRO_TYPE), FR_CUT);
    std::vector<unsigned char> buf(100);
    on(table);
    rb.oidRec = id;
    rb.iWord2 = 0;
    rb.iWord3 = 0;
    rb.pRec = buf.data();
    rb.szRec = 100;
    EXPECT_EQ(call(RQ_BLOB_GET, 1), ERR_BLOB_TRUNC_TO_ZERO);
    rb.pRec = nullptr;
    rb.szRec = 0;
}

TEST_F(FrameAbort, AbortedReferencesLeaveTheBlobAsItWas) {
    const BlobId id = put(60000);
    ASSERT_EQ(bbKind(id), BB_HUGE);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    const std::vector<unsigned char> before = root(id);
    ASSERT_FALSE(before.empty());

    // A reference added (53), then the transaction aborted.
    ASSERT_EQ(onBlob(RQ_BLOB_ADDREF, id), 0) << rb.errFile << ":" << rb.errLine << " " << rb.msgText;
    EXPECT_EQ(share(root(id)), share(before) + 1);
    ASSERT_EQ(call(RQ_ABORT), 0) << rb.errFile << ":" << rb.errLine;
    EXPECT_TRUE(sameValue(root(id), before));

    // One more kept, then one dropped (50) and the drop aborted.
    ASSERT_EQ(onBlob(RQ_BLOB_ADDREF, id), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    const std::vector<unsigned char> two = root(id);
    EXPECT_EQ(share(two), share(before) + 1);
    ASSERT_EQ(onBlob(RQ_BLOB_DELETE, id), 0);
    EXPECT_EQ(share(root(id)), share(before));
    ASSERT_EQ(call(RQ_ABORT), 0) << rb.errFile << ":" << rb.errLine;
    EXPECT_TRUE(sameValue(root(id), two));
}

}  // namespace
