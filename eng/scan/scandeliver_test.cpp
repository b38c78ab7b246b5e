// The layout of delivered rows (read by OID): directory words, values packed
// or in slots of their widths, OIDs, computed columns and the status bits,
// separate and shared directory-and-value buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/scan/dbcolwd.h"
#include "eng/scan/scanplain.h"
#include "eng/scan/scantu.h"
#include "eng/sm/sm.h"
#include "ut/src/utpdtext.h"

namespace {

using namespace scantu;

// Checks, byte for byte, what dbScanFetch and the plain one-walk path write into a caller's
// buffers. The fixture inserts two rows; read() points the request block at its own prefilled
// vectors and runs the request, and the small helpers build the expected bytes. The buffers are
// members because the request block keeps raw pointers to them after read() returns, so a test can
// change one field and fetch again. The PlainDelivery tests need no database: one compares
// scanPutPlain with dbColWords followed by smProject on generated records, the other pins down
// which lists scanPlainProj accepts.
class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        tb = db.table(11, 3);
        // Column 2 is NULL here and an integer in the next row, so one read covers both shapes.
        rows[0] = db.insert(tb, record({i32(7), nul(), text("seven")}));
        rows[1] = db.insert(tb, record({i32(40), i32(2), text("forty")}));
    }
    // A projection list followed by the computed columns' blocks, 4-aligned.
    static std::vector<std::uint8_t> withExprs(std::vector<std::uint8_t> proj, const std::vector<const char*>& exprs) {
        // Rounds the size up to a multiple of 4 with zero bytes: a list of 3 becomes 4, and the
        // first block starts at index 4.
        proj.resize((proj.size() + 3) & ~std::size_t{3}, 0);
        for (const char* text : exprs) {
            // 64 eight-byte words are the 512 bytes promised to utGetExpr, aligned to 8.
            std::vector<std::uint64_t> block(64);
            std::int16_t len = 0;
            EXPECT_EQ(utGetExpr(text, block.data(), 512, &len, VK_INT, 4), 0) << text;
            const auto* b = reinterpret_cast<const std::uint8_t*>(block.data());
            proj.insert(proj.end(), b, b + len);
            proj.resize((proj.size() + 3) & ~std::size_t{3}, 0);
        }
        return proj;
    }
    // Request 39 for both rows.
    int read(int nCol, std::vector<std::uint8_t>* proj, std::vector<std::uint16_t>* widths, bool shared) {
        RB* r = db.rb();
        oids.assign(16, 0);
        oidEncode(rows[0], oids.data());
        oidEncode(rows[1], oids.data() + 8);
        // The 0xEE fill tells a byte that delivery skipped from one it wrote as zero.
        dh.assign(64, 0xEE);
        rec.assign(128, 0xEE);
        r->code = 39;
        r->oidTb = tb;
        // These eight bytes must equal the table's encoded version, or the request ends with
        // ERR_INV_RID_VER before a row is read.
        std::memset(r->verTb, 0, 8);
        r->iRec = 2;
        r->pOid = oids.data();
        r->szOid = 16;
        r->nCol = nCol;
        r->pCol = proj != nullptr ? proj->data() : nullptr;
        // The size covers the expression blocks behind the list too, so it can exceed nCol.
        r->szCol = proj != nullptr ? static_cast<std::int32_t>(proj->size()) : 0;
        r->pPr = widths != nullptr ? widths->data() : nullptr;
        r->szPr = widths != nullptr ? static_cast<std::int32_t>(2 * widths->size()) : 0;
        r->pDh = shared ? rec.data() : dh.data();
        // When shared, both pointers are equal, which is how setupDelivery recognises the layout;
        // the directory then has no size of its own.
        r->szDh = shared ? 0 : static_cast<std::int32_t>(dh.size());
        r->pRec = rec.data();
        r->szRec = static_cast<std::int32_t>(rec.size());
        r->iWord2 = 0;
        r->fetchFlags = 0;
        return dbScanFetch(db.act());
    }
    static std::vector<unsigned char> bytes(std::initializer_list<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    }
    static std::vector<unsigned char> word(std::uint16_t w) {
        // Low byte first, as the directory words are stored.
        return {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)};
    }
    static std::vector<unsigned char> u32(std::uint32_t v) {
        std::vector<unsigned char> b(4);
        lePut32(b.data(), v);
        return b;
    }
    static std::vector<unsigned char> str(const std::string& s) { return {s.begin(), s.end()}; }
    std::vector<unsigned char> oidBytes(int i) const {
        std::vector<unsigned char> b(8);
        oidEncode(rows[i], b.data());
        return b;
    }

    ScanDb db;
    OID tb{};
    OID rows[2]{};
    std::vector<unsigned char> oids, dh, rec;
};

