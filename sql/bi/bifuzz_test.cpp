// Random and mutated statements bound against the fixture catalog, with
// security on and off and as different users: every one ends with a result
// code, never a crash, an overrun or a leak (the tests run under the
// sanitizers too). Damaged stored view trees are bound the same way.
#include <gtest/gtest.h>

#include <random>

#include "sql/bi/bibindfx_test.h"

namespace {

using Fuzz = BindTest;

// Seed statements for the mutations. Words are cut at blanks, so punctuation stays attached: "A,"
// and "(1," each move as one piece.
const char* const kCorpus[] = {
    "SELECT A, B FROM T WHERE C = ?",
    "SELECT * FROM T x, U y WHERE x.A = y.A ORDER BY 2 DESC",
    "SELECT DISTINCT A, B FROM T ORDER BY B",
    "SELECT A, COUNT(*), SUM(C) FROM T GROUP BY A HAVING MAX(C) > 1",
    "SELECT A FROM T WHERE EXISTS (SELECT D FROM U WHERE U.A = T.A AND D LIKE ?)",
    "SELECT A FROM T WHERE A IN (SELECT A FROM U WHERE E > 1.5) OR B BETWEEN 'a' AND 'z'",
    "SELECT A FROM T UNION SELECT A FROM U UNION SELECT N FROM BOB.ORDERS",
    "SELECT T.*, ALICE.U.* FROM T, U",
    "SELECT x.A FROM VV x WHERE x.A > ?",
    "SELECT A, B FROM V, OUTER U",
    "SELECT TITLE, PRICE, SHOT FROM MEDIA WHERE SHOT > '1996-12-03' AND DOC MATCH 'x'",
    "SELECT A, B INTO NEWT FROM T WHERE A > 0",
    "SELECT A FROM T FOR UPDATE OF C",
    "INSERT INTO T VALUES (1, 'x', ?)",
    "INSERT INTO T (A, C) SELECT A, A FROM U",
    "INSERT INTO MEDIA (TITLE, SHOT, PRICE) VALUES (?, ?, NULL)",
    "UPDATE T SET C = C + 1, B = ? WHERE A > ?",
    "UPDATE MEDIA SET DOC = NULL, TITLE = 'x'",
    "DELETE FROM T WHERE A > 1 AND B IS NULL",
    "DELETE FROM SYSTEM.SYSPARAM",
    "CREATE VIEW W (X, Y) AS SELECT A, B FROM T",
    "CREATE VIEW W AS SELECT * FROM T, BOB.ORDERS WHERE A = N",
    "SELECT ONE(A), NAMEOF(?, 'x') FROM T",
    "SELECT -A FROM T WHERE NOT A = 1 AND A + ? > 2",
};

// Replacement and insertion pieces. Some hold several words, such as "ORDER BY 1"; they enter the
// list as one element, so a later edit in the same round moves or removes them whole.
const char* const kTokens[] = {
    "A", "B", "C", "D", "E", "T", "U", "V", "VV", "MEDIA", "DOC", "OID", "ONE", "*", "?", ",", "(", ")",
    "SELECT", "FROM", "WHERE", "DISTINCT", "ORDER BY 1", "GROUP BY A", "UNION SELECT A FROM T", "+", "=",
    "'1996-12-03'", "NULL", "x.A", "T.*", "COUNT(*)", "SUM(A)", "AND", "OR", "IN (1, 2)", "EXISTS (SELECT A FROM U)",
    "BOB.ORDERS", "SYSTEM.SYSPARAM", "OUTER U", "1", "2.5", "AS Z",
};

// Cuts s at blanks, and runs of blanks yield no empty words. Quotes get no special treatment, so a
// literal with a blank inside would be cut too and joined again with one blank.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

TEST_F(Fuzz, MutatedStatementsEndWithACode) {
    function("ONE", " 0    4  0  0 ", {" 0    4  0  0 "});
    function("NAMEOF", " 3   20  0  0 ", {" 3    0  0  0 ", " 2   10  0  0 "});
    // CAROL gets part of the privileges on T and this test grants NOBODY none, so with security on
    // the rounds reach both granted and refused checks.
    grant("ALICE", "T", "CAROL", {{6, 1}, {8, 1}}, {{"A", 1, 1}});
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(20261217);
    // Gives 0 to n - 1. n must be above 0, since it is the divisor of the remainder.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int nCorpus = static_cast<int>(std::size(kCorpus));
    const int nTokens = static_cast<int>(std::size(kTokens));
    int bound = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> t = split(kCorpus[pick(nCorpus)]);
        // The first 100 rounds bind seeds unchanged; the other 1400 get one to three edits.
        const int edits = round < 100 ? 0 : 1 + pick(3);
        // Erasing can use up the last word, and pick(0) would then divide by zero, hence the test
        // for an empty list.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const int at = pick(static_cast<int>(t.size()));
            switch (pick(4)) {
            case 0: t[static_cast<std::size_t>(at)] = kTokens[pick(nTokens)]; break;
            case 1: t.erase(t.begin() + at); break;
            // Doubles the word in place, as in "FROM FROM". Inserting an element of the same
            // vector is allowed even when its storage moves.
            case 2: t.insert(t.begin() + at, t[static_cast<std::size_t>(at)]); break;
            default: t.insert(t.begin() + at, kTokens[pick(nTokens)]); break;
            }
        }
        std::string sql;
        for (const std::string& w : t) sql += (sql.empty() ? "" : " ") + w;
        // Mostly the owner of the unqualified tables.
        const int who = pick(5);
        setUser(who <= 2 ? "ALICE" : who == 3 ? "CAROL" : "NOBODY");
        security(pick(2) == 0, pick(5) == 0, pick(2) == 0);
        const int rc = bind(sql);
        // A seed that fails unedited is not an error here, as the user may lack the privilege; the
        // environment variable lists such seeds.
        if (edits == 0 && rc != 0 && std::getenv("BIFUZZ_VERBOSE") != nullptr) std::printf("%d %s\n", rc, sql.c_str());
        if (rc == 0) {
            ++bound;
            // What the later phases read is consistent.
            EXPECT_LE(bi().sourceCount, BI_MAX_SOURCES) << sql;
            if (bi().nesting == 0 && bi().finalScope != nullptr) {
                EXPECT_EQ(bi().outCount, bi().finalScope->count) << sql;
            }
        } else {
            EXPECT_GT(rc, 0) << sql;
        }
    }
    // Guards against a run that passes because nearly all statements were rejected early: at least
    // 51 of the 1500 have to bind.
    EXPECT_GT(bound, 50);
}

TEST_F(Fuzz, DamagedStoredViewTreesEndWithACode) {
    const std::string good = storedTree("SELECT A, C + 1 FROM T WHERE A IN (1, 2) AND B LIKE 'x%'", "ALICE");
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        std::string bytes = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Positions may repeat and a new byte may equal the old one, so a round can leave the tree
        // intact. That is why the result below may also be 0.
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<unsigned char>(rng());
        // About one round in eight also cuts the tail. The new size lies between 1 and the old
        // size, so the tree does not become empty.
        if (rng() % 8 == 0) bytes.resize(rng() % bytes.size() + 1);
        // A fresh name per round, D0 to D149, keeps one damaged view from being answered by the
        // descriptor of another.
        const std::string name = "D" + std::to_string(round);
        viewOf("ALICE", name, bytes, {{"A"}, {"B"}});
        ASSERT_EQ(commit(), 0) << where();
        const int rc = bind("SELECT * FROM " + name);
        EXPECT_GE(rc, 0) << round;
    }
}

}  // namespace
