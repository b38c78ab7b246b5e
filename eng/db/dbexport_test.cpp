// The storage engine library as its callers load it: it shows exactly its
// documented entry points, and the file-object entries of the SQL engine's
// built-in functions work through the symbols a loader finds, with the
// BlobId as two words.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engle.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kCreateTable = 24;
constexpr int kFoColumns = 0x20;

using CallFn = std::int32_t (*)(RB*);
using GetFilFn = int (*)(db_act*, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                         unsigned char*, std::int32_t*, std::int32_t*, std::int32_t*);
using GetNameFn = int (*)(db_act*, std::uint32_t, std::uint32_t, std::int32_t, char*, std::int32_t*);
using ClearFn = int (*)(db_act*, std::int32_t);

// Being a sorted set, it compares equal whatever order nm prints the symbols in.
const std::set<std::string> kExports = {"bbClearId", "bbGetFIL", "bbGetFName", "db_call1", "engGettimeofday",
                                        "setDbName"};

TEST(EngineLibrary, ShowsExactlyItsExports) {
    FILE* p = ::popen("nm -D --defined-only " TESSARIN_QVENG32 " 2>/dev/null", "r");
    // The library path is a string literal from the build, joined to the command at compile time;
    // nm's own error text is dropped so that it cannot mix with the symbols.
    ASSERT_NE(p, nullptr);
    std::set<std::string> shown;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream in(line);
        std::string addr, type, name;
        // Only lines with an address, a type and a name count; anything shorter is passed over.
        if (in >> addr >> type >> name) shown.insert(name);
    }
    const int status = ::pclose(p);
    // The test is skipped only if nothing was listed and the command failed; an empty list from a
    // successful run still fails the comparison.
    if (shown.empty() && status != 0) GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(shown, kExports);
}

class Loaded : public ::testing::Test {
protected:
    TuWinDirScope win;
    void* lib = nullptr;
    CallFn call1 = nullptr;
    RB rb{};
    char nameBuf[32]{};

    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a request;
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached
        // through dlsym.
        lib = ::dlopen(TESSARIN_QVENG32, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        for (const std::string& n : kExports) EXPECT_NE(::dlsym(lib, n.c_str()), nullptr) << n;
        // The engine's own routines stay inside.
        EXPECT_EQ(::dlsym(lib, "dbExec"), nullptr);
        // This is the mangled C++ form that takes an OID by reference; callers get only the plain
        // name with the id as two words.
        EXPECT_EQ(::dlsym(lib, "_Z8bbGetFILP6db_actRK3OIDiiiPhPiS5_S5_"), nullptr);
        call1 = reinterpret_cast<CallFn>(::dlsym(lib, "db_call1"));
        ASSERT_NE(call1, nullptr);
        const std::string fo = win.dir().path() + "/fo";
        std::filesystem::create_directory(fo);
        // The section name must equal the database name that the start request passes.
        win.dir().write("qvconfig.ini", "[EXPO]\nDB_DBDIR = " + win.dir().path() +
                                            "\nDB_DBFSZ = 40\nDB_JNLSZ = 200\nDB_NBUFS = 20\nDB_NJNLB = 16"
                                            "\nDB_NTRAN = 2\nDB_FODIR = " + fo + "\n");
    }
    void TearDown() override {
        if (rb.act != nullptr) call(RQ_SHUTDOWN);
        // The library stays loaded: its handlers live until the process ends.
    }
    // dlsym knows no types, so Fn must match the real signature exactly; a wrong one compiles and
    // fails only when called.
    template <class Fn>
    Fn sym(const char* name) {
        return reinterpret_cast<Fn>(::dlsym(lib, name));
    }
    int call(int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        // Later codes get an internal savepoint, so a failing statement can be undone without
        // losing the transaction.
        rb.stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        if (call1(&rb) != 0) return -1;
        return rb.status;
    }
    // One block serves all requests, so pointers and sizes of the previous one must go; the iWord
    // fields and nCol are not cleared and have to be set by the caller.
    void clearArgs() {
        rb.pCol = nullptr;
        rb.szCol = 0;
        rb.pDh = rb.pRec = rb.pOid = rb.pPr = nullptr;
        rb.pPred = nullptr;
        rb.szDh = rb.szRec = rb.szOid = rb.szPred = 0;
        rb.oidAux = OID{};
    }
};

