// Joins through SQL: two- and three-table queries by nested loop, with the
// planner held to one join method, outer joins whose unmatched outer rows
// come with NULLs, and joins under ORDER BY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <span>

#include "sql/cg/cgjoin.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgsort.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exmj.h"
#include "sql/ex/exscan.h"
#include "ut/src/utdec.h"
#include "sql/ex/exqryfx_test.h"
#include "sql/opt/opswitch.h"
#include "sql/pl/plan.h"

namespace {

class ExJoinQ : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        // L: keys with a duplicate and a NULL; R: a duplicate group and keys
        // that meet no L row; S: a third table for three-way joins.
        sql({"CREATE TABLE L (K INTEGER, V CHAR(4))", "CREATE TABLE R (K INTEGER, W INTEGER)",
             "CREATE TABLE S (W INTEGER, X CHAR(4))",
             "INSERT INTO L VALUES (1, 'l1')", "INSERT INTO L VALUES (2, 'l2')", "INSERT INTO L VALUES (2, 'l2b')",
             "INSERT INTO L VALUES (NULL, 'ln')", "INSERT INTO L VALUES (5, 'l5')", "INSERT INTO L VALUES (9, 'l9')",
             "INSERT INTO R VALUES (2, 20)", "INSERT INTO R VALUES (2, 21)", "INSERT INTO R VALUES (3, 30)",
             "INSERT INTO R VALUES (5, 50)", "INSERT INTO R VALUES (NULL, 0)",
             "CREATE TABLE D (K DECIMAL(6,2), Y CHAR(4))", "INSERT INTO D VALUES (2.00, 'd2')",
             "INSERT INTO D VALUES (5.50, 'd55')", "INSERT INTO D VALUES (9, 'd9')", "INSERT INTO D VALUES (NULL, 'dn')",
             "INSERT INTO S VALUES (20, 's20')", "INSERT INTO S VALUES (50, 's50')", "INSERT INTO S VALUES (50, 's5b')"});
    }
    void TearDown() override {
        JoinMethodSwitch = 0;
        ExQuery::TearDown();
    }
    // The rows in a fixed order, for comparing two plans of one query.
    Rows sorted(const std::string& text, int method) {
        JoinMethodSwitch = method;
        Rows r = query(text);
        std::sort(r.begin(), r.end());
        return r;
    }
};

struct JoinCase {
    const char* text;
    Rows rows;   // sorted
};

const JoinCase kJoins[] = {
    {"SELECT L.V, R.W FROM L, R WHERE L.K = R.K", {"l2b|20", "l2b|21", "l2|20", "l2|21", "l5|50"}},
    {"SELECT L.V, R.W FROM L, R WHERE L.K = R.K AND R.W > L.K * 10", {"l2b|21", "l2|21"}},
    {"SELECT L.V, R.W FROM L, R WHERE L.K < R.K AND R.K = 3", {"l1|30", "l2b|30", "l2|30"}},
    {"SELECT L.V, S.X FROM L, R, S WHERE L.K = R.K AND R.W = S.W", {"l2b|s20", "l2|s20", "l5|s50", "l5|s5b"}},
    {"SELECT L.V, R.W FROM L, OUTER R WHERE L.K = R.K",
     {"l1|NULL", "l2b|20", "l2b|21", "l2|20", "l2|21", "l5|50", "l9|NULL", "ln|NULL"}},
    {"SELECT L.V, R.W FROM L, R WHERE L.K = R.K AND L.K = 7", {}},
    // An INTEGER key against a DECIMAL key compares by value.
    {"SELECT L.V, D.Y FROM L, D WHERE L.K = D.K", {"l2b|d2", "l2|d2", "l9|d9"}},
    {"SELECT R.W, L.V FROM R, L WHERE R.K = L.K AND L.V <> 'l2'", {"20|l2b", "21|l2b", "50|l5"}},
};

TEST_F(ExJoinQ, NestedLoopJoinsGiveTheRows) {
    for (const JoinCase& c : kJoins) EXPECT_EQ(sorted(c.text, 1), c.rows) << c.text;
}

TEST_F(ExJoinQ, OuterJoinOverAJoin) {
    JoinMethodSwitch = 1;
    // The inner side is itself a join: its NULL row covers both tables.
    int rc = 0;
    Rows r = query("SELECT L.V, R.W, S.X FROM L, OUTER (R, S) WHERE L.K = R.K AND R.W = S.W", &rc);
    std::sort(r.begin(), r.end());
    ASSERT_EQ(rc, 0) << st->err.text;
    EXPECT_EQ(r, (Rows{"l1|NULL|NULL", "l2b|20|s20", "l2|20|s20", "l5|50|s50", "l5|50|s5b", "l9|NULL|NULL", "ln|NULL|NULL"}));
}

