#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "testutil/tutempdir.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

const ErrorTable* builtinRow(int code) {
    for (std::size_t i = 0; i < utErrBuiltinCount; ++i)
        if (utErrBuiltin[i].code == code) return &utErrBuiltin[i];
    return nullptr;
}

// Every test starts with nothing loaded, the current directory, QUILLON and
// the Windows directory all pointing at empty folders of its own, so that no
// message file of the machine takes part.
class UtErr : public ::testing::Test {
protected:
    void SetUp() override {
        utErrResetForTest();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(cwd_.path());
        if (const char* q = std::getenv("QUILLON")) {
            hadQuillon_ = true;
            oldQuillon_ = q;
        }
        ::unsetenv("QUILLON");
        // The system keeps the Windows directory in 64 bytes.
        if (winDir_.dir().path().size() + 1 >= UT_WINDIR_SIZE) GTEST_SKIP() << "temporary folder path too long";
    }
    void TearDown() override {
        utErrResetForTest();
        std::filesystem::current_path(oldCwd_);
        if (hadQuillon_)
            ::setenv("QUILLON", oldQuillon_.c_str(), 1);
        else
            ::unsetenv("QUILLON");
    }

    // Writes qverr.msg into the current directory.
    void writeMsgFile(const std::string& text) { cwd_.write("qverr.msg", text); }

    // Number of rows whose message differs from the built-in one.
    static int changedRows() {
        const ErrorTable* rows = utErrRows();
        int n = 0;
        for (std::size_t i = 0; i < utErrBuiltinCount; ++i)
            if (std::strcmp(rows[i].message, utErrBuiltin[i].message) != 0) ++n;
        return n;
    }

    TuWinDirScope winDir_;
    TuTempDir cwd_;
    std::filesystem::path oldCwd_;
    bool hadQuillon_ = false;
    std::string oldQuillon_;
};

TEST_F(UtErr, TableHasEveryRowOnceAndEndsWithTheEndRow) {
    ASSERT_EQ(utErrBuiltinCount, 877u);  // 876 codes and the end row
    const ErrorTable& end = utErrBuiltin[utErrBuiltinCount - 1];
    EXPECT_EQ(end.code, -999);
    EXPECT_STREQ(end.name, "ERR_NO_SUCH_ERROR");
    EXPECT_STREQ(end.message, "No such error code !!!!");
    EXPECT_EQ(end.retCode, -999);
    EXPECT_STREQ(end.sqlState, "xxxxx");

    std::set<int> codes;
    std::set<std::string> names;
    int details = 0, mapped = 0;
    for (std::size_t i = 0; i + 1 < utErrBuiltinCount; ++i) {
        const ErrorTable& r = utErrBuiltin[i];
        EXPECT_TRUE(codes.insert(r.code).second) << r.code;
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        EXPECT_EQ(std::strlen(r.sqlState), 5u) << r.code;
        EXPECT_NE(r.message, nullptr);
        const std::set<int> rets = {0, 1, 99, 100, -1, -2};
        EXPECT_TRUE(rets.count(r.retCode)) << r.code;
        if (r.mappedCode != -1) {
            ++mapped;
            EXPECT_NE(builtinRow(r.mappedCode), nullptr) << r.code;
        }
        details += r.detail;
    }
    // 268 rows, and 6566, whose lengths ": should be between 1 to 3992"
    // the domain statement gives as its detail.
    EXPECT_EQ(details, 269);
    EXPECT_EQ(mapped, 94 + 2 + 7);
    EXPECT_STREQ(utErrBuiltin[0].name, "RTN_OK");
}

