#include "eng/jn/jnapply.h"

#include <gtest/gtest.h>

#include "eng/jn/jnrdfx.h"
#include "eng/jn/jnrdhdr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgcompact.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A data page held outside the pool.
struct Page {
    alignas(8) unsigned char b[PG_PAGE_SIZE] = {};
    Page() {
        pageInitBlank(b, PAGE_MARK_DATA, 2, 5);
        pgPut16(b, PGO_FLAGS, PGF_DATA);
        pageFormatSpace(b);
    }
};

// A record: its header (type's length, fields set by the test) and body.
struct Rec {
    std::vector<unsigned char> bytes;
    Rec(JournalRecordType type, std::vector<unsigned char> body) {
        const int hl = JnHeaderLen[type];
        bytes.assign(static_cast<std::size_t>(hl), 0);
        jnInitHead(bytes.data(), static_cast<std::uint32_t>(hl + body.size()), type);
        lePut16(bytes.data() + JNH_FLAG, PGF_DATA);
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    Rec& i16(int at, int v) {
        lePut16(bytes.data() + at, static_cast<std::uint16_t>(v));
        return *this;
    }
};

std::vector<unsigned char> dirRec(int dataLen, unsigned char fill) {
    // One column of dataLen bytes: directory {4, VK_CHAR | 4 + dataLen}.
    std::vector<unsigned char> r(4 + static_cast<std::size_t>(dataLen), fill);
    lePut16(r.data(), 4);
    lePut16(r.data() + 2, static_cast<std::uint16_t>(VK_CHAR | (4 + dataLen)));
    return r;
}

class JnApply : public JnReadFixture {
protected:
    void SetUp() override {
        JnReadFixture::SetUp();
        tr.mark = TRAN_MARK;
        act.tr = &tr;
    }
    // Lays the record into a fresh block and runs its handler on page.
    int run(const Rec& r, unsigned char* page, bool redo) {
        std::vector<unsigned char> payload = r.bytes;
        payload.resize(jnRound4(static_cast<std::uint32_t>(payload.size())));
        JournalAddress b = pushBlock(blockImage(payload));
        unsigned char hdr[JN_MAX_HDR];
        JnRecHead h{};
        int rc = jnReadHeader(&act, b, 16, hdr, &h);
        if (rc != RTN_OK) return rc;
        act.mode = static_cast<std::uint8_t>(ACT_NO_JOURNAL | (redo ? ACT_ROLLOVER : 0));
        return JournalHandlerTable[h.type](&act, b, 16, hdr, page);
    }
    tran tr{};
};

}  // namespace

TEST_F(JnApply, FlagUndoReturnsOnlyTheTouchedBits) {
    Page p;
    p.b[100] = 0xF3;   // 0x06 -> 0x03 by the change, 0xF0 set later
    Rec r(JN_FLAG, {0x06, 0x04, 0x01});
    r.i16(48, 100).i16(50, 1);
    ASSERT_EQ(run(r, p.b, false), 0);
    EXPECT_EQ(p.b[100], 0xF6);
    ASSERT_EQ(run(r, p.b, true), 0);
    EXPECT_EQ(p.b[100], 0xF3);

    Rec wide(JN_FLAG, {0x00, 0x01, 0xFF, 0x00, 0x00, 0x80});   // 2-byte: old 0x0100, clear 0x00FF, set 0x8000
    wide.i16(48, 200).i16(50, 2);
    lePut16(p.b + 200, 0x8133);
    ASSERT_EQ(run(wide, p.b, false), 0);
    EXPECT_EQ(leGet16(p.b + 200), 0x0100);
}

