/*
 * Checks the system built-ins against doubles of the session and the storage engine: database and
 * user names, file objects, type names, and reported lengths, precisions, scales and radixes. The
 * fixture registers one table of fakes for both the SQL and the engine context, and the fakes take
 * their answers from the global gFake, which a test changes between calls. Calls go through Call,
 * which copies the arguments into its frame and holds the result cell only until its next call, so
 * a result has to be read before calling again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sql/ex/exfntestkit.h"
#include "testutil/tutempdir.h"

namespace {

using namespace exfntest;

// The session and the storage engine, as doubles.
struct Fake {
    std::string database = "ochrel";
    std::string user = "SYSADM";
    std::string fileName;
    std::int32_t fileLength = 0;
    // A nonzero value is what the four fakes with a return code answer instead of 0.
    int fail = 0;
    std::string errorParam;
    void* lastContext = nullptr;
};
Fake gFake;

int fakeDatabase(void* ctx, char* out, int cap, int* length) {
    // Noted before the failure check, so a failing call still shows the context it was given.
    gFake.lastContext = ctx;
    if (gFake.fail) return gFake.fail;
    int n = static_cast<int>(gFake.database.size());
    if (n > cap) n = cap;
    std::memcpy(out, gFake.database.data(), static_cast<std::size_t>(n));
    *length = n;
    return 0;
}
// No length and no terminator go back: SYSADM sets six of the eight bytes, so the two trailing
// blanks the test expects must come from the calling side.
int fakeUser(void* ctx, char out[8]) {
    gFake.lastContext = ctx;
    std::memcpy(out, gFake.user.data(), gFake.user.size() < 8 ? gFake.user.size() : 8);
    return gFake.fail;
}
int fakeFileName(void*, const unsigned char*, char* out, int cap, int* length) {
    if (gFake.fail) return gFake.fail;
    int n = static_cast<int>(gFake.fileName.size());
    if (n > cap) n = cap;
    std::memcpy(out, gFake.fileName.data(), static_cast<std::size_t>(n));
    *length = n;
    return 0;
}
// Sets the length even when it returns a failure, while the database and file name fakes leave
// their outputs untouched then.
int fakeFileLength(void*, const unsigned char*, std::int32_t* length) {
    *length = gFake.fileLength;
    return gFake.fail;
}
void fakeErrorParam(void*, const char* text) { gFake.errorParam = text; }

// The entries are matched by position, so their order has to follow the members of ExFnServices.
const ExFnServices kFake = {fakeDatabase, fakeUser, fakeFileName, fakeFileLength, fakeErrorParam};

class ExFnSys : public ::testing::Test {
protected:
    void SetUp() override {
        // gFake outlives a single test, so names and failure codes set by one would leak into the
        // next without this reset.
        gFake = Fake{};
        exFnSetServices(EX_FN_CTX_SQL, &kFake);
        exFnSetServices(EX_FN_CTX_ENGINE, &kFake);
    }
    void TearDown() override {
        exFnSetServices(EX_FN_CTX_SQL, nullptr);
        exFnSetServices(EX_FN_CTX_ENGINE, nullptr);
    }
    // A 20-byte long-value reference whose BlobId's last byte is kindByte.
    ValueCell fileRef(Call& call, unsigned char kindByte) {
        std::string ref(20, '\0');
        // Keeps the reference from being all zeros even when kindByte is 0x00.
        ref[0] = 1;
        ref[7] = static_cast<char>(kindByte);
        return call.S(ref, VK_BLOB);
    }
};

TEST_F(ExFnSys, DatabaseAndUserByContext) {
    Call call;
    ASSERT_EQ(call(fn("DATABASE"), {}), 0);
    EXPECT_EQ(call.s(), "ochrel            ");
    EXPECT_EQ(gFake.lastContext, call.block);
    // This name has 19 characters; the CHAR(18) result keeps the first 18 and drops the final 8.
    gFake.database = "a_database_named_18";
    ASSERT_EQ(call(fn("DATABASE"), {}), 0);
    EXPECT_EQ(call.s(), "a_database_named_1");
    ASSERT_EQ(call(fn("USER"), {}), 0);
    EXPECT_EQ(call.s(), "SYSADM  ");

    // The first four bytes of the context block decide whether a call is served: SCMD, as Call
    // sets it, and CACA are, while XXXX gives 8304, as does a null context.
    std::memcpy(call.block, "CACA", 4);  // a scan of the storage engine
    ASSERT_EQ(call(fn("USER"), {}), 0);
    std::memcpy(call.block, "XXXX", 4);
    EXPECT_EQ(call(fn("USER"), {}), 8304);
    EXPECT_EQ(call(fn("DATABASE"), {}), 8304);
    call.frame.context = nullptr;
    EXPECT_EQ(call(fn("DATABASE"), {}), 8304);

    // A fresh frame is needed because the first one now has a null context, which would answer
    // 8304 before the fake's code could show.
    Call other;
    gFake.fail = 9123;
    EXPECT_EQ(other(fn("DATABASE"), {}), 9123);
    // gFake.fail is still 9123, so the 6104 shows that the missing service table is noticed
    // without reaching the fake.
    exFnSetServices(EX_FN_CTX_SQL, nullptr);
    EXPECT_EQ(other(fn("USER"), {}), 6104);
}

TEST_F(ExFnSys, FileObjects) {
    Call call;
    gFake.fileName = "/media/ZZ000001.FOB";
    // A file of length 0 is a valid answer, not NULL or an error; i() gives -999999 for a cell
    // that is not an integer, so the two cannot be confused.
    gFake.fileLength = 0;
    // 0x43 combines the blob flag 0x40 with kind 3, the one combination here that is accepted as a
    // file.
    ASSERT_EQ(call(fn("FILENAME"), {fileRef(call, 0x43)}), 0);
    EXPECT_EQ(call.s(), "/media/ZZ000001.FOB");
    ASSERT_EQ(call(fn("FILELEN"), {fileRef(call, 0x43)}), 0);
    EXPECT_EQ(call.i(), 0);
    gFake.fileLength = 123456;
    ASSERT_EQ(call(fn("FILELEN"), {fileRef(call, 0x43)}), 0);
    EXPECT_EQ(call.i(), 123456);
    for (const char* name : {"FILENAME", "UNCNAME", "FILELEN"}) {
        // Small (1) and huge (2) blobs, a reference without the blob flag, the empty reference.
        for (unsigned char kind : {0x41, 0x42, 0x03, 0x00})
            EXPECT_EQ(call(fn(name), {fileRef(call, kind)}), 305) << name << " " << int(kind);
        std::string empty(20, '\0');
        // Only the first 16 of the 20 bytes are overwritten; the last four stay zero.
        std::uint32_t words[4] = {0x0000FFFF, 0xFFFF, 0xFF, 0xFF};
        std::memcpy(empty.data(), words, sizeof words);
        EXPECT_EQ(call(fn(name), {call.S(empty, VK_BLOB)}), 305) << name;
        EXPECT_EQ(call(fn(name), {call.S("short", VK_BLOB)}), 305) << name;
        // NULL is not a bad reference: the call succeeds with a NULL result, whereas an integer
        // argument is refused with 6104.
        ASSERT_EQ(call(fn(name), {N()}), 0);
        EXPECT_TRUE(call.isNull());
        EXPECT_EQ(call(fn(name), {I(3)}), 6104) << name;
    }
    gFake.fail = 317;
    EXPECT_EQ(call(fn("FILENAME"), {fileRef(call, 0x43)}), 317);
    EXPECT_EQ(call(fn("FILELEN"), {fileRef(call, 0x43)}), 317);
}

// The fake delivers a path with a superfluous "/./" in it, and UNCNAME has to return what realpath
// gives for the same file. The file is created first because realpath fails on a path that does
// not exist.
TEST_F(ExFnSys, UniversalNameIsTheCanonicalPath) {
    TuTempDir dir;
    std::string file = dir.path() + "/clip.avi";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    char canonical[PATH_MAX];
    ASSERT_NE(::realpath(file.c_str(), canonical), nullptr);
    Call call;
    gFake.fileName = dir.path() + "/./clip.avi";
    // UNCNAME returns a VARCHAR(80), so a longer path could not come back whole and the comparison
    // would say nothing.
    if (gFake.fileName.size() > 80) GTEST_SKIP() << "temporary directory name too long";
    ASSERT_EQ(call(fn("UNCNAME"), {fileRef(call, 0x43)}), 0);
    EXPECT_EQ(call.s(), canonical);
    gFake.fileName = dir.path() + "/missing.avi";
    EXPECT_EQ(call(fn("UNCNAME"), {fileRef(call, 0x43)}), 6568);
    // The system's error number is passed on as the error parameter behind a colon and a blank,
    // for instance ": 2" on Linux.
    EXPECT_EQ(gFake.errorParam, ": " + std::to_string(ENOENT));
}

// A type descriptor is 14 characters wide: type in 2, length in 5, precision and scale in 3 each,
// then a blank. So " 5    0 10  2 " is type 5, length 0, precision 10, scale 2, and gives
// DECIMAL(10,2). The length can change the name: type 4 is DOUBLE with 8 and FLOAT with 4, and
// type 3 is STRING with 0 and VARCHAR(20) with 20.
TEST_F(ExFnSys, TypeNames) {
    Call call;
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {" 4    8  0  0 ", "DOUBLE"},      {" 4    4  0  0 ", "FLOAT"},          {" 3    0  0  0 ", "STRING"},
        {" 3   20  0  0 ", "VARCHAR(20)"}, {" 5    0 10  2 ", "DECIMAL(10,2)"}, {" 0    2  0  0 ", "INTEGER"},
        {" 9    0 17  4 ", "MONEY(17,4)"}, {"14   20  0  0 ", "FILE"},           {"11    0  0  0 ", "LONG VARBINARY"},
        {" 2   18  0  0 ", "CHAR(18)"},    {" 7   11 17 10 ", "TIMESTAMP"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn("SQLSDT2NAME"), {call.S(c.text)}), 0) << c.text;
        EXPECT_EQ(call.s(), c.want);
    }
    EXPECT_EQ(call(fn("SQLSDT2NAME"), {call.S("16    0  0  0 ")}), 6104);
    EXPECT_EQ(call(fn("SQLSDT2NAME"), {call.S("-1    0  0  0 ")}), 6104);
    ASSERT_EQ(call(fn("SQLSDT2NAME"), {N()}), 0);
    EXPECT_TRUE(call.isNull());

    // Three descriptors back to back, 42 characters; the second argument says how many of them to
    // list, counted from the front.
    ValueCell params = call.S(" 0    4  0  0  3   20  0  0  5    0  8  3 ");
    ASSERT_EQ(call(fn("SQLUDFPARAM"), {params, I(2)}), 0);
    EXPECT_EQ(call.s(), "1 INTEGER, 2 VARCHAR(20)");
    ASSERT_EQ(call(fn("SQLUDFPARAM"), {params, I(3)}), 0);
    EXPECT_EQ(call.s(), "1 INTEGER, 2 VARCHAR(20), 3 DECIMAL(8,3)");
    // A count of 0 gives an empty text rather than NULL, while a count beyond the three
    // descriptors, or a negative one, is an error.
    ASSERT_EQ(call(fn("SQLUDFPARAM"), {params, I(0)}), 0);
    EXPECT_EQ(call.s(), "");
    EXPECT_EQ(call(fn("SQLUDFPARAM"), {params, I(9)}), 6104);
    EXPECT_EQ(call(fn("SQLUDFPARAM"), {params, I(-1)}), 6104);
    // An unknown type inside a list makes the whole result NULL with code 0, unlike SQLSDT2NAME,
    // which answers 6104 for the unknown types above.
    ASSERT_EQ(call(fn("SQLUDFPARAM"), {call.S(" 0    4  0  0 20    0  0  0 "), I(2)}), 0);
    EXPECT_TRUE(call.isNull());
    ASSERT_EQ(call(fn("SQLUDFPARAM"), {params, N()}), 0);
    EXPECT_TRUE(call.isNull());
}

// Some types replace the second argument and others pass it through: SQLLENGTH turns 11 into 16
// for type 7 but returns 30 unchanged for type 2. A scale or radix of -1 becomes NULL for a known
// type, yet SQLSCALE hands it back when the type itself is NULL.
TEST_F(ExFnSys, ReportedLengthsPrecisionsScalesRadixes) {
    Call call;
    struct {
        const char* fn;
        ValueCell type, second;
        bool null;
        std::int32_t want;
    } cases[] = {
        {"SQLLENGTH", I(7), I(11), false, 16},    {"SQLLENGTH", I(8), I(4), false, 6},
        {"SQLLENGTH", I(12), N(), false, 6},      {"SQLLENGTH", I(2), I(30), false, 30},
        {"SQLLENGTH", N(), I(30), false, 30},     {"SQLPRECISION", I(7), I(17), false, 23},
        {"SQLPRECISION", I(5), I(12), false, 12}, {"SQLSCALE", I(7), I(10), false, 3},
        {"SQLSCALE", I(5), I(-1), true, 0},       {"SQLSCALE", I(5), I(2), false, 2},
        {"SQLSCALE", N(), I(-1), false, -1},      {"SQLRADIX", I(0), I(-1), true, 0},
        {"SQLRADIX", I(0), I(10), false, 10},     {"SQLRADIX", I(7), I(10), false, 10},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn(c.fn), {c.type, c.second}), 0) << c.fn;
        if (c.null) {
            EXPECT_TRUE(call.isNull()) << c.fn;
        } else {
            EXPECT_EQ(call.i(), c.want) << c.fn << " " << vcInt(c.type);
        }
    }
    // Type 2 has no length of its own to report, so a NULL second argument gives NULL, whereas
    // type 12 above still answers 6.
    ASSERT_EQ(call(fn("SQLLENGTH"), {I(2), N()}), 0);
    EXPECT_TRUE(call.isNull());
    ASSERT_EQ(call(fn("SQLCH8NULL"), {}), 0);
    EXPECT_TRUE(call.isNull());
    // The NULL cell still carries the width of its CHAR type, 8 here and 18 below.
    EXPECT_EQ(call.result().length, 8);
    ASSERT_EQ(call(fn("SQLCH18NULL"), {}), 0);
    EXPECT_EQ(call.result().length, 18);
}

}  // namespace
