// Random and mutated SQL texts through the scanner: every text must split
// into tokens that stay inside the text and the value area, move forward,
// and end with the end token, whatever the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"

namespace {

// Seeds for the mutations below, each covering a family of tokens: operators, numbers, suffixed
// and braced constants, stray bytes, and literals left open. They are C strings, so a NUL reaches
// the scanner only through a random byte.
const char* const kStreams[] = {
    "select a, b_1, \"Col \"\"x\"\"\" from t where a >= 10 and b <> 'it''s' or c != -2.50;",
    "insert into t values (007, -2147483648, 2147483647, 1e10, -1.5E-3, .5, +.25)",
    "'ab'x, '0A1f'X) 'abc'x 'ab'xy ''x 'zz'x 'ab'q,",
    "'2001-02-03'd, '10:20:30't, '2001-02-03 10:20:30'ts, '02/03/2001'D)",
    "{d '2001-02-03'} {t '10:20:30'} {ts '2001-02-03 10:20:30.123'} {x 'abcd'} {q 'x'}",
    "1e400 -1e400 1e-400 1.7976931348623157e308 123456789012345678.0 1.12345678901234567891",
    "a=>b<=c<>d!=e%f?g/h*i;j:k", "@x #y $z _w & [ ] ^ ` | ~ \x7f \x80 \xff",
    "'unterminated", "\"unterminated", "{d '2001-02-03'", "12abc 1e+x 1e",
};

// tokens counts each call, the one that returns the end token included. ended stays false when the
// guard in scanChecked runs out first.
struct Result {
    int tokens = 0;
    bool ended = false;
};

// Scans the whole text held in a heap buffer of exactly its size, with a
// heap value area of exactly areaSize bytes, and checks every token.
Result scanChecked(const std::string& s, int maxLength, int areaSize, int upper, int dateFormat,
                   int timeFormat) {
    Result res;
    // There is no terminator after the last character, so a read past it leaves the allocation,
    // where a memory checker can see it.
    std::vector<char> text(s.begin(), s.end());
    std::vector<unsigned char> area(std::size_t(areaSize), 0xA5);
    LxToken tok;
    lxTokenInit(&tok, area.data(), areaSize);
    tok.dateFormat = dateFormat;
    tok.timeFormat = timeFormat;
    const std::int32_t last = std::int32_t(s.size()) - 1;
    // Both limits bound the values made of characters, so the smaller one counts.
    const std::int32_t cap = maxLength < areaSize ? maxLength : areaSize;
    std::int32_t pos = -1;
    // Each token must take at least one character, so n characters give at most n + 1 tokens with
    // the end token. The loop allows n + 2 calls, and a scanner that stands still runs out of
    // them.
    for (std::size_t guard = 0; guard <= s.size() + 1; ++guard) {
        std::int32_t before = pos;
        std::int32_t r =
            lxScanToken(text.empty() ? nullptr : text.data(), &pos, last, maxLength, upper, &tok);
        ++res.tokens;
        EXPECT_EQ(r, pos);
        EXPECT_EQ(tok.end, pos);
        EXPECT_LE(tok.start, tok.end);
        // pos is the index of the last character consumed, so the next token has to start after
        // it. Once pos is last + 1 the end token comes back at the same place.
        if (before <= last) {
            EXPECT_GT(tok.start, before);  // only the end repeats
        }
        // One past the text is allowed: the end token stands there, and so does the end of an
        // unterminated literal.
        EXPECT_LE(tok.end, last + 1);
        EXPECT_GE(tok.length, 0);
        EXPECT_LE(tok.length, areaSize);
        // The terminator is looked for within the array's own size, so this check cannot itself
        // run past the field.
        EXPECT_NE(std::memchr(tok.text, 0, sizeof tok.text), nullptr);
        if (tok.error != 0) {
            EXPECT_STREQ(tok.file, LX_SOURCE_FILE);
            EXPECT_TRUE((tok.error >= 6001 && tok.error <= 6014) || tok.error == 8050 ||
                        tok.error == 8054 || tok.error == 8058)
                << tok.error;
        } else {
            EXPECT_GE(tok.kind, LX_END);
            EXPECT_LE(tok.kind, LX_TIMESTAMP);
            EXPECT_NE(tok.kind, LX_SYNTAX);
            switch (tok.kind) {
            case LX_IDENT:
            case LX_STRING:
            case LX_QIDENT:
            case LX_HEX: EXPECT_LE(tok.length, cap); break;
            case LX_INT:
            case LX_DATE:
            case LX_TIME: EXPECT_EQ(tok.length, 4); break;
            case LX_FLOAT: EXPECT_EQ(tok.length, 8); break;
            case LX_TIMESTAMP: EXPECT_EQ(tok.length, 11); break;
            case LX_DEC:
                // A decimal is stored as a sign and 1 to 17 digits, which gives 2 to 18 bytes.
                EXPECT_GE(tok.length, 2);
                EXPECT_LE(tok.length, 18);
                EXPECT_GE(lxTokDecScale(tok), 0);
                EXPECT_LE(lxTokDecScale(tok), 17);
                break;
            default: break;
            }
        }
        if (tok.kind == LX_END && tok.error == 0) {
            res.ended = true;
            break;
        }
    }
    return res;
}

TEST(LxScanFuzz, RandomAndMutatedTexts) {
    std::mt19937 rng(20240611u);
    // Yields 0 to n - 1. n must not be 0, as the remainder would divide by zero.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::string alphabet = "'\"{}xXdDtTsSeE+-.0123456789 ,)(\t\n\r=<>!abc_#";
    const int kStreamCount = int(sizeof kStreams / sizeof kStreams[0]);
    for (int iter = 0; iter < 40000; ++iter) {
        std::string s;
        // One pass in three builds random bytes; the other two mutate a stream.
        switch (iter % 3) {
        case 0: {  // random bytes, biased toward the characters that matter
            int n = pick(60);
            for (int i = 0; i < n; ++i)
                s += pick(3) ? alphabet[std::size_t(pick(int(alphabet.size())))]
                             : char(pick(256));
            break;
        }
        default: {  // mutations of a stream
            s = kStreams[pick(kStreamCount)];
            int edits = 1 + pick(6);
            // Erasing or cutting can empty the text, and pick(0) is not allowed, so the edits stop
            // there.
            for (int e = 0; e < edits && !s.empty(); ++e) {
                std::size_t at = std::size_t(pick(int(s.size())));
                switch (pick(5)) {
                case 0: s[at] = char(pick(256)); break;
                case 1: s.insert(at, 1, alphabet[std::size_t(pick(int(alphabet.size())))]); break;
                case 2: s.erase(at, 1 + std::size_t(pick(4))); break;
                case 3: s.resize(at); break;
                case 4: s.insert(at, s.substr(at, std::size_t(pick(20)))); break;
                }
            }
            break;
        }
        }
        int maxLength = 1 + pick(40);
        // The area is the minimum plus zero, one or two times maxLength, so either limit can turn
        // out to be the smaller one.
        int areaSize = LX_MIN_VALUE + pick(3) * maxLength;
        // The compiler chooses the order of these pick calls, so the option values can differ
        // between builds. Their number is fixed, so the texts that follow do not change.
        Result r = scanChecked(s, maxLength, areaSize, pick(2), pick(13), pick(14));
        EXPECT_TRUE(r.ended) << s;
        // Stops at the first failing text, so its bytes are not buried under later failures.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "text: " << s;
            return;
        }
    }
}

