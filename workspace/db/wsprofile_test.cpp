// Keys of qvconfig.ini as the engine reads them, and the writes of the
// start-up.
#include <gtest/gtest.h>

#include "testutil/tutempdir.h"
#include "workspace/db/wsprofile.h"

namespace {

// The header "[Ochrel ]" yields the name "Ochrel", because HeaderName stops at the first blank or
// "]". DB_FODIR stands in two sections, so a lookup that ignored sections would return /elsewhere.
const char* kConfig =
    "; the databases\n"
    "[other]\n"
    "DB_FODIR = /elsewhere\n"
    "[Ochrel ]\n"
    "db_fodir=/data/FO ; where the files are\n"
    "DB_USRFO = 0\n"
    "\n"
    "[last]\n"
    "DB_DBDIR = /last\n";

TEST(WsDbProfile, ReadAsTheEngineDoes) {
    TuTempDir dir;
    const std::string file = dir.write("qvconfig.ini", kConfig);
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"ochrel", "DB_FODIR", "/data/FO"},
        {"OCHREL", "db_usrfo", "0"},
        {"ochrel", "DB_DBDIR", std::nullopt},
        {"last", "DB_DBDIR", "/last"},
        {"missing", "DB_FODIR", std::nullopt},
    };
    // For the first row, Readable cuts the line at ";" and Words splits the rest into "db_fodir",
    // "=" and "/data/FO", although no blanks surround the "=".
    for (const auto& c : cases) EXPECT_EQ(ReadProfileKey(file, c.section, c.key), c.value) << c.section << c.key;
    EXPECT_EQ(ReadProfileKey(dir.file("none.ini"), "ochrel", "DB_FODIR"), std::nullopt);
    EXPECT_TRUE(HasProfileSection(file, "OCHREL"));
    // SameText compares lengths first, so a mere prefix of a section name does not match.
    EXPECT_FALSE(HasProfileSection(file, "och"));
}

TEST(WsDbProfile, WritesReplaceOrAdd) {
    TuTempDir dir;
    const std::string file = dir.write("qvconfig.ini", kConfig);
    EXPECT_TRUE(WriteProfileKey(file, "ochrel", "DB_SMODE", "2"));
    // The first write finds no DB_SMODE and inserts it after DB_USRFO, before the blank line; this
    // one replaces that line, so a single entry remains.
    EXPECT_TRUE(WriteProfileKey(file, "ochrel", "DB_SMODE", "1"));
    // The whole line is replaced: the key takes the caller's spelling and the trailing comment
    // goes, while the DB_FODIR of [other] stays.
    EXPECT_TRUE(WriteProfileKey(file, "OCHREL", "DB_FODIR", "/data/new"));
    EXPECT_TRUE(WriteProfileKey(file, "fresh", "DB_USRFO", "1"));
    // Refused before the file is read; once written, the text after the break would be a header
    // line of its own.
    EXPECT_FALSE(WriteProfileKey(file, "ochrel", "DB_FODIR", "/a\n[evil]"));
    EXPECT_EQ(dir.read("qvconfig.ini"),
              "; the databases\n"
              "[other]\n"
              "DB_FODIR = /elsewhere\n"
              "[Ochrel ]\n"
              "DB_FODIR = /data/new\n"
              "DB_USRFO = 0\n"
              "DB_SMODE = 1\n"
              "\n"
              "[last]\n"
              "DB_DBDIR = /last\n"
              "[fresh]\n"
              "DB_USRFO = 1\n");
}

TEST(WsDbProfile, UserFileObjectsKey) {
    TuWinDirScope win;
    // EnsureUserFileObjectsKey takes no path but builds it from plWinDir(), so the test file must
    // lie in this scope's directory.
    const std::string file = win.dir().file("qvconfig.ini");
    // Missing: written as 1.
    win.dir().write("qvconfig.ini", "[ochrel]\nDB_DBDIR = /d\n");
    EXPECT_TRUE(EnsureUserFileObjectsKey("ochrel"));
    EXPECT_EQ(ReadProfileKey(file, "ochrel", "DB_USRFO"), "1");
    // An explicit 0 stays.
    win.dir().write("qvconfig.ini", "[ochrel]\nDB_USRFO = 0\n");
    EXPECT_TRUE(EnsureUserFileObjectsKey("ochrel"));
    EXPECT_EQ(ReadProfileKey(file, "ochrel", "DB_USRFO"), "0");
    // No section: the first start writes the whole of it later.
    win.dir().write("qvconfig.ini", "[other]\n");
    EXPECT_TRUE(EnsureUserFileObjectsKey("ochrel"));
    EXPECT_EQ(win.dir().read("qvconfig.ini"), "[other]\n");
}

}  // namespace
