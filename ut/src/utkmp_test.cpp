#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ut/src/utkmp.h"
#include "ut/src/utstr.h"

namespace {

// Restores the process's character-set code after a test changes it.
struct CharSetScope {
    int saved = utCharSetCode();
    explicit CharSetScope(int code) { utSetCharSetCode(code); }
    ~CharSetScope() { utSetCharSetCode(saved); }
};

struct Search {
    std::string pattern;
    std::string alternate;
    std::vector<std::int32_t> next;
    std::int32_t position = 0;
    std::int32_t state = 0;

    explicit Search(std::string p, std::string alt = "") : pattern(std::move(p)), alternate(std::move(alt)) {
        next.resize(pattern.size() + 1);
        utKmpTable(pattern.data(), static_cast<int>(pattern.size()), next.data());
    }
    int chunk(const std::string& text, int mode) {
        return utKmpSearch(text.data(), static_cast<int>(text.size()), pattern.data(),
                           alternate.empty() ? nullptr : alternate.data(), static_cast<int>(pattern.size()), mode,
                           &position, &state, next.data());
    }
};

}  // namespace

TEST(UtKmpTable, FailureLinks) {
    Search s("abab");
    EXPECT_EQ(s.next[0], -1);
    EXPECT_EQ(s.next[1], 0);
    EXPECT_EQ(s.next[2], -1);  // pattern[0] equals pattern[2]: skip straight on
    EXPECT_EQ(s.next[3], 0);
    Search t("aab");
    EXPECT_EQ(t.next[1], -1);
    EXPECT_EQ(t.next[2], 1);
}

TEST(UtKmpSearch, AcrossTwoChunks) {
    struct Case {
        int charSet;
        int mode;
        std::string pattern, alternate, first, second;
        int foundFirst, foundSecond;
    };
    const Case cases[] = {
        // Single-byte: the pattern straddles the two chunks.
        {0, 1, "needle", "", "hay nee", "dle hay", 0, 1},
        {0, 1, "aab", "", "xaaaa", "ab", 0, 1},
        {0, 1, "needle", "", "hay nee", "x dle", 0, 0},
        // Mode 0 takes either case, split inside the pattern.
        {0, 0, "NEEDLE", "needle", "hay NeE", "dLe", 0, 1},
        {0, 1, "NEEDLE", "needle", "hay NeE", "dLe", 0, 0},
        // Double-byte: a lead byte ends the first chunk and its trail byte is
        // the pattern's first byte: no match inside the character.
        {1, 1, "AB", "", "x\x82", "ABz", 0, 0},
        {1, 1, "AB", "", "x\x82", "AAB", 0, 1},
        // Mode 2 asks for the byte search even with double-byte text.
        {1, 2, "AB", "", "x\x82", "ABz", 0, 1},
        // The pattern's own double-byte character split across chunks.
        {1, 1, "\x82\x41", "", "zz\x82", "\x41", 0, 1},
        // After a whole double-byte character the next byte is a boundary.
        {1, 1, "\x82\x41Q", "", "\x82\x41", "\x82\x41Q", 0, 1},
        // A trail byte that looks like the pattern's start is no start.
        {1, 1, "AB", "", "\x82" "A", "B", 0, 0},
        {1, 1, "AB", "", "", "AB", 0, 1},
        // Double-byte, case-insensitive.
        {1, 0, "\x82\x41X", "\x82\x41x", "q\x82", "\x41x", 0, 1},
    };
    for (const Case& c : cases) {
        CharSetScope scope(c.charSet);
        Search s(c.pattern, c.alternate);
        EXPECT_EQ(s.chunk(c.first, c.mode), c.foundFirst) << c.first << "|" << c.second;
        EXPECT_EQ(s.chunk(c.second, c.mode), c.foundSecond) << c.first << "|" << c.second;
    }
}

TEST(UtKmpSearch, PrefixMatchedAtTheEndFeedsTheBlankTail) {
    CharSetScope scope(0);
    Search s("ABC  ");
    EXPECT_EQ(s.chunk("xxABC", 1), 0);
    EXPECT_EQ(s.position, 3);
    EXPECT_EQ(utIsBlankTail(s.pattern.data(), 5, s.position), 1);
}

TEST(UtKmpSearch, BadStateIsRefused) {
    Search s("abc");
    s.position = 7;
    EXPECT_EQ(s.chunk("abc", 1), 0);
    EXPECT_EQ(s.position, 7);
    s.position = 0;
    s.state = 5;
    EXPECT_EQ(s.chunk("abc", 1), 0);
    s.state = 0;
    EXPECT_EQ(s.chunk("xabc", 1), 1);
}