TEST(LxScanFuzz, LongLiterals) {
    // Literals far beyond every limit: each must end in one token with an
    // error or a value, never an overrun.
    const std::string big(5000, '7');
    // The two runs of quotes differ in parity: 3000 quotes are an opening one, 1499 doubled pairs
    // and a closing one, while 3001 leave the literal open.
    const std::string cases[] = {
        "'" + big + "'",
        "'" + big,
        "\"" + big + "\"",
        "a" + std::string(5000, 'b'),
        big,
        "-" + big,
        big + "." + big,
        "." + big + "e-" + big,
        big + "e" + big,
        "0." + std::string(5000, '0') + "1e5000",
        "'" + std::string(4000, 'a') + "'x",
        "{x '" + std::string(4000, 'a') + "'}",
        "{d '" + big + "'}",
        "'" + big + "'ts",
        std::string(3000, '\''),
        std::string(3001, '\''),
    };
    for (const std::string& c : cases) {
        // 6000 is more than the 5000 characters of the long literals, so there the value can be
        // kept whole; the smaller limits force the overlong path.
        for (int maxLength : {1, 20, 254, 6000}) {
            Result r = scanChecked(c, maxLength, maxLength < LX_MIN_VALUE ? LX_MIN_VALUE : maxLength,
                                   0, 7, 1);
            EXPECT_TRUE(r.ended);
            // The count includes the end token, so a long literal that broke up into many pieces
            // would fail here.
            EXPECT_LE(r.tokens, 4) << c.substr(0, 20) << " max " << maxLength;
        }
    }
}

}  // namespace
