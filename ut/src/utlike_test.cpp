#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ut/src/utlike.h"

namespace {

struct LikeCase {
    std::string text;
    std::string pattern;
    int escape;
    int want;
};

constexpr int kNone = UT_LIKE_NO_ESCAPE;

int like(UtLikeFn fn, const LikeCase& c) {
    return fn(c.text.data(), static_cast<int>(c.text.size()), c.pattern.data(), static_cast<int>(c.pattern.size()),
              c.escape);
}

// Cases whose answer is the same for single- and double-byte text.
const LikeCase kCommon[] = {
    {"AB", "AB%", kNone, 1},
    {"AB", "AB ", kNone, 1},
    {"AB", "A_", kNone, 1},
    {"AB", "A", kNone, 0},
    {"AB", "%B", kNone, 1},
    {"AB", "%A", kNone, 0},
    {"A%", "A\\%", '\\', 1},
    {"AB", "A\\%", '\\', 0},
    {"A_", "A\\_", '\\', 1},
    {"AB", "A\\_", '\\', 0},
    {"AB", "AB\\", '\\', 0},     // a pattern may not end on its escape
    {"A\\B", "A\\\\B", '\\', 1},
    {"", "_", kNone, 1},         // the text counts as blank-padded
    {"", "%", kNone, 1},
    {"", "", kNone, 1},
    {"AB  ", "AB", kNone, 1},    // trailing blanks of the text are skipped
    {"AB C", "AB", kNone, 0},
    {"XAXBXC", "%A%B%C", kNone, 1},
    {"XAXBX", "%A%B%C", kNone, 0},
    {"mississippi", "%iss%pi", kNone, 1},
    {"mississippi", "m%ss_p%", kNone, 1},
    {"abc", "ABC", kNone, 0},    // bytes compare exactly
    {"100%", "100!%", '!', 1},
    {"a%b", "a%%b", '%', 1},     // "%" as the escape character is literal after itself
    {"axb", "a%%b", '%', 0},
};

}  // namespace

TEST(UtLikeMatch, CommonCases) {
    for (const LikeCase& c : kCommon) {
        EXPECT_EQ(like(utLikeMatch, c), c.want) << "'" << c.text << "' LIKE '" << c.pattern << "'";
        EXPECT_EQ(like(utLikeMatchDbcs, c), c.want) << "dbcs '" << c.text << "' LIKE '" << c.pattern << "'";
    }
}

