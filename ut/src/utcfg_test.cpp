/*
 * Runs the configuration file routines on real files in a scratch Windows directory and compares
 * return codes, values and file bytes. Many tests are tables of cases: a loop writes the file,
 * opens a handle at a section, makes the call and checks the result, with the case's key or line
 * as the failure message. The read tests share the text made by fixture() through CfgTest, while
 * the tests of line ends, lists and failures write small files of their own. Write failures are
 * produced by swapping the table of file operations for doubles, steered by two globals, so the
 * table must be put back before the next test runs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/plfile.h"
#include "testutil/tutempdir.h"
#include "ut/src/utcfg.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"

namespace {

// A section in lower case with comments, a continued journal list and keys
// that are wrong in the ways a hand-edited file can be.
std::string fixture(const std::string& dataDir) {
    // The order of the lines matters. db_nbufs is 77 in [other], 120 first in [demo] and 999 last
    // in [demo], so a read that strays out of its section or takes a later duplicate returns a
    // wrong number. The indented c.jnl must directly follow db_jnfil because it continues that
    // list. The db_long line passes 255 characters through its 300 x's.
    return "; databases of this machine\n"
           "[other]\n"
           "db_nbufs = 77\n"
           "db_jnfil = x.jnl\n"
           "\n"
           "[demo]   ; the demo database\n"
           "db_dbdir = " + dataDir + "   ; where its files live\n"
           "db_nbufs = 120 ; buffers\n"
           "db_ntran=30\n"
           "db_lcode = abc\n"
           "db_gcchk = 0\n"
           "db_big = 70000\n"
           "db_huge = 99999999999\n"
           "db_mixed = 12abc\n"
           "db_neg = -5\n"
           "db_noeq 5\n"
           "DB_TMIFM = hh:mm:ss tt   ; time input\n"
           "db_daifm = 'mm/dd/yy'\n"
           "db_jnfil = a.jnl, b.jnl\n"
           "   c.jnl\n"
           "db_bbfil = /abs/demo.bb\n"
           "db_rtime = 96/01/05 10:20:30\n"
           "db_itv = 1-2:3:4\n"
           "FILE1 = f1.dat 300\n"
           "db_usrid =\n"
           "db_long = " + std::string(300, 'x') + "\n"
           "db_nbufs = 999\n"
           "[last]\n"
           "db_x = 1\n";
}

// Gives each test a fresh copy of the fixture text and a handle already open at [demo]. Tests that
// need another section or mode open a second handle beside cf.
class CfgTest : public ::testing::Test {
protected:
    // The file has to be written before the open, because the open itself looks for the section.
    // dataDir is just a path inside the scratch directory; no test creates it, since the resulting
    // paths are compared as text. Asking for "DEMO" while the header says [demo] also covers the
    // case-blind section match.
    void SetUp() override {
        dataDir = win.dir().path() + "/data";
        text = fixture(dataDir);
        win.dir().write("qvconfig.ini", text);
        ASSERT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r"), RTN_OK);
    }
    // GoogleTest also calls this when SetUp stops at its assertion; closing a handle that is not
    // open returns RTN_OK, so no check is needed first.
    void TearDown() override { proc_file_close(&cf); }
    std::string file() const { return win.dir().read("qvconfig.ini"); }

    // Declared before the handle and destroyed after TearDown, so the directory still exists when
    // the file is closed.
    TuWinDirScope win;
    std::string dataDir, text;
    ConfigFile cf{};
};

// Covers the three outcomes of an integer read: the number found, the built-in default for a
// missing key, and an error with its detail text. A key that is present but malformed must report
// an error and not fall back to the default, as DB_LCODE shows: its default is 1, yet "abc" gives
// ERR_CFG_INT_TYP.
TEST_F(CfgTest, IntegersWithDefaultsAndChecks) {
    struct Case { const char* key; int kind, size, rc; std::int32_t value; const char* err; };
    // Range depends on the width asked for: 70000 fits 4 bytes but exceeds 32767, so the same key
    // fails with size 2, and 99999999999 exceeds even 4 bytes. An empty value as in DB_USRID
    // counts as a bad integer, not as a missing key. "DB_NBUFS ignored" shows that the keyword
    // ends at its first blank. For an unknown kind the detail is the kind in decimal, 0x1234 being
    // 4660.
    const Case cases[] = {
        {"DB_NBUFS", CFG_INT, 4, RTN_OK, 120, ""},       // the first line in the section wins
        {"db_nbufs", CFG_INT, 2, RTN_OK, 120, ""},       // keys match in any case
        {"DB_NBUFS ignored", CFG_INT, 1, RTN_OK, 120, ""},
        {"DB_NBUFS", CFG_INT2, 4, RTN_OK, 120, ""},
        {"DB_NTRAN", CFG_INT, 2, RTN_OK, 30, ""},
        {"DB_GCCHK", CFG_INT, 2, RTN_OK, 0, ""},
        {"DB_NEG", CFG_INT, 4, RTN_OK, -5, ""},
        {"DB_BIG", CFG_INT, 4, RTN_OK, 70000, ""},
        {"DB_NJNLB", CFG_INT, 4, RTN_OK, 32, ""},        // missing: built-in default
        {"DB_PTNUM", CFG_INT, 2, RTN_OK, 23000, ""},
        {"DB_LCODE", CFG_INT, 4, ERR_CFG_INT_TYP, 0, ", keyword DB_LCODE, value abc"},
        {"DB_MIXED", CFG_INT, 4, ERR_CFG_INT_TYP, 0, ", keyword DB_MIXED, value 12abc"},
        {"DB_HUGE", CFG_INT, 4, ERR_CFG_INT_TYP, 0, ", keyword DB_HUGE, value 99999999999"},
        {"DB_BIG", CFG_INT, 2, ERR_CFG_INT_TYP, 0, ", keyword DB_BIG, value 70000"},
        {"DB_USRID", CFG_INT, 4, ERR_CFG_INT_TYP, 0, ", keyword DB_USRID, value "},
        {"DB_SVADR", CFG_INT, 4, ERR_NO_DEF_CFG, 0, ", keyword DB_SVADR"},  // no default
        {"DB_NB", CFG_INT, 4, ERR_NO_DEF_CFG, 0, ", keyword DB_NB"},        // no prefix match
        {"DB_NBUFS", CFG_INT, 3, ERR_CFG_LEN_INC, 0, ""},
        {"DB_NOEQ", CFG_INT, 4, ERR_INV_KEYWRD, 0, "DB_NOEQ"},
        {"DB_LONG", CFG_TEXT, 0, ERR_INV_KEYWRD, 0, "DB_LONG"},  // line over 255 characters
        {"DB_NBUFS", 0x1234, 4, ERR_NO_CFG_TYP, 0, "4660 "},
        {"", CFG_INT, 4, ERR_INV_KEYWRD, 0, ""},
        {"DB_A=B", CFG_INT, 4, ERR_INV_KEYWRD, 0, ""},
    };
    for (const Case& c : cases) {
        // The 0xEE filler makes stray writes visible: bytes beyond the requested size must still
        // hold it after the call.
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        char err[CFG_ERRTEXT_SIZE] = "";
        EXPECT_EQ(proc_get_para(&cf, err, c.key, out, c.kind, c.size), c.rc) << c.key;
        EXPECT_STREQ(err, c.err) << c.key;
        if (c.rc != RTN_OK) continue;
        // Rebuilds the number from its bytes, low byte first, by the width of the case. For 23000
        // in 2 bytes, out holds 0xD8 and 0x59, and 216 + 89 * 256 = 23000. The cast to int16_t
        // restores the sign of a 2-byte value, and the top byte is made unsigned before the shift
        // so that it does not shift into the sign bit of an int.
        std::int32_t v = c.size == 1 ? std::int32_t{out[0]}
                       : c.size == 2 ? std::int32_t{static_cast<std::int16_t>(out[0] | out[1] << 8)}
                                     : static_cast<std::int32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                                                 static_cast<std::uint32_t>(out[3]) << 24);
        EXPECT_EQ(v, c.value) << c.key;
        for (int i = c.size; i < 4; ++i) EXPECT_EQ(out[i], 0xEE) << c.key << " wrote past its size";
    }
    // One character more than CFG_MAX_NAME allows. The null errText also checks that an error can
    // be reported without a buffer for its detail.
    std::string key80(80, 'K');
    std::int32_t v;
    EXPECT_EQ(proc_get_para(&cf, nullptr, key80.c_str(), &v, CFG_INT, 4), ERR_INV_KEYWRD);
}

// Separates the two text kinds on one line: CFG_TEXT stops at the first blank and yields
// "hh:mm:ss", while CFG_LINE goes on to the comment and drops the blanks before it, yielding
// "hh:mm:ss tt".
TEST_F(CfgTest, Texts) {
    struct Case { const char* key; int kind, size, rc; std::string value; };
    // The size includes the closing NUL. "hh:mm:ss tt" has 11 characters, so 12 bytes are just
    // enough and 11 give ERR_CFG_TOO_LONG instead of a cut text. Size 0 sets no bound. Quotes
    // around a value are kept as part of it.
    const Case cases[] = {
        {"DB_DBDIR", CFG_TEXT, 80, RTN_OK, dataDir},
        {"DB_TMIFM", CFG_TEXT, 40, RTN_OK, "hh:mm:ss"},
        {"DB_TMIFM", CFG_LINE, 40, RTN_OK, "hh:mm:ss tt"},
        {"DB_TMIFM", CFG_LINE, 0, RTN_OK, "hh:mm:ss tt"},
        {"DB_TMIFM", CFG_LINE, 12, RTN_OK, "hh:mm:ss tt"},
        {"DB_TMIFM", CFG_LINE, 11, ERR_CFG_TOO_LONG, ""},
        {"DB_DAIFM", CFG_TEXT, 40, RTN_OK, "'mm/dd/yy'"},
        {"DB_USRID", CFG_TEXT, 40, RTN_OK, ""},            // empty is a value
        {"DB_FODIR", CFG_TEXT, 40, ERR_NO_DEF_CFG, ""},
    };
    for (const Case& c : cases) {
        char out[300];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(proc_get_para(&cf, nullptr, c.key, out, c.kind, c.size), c.rc) << c.key << " " << c.size;
        if (c.rc == RTN_OK) {
            EXPECT_EQ(std::string(out), c.value) << c.key;
        } else {
            // The first byte still holds the 0x5A filler, so a failed read has not begun to write
            // its result, not even an empty string.
            EXPECT_EQ(out[0], 0x5A) << c.key;
        }
    }
}

// Checks how names become full paths: a relative name is put under DB_DBDIR, an absolute one stays
// as it is, and a missing file key gets the upper-case section name with the ending of its kind.
TEST_F(CfgTest, FilePathsAndLists) {
    struct Case { const char* key; int kind; std::string path; };
    const Case cases[] = {
        {"DB_DBFIL", CFG_DBFIL, dataDir + "/DEMO.DB"},   // missing: section name under DB_DBDIR
        {"DB_BBFIL", CFG_BBFIL, "/abs/demo.bb"},          // a full path is kept
        {"DB_TPFIL", CFG_TPFIL, dataDir + "/DEMO.TMP"},
    };
    for (const Case& c : cases) {
        char out[80];
        EXPECT_EQ(proc_get_para(&cf, nullptr, c.key, out, c.kind, 80), RTN_OK) << c.key;
        EXPECT_EQ(std::string(out), c.path) << c.key;
    }

    CfgPathNum rec;
    // The line "f1.dat 300" is split into a name, which is joined to DB_DBDIR like other file
    // names, and the number behind it.
    ASSERT_EQ(proc_get_para(&cf, nullptr, "FILE1", &rec, CFG_PATH_NUM, 80), RTN_OK);
    EXPECT_EQ(std::string(rec.path), dataDir + "/f1.dat");
    EXPECT_EQ(rec.number, 300);
    // The file keys keep their case.
    EXPECT_EQ(proc_get_para(&cf, nullptr, "file1", &rec, CFG_PATH_NUM, 80), ERR_NO_DEF_CFG);

    // Two names and a third alone on the next line; the line after is a key.
    char names[CFG_MAX_JNFIL][80];
    // The filler shows where the list ends: no count is returned, and the entry after the last
    // name read must stay untouched.
    std::memset(names, 0x5A, sizeof names);
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_JNFIL", names, CFG_JNFIL, 0), RTN_OK);
    EXPECT_EQ(std::string(names[0]), dataDir + "/a.jnl");
    EXPECT_EQ(std::string(names[1]), dataDir + "/b.jnl");
    EXPECT_EQ(std::string(names[2]), dataDir + "/c.jnl");
    EXPECT_EQ(names[3][0], 0x5A);

    // A second handle on the same file, while cf is still open at [demo]. "Last" is stored as
    // "LAST", which is where the default name LAST.JNL gets its capitals.
    ConfigFile last{};
    ASSERT_EQ(proc_file_open(&last, nullptr, "Last", "r"), RTN_OK);
    ASSERT_EQ(proc_get_para(&last, nullptr, "DB_JNFIL", names, CFG_JNFIL, 0), RTN_OK);
    EXPECT_STREQ(names[0], "LAST.JNL");  // no DB_DBDIR: the name as it stands
    EXPECT_EQ(proc_file_close(&last), RTN_OK);
}

TEST_F(CfgTest, TimesAndIntervals) {
    // Starts at 1 and 1 so that a zero found later must have been written by the call; a missing
    // time is a success that stores 0, not an error.
    TimeVal tv{1, 1};
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_RTIME", &tv, CFG_TIME, 8), RTN_OK);
    // From 1970 to 1996-01-05 there are 9500 days, and 9500 * 86400 = 820800000; 10:20:30 adds
    // 37230 seconds. The two-digit year 96 is thus read as 1996.
    EXPECT_EQ(tv.sec, 820837230);  // 1996-01-05 10:20:30 as universal time
    EXPECT_EQ(tv.usec, 0);
    tv = {1, 1};
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_BKTIM", &tv, CFG_TIME, 8), RTN_OK);
    EXPECT_EQ(tv.sec, 0);
    EXPECT_EQ(tv.usec, 0);

    std::int32_t iv = 7;
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_ITV", &iv, CFG_INTERVAL, 4), RTN_OK);
    // "1-2:3:4" is 1 day, 2 hours, 3 minutes and 4 seconds: 86400 + 7200 + 180 + 4 = 93784.
    EXPECT_EQ(iv, 93784);
    iv = 7;
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_BKITV", &iv, CFG_INTERVAL, 4), RTN_OK);
    EXPECT_EQ(iv, 0);
}

// Fixes where a journal list goes on and where it stops. Following lines add names, several per
// line if need be; comment and blank lines are passed over, and a section header ends the list.
// Path records are tested in the same table because they need the same setup.
TEST(CfgLists, JournalNamesAndPathRecords) {
    struct Case { std::string line; int kind, rc, count; };
    // The limits are met exactly and then passed by one: 8 names fill the list and a ninth fails
    // the read as a whole. A name of 80 characters needs 81 bytes with its NUL and does not fit an
    // 80-byte entry. In a path record a missing number reads as 0, but "12x" is refused and a
    // missing path counts as a missing key.
    const Case cases[] = {
        {"db_jnfil = a b\n; a comment between\n\nc\nd e\n", CFG_JNFIL, RTN_OK, 5},
        {"db_jnfil = 1 2 3 4\n5 6 7 8\n", CFG_JNFIL, RTN_OK, 8},
        {"db_jnfil = 1 2 3 4\n5 6 7 8\n9\n", CFG_JNFIL, ERR_CFG_TOO_LONG, 0},
        {"db_jnfil = " + std::string(80, 'n') + "\n", CFG_JNFIL, ERR_CFG_TOO_LONG, 0},
        {"db_jnfil =\n", CFG_JNFIL, RTN_OK, 1},            // empty: the section's own name
        {"db_jnfil = a\n[next]\nb\n", CFG_JNFIL, RTN_OK, 1},
        {"F = /p/f 12x\n", CFG_PATH_NUM, ERR_CFG_INT_TYP, 0},
        {"F = /p/f\n", CFG_PATH_NUM, RTN_OK, 1},            // no page count: 0
        {"F =\n", CFG_PATH_NUM, ERR_NO_DEF_CFG, 0},
    };
    for (const Case& c : cases) {
        TuWinDirScope win;
        // The section has no DB_DBDIR, so names are taken as they stand and their own length alone
        // decides whether they fit.
        win.dir().write("qvconfig.ini", "[s]\n" + c.line);
        ConfigFile cf{};
        ASSERT_EQ(proc_file_open(&cf, nullptr, "S", "r"), RTN_OK);
        char out[CFG_MAX_JNFIL][80];
        // The count below stops at the first entry with an empty name, so entries the call does
        // not write must start out as zeros.
        std::memset(out, 0, sizeof out);
        const char* key = c.kind == CFG_JNFIL ? "DB_JNFIL" : "F";
        EXPECT_EQ(proc_get_para(&cf, nullptr, key, out, c.kind, 80), c.rc) << c.line;
        if (c.rc == RTN_OK && c.kind == CFG_JNFIL) {
            int n = 0;
            while (n < CFG_MAX_JNFIL && out[n][0]) ++n;
            EXPECT_EQ(n, c.count) << c.line;
        }
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    }
}

// Ties the table to the lookup and to the integer reads. The rows at 0, 27, 28 and 54 pin both
// ends and two neighbours in the middle, so a row added, dropped or moved is likely to show here.
TEST(CfgDefaults, TableRowsAndEveryDefault) {
    ASSERT_EQ(CFG_NUM_DEFAULTS, 55);
    EXPECT_STREQ(ConfigDefaults[0].key, "DB_SMODE");
    EXPECT_STREQ(ConfigDefaults[27].key, "DB_BFRSZ");
    EXPECT_STREQ(ConfigDefaults[28].key, "DB_BBFIL");
    EXPECT_STREQ(ConfigDefaults[54].key, "DB_KPINT");
    const ConfigDefaultRow* dtclt = utCfgFindDefault("DB_DTCLT");
    ASSERT_NE(dtclt, nullptr);
    // This row carries the value 300 but is not marked numeric, so the value must not serve as a
    // default; the loop below expects ERR_NO_DEF_CFG for it.
    EXPECT_EQ(dtclt->numeric, 0);
    EXPECT_EQ(dtclt->value, 300);

    // An empty section: every numeric key reads as its default, every other
    // key as required.
    TuWinDirScope win;
    win.dir().write("qvconfig.ini", "[EMPTY]\n");
    ConfigFile cf{};
    ASSERT_EQ(proc_file_open(&cf, nullptr, "empty", "r"), RTN_OK);
    int numeric = 0;
    for (const ConfigDefaultRow& row : ConfigDefaults) {
        // A start value that shows whether the call stored the default; otherwise a default could
        // pass unnoticed on leftover contents.
        std::int32_t v = -7;
        int rc = proc_get_para(&cf, nullptr, row.key, &v, CFG_INT, 4);
        if (row.numeric == 1) {
            ++numeric;
            EXPECT_EQ(rc, RTN_OK) << row.key;
            EXPECT_EQ(v, row.value) << row.key;
        } else {
            EXPECT_EQ(rc, ERR_NO_DEF_CFG) << row.key;
        }
    }
    // Guards the split of the 55 rows: 40 give a default and the other 15 are keys that must be
    // present. Changing a row's numeric flag requires changing this count.
    EXPECT_EQ(numeric, 40);
    std::int32_t v;
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_NBUFS", &v, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(v, 50);
    ASSERT_EQ(proc_get_para(&cf, nullptr, "DB_BFRSZ", &v, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);
}

// Follows one handle through failed and successful opens. Failures share the code ERR_CFG_NO_SEC,
// so openedPath is what tells a missing file, where it stays empty, from a file that opened but
// lacks the section.
TEST(CfgOpen, SectionsAndMissingFiles) {
    TuWinDirScope win;
    ConfigFile cf{};
    // No file: the handle stays closed and keys read as missing.
    EXPECT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r"), ERR_CFG_NO_SEC);
    EXPECT_STREQ(cf.openedPath, "");
    EXPECT_EQ(cf.path, win.dir().path() + "/qvconfig.ini");
    std::int32_t v;
    // Reading through a handle that never opened still yields built-in defaults, here 1 for
    // DB_LCODE, while a text key without a default is reported as missing.
    EXPECT_EQ(proc_get_para(&cf, nullptr, "DB_LCODE", &v, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(v, 1);
    char text[80];
    EXPECT_EQ(proc_get_para(&cf, nullptr, "DB_DBDIR", text, CFG_TEXT, 80), ERR_NO_DEF_CFG);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);

    win.dir().write("qvconfig.ini", "[alpha]\nx = 1\n[Beta]\n");
    // A file without the section: it opened, and is closed again.
    EXPECT_EQ(proc_file_open(&cf, nullptr, "GAMMA", "r"), ERR_CFG_NO_SEC);
    EXPECT_EQ(std::string(cf.openedPath), win.dir().path() + "/qvconfig.ini");
    EXPECT_EQ(cf.stream, nullptr);
    for (const char* name : {"ALPHA", "alpha", "BETA", "beta"}) {
        EXPECT_EQ(proc_file_open(&cf, nullptr, name, "r"), RTN_OK) << name;
        EXPECT_NE(cf.stream, nullptr);
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);  // closing twice is harmless
    }
    // The last name opened was "beta"; the handle keeps it in upper case and still holds it after
    // the close.
    EXPECT_STREQ(cf.section, "BETA");
    // An empty name, a name of 80 characters, an unknown mode and an absent file end in the same
    // code as a missing section.
    EXPECT_EQ(proc_file_open(&cf, nullptr, "", "r"), ERR_CFG_NO_SEC);
    EXPECT_EQ(proc_file_open(&cf, nullptr, std::string(80, 'A').c_str(), "r"), ERR_CFG_NO_SEC);
    EXPECT_EQ(proc_file_open(&cf, nullptr, "ALPHA", "q"), ERR_CFG_NO_SEC);
    EXPECT_EQ(proc_file_open(&cf, "other.ini", "ALPHA", "r"), ERR_CFG_NO_SEC);
}

// Compares the whole file after each write, so a change to a neighbouring line, comment or section
// fails the test as surely as a wrong value.
TEST_F(CfgTest, RewritesKeepCommentsSectionsAndBackup) {
    struct Case { const char* section; const char* key; int kind; const void* value; int size;
                  std::string oldLine, newLine; };
    const std::int32_t hundred = 100;
    const std::int16_t five = 5;
    CfgPathNum rec{};
    std::strcpy(rec.path, "/db/f1.dat");
    rec.number = 500;
    // A replaced line gets one blank after the value, then the old comment if there is one, which
    // is why "DB_NTRAN = 5 " ends in a blank. An added line has no such blank. The keyword is
    // written in upper case even when given as "db_tmifm". In [other] the new line goes behind the
    // blank line that closes the section, directly before [demo].
    const Case cases[] = {
        // replaced in place, comment kept behind the new value
        {"DEMO", "DB_NBUFS", CFG_INT, &hundred, 4, "db_nbufs = 120 ; buffers\n", "DB_NBUFS = 100 ; buffers\n"},
        {"DEMO", "db_tmifm", CFG_TEXT, "hh:mm", 0, "DB_TMIFM = hh:mm:ss tt   ; time input\n",
         "DB_TMIFM = hh:mm ; time input\n"},
        {"DEMO", "DB_NTRAN", CFG_INT, &five, 2, "db_ntran=30\n", "DB_NTRAN = 5 \n"},
        {"DEMO", "FILE1", CFG_PATH_NUM, &rec, 84, "FILE1 = f1.dat 300\n", "FILE1 = /db/f1.dat 500 \n"},
        // missing in a middle section: added before the next section
        {"OTHER", "DB_NTRAN", CFG_INT, &five, 2, "\n[demo]", "\nDB_NTRAN = 5\n[demo]"},
        // missing in the last section: appended at the end
        {"LAST", "DB_NTRAN", CFG_INT, &five, 2, "db_x = 1\n", "db_x = 1\nDB_NTRAN = 5\n"},
    };
    for (const Case& c : cases) {
        // Restores the starting text, since each case expects exactly one change against it.
        win.dir().write("qvconfig.ini", text);
        ConfigFile h{};
        ASSERT_EQ(proc_file_open(&h, nullptr, c.section, "r+"), RTN_OK) << c.key;
        ASSERT_EQ(proc_insert(&h, c.key, c.value, c.kind, c.size), RTN_OK) << c.key;
        // The expected file is the original with a single fragment exchanged. A fragment that is
        // not found would make the replacement meaningless, so the position is asserted first.
        std::string want = text;
        std::size_t at = want.find(c.oldLine);
        ASSERT_NE(at, std::string::npos);
        want.replace(at, c.oldLine.size(), c.newLine);
        EXPECT_EQ(file(), want) << c.key;
        EXPECT_EQ(win.dir().read("qvconfig.bak"), text) << c.key;
        EXPECT_FALSE(plFileExists(win.dir().file("qvconfig.t_P").c_str()));
        // The handle reads the new file at once.
        std::int32_t v = 0;
        EXPECT_EQ(proc_get_para(&h, nullptr, "DB_NTRAN", &v, CFG_INT, 4), RTN_OK);
        EXPECT_EQ(proc_file_close(&h), RTN_OK);
    }

    // Two writes through one handle, then a read of both.
    win.dir().write("qvconfig.ini", text);
    // The second write must build on the file left by the first. If the handle still referred to
    // the replaced file, the new DB_NBUFS would be lost or the read would return 120.
    ConfigFile h{};
    ASSERT_EQ(proc_file_open(&h, nullptr, "demo", "r+"), RTN_OK);
    ASSERT_EQ(proc_insert(&h, "DB_NBUFS", &hundred, CFG_INT, 4), RTN_OK);
    ASSERT_EQ(proc_insert(&h, "DB_NEWKEY", "abc", CFG_TEXT, 0), RTN_OK);
    std::int32_t v = 0;
    char s[16];
    EXPECT_EQ(proc_get_para(&h, nullptr, "DB_NBUFS", &v, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(proc_get_para(&h, nullptr, "DB_NEWKEY", s, CFG_TEXT, 16), RTN_OK);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(proc_file_close(&h), RTN_OK);
}

// Checks that a write copes with the last line lacking its line feed and follows the line ends
// already in the file. In a file with carriage returns, "db_y = 9 ; c" becomes "DB_Y = 2 ; c" and
// still ends in "\r\n".
TEST(CfgInsert, LineEndsOfEveryKind) {
    struct Case { std::string before, after; };
    const Case cases[] = {
        {"[demo]\ndb_x = 1", "[demo]\ndb_x = 1\nDB_Y = 2\n"},             // no line feed at the end
        {"[demo]", "[demo]\nDB_Y = 2\n"},                                  // the header is the last line
        {"[demo]\r\ndb_y = 9 ; c\r\n[b]\r\n", "[demo]\r\nDB_Y = 2 ; c\r\n[b]\r\n"},
        {"[demo]\r\ndb_y = 9\r\n", "[demo]\r\nDB_Y = 2 \r\n"},
    };
    for (const Case& c : cases) {
        TuWinDirScope win;
        win.dir().write("qvconfig.ini", c.before);
        ConfigFile cf{};
        ASSERT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r+"), RTN_OK);
        ASSERT_EQ(proc_insert(&cf, "DB_Y", "2", CFG_TEXT, 0), RTN_OK);
        EXPECT_EQ(win.dir().read("qvconfig.ini"), c.after);
        // The read goes through the same handle, which must find the section again in the
        // rewritten file, also where the header used to be the last line without a line feed.
        char v[8] = "";
        EXPECT_EQ(proc_get_para(&cf, nullptr, "DB_Y", v, CFG_TEXT, 8), RTN_OK);
        EXPECT_STREQ(v, "2");
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    }
}

// These requests fail because of their arguments. Neither the file nor a backup may show a trace
// of them, which is why the absence of qvconfig.bak is checked as well.
TEST_F(CfgTest, RefusedWritesLeaveTheFile) {
    struct Case { const char* key; int kind; const void* value; int size; int rc; };
    const std::int32_t one = 1;
    // 260 characters exceed CFG_MAX_LINE on their own, so the line could not be read back.
    std::string longText(260, 'v');
    CfgPathNum blank{};
    // A blank separates path and number on the line, so "/a b/c" would be read back as the path
    // "/a" followed by a bad number.
    std::strcpy(blank.path, "/a b/c");
    const Case cases[] = {
        {"DB_NBUFS", CFG_INT, &one, 3, ERR_CFG_LEN_INC},
        {"DB_X", CFG_TEXT, "a\n[EVIL]", 0, ERR_INV_KEYWRD},  // no lines of its own
        {"DB_X", CFG_TEXT, longText.c_str(), 0, ERR_CFG_TOO_LONG},
        {"FILE2", CFG_PATH_NUM, &blank, 84, ERR_INV_KEYWRD},
        {"DB=X", CFG_TEXT, "1", 0, ERR_INV_KEYWRD},
        {"", CFG_TEXT, "1", 0, ERR_INV_KEYWRD},
    };
    for (const Case& c : cases) EXPECT_EQ(proc_insert(&cf, c.key, c.value, c.kind, c.size), c.rc) << c.key;
    EXPECT_EQ(file(), text);
    EXPECT_FALSE(plFileExists(win.dir().file("qvconfig.bak").c_str()));

    ConfigFile closed{};
    EXPECT_EQ(proc_insert(&closed, "DB_X", "1", CFG_TEXT, 0), ERR_NO_CFG_FL);
}

// The handle remembers where [demo] began in the long text, a position beyond the 7 bytes now in
// the file. A rewrite based on it would mix old and new contents, so the write is refused and the
// newer file stays.
TEST_F(CfgTest, FileChangedSinceOpenIsNotOverwritten) {
    std::string shorter = "[demo]\n";
    win.dir().write("qvconfig.ini", shorter);
    const std::int32_t hundred = 100;
    EXPECT_EQ(proc_insert(&cf, "DB_NBUFS", &hundred, CFG_INT, 4), ERR_CFG_WRITE);
    EXPECT_EQ(file(), shorter);
}

// A file-operations double that fails one step of a rewrite.
enum class FailAt { none, openTemp, writeTemp, syncTemp, closeTemp, openBak, writeBak, rename };
// Selects the step that fails; the doubles below read it on each call. FailingOps sets it and
// resets it to none.
FailAt g_failAt = FailAt::none;
// Path of each file opened through the double. Close, write and sync receive just the handle, so
// this map is how they tell the temporary copy from the backup.
std::map<PlFile, std::string> g_paths;

bool endsWith(const std::string& s, const char* e) {
    std::size_t n = std::strlen(e);
    return s.size() >= n && s.compare(s.size() - n, n, e) == 0;
}
// A handle that is not in the map, such as one opened before the double was installed, matches no
// ending and is passed on normally.
bool isFile(PlFile f, const char* ending) {
    auto it = g_paths.find(f);
    return it != g_paths.end() && endsWith(it->second, ending);
}
int dblOpen(const char* path, unsigned mode, PlFile* out) {
    std::string p(path);
    if ((g_failAt == FailAt::openTemp && endsWith(p, "t_P")) || (g_failAt == FailAt::openBak && endsWith(p, "bak")))
        return EACCES;
    // Real files are opened even under the double, and the path is noted after success only, as
    // there is no valid handle otherwise.
    int rc = plSystemFileOps()->open(path, mode, out);
    if (rc == 0) g_paths[*out] = p;
    return rc;
}
// The decision is taken before the entry is erased, because isFile needs it. The file is really
// closed even when EIO is returned, so a simulated failure leaves no open handle behind, and a
// later file that gets the same handle value finds no stale path.
int dblClose(PlFile f) {
    bool fail = g_failAt == FailAt::closeTemp && isFile(f, "t_P");
    g_paths.erase(f);
    int rc = plSystemFileOps()->close(f);
    return fail ? EIO : rc;
}
// A failing write leaves a partial file behind, the harder case for the caller, which must then
// remove the copy and not rename it into place.
int dblPwrite(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    if ((g_failAt == FailAt::writeTemp && isFile(f, "t_P")) || (g_failAt == FailAt::writeBak && isFile(f, "bak"))) {
        // Half the bytes reach the disk before the device fills up.
        plSystemFileOps()->pwrite(f, buf, n / 2, off, done);
        return ENOSPC;
    }
    return plSystemFileOps()->pwrite(f, buf, n, off, done);
}
int dblSync(PlFile f) {
    if (g_failAt == FailAt::syncTemp && isFile(f, "t_P")) return EIO;
    return plSystemFileOps()->sync(f);
}
int dblRename(const char* from, const char* to) {
    if (g_failAt == FailAt::rename) return EXDEV;
    return plSystemFileOps()->rename(from, to);
}

// Installs the doubles for one scope. The table starts as a copy of the system one, so operations
// that are not replaced keep working, and it is a member so that it stays alive until the
// destructor has put the former table back.
class FailingOps {
public:
    explicit FailingOps(FailAt at) {
        g_failAt = at;
        ops_ = *plSystemFileOps();
        ops_.open = dblOpen;
        ops_.close = dblClose;
        ops_.pwrite = dblPwrite;
        ops_.sync = dblSync;
        ops_.rename = dblRename;
        old_ = plSetFileOps(&ops_);
    }
    ~FailingOps() {
        plSetFileOps(old_);
        g_failAt = FailAt::none;
    }

private:
    PlFileOps ops_;
    const PlFileOps* old_;
};

// Breaks each step of the rewrite in turn. Whichever step fails, the old file must be unchanged,
// the temporary copy gone and the handle still usable; only a temporary copy that cannot be opened
// has a code of its own.
TEST(CfgInsert, FailedWriteLeavesTheOldFile) {
    struct Case { FailAt at; int rc; };
    const Case cases[] = {
        {FailAt::openTemp, ERR_CANT_OP_FL}, {FailAt::writeTemp, ERR_CFG_WRITE}, {FailAt::syncTemp, ERR_CFG_WRITE},
        {FailAt::closeTemp, ERR_CFG_WRITE}, {FailAt::openBak, ERR_CFG_WRITE},   {FailAt::writeBak, ERR_CFG_WRITE},
        {FailAt::rename, ERR_CFG_WRITE},
    };
    const std::string text = "[demo] ; c\ndb_nbufs = 120 ; buffers\n[last]\ndb_x = 1\n";
    for (const Case& c : cases) {
        TuWinDirScope win;
        win.dir().write("qvconfig.ini", text);
        // Installed before the open, so that the handle's whole life runs through the doubles.
        // Being declared after win, it is undone before the directory goes away.
        FailingOps ops(c.at);
        ConfigFile cf{};
        ASSERT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r+"), RTN_OK);
        const std::int32_t hundred = 100;
        EXPECT_EQ(proc_insert(&cf, "DB_NBUFS", &hundred, CFG_INT, 4), c.rc) << static_cast<int>(c.at);
        EXPECT_EQ(win.dir().read("qvconfig.ini"), text) << static_cast<int>(c.at);
        EXPECT_FALSE(plFileExists(win.dir().file("qvconfig.t_P").c_str())) << static_cast<int>(c.at);
        // The handle still reads the old file.
        std::int32_t v = 0;
        EXPECT_EQ(proc_get_para(&cf, nullptr, "DB_NBUFS", &v, CFG_INT, 4), RTN_OK);
        EXPECT_EQ(v, 120);
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    }
}

// Meets similar failures without doubles, from the file system itself, including a handle opened
// with "r": the rewrite needs the right to create files in the directory.
TEST(CfgInsert, UnwritableFilesLeaveTheOldFile) {
    // A directory where the temporary copy or the backup must go, and (for a
    // user whom permissions bind) a read-only directory.
    enum What { tempIsDir, bakIsDir, readOnly };
    struct Case { What what; int rc; };
    const Case cases[] = {{tempIsDir, ERR_CANT_OP_FL}, {bakIsDir, ERR_CFG_WRITE}, {readOnly, ERR_CANT_OP_FL}};
    const std::string text = "[demo]\ndb_nbufs = 120\n";
    for (const Case& c : cases) {
        if (c.what == readOnly && ::geteuid() == 0) continue;  // permissions do not bind the superuser
        TuWinDirScope win;
        win.dir().write("qvconfig.ini", text);
        ConfigFile cf{};
        ASSERT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r"), RTN_OK);
        if (c.what == tempIsDir) {
            ASSERT_EQ(::mkdir(win.dir().file("qvconfig.t_P").c_str(), 0755), 0);
        }
        if (c.what == bakIsDir) {
            ASSERT_EQ(::mkdir(win.dir().file("qvconfig.bak").c_str(), 0755), 0);
            // Puts a file into the directory so that it is not empty and cannot simply be removed
            // or replaced by a rename.
            win.dir().write("qvconfig.bak/keep", "x");
        }
        if (c.what == readOnly) {
            ASSERT_EQ(::chmod(win.dir().path().c_str(), 0555), 0);
        }
        const std::int32_t hundred = 100;
        EXPECT_EQ(proc_insert(&cf, "DB_NBUFS", &hundred, CFG_INT, 4), c.rc) << c.what;
        // Write permission has to come back before win is destroyed, as files cannot be deleted
        // from a read-only directory.
        if (c.what == readOnly) ::chmod(win.dir().path().c_str(), 0755);
        EXPECT_EQ(win.dir().read("qvconfig.ini"), text) << c.what;
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    }
}

TEST(CfgFailingClose, ReportsCloseError) {
    TuWinDirScope win;
    win.dir().write("qvconfig.ini", "[demo]\n");
    ConfigFile cf{};
    ASSERT_EQ(proc_file_open(&cf, nullptr, "DEMO", "r"), RTN_OK);
    PlFileOps ops = *plSystemFileOps();
    // Closes the real file first and then reports EIO, so the error is simulated without leaking
    // the handle. The lambda captures nothing, which lets it convert to the plain function pointer
    // of the table.
    ops.close = [](PlFile f) { plSystemFileOps()->close(f); return EIO; };
    const PlFileOps* old = plSetFileOps(&ops);
    EXPECT_EQ(proc_file_close(&cf), ERR_CFG_CLOSE);
    // ops is a local variable, so the former table is put back before the test returns.
    plSetFileOps(old);
    EXPECT_EQ(cf.stream, nullptr);
}

// Runs a test in a directory of its own, short enough for a DB_DBDir line.
class CwdScope {
public:
    explicit CwdScope(const std::string& dir) {
        // The old directory must be read before the change; an empty string marks that it is
        // unknown and that there is nothing to return to.
        if (::getcwd(old_, sizeof old_) == nullptr) old_[0] = '\0';
        ok_ = ::chdir(dir.c_str()) == 0;
    }
    ~CwdScope() {
        // Going on in the wrong directory would upset later tests in the same process, and a
        // destructor has no result to report, so the run stops here.
        if (old_[0] && ::chdir(old_) != 0) std::abort();
    }
    bool ok() const { return ok_; }

private:
    char old_[4096];
    bool ok_;
};

// Follows a file from nothing to two sections. The working directory matters because it becomes
// the DB_DBDir value of a new section.
TEST(CfgAddSection, CreatesAndAppends) {
    TuWinDirScope win;
    TuTempDir work;
    // Declared after work, so the process leaves the directory before it is deleted.
    CwdScope in(work.path());
    ASSERT_TRUE(in.ok());
    char cwd[256];
    // Asks the system for the path instead of using work.path(), since the two texts can differ
    // when a symbolic link is involved.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ConfigFile cf{};
    // No file yet: it is made with the section.
    ASSERT_EQ(utCfgAddSection(&cf, nullptr, "NewDb"), RTN_OK);
    const std::int32_t two = 2;
    ASSERT_EQ(proc_insert(&cf, "DB_SMODE", &two, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    // A new section starts with an empty line even in a new file, and its name is written as
    // given. Later lookups ignore case, so "NEWDB" finds [NewDb] and adds nothing.
    std::string made = std::string("\n[NewDb]\nDB_DBDir = ") + cwd + "\nDB_SMODE = 2\n";
    EXPECT_EQ(win.dir().read("qvconfig.ini"), made);

    // The section exists: nothing changes.
    ASSERT_EQ(utCfgAddSection(&cf, nullptr, "NEWDB"), RTN_OK);
    char dir[80];
    EXPECT_EQ(proc_get_para(&cf, nullptr, "DB_DBDIR", dir, CFG_TEXT, 80), RTN_OK);
    EXPECT_STREQ(dir, cwd);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    EXPECT_EQ(win.dir().read("qvconfig.ini"), made);

    // Another section is appended at the end of the file.
    ASSERT_EQ(utCfgAddSection(&cf, nullptr, "second"), RTN_OK);
    ASSERT_EQ(proc_insert(&cf, "DB_NBUFS", &two, CFG_INT, 4), RTN_OK);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    EXPECT_EQ(win.dir().read("qvconfig.ini"),
              made + "\n[second]\nDB_DBDir = " + cwd + "\nDB_NBUFS = 2\n");

    // A "]" would end the header early, and neither an empty name nor one with a blank is
    // accepted.
    for (const char* bad : {"", "a]b", "a b"}) EXPECT_EQ(utCfgAddSection(&cf, nullptr, bad), ERR_CFG_CREATE_SEC) << bad;
}

// Works the 80-byte limit of a full path, NUL included, both directly and through the file keys of
// proc_get_para.
TEST(CfgFullPath, JoinsAndBounds) {
    TuWinDirScope win;
    std::string dir60(60, 'd');
    win.dir().write("qvconfig.ini", "[a]\ndb_dbdir = /x/\n[b]\ndb_dbdir = /" + dir60 +
                                        "\ndb_dbfil = a-name-of-twenty-chars\n[c]\ndb_dbdir =\n");
    struct Case { const char* section; const char* name; int rc; std::string path; const char* err; };
    // The directory of [b] has 61 characters. With a separator, "f.db" gives 66 and fits; the 22
    // characters of the long name give 84, too many for 80 bytes.
    const Case cases[] = {
        {"A", "f.db", RTN_OK, "/x/f.db", ""},             // no second separator
        {"B", "f.db", RTN_OK, "/" + dir60 + "/f.db", ""},
        {"B", "a-name-of-twenty-chars", ERR_CFG_TOO_LONG, "",
         ", full path of a-name-of-twenty-chars exceed maximum length"},
        {"C", "f.db", RTN_OK, "f.db", ""},                // an empty DB_DBDIR counts as none
    };
    for (const Case& c : cases) {
        ConfigFile cf{};
        ASSERT_EQ(proc_file_open(&cf, nullptr, c.section, "r"), RTN_OK);
        char out[80] = "";
        char err[CFG_ERRTEXT_SIZE] = "";
        EXPECT_EQ(utCfgFullPath(&cf, err, c.name, out), c.rc) << c.section << c.name;
        EXPECT_STREQ(err, c.err);
        if (c.rc == RTN_OK) {
            EXPECT_EQ(std::string(out), c.path);
        }
        EXPECT_EQ(proc_file_close(&cf), RTN_OK);
    }

    // A file key whose path does not fit names the key.
    ConfigFile cf{};
    ASSERT_EQ(proc_file_open(&cf, nullptr, "b", "r"), RTN_OK);
    char out[80] = "";
    char err[CFG_ERRTEXT_SIZE] = "";
    EXPECT_EQ(proc_get_para(&cf, err, "DB_DBFIL", out, CFG_DBFIL, 80), ERR_CFG_TOO_LONG);
    EXPECT_STREQ(err, ", full path of DB_DBFIL exceed maximum length");
    EXPECT_EQ(proc_get_para(&cf, err, "DB_BBFIL", out, CFG_BBFIL, 80), RTN_OK);
    EXPECT_EQ(std::string(out), "/" + dir60 + "/B.BB");
    // The path that was just read needs 67 bytes with its NUL, so a caller's size of 40 is refused
    // although the general limit of 80 is kept.
    EXPECT_EQ(proc_get_para(&cf, err, "DB_BBFIL", out, CFG_BBFIL, 40), ERR_CFG_TOO_LONG);
    EXPECT_EQ(proc_file_close(&cf), RTN_OK);
}

}  // namespace