TEST_F(UtErr, InfoGivesTheRowUsedForEachCode) {
    struct Case {
        int code;
        const char* sqlState;
        int native;
        const char* message;
        int detail, mapped, ret;
    };
    const Case cases[] = {
        {0, "00000", 0, "Free of errors", 0, 0, 0},
        {41, "01000", 41, "no more tuples", 0, 0, 100},
        {62, "01000", 62, "cannot get any more data from the column", 0, 0, 100},
        {63, "01004", 63, "data truncated when converting", 0, 0, 1},
        {64, "01004", 64, "buffer not large enough, data truncated", 0, 0, 1},
        {5316, "00000", 5316, "parameter need data", 0, 0, 99},
        {5102, "S1000", 5102, "invalid environment handle", 0, 0, -2},
        {5103, "S1000", 5103, "invalid connection handle", 0, 0, -2},
        {5104, "S1000", 5104, "invalid statement handle", 0, 0, -2},
        {54, "01000", 54, "cannot open a backed up journal file to roll over:", 1, 0, 1},
        {6002, "37000", 6002, "syntax error near or at", 1, 0, -1},
        {8003, "S1000", 8003, "config value too long", 1, 0, -1},
        {10105, "S1001", 10105, "out of memory, transaction aborted", 0, 0, -1},
        {10027, "00000", 10027, "user rollback to specific savepoint", 0, 0, -1},
        {3001, "01010", 3001, "too many errors were found", 0, 0, 1},
        {8328, "01004", 8328, "result data truncated during evaluation", 0, 0, 1},
        {6006, "37000", 6006, "specified double quote (\") is missing at the other end of string", 0, 0, -1},
        {6561, "s1000", 6561, nullptr, 0, 0, -1},
        {8301, "S1000", 6187, "system internal error", 0, 1, -1},
        {18039, "S1000", 6187, "system internal error", 0, 1, -1},
        {814, "S1000", 6149, "the connection does not exist", 0, 1, -1},
        {20905, "S1000", 6149, "the connection does not exist", 0, 1, -1},
        {21521, "S1000", 25350,
         "connection already broken, database may already be shutdown or network may have failed", 0, 1, -1},
        {21527, "S1000", 25350, nullptr, 0, 1, -1},
        {8062, "S1000", 8062, "ut internal error", 0, 0, -1},
    };
    for (const Case& c : cases) {
        char state[6] = "?????";
        int native = -7, detail = -7, mapped = -7;
        const char* msg = nullptr;
        ASSERT_EQ(utErrInfo(c.code, state, &native, &msg, &detail, &mapped), 0) << c.code;
        EXPECT_STREQ(state, c.sqlState) << c.code;
        EXPECT_EQ(native, c.native) << c.code;
        ASSERT_NE(msg, nullptr) << c.code;
        if (c.message) {
            EXPECT_STREQ(msg, c.message) << c.code;
        }
        EXPECT_EQ(detail, c.detail) << c.code;
        EXPECT_EQ(mapped, c.mapped) << c.code;
        int ret = 0;
        EXPECT_EQ(utErrMapCode(c.code, &ret), 0) << c.code;
        EXPECT_EQ(ret, c.ret) << c.code;
    }
}

TEST_F(UtErr, NamesMatchTheirCodes) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        {RTN_OK, "RTN_OK"},           {ERR_NO_MORE_REC, "ERR_NO_MORE_REC"},
        {ERR_OUT_OF_MEM, "ERR_OUT_OF_MEM"}, {ERR_INT_BRK_KEY, "ERR_INT_BRK_KEY"},
        {WAR_SYS_TS_ON_RAW, "WAR_SYS_TS_ON_RAW"}, {WARN_LOAD_SET, "WARN_LOAD_SET"},
        {ERR_PD_DEFAULT_HOST, "ERR_PD_DEFAULT_HOST"}, {ERR_STOP_CHK_CRASH, "ERR_STOP_CHK_CRASH"},
    };
    for (const Case& c : cases) {
        const ErrorTable* r = builtinRow(c.code);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_STREQ(r->name, c.name);
    }
}

