// Stored commands and their pointer-free tree images: CREATE COMMAND and
// EXECUTE give what the statement gives when run itself; an image loads
// into another statement at other addresses and runs the same; a damaged
// image is refused before any of its pointers is followed; owners, unknown
// names, passwords, commands in commands and the inline limit of the
// stored row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/cg/cgcmd.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exqryfx_test.h"
#include "sql/ex/rtextree.h"
#include "sql/sca/scaconn.h"
#include "sql/sv/svconn.h"

namespace {

using namespace sca;

class StoredCommand : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        // The command tables as a new database gets them.
        std::memcpy(s->userName, "SYSTEM  ", 8);
        s->optionWord = static_cast<std::uint16_t>(s->optionWord | SDCB_OPT_SYSTEM);
        for (const char* const* t = CatalogTableStatements; *t != nullptr; ++t)
            if (std::strstr(*t, "SYSCOMMAND") != nullptr || std::strstr(*t, "SYSCMDAUTH") != nullptr) {
                ASSERT_EQ(exec(*t), 0) << *t << " " << st->err.text;
            }
        ASSERT_EQ(exec("COMMIT WORK"), 0);
        s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        std::memcpy(s->userName, "ALICE   ", 8);
        sql({"CREATE TABLE T1 (A INTEGER, B CHAR(4))", "CREATE TABLE T3 (B CHAR(4), N INTEGER)",
             "INSERT INTO T1 VALUES (1, 'a')", "INSERT INTO T1 VALUES (2, 'b')", "INSERT INTO T1 VALUES (3, 'a')",
             "INSERT INTO T1 VALUES (4, 'c')", "INSERT INTO T3 VALUES ('a', 1)", "INSERT INTO T3 VALUES ('c', 2)"});
    }

    // Prepares and executes text in two requests, as a client's prepare and
    // execute do: the prepare's request memory is gone before the execution.
    int apart(const std::string& text) {
        int rc = prepare(text);
        if (rc > 99) return rc;
        sviReleaseTmhp(st);
        st->execRecord = nullptr;
        st->compileArea = nullptr;
        st->pieceBuffer = nullptr;
        return execute();
    }
    // The stored row of a command of ALICE.
    std::vector<unsigned char> commandRow(const char* name) {
        EXPECT_EQ(scaInitCommandTables(s), 0);
        char cond[SCA_PRED_TEXT] = {};
        EXPECT_EQ(scaAddCond(cond, 1, name, 18), 0);
        EXPECT_EQ(scaAddCond(cond, 2, "ALICE", 8), 0);
        std::vector<unsigned char> row;
        EXPECT_TRUE(probe(SCA_SYSCOMMAND, cond, &row)) << name;
        return row;
    }
    // The reference of column c (3 text, 4 image) of a stored row.
    LongValueHeader reference(const std::vector<unsigned char>& row, int c) {
        return exLongDecode(row.data() + scaColumnOffset(*scaSysRow(s, SCA_SYSCOMMAND), c));
    }
    static int load(SCMD* st, const std::vector<unsigned char>& image, ex_t** root) {
        try {
            *root = rtLoadImage(st, image.data(), static_cast<std::int32_t>(image.size()));
            return 0;
        } catch (const SvRaise& r) {
            return r.code;
        }
    }
};

TEST_F(StoredCommand, RelocationFollowsTheRanges) {
    const RtRange ranges[] = {{16, 40}, {40, 64}, {72, 80}};
    unsigned char a[24], b[24], c[8];
    unsigned char* const bases[] = {a, b, c};
    struct Case {
        std::uint64_t stored;
        unsigned char* want;   // null: refused with 6104
    } cases[] = {
        {0, nullptr}, {16, a}, {39, a + 23}, {40, b}, {63, b + 23}, {72, c}, {64, nullptr}, {8, nullptr}, {80, nullptr},
    };
    for (const Case& k : cases) {
        std::uint64_t slot = k.stored;
        int code = 0;
        try {
            exRelocatePointer(st, &slot, ranges, bases, 3, 203);
        } catch (const SvRaise& r) {
            code = r.code;
        }
        if (k.stored == 0) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(slot, 0u);
        } else if (k.want == nullptr) {
            EXPECT_EQ(code, ERR_SQL_INTERNAL) << k.stored;
            EXPECT_EQ(st->err.values[0], 203);
        } else {
            EXPECT_EQ(code, 0) << k.stored;
            EXPECT_EQ(reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(slot)), k.want) << k.stored;
        }
    }
}

