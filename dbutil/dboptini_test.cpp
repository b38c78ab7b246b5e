// Options of qvdba.ini and on the connection, text-and-number keys of any
// ini file and the sections of qvconfig.ini, in a temporary Windows
// directory over the scripted client.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "dbutil/dbopt.h"
#include "dbutil/include/qvut.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

// Fixture for the tests that touch ini files: a temporary Windows directory, the scripted client
// reset and the global last error cleared, so that no test sees what an earlier one left behind.
class OptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
        // The handle is just a non-null address; the scripted client keeps the connect options in
        // its own state.
        db.connection = reinterpret_cast<HDBC>(&db);
    }
    TuWinDirScope win;
    OpenDatabase db = {};
};

// Walks GetOption through its two stages, the stored value and then the built-in default. A null
// db is enough because none of these keys is a connect option.
TEST_F(OptionTest, DefaultsWithoutFileOrSection) {
    struct Case {
        const char* ini;  // nullptr: no qvdba.ini
        const char* key;
        SWORD type;
        RETCODE rc;
        SDWORD number;
        const char* text;
    };
    // Where rc is an error or type 1 is asked, number -1 means the output was left alone. The
    // BRowMax row with type 2 finds no default, since the text table does not list that key.
    const Case cases[] = {
        {nullptr, "BRowMax", 0, 0, 10, nullptr},
        {nullptr, "BwsCount", 0, 0, 50, nullptr},
        {"[OTHER]\nBPrefix = Pic\n", "BPrefix", 2, 0, 0, "Blob"},
        {"[OTHER]\n", "WorkDir", 2, 0, 0, ""},
        {"[DB1]\nBRowMax = 25\n", "BRowMax", 0, 0, 25, nullptr},   // stored wins
        {"[DB1]\nBPrefix = Pic\n", "BPrefix", 2, 0, 0, "Pic"},
        {"[DB1]\nTFactor = 80\n", "IFactor", 0, 0, 100, nullptr},  // other key of the section
        {nullptr, "browmax", 0, ERR_OPTION, -1, nullptr},          // case counts
        {nullptr, "Nothing", 0, ERR_OPTION, -1, nullptr},
        {nullptr, "BRowMax", 2, ERR_OPTION, 0, ""},               // no text default
        {nullptr, "BRowMax", 5, ERR_OPTION, -1, nullptr},
        {"[DB1]\nBRowMax = 25\n", "BRowMax", 5, ERR_OPTION, -1, nullptr},
        {"[DB1]\n", "BRowMax", 1, 0, -1, nullptr},  // type 1 reads nothing
    };
    for (const Case& c : cases) {
        // The directory lives through the whole loop, so each row has to replace or remove the
        // file of the row before.
        if (c.ini != nullptr) win.dir().write("qvdba.ini", c.ini);
        else std::remove(win.dir().file("qvdba.ini").c_str());
        SDWORD number = -1;
        char text[OPTION_TEXT_SIZE] = "untouched";
        void* out = c.type == 2 ? static_cast<void*>(text) : static_cast<void*>(&number);
        EXPECT_EQ(GetOption(nullptr, "DB1", c.key, c.type, out), c.rc) << c.key << " " << c.type;
        // A null text marks a row that checks the number; a text row that fails is checked by its
        // result alone.
        if (c.text == nullptr) {
            EXPECT_EQ(number, c.number) << c.key;
        } else if (c.rc == 0) {
            EXPECT_STREQ(text, c.text) << c.key;
        }
    }
}