// A sort over a join reads the join's rows from a result set; its table
// and the sorted table go exactly once.
TEST_F(ExJoinQ, JoinUnderOrderByAndDistinct) {
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"SELECT L.V, R.W FROM L, R WHERE L.K = R.K ORDER BY R.W DESC, L.V", {"l5|50", "l2|21", "l2b|21", "l2|20", "l2b|20"}},
        // A hidden key and a computed column over the join.
        {"SELECT R.W + 1 FROM L, R WHERE L.K = R.K ORDER BY L.V DESC, R.W", {"51", "21", "22", "21", "22"}},
        {"SELECT DISTINCT L.K FROM L, R WHERE L.K = R.K", {"2", "5"}},
        {"SELECT DISTINCT R.K, S.X FROM R, S WHERE R.W = S.W ORDER BY S.X DESC", {"5|s5b", "5|s50", "2|s20"}},
        {"SELECT L.V, R.W FROM L, OUTER R WHERE L.K = R.K ORDER BY L.V DESC, R.W",
         {"ln|NULL", "l9|NULL", "l5|50", "l2b|20", "l2b|21", "l2|20", "l2|21", "l1|NULL"}},
    };
    for (const int method : {1, 2}) {
        JoinMethodSwitch = method;
        for (const auto& c : cases) {
            const int before = tempTables();
            EXPECT_EQ(query(c.text), c.rows) << c.text << " method " << method << " " << (st->err.file ? st->err.file : "") << ":" << st->err.line;
            EXPECT_EQ(tempTables(), before) << c.text;
        }
    }
    // A row that fails while the join's rows are materialised: the error,
    // and no table of the result set or the sort is left behind.
    for (const int method : {1, 2}) {
        JoinMethodSwitch = method;
        const int before = tempTables();
        int rc = 0;
        query("SELECT 100 / (R.W - 20), L.V FROM L, R WHERE L.K = R.K ORDER BY L.V", &rc);
        EXPECT_GE(rc, 100) << method;
        EXPECT_EQ(tempTables(), before) << method;
    }
    // Closed before its end: the sorted table goes at the close.
    JoinMethodSwitch = 1;
    const int before = tempTables();
    ASSERT_EQ(prepare("SELECT L.V, R.W FROM L, R WHERE L.K = R.K ORDER BY R.W"), 0) << st->err.text;
    std::int32_t cap = 30;
    ASSERT_EQ(execute(&cap), 0) << st->err.text;
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(tempTables(), before);
}

}  // namespace