TEST_F(StoredCommand, ExecutingACommandIsRunningItsStatement) {
    struct Case {
        const char* name;
        const char* statement;
        const char* check;   // a query whose rows the command changes, or null
    } cases[] = {
        {"Q1", "SELECT T1.A, T3.N FROM T1, T3 WHERE T1.B = T3.B ORDER BY A", nullptr},
        {"Q2",
         "SELECT B, COUNT(*) FROM T1 GROUP BY B HAVING COUNT(*) > (SELECT MIN(N) FROM T3) OR B IN (SELECT B FROM T3)",
         nullptr},
        {"Q3", "SELECT DISTINCT B FROM T1 WHERE A > 1 UNION SELECT B FROM T3", nullptr},
        {"I1", "INSERT INTO T3 VALUES ('z', 9)", "SELECT B, N FROM T3 ORDER BY N"},
        {"U1", "UPDATE T1 SET A = A + 10 WHERE B = 'a'", "SELECT A, B FROM T1 ORDER BY A"},
        {"D1", "CREATE TABLE T9 (X INTEGER, NOTE CHAR(8) DEFAULT 'y' CHECK VALUE <> 'n')", "SELECT X, NOTE FROM T9"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(apart(std::string("CREATE COMMAND ") + k.name + " AS " + k.statement), 0) << st->err.text;
        int code = 0;
        if (k.check == nullptr) {
            const Rows direct = query(k.statement, &code);
            ASSERT_EQ(code, 0) << st->err.text;
            ASSERT_FALSE(direct.empty());
            EXPECT_EQ(query(std::string("EXECUTE COMMAND ") + k.name, &code), direct);
            EXPECT_EQ(code, 0) << st->err.text;
            // Executed again on the same prepared statement, in a request of its own.
            EXPECT_EQ(rerun(&code), direct);
            EXPECT_EQ(code, 0);
        } else {
            ASSERT_EQ(exec(std::string("EXECUTE COMMAND ") + k.name), 0) << st->err.text;
            const Rows once = query(k.check, &code);
            ASSERT_EQ(code, 0) << st->err.text;
            // The statement run itself does the same again.
            if (std::strncmp(k.statement, "CREATE", 6) == 0) {
                EXPECT_GT(exec(k.statement), 99);
                ASSERT_EQ(exec("INSERT INTO T9 (X) VALUES (1)"), 0) << st->err.text;
                EXPECT_EQ(query(k.check), (Rows{"1|y"}));
                EXPECT_EQ(exec("INSERT INTO T9 VALUES (2, 'n')"), ERR_PD_COL_CONSTR_VIOLATE);
            } else {
                ASSERT_EQ(exec(k.statement), 0);
                ASSERT_EQ(exec(std::string("EXECUTE COMMAND ") + k.name), 0) << st->err.text;
                const Rows twice = query(k.check, &code);
                EXPECT_NE(once, twice);
            }
        }
    }
    EXPECT_EQ(query("SELECT B, N FROM T3 ORDER BY N"), (Rows{"a|1", "c|2", "z|9", "z|9", "z|9"}));
    EXPECT_EQ(query("SELECT A, B FROM T1 ORDER BY A"), (Rows{"2|b", "4|c", "31|a", "33|a"}));
}

TEST_F(StoredCommand, AnImageLoadsIntoAnotherStatementAtOtherAddresses) {
    const std::string text = "SELECT T1.B, COUNT(*) FROM T1, T3 WHERE T1.B = T3.B AND T1.A < 4 GROUP BY T1.B";
    int code = 0;
    const Rows direct = query(text, &code);
    ASSERT_EQ(code, 0) << st->err.text;
    ASSERT_EQ(prepare(text), 0);
    std::vector<unsigned char> image;
    ASSERT_EQ(rtWriteImage(st, st->rootNode, &image), 0);
    ASSERT_GT(image.size(), 64u);
    // The statement and everything it holds go; the new one lies elsewhere.
    sviFreeStmt(st, SV_FREE_DROP);
    st = nullptr;
    ASSERT_EQ(sviAllocStmt(s, &st), 0);
    HeapCmdList* junk = nullptr;
    void* p = nullptr;
    ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, 3000, &p, &junk), 0);
    ex_t* root = nullptr;
    ASSERT_EQ(load(st, image, &root), 0) << st->err.text;
    ASSERT_EQ(root->exTyp, EX_PROJ);
    st->rootNode = root;
    EXPECT_EQ(rerun(&code), direct);
    EXPECT_EQ(code, 0) << st->err.text;
    utHeapFree(s->heap, HEAP_LVL_CMD, &junk);
}

