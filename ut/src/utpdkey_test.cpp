#include "ut/src/utpdkey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ut/src/utpdcomp.h"
#include "ut/src/utpdtest.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uterrno.h"

namespace {

struct Pred {
    alignas(8) unsigned char buf[8192];
    PredBlock* b = reinterpret_cast<PredBlock*>(buf);
    int get(const char* text, std::vector<std::uint8_t> keys, int unique, int dir = PD_DIR_ASC) {
        std::int16_t len = 0;
        return utGetPred(text, buf, sizeof buf, &len, static_cast<std::int16_t>(keys.size()),
                         static_cast<std::int16_t>(unique), keys.data(), static_cast<std::int16_t>(dir));
    }
    const unsigned char* sec(int s) const {
        const int off[4] = {b->stoff, b->spoff, b->xstoff, b->xspoff};
        return pdBase(b) + off[s];
    }
    int secLen(int s) const {
        const int off[5] = {b->stoff, b->spoff, b->xstoff, b->xspoff, b->ooff};
        return pdKeyLen(off[s], off[s + 1]);
    }
};

// One key value: "INT 5", "INT low", "NULL high" (zero-length markers).
std::string val(const unsigned char* img, int i) {
    const int dirLen = pdGetU16(img) & 0xFFF;
    const std::uint16_t e = pdGetU16(img + 2 * i);
    const int start = i == 1 ? dirLen : pdGetU16(img + 2 * (i - 1)) & 0xFFF;
    const int len = (e & 0xFFF) - start;
    const int kind = e >> 12;
    if (len == 0) return kind == 0 ? "low" : kind == 0xF ? "high" : "?";
    if (kind == 2 && len == 4) {
        std::int32_t v;
        std::memcpy(&v, img + start, 4);
        return std::to_string(v);
    }
    return "k" + std::to_string(kind) + "/" + std::to_string(len);
}

std::string key(const unsigned char* img) {
    std::string s;
    const int n = (pdGetU16(img) & 0xFFF) / 2;
    for (int i = 1; i < n; ++i) s += (i > 1 ? " " : "") + val(img, i);
    return s;
}

// Alternatives after the merge: "[lo,hi] [lo,hi] ...", alternative 0 first.
std::string ranges(const Pred& p) {
    const int c = p.b->necol + 1;
    std::string s = "[" + val(p.sec(0), c) + "," + val(p.sec(1), c) + "]";
    const int n = (pdGetU16(p.sec(2)) & 0xFFF) / 2;
    for (int i = 1; i < n; ++i) s += " [" + val(p.sec(2), i) + "," + val(p.sec(3), i) + "]";
    return s;
}

TEST(PredKeys, UniqueFullEqualityIsASingleProbe) {
    Pred p;
    ASSERT_EQ(0, p.get("#1 == 5 && #2 == 7", {1, 2}, 2));
    EXPECT_GT(p.secLen(0), 0);
    EXPECT_EQ(0, p.secLen(1));
    EXPECT_EQ(2, p.b->necol);
    EXPECT_EQ("5 7 low", key(p.sec(0)));
    EXPECT_EQ(p.b->ooff, p.b->hoff);  // nothing left for the program
}

// Every kind of bound on the first key column and on the column after an
// equality prefix, ascending and descending. The images are the range's low
// and high end in key order (they trade places for a descending column);
// a direction 7 scan gets the same images with start and stop swapped.
// "low" is the empty BIN marker, "high" the empty NULL marker. The open end
// of a single bound keeps the kind the bound asks for on either column, and
// the markers behind it keep the column's NULLs out of the range.
TEST(PredKeys, BoundsAndMarkersOnEveryKindOfColumn) {
    const std::vector<std::uint8_t> ascDesc = {1, 0x82}, descAsc = {0x81, 2};
    struct Case {
        const char* text;
        const std::vector<std::uint8_t>* keys;
        const char* low;    // start key of an ascending scan
        const char* high;   // its stop key
    } cases[] = {
        // First key column, ascending.
        {"#1 > 5", &ascDesc, "5 low high", "high high low"},
        {"#1 >= 5", &ascDesc, "5 high low", "high high low"},
        {"#1 < 5", &ascDesc, "low high low", "5 high low"},
        {"#1 <= 5", &ascDesc, "low high low", "5 low high"},
        {"#1 > 2 && #1 <= 9", &ascDesc, "2 low high", "9 low high"},
        {"#1 >= 2 && #1 < 9", &ascDesc, "2 high low", "9 high low"},
        // First key column, descending: the lower bound is the high end.
        {"#1 > 5", &descAsc, "high high high", "5 low low"},
        {"#1 >= 5", &descAsc, "high high high", "5 high high"},
        {"#1 < 5", &descAsc, "5 high high", "low high high"},
        {"#1 <= 5", &descAsc, "5 low low", "low high high"},
        {"#1 > 2 && #1 <= 9", &descAsc, "9 low low", "2 low low"},
        {"#1 >= 2 && #1 < 9", &descAsc, "9 high high", "2 high high"},
        // After an equality prefix, descending.
        {"#1 == 4 && #2 > 5", &ascDesc, "4 high high", "4 5 low"},
        {"#1 == 4 && #2 >= 5", &ascDesc, "4 high high", "4 5 high"},
        {"#1 == 4 && #2 < 5", &ascDesc, "4 5 high", "4 low high"},
        {"#1 == 4 && #2 <= 5", &ascDesc, "4 5 low", "4 low high"},
        {"#1 == 4 && #2 > 2 && #2 < 9", &ascDesc, "4 9 high", "4 2 low"},
        // After an equality prefix, ascending.
        {"#1 == 4 && #2 > 5", &descAsc, "4 5 high", "4 high low"},
        {"#1 == 4 && #2 >= 5", &descAsc, "4 5 low", "4 high low"},
        {"#1 == 4 && #2 < 5", &descAsc, "4 low low", "4 5 low"},
        {"#1 == 4 && #2 <= 5", &descAsc, "4 low low", "4 5 high"},
        {"#1 == 4 && #2 >= 2 && #2 <= 9", &descAsc, "4 2 low", "4 9 high"},
        // The prefix alone: every column behind it open on both sides.
        {"#1 == 4", &ascDesc, "4 high low", "4 low high"},
        {"#1 == 4", &descAsc, "4 low low", "4 high high"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.text) + ((*c.keys)[0] & 0x80 ? " (desc, asc)" : " (asc, desc)");
        Pred a, d;
        ASSERT_EQ(0, a.get(c.text, *c.keys, 0, PD_DIR_ASC)) << what;
        ASSERT_EQ(0, d.get(c.text, *c.keys, 0, PD_DIR_DESC)) << what;
        EXPECT_EQ(c.low, key(a.sec(0))) << what;
        EXPECT_EQ(c.high, key(a.sec(1))) << what;
        EXPECT_EQ(c.high, key(d.sec(0))) << what;
        EXPECT_EQ(c.low, key(d.sec(1))) << what;
        EXPECT_EQ(a.b->ooff, a.b->hoff) << what;   // every term is in the keys
    }
}

TEST(PredKeys, PrefixThenBoundOnTwoColumns) {
    Pred p;
    ASSERT_EQ(0, p.get("#2 > 3 && #1 == 4 && #3 == 1", {1, 2, 5}, 0));
    EXPECT_EQ(1, p.b->necol);
    EXPECT_EQ("4 3 high high", key(p.sec(0)));
    EXPECT_EQ("4 high low low", key(p.sec(1)));
    EXPECT_GT(p.b->hoff, p.b->ooff);  // #3 == 1 stays in the program
}

TEST(PredKeys, HostOffsetsNameTheirKey) {
    TpNodes t;
    qn_t* terms[3] = {t.op(q_EQL, t.col(1), t.parm(1)), t.op(q_LES, t.col(2), t.parm(2)), nullptr};
    std::uint8_t kb[2] = {1, 2};
    unsigned char buf[PD_KEY_BUFFER];
    PredHostDesc hosts[PD_KEY_HOSTS];
    std::int16_t nh = 0, sl, pl;
    const unsigned char *sk, *pk;
    int orient, rev;
    ASSERT_EQ(0, utPredRangeKeys(terms, 2, 0, kb, PD_DIR_ASC, &orient, &rev, &sk, &sl, &pk, &pl, &nh, hosts, 0, buf));
    ASSERT_EQ(3, nh);  // the prefix parameter in both keys, the bound in the stop key
    EXPECT_EQ(2, hosts[0].off);
    EXPECT_EQ(-2, hosts[1].off);
    EXPECT_EQ(-4, hosts[2].off);
    EXPECT_EQ(q_LES, hosts[2].op);
    nh = 0;
    ASSERT_EQ(0, utPredRangeKeys(terms, 2, 0, kb, PD_DIR_DESC, &orient, &rev, &sk, &sl, &pk, &pl, &nh, hosts, 0, buf));
    EXPECT_EQ(0, orient);
    EXPECT_EQ(4, hosts[2].off);  // the bound's image is now the start key
}

TEST(PredKeys, InListMerge) {
    struct Case {
        const char* text;
        int dir;
        const char* want;
    } cases[] = {
        {"#1 IN (7 1 3 2)", PD_DIR_ASC, "[1,1] [2,2] [3,3] [7,7]"},
        {"#1 IN (7 1 3 2)", PD_DIR_DESC, "[7,7] [3,3] [2,2] [1,1]"},
        {"#1 IN ([1 5] [3 9] 12)", PD_DIR_ASC, "[1,9] [12,12]"},
        // Ranges that only touch are joined too: no row is delivered twice.
        {"#1 IN ([1 3] [5 9] [3 5])", PD_DIR_ASC, "[1,9]"},
        {"#1 IN ([1 5] [5 9])", PD_DIR_ASC, "[1,9]"},
        {"#1 IN ([9 5] 1)", PD_DIR_ASC, "[1,1] [5,9]"},
        {"#1 IN (4)", PD_DIR_ASC, "[4,4]"},
    };
    for (const Case& c : cases) {
        Pred p;
        ASSERT_EQ(0, p.get(c.text, {1}, 0, c.dir)) << c.text;
        EXPECT_EQ(c.want, ranges(p)) << c.text;
        EXPECT_TRUE(pdGetU16(p.sec(2)) & PD_XKEY_MERGED) << c.text;
        EXPECT_EQ(p.b->ooff, p.b->hoff) << c.text;
    }
}

TEST(PredKeys, InListTextsAreNotCut) {
    Pred p;
    ASSERT_EQ(0, p.get("#1 IN ('ab' 'abcdef')", {1}, 0));
    EXPECT_EQ("[k1/7,k1/7] [k1/7,k1/7]", ranges(p));
    const unsigned char* xs = p.sec(2);
    EXPECT_EQ(0, std::memcmp(xs + (pdGetU16(xs) & 0xFFF), "abcdef ", 7));
}

TEST(PredKeys, MergeIsIdempotentAndSurvivesACopy) {
    Pred p;
    ASSERT_EQ(0, p.get("#1 IN (7 1 3 2)", {1}, 0));
    std::vector<unsigned char> copy(p.buf, p.buf + p.b->tlen);
    ASSERT_EQ(0, utPredMergeKeys(reinterpret_cast<PredBlock*>(copy.data())));
    EXPECT_EQ(0, std::memcmp(copy.data(), p.buf, copy.size()));
}

TEST(PredKeys, InListErrors) {
    TpNodes t;
    unsigned char buf[PD_KEY_BUFFER];
    PredHostDesc hosts[PD_KEY_HOSTS];
    std::int16_t nh = 0, xl, yl;
    const unsigned char *xs, *xp;
    auto* l = t.make<qnList>(q_LIST);
    std::vector<qn_t*> items;
    for (int i = 0; i < 300; ++i) items.push_back(t.i(i));
    l->items = items.data();
    l->count = 300;
    EXPECT_EQ(ERR_PD_OVER_MSSKEY, utPredColumnKeys(t.col(1, SDT_INT, 2), l, 1, &xs, &xl, &xp, &yl, &nh, hosts, buf));
    qn_t* bad = t.list({t.i(1), t.col(3)});
    EXPECT_EQ(ERR_PD_INVALID_SET_MEMBER, utPredColumnKeys(t.col(1), bad, 1, &xs, &xl, &xp, &yl, &nh, hosts, buf));
    qn_t* badRange = t.list({t.i(1), t.range(t.col(3), t.i(4))});
    EXPECT_EQ(ERR_PD_INVALID_QTNODE, utPredColumnKeys(t.col(1), badRange, 1, &xs, &xl, &xp, &yl, &nh, hosts, buf));
    qn_t* one = t.list({t.i(1)});
    ASSERT_EQ(0, utPredColumnKeys(t.col(1), one, 1, &xs, &xl, &xp, &yl, &nh, hosts, buf));
    EXPECT_EQ(2, pdGetU16(xs));
    EXPECT_EQ(0x2000 | 2, pdGetU16(xp));
}

TEST(PredKeys, PutKeyValueForms) {
    alignas(4) unsigned char img[PD_KEY_IMAGE] = {};
    pdPutU16(img, 12);
    std::int16_t run = 12;
    const std::int16_t two = -3;
    ASSERT_EQ(0, utPredPutKeyValue(img, &run, SDT_INT, 1, &two, 2));
    ASSERT_EQ(0, utPredPutKeyValue(img, &run, SDT_CHR, 2, "ab", 2));
    ASSERT_EQ(0, utPredPutKeyValue(img, &run, SDT_BIN, 3, "\x01", 1));
    ASSERT_EQ(0, utPredPutKeyValue(img, &run, SDT_NULL, 4, nullptr, 0));
    EXPECT_EQ(12 + 4 + 3 + 2, run);
    std::int32_t v;
    std::memcpy(&v, img + 12, 4);
    EXPECT_EQ(-3, v);
    EXPECT_EQ(0, std::memcmp(img + 16, "ab ", 3));
    EXPECT_EQ(0, std::memcmp(img + 19, "\x01\x00", 2));
    EXPECT_EQ(0xF000 | 21, pdGetU16(img + 8));
    EXPECT_EQ(ERR_PD_PUT_SSKEY_FAILURE, utPredPutKeyValue(img, &run, SDT_TID, 5, "12345678", 8));
    EXPECT_EQ(ERR_PD_PUT_SSKEY_FAILURE, utPredPutKeyValue(img, &run, SDT_INT, 5, "123", 3));
    std::string big(1100, 'x');
    EXPECT_EQ(ERR_KEY_TOO_LONG, utPredPutKeyValue(img, &run, SDT_CHR, 5, big.data(), 1100));
    EXPECT_EQ(ERR_KEY_TOO_LONG, utPredPutKeyValue(img, &run, SDT_INT, 6, &two, 2));  // no such entry
}

TEST(PredKeys, FormKeyFromRowValues) {
    // Values: INT 9 (key), CHAR "ab" (key), INT 2-byte 7 (compared by the program)
    alignas(4) unsigned char img[64] = {};
    const int dl = 8;
    pdPutU16(img, dl);
    std::int32_t nine = 9;
    std::memcpy(img + dl, &nine, 4);
    pdPutU16(img + 2, 0x2000 | (dl + 4));
    std::memcpy(img + dl + 4, "ab ", 3);
    pdPutU16(img + 4, 0x1000 | (dl + 7));
    std::int16_t seven = 7;
    std::memcpy(img + dl + 7, &seven, 2);
    pdPutU16(img + 6, 0x2000 | (dl + 9));
    std::uint16_t dir[4];
    std::memcpy(dir, img, 8);
    const std::uint8_t cols[3] = {1, 2, 6};
    const std::uint8_t kb[3] = {1, 2, 0x83};
    alignas(8) unsigned char out[512];
    std::int32_t room = 10;
    EXPECT_EQ(-1, utFormKey(out, &room, dir, img, cols, 3, 2, kb, 3));
    EXPECT_EQ(10, room);
    room = sizeof out;
    ASSERT_EQ(0, utFormKey(out, &room, dir, img, cols, 3, 2, kb, 3));
    auto* b = reinterpret_cast<PredBlock*>(out);
    EXPECT_EQ(b->tlen, room);
    EXPECT_EQ("9 k1/3 high low", key(pdBase(b)));
    EXPECT_EQ("9 k1/3 low high", key(pdBase(b) + b->spoff));
    ASSERT_EQ(6, b->hoff - b->ooff);
    EXPECT_EQ(PD_W_OC | 6, pdGetU16(pdBase(b) + b->ooff + 2));
    std::int32_t v;
    const unsigned char* d = pdBase(b) + b->doff;
    std::memcpy(&v, d + (pdGetU16(d) & 0xFFF), 4);
    EXPECT_EQ(7, v);  // widened to the data area's 4-byte form
}

}  // namespace