namespace {

// The planner's merge and the nested loop of the same query give the same
// rows, and the merge is what ran.
TEST_F(ExJoinQ, MergeJoinsGiveTheNestedLoopRows) {
    for (const JoinCase& c : kJoins) {
        const Rows nested = sorted(c.text, 1);
        int rc = 0;
        JoinMethodSwitch = 2;
        Rows merged = query(c.text, &rc);
        std::sort(merged.begin(), merged.end());
        EXPECT_EQ(rc, 0) << c.text << " " << st->err.text;
        EXPECT_EQ(merged, nested) << c.text;
    }
}

// An equi-join on the inner table's unique index, once the statistics tell
// the tables' sizes: a nested loop whose inner scan probes the index with
// the outer row's key at every open. Without statistics each table counts
// as 1000 rows on 100 pages, and a probe per outer row under the model's
// 20-page buffer costs more than sorting both tables: the merge join. Both
// give the same rows, outer rows with no partner, with a NULL key and with
// the same key twice included.
TEST_F(ExJoinQ, AnIndexedEquiJoinProbesTheIndexFromANestedLoop) {
    std::vector<std::string> setup = {"CREATE TABLE TT (K INTEGER NOT NULL, S CHAR(8))", "CREATE UNIQUE INDEX TTK ON TT (K)",
                                      "CREATE TABLE JJ (J INTEGER NOT NULL, K INTEGER)"};
    for (int k = 1; k <= 200; ++k)
        setup.push_back("INSERT INTO TT VALUES (" + std::to_string(k) + ", 't" + std::to_string(k) + "')");
    const char* const keys[] = {"7", "150", "500", "7", "0", "42", "NULL", "200", "1"};
    for (int j = 0; j < static_cast<int>(std::size(keys)); ++j)
        setup.push_back("INSERT INTO JJ VALUES (" + std::to_string(j) + ", " + keys[j] + ")");
    sql(setup);
    const std::string text = "SELECT JJ.J, TT.K, TT.S FROM JJ, TT WHERE JJ.K = TT.K";
    const Rows want = {"0|7|t7", "1|150|t150", "3|7|t7", "5|42|t42", "7|200|t200", "8|1|t1"};
    const struct {
        const char* stats;
        const char* method;
        int node;
    } cases[] = {
        {nullptr, "Merge Join", EX_MJ},
        {"UPDATE STATISTICS TT, JJ", "Nested Join", EX_NJ},
    };
    for (const auto& c : cases) {
        if (c.stats != nullptr) sql({c.stats});
        st->planOption = 1;
        st->planText = nullptr;
        ASSERT_EQ(prepare(text), 0) << st->err.text;
        st->planOption = 0;
        const std::string plan = st->planText != nullptr ? st->planText : "";
        EXPECT_NE(plan.find(std::string("Method     : Join\nType       : ") + c.method + "\n"), std::string::npos) << plan;
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        ASSERT_NE(p->exKid, nullptr);
        ASSERT_EQ(p->exKid->exTyp, c.node) << plan;
        if (c.node == EX_NJ) {
            // JJ is read once; TT's index is probed with JJ.K (factor 1 keys it).
            EXPECT_NE(plan.find("Table Name : JJ\nType       : Table Scan\n"), std::string::npos) << plan;
            EXPECT_NE(plan.find("Table Name : TT\nScan Type  : Index Scan on TTK(K)\nOrder      : ASC\nIndex EQFA#: 1\n"),
                      std::string::npos)
                << plan;
            const auto* j = static_cast<const ExJoin*>(p->exKid);
            ASSERT_EQ(j->exAr[1]->exTyp, EX_SCAN);
            EXPECT_EQ(static_cast<const ExScan*>(j->exAr[1])->scanTyp & 0xFF, EX_SCAN_INDEX);
        }
        Rows got = query(text);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.method;
        EXPECT_EQ(query(text + " ORDER BY JJ.J"), want) << c.method;
    }
}

// Two tables of the same size joined on the inner one's unique index, under
// a connection's pool of 2000 pages: once the statistics tell that both fit
// in the sort buffer, sorting and merging them costs less than a probe per
// outer row; without them the sizes are a guess and the index is probed.
// Both give the same rows (keys that meet no row, a NULL key and a key
// twice included).
TEST_F(ExJoinQ, EqualTablesWithinTheSortBufferJoinByMergeOnceMeasured) {
    struct Pool {
        int old = PlBufferPages;
        Pool() { PlBufferPages = 2000; }
        ~Pool() { PlBufferPages = old; }
    } pool;
    std::vector<std::string> setup = {"CREATE TABLE UU (K INTEGER NOT NULL, S CHAR(8))", "CREATE UNIQUE INDEX UUK ON UU (K)",
                                      "CREATE TABLE VV (J INTEGER NOT NULL, K INTEGER)"};
    std::vector<std::string> name(300);
    for (int k = 0; k < 300; ++k) {
        setup.push_back("INSERT INTO UU VALUES (" + std::to_string(k * 7 % 300) + ", 'u" + std::to_string(k) + "')");
        name[k * 7 % 300] = "u" + std::to_string(k);
    }
    Rows want;
    for (int j = 0; j < 300; ++j) {
        // Keys 300 to 309 meet no row; every 60th row takes key 5 again.
        const int key = j % 60 == 1 ? 5 : j * 13 % 310;
        const bool null = j % 50 == 0;
        setup.push_back("INSERT INTO VV VALUES (" + std::to_string(j) + ", " + (null ? "NULL" : std::to_string(key)) + ")");
        if (!null && key < 300) want.push_back(std::to_string(j) + "|" + std::to_string(key) + "|" + name[key]);
    }
    std::sort(want.begin(), want.end());
    sql(setup);
    const std::string text = "SELECT VV.J, UU.K, UU.S FROM VV, UU WHERE VV.K = UU.K";
    EXPECT_EQ(sorted(text, 1), want);
    JoinMethodSwitch = 0;
    const struct {
        const char* stats;
        const char* method;
        int node;
    } cases[] = {
        {nullptr, "Nested Join", EX_NJ},
        {"UPDATE STATISTICS UU, VV", "Merge Join", EX_MJ},
    };
    for (const auto& c : cases) {
        if (c.stats != nullptr) sql({c.stats});
        st->planOption = 1;
        st->planText = nullptr;
        ASSERT_EQ(prepare(text), 0) << st->err.text;
        st->planOption = 0;
        const std::string plan = st->planText != nullptr ? st->planText : "";
        EXPECT_NE(plan.find(std::string("Method     : Join\nType       : ") + c.method + "\n"), std::string::npos) << plan;
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        ASSERT_NE(p->exKid, nullptr);
        EXPECT_EQ(p->exKid->exTyp, c.node) << plan;
        Rows got = query(text);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.method;
    }
}

TEST_F(ExJoinQ, MergeJoinKinds) {
    JoinMethodSwitch = 2;
    ASSERT_EQ(prepare("SELECT L.V, R.W FROM L, R WHERE L.K = R.K"), 0) << st->err.text;
    const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
    ASSERT_NE(p->exKid, nullptr);
    EXPECT_EQ(p->exKid->exTyp, EX_MJ);
}

}  // namespace

