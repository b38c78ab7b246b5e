// Plans read from a plan file: every error of the reader from a small file
// per case, a section planned exactly as written, the section serving one
// block only, line ends, the outer-join checks, and random and mutated
// sections that must end in a plan or a clear error with the file closed.
#include <dirent.h>
#include <unistd.h>

#include <chrono>

#include "sql/npl/nplfx_test.h"
#include "testutil/tutempdir.h"
#include "ut/src/uttrim.h"

namespace {

// Runs the plan file reader through whole statements: a test writes a plan file into a temporary
// working directory, makes one of its sections pending, plans a statement, and looks at the code
// returned and the tree left in the block. withPlan is the usual path, going through section and
// plSetInputPlan to plan. The pending file and section names are globals that outlive a statement,
// so the tests check that the section is empty again after a plan and after an error alike.
class PlinTest : public NplTest {
protected:
    TuTempDir dir;
    std::string cwd;
    void SetUp() override {
        NplTest::SetUp();
        PlannerSwitch = 0;   // the pending section alone selects the planner
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        cwd = buf;
        // The statement's file name holds 18 characters: the files lie in
        // the working directory.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        NplTest::TearDown();
    }
    // Builds the node as fixed-width fields: blanks first, then the name without a zero byte, cut
    // at the field's width. plSetInputPlan trims the blanks again, so "s1" arrives as two
    // characters.
    void section(const char* file, const char* sect) {
        PlInputPlan n;
        std::memset(&n, ' ', sizeof n);
        std::memcpy(n.fileName, file, std::min<std::size_t>(std::strlen(file), sizeof n.fileName));
        std::memcpy(n.sectionName, sect, std::min<std::size_t>(std::strlen(sect), sizeof n.sectionName));
        EXPECT_EQ(plSetInputPlan(&stmt, &n), 0);
    }
    // Plans the statement with the file's section s1; the code raised.
    int withPlan(const std::string& content, const std::string& sql) {
        // Written before plan() runs: section() only records the names, and the file is opened
        // during planning.
        dir.write("plan.txt", content);
        section("plan.txt", "s1");
        return plan(sql);
    }
    // The total includes the dot entries and the descriptor opendir itself holds, the same in each
    // call, so only a difference between two totals means something.
    static int openFiles() {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d) != nullptr) ++n;
            closedir(d);
        }
        return n;
    }
};

const char* const kJoin = "SELECT P.K FROM P, Q WHERE P.K = Q.K";

