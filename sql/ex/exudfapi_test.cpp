// The calling contract as an outside library sees it: a library built
// against qvudf.h alone, loaded and called through the evaluator's call.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>

#include "sql/ex/exfntestkit.h"
#include "sql/ex/qvudf.h"

namespace {

using namespace exfntest;

// Holds the test library open for one scope. The pointers get() returns point into the loaded
// code, so they may be called only while this object lives. A failed dlopen leaves handle null,
// and the destructor then has nothing to close.
struct Library {
    void* handle = dlopen(QV_UDF_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    UtFunction get(const char* name) const { return reinterpret_cast<UtFunction>(dlsym(handle, name)); }
};

// Parameter types fill the table from entry 0, and the result type goes to its own fixed entry,
// whatever the parameter count. Entries not named stay zero.
UdfDesc descOf(UtFunction fn, std::initializer_list<UdfTypeEntry> params, UdfTypeEntry result) {
    UdfDesc d{};
    d.fn = fn;
    int i = 0;
    for (const UdfTypeEntry& t : params) d.types[i++] = t;
    d.types[UDF_RESULT_ENTRY] = result;
    return d;
}

const UdfTypeEntry kInt{0, 0, VK_INT, 4};
const UdfTypeEntry kDouble{0, 0, VK_FLT, 8};
// Length 0 sets no fixed width here: the string results below come back at their own lengths, 1
// for "T" and 4 for "abcd".
const UdfTypeEntry kString{0, 0, VK_CHAR, 0};

TEST(ExUdfApi, LibraryFollowsTheContract) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // Fetched with dlsym directly because it takes no arguments and returns a plain integer,
    // unlike the UtFunction that get() casts to.
    auto version = reinterpret_cast<std::int32_t (*)()>(dlsym(lib.handle, "qvUdfVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), QV_UDF_VERSION);

    Call call;
    ValueCell out{};
    // A SMALLINT argument arrives as a 4-byte INT; the result converts to DOUBLE.
    UdfDesc twice = descOf(lib.get("TWICE"), {kInt}, kDouble);
    ASSERT_NE(twice.fn, nullptr);
    ValueCell small{};
    vcSetInt(small, 21, 2);
    // Arguments start at cells[1], one place off their types, which start at types[0].
    call.frame.cells[1] = small;
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &twice, 1, &call.frame, &out), 0);
    EXPECT_EQ(out.kind, VK_FLT);
    EXPECT_EQ(vcDouble(out), 42.0);

    UdfDesc half = descOf(lib.get("HALF"), {kDouble}, kDouble);
    // 5 must arrive as 5.0 to give 2.5; halving it as an integer would give 2.
    call.frame.cells[1] = I(5);  // an INT argument becomes a double
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &half, 1, &call.frame, &out), 0);
    EXPECT_EQ(vcDouble(out), 2.5);
    // A null argument is no error: the call still returns 0, and the null shows in the result's
    // kind.
    call.frame.cells[1] = N();
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &half, 1, &call.frame, &out), 0);
    EXPECT_EQ(out.kind, VK_NULL);

    UdfDesc initial = descOf(lib.get("INITIAL"), {kString}, kString);
    call.frame.cells[1] = call.S("Tessarin");
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &initial, 1, &call.frame, &out), 0);
    ASSERT_EQ(out.kind, VK_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(out)), static_cast<std::size_t>(out.length)), "T");

    // cells[1] still holds the string of the call before, so the 0 shows that the count passed
    // decides, not what lies in the frame.
    UdfDesc argc = descOf(lib.get("ARGCOUNT"), {}, kInt);
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &argc, 0, &call.frame, &out), 0);
    EXPECT_EQ(vcInt(out), 0);

    // A function's own nonzero code comes back unchanged as the result of the call.
    UdfDesc refuse = descOf(lib.get("REFUSE"), {}, kInt);
    EXPECT_EQ(utCallFunction(call.block, &call.pool, &refuse, 0, &call.frame, &out), 7777);
    EXPECT_EQ(lib.get("MISSING"), nullptr);
}

// The built-ins follow the same contract: called through the evaluator's
// call with their declared types, arguments arrive converted.
TEST(ExUdfApi, BuiltinsThroughTheEvaluatorsCall) {
    Call call;
    ValueCell out{};
    UdfDesc addDays = descOf(builtinLookup("ADD_DAYS"), {kInt, kInt}, kInt);
    ValueCell n{};
    vcSetInt(n, 3, 2);
    // 2004 is a leap year: three days from 27 February pass the 28th and 29th and reach 1 March.
    call.frame.cells[1] = I(dayOf(2004, 2, 27));
    call.frame.cells[2] = n;
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &addDays, 2, &call.frame, &out), 0);
    EXPECT_EQ(vcInt(out), dayOf(2004, 3, 1));

    UdfDesc sqrtFn = descOf(builtinLookup("SQRT"), {kDouble}, kDouble);
    call.frame.cells[1] = I(-4);
    EXPECT_EQ(utCallFunction(call.block, &call.pool, &sqrtFn, 1, &call.frame, &out), 8341);

    UdfDesc concat = descOf(builtinLookup("CONCAT"), {kString, kString}, kString);
    call.frame.cells[1] = call.S("ab");
    call.frame.cells[2] = call.S("cd");
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &concat, 2, &call.frame, &out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(out)), static_cast<std::size_t>(out.length)), "abcd");
    call.frame.cells[1] = call.S("ab");
    call.frame.cells[2] = D(1.5);  // no text of a double: the argument does not match
    EXPECT_EQ(utCallFunction(call.block, &call.pool, &concat, 2, &call.frame, &out), 6536);

    // Precision 17 with scale 16 leaves one digit before the point, enough for the 3.
    UdfDesc pi = descOf(builtinLookup("PI"), {}, UdfTypeEntry{17, 16, VK_DEC, 11});
    ASSERT_EQ(utCallFunction(call.block, &call.pool, &pi, 0, &call.frame, &out), 0);
    EXPECT_EQ(out.kind, VK_DEC);
}

}  // namespace