TEST_F(UtErr, SystemCallCodesAreFormattedAndOthersAreUnknown) {
    struct Case {
        int code, result, native;
        const char* message;  // null: left alone
    };
    const Case cases[] = {
        {9005, 0, 9005, "Error happens during system call, errno is 5"},
        {9000, 0, 9000, "Error happens during system call, errno is 0"},
        {9100, 0, 9100, "Error happens during system call, errno is 100"},
        {9101, ERR_UT_INTERNAL, 9101, nullptr},
        {8999, ERR_UT_INTERNAL, 8999, nullptr},
        {-999, ERR_UT_INTERNAL, -999, nullptr},
        {12345, ERR_UT_INTERNAL, 12345, nullptr},
    };
    for (const Case& c : cases) {
        char state[6] = "-----";
        int native = 0, detail = -7, mapped = -7;
        const char* msg = "untouched";
        EXPECT_EQ(utErrInfo(c.code, state, &native, &msg, &detail, &mapped), c.result) << c.code;
        EXPECT_EQ(native, c.native) << c.code;
        EXPECT_EQ(detail, 0);
        EXPECT_EQ(mapped, 0);
        if (c.message) {
            EXPECT_STREQ(state, "S1000");
            EXPECT_STREQ(msg, c.message);
        } else {
            EXPECT_STREQ(state, "-----");
            EXPECT_STREQ(msg, "untouched");
        }
    }
    // Null outputs are allowed.
    EXPECT_EQ(utErrInfo(41, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// The mapping as it was, a walk of the rows for the code and for the code
// it is mapped to: the reference of the differential test below.
int mapByWalk(const ErrorTable* rows, int code, int* out) {
    auto find = [rows](int c) -> const ErrorTable* {
        for (const ErrorTable* r = rows; r->code != UT_ERR_END_CODE; ++r)
            if (r->code == c) return r;
        return nullptr;
    };
    int ret = -1, result = 0;
    if (const ErrorTable* row = find(code)) {
        if (row->mappedCode != -1) row = find(row->mappedCode);
        if (row != nullptr)
            ret = row->retCode;
        else
            result = ERR_UT_INTERNAL;
    }
    *out = ret;
    return result;
}

// Every code from -1000 to 40000 (the codes below 128 come from a table
// made once), before and after a message file is loaded: the same return
// value and result as the walk of the rows in use.
TEST_F(UtErr, MapCodeAnswersAsTheWalkOfTheRows) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            writeMsgFile("RTN_OK:\"replaced\"\n");
            utErrLoad();
            ASSERT_NE(utErrRows(), utErrBuiltin);
        }
        int mismatches = 0;
        for (int code = -1000; code <= 40000; ++code) {
            int want = 7, got = 8;
            const int wantResult = mapByWalk(utErrRows(), code, &want);
            const int gotResult = utErrMapCode(code, &got);
            if ((want != got || wantResult != gotResult) && ++mismatches <= 10)
                ADD_FAILURE() << "code " << code << ": " << got << "/" << gotResult << " against " << want << "/"
                              << wantResult;
        }
        EXPECT_EQ(mismatches, 0);
        int ret = 0;
        EXPECT_EQ(utErrMapCode(41, nullptr), 0);  // no output asked for
        EXPECT_EQ(utErrMapCode(41, &ret), 0);
        EXPECT_EQ(ret, 100);
    }
}

TEST_F(UtErr, MapCodeOfAnUnknownCodeAndWithoutLoading) {
    writeMsgFile("RTN_OK:\"replaced\"\n");
    int ret = 5;
    EXPECT_EQ(utErrMapCode(31999, &ret), 0);
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(utErrRows(), utErrBuiltin);  // no load yet
    EXPECT_STREQ(utRetCode(0), "replaced");
    EXPECT_NE(utErrRows(), utErrBuiltin);
}