TEST_F(Delivery, RowsAreLaidOutByTheirProjection) {
    const std::uint16_t I4 = VK_INT | 4, NUL = COLW_NULLWORD;
    // Bytes still holding read()'s fill: NULL slots, the rest of a slot behind a short value, and
    // row padding.
    const auto pad = [](int n) { return std::vector<unsigned char>(static_cast<std::size_t>(n), 0xEE); };
    struct Case {
        const char* what;
        int nCol;
        std::vector<std::uint8_t> proj;        // empty: none
        std::vector<std::uint16_t> widths;     // empty: none
        bool shared;
        std::vector<unsigned char> words;      // both rows' (separate directory only)
        // The length of this is also the expected szUsed, so trailing padding has to be listed.
        std::vector<unsigned char> values;     // rec's first bytes
        int status;
    };
    // A slot is stepped over whole: with widths 2, 3 and 6 the first row is 7 cut to two bytes,
    // three untouched bytes for the NULL, and "seven" plus one spare, 11 bytes, so two rows make
    // 22. The word still gives the uncut length of 4. A NULL found by evaluating an expression
    // shows in its word but not in the status, because smProject is handed no status to set. In
    // the shared case a row is 4 bytes of words, 5 and 4 of values and one of padding, 14
    // together.
    const Case cases[] = {
        {"columns 1 to 4, packed", 4, {}, {}, false,
         bytes({word(I4), word(NUL), word(VK_CHAR | 5), word(NUL), word(I4), word(I4), word(VK_CHAR | 5), word(NUL)}),
         bytes({u32(7), str("seven"), u32(40), u32(2), str("forty")}), COLW_NULL},
        {"columns 1 to 3 in slots", 3, {}, {2, 3, 6}, false,
         bytes({word(I4), word(NUL), word(VK_CHAR | 5), word(I4), word(I4), word(VK_CHAR | 5)}),
         bytes({{7, 0}, pad(3), str("seven"),
                pad(1), {40, 0}, {2, 0, 0}, str("forty"), pad(1)}),
         COLW_NULL | COLW_SHORT | COLW_LONG},
        {"OID, a computed column, a name", 3, withExprs({0, 255, 3}, {"#1 * 2 + 1"}), {}, false,
         bytes({word(COLW_OIDWORD), word(I4), word(VK_CHAR | 5), word(COLW_OIDWORD), word(I4), word(VK_CHAR | 5)}),
         bytes({oidBytes(0), u32(15), str("seven"), oidBytes(1), u32(81), str("forty")}), 0},
        {"a computed column cut to its slot keeps its whole length", 2, withExprs({255, 2}, {"#1 + 1"}), {2, 4}, false,
         bytes({word(I4), word(NUL), word(I4), word(I4)}),
         bytes({{8, 0}, pad(4), {41, 0}, u32(2)}), COLW_NULL | COLW_SHORT},
        {"a NULL result", 1, withExprs({255}, {"#2 + 1"}), {}, false, bytes({word(NUL), word(I4)}),
         bytes({u32(3)}), 0},
        {"directory and values in one buffer", 2, withExprs({3, 255}, {"#1 - 1"}), {}, true, {},
         bytes({word(VK_CHAR | 5), word(I4), str("seven"), u32(6), pad(1), word(VK_CHAR | 5), word(I4), str("forty"),
                u32(39), pad(1)}),
         0},
    };
    for (const Case& c : cases) {
        // Copied because read() takes non-const vectors; an empty one is passed as null, meaning
        // no list or no slots.
        std::vector<std::uint8_t> proj = c.proj;
        std::vector<std::uint16_t> widths = c.widths;
        ASSERT_EQ(read(c.nCol, proj.empty() ? nullptr : &proj, widths.empty() ? nullptr : &widths, c.shared), 0)
            << c.what;
        RB* r = db.rb();
        EXPECT_EQ(r->nDone, 2) << c.what;
        // The status is gathered over both rows, so one NULL in the first is enough to set its
        // bit.
        EXPECT_EQ(r->fetchState, c.status) << c.what;
        EXPECT_EQ(r->szUsed, static_cast<int>(c.values.size())) << c.what;
        // In the shared layout the words sit in rec and are compared with the values below.
        if (!c.shared) {
            EXPECT_EQ(std::vector<unsigned char>(dh.begin(), dh.begin() + static_cast<long>(c.words.size())), c.words)
                << c.what;
        }
        EXPECT_EQ(std::vector<unsigned char>(rec.begin(), rec.begin() + static_cast<long>(c.values.size())), c.values)
            << c.what;
        EXPECT_TRUE(oidEqual(r->oidRec, rows[1])) << c.what;
        EXPECT_EQ(bufMaxPins(db.act()), 0) << c.what;
    }
}

