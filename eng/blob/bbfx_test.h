// A database for the long-value tests: data file 0 with the engine
// catalog's first pages, blob file 1 of 16-KB frames, one table in the
// system tablespace, SYSFILEOBJ with an empty name index, and the blob
// requests called straight with the request block. Header-only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/blob/bb.h"
#include "eng/blob/bbfo.h"
#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/bt/btfmt.h"
#include "eng/bt/btstore.h"
#include "eng/bt/btstoreng.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

// Tests derive from this class and talk to the handlers through the one request block: a helper
// fills its fields, req runs the handler, and the results are read back from the same fields.
// Field values carry over from one request to the next, so a test that calls req itself has to set
// those its request reads.
class BlobDb : public ::testing::Test {
protected:
    // Page 2, file 0, slot 0, which is where SetUp stores the test table's row; the two have to
    // move together.
    static constexpr OID kTable{2, 0, 0, 0};
    // Lies outside pages 1 to 6, which SetUp hands to the catalog.
    static constexpr std::uint32_t kIndexRoot = 20;

    // SetUp uses this both as the size of the file and as the size in its catalog row, so a
    // derived class has to change it before SetUp runs, in its constructor.
    std::uint32_t frames = 300;
    bool extensible = true;

    void SetUp() override {
        OID sys = ps.addTs(true);
        ASSERT_EQ(ps.addFile(sys, 0, 0, 300), 0);
        ASSERT_EQ(ps.addFile(sys, 1, 1, frames), 0);
        // The extent entries are marked allocated before the pages themselves are formatted and
        // filled. Page 1 gets a null owner, pages 2 to 6 the owners of catalog kinds 0 to 4.
        for (std::uint32_t p = 1; p <= 6; ++p) {
            unsigned char* e = nullptr;
            ASSERT_EQ(peGetEntry(act(), 0, p, &e, PG_READ), 0);
            ASSERT_EQ(peSetEntry(act(), e, PE_ALLOC, p == 1 ? OID{} : caPageOwner(static_cast<int>(p) - 2), 1), 0);
            ASSERT_EQ(pageUnpin(act(), e), 0);
        }
        for (int k = 0; k < CA_NKINDS; ++k) {
            unsigned char* pg = nullptr;
            ASSERT_EQ(pageGet(act(), 0, caFirstPage(k), &pg, PG_NEW), 0);
            ASSERT_EQ(caFormatCatalogPage(act(), pg, k, OID{}), 0);
            ASSERT_EQ(pageUnpin(act(), pg), 0);
        }
        ca_fl f0{};
        f0.state = CA_ROW_USED;
        f0.fileNo = 0;
        f0.oidTs = CA_SYSTEM_TS;
        // The two file rows form a ring: slot 0 of page 3 names slot 1 as its next, and slot 1
        // names slot 0. The tablespace row enters the ring at slot 0.
        f0.oidNext = OID{3, 0, 1, 0};
        f0.size = 300;
        std::snprintf(f0.name, sizeof f0.name, "%s", ps.dir().file("f0.db").c_str());
        putRaw(3, 0, f0);
        ca_fl f1{};
        f1.state = CA_ROW_USED;
        f1.kind = 1;
        f1.fileNo = 1;
        f1.oidTs = CA_SYSTEM_TS;
        f1.oidNext = OID{3, 0, 0, 0};
        f1.size = static_cast<std::int32_t>(frames);
        std::snprintf(f1.name, sizeof f1.name, "%s", ps.dir().file("f1.bb").c_str());
        putRaw(3, 1, f1);
        unsigned char b[CA_TB_SIZE];
        ca_ts t{CA_ROW_USED, static_cast<std::int16_t>(extensible ? 1 : 0), 300, OID{3, 0, 0, 0}};
        caTsEncode(t, b);
        putBytes(4, 0, b, CA_TS_SIZE);
        ca_tb tb{};
        tb.inUse = CA_ROW_USED;
        tb.nCol = 2;
        tb.oidTs = CA_SYSTEM_TS;
        tb.verTb = Serial{0x61000000, 0x1000};
        caTbEncode(tb, b);
        putBytes(2, 0, b, CA_TB_SIZE);
        ca_tb fo{};
        fo.inUse = CA_ROW_USED;
        fo.system = 1;
        fo.nCol = 5;
        fo.oidTs = CA_SYSTEM_TS;
        caTbEncode(fo, b);
        // Slot 5 has to agree with ncTb in the index row that makeFoIndex writes.
        putBytes(2, 5, b, CA_TB_SIZE);
        std::memcpy(act()->dbm->sysFoTbRow, b, CA_TB_SIZE);
        makeFoIndex();
        caInstall();
        btSetStore(btEngineStore());
        // The version of the table row, {0x61000000, 0x1000}, with the low byte first: 00 00 00
        // 61, then 00 10 00 00. The length is spelled out because the string has zero bytes
        // inside.
        std::memcpy(rb()->verTb, "\0\0\0\x61\0\x10\0\0", 8);
        rb()->oidTb = kTable;
    }
    void TearDown() override {
        // What the transaction holds for blobs goes while the page store still exists; ps is
        // destroyed only after TearDown.
        bbReleaseTxn(act(), act()->tr);
        caFlushSerials(act(), 1);
        btSetStore(nullptr);
    }

