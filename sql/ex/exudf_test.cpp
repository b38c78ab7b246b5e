// The session's function registry: built-ins and library functions
// registered from SYSUSERFUNC rows, where libraries are looked for, the
// codes of what cannot be registered, the connect over a catalog whose rows
// partly fail, and compiled programs rebound by function name.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "eng/engut/engle.h"
#include "sql/ex/exfnint.h"
#include "sql/ex/exhash.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scacatfx_test.h"
#include "testutil/tutempdir.h"
#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInt = " 0    4  0  0 ";
constexpr const char* kDouble = " 4    8  0  0 ";

// A SYSUSERFUNC row as the catalog stores it: blank-padded names and texts.
std::vector<unsigned char> funcRow(int mode, const std::string& lib, const std::string& name, const std::string& result,
                                   const std::vector<std::string>& params) {
    std::vector<unsigned char> row(UDF_ROW_MAX, ' ');
    lePut16(row.data(), static_cast<std::uint16_t>(mode));
    lePut16(row.data() + 2, static_cast<std::uint16_t>(params.size()));
    std::memcpy(row.data() + 4, lib.data(), std::min<std::size_t>(lib.size(), 18));
    std::memcpy(row.data() + 22, name.data(), std::min<std::size_t>(name.size(), 18));
    std::memcpy(row.data() + 40, result.data(), 14);
    for (std::size_t i = 0; i < params.size(); ++i) std::memcpy(row.data() + 54 + 14 * i, params[i].data(), 14);
    return row;
}

