// Random and mutated texts through every date, time, timestamp, TimeVal and
// interval reader. Each text lies in a heap block of exactly its length, so a
// read past its end is caught by the address checker. What a reader accepts
// must be a valid value that prints and reads back to itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "ut/src/utdate.h"
#include "ut/src/utdtfmt.h"

namespace {

// Each text goes through all five readers in one round, and the run must end with more than 500
// acceptances for each of them.
constexpr int kTexts = 120000;

// Texts each reader accepted, so that the run is known to reach past the errors.
int accepted[5];

// These starting texts follow the shapes the readers know, so a text with one to four edits often
// still parses or fails deep inside a reader rather than at its first character.
const char* const kStreams[] = {
    "01/05/96", "01-05-96", "05/JAN/96", "05-jan-96", "01/05/1996", "01-05-1996", "1996/01/05",
    "1996-01-05", "05/JAN/1996", "05-JAN-1996", "05.01.1996", "1752-09-14", "9999-12-31", "0001-01-01",
    "10:20:30.123", "10:20:30", "10:20", "10", "12:30:00.5 pm", "12:00:00 AM", "01:05 pm", "12 am",
    "PM 01:02:03.45678", "am 11:59:59", "pm 12:00", "AM 00", "24:00:00", "  1996-01-05 10:20:30.123",
    "01/05/96 12:00:00 pm", "96/01/05 00:00:00 5", "105/06/15 12:00:00", "2106/02/07 06:28:14",
    "1-2:3:4", "-24855-3:14:8", "1:30", "0-0:0:0",
};

// Users of this array take its size less one, which leaves out the terminating NUL. No generated
// text therefore holds a NUL, and the C-string readers see the same whole text as the view
// readers.
const char kAlphabet[] = "0123456789/-.: :aApPmMjJaAnNdDeEcCxX\t+'y";

struct Heap {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::string_view view() const { return {bytes.get(), size}; }
};

// The terminated form adds one byte for the C-string readers but leaves it out of size, so view()
// gives the same text either way. An empty unterminated text becomes a block of zero bytes.
Heap exact(const std::string& s, bool terminated) {
    Heap h{std::unique_ptr<char[]>(new char[s.size() + (terminated ? 1 : 0)]), s.size()};
    std::memcpy(h.bytes.get(), s.data(), s.size());
    if (terminated) h.bytes[s.size()] = '\0';
    return h;
}

class Fuzzer {
public:
    std::string next() {
        // One text in four is built from nothing, 0 to 25 characters long; the others are edited
        // starting texts.
        if (rng_() % 4 == 0) {
            std::string s(rng_() % 26, ' ');
            for (char& c : s) c = kAlphabet[rng_() % (sizeof kAlphabet - 1)];
            return s;
        }
        std::string s = kStreams[rng_() % (sizeof kStreams / sizeof kStreams[0])];
        for (int n = 1 + static_cast<int>(rng_() % 4); n > 0; --n) mutate(s);
        return s;
    }
    // Both ends are included, so pick(-1, 12) has 14 outcomes. The caller must pass lo no greater
    // than hi.
    int pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }

private:
    void mutate(std::string& s) {
        char c = kAlphabet[rng_() % (sizeof kAlphabet - 1)];
        // Position 0 stands in for an empty text, which avoids a remainder by zero and is still a
        // valid place to insert or to copy from.
        std::size_t at = s.empty() ? 0 : rng_() % s.size();
        switch (rng_() % 5) {
        case 0: if (!s.empty()) s[at] = c; break;
        case 1: s.insert(s.begin() + static_cast<long>(at), c); break;
        case 2: if (!s.empty()) s.erase(at, 1); break;
        case 3: s.resize(at); break;
        // Repeats up to five of the text's own characters at its end; substr stops at the end of
        // the text by itself.
        default: s += s.substr(at, rng_() % 6); break;
        }
    }
    // The fixed seed gives the same random sequence on each run, so a failing text can be met
    // again.
    std::mt19937 rng_{20261217u};
};

