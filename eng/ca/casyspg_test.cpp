/*
 * Runs the system page functions against a real data file in a temporary directory, with
 * hand-filled control blocks in place of a started engine. A test typically builds a page image,
 * alters bytes at fixed offsets, writes it behind an empty page 0 and looks at the return code,
 * the RB's value and text, and the crash flag. The image is built from the same dbm fields it is
 * later checked against. The fixture owns the handle in dbm.sysFile, and writeFile replaces file
 * and handle together.
 */
#include "eng/ca/casyspg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

struct SysPage : ::testing::Test {
    void SetUp() override {
        rb.mark = RB_MARK;
        act.mark = DB_ACT_MARK;
        act.rb = &rb;
        act.dbm = &dbm;
        dbm.version = DBMAIN_VERSION;
        std::strcpy(dbm.name, "SALES");
        dbm.nameLen = 5;
        dbm.frameSize = 16384;
        // The two words differ, so an image that swapped them would fail at bytes 4 and 8.
        dbm.serial = Serial{0x60000000, 0x1234};
        // closeFile compares with this value before it closes, and writeFile runs closeFile first,
        // so it must be set before the first file is written.
        dbm.sysFile = PL_NO_FILE;
        path = win.dir().file("SALES.DB");
    }
    void TearDown() override { closeFile(); }
    void closeFile() {
        if (dbm.sysFile != PL_NO_FILE) plFileClose(dbm.sysFile);
        dbm.sysFile = PL_NO_FILE;
    }
    // A data file of page 0 and the given page 1 image (cut to len bytes).
    void writeFile(const unsigned char* page, std::size_t len = SYSPAGE_SIZE) {
        closeFile();
        // Page 0 is all zeros and puts the image at byte 4096, where page 1 begins. With len 100
        // the file ends at byte 4196, inside page 1.
        std::string bytes(SYSPAGE_SIZE, '\0');
        bytes.append(reinterpret_cast<const char*>(page), len);
        win.dir().write("SALES.DB", bytes);
        ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &dbm.sysFile), 0);
    }
    // The defaults match the 2 and 2000 that check passes, so the journal fields differ only where
    // a test asks for it. The open flag is 1 in a new image: a test of a clean shutdown clears
    // byte 55 first.
    void good(unsigned char* out, std::int32_t jnCount = 2, std::int32_t jnSize = 2000) {
        caBuildSysPage(&act, jnCount, jnSize, out);
    }
    int check(int mode = 1, int force = 0) { return caChkSysPage(&act, 2, 2000, mode, force, &crash); }

    TuWinDirScope win;
    RB rb{};
    db_act act{};
    dbMain dbm{};
    std::string path;
    int crash = -1;
};

// Offsets are plain numbers here, not the SP_OFF_ names, so that a changed constant fails the test
// instead of moving along with it.
TEST_F(SysPage, ImageLayout) {
    unsigned char p[SYSPAGE_SIZE];
    good(p);
    EXPECT_EQ(std::memcmp(p, "GPGP", 4), 0);
    EXPECT_EQ(leGet32(p + 4), 0x60000000u);
    EXPECT_EQ(leGet32(p + 8), 0x1234u);
    EXPECT_EQ(leGet32(p + 32), 1u);
    EXPECT_EQ(std::memcmp(p + 48, "PSPS", 4), 0);
    EXPECT_EQ(leGet16(p + 52), 0x0201);
    EXPECT_EQ(p[54], 1);
    EXPECT_EQ(p[55], 1);
    EXPECT_EQ(std::memcmp(p + 56, p + 4, 8), 0);
    EXPECT_EQ(std::memcmp(p + 64, "SALES\0\0\0\0\0\0\0\0\0\0\0\0\0", 18), 0);
    EXPECT_EQ(p[82], 0);
    EXPECT_EQ(leGet32(p + 84), 16384u);
    EXPECT_EQ(leGet32(p + 88), 2u);
    EXPECT_EQ(leGet32(p + 92), 2000u);
    EXPECT_EQ(std::memcmp(p + 4084, p + 4, 8), 0);
    for (std::size_t i = 96; i < 4084; ++i) ASSERT_EQ(p[i], 0) << i;
    SystemPage sp;
    caDecodeSysPage(p, &sp);
    unsigned char again[SYSPAGE_SIZE];
    // Decoding and encoding again must give the same 4096 bytes, which shows that neither
    // direction drops a field.
    caEncodeSysPage(sp, again);
    EXPECT_EQ(std::memcmp(p, again, SYSPAGE_SIZE), 0);
}

