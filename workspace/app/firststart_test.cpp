// How the program tells a first start: the section of the database name in
// the configuration text, found the way the engine finds it.
#include <gtest/gtest.h>

#include "workspace/app/firststart.h"

using namespace tessarin;

TEST(WsPlatFirstStart, TheSectionIsFoundAsTheEngineFindsIt) {
    const struct {
        const char* config;
        bool found;
    } cases[] = {
        {"", false},
        {"[ochrel]\nDB_DBDIR = /x\n", true},
        {"[other]\nDB_DBDIR = /x\n\n[OCHREL]\n", true},           // any letter case
        {"[ochrel ] ; comment\n", true},                           // the name ends at a blank
        {"[ochrel]\r\nDB_USRFO = 1\r\n", true},
        {"; [ochrel]\n", false},                                   // not at the line's start
        {"  [ochrel]\n", false},
        {"[ochrel2]\n", false},
        {"[ochre]\n", false},
        {"DB_NAME = [ochrel]\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConfigHasSection(QByteArray(c.config), QStringLiteral("ochrel")), c.found) << c.config;
}

TEST(WsPlatFirstStart, TheSectionNamesTheDatabaseAndItsFolder) {
    EXPECT_EQ(FirstStartSection(QStringLiteral("ochrel"), QStringLiteral("/home/u/.config/tessarin")),
              QByteArray("[ochrel]\nDB_DBDIR = /home/u/.config/tessarin\nDB_FODIR = /home/u/.config/tessarin/folder\n"
                         "DB_USRFO = 1\n"));
}

TEST(WsPlatFirstStart, ADirectoryTheDatabaseCannotUseIsRefusedBeforeAnythingIsWritten) {
    DbCalls none;  // no call is made
    for (const char* dir : {"/tmp/with blank", "/tmp/a-directory-name-that-is-much-too-long-for-the-file-object-folder"}) {
        const FirstStart r = RunFirstStart(none, QString::fromLatin1(dir), QStringLiteral("ochrel"), QStringLiteral("SYSADM"), QString());
        EXPECT_EQ(r.message, 5014) << dir;
    }
}