    db_act* act() { return ps.act(); }
    RB* rb() { return ps.rb(); }

    template <class Row>
    void putRaw(std::uint32_t pno, int slot, const Row& r) {
        unsigned char b[CA_FL_SIZE];
        caFlEncode(r, b);
        putBytes(pno, slot, b, CA_FL_SIZE);
    }
    void putBytes(std::uint32_t pno, int slot, const unsigned char* img, std::size_t n) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act(), 0, pno, &pg, PG_READ), 0);
        unsigned char* r = caRowOfSlot(pg, slot, n);
        ASSERT_NE(r, nullptr);
        std::memcpy(r, img, n);
        // The bytes went straight into the buffered page, so it is marked dirty while it is still
        // pinned; without the mark the change could be lost when the buffer is reused.
        bufSetDirty(act(), bufFrameOf(act(), pg));
        ASSERT_EQ(pageUnpin(act(), pg), 0);
    }
    // SYSFILEOBJ's unique index on FILE_NAME: an empty leaf root.
    void makeFoIndex() {
        unsigned char* e = nullptr;
        ASSERT_EQ(peGetEntry(act(), 0, kIndexRoot, &e, PG_READ), 0);
        ASSERT_EQ(peSetEntry(act(), e, PE_ALLOC, BB_FO_INDEX, 1), 0);
        ASSERT_EQ(pageUnpin(act(), e), 0);
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act(), 0, kIndexRoot, &pg, PG_NEW), 0);
        ASSERT_EQ(pgHooks()->jnWritePgAlloc(act(), pg, BB_FO_INDEX, OID{}, OID{}, PGK_LEAF_ROOT, 0, 1), 0);
        ASSERT_EQ(pageUnpin(act(), pg), 0);
        ca_bt row{};
        row.inUse = 1;
        row.ncTb = 5;
        row.ncBt = 1;
        row.ncKey = 1;
        row.oidTb = BB_FO_TABLE;
        row.oidRoot = OID{kIndexRoot, 0, 0, 0};
        row.oidTs = CA_SYSTEM_TS;
        row.btCols[0] = 5;
        unsigned char b[CA_BT_SIZE];
        caBtEncode(row, b);
        putBytes(5, 0, b, CA_BT_SIZE);
        std::memcpy(act()->dbm->sysFoBtRow, b, CA_BT_SIZE);
    }

    // One request straight to its handler; the request's result.
    int req(int code) {
        using H = int (*)(db_act*);
        // Indexed by the distance from RQ_BLOB_GET, so the order here has to follow the request
        // codes, and code has to be one of these nine.
        static const H kH[] = {dbBlobGet,    dbBlobPut,  dbBlobDelete, dbBlobAppend,  dbBlobSeek,
                               dbBlobAddRef, dbBlobCopy, dbBlobClose,  dbBlobRenameFo};
        rb()->code = code;
        rb()->status = 0;
        int rc = kH[code - RQ_BLOB_GET](act());
        // Cleared so that the mode bit of one request does not reach the next.
        act()->mode &= static_cast<std::uint8_t>(~(ACT_NOJNL_TABLE));
        return rc;
    }

    static std::vector<unsigned char> pattern(std::size_t n, unsigned stream = 1) {
        std::vector<unsigned char> v(n);
        // A linear congruential generator in wrapping 32-bit arithmetic: the same n and stream
        // give the same bytes, so a test can rebuild the expected value. Bits 16 to 23 are used
        // because the low bits of such a generator repeat quickly.
        std::uint32_t x = stream * 2654435761u + 12345;
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345;
            v[i] = static_cast<unsigned char>(x >> 16);
        }
        return v;
    }

    // Stores a value in pieces of at most piece bytes (0: whole) and keeps it.
    BlobId put(const std::vector<unsigned char>& v, std::size_t piece = 0, int* rcOut = nullptr) {
        // An empty value still needs one request: with piece 1 the loop runs once, with k = 0 and
        // both the first and the last flag set.
        if (piece == 0) piece = v.size() == 0 ? 1 : v.size();
        BlobId id{};
        std::int32_t putId = 0;
        std::size_t at = 0;
        int rc = 0;
        do {
            std::size_t k = std::min(piece, v.size() - at);
            // For 14617 bytes in pieces of 5000 the requests carry 5000 bytes as first, 5000 as
            // next and 4617 as next and last.
            int flags = (at == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT) | (at + k == v.size() ? BB_PIECE_LAST : 0);
            rb()->oidRec = id;
            rb()->iWord1 = flags;
            rb()->iWord2 = putId;
            rb()->pRec = const_cast<unsigned char*>(v.data() + at);
            rb()->szRec = static_cast<std::int32_t>(k);
            rc = req(RQ_BLOB_PUT);
            // Results below 100 are warnings and the put goes on. After an error id keeps the
            // value of the last piece that succeeded.
            if (rc >= 100) break;
            // The next piece has to name the blob and the put id this one returned.
            id = rb()->oidRec;
            putId = rb()->iWord2;
            at += k;
        } while (at < v.size());
        if (rcOut != nullptr) *rcOut = rc;
        if (rc < 100) {
            EXPECT_EQ(rb()->errLine, static_cast<std::int32_t>(v.size()));
            // A put has its id in iWord2 while a close expects it in iWord1, so it moves over
            // before the close.
            rb()->iWord1 = putId;
            rb()->iWord2 = BB_CLOSE_KEEP;
            EXPECT_EQ(req(RQ_BLOB_CLOSE), 0);
        }
        return id;
    }

    // Request 48: up to n bytes at offset under the option word.
    int get(const BlobId& id, int option, std::int32_t offset, std::int32_t n, std::int32_t* ctl,
            std::vector<unsigned char>* out, std::int32_t* avail = nullptr) {
        // The buffer starts at the full request size and shrinks to szUsed afterwards, so
        // out->size() is the number of bytes read. A negative n still reaches the handler through
        // szRec.
        out->assign(static_cast<std::size_t>(n > 0 ? n : 0), 0);
        rb()->oidRec = id;
        rb()->iWord1 = option;
        rb()->iWord2 = offset;
        rb()->iWord3 = *ctl;
        rb()->pRec = out->data();
        rb()->szRec = n;
        int rc = req(RQ_BLOB_GET);
        *ctl = rb()->iWord3;
        out->resize(static_cast<std::size_t>(rb()->szUsed));
        if (avail != nullptr) *avail = rb()->iWord1;
        return rc;
    }

    int simple(int code, const BlobId& id) {
        rb()->oidRec = id;
        return req(code);
    }

    // Frames of the blob file that are allocated.
    int framesInUse() {
        fc* f = filFind(act(), 1);
        int n = 0;
        for (std::uint32_t p = 1; f != nullptr && p < f->nUnits; ++p) {
            // Units whose number is a multiple of 252 hold extent entries, not a frame.
            if (p % 252 == 0) continue;
            unsigned char* e = nullptr;
            // An unreadable entry gives -1, which cannot pass for a count.
            if (peGetEntry(act(), 1, p, &e, PG_READ) != 0) return -1;
            if ((peDecode(e).state & PE_TOPBITS) == PE_ALLOC) ++n;
            pageUnpin(act(), e);
        }
        return n;
    }

    TuPageStore ps{40};
};