TEST(UtLikeMatch, DoubleByteCharacters) {
    // \x82\x41 and \x82\x42 are double-byte characters whose trail bytes are
    // "A" and "B".
    struct Case { LikeCase c; int single; int dbcs; };
    const Case cases[] = {
        {{"\x82\x41", "_", kNone, 0}, 0, 1},        // one character, two bytes
        {{"\x82\x41", "__", kNone, 0}, 1, 1},
        {{"\x82\x41X", "_X", kNone, 0}, 0, 1},
        {{"\x82\x41", "%A", kNone, 0}, 1, 0},       // "A" is only a trail byte
        {{"X\x82\x41", "%\x82\x41", kNone, 0}, 1, 1},
        {{"\x82\x41\x82\x42", "%\x82\x42", kNone, 0}, 1, 1},
        {{"\x82\x41\x82\x42", "%\x41\x82%", kNone, 0}, 1, 0},  // no match across a character
        {{"\x82\x41", "\x82\x42", kNone, 0}, 0, 0},
        {{"X\x82" "AB", "%AB", kNone, 0}, 1, 0},    // retries step by characters
        {{"A\x82", "A%", kNone, 0}, 1, 1},          // a lone lead byte at the end
        {{"A\x82", "A_", kNone, 0}, 1, 1},
        {{"\x82%", "\\\x82%", '\\', 0}, 1, 1},      // escaped double-byte character
        {{"\x82\x41", "\x82\x41 ", kNone, 0}, 1, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(like(utLikeMatch, k.c), k.single) << "single, pattern " << k.c.pattern;
        EXPECT_EQ(like(utLikeMatchDbcs, k.c), k.dbcs) << "dbcs, pattern " << k.c.pattern;
    }
}

TEST(UtLikeMatch, NullAndNegativeLengthsAreEmpty) {
    EXPECT_EQ(utLikeMatch(nullptr, 5, "%", 1, kNone), 1);
    EXPECT_EQ(utLikeMatch("AB", -1, nullptr, 3, kNone), 1);
    EXPECT_EQ(utLikeMatchDbcs("AB", 2, "A", -4, kNone), 0);
}

namespace {

// The matcher as it stood before it learned to jump to the literal after a
// "%": every character through the whole loop, one retry per character. The
// differential test below holds the present matcher to its answers.
int referenceLike(const char* text, int textLength, const char* pattern, int patternLength, int escape,
                  bool dbcs) {
    const auto* tp = reinterpret_cast<const unsigned char*>(text);
    const auto* pp = reinterpret_cast<const unsigned char*>(pattern);
    const int tn = text != nullptr && textLength > 0 ? textLength : 0;
    const int pn = pattern != nullptr && patternLength > 0 ? patternLength : 0;
    auto tLen = [&](int i) { return dbcs && i + 1 < tn && tp[i] >= 0x81 && tp[i] <= 0xFE ? 2 : 1; };
    auto pLen = [&](int i) { return dbcs && i + 1 < pn && pp[i] >= 0x81 && pp[i] <= 0xFE ? 2 : 1; };
    int ti = 0, pi = 0, retryPattern = 0, retryText = 0;
    bool haveRetry = false;
    for (;;) {
        bool matched = false;
        if (pi >= pn) {
            if (ti >= tn) return 1;
            if (tp[ti] == ' ') {
                ++ti;
                continue;
            }
        } else {
            const int plen = pLen(pi);
            const unsigned char c = pp[pi];
            const bool special = plen == 1 && static_cast<int>(c) != escape;
            if (special && c == '%') {
                ++pi;
                retryPattern = pi;
                haveRetry = ti < tn;
                if (haveRetry) retryText = ti + tLen(ti);
                continue;
            }
            if (special && c == '_') {
                ti += ti >= tn ? 1 : tLen(ti);
                ++pi;
                continue;
            }
            int lit = pi;
            if (plen == 1 && static_cast<int>(c) == escape) {
                lit = pi + 1;
                if (lit >= pn) return 0;
            }
            const int litLen = pLen(lit);
            if (ti >= tn) {
                matched = litLen == 1 && pp[lit] == ' ';
                if (matched) ++ti;
            } else if (tLen(ti) == litLen && tp[ti] == pp[lit] && (litLen == 1 || tp[ti + 1] == pp[lit + 1])) {
                matched = true;
                ti += litLen;
            }
            if (matched) {
                pi = lit + litLen;
                continue;
            }
        }
        if (!haveRetry) return 0;
        ti = retryText;
        pi = retryPattern;
        haveRetry = ti < tn;
        if (haveRetry) retryText = ti + tLen(ti);
    }
}

}  // namespace

// Random texts and patterns over a small alphabet that holds every byte the
// matcher treats apart (wildcards, escapes, blanks, lead bytes, trail bytes
// that look like pattern letters), in both modes and with several escapes.
// Half the rounds draw from an alphabet where bytes with the high bit set
// are rare, so that texts hold long stretches of plain characters before
// one (the double-byte search treats such stretches apart).
TEST(UtLikeMatch, AgreesWithTheCharacterByCharacterMatcher) {
    const char alphabet[] = {'a', 'b', 'c', 'A', ' ', '%', '_', '\\', '\x82', '\xFF', '\x81'};
    const char plain[] = {'a', 'b', 'c', 'A', ' ', '%', '_', '\\', 'a', 'b', 'c', 'a', 'b', 'c', 'A', ' ', 'a', 'b',
                          'c', '%', 'a', 'b', 'c', 'A', 'a', 'b', 'c', 'a', 'b', '\x82', '\xFF', '\x81'};
    const int escapes[] = {kNone, '\\', '%', 'a', 0x82};
    std::mt19937 rng(65);
    bool rare = false;
    auto pick = [&](std::string& s, int n, int wildcardWeight) {
        const char* const from = rare ? plain : alphabet;
        const unsigned size = rare ? sizeof plain : sizeof alphabet;
        s.clear();
        for (int i = 0; i < n; ++i) {
            const unsigned r = rng() % (size + wildcardWeight);
            s.push_back(r < size ? from[r] : (r % 2 != 0 ? '%' : 'a'));
        }
    };
    std::string text, pattern;
    int matches = 0;
    for (int round = 0; round < 400000; ++round) {
        const bool longText = round % 8 == 0;
        rare = round % 2 != 0;
        pick(text, static_cast<int>(rng() % (longText ? 120 : 14)), 0);
        pick(pattern, static_cast<int>(rng() % (longText ? 12 : 9)), 4);
        const int escape = escapes[rng() % (sizeof escapes / sizeof escapes[0])];
        const int tn = static_cast<int>(text.size()), pn = static_cast<int>(pattern.size());
        for (const bool dbcs : {false, true}) {
            const int want = referenceLike(text.data(), tn, pattern.data(), pn, escape, dbcs);
            const int got = (dbcs ? utLikeMatchDbcs : utLikeMatch)(text.data(), tn, pattern.data(), pn, escape);
            matches += want;
            ASSERT_EQ(got, want) << (dbcs ? "dbcs" : "single") << " '" << text << "' LIKE '" << pattern
                                 << "' escape " << escape;
        }
    }
    // The random pairs must exercise both answers, not only mismatches.
    EXPECT_GT(matches, 10000);
}
