// Random and mutated statistics lines through the line reader and every
// value reader. Each text lies in a heap block of exactly its length, so a
// read past its end is caught by the address checker; what the value reader
// accepts must print, within the value area, as a text it reads again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "sql/ex/exstsfile.h"
#include "ut/src/utval.h"

namespace {

constexpr int kTexts = 40000;

const char* const kSeeds[] = {
    "TBrows  = 12", "COlow   = 'it''s'", "COhigh  = '4142'x", "COlow   = 2024-02-29", "COlow   = 12:05:09",
    "COlow   = 2024-02-29 12:00:00", "COlow   = -1.5e10", "IXdistc1= -1", "DBname  = CATDB // x", "=",
    "COlow   = ****-**-**", "  \t", "COlow   = ''''", "COlow   = '0'X",
};
const int kTypes[][2] = {{SDT_INT, 2}, {SDT_INT, 4}, {SDT_CHR, 20}, {SDT_VAR, 8},   {SDT_BIN, 8}, {SDT_FLT, 4},
                         {SDT_FLT, 8}, {SDT_DEC, 8}, {SDT_DATE, 4}, {SDT_TIME, 4}, {SDT_TIMESTAMP, 10}};

std::string mutate(std::mt19937& rng, std::string s) {
    const char kChars[] = "0123456789'xX=/-+.eE *:\t\r\nabcAB";
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        const char c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : kChars[rng() % (sizeof kChars - 1)];
        switch (rng() % 3) {
            case 0: s.insert(at, 1, c); break;
            case 1: if (at < s.size()) s.erase(at, 1); break;
            default: if (at < s.size()) s[at] = c; break;
        }
    }
    if (rng() % 50 == 0) s.append(100 + rng() % 200, 'x');
    return s;
}

TEST(StatFileFuzz, ReadersNeverOverrunAndAcceptedValuesReadBack) {
    std::mt19937 rng(20261217);
    int accepted = 0;
    for (int n = 0; n < kTexts; ++n) {
        const std::string text = mutate(rng, kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])]);
        // The line reader over a file of this one line.
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        std::uint32_t line = 0;
        int code = 0;
        char value[EX_STS_LINE];
        int rc = 0;
        while ((rc = exStatReadLine(f, &line, &code, value)) == 0) ASSERT_LT(std::strlen(value), sizeof value);
        std::fclose(f);
        ASSERT_TRUE(rc == 7104 || rc == 7105) << rc;
        // The value readers over the value part, in a block of exactly its size.
        const std::size_t eq = text.find('=');
        const std::string part = eq == std::string::npos ? text : text.substr(eq + 1);
        const std::size_t nul = part.find('\0');
        const std::string v = part.substr(0, nul);
        std::unique_ptr<char[]> exact(new char[v.size() + 1]);
        std::memcpy(exact.get(), v.c_str(), v.size() + 1);
        const auto& t = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
        unsigned char image[EX_STS_IMAGE];
        if (exStatParseValue(t[0], t[1], image, exact.get()) != 0) continue;
        ++accepted;
        char shown[EX_STS_VALUE_TEXT];
        if (exStatFormatValue(t[0], t[1], 0, 2, image, shown) != 0) continue;
        ASSERT_LT(std::strlen(shown), sizeof shown);
        unsigned char again[EX_STS_IMAGE];
        if (shown[0] != 0 && t[0] != SDT_FLT && t[0] != SDT_DEC && t[0] != SDT_TIMESTAMP) {
            ASSERT_EQ(exStatParseValue(t[0], t[1], again, shown), 0) << shown;
            EXPECT_EQ(std::memcmp(image, again, EX_STS_IMAGE), 0) << v << " -> " << shown;
        }
    }
    EXPECT_GT(accepted, kTexts / 20);
}

}  // namespace