namespace {

TEST(ExCompareValues, OrdersTypedValues) {
    unsigned char i2[2], i4a[4], i4b[4], f8[8], dec[12], ca[3] = {'a', 'b', ' '}, cb[2] = {'a', 'c'};
    lePut16(i2, 7);
    lePut32(i4a, 7);
    lePut32(i4b, 0xFFFFFFFF);   // -1
    const double d = 6.5;
    std::memcpy(f8, &d, 8);
    PackedDecimal pd{};
    ASSERT_EQ(utI32ToDec(8, &pd), 0);
    ASSERT_EQ(utDecStore(&pd, std::span<std::uint8_t>(dec, sizeof dec)), 0);
    const int decLen = utDecLen(&pd);
    const std::uint16_t decTc = static_cast<std::uint16_t>(VK_DEC | decLen);
    const struct {
        std::uint16_t lt, rt;
        const unsigned char *l, *r;
        int code;
        std::int16_t result;
    } cases[] = {
        {VK_INT | 2, VK_INT | 4, i2, i4a, 0, 0},
        {VK_INT | 4, VK_INT | 4, i4b, i4a, 0, -1},
        {VK_INT | 4, VK_FLT | 8, i4a, f8, 0, 1},
        {VK_INT | 2, decTc, i2, dec, 0, -1},
        {decTc, VK_INT | 4, dec, i4a, 0, 1},
        {VK_CHAR | 3, VK_CHAR | 2, ca, cb, 0, -1},
        {VK_NULL, VK_NULL, nullptr, nullptr, 0, EX_CMP_BOTH_NULL},
        {VK_NULL, VK_INT | 4, nullptr, i4a, 0, EX_CMP_LEFT_NULL},
        {VK_INT | 4, VK_NULL, i4a, nullptr, 0, EX_CMP_RIGHT_NULL},
        {VK_INT | 4, VK_CHAR | 2, i4a, cb, ERR_SQL_INTERNAL, 0},
    };
    for (const auto& c : cases) {
        std::int16_t r = 99;
        EXPECT_EQ(exCompareValues(c.lt, c.rt, c.l, c.r, &r), c.code) << std::hex << c.lt << " " << c.rt;
        if (c.code == 0) {
            EXPECT_EQ(r, c.result) << std::hex << c.lt << " " << c.rt;
        }
    }
}

}  // namespace