TEST_F(JnApply, EachImageServesOneDirectionAndKeepsTheFrameWord) {
    Page p;
    lePut32(p.b + PGO_FRAMEREF, 7);
    Page before = p;
    std::vector<unsigned char> body(16, 0xAB);
    body.insert(body.end(), 8, 0xCD);
    for (JournalRecordType t : {JN_PGJN, JN_PGSP}) {
        Rec r(t, body);
        r.i16(48, 16).i16(50, 4088).i16(52, 8);   // the tail up to the page's end
        ASSERT_EQ(run(r, p.b, t == JN_PGSP), 0);   // undo of PGJN, redo of PGSP
        EXPECT_EQ(std::memcmp(p.b, before.b, PG_PAGE_SIZE), 0) << t;
    }
    Rec r(JN_PGSP, body);
    r.i16(48, 16).i16(50, 4088).i16(52, 8);
    pgSetSerial(p.b, PGO_JSTAMP, Serial{0x20000000, 5});
    ASSERT_EQ(run(r, p.b, false), 0);
    EXPECT_EQ(p.b[0], 0xAB);
    EXPECT_EQ(p.b[15], 0xAB);
    EXPECT_EQ(p.b[4088], 0xCD);
    EXPECT_EQ(p.b[4091], 0xCD);
    EXPECT_EQ(leGet32(p.b + PGO_FRAMEREF), 7u);   // the frame reference of the image in memory
    EXPECT_EQ(pgSerial(p.b, PGO_JSTAMP).w1, 5u);  // the undo image keeps the page's stamp
}

TEST_F(JnApply, CompactionUndoRestoresTheImageButKeepsTheStamp) {
    Page p;
    auto r1 = dirRec(20, 'a');
    auto r2 = dirRec(30, 'b');
    unsigned char* s1 = nullptr;
    ASSERT_EQ(smInsRec(&act, p.b, &s1, 0, 0, 0, r1.data(), r1.data(), nullptr, nullptr), 0);
    unsigned char* s2 = nullptr;
    ASSERT_EQ(smInsRec(&act, p.b, &s2, 0, 0, 0, r1.data(), r2.data(), nullptr, nullptr), 0);
    ASSERT_EQ(smDelRec(&act, p.b, s1, 0), 0);
    Page before = p;
    // The image as the record layer logs it before a compaction: the page up
    // to fsBeg, and the directory from fsEnd to the chain head's end.
    const int fsBeg = pgFsBeg(p.b), fsEnd = pgFsEnd(p.b);
    std::vector<unsigned char> body(p.b, p.b + fsBeg);
    body.insert(body.end(), p.b + fsEnd, p.b + PGO_JSTAMP2);
    Rec r(JN_PGCMP, body);
    r.i16(48, fsBeg).i16(50, 0).i16(52, PGO_JSTAMP2 - fsEnd);
    ASSERT_EQ(pageCompactImage(p.b), 0);
    ASSERT_NE(std::memcmp(p.b, before.b, PG_PAGE_SIZE), 0);
    const Serial later{0x30000000, 9};
    pgSetSerial(p.b, PGO_JSTAMP, later);
    ASSERT_EQ(run(r, p.b, false), 0);
    EXPECT_EQ(utCmpSerial(pgSerial(p.b, PGO_JSTAMP), later), 0);
    pgSetSerial(p.b, PGO_JSTAMP, pgSerial(before.b, PGO_JSTAMP));
    EXPECT_EQ(std::memcmp(p.b, before.b, PGO_JSTAMP2), 0);
    // Redo puts the image back and compacts it again.
    Page compacted = before;
    ASSERT_EQ(pageCompactImage(compacted.b), 0);
    ASSERT_EQ(run(r, p.b, true), 0);
    EXPECT_EQ(pgFsBeg(p.b), pgFsBeg(compacted.b));
    EXPECT_LT(pgFsBeg(p.b), fsBeg);
}

