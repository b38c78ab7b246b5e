// The binder's scope dump: the exact text of hand-built level chains, and
// the dump the binder's trace prints through its hook.
#include "sql/dmp/dmpbind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "sql/bi/bibindfx_test.h"
#include "sql/bi/biscope.h"

namespace {

// Checks the scope dump as text, by running it against a memory stream and comparing what was
// written. captured supplies that stream to a callback and returns the text. Two tests call the
// dump directly on scopes built by hand, one chain of two levels and one that links to itself; the
// last lets the binder call it through the installed hook while binding a real statement.
std::string captured(const std::function<void(std::FILE*)>& f) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    f(out);
    // The stream sets buf and size reliably only on a flush or close, so the string is built after
    // this; the buffer is then the caller's to free.
    std::fclose(out);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(DmpBindTree, LevelsColumnsAndNumbering) {
    BindColumn inner[2]{};
    inner[0].abs = {1, 2};
    inner[0].cName = "TITLE             ";
    inner[0].alias = nullptr;
    inner[0].tl = {1, 18, 0, 0};
    inner[0].nul = BI_NUL_NULLABLE;
    inner[1].abs = {0, BI_COL_UNNAMED};
    inner[1].cName = nullptr;
    inner[1].alias = "TOTAL             ";
    inner[1].tl = {4, 4, 0, 0};
    BindScope outer{};
    BindScope top{};
    top.link = &outer;
    top.columns = inner;
    top.count = 2;
    // The marks %L0 and %L1 stand for the two level numbers, so one text serves each start number
    // tried below.
    const std::string twoLevels =
        "===Level %L0============\n"
        "  Binding 2 columns:\n"
        "  col[ 0]: abs(1,2), nul=1, tl = (1,18), sc= (1/1)\n"
        "    cName: TITLE    alias: NULL\n"
        "  col[ 1]: abs(0,255), nul=0, tl = (4,4), sc= (1/2)\n"
        "    cName: NULL    alias: TOTAL\n"
        "===Level %L1============\n"
        "  Binding 0 columns:\n"
        "\n";
    auto levels = [&](int a, int b) {
        std::string s = twoLevels;
        s.replace(s.find("%L0"), 3, std::to_string(a));
        s.replace(s.find("%L1"), 3, std::to_string(b));
        return s;
    };
    struct Case {
        int first;
        std::string expected;
    };
    // 10 and 11 are the two sides of the limit: 10 is kept and counts on to 11, while 11 and 12
    // start again at 0.
    for (const Case& c : {Case{0, levels(0, 1)}, Case{10, levels(10, 11)}, Case{12, levels(0, 1)}, Case{11, levels(0, 1)}})
        EXPECT_EQ(captured([&](std::FILE* f) { dmpBindTree(f, &top, c.first); }), c.expected) << c.first;
    EXPECT_EQ(captured([](std::FILE* f) { dmpBindTree(f, nullptr, 0); }), "");
    EXPECT_EQ(captured([](std::FILE* f) { dmpOuterRefs(f, nullptr); }), "");
}

TEST(DmpBindTree, CyclicChainEnds) {
    BindScope s{};
    s.link = &s;
    const std::string out = captured([&](std::FILE* f) { dmpBindTree(f, &s, 0); });
    // The cap of 4096 scopes allows levels 0 to 4095, so the last number must appear and the next
    // must not.
    EXPECT_NE(out.find("===Level 4095"), std::string::npos);
    EXPECT_EQ(out.find("===Level 4096"), std::string::npos);
}

using BindDump = BindTest;

TEST_F(BindDump, BinderTracePrintsTheScopesThroughItsHook) {
    setDumpScope(dmpBindTree);
    const std::string out = captured([&](std::FILE* f) {
        dump_ = f;
        session.traceOptions = 1 << 2;
        EXPECT_EQ(bind("SELECT A, B AS BEE FROM T WHERE C IN (SELECT A FROM U WHERE U.D = T.B)"), 0);
        // The stream is closed as soon as this callback returns, so the fixture must not keep it.
        dump_ = nullptr;
        session.traceOptions = 0;
    });
    const std::string heading = "-------- Binding projection list --------\n";
    const auto at = out.find(heading);
    ASSERT_NE(at, std::string::npos) << out;
    // The comparison runs to the end of the output, so the projection list's scopes must be the
    // last thing traced.
    const std::string scopes = out.substr(at + heading.size());
    EXPECT_EQ(scopes,
              "===Level 0============\n"
              "  Binding 2 columns:\n"
              "  col[ 0]: abs(1,1), nul=0, tl = (0,4), sc= (1/1)\n"
              "    cName: A    alias: A\n"
              "  col[ 1]: abs(1,2), nul=1, tl = (2,10), sc= (1/2)\n"
              "    cName: B    alias: BEE\n"
              "\n");
}

}  // namespace