TEST_F(Delivery, ARowThatDoesNotFitIsNotCounted) {
    // The second row's computed value finds no room: the first row stays.
    std::vector<std::uint8_t> proj = withExprs({3, 255}, {"#1 * 2"});
    RB* r = db.rb();
    ASSERT_EQ(read(2, &proj, nullptr, false), 0);
    const int whole = r->szUsed;
    // Nine bytes a row: a five-byte name and a four-byte integer.
    ASSERT_EQ(whole, 18);
    // After the first row 8 of the 17 bytes remain; the name takes 5 and the integer finds 3.
    r->szRec = whole - 1;
    r->nDone = 0;
    EXPECT_EQ(dbScanFetch(db.act()), ERR_REC_BUF_OVFL);
    EXPECT_EQ(r->nDone, 1);
    EXPECT_EQ(r->szUsed, 9);
    // A damaged block behind the list is refused.
    proj[4] = 'X';
    // The two-entry list was padded to 4, so index 4 is the block's first byte. read() restores
    // the full buffer size, so this error comes from the block and not from the short room above.
    EXPECT_EQ(read(2, &proj, nullptr, false), ERR_INV_EXPR);
    EXPECT_EQ(r->nDone, 0);
    EXPECT_EQ(bufMaxPins(db.act()), 0);
}