namespace {

// Duplicate groups that straddle the inputs' row buffers.
TEST_F(ExJoinQ, MergeAcrossBufferRefills) {
    std::vector<std::string> texts = {"CREATE TABLE BL (K INTEGER, P CHAR(40))", "CREATE TABLE BR (K INTEGER, Q CHAR(40))"};
    for (int i = 0; i < 600; ++i) {
        texts.push_back("INSERT INTO BL VALUES (" + std::to_string(i / 3) + ", 'l" + std::to_string(i) + "')");
        texts.push_back("INSERT INTO BR VALUES (" + std::to_string(i / 4) + ", 'r" + std::to_string(i) + "')");
    }
    sql(texts);
    const char* q = "SELECT BL.P, BR.Q FROM BL, BR WHERE BL.K = BR.K";
    const Rows nested = sorted(q, 1);
    EXPECT_EQ(nested.size(), 150u * 12u);
    EXPECT_EQ(sorted(q, 2), nested);
}

// The last group of equal keys on the right of a merge spans several
// buffer refills and reaches the end of the right's sorted table; the next
// left row with the same key replays the group from its start, so the
// sorted table must stay until the merge closes.
TEST_F(ExJoinQ, MergeReplaysTheRightsLastGroupAfterItsEnd) {
    std::vector<std::string> texts = {"CREATE TABLE GA (K INTEGER, P CHAR(60))", "CREATE TABLE GB (K INTEGER, Q CHAR(60))"};
    for (int i = 0; i < 200; ++i) {
        const std::string k = i < 5 ? std::to_string(i) : "9";
        texts.push_back("INSERT INTO GA VALUES (" + k + ", 'a" + std::to_string(i) + "')");
        texts.push_back("INSERT INTO GB VALUES (" + k + ", 'b" + std::to_string(i) + "')");
    }
    sql(texts);
    const int before = tempTables();
    for (const char* q : {"SELECT COUNT(*), MIN(GA.P), MAX(GB.Q) FROM GA, GB WHERE GA.K = GB.K",
                          "SELECT COUNT(*), MIN(GA.P), MAX(GB.Q) FROM GB, GA WHERE GB.K = GA.K"})
        for (int method : {1, 2}) {
            JoinMethodSwitch = method;
            EXPECT_EQ(query(q), Rows{"38030|a0|b99"}) << q << " method " << method;
        }
    JoinMethodSwitch = 0;
    EXPECT_EQ(tempTables(), before);
}

// A merge whose left input is a join reads it through a result pool that
// keeps each column of both tables once, across many buffer refills; a
// right input that is a join is materialised.
TEST_F(ExJoinQ, MergeOverJoinsAcrossBufferRefills) {
    std::vector<std::string> texts = {"CREATE TABLE BL (K INTEGER, P CHAR(40))", "CREATE TABLE BR (K INTEGER, Q CHAR(40))",
                                      "CREATE TABLE BS (K INTEGER, R CHAR(40))"};
    for (int i = 0; i < 400; ++i) {
        texts.push_back("INSERT INTO BL VALUES (" + std::to_string(i / 2) + ", 'l" + std::to_string(i) + "')");
        texts.push_back("INSERT INTO BR VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')");
        texts.push_back("INSERT INTO BS VALUES (" + std::to_string(i / 4) + ", 's" + std::to_string(i) + "')");
    }
    sql(texts);
    const char* q = "SELECT BL.P, BR.Q, BS.R FROM BL, BR, BS WHERE BL.K = BR.K AND BR.K = BS.K";
    const Rows nested = sorted(q, 1);
    EXPECT_EQ(nested.size(), 100u * 2u * 4u);
    const int before = tempTables();
    EXPECT_EQ(sorted(q, 2), nested);
    EXPECT_EQ(tempTables(), before);
    // The pool over the inner join keeps the columns its inputs deliver,
    // each once.
    JoinMethodSwitch = 2;
    ASSERT_EQ(prepare(q), 0) << st->err.text;
    const ex_t* kid = reinterpret_cast<const ExProj*>(st->rootNode)->exKid;
    ASSERT_EQ(kid->exTyp, EX_MJ);
    const auto* m = static_cast<const ExMerge*>(kid);
    const ex_t* joined = nullptr;
    int kept = 0, delivered = 0;
    for (const ex_t* side : {m->left, m->right}) {
        const ex_t* in = side->exTyp == EX_SORT ? static_cast<const ExSort*>(side)->inScan : side;
        if (in->exTyp != EX_RPOOL && in->exTyp != EX_RSET) continue;
        joined = static_cast<const ExScan*>(in)->exKid;
        kept = static_cast<const ExScan*>(in)->nProj;
    }
    ASSERT_NE(joined, nullptr) << "one input is a join under a pool or a result set";
    ASSERT_TRUE(joined->exTyp == EX_MJ || joined->exTyp == EX_NJ);
    if (joined->exTyp == EX_MJ) {
        const auto* j = static_cast<const ExMerge*>(joined);
        for (const ex_t* side : {j->left, j->right}) delivered += static_cast<const ExScan*>(side)->nProj;
    } else {
        for (const ex_t* side : static_cast<const ExJoin*>(joined)->exAr) delivered += static_cast<const ExScan*>(side)->nProj;
    }
    EXPECT_EQ(kept, delivered);
}

}  // namespace