TEST_F(UtErr, RetCodeGivesTheMessage) {
    EXPECT_STREQ(utRetCode(41), "no more tuples");
    EXPECT_STREQ(utRetCode(8301), "invalid qtnode on building predicate tree");  // its own row, not mapped
    EXPECT_STREQ(utRetCode(9005), "No such error code !!!!");
    EXPECT_STREQ(utRetCode(-999), "No such error code !!!!");
}

TEST_F(UtErr, NoMessageFileKeepsTheBuiltInRows) {
    EXPECT_STREQ(utRetCode(0), "Free of errors");
    EXPECT_EQ(utErrRows(), utErrBuiltin);
}

TEST_F(UtErr, MessageFileReplacesAPrefixOfRows) {
    struct Case {
        const char* file;
        int changed;                 // rows whose message changed
        const char* first3[3];       // messages of the first three rows after the load
    };
    const char* b0 = utErrBuiltin[0].message;
    const char* b1 = utErrBuiltin[1].message;
    const char* b2 = utErrBuiltin[2].message;
    const Case cases[] = {
        {"RTN_OK:\"zero\"\nERR_BUF_CLEAN:\"one\"\nERR_SYS_CRASHED:\"two\"\n", 3, {"zero", "one", "two"}},
        // no final line end; CR LF line ends; text after the closing quote
        {"RTN_OK:\"zero\" tail\r\nERR_BUF_CLEAN:\"one\"\r\nERR_SYS_CRASHED:\"two\"", 3, {"zero", "one", "two"}},
        // a first line that names another row changes nothing
        {"ERR_BUF_CLEAN:\"one\"\nERR_SYS_CRASHED:\"two\"\n", 0, {b0, b1, b2}},
        // a name that only begins like the row's
        {"RTN_OKAY:\"zero\"\n", 0, {b0, b1, b2}},
        // an empty text is an empty message
        {"RTN_OK:\"\"\n", 1, {"", b1, b2}},
        // a line without the closing quote, or without the colon, ends it
        {"RTN_OK:\"zero\"\nERR_BUF_CLEAN:\"one\nERR_SYS_CRASHED:\"two\"\n", 1, {"zero", b1, b2}},
        {"RTN_OK \"zero\"\nERR_BUF_CLEAN:\"one\"\n", 0, {b0, b1, b2}},
        {"RTN_OK:zero\"\n", 0, {b0, b1, b2}},
        // an empty line ends it
        {"RTN_OK:\"zero\"\n\nERR_SYS_CRASHED:\"two\"\n", 1, {"zero", b1, b2}},
        {"", 0, {b0, b1, b2}},
    };
    for (const Case& c : cases) {
        utErrResetForTest();
        writeMsgFile(c.file);
        utErrLoad();
        EXPECT_EQ(changedRows(), c.changed) << c.file;
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(utErrRows()[i].message, c.first3[i]) << c.file;
        }
    }
}

TEST_F(UtErr, LongLinesAreCutAndTheirRestSkipped) {
    // The closing quote lies past 255 characters: no text.
    utErrResetForTest();
    writeMsgFile("RTN_OK:\"" + std::string(300, 'x') + "\"\n");
    utErrLoad();
    EXPECT_EQ(changedRows(), 0);

    // The text ends in time; the rest of the long line is not a line of its own.
    utErrResetForTest();
    writeMsgFile("RTN_OK:\"zero\"" + std::string(400, ' ') + "ERR_BUF_CLEAN:\"bad\"\nERR_BUF_CLEAN:\"one\"\n");
    utErrLoad();
    EXPECT_STREQ(utErrRows()[0].message, "zero");
    EXPECT_STREQ(utErrRows()[1].message, "one");
    EXPECT_EQ(changedRows(), 2);

    // Exactly 255 characters still hold the closing quote.
    utErrResetForTest();
    std::string text(255 - 9, 'y');  // RTN_OK:" + text + "
    writeMsgFile("RTN_OK:\"" + text + "\"\n");
    utErrLoad();
    EXPECT_EQ(utErrRows()[0].message, text);
}