// The one-walk delivery of a plain projection against the two steps it
// stands for (the words, then the values), over generated records: NULLs
// with and without bytes claimed, falling offsets, columns past the
// record's last, the OID, empty and longest values, slots shorter and
// longer than the values, and buffers that run out at every point.
TEST(PlainDelivery, MatchesWordsThenProjection) {
    // A fixed seed makes a failing round repeatable. It must not be zero, since shifts and
    // exclusive-ors would then yield zero forever.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](int n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<int>(seed % static_cast<std::uint64_t>(n));
    };
    const OID rowOid{4711, 3, 9, 0};
    const std::uint16_t kinds[] = {VK_INT, VK_CHAR, VK_BIN, VK_NULL, VK_OID};
    int overflows = 0, fits = 0;
    for (int round = 0; round < 20000; ++round) {
        // A record of 0 to 7 columns.
        const int cols = next(8);
        std::vector<unsigned char> r(static_cast<std::size_t>(2 * (cols + 1)));
        // Word 0 holds the directory's own length, which is also where the first value starts.
        lePut16(r.data(), static_cast<std::uint16_t>(r.size()));
        for (int c = 1; c <= cols; ++c) {
            const std::uint16_t kind = kinds[next(5)];
            int len = next(4) == 0 ? next(40) : (kind == VK_INT ? 4 : next(9));
            if (kind == VK_NULL && next(2) == 0) len = 0;
            for (int b = 0; b < len; ++b) r.push_back(static_cast<unsigned char>(next(256)));
            int end = static_cast<int>(r.size());
            // Now and then an offset that falls behind the previous one.
            if (next(16) == 0 && c > 1) end = std::max(0, (leGet16(r.data() + 2 * (c - 1)) & 0x0FFF) - next(3));
            // The kind fills the top four bits and the end offset the low twelve. Seven values of
            // at most 39 bytes behind a 16-byte directory end at 289 or below, so the two cannot
            // collide.
            lePut16(r.data() + 2 * c, static_cast<std::uint16_t>(kind | end));
        }
        const int nCol = next(7);
        std::vector<std::uint8_t> proj(static_cast<std::size_t>(nCol) + 1, 255);   // a computed one past the count
        // Entries are 0 for the OID or 1 to cols + 2, reaching up to two columns past the record's
        // last.
        for (int i = 0; i < nCol; ++i) proj[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next(4) == 0 ? 0 : 1 + next(cols + 2));
        std::vector<std::uint16_t> widths;
        if (next(2) == 0)
            for (int i = 0; i < nCol; ++i) widths.push_back(static_cast<std::uint16_t>(next(4) << 12 | next(14)));
        const std::uint16_t* w = widths.empty() ? nullptr : widths.data();
        const bool withDh = next(4) != 0;
        // Room is at most 400, so the 512-byte buffers hold whatever either path may write.
        const int room = next(4) == 0 ? 400 : next(60);
        // The length passed is nCol, which keeps the trailing 255 out of the decision.
        ASSERT_TRUE(scanPlainProj(proj.data(), nCol, nCol));

        // The two steps.
        std::vector<unsigned char> dh1(16, 0xEE), rec1(512, 0xEE);
        unsigned char* cursor = dh1.data();
        std::uint32_t flags1 = 0;
        // The words come first because smProject is given the directory they fill.
        dbColWords(nullptr, withDh ? &cursor : nullptr, w, r.data(), nCol, proj.data(), &flags1);
        Pool pool{};
        const SmProjEnv env{nullptr, &pool};
        unsigned char* out1 = rec1.data();
        int left1 = room;
        const int rc1 = smProject(nullptr, w, withDh ? dh1.data() : nullptr, &out1, &left1, proj.data(), nCol, nCol,
                                  r.data(), r.data(), SM_PROJ_EXPRDIR | (w != nullptr ? SM_PROJ_FIXED2 : 0), rowOid,
                                  &env);
        utPoolFree(pool.head);

        // The one walk.
        std::vector<unsigned char> dh2(16, 0xEE), rec2(512, 0xEE);
        std::uint32_t flags2 = 0;
        unsigned char* out2 = rec2.data();
        int left2 = room;
        const int rc2 = scanPutPlain(withDh ? dh2.data() : nullptr, w, r.data(), r.data(), nCol, proj.data(), rowOid,
                                     &out2, &left2, &flags2);

        ASSERT_EQ(rc2, rc1) << round;
        ASSERT_EQ(flags2, flags1) << round;
        ASSERT_EQ(dh2, dh1) << round;
        // Compared after an overflow too: bytes written before room ran out must match, as must
        // the cursor and the remaining room below.
        ASSERT_EQ(rec2, rec1) << round;
        ASSERT_EQ(out2 - rec2.data(), out1 - rec1.data()) << round;
        ASSERT_EQ(left2, left1) << round;
        (rc1 == 0 ? fits : overflows) += 1;
    }
    // Both outcomes were met often.
    EXPECT_GT(fits, 2000);
    EXPECT_GT(overflows, 2000);
}

// Which projections take the one walk: none with a computed column, none
// whose list is shorter than its count.
TEST(PlainDelivery, OnlyProjectionsWithoutComputedColumns) {
    const std::uint8_t plain[] = {0, 1, 3, 254};
    const std::uint8_t computed[] = {1, 255, 2};
    EXPECT_TRUE(scanPlainProj(plain, 4, 4));
    // A list with a count of zero is still plain, while the null list below is not.
    EXPECT_TRUE(scanPlainProj(plain, 4, 0));
    EXPECT_FALSE(scanPlainProj(computed, 3, 3));
    // Just the first nCol entries decide, so the 255 behind the count does no harm.
    EXPECT_TRUE(scanPlainProj(computed, 3, 1));
    EXPECT_FALSE(scanPlainProj(plain, 3, 4));
    EXPECT_FALSE(scanPlainProj(nullptr, 0, 0));
}

}  // namespace