// A truncation warning still delivers a value, so it counts as acceptance and has to pass the same
// checks.
bool parsed(int rc) { return rc == 0 || rc == ERR_DATA_CVT_TRUNCATED; }

void checkDate(Fuzzer& fz, std::string_view text) {
    // Half the calls let the reader find the format; the rest name one, including the out-of-range
    // numbers -1 and 12, which must be refused without harm.
    int format = fz.pick(0, 1) ? UT_DATE_FORMAT_ANY : fz.pick(-1, 12);
    // -7 is not a valid day number, so finding it unchanged after an error proves that the reader
    // did not write its result.
    std::int32_t n = -7;
    int count = 0;
    int rc = utStrToDate(format, text, &n, &count);
    if (!parsed(rc)) {
        ASSERT_EQ(n, -7);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, static_cast<int>(text.size()));
        return;
    }
    ++accepted[0];
    ASSERT_EQ(utCheckDays(n), 0) << text;
    ASSERT_EQ(count, static_cast<int>(text.size())) << text;
    int y, m, d;
    ASSERT_EQ(utDaysToDate(n, &y, &m, &d, nullptr), 0);
    // The any-format choice names no layout to print in, so the year-first format 7 with its
    // four-digit year is used instead.
    int shown = format == UT_DATE_FORMAT_ANY ? 7 : format;
    char buf[16];
    ASSERT_EQ(utDateToStr(shown, y, m, d, buf, sizeof buf), 0);
    std::int32_t back = 0;
    ASSERT_EQ(utStrToDate(shown, std::string_view(buf, DateFormatTable[shown].width), &back, nullptr), 0)
        << text;
    ASSERT_EQ(back, n) << text;
}

void checkTime(Fuzzer& fz, std::string_view text) {
    int format = fz.pick(0, 1) ? UT_TIME_FORMAT_ANY : fz.pick(-1, 13);
    std::int32_t t = -7;
    int count = 0;
    int rc = utStrToTime(format, text, &t, &count);
    if (!parsed(rc)) {
        ASSERT_EQ(t, -7);
        ASSERT_LE(count, static_cast<int>(text.size()));
        return;
    }
    ++accepted[1];
    ASSERT_EQ(utCheckTime(t), 0) << text;
    ASSERT_EQ(count, static_cast<int>(text.size())) << text;
    int h, m, s;
    std::int32_t rest;
    ASSERT_EQ(utTimeToHms(t, &h, &m, &s, &rest), 0);
    char buf[16];
    // Format 0 prints three fraction digits, as many as the readers keep, so the 12 characters
    // lose nothing of an accepted time.
    ASSERT_EQ(utTimeToStr(0, h, m, s, rest, buf, sizeof buf), 0);
    std::int32_t back = -1;
    ASSERT_EQ(utStrToTime(0, std::string_view(buf, 12), &back, nullptr), 0) << text;
    ASSERT_EQ(back, t) << text;
}

void checkTs(Fuzzer& fz, std::string_view text) {
    PackedDecimal ts{};
    int count = 0;
    const bool any = fz.pick(0, 1);
    int rc = utStrToTs(any ? UT_DATE_FORMAT_ANY : fz.pick(-1, 12), any ? UT_TIME_FORMAT_ANY : fz.pick(-1, 13),
                       text, &ts, &count);
    // The count is checked before the result code, because it must stay within the text on errors
    // too.
    ASSERT_LE(count, static_cast<int>(text.size()));
    if (!parsed(rc)) return;
    ++accepted[2];
    ASSERT_EQ(count, static_cast<int>(text.size())) << text;
    int y, mo, d, h, mi, s;
    std::int32_t ns;
    ASSERT_EQ(utTsToParts(&ts, &y, &mo, &d, &h, &mi, &s, &ns), 0) << text;
    PackedDecimal back{};
    ASSERT_EQ(utPartsToTs(y, mo, d, h, mi, s, ns, &back), 0) << text;
    // Compares by decimal value. Splitting rounds to whole milliseconds and the reader keeps no
    // finer fraction, so building the value again from its parts must give the same number.
    ASSERT_EQ(utDecCmp(&ts, &back), 0) << text;
}