// Where a function's code was loaded from.
std::string loadedFrom(void* fn) {
    Dl_info info{};
    if (fn == nullptr || dladdr(fn, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

// Puts a copy of the test library at dir/name.so; its path.
std::string placeLibrary(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path to = dir / (name + ".so");
    fs::copy_file(QV_UDF_TEST_LIBRARY, to, fs::copy_options::overwrite_existing);
    return to.string();
}

// A session with a heap and a library directory, no catalog: rows are
// registered directly.
class Registry : public ::testing::Test {
protected:
    TuWinDirScope win;
    fs::path lbdir = fs::path(win.dir().path()) / "lib";
    fs::path sysdir = fs::path(win.dir().path()) / "system32";
    std::string lbdirText = lbdir.string();
    SDCB s{};

    void SetUp() override {
        ASSERT_EQ(utHeapCreate(&s.heap), 0);
        s.magic = SDCB_MAGIC;
        s.libraryDir = lbdirText.data();
    }
    void TearDown() override {
        udfFreeRegistry(&s);
        utHeapDestroy(s.heap);
    }
    int add(int mode, const std::string& lib, const std::string& name, const std::string& result = kInt,
            const std::vector<std::string>& params = {kInt}) {
        std::vector<unsigned char> row = funcRow(mode, lib, name, result, params);
        return udfRegisterRow(&s, row.data(), static_cast<int>(row.size()));
    }
    UdfEntry* find(const char* name) {
        UdfEntry* e = nullptr;
        return udfResolve(&s, name, &e) == 0 ? e : nullptr;
    }
};

TEST_F(Registry, BuiltinsComeFromTheCompiledTableOnly) {
    // A library called libbd that exports TWICE lies where a library would
    // be looked for: a built-in row never reaches it.
    placeLibrary(lbdir, "libbd");
    placeLibrary(sysdir, "libbd");
    ASSERT_EQ(add(1, "libbd", "ABS", kDouble, {kDouble}), 0);
    EXPECT_EQ(add(1, "libbd", "TWICE"), ERR_INVALID_FUNCTION);
    UdfEntry* abs = find("ABS");
    ASSERT_NE(abs, nullptr);
    EXPECT_EQ(abs->function, reinterpret_cast<void*>(builtinLookup("ABS")));
    EXPECT_EQ(abs->library, nullptr);
    EXPECT_STREQ(abs->libName, "libbd");
    EXPECT_EQ(find("TWICE"), nullptr);
    // The descriptor beside the entry calls the same code with its types.
    UdfDesc d{};
    ASSERT_EQ(utFnGetDesc(abs->desc.index, &d), 0);
    EXPECT_EQ(d.fn, builtinLookup("ABS"));
    EXPECT_EQ(d.types[0].kind, VK_FLT);
    EXPECT_EQ(d.types[UDF_RESULT_ENTRY].length, 8);
}

TEST_F(Registry, LibrariesAreLookedForInTheLibraryDirectoryThenTheSystemFolder) {
    struct Case {
        const char* what;
        bool inLbdir, inSys, elsewhere;
        const char* dir;      // the session's DB_LBDIR: "lib", "lib/" or none
        int code;
        const char* from;     // the folder the function comes from
    };
    const Case cases[] = {
        {"in DB_LBDIR", true, true, false, "lib", 0, "lib"},
        {"DB_LBDIR with its separator", true, false, false, "lib/", 0, "lib"},
        {"only in the system folder", false, true, false, "lib", 0, "system32"},
        {"no DB_LBDIR", true, true, false, nullptr, 0, "system32"},
        {"only elsewhere", false, false, true, "lib", ERR_UDF_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lbdir);
        fs::remove_all(sysdir);
        if (c.inLbdir) placeLibrary(lbdir, "qvudftest");
        if (c.inSys) placeLibrary(sysdir, "qvudftest");
        if (c.elsewhere) placeLibrary(win.dir().path(), "qvudftest");
        std::string dir = c.dir != nullptr ? (fs::path(win.dir().path()) / c.dir).string() : "";
        if (c.dir != nullptr && std::string(c.dir).back() == '/') dir += "/";
        s.libraryDir = c.dir != nullptr ? dir.data() : nullptr;
        ASSERT_EQ(add(0, "qvudftest", "TWICE"), c.code);
        if (c.code == 0) {
            UdfEntry* e = find("TWICE");
            ASSERT_NE(e, nullptr);
            EXPECT_NE(e->library, nullptr);
            const fs::path at = fs::path(loadedFrom(e->function)).parent_path();
            EXPECT_EQ(at.filename().string(), c.from);
        }
        // Each case's libraries are released before the next one's.
        udfFreeRegistry(&s);
    }
}

TEST_F(Registry, WhatCannotBeRegisteredGivesItsCode) {
    placeLibrary(lbdir, "qvudftest");
    placeLibrary(lbdir / "sub", "qvudftest");
    placeLibrary(lbdir, "qv.udftest");
    struct Case {
        const char* lib;
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"nolib", "TWICE", ERR_UDF_FILE_NOT_FOUND},
        // Names that are not plain file names are never loaded, though a
        // file lies where they lead.
        {"sub/qvudftest", "TWICE", ERR_UDF_FILE_NOT_FOUND},
        {"../lib/qvudftest", "TWICE", ERR_UDF_FILE_NOT_FOUND},
        {"qv.udftest", "TWICE", ERR_UDF_FILE_NOT_FOUND},
        {"", "TWICE", ERR_UDF_FILE_NOT_FOUND},
        {"qvudftest", "NOSUCH", ERR_INVALID_FUNCTION},
        {"qvudftest", "qvUdfVersionX", ERR_INVALID_FUNCTION},
        {"qvudftest", "TWICE", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(add(0, c.lib, c.name), c.code) << c.lib << " " << c.name;
    EXPECT_EQ(find("NOSUCH"), nullptr);
    EXPECT_EQ(udfLoadLibrary(lbdirText.c_str(), "qvudftest", 1), nullptr);   // a built-in has no library
    // A row too short for its count, or with a count past 8, is refused first.
    std::vector<unsigned char> row = funcRow(0, "nolib", "F", kInt, {});
    lePut16(row.data() + 2, 9);
    EXPECT_EQ(udfRegisterRow(&s, row.data(), static_cast<int>(row.size())), ERR_UDF_ARG_NOT_MATCH);
    EXPECT_EQ(udfRegisterRow(&s, row.data(), 40), ERR_UDF_ARG_NOT_MATCH);
}

TEST_F(Registry, NamesPaddedWithBlanksAreTheSameEntry) {
    placeLibrary(lbdir, "qvudftest");
    ASSERT_EQ(add(0, "qvudftest         ", "TWICE             "), 0);
    UdfEntry* a = find("TWICE");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "TWICE");
    EXPECT_STREQ(a->libName, "qvudftest");
    EXPECT_EQ(find("TWICE             "), a);
    EXPECT_EQ(find("TWICE  trailing"), a);    // cut at the first blank
    EXPECT_EQ(find("twice"), nullptr);        // names are held in upper case
    // A second row of the name is found from then on.
    ASSERT_EQ(add(0, "qvudftest", "TWICE", kDouble, {kDouble}), 0);
    UdfEntry* b = find("TWICE ");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->result.type, 4);
    // Equal functions share their call descriptor, so the descriptor table
    // does not grow with every session.
    SDCB other{};
    ASSERT_EQ(utHeapCreate(&other.heap), 0);
    other.libraryDir = lbdirText.data();
    std::vector<unsigned char> row = funcRow(0, "qvudftest", "TWICE", kInt, {kInt});
    ASSERT_EQ(udfRegisterRow(&other, row.data(), static_cast<int>(row.size())), 0);
    UdfEntry* c = nullptr;
    ASSERT_EQ(udfResolve(&other, "TWICE", &c), 0);
    EXPECT_EQ(c->desc.index, a->desc.index);
    udfFreeRegistry(&other);
    utHeapDestroy(other.heap);
}

// A program computing TWICE(21) whose function reference names reference.
std::vector<std::uint64_t> twiceProgram(std::int32_t reference) {
    std::string ref(4, '\0');
    std::memcpy(ref.data(), &reference, 4);
    evtest::Builder b;
    b.op(PDOP_UDFB).i(VK_INT).i(VK_INT).i(21).i(1).s("TWICE             ").b(ref).op(PDOP_UDFE);
    return b.build();
}

int evaluate(const std::vector<std::uint64_t>& program, std::int32_t* out) {
    evtest::registerCallbacks();
    Pool pool{};
    ValueCell cell{};
    std::vector<ValueCell> row;
    const int rc = utCvtValue(evtest::blk(program), &pool, nullptr, nullptr, 0, &row, nullptr, nullptr, &cell);
    utPoolFree(pool.head);
    if (rc == 0) *out = cell.kind == VK_INT ? vcInt(cell) : -1;
    return rc;
}

std::int32_t referenceOf(const std::vector<std::uint64_t>& program) {
    const auto* b = evtest::blk(program);
    // The last data item: the 4-byte reference behind its length.
    const unsigned char* data = pdBase(b) + b->doff;
    const int dirLen = pdGetU16(data) & 0xFFF;
    std::int32_t v = 0;
    for (int k = 2; k < dirLen; k += 2) {
        const std::uint16_t e = pdGetU16(data + k);
        // The directory's padding entry is 0: no item.
        if ((e & 0xF000) == VK_BIN && (e & 0x0FFF) != 0) std::memcpy(&v, data + (pdGetU16(data + k - 2) & 0xFFF) + 2, 4);
    }
    return v;
}

TEST_F(Registry, ProgramsAreReboundByNameInAnotherProcess) {
    placeLibrary(lbdir, "qvudftest");
    // A program as the catalog keeps it: its reference was written in some
    // other process and names nothing here.
    std::vector<std::uint64_t> stored = twiceProgram(UT_FN_MAX_DESCS + 7);
    std::int32_t v = 0;
    EXPECT_EQ(evaluate(stored, &v), ERR_NO_EXIST_UDF);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second process: its own session and registry, its own load of
        // the library, and functions registered in another order, so that
        // indexes differ from the first process's.
        SDCB t{};
        if (utHeapCreate(&t.heap) != 0) _exit(10);
        t.libraryDir = lbdirText.data();
        std::vector<unsigned char> r1 = funcRow(0, "qvudftest", "HALF", kDouble, {kDouble});
        std::vector<unsigned char> r2 = funcRow(0, "qvudftest", "TWICE", kInt, {kInt});
        if (udfRegisterRow(&t, r1.data(), UDF_ROW_MAX) != 0 || udfRegisterRow(&t, r2.data(), UDF_ROW_MAX) != 0) _exit(11);
        std::vector<std::uint64_t> p = stored;
        udfBindCalls(&t, reinterpret_cast<PredBlock*>(p.data()));
        std::int32_t got = 0;
        if (evaluate(p, &got) != 0) _exit(12);
        UdfEntry* e = nullptr;
        if (udfResolve(&t, "TWICE", &e) != 0 || referenceOf(p) != e->desc.index) _exit(13);
        udfFreeRegistry(&t);
        _exit(got == 42 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Here too, after this session registers the function.
    ASSERT_EQ(add(0, "qvudftest", "TWICE"), 0);
    std::vector<std::uint64_t> p = stored;
    EXPECT_EQ(udfBindCalls(&s, reinterpret_cast<PredBlock*>(p.data())), 0);
    ASSERT_EQ(evaluate(p, &v), 0);
    EXPECT_EQ(v, 42);
    // An unknown function leaves its reference as it was.
    std::vector<std::uint64_t> q = twiceProgram(UT_FN_MAX_DESCS + 7);
    udfFreeRegistry(&s);
    EXPECT_EQ(udfBindCalls(&s, reinterpret_cast<PredBlock*>(q.data())), 0);
    EXPECT_EQ(referenceOf(q), UT_FN_MAX_DESCS + 7);
    EXPECT_EQ(udfBindCalls(&s, nullptr), 0);
}

TEST_F(Registry, AProgramListRebindsEachProgram) {
    placeLibrary(lbdir, "qvudftest");
    ASSERT_EQ(add(0, "qvudftest", "TWICE"), 0);
    const std::vector<std::uint64_t> one = twiceProgram(-5);
    const std::size_t bytes = one.size() * 8;
    // A list of three slots: element 0 one program, element 1 none,
    // element 2 a pair of programs lying one behind the other.
    std::vector<std::uint64_t> area(1 + 3 * one.size(), 0);
    auto* base = reinterpret_cast<unsigned char*>(area.data());
    const std::int16_t list[3] = {8, 0, static_cast<std::int16_t>(-(8 + static_cast<int>(bytes)))};
    std::memcpy(base, list, sizeof list);
    for (int k = 0; k < 3; ++k) std::memcpy(base + 8 + k * bytes, one.data(), bytes);
    udfBindProgram(&s, reinterpret_cast<std::int16_t*>(base), 2);
    UdfEntry* e = find("TWICE");
    ASSERT_NE(e, nullptr);
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint64_t> p(one.size());
        std::memcpy(p.data(), base + 8 + k * bytes, bytes);
        EXPECT_EQ(referenceOf(p), e->desc.index) << k;
    }
}

// The registry a connect builds over the catalog's SYSUSERFUNC rows.
class RegistryCatalog : public ScaCatalogDb {
protected:
    fs::path lbdir = fs::path(db.dir()) / "lib";
    std::string lbdirText = lbdir.string();

    void insert(const std::vector<unsigned char>& row) {
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSUSERFUNC, &at, row.data()), 0) << where();
    }
    void TearDown() override {
        udfFreeRegistry(s);
        ScaCatalogDb::TearDown();
    }
};