TEST_F(UtErr, EveryRowCanBeReplacedAcrossManyTextBlocks) {
    std::string file;
    for (std::size_t i = 0; i < utErrBuiltinCount; ++i) {
        std::string text = std::to_string(i) + std::string(200, 'm');
        file += std::string(utErrBuiltin[i].name) + ":\"" + text + "\"\n";
    }
    writeMsgFile(file);
    utErrLoad();
    const ErrorTable* rows = utErrRows();
    for (std::size_t i = 0; i < utErrBuiltinCount; ++i) {
        EXPECT_EQ(rows[i].message, std::to_string(i) + std::string(200, 'm')) << i;
        EXPECT_EQ(rows[i].code, utErrBuiltin[i].code);
        EXPECT_STREQ(rows[i].sqlState, utErrBuiltin[i].sqlState);
    }
    // Mapped codes use the loaded row of the code they map to.
    const char* msg = nullptr;
    int native = 0;
    ASSERT_EQ(utErrInfo(8301, nullptr, &native, &msg, nullptr, nullptr), 0);
    EXPECT_EQ(native, 6187);
    EXPECT_STREQ(msg, utRetCode(6187));
    EXPECT_NE(std::string(msg), "system internal error");
}

TEST_F(UtErr, LoadsOncePerProcess) {
    EXPECT_STREQ(utRetCode(0), "Free of errors");
    writeMsgFile("RTN_OK:\"later\"\n");
    EXPECT_STREQ(utRetCode(0), "Free of errors");
    utErrLoad();
    EXPECT_STREQ(utRetCode(0), "Free of errors");
}

TEST_F(UtErr, SearchOrderIsCurrentDirThenQuillonThenWindowsDir) {
    TuTempDir quillon;
    quillon.write("qverr.msg", "RTN_OK:\"quillon\"\n");
    winDir_.dir().write("qverr.msg", "RTN_OK:\"windows\"\n");

    // The Windows directory when nothing else has a file (QUILLON unset).
    EXPECT_STREQ(utRetCode(0), "windows");

    // QUILLON before the Windows directory.
    utErrResetForTest();
    ::setenv("QUILLON", quillon.path().c_str(), 1);
    EXPECT_STREQ(utRetCode(0), "quillon");

    // The current directory before both.
    utErrResetForTest();
    writeMsgFile("RTN_OK:\"current\"\n");
    EXPECT_STREQ(utRetCode(0), "current");
}

TEST_F(UtErr, QuillonPathIsCutTo79Characters) {
    // A QUILLON folder whose path with the file name passes 79 characters is
    // not found; the Windows directory is used instead.
    std::string deep = cwd_.path() + "/" + std::string(80, 'd');
    std::filesystem::create_directory(deep);
    std::string file = deep + "/qverr.msg";
    {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("RTN_OK:\"deep\"\n", f);
        std::fclose(f);
    }
    winDir_.dir().write("qverr.msg", "RTN_OK:\"windows\"\n");
    ::setenv("QUILLON", deep.c_str(), 1);
    EXPECT_STREQ(utRetCode(0), "windows");
}

TEST_F(UtErr, WindowsDirHasItsSeparatorAndIsNeverCut) {
    char buf[UT_WINDIR_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(utGetWinDir(buf), 0);
    EXPECT_EQ(std::string(buf), winDir_.dir().path() + "/");

    // A buffer too small for the directory gets "" and nothing beyond it.
    char small[8];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(utGetWinDir(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[1], 'z');

    // A directory longer than 63 characters gives "" rather than a cut path.
    std::string deep = winDir_.dir().path() + "/" + std::string(70, 'w');
    ::setenv("QV_WINDIR", deep.c_str(), 1);
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(utGetWinDir(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    ::setenv("QV_WINDIR", winDir_.dir().path().c_str(), 1);
    std::filesystem::remove(deep);
}

}  // namespace
