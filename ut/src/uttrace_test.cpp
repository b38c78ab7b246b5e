/*
 * Drives the trace calls through a sink that records what it receives, then compares the recorded
 * chunks and the returned counts with worked values. The sink and the version stamp are
 * process-wide state, so the fixture installs its own sink before a test and puts back no sink and
 * the SQL stamp afterwards. The banner tests read their text from a buffer or from captured
 * standard error, because the banner does not pass through the sink.
 */
#include "ut/src/uttrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Chunks are kept apart so that a test can check where a text was split as well as what it adds up
// to.
struct Capture {
    std::vector<std::string> chunks;
    std::string all() const {
        std::string s;
        for (const auto& p : chunks) s += p;
        return s;
    }
};

void captureSink(const char* text, std::size_t len, void* ctx) {
    // Every chunk must be terminated right after its length.
    EXPECT_EQ(text[len], '\0');
    // The bytes must be copied here: the text lies in a local buffer of the delivering function,
    // which the next chunk overwrites.
    static_cast<Capture*>(ctx)->chunks.emplace_back(text, len);
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { utSetTraceSink(captureSink, &cap); }
    void TearDown() override {
        // The sink holds a pointer to cap, so it has to be removed before the fixture object goes
        // away.
        utSetTraceSink(nullptr, nullptr);
        utSetVersionStamp(UT_STAMP_VERSION, UT_STAMP_DATE, UT_STAMP_TIME_SQL);
    }
    Capture cap;
};

TEST(TraceNoSink, HasNoEffectAndReturnsNormally) {
    utSetTraceSink(nullptr, nullptr);
    // "3 lines\n" has 8 characters; the count comes from the formatting, so it is the same with no
    // sink installed.
    EXPECT_EQ(utTrace("%d lines\n", 3), 8);
    EXPECT_EQ(utTraceText("text\n"), 0);
    utIdle();
}

TEST_F(TraceTest, FormatsAndPassesLineFeedsUnchanged) {
    EXPECT_EQ(utTrace("a%db\nc\n\n", 5), 7);
    ASSERT_EQ(cap.chunks.size(), 1u);
    EXPECT_EQ(cap.chunks[0], "a5b\nc\n\n");
}

TEST_F(TraceTest, LongFormattedTextIsCutAt255) {
    std::string big(600, 'x');
    // Formatting reports the 600 characters it wanted to write, and utTrace lowers that to the 255
    // that fit beside the terminator.
    EXPECT_EQ(utTrace("%s", big.c_str()), 255);
    EXPECT_EQ(cap.all(), std::string(255, 'x'));
}

TEST_F(TraceTest, NullInputsAreHarmless) {
    EXPECT_EQ(utTrace(nullptr), 0);
    EXPECT_EQ(utTraceText(nullptr), 0);
    EXPECT_EQ(utTraceText(""), 0);
    EXPECT_TRUE(cap.chunks.empty());
}

TEST_F(TraceTest, LongTextIsDeliveredInBoundedChunks) {
    struct Case {
        std::size_t len;
        std::size_t chunks;
    };
    // A chunk carries 1791 bytes plus its terminator, so 1792 splits into 1791 + 1 and 5000 into
    // 1791 + 1791 + 1418.
    for (Case c : {Case{10, 1}, Case{1791, 1}, Case{1792, 2}, Case{5000, 3}}) {
        cap.chunks.clear();
        std::string text;
        for (std::size_t i = 0; i < c.len; ++i) text += (i % 50 == 49) ? '\n' : char('a' + i % 26);
        EXPECT_EQ(utTraceText(text.c_str()), 0);
        EXPECT_EQ(cap.chunks.size(), c.chunks) << c.len;
        for (const auto& p : cap.chunks) EXPECT_LE(p.size(), 1791u);
        EXPECT_EQ(cap.all(), text);
    }
}

TEST_F(TraceTest, SetterReturnsPreviousSink) {
    EXPECT_EQ(utSetTraceSink(utTraceSinkStderr, nullptr), &captureSink);
    EXPECT_EQ(utSetTraceSink(captureSink, &cap), &utTraceSinkStderr);
}

TEST_F(TraceTest, FileSinkWritesTheText) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The fixture's sink is replaced for the rest of this test; nothing may trace between the
    // fclose below and TearDown, as the closed stream is still the context.
    utSetTraceSink(utTraceSinkFile, f);
    utTrace("Count = %d\n", 8);
    utTraceText("end\n");
    // A stdio stream needs a repositioning between writing and reading, and the reading has to
    // start at the first byte.
    std::rewind(f);
    char buf[64] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "Count = 8\nend\n");
}

TEST_F(TraceTest, VersionBannerPerLibrary) {
    char buf[UT_VERSION_TEXT_MAX];
    // The fixed parts take 24 characters including the line feed, and the fields 11 + 11 + 8,
    // which makes 54.
    EXPECT_EQ(utVersionText(buf), 54);
    EXPECT_STREQ(buf, "VER: [090195-0105], DATE: Dec  3 1996, TIME: 12:09:24\n");
    utSetVersionStamp(nullptr, nullptr, UT_STAMP_TIME_ENGINE);
    utVersionText(buf);
    EXPECT_STREQ(buf, "VER: [090195-0105], DATE: Dec  3 1996, TIME: 10:40:27\n");

    // Capturing has to start before utVersion, which writes straight to stderr.
    testing::internal::CaptureStderr();
    utSetVersionStamp(UT_STAMP_VERSION, UT_STAMP_DATE, UT_STAMP_TIME_API);
    utVersion();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VER: [090195-0105], DATE: Dec  3 1996, TIME: 10:09:41\n");
}

TEST_F(TraceTest, OversizedStampNeverRunsPastTheBuffer) {
    std::string huge(500, 'Z');
    utSetVersionStamp(huge.c_str(), huge.c_str(), huge.c_str());
    // The 16 extra bytes are a guard zone: they keep their '#' only if the formatting stays within
    // UT_VERSION_TEXT_MAX. Three fields cut to 12 characters plus 24 fixed ones give 60, and 61
    // bytes with the terminator.
    char buf[UT_VERSION_TEXT_MAX + 16];
    std::memset(buf, '#', sizeof buf);
    int n = utVersionText(buf);
    EXPECT_LT(n, static_cast<int>(UT_VERSION_TEXT_MAX));
    EXPECT_EQ(std::strlen(buf), static_cast<std::size_t>(n));
    EXPECT_EQ(std::string(buf), "VER: [ZZZZZZZZZZZZ], DATE: ZZZZZZZZZZZZ, TIME: ZZZZZZZZZZZZ\n");
    for (std::size_t i = UT_VERSION_TEXT_MAX; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
}

}  // namespace
