/*
 * Checks the function registry, the call frame, utCallFunction and the descriptor table. Small
 * stub functions stand in for user-defined ones: they store what they were given in file-level
 * globals, and the tests read those after the call. Cells of text or binary kind hold addresses
 * into a test's pool, so they can be read only while that pool lives. The registry and the
 * descriptor table are process-wide and have no reset, so their tests count on finding the entries
 * as they expect them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"

namespace {

// Frees the pool's chunks at the end of the test. It is declared ahead of the cells, whose
// payloads may point into it.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// These four are never called; only their addresses are compared. The different return values keep
// the bodies distinct, even for a linker that folds identical functions.
int pageGetA(const PredBlock*, Pool*, std::int32_t*, EvalEntry*, void*, void*, void**, void**, void**) { return 1; }
int pageGetB(const PredBlock*, Pool*, std::int32_t*, EvalEntry*, void*, void*, void**, void**, void**) { return 2; }
int matchA(void*, Pool*, const ValueCell*, const char*, std::int32_t, std::int32_t, std::int32_t*) { return 1; }
int matchB(void*, Pool*, const ValueCell*, const char*, std::int32_t, std::int32_t, std::int32_t*) { return 2; }

// What the last called function saw.
ValueCell gSeen[UT_FN_MAX_ARGS];
// utCallFunction refuses a negative count, so -1 means that no stub has run yet.
int gSeenCount = -1;
void* gSeenContext = nullptr;
Pool* gSeenPool = nullptr;

// Copies the cells as they stand after conversion; for CHAR and BIN that copies the address, not
// the bytes. The result word packs the kind low and the length high, here a 4-byte INT of 42.
int recordArgs(int count, ValueCell* args) {
    gSeenCount = count;
    for (int i = 0; i < count; ++i) gSeen[i] = args[i];
    return utFnResult(args, VK_INT | (4u << 16), 42, 0, 0);
}

int reachFrame(int count, ValueCell* args) {
    gSeenCount = count;
    gSeenPool = utFnPool(args);
    // args - 1 is cells[0], so going back by the offset of cells gives the start of the frame.
    FnFrame* f = reinterpret_cast<FnFrame*>(reinterpret_cast<unsigned char*>(args - 1) - offsetof(FnFrame, cells));
    gSeenContext = f->context;
    return utFnResult(args, VK_CHAR | (5u << 16), reinterpret_cast<std::uintptr_t>("hello"), 0, 0);
}

int failing(int, ValueCell*) { return 1234; }
// utFnResult accepts any kind and copies the 8 bytes into the pool; it is utCallFunction that
// refuses an OID afterwards.
int returnsOid(int, ValueCell* args) {
    return utFnResult(args, VK_OID | (8u << 16), reinterpret_cast<std::uintptr_t>("12345678"), 0, 0);
}
int returnsText(int, ValueCell* args) {
    return utFnResult(args, VK_CHAR | (3u << 16), reinterpret_cast<std::uintptr_t>("abc"), 0, 0);
}

// Gives all nine entries, the result's included, the type INT of 4 bytes; a test then changes only
// those it is about.
UdfDesc descOf(UtFunction fn) {
    UdfDesc d{};
    d.fn = fn;
    for (auto& t : d.types) t = UdfTypeEntry{0, 0, VK_INT, 4};
    return d;
}

ValueCell intCell(std::int32_t v, std::int16_t len = 4) {
    ValueCell c{};
    vcSetInt(c, v, len);
    return c;
}

}  // namespace

TEST(UtFuncRegistry, EachEntryIsSetOnce) {
    EXPECT_EQ(utGetPageGetFn(1), nullptr);
    EXPECT_EQ(utSetPageGetFn(pageGetA, 1), 0);
    EXPECT_EQ(utSetPageGetFn(pageGetB, 1), ERR_PD_DUP_SETUP);
    EXPECT_EQ(utGetPageGetFn(1), pageGetA);
    // Setting entry 1 must leave the other mode's entry empty.
    EXPECT_EQ(utGetPageGetFn(0), nullptr);
    // 2 is the first number out of range: the setter reports an error, while the getter just
    // answers nullptr.
    EXPECT_EQ(utSetPageGetFn(pageGetB, 2), ERR_API_INTERNAL);
    EXPECT_EQ(utGetPageGetFn(2), nullptr);
    EXPECT_EQ(utGetPageGetFn(-1), nullptr);

    EXPECT_EQ(utSetPageGetFn0(utLikeMatchDbcs), 0);
    EXPECT_EQ(utSetPageGetFn0(utLikeMatch), ERR_PD_DUP_SETUP);
    EXPECT_EQ(utGetLikeFn(), utLikeMatchDbcs);

    EXPECT_EQ(utSetBlobMatchFn(matchA, 1), 0);
    EXPECT_EQ(utSetBlobMatchFn(matchB, 1), ERR_PD_DUP_MATCH_SETUP);
    EXPECT_EQ(utGetBlobMatchFn(1), matchA);
    EXPECT_EQ(utSetBlobMatchFn(matchB, 5), ERR_API_INTERNAL);
}

TEST(UtFuncFrame, ResultAndAllocation) {
    PoolGuard g;
    FnFrame f{};
    // utFnResult and utFnAlloc find the pool through the frame, so it must be set before either is
    // called; the context is not needed here.
    f.pool = &g.pool;
    ValueCell* args = utFnArgs(&f);
    EXPECT_EQ(utFnResultCell(args), &f.cells[0]);
    EXPECT_EQ(utFnPool(args), &g.pool);

    // The high half is 0, so the length is 0: nothing is copied, but a chunk is still taken.
    ASSERT_EQ(utFnResult(args, VK_CHAR, reinterpret_cast<std::uintptr_t>(""), 0, 0), 0);
    EXPECT_EQ(f.cells[0].kind, VK_CHAR);
    EXPECT_EQ(f.cells[0].length, 0);
    EXPECT_NE(vcPtr(f.cells[0]), nullptr);  // a valid 0-byte chunk

    double d = -2.75;
    std::uint32_t w[2];
    std::memcpy(w, &d, 8);
    // The halves go in memory order and are put together in the same order, so the double comes
    // back bit for bit.
    ASSERT_EQ(utFnResult(args, VK_FLT | (8u << 16), w[0], w[1], 0), 0);
    EXPECT_EQ(vcDouble(f.cells[0]), -2.75);

    // Only the low 32 bits of the address-wide argument count: -9 travels as 0xFFFFFFF7.
    ASSERT_EQ(utFnResult(args, VK_INT | (4u << 16), static_cast<std::uint32_t>(-9), 0, 0), 0);
    EXPECT_EQ(vcInt(f.cells[0]), -9);

    PackedDecimal pd{};
    utI32ToDec(-123, &pd);
    std::uint32_t dw[3];
    std::memcpy(dw, &pd, 12);
    // For DEC 12 bytes are copied whatever length is given, so the 8 here does not shorten the
    // value.
    ASSERT_EQ(utFnResult(args, VK_DEC | (8u << 16), dw[0], dw[1], dw[2]), 0);
    EXPECT_EQ(std::memcmp(f.cells[0].payload, &pd, 12), 0);

    const char* text = "abcd";
    ASSERT_EQ(utFnResult(args, VK_BIN | (4u << 16), reinterpret_cast<std::uintptr_t>(text), 0, 0), 0);
    EXPECT_NE(vcPtr(f.cells[0]), reinterpret_cast<const unsigned char*>(text));  // copied into the pool
    EXPECT_EQ(std::memcmp(vcPtr(f.cells[0]), "abcd", 4), 0);

    void* p = nullptr;
    ASSERT_EQ(utFnAlloc(args, &p, 100), 0);
    EXPECT_NE(p, nullptr);
}

TEST(UtCallFunction, ArgumentsTakeTheirDeclaredTypes) {
    PoolGuard g;
    UdfDesc d = descOf(recordArgs);
    d.types[0] = UdfTypeEntry{0, 0, VK_INT, 2};   // SMALLINT
    d.types[1] = UdfTypeEntry{0, 0, VK_FLT, 4};   // FLOAT
    d.types[2] = UdfTypeEntry{0, 0, VK_CHAR, 0};  // CHAR of the value's length
    d.types[3] = UdfTypeEntry{6, 2, VK_DEC, 12};  // DECIMAL(6,2)
    d.types[4] = UdfTypeEntry{0, 0, VK_CHAR, 6};
    FnFrame f{};
    ValueCell* a = utFnArgs(&f);
    a[0] = intCell(12, 2);
    a[1] = intCell(3);
    std::string text = "xyz  ", pad = "ab";
    vcSetPtr(a[2], VK_CHAR, text.data(), 5);
    a[3] = intCell(5);
    vcSetPtr(a[4], VK_CHAR, pad.data(), 2);
    a[5] = ValueCell{};
    // A NULL cell is passed on before its declared type is looked at.
    vcSetNull(a[5]);
    ValueCell result{};
    // Cells 5 down to 0 are converted in place, so the stub sees the new values: "ab" declared as
    // CHAR of 6 arrives with four blanks added.
    ASSERT_EQ(utCallFunction(nullptr, &g.pool, &d, 6, &f, &result), 0);
    ASSERT_EQ(gSeenCount, 6);
    EXPECT_EQ(gSeen[0].kind, VK_INT);
    EXPECT_EQ(gSeen[0].length, 4);  // a SMALLINT argument arrives as a 4-byte INT
    EXPECT_EQ(vcInt(gSeen[0]), 12);
    EXPECT_EQ(gSeen[1].kind, VK_FLT);
    EXPECT_EQ(gSeen[1].length, 8);
    EXPECT_EQ(vcDouble(gSeen[1]), 3.0);
    EXPECT_EQ(gSeen[2].length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(gSeen[2])), 5), "xyz  ");
    EXPECT_EQ(gSeen[3].kind, VK_DEC);
    EXPECT_EQ(gSeen[3].payload[0], 6);
    EXPECT_EQ(gSeen[3].payload[1], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(gSeen[4])), 6), "ab    ");
    EXPECT_EQ(gSeen[5].kind, VK_NULL);
    EXPECT_EQ(result.kind, VK_INT);
    EXPECT_EQ(vcInt(result), 42);
}

TEST(UtCallFunction, FrameResultAndErrors) {
    PoolGuard g;
    int ctx = 0;
    UdfDesc d = descOf(reachFrame);
    d.types[UDF_RESULT_ENTRY] = UdfTypeEntry{0, 0, VK_CHAR, 8};
    FnFrame f{};
    ValueCell result{};
    // With a count of 0 no argument is converted; only the result is, from 5 bytes to the declared
    // 8, filled with blanks.
    ASSERT_EQ(utCallFunction(&ctx, &g.pool, &d, 0, &f, &result), 0);
    EXPECT_EQ(gSeenContext, &ctx);
    EXPECT_EQ(gSeenPool, &g.pool);
    EXPECT_EQ(result.kind, VK_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(result)), 8), "hello   ");

    struct Case { UtFunction fn; std::uint16_t argKind; std::uint16_t resKind; int count; int rc; };
    const Case cases[] = {
        {failing, VK_INT, VK_INT, 1, 1234},                      // the function's own code
        {recordArgs, VK_INT, VK_INT, 9, ERR_UDF_TOO_MANY_ARG},
        {recordArgs, VK_OID, VK_INT, 1, ERR_UDF_ARG_NOT_MATCH},  // no OID arguments
        {recordArgs, VK_CHAR, VK_INT, 1, ERR_UDF_ARG_NOT_MATCH}, // INT value for a CHAR argument
        {returnsOid, VK_INT, VK_INT, 1, ERR_UDF_ARG_NOT_MATCH},  // a result of an unexpected kind
        {returnsText, VK_INT, VK_INT, 1, ERR_UDF_RTN_NOT_MATCH},
    };
    // Only the kinds are replaced, so each length stays 4. The count of 9 is refused before a cell
    // is touched, which matters because the frame has room for 8 arguments.
    for (const Case& c : cases) {
        UdfDesc e = descOf(c.fn);
        e.types[0].kind = c.argKind;
        e.types[UDF_RESULT_ENTRY].kind = c.resKind;
        FnFrame fr{};
        utFnArgs(&fr)[0] = intCell(1);
        EXPECT_EQ(utCallFunction(nullptr, &g.pool, &e, c.count, &fr, &result), c.rc);
    }

    UdfDesc e = descOf(recordArgs);
    FnFrame fr{};
    utFnArgs(&fr)[0] = intCell(70000);
    e.types[0] = UdfTypeEntry{0, 0, VK_FLT, 8};
    EXPECT_EQ(utCallFunction(nullptr, &g.pool, &e, 1, &fr, &result), 0);
    ValueCell big{};
    vcSetDouble(big, 1e12);
    // The call before converted this cell in place to FLT, so the argument is set anew. 1e12 is
    // beyond the largest 4-byte INT, 2147483647, and the overflow code comes through unchanged
    // instead of becoming a mismatch.
    utFnArgs(&fr)[0] = big;
    e.types[0] = UdfTypeEntry{0, 0, VK_INT, 4};
    EXPECT_EQ(utCallFunction(nullptr, &g.pool, &e, 1, &fr, &result), ERR_PD_OVERFLOW);
}

TEST(UtFuncDescTable, IndexNamesADescriptor) {
    UdfDesc d = descOf(recordArgs);
    std::int32_t i = -1, j = -1;
    ASSERT_EQ(utFnAddDesc(&d, &i), 0);
    // The table holds a copy, so changing d does not alter the entry at i.
    d.fn = failing;
    ASSERT_EQ(utFnAddDesc(&d, &j), 0);
    EXPECT_NE(i, j);
    UdfDesc out{};
    ASSERT_EQ(utFnGetDesc(i, &out), 0);
    EXPECT_EQ(out.fn, recordArgs);
    ASSERT_EQ(utFnGetDesc(j, &out), 0);
    EXPECT_EQ(out.fn, failing);
    EXPECT_EQ(utFnGetDesc(-1, &out), ERR_NO_EXIST_UDF);
    // Holds only while j is the last entry added in this process.
    EXPECT_EQ(utFnGetDesc(j + 1, &out), ERR_NO_EXIST_UDF);
    // An equal descriptor gets its first index again; other types a new one.
    std::int32_t k = -1;
    ASSERT_EQ(utFnAddDesc(&d, &k), 0);
    EXPECT_EQ(k, j);
    // The length is part of the comparison: 2 instead of 4 makes a new descriptor, placed right
    // after j.
    d.types[0].length = 2;
    ASSERT_EQ(utFnAddDesc(&d, &k), 0);
    EXPECT_EQ(k, j + 1);
}