TEST_F(PlinTest, ErrorsOfTheReader) {
    // 8 characters and 250 blanks make 258, over the limit of 254; trailing blanks count too.
    const std::string longLine = "0 0 TS P" + std::string(250, ' ') + "\n";
    // Sorts down to level 31, deeper than any tree over 31 sources.
    std::string sorts = "[s1]\n";
    // Position 0 throughout, because a sort's input sits at the even place. The scan on level 31
    // is refused by the level test, which comes before the shift by level.
    for (int l = 0; l <= 30; ++l) sorts += std::to_string(l) + " 0 SORT\n";
    sorts += "31 0 TS P\n";
    struct C {
        const char* what;
        std::string content;
        const char* sql;
        int code;
    } const cases[] = {
        {"no section", "[s2]\n0 0 TS P\n", "SELECT K FROM P", ERR_IPL_LACK_SECT},
        {"longer name", "[s1x]\n0 0 TS P\n", "SELECT K FROM P", ERR_IPL_LACK_SECT},
        {"eleven words", "[s1]\n0 0 TS P a b c d e f g\n", "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"two words", "[s1]\n0 0\n", "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"join with a table", "[s1]\n0 0 NJ P\n", "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"scan without table", "[s1]\n0 0 TS\n", "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"index scan without index", "[s1]\n0 0 IS P\n", "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"over-long line", "[s1]\n" + longLine, "SELECT K FROM P", ERR_IPL_SYNTAX},
        {"letters", "[s1]\nx 0 TS P\n", "SELECT K FROM P", ERR_IPL_INVALID_INT},
        {"negative", "[s1]\n0 -1 TS P\n", "SELECT K FROM P", ERR_IPL_INVALID_INT},
        {"beyond 32767", "[s1]\n0 32768 TS P\n", "SELECT K FROM P", ERR_IPL_INVALID_INT},
        {"huge level", "[s1]\n0 0 NJ\n99999999999999999999 0 TS P\n", kJoin, ERR_IPL_INVALID_INT},
        {"plus sign", "[s1]\n+0 +0 HJ\n", "SELECT K FROM P", ERR_IPL_INVALID_FUNC},
        {"lower case", "[s1]\n0 0 ts P\n", "SELECT K FROM P", ERR_IPL_INVALID_FUNC},
        {"first not the root", "[s1]\n1 0 TS P\n", "SELECT K FROM P", ERR_IPL_INIT_NODE},
        {"right before left", "[s1]\n0 0 NJ\n1 1 TS P\n1 0 TS Q\n", kJoin, ERR_IPL_OUT_ORDER},
        {"two roots", "[s1]\n0 0 NJ\n0 0 NJ\n", kJoin, ERR_IPL_OUT_ORDER},
        {"a level skipped", "[s1]\n0 0 NJ\n2 0 TS P\n", kJoin, ERR_IPL_OUT_ORDER},
        {"child of a scan", "[s1]\n0 0 TS P\n1 0 TS Q\n", kJoin, ERR_IPL_NODE_TYPE},
        {"missing parent", "[s1]\n0 0 NJ\n1 1 NJ\n2 0 TS P\n", kJoin, ERR_IPL_NODE_TYPE},
        {"under a scan", "[s1]\n0 0 NJ\n1 1 TS P\n2 2 TS Q\n", kJoin, ERR_IPL_NODE_TYPE},
        {"position off its level", "[s1]\n0 0 NJ\n1 5 TS P\n", kJoin, ERR_IPL_NODE_TYPE},
        {"level 31", sorts, "SELECT K FROM P", ERR_IPL_NODE_TYPE},
        {"odd under a sort", "[s1]\n0 0 SORT\n1 1 TS P\n", "SELECT K FROM P", ERR_IPL_NODE_TYPE},
        {"table twice", "[s1]\n0 0 NJ\n1 0 TS P\n1 1 TS P\n", kJoin, ERR_IPL_DUP_TABLE},
        {"unknown table", "[s1]\n0 0 TS NOPE\n", "SELECT K FROM P", ERR_IPL_INVALID_TABLE},
        {"table name too long", "[s1]\n0 0 TS PPPPPPPPPPPPPPPPPPP\n", "SELECT K FROM P", ERR_IPL_INVALID_TABLE},
        {"unknown index", "[s1]\n0 0 IS P NOIX\n", "SELECT K FROM P", ERR_IPL_INVALID_INDEX},
        {"join lacks its right", "[s1]\n0 0 NJ\n1 0 TS P\n", kJoin, ERR_IPL_LACK_NODE},
        {"fewer scans", "[s1]\n0 0 TS P\n", kJoin, ERR_IPL_LACK_NODE},
        {"empty section", "[s1]\n\n[s2]\n0 0 TS P\n", "SELECT K FROM P", ERR_IPL_LACK_NODE},
        {"sort", "[s1]\n0 0 SORT\n1 0 TS P\n", "SELECT K FROM P", ERR_SQL_INTERNAL},
        {"outer join reversed", "[s1]\n0 0 NJ\n1 0 TS Q\n1 1 TS P\n", "SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K",
         ERR_IPL_INTERNAL},
        {"outer join without a join factor", "[s1]\n0 0 NJ\n1 0 TS P\n1 1 TS Q\n",
         "SELECT P.K FROM P, OUTER Q WHERE P.X = 1", ERR_OJ_LACK_FACT},
    };
    const int files = openFiles();
    for (const C& c : cases) {
        EXPECT_EQ(withPlan(c.content, c.sql), c.code) << c.what << text();
        // A section still pending would steer the next statement too, so it must be gone after an
        // error as well.
        EXPECT_EQ(PlanInputSection[0], '\0') << c.what;
        EXPECT_EQ(openFiles(), files) << c.what;
    }
    section("missing.txt", "s1");
    EXPECT_EQ(plan("SELECT K FROM P"), ERR_IPL_OPEN_FILE);
    EXPECT_EQ(PlanInputSection[0], '\0');
    // The update's changed key: its index is refused like a missing one.
    EXPECT_EQ(withPlan("[s1]\n0 0 IS P PX\n", "UPDATE P SET X = 1 WHERE X > 5"), ERR_IPL_INVALID_INDEX);
    EXPECT_EQ(withPlan("[s1]\n0 0 IS P PKY\n", "UPDATE P SET X = 1 WHERE K = 5"), 0) << text();
}

TEST_F(PlinTest, ASectionIsPlannedAsWrittenForOneBlock) {
    // s0 and s2 hold single scans, which would leave a table of the join without one if they were
    // read instead. The blank line in s1 is skipped, and reading stops at [s2].
    ASSERT_EQ(withPlan("[s0]\n0 0 TS P\n[s1]\n\n0 0 MJ\n1 0 IS P PKY\n1 1 TS Q\n[s2]\n0 0 TS Q\n", kJoin), 0) << text();
    on_t* on = block();
    EXPECT_EQ(valid(on), "");
    const pl_t* top = on->pPlan;
    ASSERT_EQ(top->pType, PL_JOIN);
    EXPECT_EQ(top->joTyp, PL_SORT_MERGE);
    // The costed inputs are in pjArr, where a sort may sit above the scan, as on the right side
    // here; bare() reaches the scan itself.
    const pl_t* l = bare(top->pjArr[0]);
    const pl_t* r = bare(top->pjArr[1]);
    EXPECT_EQ(l->plSrc, 1);
    EXPECT_EQ(l->scTyp, PL_SC_INDEX);
    EXPECT_EQ(l->IND, indexNo("P", "PKY"));
    EXPECT_EQ(l->inLevel, 1);
    EXPECT_EQ(r->plSrc, 2);
    EXPECT_EQ(r->scTyp, PL_SC_TABLE);
    EXPECT_EQ(r->inPos, 1);
    // The index delivers the merge key; the table scan is sorted.
    EXPECT_NE(top->pjArr[0]->pType, PL_SORT);
    EXPECT_EQ(top->pjArr[1]->pType, PL_SORT);
    EXPECT_EQ(bsCount(top->mjSet), 1);
    // The section is spent: the next statement is planned by the classic planner.
    EXPECT_EQ(PlanInputSection[0], '\0');
    ASSERT_EQ(plan(kJoin), 0);
    EXPECT_EQ(block()->pPlan->inLevel, 0);

    // A deeper tree, nested loops and an open access path.
    ASSERT_EQ(withPlan("[s1]\n0 0 NJ\n1 0 JOIN\n1 1 TS R\n2 0 SCAN Q\n2 1 TS P\n",
                       "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K"),
              0)
        << text();
    on = block();
    EXPECT_EQ(valid(on), "");
    top = bare(on->pPlan);
    const pl_t* inner = bare(top->pjArr[0]);
    ASSERT_EQ(inner->pType, PL_JOIN);
    EXPECT_EQ(bare(inner->pjArr[0])->plSrc, 2);
    EXPECT_EQ(bare(inner->pjArr[1])->plSrc, 1);
    EXPECT_EQ(bare(top->pjArr[1])->plSrc, 3);

    // A join as the inner input of a nested loop is read into a temporary
    // result; a merge join without an equality between its inputs is a
    // nested loop whose inner scan applies the join predicate.
    ASSERT_EQ(withPlan("[s1]\n0 0 NJ\n1 0 TS R\n1 1 NJ\n2 2 TS P\n2 3 TS Q\n",
                       "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K"),
              0)
        << text();
    EXPECT_EQ(valid(block()), "");
    EXPECT_EQ(block()->pPlan->pjArr[1]->pType, PL_TEMP);
    ASSERT_EQ(withPlan("[s1]\n0 0 MJ\n1 0 TS P\n1 1 TS Q\n", "SELECT P.K FROM P, Q WHERE P.X < Q.Z"), 0) << text();
    top = block()->pPlan;
    EXPECT_EQ(top->joTyp, PL_NESTED_LOOP);
    ASSERT_EQ(top->pjArr[1]->pType, PL_SCAN);
    EXPECT_EQ(bsCount(top->pjArr[1]->faSet), 1);
    EXPECT_EQ(bsCount(top->myFactors), 0);

    // The outer join as written, preserved side first.
    ASSERT_EQ(withPlan("[s1]\n0 0 NJ\n1 0 TS P\n1 1 TS Q\n", "SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K"), 0) << text();
    // P is source 1, left of the split, and Q source 2, right of it. P.K = Q.K reaches across, so
    // the reader's outer-join checks pass and the root is marked.
    EXPECT_EQ(block()->pPlan->fgOJ, 1);
}

TEST_F(PlinTest, ADeepTreeWithARequiredOrderStaysQuick) {
    // A left-deep tree of merge joins over 29 sources, ordered by the
    // deepest one: every level asks its inputs for orders and could cost
    // its subtree again and again.
    const int n = 29;
    std::string from, where, body = "[s1]\n";
    for (int i = 0; i < n; ++i) {
        // Each source is table P under another name. The scan lines all say P, and the reader
        // gives each the first source not yet used.
        from += std::string(i ? ", " : "") + "P T" + std::to_string(i);
        if (i > 0) where += std::string(i > 1 ? " AND " : "") + "T" + std::to_string(i - 1) + ".Y = T" + std::to_string(i) + ".X";
    }
    // Levels 0 to 27 hold a merge join at position 0, and levels 1 to 27 a scan at position 1,
    // which use up T0 to T26. The two scans on level 28 are T27 and T28.
    for (int l = 0; l < n - 1; ++l) {
        body += std::to_string(l) + " 0 MJ\n";
        if (l > 0) body += std::to_string(l) + " 1 TS P\n";
    }
    body += std::to_string(n - 1) + " 0 TS P\n" + std::to_string(n - 1) + " 1 TS P\n";
    const auto t0 = std::chrono::steady_clock::now();
    // The sources are named in line order: the deepest left scan is T27.
    ASSERT_EQ(withPlan(body, "SELECT T27.K FROM " + from + " WHERE " + where + " ORDER BY T27.K"), 0) << text();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_EQ(valid(block()), "");
}

TEST_F(PlinTest, LineEndsAreCutOnlyWhereTheyAre) {
    // "254 characters" is exactly the limit: 6 for "0 0 NJ" and 248 blanks. A last line without a
    // line feed still counts as a line, since characters were read before the end of the file.
    struct C {
        const char* what;
        std::string content;
    } const cases[] = {
        {"no line feed at the end", "[s1]\n0 0 NJ\n1 0 TS P\n1 1 TS Q"},
        {"carriage returns", "[s1]\r\n0 0 NJ\r\n1 0 TS P\r\n1 1 TS Q\r\n"},
        {"tabs and blanks", "[s1]\n\t0  0\tNJ \n1 0 TS P\n 1 1 TS Q  \n\n"},
        {"254 characters", "[s1]\n0 0 NJ" + std::string(248, ' ') + "\n1 0 TS P\n1 1 TS Q\n"},
    };
    for (const C& c : cases) {
        ASSERT_EQ(withPlan(c.content, kJoin), 0) << c.what << text();
        EXPECT_EQ(bare(block()->pPlan->pjArr[1])->plSrc, 2) << c.what;
    }
}

TEST_F(PlinTest, NamesAreCutToTheirFields) {
    PlInputPlan n;
    // The node holds no zero byte at all. The globals are one byte longer than the fields and
    // cleared first, which leaves the terminator after 18 and 8 characters.
    std::memset(&n, 'a', sizeof n);
    plSetInputPlan(&stmt, &n);
    EXPECT_EQ(std::strlen(PlanInputFile), 18u);
    EXPECT_EQ(std::strlen(PlanInputSection), 8u);
    std::memcpy(n.fileName, "f.txt \t\n          ", 18);
    std::memcpy(n.sectionName, "s1      ", 8);
    plSetInputPlan(&stmt, &n);
    EXPECT_STREQ(PlanInputFile, "f.txt");
    EXPECT_STREQ(PlanInputSection, "s1");
    // No statement is planned here to use up the section, so the test clears the global itself.
    PlanInputSection[0] = '\0';

    // At most n characters are kept before trimming, with 0 for the whole string: "a b " with 2
    // becomes "a " and then "a". An n past the end, 9 for "ab", changes nothing.
    struct C {
        const char* in;
        int n;
        const char* out;
    } const cases[] = {
        {"ab \t\n", 0, "ab"}, {"ab  ", 3, "ab"}, {"a b ", 2, "a"}, {"   ", 0, ""}, {"ab", 9, "ab"}, {"", 0, ""},
    };
    for (const C& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        exTrimRight(buf, c.n);
        EXPECT_STREQ(buf, c.out) << c.in << " " << c.n;
    }
}

TEST_F(PlinTest, RandomAndMutatedSectionsEndInAPlanOrAnError) {
    const std::vector<std::string> good = {
        "0 0 MJ\n1 0 IS P PKY\n1 1 TS Q\n",
        "0 0 NJ\n1 0 JOIN\n1 1 TS R\n2 0 SCAN Q\n2 1 TS P\n",
    };
    const char* const sqls[] = {kJoin, "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K"};
    const std::string alphabet = "0123456789 +-\t\r\n[]JOINSMCTPQRKYXsortF";
    // The fixed seed and plain remainders give the same 200 rounds on every run.
    std::mt19937 rng(7304);
    const int files = openFiles();
    int planned = 0, refused = 0;
    for (int round = 0; round < 200; ++round) {
        const std::size_t g = rng() % good.size();
        std::string body = good[g];
        // Changes that keep the plan, then random damage.
        const char* const same[][2] = {{"NJ", "MJ"}, {"MJ", "JOIN"}, {"TS", "SCAN"}, {"\n", " \r\n"}, {" ", "\t "}};
        for (int e = static_cast<int>(rng() % 3); e > 0; --e) {
            const auto& r = same[rng() % std::size(same)];
            const std::size_t at = body.find(r[0]);
            if (at != std::string::npos) body.replace(at, std::strlen(r[0]), r[1]);
        }
        // From -1 to 3; -1 and 0 both mean no damage, so about two rounds in five skip this step.
        const int edits = static_cast<int>(rng() % 5) - 1;
        for (int e = 0; e < edits; ++e) {
            // With an empty body this is 0, where an insert is still valid; replacing and erasing
            // need a character and are guarded.
            const std::size_t at = body.empty() ? 0 : rng() % body.size();
            switch (rng() % 4) {
            case 0: if (!body.empty()) body[at] = alphabet[rng() % alphabet.size()]; break;
            case 1: body.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            case 2: if (!body.empty()) body.erase(at, 1); break;
            default: body.insert(at, std::to_string(rng() % 100000)); break;
            }
        }
        if (round % 10 == 0) {
            body.clear();
            for (int i = 0; i < 40; ++i) body.push_back(alphabet[rng() % alphabet.size()]);
        }
        // The heading is added after the damage, so the section is always found and errors come
        // from its body.
        const int rc = withPlan("[s1]\n" + body, sqls[g]);
        // Relies on the reader's codes lying between ERR_IPL_INTERNAL and ERR_IPL_LACK_NODE.
        // ERR_SQL_INTERNAL is accepted as well, the code a section with a sort ends in.
        EXPECT_TRUE(rc == 0 || (rc >= ERR_IPL_INTERNAL && rc <= ERR_IPL_LACK_NODE) || rc == ERR_SQL_INTERNAL)
            << rc << " for\n" << body;
        ++(rc == 0 ? planned : refused);
        if (rc == 0) {
            EXPECT_EQ(valid(block()), "") << body;
        }
        EXPECT_EQ(PlanInputSection[0], '\0');
    }
    EXPECT_EQ(openFiles(), files);
    // Lower bounds on both outcomes, so the test can't pass with every round refused or every
    // round planned.
    EXPECT_GT(planned, 10);
    EXPECT_GT(refused, 60);
}

}  // namespace