// The file says 0 and the connection 1 for the same key, so the value read shows which source
// answered.
TEST_F(OptionTest, ConnectOptionsLiveOnTheConnection) {
    win.dir().write("qvdba.ini", "[DB1]\nAutoCmt = 0\n");
    fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    SDWORD v = -1;
    EXPECT_EQ(GetOption(&db, "DB1", "AutoCmt", 0, &v), 0);
    EXPECT_EQ(v, 1);  // the file is not asked
    // Without a database the call fails; it does not fall back to the 0 stored in the file.
    EXPECT_EQ(GetOption(nullptr, "DB1", "AutoCmt", 0, &v), ERR_OPTION);

    const SDWORD timeout = 45;
    EXPECT_EQ(SetOption(&db, "DB1", "TimeOut", 0, &timeout), 0);
    // The value has to arrive in both places, on the connection here and in the file below.
    EXPECT_EQ(fake::state().connectOptions[1107], 45);
    EXPECT_NE(win.dir().read("qvdba.ini").find("TIMEOUT = 45"), std::string::npos);  // the reader writes keys upper-cased
    EXPECT_EQ(SetOption(nullptr, "DB1", "TimeOut", 0, &timeout), ERR_OPTION);

    // A refused option is captured and returned, and nothing is written.
    fake::state().results["SQLSetConnectOption"] = {SQL_ERROR};
    const SDWORD mode = 3;
    EXPECT_EQ(SetOption(&db, "DB1", "DBMode", 0, &mode), SQL_ERROR);
    // The client's error code is kept for the caller, besides the SQL_ERROR returned.
    EXPECT_EQ(GetErrCode(), 4711);
    EXPECT_EQ(win.dir().read("qvdba.ini").find("DBMode"), std::string::npos);
}

// Takes SetOption through both write paths: AppendSection when the section is missing, proc_insert
// when it exists.
TEST_F(OptionTest, SetOptionAppendsOrReplaces) {
    const SDWORD eighty = 80, ninety = 90;
    // No file: made with the section and the padded key.
    EXPECT_EQ(SetOption(nullptr, "DB1", "TFactor", 0, &eighty), 0);
    // The key is padded to 8 characters and " = " follows, hence two blanks after the 7 letters of
    // TFactor.
    EXPECT_EQ(win.dir().read("qvdba.ini"), "[DB1]\nTFactor  = 80\n");
    // Another section is appended; a last line without its end gets one.
    win.dir().write("qvdba.ini", "[DB1]\nTFactor  = 80");
    EXPECT_EQ(SetOption(nullptr, "DB2", "BPrefix", 2, "Pic"), 0);
    EXPECT_EQ(win.dir().read("qvdba.ini"), "[DB1]\nTFactor  = 80\n[DB2]\nBPrefix  = Pic\n");
    // A key of an existing section is replaced in place.
    EXPECT_EQ(SetOption(nullptr, "DB1", "TFactor", 0, &ninety), 0);
    SDWORD v = 0;
    // Read back through GetOption instead of comparing the file text, because replacing a key
    // rewrites the file with its own formatting.
    EXPECT_EQ(GetOption(nullptr, "DB1", "TFactor", 0, &v), 0);
    EXPECT_EQ(v, 90);
    char text[OPTION_TEXT_SIZE] = {};
    // Replacing a key in DB1 must leave the section after it intact.
    EXPECT_EQ(GetOption(nullptr, "DB2", "BPrefix", 2, text), 0);
    EXPECT_STREQ(text, "Pic");
    // Type 1 writes the section line twice in place of a key.
    EXPECT_EQ(SetOption(nullptr, "DB3", "TFactor", 1, nullptr), 0);
    EXPECT_NE(win.dir().read("qvdba.ini").find("[DB3]\n[DB3]\n"), std::string::npos);

    // The refused calls below are compared with this copy, which shows that validation comes
    // before the file is opened for writing.
    const std::string before = win.dir().read("qvdba.ini");
    // 3 and -1 are the nearest values on either side of the valid range 0 to 2.
    EXPECT_EQ(SetOption(nullptr, "DB1", "TFactor", 3, &eighty), ERR_OPTION_RANGE);
    EXPECT_EQ(SetOption(nullptr, "DB1", "TFactor", -1, &eighty), ERR_OPTION_RANGE);
    // Line breaks would write lines of their own.
    EXPECT_EQ(SetOption(nullptr, "DB9", "BPrefix", 2, "x\n[DB1]"), ERR_OPTION_RANGE);
    // The section name is checked as well as the value, since it is printed between brackets on a
    // line of its own.
    EXPECT_EQ(SetOption(nullptr, "DB9]\n[X", "TFactor", 0, &eighty), ERR_OPTION_RANGE);
    EXPECT_EQ(win.dir().read("qvdba.ini"), before);
}