// The pattern also lies in a block of its exact length, so reading past its end is caught as well.
// Every output but the count is null, which the parser has to accept.
void checkPattern(std::string_view text, const std::string& pattern) {
    Heap p = exact(pattern, false);
    int count = 0;
    int rc = utParsePattern(p.view(), text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &count);
    ASSERT_LE(count, static_cast<int>(text.size()));
    if (parsed(rc)) {
        ASSERT_EQ(count, static_cast<int>(text.size()));
    }
}

void checkTimeVal(const Heap& text) {
    TimeVal tv{5, 5};
    int rc = proc_str_to_time(&tv, text.bytes.get(), 0);
    ASSERT_TRUE(rc == 0 || rc == ERR_INVALID_TIMESTAMP_FORMAT) << text.view();
    // A text can be accepted and still yield the invalid mark -1. Such a value is left out of the
    // round trip, just like an error, but both must have replaced the starting 5.
    if (rc || tv.sec == -1) {
        ASSERT_EQ(tv.sec, -1);
        return;
    }
    ++accepted[3];
    char buf[UT_TIMEVAL_TEXT_SIZE];
    ASSERT_EQ(proc_time_to_str(tv, buf, 0), 0);
    TimeVal back{1, 1};
    ASSERT_EQ(proc_str_to_time(&back, buf, 0), 0) << buf;
    ASSERT_EQ(utTimeValSeconds(back), utTimeValSeconds(tv)) << text.view() << " -> " << buf;
    ASSERT_EQ(back.usec, tv.usec);
}

void checkInterval(const Heap& text) {
    Interval v = 5;
    int rc = proc_str_to_intervl(&v, text.bytes.get());
    ASSERT_TRUE(rc == 0 || rc == ERR_INVALID_DATETIME_INTERVAL) << text.view();
    if (rc) {
        // A refused interval sets the result to 0, unlike the date and time readers, which leave
        // theirs alone.
        ASSERT_EQ(v, 0);
        return;
    }
    ++accepted[4];
    char buf[UT_INTERVAL_TEXT_SIZE];
    ASSERT_EQ(proc_intervl_to_str(v, buf), 0);
    Interval back = 1;
    ASSERT_EQ(proc_str_to_intervl(&back, buf), 0) << buf;
    ASSERT_EQ(back, v) << buf;
}

}  // namespace

TEST(UtDateFuzz, ReadersStayInBoundsAndAcceptOnlyValidValues) {
    const char* tz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the text that getenv returned; afterwards
    // the old pointer serves only to tell whether TZ was set.
    std::string oldTz = tz ? tz : "";
    // UTC has no clock changes, so no local time is skipped or repeated and the result does not
    // hang on the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();

    Fuzzer fz;
    for (int i = 0; i < kTexts; ++i) {
        std::string s = fz.next();
        Heap text = exact(s, false);
        Heap cText = exact(s, true);
        checkDate(fz, text.view());
        checkTime(fz, text.view());
        checkTs(fz, text.view());
        std::string pattern = fz.pick(0, 1) ? DateFormatTable[fz.pick(0, 10)].pattern
                                            : TimeFormatTable[fz.pick(0, 11)].pattern;
        // One pattern in four is itself a generated text, which brings in unknown letters and odd
        // runs that the format tables do not have.
        if (fz.pick(0, 3) == 0) pattern = fz.next();
        checkPattern(text.view(), pattern);
        checkTimeVal(cText);
        checkInterval(cText);
        // A failed ASSERT leaves only the helper it stands in, so the loop has to look for it.
        // Breaking instead of returning lets the time zone be restored below.
        if (HasFatalFailure()) break;
    }

    for (int r = 0; r < 5; ++r) EXPECT_GT(accepted[r], 500) << "reader " << r;

    // An unset TZ and an empty one mean different things to the C library, so each is restored as
    // it was.
    if (tz) setenv("TZ", oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