TEST_F(JnApply, RecordAddAndFreeInBothDirections) {
    Page p;
    auto img = dirRec(12, 'q');
    unsigned char* s = nullptr;
    ASSERT_EQ(smInsRec(&act, p.b, &s, 0, 0, 0, img.data(), img.data(), nullptr, nullptr), 0);
    const int sn = static_cast<int>(s - p.b);
    const int bodyOff = pgGet16(p.b, sn) & SL_OFF;
    // TUPF of that record: shared header (flag 8), data only in the body.
    std::vector<unsigned char> data(img.begin() + 4, img.end());
    Rec f(JN_TUPF, data);
    f.i16(48, 8).i16(50, sn).i16(52, 4).i16(54, 12).i16(56, bodyOff);
    ASSERT_EQ(run(f, p.b, true), 0);   // redo of the free
    EXPECT_NE(pgGet16(p.b, sn) & SL_DEL, 0);
    ASSERT_EQ(run(f, p.b, false), 0);  // undo brings it back at its place
    SmRec got{};
    ASSERT_EQ(smLocate(p.b, sn, &got), 0);
    EXPECT_EQ(got.off, bodyOff);
    EXPECT_EQ(std::memcmp(p.b + got.off, data.data(), data.size()), 0);

    // The start-up's undo of an add whose slot is already free changes nothing.
    Rec a(JN_TUPA, data);
    a.i16(48, 8).i16(50, sn).i16(52, 4).i16(54, 12).i16(56, bodyOff);
    ASSERT_EQ(run(a, p.b, false), 0);   // database not running: start-up undo
    EXPECT_NE(pgGet16(p.b, sn) & SL_DEL, 0);
    Page freed = p;
    ASSERT_EQ(run(a, p.b, false), 0);
    EXPECT_EQ(std::memcmp(p.b, freed.b, PG_PAGE_SIZE), 0);
    // While the database runs, the same record on a slot that holds nothing
    // is a page that disagrees with the journal.
    dbm->state = DB_ST_STARTED;
    Rec u(JN_TUPUD, {1, 2, 3, 4});
    u.i16(48, sn).i16(50, 0).i16(52, 2);
    EXPECT_EQ(run(u, p.b, false), ERR_SYS_CORRUPT);
}

TEST_F(JnApply, ASmallBlobsValueRecordKeepsItsSonMarkBothWays) {
    Page p;
    auto row = dirRec(12, 'r');   // the page's shared header comes from a row
    unsigned char* s0 = nullptr;
    ASSERT_EQ(smInsRec(&act, p.b, &s0, 0, 0, 0, row.data(), row.data(), nullptr, nullptr), 0);
    // The value record: share count 1, then five bytes; its own header.
    std::vector<unsigned char> img(15, 'v');
    lePut16(img.data(), 6);
    lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_INT | 10));
    lePut16(img.data() + 4, static_cast<std::uint16_t>(VK_BLOB | 15));
    lePut32(img.data() + 6, 1);
    const int sn = pgSlotOff(1);
    std::vector<unsigned char> data(img.begin() + 6, img.end());
    const struct {
        JournalRecordType type;
        bool redo;
        bool present;
    } steps[] = {{JN_TUPA, true, true}, {JN_TUPA, false, false}, {JN_TUPF, false, true},
                 {JN_TUPF, true, false}, {JN_TUPA, true, true}};
    for (const auto& st : steps) {
        Rec r(st.type, img);
        r.i16(48, 2).i16(50, sn).i16(52, 6).i16(54, 9).i16(56, pgFsBeg(p.b));
        ASSERT_EQ(run(r, p.b, st.redo), 0) << st.type << " " << st.redo;
        const std::uint16_t w = pgGet16(p.b, sn);
        if (!st.present) {
            EXPECT_NE(w & SL_DEL, 0) << st.type << " " << st.redo;
            continue;
        }
        EXPECT_EQ(w & SL_SONBLOB, SL_SONBLOB) << st.type << " " << st.redo;
        SmRec got{};
        ASSERT_EQ(smLocate(p.b, sn, &got), 0);
        EXPECT_TRUE(smIsSmallValue(p.b, got));
        EXPECT_EQ(std::memcmp(p.b + got.baseOff + 6, data.data(), data.size()), 0);
    }
    // The row beside it stays a row.
    SmRec first{};
    ASSERT_EQ(smLocate(p.b, pgSlotOff(0), &first), 0);
    EXPECT_FALSE(smIsSmallValue(p.b, first));
}