// DB2 is not in the file, so the call ends in AppendSection, where the access test refuses the
// read-only file. Root passes that test whatever the mode, hence the skip.
TEST_F(OptionTest, SetOptionOnAFileThatCannotBeWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
    win.dir().write("qvdba.ini", "[DB1]\n");
    ::chmod(win.dir().file("qvdba.ini").c_str(), 0444);
    const SDWORD v = 1;
    EXPECT_EQ(SetOption(nullptr, "DB2", "TFactor", 0, &v), ERR_OPTION);
    EXPECT_EQ(win.dir().read("qvdba.ini"), "[DB1]\n");
}

// With 6 bytes, five characters and the terminator just fit, so "abcde" is whole and anything
// longer is cut.
TEST(CopyTruncatedTest, CutsAtSizeLessOne) {
    char buf[6];
    EXPECT_EQ(CopyTruncated(buf, "abcde", sizeof buf), 0);
    EXPECT_STREQ(buf, "abcde");
    // Filling the buffer with x makes sure that the terminator found afterwards was written by
    // this call.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CopyTruncated(buf, "abcdefgh", sizeof buf), 1);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(CopyTruncated(buf, "ab", sizeof buf), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("ab\0\0\0\0", 6));  // zero-filled
    // Nothing can be stored, yet the result is 1 because the source is not empty.
    EXPECT_EQ(CopyTruncated(buf, "a", 0), 1);
    EXPECT_EQ(buf[0], 'a');  // size 0 writes nothing
}

// One key holds a text and a number separated by a blank, and IniReadFile splits them into two
// outputs, each with its own size.
TEST_F(OptionTest, IniReadFileAndItsDefaults) {
    win.dir().write("app.ini", "[MAIN]\nPath = /data/x 12\nLong = abcdefghij 123456\nOnly = text\n");
    struct Case {
        const char* section;
        const char* key;
        SDWORD textSize, numberSize;
        RETCODE rc;
        const char* text;
        const char* number;
    };
    // Sizes include the terminator: 5 leaves "abcd" and 4 leaves "123" of 123456. One cut part is
    // enough for result 1, but a missing key stays at -1 even when its defaults are cut, as with
    // size 3 giving "df".
    const Case cases[] = {
        {"MAIN", "Path", 80, 16, 0, "/data/x", "12"},
        {"main", "Path", 80, 16, 0, "/data/x", "12"},    // section in any case
        {"MAIN", "Long", 5, 4, 1, "abcd", "123"},        // both cut
        {"MAIN", "Long", 80, 4, 1, "abcdefghij", "123"},
        {"MAIN", "Missing", 80, 16, -1, "dflt", "7"},
        {"NONE", "Path", 80, 16, -1, "dflt", "7"},
        {"MAIN", "Missing", 3, 1, -1, "df", ""},         // defaults cut too
    };
    for (const Case& c : cases) {
        // The junk shows that the outputs are overwritten on failure too.
        char text[80] = "junk", number[16] = "junk";
        EXPECT_EQ(IniReadFile("app.ini", c.section, c.key, "dflt", text, c.textSize, "7", number, c.numberSize),
                  c.rc)
            << c.key;
        EXPECT_STREQ(text, c.text) << c.key;
        EXPECT_STREQ(number, c.number) << c.key;
    }
    // A missing file, and null defaults that leave the outputs cleared.
    char text[8] = "junk", number[8] = "junk";
    EXPECT_EQ(IniReadFile("none.ini", "MAIN", "Path", nullptr, text, 8, nullptr, number, 8), -1);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(number, "");
}