TEST_F(RegistryCatalog, AFailingRowLeavesTheOthersRegistered) {
    placeLibrary(lbdir, "qvudftest");
    s->libraryDir = lbdirText.data();
    insert(funcRow(0, "qvudftest", "TWICE", kInt, {kInt}));
    insert(funcRow(0, "missing", "GONE", kInt, {kInt}));
    insert(funcRow(1, "libbd", "ABS", kDouble, {kDouble}));
    insert(funcRow(0, "qvudftest", "NOSUCH", kInt, {}));
    insert(funcRow(0, "qvudftest", "HALF", kDouble, {kDouble}));
    ASSERT_EQ(commit(), 0) << where();

    EXPECT_EQ(udfCreateRegistry(s), ERR_LOAD_LIB_WARNING);
    UdfEntry* e = nullptr;
    for (const char* name : {"TWICE", "ABS", "HALF"}) EXPECT_EQ(udfResolve(s, name, &e), 0) << name;
    EXPECT_EQ(udfResolve(s, "GONE", &e), ERR_INVALID_FUNCTION);
    EXPECT_EQ(udfResolve(s, "NOSUCH", &e), ERR_INVALID_FUNCTION);
    EXPECT_EQ(udfResolve(s, "NEVER", &e), ERR_INVALID_FUNCTION);
    // The scan is closed: the session's requests go on.
    EXPECT_EQ(rb().scanId, 0);
    std::vector<unsigned char> row;
    EXPECT_TRUE(probe(SCA_SYSUSERFUNC, "#4 == 'HALF              '", &row));
    // A session with its registry keeps it.
    EXPECT_EQ(udfCreateRegistry(s), 0);
    EXPECT_EQ(udfFreeRegistry(s), 0);
    EXPECT_EQ(s->udfRegistry, nullptr);
}