TEST_F(JnApply, RecordUpdateAndColumnDiff) {
    Page p;
    auto img = dirRec(8, 'o');
    unsigned char* s = nullptr;
    ASSERT_EQ(smInsRec(&act, p.b, &s, 0, 0, 0, img.data(), img.data(), nullptr, nullptr), 0);
    const int sn = static_cast<int>(s - p.b);
    SmRec r{};
    ASSERT_EQ(smLocate(p.b, sn, &r), 0);
    unsigned char* body = p.b + r.baseOff + r.hl;

    Rec u(JN_TUPUD, {'o', 'o', 'N', 'W'});
    u.i16(48, sn).i16(50, 3).i16(52, 2);
    ASSERT_EQ(run(u, p.b, true), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 8), "oooNWooo");
    ASSERT_EQ(run(u, p.b, false), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 8), "oooooooo");

    // Column 1 (8 bytes): old then new; column 9 does not exist and is passed over.
    std::vector<unsigned char> d = {1, 9};
    d.insert(d.end(), 8, 'o');
    d.insert(d.end(), 8, 'z');
    Rec c(JN_TUPDUD, d);
    c.i16(48, sn).i16(50, 2);
    ASSERT_EQ(run(c, p.b, true), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 8), "zzzzzzzz");
    ASSERT_EQ(run(c, p.b, false), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 8), "oooooooo");
}

TEST_F(JnApply, ImpossibleRecordsAreRefusedNotFollowed) {
    Page p;
    Page before = p;
    struct Case {
        const char* what;
        Rec rec;
    };
    std::vector<Case> cases;
    cases.push_back({"PGUD past the page", Rec(JN_PGUD, std::vector<unsigned char>(8, 1))});
    cases.back().rec.i16(48, 4094).i16(50, 4);
    cases.push_back({"PGUD length not the body's", Rec(JN_PGUD, std::vector<unsigned char>(6, 1))});
    cases.back().rec.i16(48, 100).i16(50, 4);
    cases.push_back({"FLAG of width 3", Rec(JN_FLAG, std::vector<unsigned char>(9, 1))});
    cases.back().rec.i16(48, 100).i16(50, 3);
    cases.push_back({"image longer than the record", Rec(JN_PGJN, std::vector<unsigned char>(8, 1))});
    cases.back().rec.i16(48, 100).i16(50, 200).i16(52, 4);
    cases.push_back({"image past the page", Rec(JN_PGJN, std::vector<unsigned char>(8, 1))});
    cases.back().rec.i16(48, 0).i16(50, 4090).i16(52, 8);
    cases.push_back({"TUPA with a slot off the directory", Rec(JN_TUPA, std::vector<unsigned char>(8, 1))});
    cases.back().rec.i16(48, 4).i16(50, 17).i16(54, 8);
    for (Case& c : cases) {
        dbm->state = DB_ST_STARTED;
        EXPECT_EQ(run(c.rec, p.b, true), ERR_JNL_INV_DATA) << c.what;
        EXPECT_EQ(std::memcmp(p.b, before.b, PG_PAGE_SIZE), 0) << c.what;
    }
    Rec pga(JN_PGA, std::vector<unsigned char>(4, 0));   // 72 bytes: neither 68 nor 84
    pga.i16(50, PGF_DATA);
    EXPECT_EQ(run(pga, p.b, true), ERR_ENG_INTNL);
    // Frame records whose lengths cannot describe their frame: an update of
    // the header's first bytes, an image shorter than its claim.
    for (JournalRecordType t : {JN_FRUD, JN_FRJN}) {
        Rec fr(t, std::vector<unsigned char>(8, 0));
        EXPECT_EQ(run(fr, p.b, true), ERR_JNL_INV_DATA) << t;
    }
}

TEST_F(JnApply, PageAllocationBothWays) {
    Page p;
    std::vector<unsigned char> links(16, 0);
    lePut32(links.data(), 9);   // previous page 9 of file 0
    Rec a(JN_PGA, links);
    a.i16(50, PGF_DATA | PGF_FULL);
    OID owner{40, 2, 3, 0};
    oidEncode(owner, a.bytes.data() + 52);
    ASSERT_EQ(run(a, p.b, true), 0);
    EXPECT_EQ(pgFlags(p.b), PGF_DATA | PGF_FULL);
    EXPECT_TRUE(oidEqual(pgOwner(p.b), owner));
    EXPECT_EQ(pgGet32(p.b, PGO_PREV), 9u);
    EXPECT_EQ(pgFsEnd(p.b), PG_EMPTY_FSEND);
    ASSERT_EQ(run(a, p.b, false), 0);   // undo: the page is free again
    EXPECT_EQ(pgFlags(p.b), 0);
    EXPECT_TRUE(oidIsNull(pgOwner(p.b)));
}