namespace {

// The probes of a nested loop reuse the engine's scan blocks one after the
// other while the outer scan stays open; a probe whose predicate, key list
// or projection is larger than the room a block keeps for it takes memory
// of its own. Each probe must still see its own keys and predicate: the
// rows are worked out here from the keys.
TEST_F(ExJoinQ, ProbesBeyondTheScanBlocksRoomsKeepTheirOwnKeys) {
    std::vector<std::string> setup = {"CREATE TABLE PT (K INTEGER NOT NULL, S CHAR(8))", "CREATE UNIQUE INDEX PTK ON PT (K)",
                                      "CREATE TABLE PJ (J INTEGER NOT NULL, K INTEGER)"};
    for (int k = 1; k <= 300; ++k)
        setup.push_back("INSERT INTO PT VALUES (" + std::to_string(k) + ", 'p" + std::to_string(k) + "')");
    for (int j = 0; j < 60; ++j)
        setup.push_back("INSERT INTO PJ VALUES (" + std::to_string(j) + ", " + std::to_string((j * 37) % 320) + ")");
    setup.push_back("UPDATE STATISTICS PT, PJ");
    sql(setup);
    // A predicate of some kilobytes on the inner table (texts no row has),
    // a key list, and a long computed column.
    std::string notTexts;
    for (const char ch : {'u', 'v', 'w', 'y', 'z'}) notTexts += " AND PT.S <> '" + std::string(240, ch) + "'";
    std::string keys = "1";
    for (int k = 2; k <= 300; ++k)
        if (k % 7 == 0 || k % 5 == 0) keys += ", " + std::to_string(k);
    std::string plus60 = "PT.K";
    for (int i = 0; i < 60; ++i) plus60 += " + 1";
    const auto text = [](int k) { return "p" + std::to_string(k); };
    const auto sum = [](int k) { return std::to_string(k + 60); };
    const struct {
        std::string text;
        bool (*keep)(int k);
        std::string (*third)(int k);
    } cases[] = {
        {"SELECT PJ.J, PT.K, PT.S FROM PJ, PT WHERE PJ.K = PT.K" + notTexts, [](int k) { return k >= 1 && k <= 300; }, text},
        {"SELECT PJ.J, PT.K, PT.S FROM PJ, PT WHERE PJ.K = PT.K AND PT.K IN (" + keys + ")",
         [](int k) { return k == 1 || (k >= 1 && k <= 300 && (k % 7 == 0 || k % 5 == 0)); }, text},
        {"SELECT PJ.J, PT.K, " + plus60 + " FROM PJ, PT WHERE PJ.K = PT.K", [](int k) { return k >= 1 && k <= 300; }, sum},
    };
    JoinMethodSwitch = 1;
    for (const auto& c : cases) {
        Rows want;
        for (int j = 0; j < 60; ++j) {
            const int k = (j * 37) % 320;
            if (c.keep(k)) want.push_back(std::to_string(j) + "|" + std::to_string(k) + "|" + c.third(k));
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(prepare(c.text), 0) << c.text.substr(0, 80) << " " << st->err.text;
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        ASSERT_NE(p->exKid, nullptr);
        ASSERT_EQ(p->exKid->exTyp, EX_NJ) << c.text.substr(0, 80);
        for (int round = 0; round < 2; ++round) {
            int rc = 0;
            Rows got = query(c.text, &rc);
            ASSERT_EQ(rc, 0) << st->err.text;
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << c.text.substr(0, 80) << " round " << round;
        }
    }
    // An index scan over a key list, and probes again after it, from the
    // blocks the probes above gave back.
    for (int round = 0; round < 2; ++round) {
        Rows got = query("SELECT K, S FROM PT WHERE K IN (250, 3, 400, 10) ORDER BY K");
        EXPECT_EQ(got, (Rows{"3|p3", "10|p10", "250|p250"})) << round;
        got = query("SELECT PJ.J, PT.S FROM PJ, PT WHERE PJ.K = PT.K AND PJ.J < 3");
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (Rows{"1|p37", "2|p74"})) << round;
    }
}

}  // namespace