TEST_F(RegistryCatalog, EmptyCatalogAndUnresolvedEntries) {
    EXPECT_EQ(udfCreateRegistry(s), 0);
    EXPECT_NE(s->udfRegistry, nullptr);
    // The connect seeded RAND with one of 37 seeds.
    const std::int32_t first = exRandNext();
    bool seeded = false;
    for (std::uint32_t k = 0; k < 37 && !seeded; ++k) {
        exRandSeed(k);
        seeded = exRandNext() == first;
    }
    EXPECT_TRUE(seeded);
    UdfEntry* e = nullptr;
    EXPECT_EQ(udfResolve(s, "ABS", &e), ERR_INVALID_FUNCTION);
    // An entry added without its function (as CREATE FUNCTION may leave it)
    // is completed from its catalog row when first resolved.
    placeLibrary(lbdir, "qvudftest");
    s->libraryDir = lbdirText.data();
    const std::vector<unsigned char> row = funcRow(0, "qvudftest", "TWICE", kInt, {kInt});
    insert(row);
    ASSERT_EQ(udfAddEntry(s, row.data(), UDF_ROW_MAX, nullptr, nullptr), 0);
    ASSERT_EQ(udfResolve(s, "TWICE", &e), 0);
    EXPECT_NE(e->library, nullptr);
    EXPECT_EQ(loadedFrom(e->function).find(lbdirText), 0u);
    EXPECT_GE(e->desc.index, 0);
    // No row for an unresolved entry: 6534. A name holding a quote is read
    // whole as the name it is.
    const std::vector<unsigned char> odd = funcRow(0, "qvudftest", "A' || #1 != 'B", kInt, {kInt});
    ASSERT_EQ(udfAddEntry(s, odd.data(), UDF_ROW_MAX, nullptr, nullptr), 0);
    EXPECT_EQ(udfResolve(s, "A'", &e), ERR_INVALID_FUNCTION);
    unsigned char got[UDF_ROW_MAX];
    EXPECT_EQ(udfReadFunctionRow(s, "A' || #4 != 'B", got), ERR_INVALID_FUNCTION);
    EXPECT_EQ(udfReadFunctionRow(s, "TWICE", got), 0);
}