TEST_F(Loaded, TheFileObjectEntriesWorkThroughTheLoadedSymbols) {
    rb = RB{};
    rb.mark = RB_MARK;
    rb.code = RQ_START;
    std::memcpy(nameBuf, "EXPO", 4);
    // Two names share the buffer: EXPO fills bytes 0 to 3, the zeroed byte 4 ends it, and SYSTEM
    // with its NUL starts at 5. The size passed is 5 + 8 = 13.
    std::memcpy(nameBuf + 5, "SYSTEM", 7);
    rb.pRec = nameBuf;
    rb.szRec = 5 + 8;
    rb.iWord1 = DB_START_CREATE;
    rb.iWord2 = -1;
    ASSERT_EQ(call1(&rb), 0);
    ASSERT_EQ(rb.status, 0) << rb.msgText;

    clearArgs();
    rb.iWord2 = 1 | kFoColumns;
    rb.iWord3 = 0;
    rb.nCol = 2;
    rb.iRec = 0;
    oidEncode(CA_SYSTEM_TS, rb.oidNew);
    ASSERT_EQ(call(kCreateTable, 100), 0) << rb.msgText;
    ASSERT_EQ(call(RQ_COMMIT), 0) << rb.msgText;
    const std::string text = "hello, file";
    clearArgs();
    rb.oidRec = OID{};
    rb.iWord2 = 0;
    rb.pRec = const_cast<char*>(text.data());
    rb.szRec = static_cast<std::int32_t>(text.size());
    // First and last piece in one request, so all 11 bytes go at once; results below 100 are
    // warnings and accepted.
    ASSERT_LT(call(RQ_BLOB_PUT, BB_PIECE_FILE | BB_PIECE_FIRST | BB_PIECE_LAST), 100) << rb.msgText;
    const OID id = rb.oidRec;
    // The put's id comes back in iWord2, which the close request reuses for its mode, so it is
    // saved first.
    const std::int32_t putId = rb.iWord2;
    clearArgs();
    rb.iWord2 = BB_CLOSE_KEEP;
    ASSERT_EQ(call(RQ_BLOB_CLOSE, putId), 0) << rb.msgText;
    ASSERT_EQ(id.ver & 0x0F, 3);

    const std::uint32_t w0 = id.pno;
    // The second word holds fno in bits 0 to 15, slo from bit 16 and ver from bit 24: fno 3, slo
    // 1, ver 3 give 0x03010003. The cast to 16 bits keeps a negative fno from filling the upper
    // bits.
    const std::uint32_t w1 = static_cast<std::uint16_t>(id.fno) | (std::uint32_t{id.slo} << 16) |
                             (std::uint32_t{id.ver} << 24);
    db_act* act = rb.act;

    auto getName = sym<GetNameFn>("bbGetFName");
    char path[80] = {};
    std::int32_t len = 0;
    ASSERT_EQ(getName(act, w0, w1, 80, path, &len), 0);
    EXPECT_EQ(len, static_cast<std::int32_t>(std::strlen(path)));
    ASSERT_TRUE(std::filesystem::exists(path)) << path;

    // The length as FILELEN asks for it: nothing read, the bytes available.
    auto getFil = sym<GetFilFn>("bbGetFIL");
    // n and avail start at -1, so the values checked below must have been written by the call; ctl
    // goes in as 0 and comes back as the block to reuse.
    std::int32_t n = -1, ctl = 0, avail = -1;
    unsigned char buf[64] = {};
    ASSERT_EQ(getFil(act, w0, w1, 0, 0, 0, buf, &n, &ctl, &avail), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(avail, static_cast<std::int32_t>(text.size()));
    EXPECT_GT(ctl, 0);
    // The same block reads the bytes.
    ASSERT_EQ(getFil(act, w0, w1, 0, 7, sizeof buf, buf, &n, &ctl, &avail), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)), "file");

    auto clear = sym<ClearFn>("bbClearId");
    EXPECT_EQ(clear(act, ctl), 0);
    // The first clear ended the block, so its id is no longer known; an id of 0 is accepted as
    // nothing to clear.
    EXPECT_EQ(clear(act, ctl), ERR_BLOB_INV_ID);
    EXPECT_EQ(clear(act, 0), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0) << rb.msgText;
}

}  // namespace