// A probe key computed from the outer row: an outer row whose key is NULL
// finds nothing, and the rows after it probe with their own keys again.
TEST_F(ExJoinQ, AComputedProbeKeyAfterANullOuterKeyStillFindsItsRows) {
    sql({"CREATE TABLE PK (A INTEGER, D INTEGER)", "CREATE INDEX PKA ON PK (A, D)", "INSERT INTO PK VALUES (3, NULL)",
         "INSERT INTO PK VALUES (6, 1)", "CREATE TABLE PO (K INTEGER NOT NULL, V INTEGER)",
         "INSERT INTO PO VALUES (3, NULL)", "INSERT INTO PO VALUES (6, 6)", "INSERT INTO PO VALUES (7, NULL)",
         "INSERT INTO PO VALUES (9, 12)"});
    const struct {
        const char* where;
        Rows rows;
    } cases[] = {
        {"(PO.V - PO.K) <= PK.A", {"6|3", "6|6", "9|3", "9|6"}},
        {"PK.A = (PO.V - PO.K) + 3", {"6|3", "9|6"}},
        {"PK.A > PO.V - PO.K", {"6|3", "6|6", "9|6"}},
    };
    for (const auto& c : cases) {
        for (const int method : {0, 1}) {
            const std::string text = std::string("SELECT PO.K, PK.A FROM PO, PK WHERE ") + c.where;
            EXPECT_EQ(sorted(text, method), c.rows) << text << " method " << method;
        }
    }
}

// A group read from an index in order, and a merge, over a scan whose
// subquery condition refuses some of its rows: a refused row never ends a
// group, and a group's last rows refused do not lose the group.
TEST_F(ExJoinQ, RowsASubqueryConditionRefusesNeitherEndNorLoseAGroup) {
    sql({"CREATE TABLE GQ (A INTEGER, D INTEGER)", "CREATE INDEX GQA ON GQ (A, D)", "CREATE TABLE GX (K INTEGER)",
         "INSERT INTO GQ VALUES (0, -3)", "INSERT INTO GQ VALUES (0, 0)", "INSERT INTO GQ VALUES (1, 0)",
         "INSERT INTO GQ VALUES (1, 5)", "INSERT INTO GQ VALUES (2, 0)", "INSERT INTO GX VALUES (0)",
         "CREATE TABLE GM (A INTEGER, N CHAR(4))", "INSERT INTO GM VALUES (0, 'm0')", "INSERT INTO GM VALUES (1, 'm1')",
         "INSERT INTO GM VALUES (2, 'm2')"});
    const char* const notIn = "NOT EXISTS (SELECT * FROM GX WHERE GX.K = GQ.D)";
    const struct {
        std::string text;
        Rows rows;
    } cases[] = {
        {std::string("SELECT GQ.A, COUNT(*), MIN(GQ.D) FROM GQ WHERE ") + notIn + " GROUP BY GQ.A", {"0|1|-3", "1|1|5"}},
        {"SELECT GQ.A, COUNT(*) FROM GQ WHERE GQ.D IN (SELECT GX.K FROM GX) GROUP BY GQ.A", {"0|1", "1|1", "2|1"}},
        {std::string("SELECT DISTINCT GQ.A FROM GQ WHERE ") + notIn, {"0", "1"}},
        {std::string("SELECT GM.N, GQ.D FROM GM, GQ WHERE GM.A = GQ.A AND ") + notIn, {"m0|-3", "m1|5"}},
    };
    for (const auto& c : cases) {
        for (const int method : {0, 1, 2}) EXPECT_EQ(sorted(c.text, method), c.rows) << c.text << " method " << method;
    }
}

