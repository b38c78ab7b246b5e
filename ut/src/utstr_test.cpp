/*
 * Table-driven checks of the text routines, comparing each result with a literal expectation.
 * Routines that edit their text in place get a writable std::string copy of the case. Output
 * variables and buffers are often filled with a marker first, such as -7, '#' or "x", so that what
 * a routine left alone can be told from what it wrote. The character-set code is shared by the
 * whole process, so the one test that changes it sets it back to 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

TEST(UtStrCmpPad, BlankPaddingAndDifferences) {
    // want is spelled 1 - 8 or 8 - 1 to show the n it comes from. With n = 1 the formula 1 - n
    // would give 0, which means equal, so that case demands -1 instead.
    struct Case { const char* a; const char* b; int n; int want; };
    const Case cases[] = {
        {"ABC", "ABC   ", 8, 0},
        {"ABC   ", "ABC", 8, 0},
        {"ABC", "ABD", 8, 1 - 8},
        {"ABC", "ABCD", 8, 1 - 8},    // b holds a non-blank after a ended
        {"ABCD", "ABC", 8, 8 - 1},    // a holds a non-blank after b ended
        {"ABCDEFGHX", "ABCDEFGHY", 8, 0},  // only n characters count
        {"abc", "ABC", 8, 1 - 8},     // case is significant
        {"", "  ", 8, 0},
        {nullptr, "", 8, 0},
        {"A", "B", 1, -1},            // a difference never reads as equality
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utStrCmpPad(c.a, c.b, c.n), c.want) << (c.a ? c.a : "null") << " / " << c.b << " n=" << c.n;
    }
}

TEST(UtUnquote, QuotedTexts) {
    // For a refused text, out repeats in, because neither the pointer nor the bytes may change.
    // Four quotes are the outer pair around one doubled quote, which leaves a single quote.
    struct Case { const char* in; int rc; const char* out; };
    const Case cases[] = {
        {"'it''s'", 0, "it's"},
        {"'it's'", -1, "'it's'"},
        {"''", 0, ""},
        {"''''", 0, "'"},
        {"'''", -1, "'''"},
        {"'", -1, "'"},
        {"abc", -1, "abc"},
        {"'abc", -1, "'abc"},
        {"'a''''b'", 0, "a''b"},
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        char* p = buf.data();
        EXPECT_EQ(utUnquote(&p), c.rc) << c.in;
        // Compares through p, not buf, since success moves p past the opening quote.
        EXPECT_STREQ(p, c.out) << c.in;
    }
}

TEST(UtHexToBin, DigitsAndErrors) {
    // cap is the room reported to the routine, not the real size of out: six digits fit exactly
    // into cap 3, four digits are refused for cap 1.
    struct Case { const char* text; int n; int cap; int rc; std::vector<unsigned char> bytes; };
    const Case cases[] = {
        {"0a1F", 4, 8, 0, {0x0A, 0x1F}},
        {"FFff00", 6, 3, 0, {0xFF, 0xFF, 0x00}},
        {"0a1", 3, 8, ERR_ODD_NUM_HEX, {}},
        {"0g", 2, 8, ERR_UT_INV_HEX, {}},
        {"", 0, 8, ERR_QUOTE_NO_HEX, {}},
        {"00", -2, 8, ERR_QUOTE_NO_HEX, {}},
        {"0a1F", 4, 1, ERR_EXCEED_BUF, {}},
    };
    for (const Case& c : cases) {
        unsigned char out[8] = {};
        int len = -7;
        EXPECT_EQ(utHexToBin(c.text, c.n, out, c.cap, &len), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(len, static_cast<int>(c.bytes.size())) << c.text;
            EXPECT_EQ(std::vector<unsigned char>(out, out + len), c.bytes) << c.text;
        } else {
            EXPECT_EQ(len, -7) << c.text;
            // For "0a1" and for the case with cap 1, a first byte of 0x0A here would mean that
            // bytes were stored before the lengths were checked.
            EXPECT_EQ(out[0], 0) << c.text;
        }
    }
}

TEST(UtNextListItem, ItemsOfAList) {
    // items holds what is returned before the end or the error: "a,'b" yields "a" and fails on the
    // next call. The empty item in "a,,b" is an empty string, whereas the end of the list is a
    // null pointer.
    struct Case { const char* list; int rc; std::vector<std::string> items; };
    const Case cases[] = {
        {"a, b ,c", 0, {"a", "b", "c"}},
        {" 'x,y' , 'it''s'\t,z", 0, {"x,y", "it''s", "z"}},
        {"\n  ", 0, {}},
        {"a,,b", 0, {"a", "", "b"}},
        {"'open", ERR_INV_ARG_VAL, {}},
        {"'q' x", ERR_INV_ARG_VAL, {}},
        {"ab'c", ERR_INV_ARG_VAL, {}},
        {"ab''c,d", 0, {"ab''c", "d"}},
        {"a,'b", ERR_INV_ARG_VAL, {"a"}},
    };
    for (const Case& c : cases) {
        std::string buf = c.list;
        char* cursor = buf.data();
        std::vector<std::string> got;
        int rc = 0;
        // The longest list needs four calls; the bound ends the loop if the cursor stops
        // advancing.
        for (int guard = 0; guard < 10; ++guard) {
            // A non-null marker, so the null expected at the end and on an error must have been
            // written by the call.
            char* item = reinterpret_cast<char*>(1);
            rc = utNextListItem(&cursor, &item);
            if (rc != 0 || item == nullptr) {
                EXPECT_EQ(item, nullptr) << c.list;
                break;
            }
            got.push_back(item);
        }
        EXPECT_EQ(rc, c.rc) << c.list;
        EXPECT_EQ(got, c.items) << c.list;
    }
}

TEST(UtStrCase, FoldsLettersButNotTrailBytes) {
    // 0x82 0x61 is one double-byte character whose trail byte looks like "a".
    const char src[] = "ab\x82" "a" "Zz";
    char dst[16];
    // Length 0 folds up to the NUL. The result counts bytes, so the double-byte character adds 2
    // to the four letters.
    EXPECT_EQ(utStrUpper(src, dst, 0), 6);
    // The literal is split after \x82 because a hexadecimal escape would otherwise take the "a" as
    // a further digit.
    EXPECT_STREQ(dst, "AB\x82" "a" "ZZ");
    EXPECT_EQ(utStrLower(dst, dst, 0), 6);
    EXPECT_STREQ(dst, "ab\x82" "a" "zz");

    char half[] = "abcd";
    // Two bytes are folded and no NUL follows them, so "cd" survives.
    EXPECT_EQ(utStrUpper(half, half, 2), 2);
    EXPECT_STREQ(half, "ABcd");

    // The source ends after 2 of 5 bytes, so a NUL lands in n[2]. Below, 3 of 6 bytes are copied
    // without one and m[3] keeps its "x".
    char n[8] = "xxxxxxx";
    EXPECT_EQ(utStrUpperN("ab", n, 5), n);
    EXPECT_STREQ(n, "AB");
    char m[8] = "xxxxxxx";
    utStrUpperN("abcdef", m, 3);
    EXPECT_EQ(std::string(m), "ABCxxxx");
}

TEST(UtSrcFileName, BaseNamePaddedToTen) {
    struct Case { const char* path; const char* want; };
    const Case cases[] = {
        {"/src/ut/utstr.cpp", "utstr.cpp "},
        {"C:\\src\\sv\\svmain.c", "svmain.c  "},
        {"dir/sub\\verylongname.cpp", "verylongna"},
        {"plain.c", "plain.c   "},
        {nullptr, "unknown   "},
    };
    for (const Case& c : cases) {
        char out[12];
        std::memset(out, '#', sizeof out);
        utSrcFileName(out, c.path);
        EXPECT_EQ(std::string(out, 10), c.want);
        EXPECT_EQ(out[10], '#');
        EXPECT_EQ(out[11], '\0');
    }
}

TEST(UtStrMisc, IdentifiersTailsAndLengths) {
    EXPECT_EQ(utIsIdentifier("Ab_9", 4), 0);
    EXPECT_EQ(utIsIdentifier("a-b", 3), 1);
    EXPECT_EQ(utIsIdentifier("a\x82-", 3), 0);  // the "-" is a trail byte
    EXPECT_EQ(utIsIdentifier("a\x82", 2), 1);   // its trail byte is missing
    EXPECT_EQ(utIsIdentifier("a b", 1), 0);

    EXPECT_EQ(utIsBlankTail("AB  ", 4, 2), 1);
    EXPECT_EQ(utIsBlankTail("AB C", 4, 2), 0);
    EXPECT_EQ(utIsBlankTail("AB", 2, 5), 1);
    EXPECT_EQ(utIsBlankTail("  ", 2, 0), 0);

    std::int16_t len = -1;
    EXPECT_EQ(utTrimLen("AB  \0", 4, &len), 2);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(utTrimLen("    ", 4, nullptr), 0);
    // The blanks and NULs after "AB" are mixed, and all four are trimmed.
    EXPECT_EQ(utFieldLen("AB \0 \0", 6), 2);
    EXPECT_EQ(utFieldLen("AB", -3), 0);

    // A full field has no terminator, so the strings below are built with an explicit length.
    char field[6];
    utStrPadCopy(field, "abc", 6, ' ');
    EXPECT_EQ(std::string(field, 6), "abc   ");
    utStrPadCopy(field, "abcdefgh", 6, ' ');
    EXPECT_EQ(std::string(field, 6), "abcdef");
    utStrPadCopy(field, nullptr, 6, '*');
    EXPECT_EQ(std::string(field, 6), "******");
}

TEST(UtScanInts, FourNumbers) {
    int a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(utScanInts("12 -3  0 42", &a, &b, &c, &d), 42);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 0);
    // The missing fourth number reads as 0 although d held 42 before the call.
    EXPECT_EQ(utScanInts("1 2", &a, &b, &c, &d), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(utScanInts("99999999999 1 1 -99999999999", &a, &b, &c, &d), INT32_MIN);
    EXPECT_EQ(a, INT32_MAX);
}

// The first check reads the initial value, so it holds only while nothing earlier in the process
// has set another code.
TEST(UtCharSetCode, DefaultsToDoubleByte) {
    EXPECT_EQ(utCharSetCode(), 1);
    utSetCharSetCode(0);
    EXPECT_EQ(utCharSetCode(), 0);
    utSetCharSetCode(1);
}