TEST_F(StoredCommand, ADamagedImageIsRefusedBeforeItsPointersAreFollowed) {
    ASSERT_EQ(prepare("SELECT A, B FROM T1 WHERE A > 1 AND B IN (SELECT B FROM T3) ORDER BY B"), 0);
    std::vector<unsigned char> image;
    ASSERT_EQ(rtWriteImage(st, st->rootNode, &image), 0);
    ex_t* root = nullptr;
    // The prepared tree is not needed again: its memory goes with the loads'.
    st->rootNode = nullptr;
    st->stmtText = nullptr;
    // Every cut is refused.
    for (std::size_t n = 0; n < image.size(); n += 7) {
        std::vector<unsigned char> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(load(st, cut, &root), ERR_SQL_INTERNAL) << n;
    }
    // A changed byte either still loads (it lay in a value) or is refused:
    // the walk never leaves the copy (the sanitizers watch this).
    int refused = 0;
    for (std::size_t at = 0; at < image.size(); ++at) {
        for (const unsigned char x : {0x01, 0x80, 0xFF}) {
            std::vector<unsigned char> bad = image;
            bad[at] = static_cast<unsigned char>(bad[at] ^ x);
            const int rc = load(st, bad, &root);
            EXPECT_TRUE(rc == 0 || rc == ERR_SQL_INTERNAL) << at << " " << rc;
            refused += rc != 0;
        }
        // The statement's memory goes with each attempt.
        if (at % 64 == 63) {
            ASSERT_EQ(utHeapFree(s->heap, HEAP_LVL_CMD, &st->exhp), 0);
        }
    }
    EXPECT_GT(refused, static_cast<int>(image.size()) / 4);
    // The header's own checks.
    for (const int at : {0, 4, 8, 9, 12, 16}) {
        std::vector<unsigned char> bad = image;
        bad[static_cast<std::size_t>(at)] = static_cast<unsigned char>(bad[static_cast<std::size_t>(at)] + 0x40);
        EXPECT_EQ(load(st, bad, &root), ERR_SQL_INTERNAL) << at;
    }
}