// The inner scan of a nested loop is re-opened for every further outer row
// with its row buffer kept (exReopenScan). Over generated tables (outer keys
// NULL, repeated, meeting no row or many; keys of SMALLINT, FLOAT, DECIMAL
// and CHAR bound into INTEGER and FLOAT indexes; a residual predicate, a
// computed key, a range, an outer join, a three-way chain), each query
// gives the same rows in the same order and the same code as with the
// inner input closed and opened through the dispatchers.
TEST_F(ExJoinQ, ReopenedInnerScansGiveTheRowsOfACloseAndOpen) {
    std::mt19937 rng(65);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::string> setup = {
        "CREATE TABLE OU (J INTEGER, K INTEGER, KS SMALLINT, KF FLOAT, KD DECIMAL(6,2), KC CHAR(4))",
        "CREATE TABLE IU (K INTEGER NOT NULL, S CHAR(6))", "CREATE UNIQUE INDEX IUK ON IU (K)",
        "CREATE TABLE ID (K INTEGER, S CHAR(6))", "CREATE INDEX IDK ON ID (K)",
        "CREATE TABLE IFL (K FLOAT, S CHAR(6))", "CREATE INDEX IFK ON IFL (K)",
        "CREATE TABLE IC (C CHAR(4), N INTEGER)", "CREATE INDEX ICC ON IC (C)"};
    for (int k = 0; k < 30; ++k) setup.push_back("INSERT INTO IC VALUES ('" + std::to_string(k) + "', " + std::to_string(k) + ")");
    for (int k = 0; k < 50; ++k) setup.push_back("INSERT INTO IU VALUES (" + std::to_string(k * 2) + ", 'u" + std::to_string(k) + "')");
    for (int i = 0; i < 80; ++i) {
        const std::string k = pick(10) == 0 ? "NULL" : std::to_string(pick(30));
        setup.push_back("INSERT INTO ID VALUES (" + k + ", 'd" + std::to_string(i) + "')");
    }
    for (int i = 0; i < 40; ++i) setup.push_back("INSERT INTO IFL VALUES (" + std::to_string(pick(60) / 2.0) + ", 'f" + std::to_string(i) + "')");
    for (int j = 0; j < 120; ++j) {
        const bool null = pick(8) == 0;
        const int k = pick(70) - 5;
        const std::string v = null ? "NULL" : std::to_string(k);
        const std::string f = null ? "NULL" : std::to_string(pick(3) == 0 ? k + 0.5 : k);
        const std::string d = null ? "NULL" : std::to_string(k) + (pick(3) == 0 ? ".25" : ".00");
        const std::string c = null ? "NULL" : "'" + std::to_string(k) + "'";
        setup.push_back("INSERT INTO OU VALUES (" + std::to_string(j) + ", " + v + ", " + v + ", " + f + ", " + d + ", " + c + ")");
    }
    setup.push_back("INSERT INTO OU VALUES (998, 4, 4, 4, 4, '4')");   // a key twice, at the end
    setup.push_back("INSERT INTO OU VALUES (999, 4, 4, 4, 4, '4')");
    sql(setup);
    const char* const texts[] = {
        "SELECT OU.J, IU.K, IU.S FROM OU, IU WHERE OU.K = IU.K",
        "SELECT OU.J, IU.K, IU.S FROM OU, IU WHERE OU.KS = IU.K",
        "SELECT OU.J, IU.K, IU.S FROM OU, IU WHERE OU.KF = IU.K",
        "SELECT OU.J, IU.K, IU.S FROM OU, IU WHERE OU.KD = IU.K",
        "SELECT OU.J, IU.K FROM OU, IU WHERE IU.K = OU.K + 1",
        "SELECT OU.J, ID.K, ID.S FROM OU, ID WHERE OU.K = ID.K",
        "SELECT OU.J, ID.S FROM OU, ID WHERE OU.KD = ID.K AND ID.S <> 'd7'",
        "SELECT OU.J, IFL.S FROM OU, IFL WHERE OU.KF = IFL.K",
        "SELECT OU.J, IFL.S FROM OU, IFL WHERE OU.K = IFL.K",
        "SELECT OU.J, IU.K FROM OU, IU WHERE IU.K > OU.K AND IU.K < OU.K + 5",
        "SELECT OU.J, ID.S FROM OU, OUTER ID WHERE OU.K = ID.K",
        "SELECT OU.J, ID.S, IU.S FROM OU, ID, IU WHERE OU.K = ID.K AND ID.K = IU.K",
        "SELECT OU.J, IC.N FROM OU, IC WHERE OU.KC = IC.C",
    };
    JoinMethodSwitch = 1;
    int nested = 0;
    for (const char* text : texts) {
        ASSERT_EQ(prepare(text), 0) << text << " " << st->err.text;
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        if (p->exKid != nullptr && (p->exKid->exTyp == EX_NJ || p->exKid->exTyp == EX_NOJ)) ++nested;
        int kept = 0, plain = 0;
        const Rows withKept = query(text, &kept);
        for (const int code : {EX_SCAN, EX_EXPSCAN}) exSetReopen(code, nullptr);
        const Rows closedAndOpened = query(text, &plain);
        for (const int code : {EX_SCAN, EX_EXPSCAN}) exSetReopen(code, exReopenScan);
        EXPECT_EQ(kept, plain) << text << " " << st->err.text;
        EXPECT_EQ(withKept, closedAndOpened) << text;
        EXPECT_FALSE(withKept.empty()) << text;
    }
    EXPECT_GE(nested, 10);
}