TEST_F(SysPage, ChecksInOrder) {
    struct Case {
        const char* what;
        void (*damage)(unsigned char*);
        int code;
        std::int32_t value;
        const char* msg;
    };
    const Case cases[] = {
        {"sound", [](unsigned char*) {}, 0, 0, ""},
        {"system mark", [](unsigned char* p) { p[48] = 'X'; }, ERR_INV_SYSPG, 237003, ""},
        {"version", [](unsigned char* p) { lePut16(p + 52, 0x0200); }, ERR_FILE_VER, 237004,
         "expected file version=201, data file's version=200"},
        {"name", [](unsigned char* p) { std::memcpy(p + 64, "OTHER", 5); }, ERR_DB_MISMATCH, 0,
         "database name recorded in file=OTHER, current database name=SALES"},
        {"journal count", [](unsigned char* p) { lePut32(p + 88, 3); }, ERR_JN_NO_MISMATCH, 0,
         "number of journal files recorded in file=3, current number=2"},
        {"journal size", [](unsigned char* p) { lePut32(p + 92, 800); }, ERR_JN_SZ_MISMATCH, 0,
         "journal size recorded in file=800, current size=2000"},
        {"frame size", [](unsigned char* p) { lePut32(p + 84, 0); }, ERR_INV_SYSPG, 237003, ""},
        {"page mark", [](unsigned char* p) { p[0] = 0; }, ERR_PG_INV_ECP, 237002, ""},
    };
    for (const Case& c : cases) {
        unsigned char p[SYSPAGE_SIZE];
        good(p);
        p[55] = 0;
        c.damage(p);
        writeFile(p);
        // The RB is shared by all cases. Without the reset, the 237004 of the version case would
        // still stand when the name case expects 0.
        rb.errVal1 = 0;
        EXPECT_EQ(check(), c.code) << c.what;
        EXPECT_EQ(rb.errVal1, c.value) << c.what;
        // An empty msg means that the text is not compared, not that it must be empty.
        if (c.msg[0] != '\0') {
            EXPECT_STREQ(rb.msgText, c.msg) << c.what;
        }
        EXPECT_EQ(crash, 0) << c.what;
    }
}