TEST_F(StoredCommand, OwnersUnknownNamesAndPasswords) {
    ASSERT_EQ(exec("CREATE COMMAND C1 AS SELECT A FROM T1 WHERE A = 2"), 0) << st->err.text;
    EXPECT_NE(exec("CREATE COMMAND C1 AS SELECT B FROM T1"), 0);
    EXPECT_EQ(prepare("EXECUTE COMMAND NOSUCH"), ERR_INVALID_TABLE);
    EXPECT_EQ(prepare("CREATE COMMAND BOB.C2 AS SELECT A FROM T1"), ERR_NO_RESRC_PRI);
    // A statement that carries a password would keep it in the clear.
    EXPECT_EQ(prepare("CREATE COMMAND P1 AS ALTER PASSWORD 'old' TO 'new'"), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(prepare("CREATE COMMAND P2 AS GRANT CONNECT TO U1 'secret'"), ERR_SQL_UNIMPLEMENT);
    // A command that runs another is refused (it would run as nothing);
    // one that stores another stores it when executed.
    EXPECT_EQ(prepare("CREATE COMMAND N1 AS EXECUTE COMMAND C1"), ERR_SQL_UNIMPLEMENT);
    ASSERT_EQ(exec("CREATE COMMAND N2 AS CREATE COMMAND N3 AS SELECT A FROM T1 WHERE A = 3"), 0) << st->err.text;
    EXPECT_EQ(prepare("EXECUTE COMMAND N3"), ERR_INVALID_TABLE);
    ASSERT_EQ(exec("EXECUTE COMMAND N2"), 0) << st->err.text;
    EXPECT_EQ(query("EXECUTE COMMAND N3"), (Rows{"3"}));
    // Another user needs a row of the privilege table.
    std::memcpy(s->userName, "BOB     ", 8);
    EXPECT_EQ(prepare("EXECUTE COMMAND ALICE.C1"), ERR_NO_RESRC_PRI);
    EXPECT_EQ(prepare("EXECUTE COMMAND C1"), ERR_INVALID_TABLE);
    ASSERT_EQ(scaInitCommandTables(s), 0);
    const SysCatRow& a = *scaSysRow(s, SCA_SYSCMDAUTH);
    std::vector<unsigned char> row(static_cast<std::size_t>(a.rowLen), ' ');
    std::memcpy(row.data() + scaColumnOffset(a, 1), "C1                ", 18);
    std::memcpy(row.data() + scaColumnOffset(a, 2), "ALICE   ", 8);
    std::memcpy(row.data() + scaColumnOffset(a, 3), "BOB     ", 8);
    OID at{};
    ASSERT_EQ(scaInsertSysRow(s, SCA_SYSCMDAUTH, &at, row.data()), 0) << where();
    int code = 0;
    EXPECT_EQ(query("EXECUTE COMMAND ALICE.C1", &code), (Rows{"2"}));
    EXPECT_EQ(code, 0) << st->err.text;
}

TEST_F(StoredCommand, TextsAndImagesAtTheInlineLimit) {
    // Texts of 1000 and 1001 bytes: the first lies in the row, the second
    // in the blob file; an image of a small statement lies in the row.
    const std::string head = "SELECT A FROM T1 WHERE A = 3";
    for (const int len : {CG_CMD_INLINE_MAX, CG_CMD_INLINE_MAX + 1}) {
        const std::string text = head + std::string(static_cast<std::size_t>(len) - head.size(), ' ');
        const std::string name = "L" + std::to_string(len);
        ASSERT_EQ(exec("CREATE COMMAND " + name + " AS " + text), 0) << st->err.text;
        const std::vector<unsigned char> row = commandRow(name.c_str());
        const LongValueHeader h = reference(row, 3);
        EXPECT_EQ(h.length, len);
        EXPECT_EQ(exLongIsInline(h), len <= CG_CMD_INLINE_MAX);
        EXPECT_GT(reference(row, 4).length, CG_CMD_INLINE_MAX);
        EXPECT_FALSE(exLongIsInline(reference(row, 4)));
        int code = 0;
        EXPECT_EQ(query("EXECUTE COMMAND " + name, &code), (Rows{"3"}));
        EXPECT_EQ(code, 0) << st->err.text;
    }
    ASSERT_EQ(exec("CREATE COMMAND K1 AS CHECKPOINT"), 0) << st->err.text;
    const std::vector<unsigned char> row = commandRow("K1");
    EXPECT_TRUE(exLongIsInline(reference(row, 4)));
    EXPECT_LE(reference(row, 4).length, CG_CMD_INLINE_MAX);
    EXPECT_EQ(exec("EXECUTE COMMAND K1"), 0) << st->err.text;
}

TEST_F(StoredCommand, ValuesGivenWithExecuteStandForTheParameters) {
    ASSERT_EQ(exec("CREATE COMMAND P AS SELECT A, B FROM T1 WHERE A >= ? AND B = ? ORDER BY A"), 0) << st->err.text;
    struct Case {
        const char* values;
        Rows rows;
        int code;
    } cases[] = {
        {"(1, 'a')", {"1|a", "3|a"}, 0},
        {"(2, 'a')", {"3|a"}, 0},
        {"(2.5, 'c')", {"4|c"}, 0},
        {"(0, NULL)", {}, 0},
        {"(1)", {}, ERR_TOO_FEW_PARAM_NUM},
        {"(1, 'a', 2)", {}, ERR_TOO_MANY_INSERT_VALUE},
        {"(1, f())", {}, ERR_SQL_UNIMPLEMENT},
    };
    for (const Case& k : cases) {
        int code = 0;
        const Rows got = query(std::string("EXECUTE COMMAND P ") + k.values, &code);
        EXPECT_EQ(code, k.code) << k.values << " " << st->err.text << " " << st->err.file << ":" << st->err.line;
        if (k.code == 0) {
            EXPECT_EQ(got, k.rows) << k.values;
        }
    }
    // The values go with the statement: a later prepare without them has none.
    ASSERT_EQ(exec("CREATE COMMAND Q AS INSERT INTO T3 VALUES (?, ?)"), 0) << st->err.text;
    ASSERT_EQ(exec("EXECUTE COMMAND Q ('q', 7)"), 0) << st->err.text;
    EXPECT_EQ(query("SELECT B, N FROM T3 WHERE N = 7"), (Rows{"q|7"}));
    EXPECT_GT(exec("EXECUTE COMMAND Q"), 99);
}

}  // namespace