// The services the connect installs for statements: the user and the
// database name of the statement's session, and the engine's clock.
TEST_F(RegistryCatalog, SessionServicesAnswerForAStatement) {
    ASSERT_EQ(udfConnectSession(s), 0);
    EXPECT_NE(s->udfRegistry, nullptr);
    SCMD stmt{};
    stmt.magic = SCMD_MAGIC;
    stmt.session = s;
    evtest::registerCallbacks();
    Pool pool{};
    FnFrame frame{};
    frame.context = &stmt;
    frame.pool = &pool;
    ValueCell* args = utFnArgs(&frame);
    ASSERT_EQ(builtinLookup("USER")(0, args), 0);
    ValueCell r = *utFnResultCell(args);
    ASSERT_EQ(r.kind, VK_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(r)), 8), "SYSTEM  ");
    ASSERT_EQ(builtinLookup("DATABASE")(0, args), 0);
    r = *utFnResultCell(args);
    ASSERT_EQ(r.length, 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(r)), 18), "CATDB             ");
    ASSERT_EQ(exFnTimeOfDay() != nullptr, true);
    std::int64_t sec = 0;
    std::int32_t usec = -1;
    ASSERT_EQ(exFnTimeOfDay()(&sec, &usec), 0);
    EXPECT_GT(sec, 1600000000);
    EXPECT_EQ(usec % 1000, 0);
    utPoolFree(pool.head);
}

}  // namespace
