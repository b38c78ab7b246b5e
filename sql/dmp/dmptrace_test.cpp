// The dumps as the trace letters turn them on, through the compile driver
// on a started database: what each letter prints, the stop of value 2, and
// statements with passwords that leave none in any dump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "sql/dmp/dmpex.h"
#include "sql/ex/exfx_test.h"
#include "sql/sv/svtrace.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

// Bits of the trace-letter mask: positions in "#QBOPETN...".
constexpr std::uint32_t kHash = 1u << 0, kB = 1u << 2, kLowerB = 1u << 14, kO = 1u << 3, kP = 1u << 4, kE = 1u << 5, kT = 1u << 6;
constexpr std::uint32_t kLowerO = 1u << 15, kLowerP = 1u << 16, kLowerE = 1u << 17, kLowerT = 1u << 18;

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

class DmpTrace : public ExDb {
protected:
    std::string trace, tree;   // the trace's text, the executor-tree dump's

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        ASSERT_NE(createTable("SYSTEM", "T", {col("A"), col("B", SDT_CHR, 10)}), nullptr);
        ASSERT_EQ(commit(), 0) << where();
    }
    void TearDown() override {
        TraceLetters(s, kLowerE | kLowerT | kLowerO | kLowerP | kLowerB);
        ExDb::TearDown();
    }
    // Prepares text with the dumps captured.
    int traced(const std::string& text) {
        trace.clear();
        std::FILE* tmp = std::tmpfile();
        dmpSetExOut(tmp);
        utSetTraceSink(collect, &trace);
        const int rc = prepare(text);
        utSetTraceSink(nullptr, nullptr);
        dmpSetExOut(nullptr);
        tree.clear();
        std::rewind(tmp);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) tree.append(buf, n);
        std::fclose(tmp);
        return rc;
    }
};

TEST_F(DmpTrace, LettersTurnOnTheDumpsAndValueTwoStops) {
    TraceLetters(s, kT | kE | kO);
    ASSERT_EQ(traced("SELECT A FROM T WHERE A > 3"), 0);
    EXPECT_EQ(trace.rfind("Dump PN tree------------>\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("0 ======== Begin dump ON node"), std::string::npos) << trace;
    EXPECT_EQ(tree.rfind(">>> \n\nEx tree Dump (0x", 0), 0u) << tree;
    EXPECT_NE(tree.find("(00) EX_PROJ (0x"), std::string::npos) << tree;
    EXPECT_NE(tree.find("        (01) EX_SCAN (0x"), std::string::npos) << tree;
    EXPECT_NE(st->rootNode, nullptr);

    // The letters switched off print nothing.
    TraceLetters(s, kLowerT | kLowerE | kLowerO);
    ASSERT_EQ(traced("SELECT A FROM T"), 0);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(tree, "");

    // "#" makes the following letters stop the statement after their dump.
    TraceLetters(s, kHash | kE);
    EXPECT_EQ(traced("SELECT A FROM T"), ERR_ABORT_SQL_CMD);
    EXPECT_NE(tree.find("EX_PROJ"), std::string::npos) << tree;
    EXPECT_EQ(st->rootNode, nullptr);
    TraceLetters(s, kHash | kT);
    EXPECT_EQ(traced("SELECT A FROM T"), ERR_ABORT_SQL_CMD);
    EXPECT_NE(trace.find("exit tree output"), std::string::npos) << trace;
    EXPECT_EQ(tree, "");
    TraceLetters(s, kHash | kP);
    EXPECT_EQ(traced("SELECT A FROM T"), ERR_ABORT_SQL_CMD);
    EXPECT_EQ(tree, "");
    // After optimisation the ON tree comes with its plans.
    const auto plan = trace.find("+++++ plan pPlan---\n");
    EXPECT_NE(plan, std::string::npos) << trace;
    EXPECT_LT(plan, trace.find("pl_t: QUERY PLAN NODE")) << trace;
}

TEST_F(DmpTrace, TheBinderDumpsItsLevels) {
    // The binder writes to the standard error stream: caught for this statement.
    std::FILE* tmp = std::tmpfile();
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fileno(tmp), 2);
    TraceLetters(s, kB);
    const int rc = prepare("SELECT A FROM T");
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    std::rewind(tmp);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
    std::fclose(tmp);
    EXPECT_EQ(rc, 0);
    const auto head = out.find("-------- Binding projection list --------\n");
    EXPECT_NE(head, std::string::npos) << out;
    EXPECT_LT(head, out.find("===Level 0============\n")) << out;
}

TEST_F(DmpTrace, PasswordsAreInNoDump) {
    TraceLetters(s, kT | kE);
    for (const char* text : {"GRANT CONNECT TO ALICE SESAME1", "ALTER PASSWORD SESAME1 TO HUNTER2",
                             "ALTER PASSWORD OF ALICE TO HUNTER2"}) {
        SCOPED_TRACE(text);
        traced(text);
        EXPECT_NE(trace.find("Dump PN tree"), std::string::npos) << trace;
        for (const std::string& out : {trace, tree}) {
            EXPECT_EQ(out.find("SESAME1"), std::string::npos) << out;
            EXPECT_EQ(out.find("HUNTER2"), std::string::npos) << out;
        }
    }
}

}  // namespace