// Marks the limits of IniWriteFile: a text of at most 79 characters and a number above zero that
// fits 32 bits.
TEST_F(OptionTest, IniWriteFileLimits) {
    win.dir().write("app.ini", "[MAIN]\n");
    const std::string seventyNine(79, 'p'), eighty(80, 'p');
    struct Case {
        const char* section;
        const char* text;
        const char* number;
        RETCODE rc;
    };
    const Case cases[] = {
        {"MAIN", "/data/y", "34", 0},
        {"MAIN", seventyNine.c_str(), "1", 0},
        {"MAIN", eighty.c_str(), "1", -1},
        {"MAIN", "/data/y", "0", -1},
        {"MAIN", "/data/y", "-5", -1},
        {"MAIN", "/data/y", "abc", -1},
        {"MAIN", "/data/y", "99999999999", -1},  // no 32-bit number
        {"NONE", "/data/y", "34", -1},           // the section must exist
    };
    for (const Case& c : cases) EXPECT_EQ(IniWriteFile("app.ini", c.section, "Key", c.text, c.number), c.rc);
    // A missing file is an error here, whereas SetOption would create it.
    EXPECT_EQ(IniWriteFile("none.ini", "MAIN", "Key", "t", "1"), -1);

    // Writes over the value left by the rows above, then reads it back to show that both calls
    // agree on the format.
    EXPECT_EQ(IniWriteFile("app.ini", "MAIN", "Key", "/data/z", "56"), 0);
    char text[80], number[16];
    EXPECT_EQ(IniReadFile("app.ini", "MAIN", "Key", "", text, 80, "", number, 16), 0);
    EXPECT_STREQ(text, "/data/z");
    EXPECT_STREQ(number, "56");
}

// Copies the names into strings, so that a result does not depend on the block GetSections hands
// out. On failure the count must have been set to 0, which the starting -1 makes visible, and
// names is not read.
std::vector<std::string> sections(RETCODE want = 0) {
    SWORD n = -1;
    char** names = nullptr;
    EXPECT_EQ(GetSections(&n, &names), want);
    if (want != 0) {
        EXPECT_EQ(n, 0);
        return {};
    }
    return std::vector<std::string>(names, names + n);
}

TEST_F(OptionTest, SectionsOfTheConfiguration) {
    // No qvconfig.ini exists yet, which has an error code of its own; a file without sections,
    // further down, is a success with an empty list.
    sections(ERR_NO_CFG_FL);
    win.dir().write("qvconfig.ini", "[a]\nDB_DBDir = /x\n[B]\n[a ]\n[ c]\n[]\n");
    // Blanks around a name are dropped, names are upper-cased, "[a ]" counts as a repeat of A, and
    // the empty name is left out.
    EXPECT_EQ(sections(), (std::vector<std::string>{"A", "B", "C"}));
    win.dir().write("qvconfig.ini", "; none\n");
    EXPECT_EQ(sections(), std::vector<std::string>{});
    win.dir().write("qvconfig.ini", "[mixed]\nX = [no]\n");
    // The bracketed text after X = is part of a value, so it must not count as a second section.
    EXPECT_EQ(sections(), std::vector<std::string>{"mixed"});  // a single name stays as written
    // A line longer than one piece does not start a section with its rest.
    win.dir().write("qvconfig.ini", "[one]\nK = " + std::string(90, 'v') + "[two]\n");
    EXPECT_EQ(sections(), std::vector<std::string>{"one"});
}

// Finds the edge of the fixed block: the largest number of names that fits, then one more.
TEST_F(OptionTest, SectionsThatNeedTheWholeBlock) {
    // Each name of 10 characters needs 11 bytes and a pointer.
    const std::size_t per = 11 + sizeof(char*);
    // Zero padding gives all names the same length: S, eight digits and X make 10 characters. The
    // running number keeps them distinct, so none is dropped as a repeat.
    auto file = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "[S" + std::string(8 - std::to_string(i).size(), '0') +
                                                    std::to_string(i) + "X]\n";
        return text;
    };
    // With 19 bytes each this is 1019 / 19 = 53: 53 names take 1007 bytes, while 54 would need
    // 1026 and exceed the 1020 of the block.
    const std::size_t fits = (SECTION_BUFFER_SIZE - 1) / per;
    win.dir().write("qvconfig.ini", file(fits));
    EXPECT_EQ(sections().size(), fits);
    win.dir().write("qvconfig.ini", file(fits + 1));
    // One name too many fails the whole call with count 0; the list is not shortened to what fits.
    sections(-1);
}

}  // namespace