// The image is put together by hand because the encoder writes low-high only. The version bytes
// are 02 01, so the refusal must come from the byte order and not from a wrong version.
TEST_F(SysPage, HighLowFileIsRefused) {
    unsigned char p[SYSPAGE_SIZE] = {};
    auto be32 = [&](std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[off + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    be32(0, PAGE_MARK);
    be32(32, 1);
    be32(48, SYSPAGE_MARK);
    p[52] = 0x02;
    p[53] = 0x01;
    p[54] = BYTE_ORDER_HIGH_LOW;
    std::memcpy(p + 64, "SALES", 5);
    writeFile(p);
    EXPECT_EQ(check(), ERR_BYTE_ORDER);
    EXPECT_STREQ(rb.msgText, "system byte ordering=Low-High, data file's ordering=High-Low");
    EXPECT_EQ(rb.errVal1, 237005);
}

TEST_F(SysPage, DamagedOrTruncatedPage) {
    unsigned char p[SYSPAGE_SIZE];
    good(p);
    for (std::size_t len : {std::size_t{0}, std::size_t{100}, SYSPAGE_SIZE - 1}) {
        writeFile(p, len);
        EXPECT_EQ(check(), ERR_PG_INV_ECP) << len;
        EXPECT_EQ(rb.errVal1, 237002);
    }
    closeFile();  // no file at all
    // Only a failure is asked for here; which code it is stays open.
    EXPECT_NE(check(), 0);
}

TEST_F(SysPage, CrashRules) {
    struct Case {
        int mode;
        int force;
        std::uint8_t noJournal;
        int code;
    };
    const Case cases[] = {
        {1, 0, 0, 0},
        {2, 0, 0, ERR_NEW_JN_CRASH},
        {2, 1, 0, 0},
        {1, 0, 1, ERR_CRASH_NOJNL},
        {1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        unsigned char p[SYSPAGE_SIZE];
        good(p);
        p[82] = c.noJournal;
        lePut32(p + 84, 32768);
        writeFile(p);
        // A case that passes leaves 32768 in dbm, so the size is set back each time; otherwise the
        // next passing case would succeed on the leftover value.
        dbm.frameSize = 16384;
        EXPECT_EQ(check(c.mode, c.force), c.code) << c.mode << c.force << int(c.noJournal);
        EXPECT_EQ(crash, 1);
        if (c.code == 0) {
            EXPECT_EQ(dbm.frameSize, 32768);  // the file's frame size wins
        }
    }
}

TEST_F(SysPage, NewJournalModeRewritesJournalShape) {
    unsigned char p[SYSPAGE_SIZE];
    good(p, 1, 800);
    // The page must look cleanly closed: mode 2 after a crash and without force gives
    // ERR_NEW_JN_CRASH, as CrashRules shows.
    p[55] = 0;
    writeFile(p);
    EXPECT_EQ(check(2), 0);
    unsigned char back[SYSPAGE_SIZE];
    ASSERT_EQ(caReadSysPage(&act, 1, back), 0);
    EXPECT_EQ(leGet32(back + 88), 2u);
    EXPECT_EQ(leGet32(back + 92), 2000u);
    // An ordinary start now accepts the page, whose 1 and 800 have become 2 and 2000.
    EXPECT_EQ(check(1), 0);
}

TEST_F(SysPage, Flags) {
    unsigned char p[SYSPAGE_SIZE];
    good(p);
    writeFile(p);
    struct Step {
        int mode;
        std::uint8_t open;
        std::uint8_t noJournal;
    };
    // The steps build on each other, each changing the page the one before left. Modes 2 and 3
    // leave the open flag alone; the shutdown in the fourth step also clears the no-journal flag
    // set by the third.
    const Step steps[] = {{2, 1, 1}, {3, 1, 0}, {2, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const Step& s : steps) {
        ASSERT_EQ(caSetSysPageFlags(&act, s.mode), 0);
        unsigned char back[SYSPAGE_SIZE];
        ASSERT_EQ(caReadSysPage(&act, 1, back), 0);
        EXPECT_EQ(back[55], s.open) << s.mode;
        EXPECT_EQ(back[82], s.noJournal) << s.mode;
    }
    EXPECT_EQ(caSetSysPageFlags(&act, 4), ERR_INV_ARG_VAL);
    p[32] = 7;  // a buffer that names another page is never written
    EXPECT_EQ(caWriteSysPage(&act, p), ERR_PG_INV_ECP);
}

TEST_F(SysPage, SetDbName) {
    win.dir().write("qvconfig.ini", "[sales]\nDB_DBFIL = " + path + "\n");
    unsigned char p[SYSPAGE_SIZE];
    good(p);
    writeFile(p);
    closeFile();
    std::string before = win.dir().read("SALES.DB");
    EXPECT_EQ(setDbName("other", "new"), ERR_CFG_NO_SEC);
    // The name has 21 characters, the page's field 18 bytes.
    EXPECT_EQ(setDbName("sales", "this_name_is_too_long"), ERR_INV_DBNAME);
    win.dir().write("qvconfig.ini", "[sales]\nDB_DBFIL = " + path + "\n[wrong]\nDB_DBFIL = " + path + "\n");
    EXPECT_EQ(setDbName("wrong", "new"), -3);
    EXPECT_EQ(win.dir().read("SALES.DB"), before);
    EXPECT_EQ(setDbName("sales", "renamed"), 0);
    std::string after = win.dir().read("SALES.DB");
    EXPECT_EQ(after.substr(4096 + 64, 18), std::string("RENAMED") + std::string(11, '\0'));
    // The file now records RENAMED, so the section name sales no longer matches it.
    EXPECT_EQ(setDbName("sales", "x"), -3);
    win.dir().write("qvconfig.ini", "[sales]\nDB_DBFIL = " + win.dir().file("none.db") + "\n");
    EXPECT_EQ(setDbName("sales", "x"), -4);
    // 5000 bytes leave 904 zero bytes of page 1, past the name field's end at 82, and give -2. The
    // 4100 bytes below leave only 4 and give -1.
    win.dir().write("short.db", std::string(5000, '\0'));
    win.dir().write("qvconfig.ini", "[sales]\nDB_DBFIL = " + win.dir().file("short.db") + "\n");
    EXPECT_EQ(setDbName("sales", "x"), -2);
    win.dir().write("short.db", std::string(4100, '\0'));
    EXPECT_EQ(setDbName("sales", "x"), -1);
}

}  // namespace
