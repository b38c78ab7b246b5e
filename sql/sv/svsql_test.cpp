// The SQL statement requests through sqlCall on a database that the
// session's own connect creates: what prepare describes, the first rows of
// execute and execute direct, further row blocks through fetch, row counts,
// autocommit, and requests refused before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "sql/cg/cgdcl.h"
#include "sql/ex/exdml.h"
#include "sql/ex/exmain.h"
#include "sql/sv/svconn.h"
#include "sql/sv/svmain.h"
#include "sql/sv/svsqlreq.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svisess.h"
#include "sql/svi/svistmt.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"

namespace {

struct Reply {
    ReplyHeader h{};
    ErrorBlock e{};
    std::vector<unsigned char> body;   // what follows the header and error block
};

// One row block as the client reads it.
struct Rows {
    int kind = 0;
    int cols = 0;
    int rows = 0;
    std::vector<std::int32_t> ints;   // column 1 of each row, read as INTEGER
};

class SvSql : public ::testing::Test {
protected:
    explicit SvSql(const std::string& extra = "") : db("SQLDB", extra) {}

    TuDb db;
    MessageBlock mb{};
    SDCB* ss = nullptr;

    void SetUp() override {
        exInstallEntries();
        netInitBlock(&mb);
        mb.mode = NET_MODE_IN_PROCESS;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t len = 0;
        ASSERT_EQ(netPackLogin("SQLDB", "SYSADM", "", "tester", body, sizeof body, &len), 0);
        Reply r = call(NET_REQ_CONNECT, len, SV_CONNECT_CREATE, NET_LOGIN_IN_PROCESS, 0, SV_PROTOCOL_VERSION,
                       std::string(reinterpret_cast<char*>(body), static_cast<std::size_t>(len)));
        ASSERT_LT(r.h.code, 100) << r.e.text;
        ss->autocommit = 1;
        r = call(NET_REQ_ALLOC_STMT);
        ASSERT_EQ(r.h.code, 0);
        stmt = r.h.a;
        ASSERT_EQ(direct("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20))").h.code, 0);
    }
    void TearDown() override {
        if (ss != nullptr && ss->engineSessionId > 0 && mb.sessionEnded == 0) {
            ss->rb->act->dbm->multiUser = 0;
            call(NET_REQ_DISCONNECT, 0, 1);
        }
        sviFreeDCB(ss);
    }

    std::int32_t stmt = 0;

    Reply call(int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t id = 0, std::int32_t e = 0,
               const std::string& body = "") {
        RequestHeader h = netRequestHeader(kind, w1, w2, w3, id, e);
        netmulPut(&mb, &h, nullptr, sizeof h);
        if (!body.empty()) netmulPut(&mb, body.data(), nullptr, static_cast<std::int32_t>(body.size()));
        netmulTurn(&mb);
        RequestHeader got{};
        EXPECT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
        EXPECT_EQ(sqlCall(ss, &mb, &got), 0);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(netmulReadable(&mb)));
        if (!bytes.empty()) netmulGet(&mb, bytes.data(), nullptr, static_cast<std::int32_t>(bytes.size()));
        Reply r;
        if (bytes.size() < 20) return r;
        r.h = netDecodeReplyHeader(bytes.data());
        std::size_t at = 20;
        if (r.h.code >= 100 && bytes.size() >= 128) {
            r.e = netDecodeErrorBlock(bytes.data() + 20);
            at = 128;
        }
        r.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return r;
    }
    Reply prepare(const std::string& text) {
        return call(NET_REQ_PREPARE, static_cast<int>(text.size()), 0, 0, stmt, 0, text);
    }
    Reply direct(const std::string& text, std::int32_t limit = NET_ROW_BLOCK_SIZE) {
        return call(NET_REQ_EXEC_DIRECT, static_cast<int>(text.size()), netHighWord(limit), netLowWord(limit), stmt,
                    0, text);
    }
    Reply execute(const std::string& params = "", std::int32_t limit = NET_ROW_BLOCK_SIZE, int cursor = -1) {
        return call(NET_REQ_EXECUTE, netHighWord(limit), netLowWord(limit), cursor, stmt,
                    static_cast<std::int32_t>(params.size()), params);
    }
    Reply fetch() { return call(NET_REQ_FETCH, 0, NET_ROW_BLOCK_SIZE, 0, stmt); }

    // The RowBlock at the end of a reply body, its length checked against b.
    static Rows rowsOf(const Reply& r, std::size_t at = 0) {
        Rows out;
        const std::vector<unsigned char>& b = r.body;
        EXPECT_EQ(b.size() - at, static_cast<std::size_t>(r.h.b));
        if (b.size() < at + 4) return out;
        out.kind = b[at];
        out.cols = b[at + 1];
        out.rows = static_cast<std::int16_t>(leGet16(&b[at + 2]));
        std::size_t pos = at + 4 + (out.kind == 7 ? 8u * static_cast<std::size_t>(out.rows) : 0u);
        for (int i = 0; i < out.rows && pos + 2u * static_cast<std::size_t>(out.cols) <= b.size(); ++i) {
            const int first = 2 * out.cols;
            const int end1 = leGet16(&b[pos]) & 0x0FFF;
            if (end1 - first == 4) out.ints.push_back(static_cast<std::int32_t>(leGet32(&b[pos + first])));
            const int last = leGet16(&b[pos + 2 * (out.cols - 1)]) & 0x0FFF;
            pos += static_cast<std::size_t>((last + 1) & ~1);
        }
        EXPECT_EQ(pos, b.size()) << "rows fill the block";
        return out;
    }

    void insertRows(int from, int to) {
        for (int i = from; i <= to; ++i)
            ASSERT_EQ(direct("INSERT INTO T VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) + "')").h.code,
                      0);
    }
    // Every ID that SELECT ID FROM T answers, through as many fetches as it takes.
    std::vector<std::int32_t> ids(const std::string& where = "", std::int32_t limit = NET_ROW_BLOCK_SIZE) {
        Reply r = direct("SELECT ID, NAME FROM T" + where, limit);
        std::vector<std::int32_t> out;
        const std::size_t describe = r.h.flags & NET_FLAG_DESCRIBE ? static_cast<std::size_t>(r.h.a) : 0;
        Rows rows = r.h.b > 0 ? rowsOf(r, describe) : Rows{};
        out.insert(out.end(), rows.ints.begin(), rows.ints.end());
        for (int code = r.h.code; code == 0;) {
            Reply f = fetch();
            EXPECT_EQ(f.h.flags, NET_FLAG_ROWS);
            rows = rowsOf(f);
            out.insert(out.end(), rows.ints.begin(), rows.ints.end());
            code = f.h.code;
            EXPECT_TRUE(code == 0 || code == ERR_NO_MORE_REC) << code;
        }
        return out;
    }
};

// A ParamBlock of INTEGER and VARCHAR values.
struct ParamBlock {
    std::vector<std::pair<std::int16_t, std::string>> values;
    std::string bytes() const {
        const std::size_t table = 8 * (values.size() + 1);
        std::string out(table, '\0');
        auto put = [&out](std::size_t at, std::int16_t type, std::int32_t end) {
            lePut16(reinterpret_cast<unsigned char*>(&out[at]), static_cast<std::uint16_t>(type));
            lePut32(reinterpret_cast<unsigned char*>(&out[at + 4]), static_cast<std::uint32_t>(end));
        };
        put(0, 0, static_cast<std::int32_t>(table));
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += values[i].second;
            put(8 * (i + 1), values[i].first, static_cast<std::int32_t>(out.size()));
        }
        return out;
    }
};
std::string int4(std::int32_t v) {
    std::string s(4, '\0');
    lePut32(reinterpret_cast<unsigned char*>(s.data()), static_cast<std::uint32_t>(v));
    return s;
}

TEST_F(SvSql, PrepareDescribesColumnsParametersAndPositionedStatements) {
    Reply r = prepare("SELECT ID, NAME, ID FROM T");
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE);
    EXPECT_EQ(r.h.a, 4 + 3 * 28);
    EXPECT_EQ(r.h.b, -1) << "no plan asked for";
    ASSERT_EQ(r.body.size(), 88u);
    EXPECT_EQ(leGet16(&r.body[0]), 3);
    EXPECT_EQ(leGet16(&r.body[2]), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.body[4 + 28 + 10]), 18), "NAME" + std::string(14, ' '));
    EXPECT_EQ(leGet16(&r.body[4 + 28]), SDT_VAR);

    r = prepare("INSERT INTO T VALUES (?, ?)");
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE);
    EXPECT_EQ(r.h.a, 4 + 2 * 12);
    ASSERT_EQ(r.body.size(), 28u);
    EXPECT_EQ(leGet16(&r.body[0]), 0);
    EXPECT_EQ(leGet16(&r.body[2]), 2);

    r = prepare("CREATE TABLE U (A INTEGER)");
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, 0);
    EXPECT_EQ(r.h.a, 0);
    EXPECT_TRUE(r.body.empty());

    r = prepare("DELETE FROM T WHERE CURRENT OF C1");
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_CURSOR_NAME);
    ASSERT_EQ(r.body.size(), 18u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.body.data()), 2), "C1");

    // With the plan option on the plan length is that of the plan text the
    // optimizer kept; with it off the word says there is none (-1).
    SCMD* st = ss->stmts[stmt];
    st->planOption = 1;
    r = prepare("SELECT ID FROM T");
    ASSERT_NE(st->planText, nullptr);
    EXPECT_GT(r.h.b, 0);
    EXPECT_EQ(r.h.b, static_cast<std::int32_t>(std::strlen(st->planText)));
    st->planOption = 0;
    EXPECT_EQ(prepare("SELECT ID FROM T").h.b, -1);

    r = prepare("SELEC ID FROM T");
    EXPECT_GE(r.h.code, 100);
    EXPECT_EQ(r.h.flags, 0);
    EXPECT_TRUE(r.body.empty());
    // A statement whose prepare failed has nothing to run.
    r = execute();
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(SvSql, QueriesAnswerTheirFirstRowsAndFetchTheRest) {
    // No rows: the end at once, no row block.
    Reply r = direct("SELECT ID, NAME FROM T");
    EXPECT_EQ(r.h.code, ERR_NO_MORE_REC);
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
    EXPECT_EQ(r.h.b, 0);
    EXPECT_EQ(r.h.c, -1);
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(r.h.a));

    insertRows(1, 60);
    // Rows that fit the first block come with the end; the rows carry ids.
    r = direct("SELECT ID, NAME FROM T WHERE ID <= 3");
    EXPECT_EQ(r.h.code, ERR_NO_MORE_REC);
    Rows rows = rowsOf(r, static_cast<std::size_t>(r.h.a));
    EXPECT_EQ(rows.kind, 7);
    EXPECT_EQ(rows.cols, 2);
    EXPECT_EQ(rows.ints, (std::vector<std::int32_t>{1, 2, 3}));
    // Small blocks: several fetches, the last one with the end.
    std::vector<std::int32_t> all = ids("", 64);
    ASSERT_EQ(all.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(ids(" WHERE ID > 50").size(), 10u);

    // Prepared and executed: the same rows without a description.
    ASSERT_EQ(prepare("SELECT ID, NAME FROM T WHERE ID > 55").h.code, 0);
    r = execute();
    EXPECT_EQ(r.h.code, ERR_NO_MORE_REC);
    EXPECT_EQ(r.h.flags, NET_FLAG_ROWS);
    EXPECT_EQ(rowsOf(r).ints, (std::vector<std::int32_t>{56, 57, 58, 59, 60}));
    EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL) << "the cursor ended with its first rows";

    // An executor error ends the query: the rows made before it follow
    // the error block.
    r = direct("SELECT 100 / (ID - 4), NAME FROM T");
    EXPECT_GE(r.h.code, 100);
    EXPECT_LT(r.h.code, NET_CODE_ROLLED_BACK);
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
    rows = rowsOf(r, static_cast<std::size_t>(r.h.a));
    EXPECT_EQ(rows.rows, 3) << "the failing fourth row is not delivered";

    // A fetch after close finds no cursor.
    r = direct("SELECT ID, NAME FROM T", 64);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, 0, 0, stmt).h.code, 0);
    r = fetch();
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(r.h.flags, 0);
    EXPECT_TRUE(r.body.empty());
}

// A commit closes an open cursor, except in cursor mode 2.
TEST_F(SvSql, ACommitKeepsCursorsOnlyInCursorMode2) {
    insertRows(1, 30);
    ss->autocommit = 0;
    for (int mode : {0, 2}) {
        ss->cursorMode = static_cast<std::int16_t>(mode);
        ASSERT_EQ(direct("SELECT ID, NAME FROM T", 64).h.code, 0);
        EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0);
        Reply r = fetch();
        if (mode == 2) {
            EXPECT_EQ(r.h.code, 0);
            EXPECT_EQ(r.h.flags, NET_FLAG_ROWS);
        } else {
            EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
        }
    }
}

// An executor whose query rolls the transaction back after packing rows.
int rolledBackExecute(SCMD* st, std::int32_t* limit) {
    const int rc = exExecute(st, limit);
    return rc > 99 ? rc : 10005;
}

TEST_F(SvSql, NothingFollowsARollBackClassCode) {
    insertRows(1, 3);
    const SviExecEntries real = sviExecEntries();
    SviExecEntries e = real;
    e.exExecute = rolledBackExecute;
    sviSetExecEntries(e);
    Reply r = direct("SELECT ID, NAME FROM T");
    sviSetExecEntries(real);
    EXPECT_EQ(r.h.code, 10005);
    EXPECT_EQ(r.h.flags, 0);
    EXPECT_EQ(r.h.a, 0);
    EXPECT_EQ(r.h.b, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL) << "the execution memory is gone";
}

TEST_F(SvSql, DmlAnswersRowCountsAndAutocommits) {
    insertRows(1, 5);
    struct Case {
        const char* text;
        int count;
    } cases[] = {
        {"UPDATE T SET NAME = 'X' WHERE ID <= 3", 3},
        {"UPDATE T SET NAME = 'X' WHERE ID > 100", 0},
        {"DELETE FROM T WHERE ID = 5", 1},
        {"INSERT INTO T VALUES (9, 'N9')", 1},
        {"CREATE INDEX TI ON T (ID)", -1},
    };
    for (const Case& c : cases) {
        Reply r = direct(c.text);
        EXPECT_EQ(r.h.code, 0) << c.text << " " << r.e.text;
        EXPECT_EQ(r.h.c, c.count) << c.text;
        EXPECT_EQ(r.h.flags, 0) << c.text;
        EXPECT_TRUE(r.body.empty()) << c.text;
    }
    // Autocommit made them last beyond a roll-back.
    EXPECT_EQ(call(NET_REQ_ROLLBACK).h.code, 0);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3, 4, 9}));

    // Without autocommit the roll-back takes them back.
    ss->autocommit = 0;
    EXPECT_EQ(direct("DELETE FROM T WHERE ID < 3").h.c, 2);
    EXPECT_EQ(call(NET_REQ_ROLLBACK).h.code, 0);
    EXPECT_EQ(ids().size(), 5u);

    // A duplicate key: the error block and nothing after it.
    ASSERT_EQ(direct("CREATE UNIQUE INDEX TU ON T (ID)").h.code, 0);
    Reply r = direct("INSERT INTO T VALUES (1, 'again')");
    EXPECT_GE(r.h.code, 100);
    EXPECT_LT(r.h.code, NET_CODE_ROLLED_BACK);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(ids().size(), 5u);
}

TEST_F(SvSql, InsertWithMarkersTakesTheParameterBlock) {
    // Execute direct stops after the compile and describes the markers.
    Reply r = direct("INSERT INTO T VALUES (?, ?)");
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE);
    EXPECT_EQ(r.h.a, 28);
    EXPECT_TRUE(ids().empty()) << "nothing inserted";

    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?)").h.code, 0);
    for (int i = 1; i <= 3; ++i) {
        r = execute(ParamBlock{{{SDT_INT, int4(i * 10)}, {SDT_VAR, "P" + std::to_string(i)}}}.bytes());
        EXPECT_EQ(r.h.code, 0) << r.e.text;
        EXPECT_EQ(r.h.c, 1);
    }
    r = execute(ParamBlock{{{SDT_INT, int4(40)}, {SDT_NULL, ""}}}.bytes());
    EXPECT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{10, 20, 30, 40}));
}

// Every refusal answers 6104 before anything runs: the prepared INSERT
// never inserts.
TEST_F(SvSql, MalformedRequestsAreRefusedUnrun) {
    const std::string good = ParamBlock{{{SDT_INT, int4(7)}, {SDT_VAR, "ok"}}}.bytes();
    auto with = [&good](std::size_t at, std::uint32_t v) {
        std::string b = good;
        lePut32(reinterpret_cast<unsigned char*>(&b[at]), v);
        return b;
    };
    std::string badType = good;
    lePut16(reinterpret_cast<unsigned char*>(&badType[8]), 6);
    const std::string shortInt = ParamBlock{{{SDT_INT, std::string(3, '\1')}, {SDT_VAR, "x"}}}.bytes();
    const std::string oneParam = ParamBlock{{{SDT_INT, int4(7)}}}.bytes();
    struct Case {
        const char* what;
        std::string params;
        std::int32_t limit;
        int cursor;
    } cases[] = {
        {"limit 4", good, 4, -1},
        {"limit 8193", good, 8193, -1},
        {"negative limit", good, -1, -1},
        {"free cursor statement", good, 8192, 47},
        {"cursor statement out of range", good, 8192, 48},
        {"block shorter than an entry", std::string(4, '\0'), 8192, -1},
        {"entry table of another count", oneParam, 8192, -1},
        {"entry 0 past the block", with(4, 9999), 8192, -1},
        {"end past the block", with(20, 9999), 8192, -1},
        {"end going backwards", with(12, 10), 8192, -1},
        {"unknown type word", badType, 8192, -1},
        {"INTEGER of 3 bytes", shortInt, 8192, -1},
    };
    ASSERT_EQ(prepare("INSERT INTO T VALUES (?, ?)").h.code, 0);
    for (const Case& c : cases) {
        Reply r = execute(c.params, c.limit, c.cursor);
        EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL) << c.what;
        EXPECT_EQ(r.h.flags, 0) << c.what;
        EXPECT_TRUE(r.body.empty()) << c.what;
    }
    // A block longer than the server takes is refused by its length alone.
    Reply r = call(NET_REQ_EXECUTE, 0, NET_ROW_BLOCK_SIZE, -1, stmt, SV_PARAM_BLOCK_MAX + 1);
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    // Texts of kinds 1 and 4 outside 1-32767 bytes, limits outside 5-8192.
    for (int len : {0, -1, -32768}) {
        EXPECT_EQ(call(NET_REQ_PREPARE, len, 0, 0, stmt, 0, "SELECT ID FROM T").h.code, ERR_SQL_INTERNAL) << len;
        EXPECT_EQ(call(NET_REQ_EXEC_DIRECT, len, 0, 8192, stmt, 0, "SELECT ID FROM T").h.code, ERR_SQL_INTERNAL) << len;
    }
    EXPECT_EQ(direct("INSERT INTO T VALUES (1, 'x')", 4).h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(direct("INSERT INTO T VALUES (1, 'x')", 8193).h.code, ERR_SQL_INTERNAL);
    // A statement id that names no statement.
    EXPECT_EQ(call(NET_REQ_FETCH, 0, 8192, 0, 47).h.code, ERR_SQL_INTERNAL);
    EXPECT_TRUE(ids().empty());
}

TEST(SvParamBlock, CheckedBeforeTheExecutorReadsIt) {
    const std::string two = ParamBlock{{{SDT_INT, int4(1)}, {SDT_CHR, "abc"}}}.bytes();
    const auto* b = reinterpret_cast<const unsigned char*>(two.data());
    const auto len = static_cast<std::int32_t>(two.size());
    EXPECT_EQ(svCheckParamBlock(b, len, 2), 0);
    EXPECT_EQ(svCheckParamBlock(nullptr, 0, 2), 0) << "no block: the executor decides";
    // Bytes reserved after the last value are allowed.
    std::string padded = two + std::string(5, '\0');
    EXPECT_EQ(svCheckParamBlock(reinterpret_cast<const unsigned char*>(padded.data()), len + 5, 2), 0);
    EXPECT_EQ(svCheckParamBlock(b, len - 1, 2), ERR_SQL_INTERNAL);
    EXPECT_EQ(svCheckParamBlock(b, len, 1), ERR_SQL_INTERNAL);
    EXPECT_EQ(svCheckParamBlock(b, SV_PARAM_BLOCK_MAX + 1, 2), ERR_SQL_INTERNAL);
    // Long values: a reference alone, or one with its data inline.
    std::string ref(20, '\0');
    const std::string refBlock = ParamBlock{{{-2, ref}}}.bytes();
    EXPECT_EQ(svCheckParamBlock(reinterpret_cast<const unsigned char*>(refBlock.data()), 36, 1), 0);
    std::string inl(8, '\xFF');
    inl += int4(3) + std::string(8, '\0') + "xyz";
    const std::string inlBlock = ParamBlock{{{-2, inl}}}.bytes();
    EXPECT_EQ(svCheckParamBlock(reinterpret_cast<const unsigned char*>(inlBlock.data()), 39, 1), 0);
    const std::string lying = ParamBlock{{{-2, inl.substr(0, 22)}}}.bytes();
    EXPECT_EQ(svCheckParamBlock(reinterpret_cast<const unsigned char*>(lying.data()), 38, 1), ERR_SQL_INTERNAL);
}

// Requests 16 and 18: the catalog answers described and run like a query,
// their first rows with the reply and the rest through fetch.
class SvCatalog : public SvSql {
protected:
    Reply catalog(int kind, int first, int second, int third, const std::string& qualifier, const std::string& owner,
                  const std::string& table, std::int32_t limit = NET_ROW_BLOCK_SIZE) {
        std::string body(8, '\0');
        auto* b = reinterpret_cast<unsigned char*>(body.data());
        lePut16(b, static_cast<std::uint16_t>(first));
        lePut16(b + 4, static_cast<std::uint16_t>(second));
        lePut16(b + 6, static_cast<std::uint16_t>(third));
        body += qualifier + owner + table;
        return call(kind, static_cast<int>(qualifier.size()), static_cast<int>(owner.size()),
                    static_cast<int>(table.size()), stmt, limit, body);
    }
    Reply statistics(const std::string& table, int unique = 0, std::int32_t limit = NET_ROW_BLOCK_SIZE) {
        return catalog(NET_REQ_STATISTICS, 0, unique, 0, "%", "%", table, limit);
    }
    // The describe entry of column i (from 0): SDT, length and flags, name.
    static std::string entry(const Reply& r, int i) {
        const unsigned char* e = r.body.data() + 4 + 28 * i;
        std::string name(reinterpret_cast<const char*>(e + 10), 18);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return std::to_string(leGet16(e)) + "/" + std::to_string(leGet16(e + 2)) + "/" + std::to_string(leGet16(e + 8)) +
               " " + name;
    }
};

TEST_F(SvCatalog, StatisticsAnswerADescriptionAndTheirRows) {
    ASSERT_EQ(direct("CREATE UNIQUE INDEX TID ON T (ID)").h.code, 0);
    Reply r = statistics("T");
    EXPECT_EQ(r.h.code, ERR_NO_MORE_REC) << r.e.text;
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
    EXPECT_EQ(r.h.a, 4 + 28 * 13);
    EXPECT_EQ(r.h.c, -1);
    ASSERT_GE(r.body.size(), static_cast<std::size_t>(r.h.a));
    EXPECT_EQ(leGet16(r.body.data()), 13);
    EXPECT_EQ(leGet16(r.body.data() + 2), 0);
    EXPECT_EQ(entry(r, 0), "3/128/1 TABLE_QUALIFIER");
    EXPECT_EQ(entry(r, 2), "3/128/0 TABLE_NAME");
    EXPECT_EQ(entry(r, 6), "0/2/0 TYPE");
    EXPECT_EQ(entry(r, 9), "2/1/1 COLLATION");
    EXPECT_EQ(entry(r, 10), "0/4/1 CARDINALITY");
    EXPECT_EQ(entry(r, 12), "3/128/1 FILTER_CONDITION");
    const Rows rows = rowsOf(r, static_cast<std::size_t>(r.h.a));
    EXPECT_EQ(rows.kind, 6) << "no row ids";
    EXPECT_EQ(rows.cols, 13);
    EXPECT_EQ(rows.rows, 2) << "the index column and the table";

    // Small blocks: the first rows with the reply, the rest by fetch, the
    // same number of rows as one large block holds.
    r = statistics("%", 1);
    ASSERT_LT(r.h.code, 100) << r.e.text;
    const int all = rowsOf(r, static_cast<std::size_t>(r.h.a)).rows;
    r = statistics("%", 1, 300);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    int got = rowsOf(r, static_cast<std::size_t>(r.h.a)).rows;
    for (int code = r.h.code, guard = 0; code == 0 && guard < 100; ++guard) {
        const Reply f = fetch();
        got += rowsOf(f).rows;
        code = f.h.code;
    }
    EXPECT_EQ(got, all);
    EXPECT_GT(all, 10);
}

TEST_F(SvCatalog, SpecialColumnsAnswerTheRowIdOrNoRows) {
    Reply r = catalog(NET_REQ_SPECIAL_COLUMNS, 1, 1, 0, "%", "%", "NO_SUCH_TABLE");
    EXPECT_EQ(r.h.code, ERR_NO_MORE_REC) << r.e.text;
    EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
    EXPECT_EQ(r.h.a, 4 + 28 * 8);
    EXPECT_EQ(entry(r, 0), "0/2/1 SCOPE");
    EXPECT_EQ(entry(r, 3), "3/128/0 TYPE_NAME");
    const Rows rows = rowsOf(r, static_cast<std::size_t>(r.h.a));
    EXPECT_EQ(rows.cols, 8);
    EXPECT_EQ(rows.rows, 1);
    // Another column type or scope: the description alone.
    for (const auto& [type, scope] : {std::pair{2, 1}, std::pair{1, 0}, std::pair{1, 2}}) {
        r = catalog(NET_REQ_SPECIAL_COLUMNS, type, scope, 0, "", "", "T");
        EXPECT_EQ(r.h.code, ERR_NO_MORE_REC) << type << "/" << scope;
        EXPECT_EQ(r.h.flags, NET_FLAG_DESCRIBE);
        EXPECT_EQ(r.h.b, 0);
        EXPECT_EQ(r.body.size(), static_cast<std::size_t>(r.h.a));
    }
}

TEST_F(SvCatalog, ACatalogRequestReplacesTheStatementsCursor) {
    insertRows(1, 40);
    Reply r = direct("SELECT ID, NAME FROM T", 64);
    ASSERT_EQ(r.h.code, 0);
    r = statistics("T", 0, 64);
    ASSERT_LT(r.h.code, 100) << r.e.text;
    int got = rowsOf(r, static_cast<std::size_t>(r.h.a)).rows;
    for (int code = r.h.code, guard = 0; code == 0 && guard < 10; ++guard) {
        const Reply f = fetch();
        got += rowsOf(f).rows;
        code = f.h.code;
    }
    EXPECT_EQ(got, 1) << "the table's own row only";
    EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL) << "the answer ended";
    EXPECT_EQ(ids().size(), 40u) << "the statement runs queries again";
}

TEST_F(SvCatalog, BadRequestsAreRefused) {
    // Lengths and limits: refused before anything is read or run.
    Reply r = call(NET_REQ_STATISTICS, -1, 1, 1, stmt, NET_ROW_BLOCK_SIZE, std::string(8, '\0') + "%%");
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(r.h.flags, 0);
    EXPECT_EQ(statistics("T", 0, 4).h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(statistics("T", 0, 8193).h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(call(NET_REQ_SPECIAL_COLUMNS, 0, 0, 1, 47, NET_ROW_BLOCK_SIZE, std::string(8, '\0') + "T").h.code,
              ERR_SQL_INTERNAL);
    // A malformed list and a pattern that would end its literal.
    const struct {
        const char* table;
        int code;
    } cases[] = {{"'T", ERR_INV_ARG_VAL}, {"'T''X'", ERR_PD_SYNTAX_ERROR}};
    for (const auto& c : cases) {
        r = statistics(c.table);
        EXPECT_EQ(r.h.code, c.code) << c.table;
        EXPECT_EQ(r.h.flags, 0);
        EXPECT_TRUE(r.body.empty());
    }
    // The statement still answers.
    EXPECT_EQ(statistics("T").h.code, ERR_NO_MORE_REC);
}

// A database created without security: the same statements, no security tables.
class SvSqlOpen : public SvSql {
protected:
    SvSqlOpen() : SvSql("DB_SECUR = 0") {}
};

TEST_F(SvSqlOpen, AnUnsecuredDatabaseRunsStatements) {
    EXPECT_EQ(ss->userBlock == nullptr || ss->userBlock->securitySwitch == 0, true);
    insertRows(1, 2);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_GE(direct("SELECT USER_NAME FROM SYSTEM.SYSAUTHUSER").h.code, 100);
}

}  // namespace

// Request kind 7: cursor names unique among the session's statements.
TEST_F(SvSql, CursorNamesAreUniquePerSession) {
    std::vector<std::int32_t> ids{stmt};
    for (int i = 0; i < 3; ++i) {
        Reply r = call(NET_REQ_ALLOC_STMT);
        ASSERT_EQ(r.h.code, 0);
        ids.push_back(r.h.a);
    }
    auto setName = [&](std::int32_t id, const std::string& name) {
        std::string field = name;
        field.resize(18, ' ');
        return call(NET_REQ_SET_CURSOR_NAME, 0, 0, 0, id, 0, field);
    };
    Reply r = setName(ids[3], "C1");
    ASSERT_EQ(r.h.code, 0);
    ASSERT_EQ(r.body.size(), 0u);
    EXPECT_EQ(std::string(ss->stmts[ids[3]]->cursorName, 18), "C1" + std::string(16, ' '));
    r = setName(ids[1], "C1");
    EXPECT_EQ(r.h.code, ERR_DUPLICATE_CURSOR);
    EXPECT_EQ(r.e.value1, ids[1]);
    EXPECT_EQ(r.e.value2, ids[3]);
    EXPECT_EQ(std::string(ss->stmts[ids[1]]->cursorName, 8), "SQL_CUR_");
    // The holder may set its own name again.
    EXPECT_EQ(setName(ids[3], "C1").h.code, 0);
    // A default name is zero-filled: the same letters blank-padded differ.
    const std::string defaultName = "SQL_CUR_" + std::to_string(ids[0]);
    EXPECT_EQ(setName(ids[2], defaultName).h.code, 0);
    // A name that ends early at a NUL is blank-filled from there.
    std::string withNul("C2\0XYZ", 6);
    withNul.resize(18, 'Q');
    EXPECT_EQ(call(NET_REQ_SET_CURSOR_NAME, 0, 0, 0, ids[2], 0, withNul).h.code, 0);
    EXPECT_EQ(std::string(ss->stmts[ids[2]]->cursorName, 18), "C2" + std::string(16, ' '));
    // A statement id that names no statement.
    EXPECT_EQ(setName(47, "C9").h.code, ERR_SQL_INTERNAL);
}

// Request kinds 19 and 20: the plan option and its text, the inserted row,
// and options the engine does not keep.
TEST_F(SvSql, StatementOptions) {
    auto get = [&](int option) { return call(NET_REQ_GET_STMT_OPTION, option, 0, 0, stmt); };
    Reply r = get(1104);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.a, 0);
    r = get(1105);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_EXTRA);
    EXPECT_EQ(r.h.b, 0);
    EXPECT_TRUE(r.body.empty());
    ASSERT_EQ(call(NET_REQ_SET_STMT_OPTION, 1104, 0, 0, stmt, 0x10001).h.code, 0);
    EXPECT_EQ(ss->stmts[stmt]->planOption, 1);
    EXPECT_EQ(get(1104).h.a, 1);
    Reply p = prepare("SELECT ID, NAME FROM T WHERE ID > 3");
    ASSERT_EQ(p.h.code, 0);
    ASSERT_GT(p.h.b, 0);
    r = get(1105);
    EXPECT_EQ(r.h.flags, NET_FLAG_EXTRA);
    EXPECT_EQ(r.h.b, p.h.b);
    const std::string text(r.body.begin(), r.body.end());
    EXPECT_EQ(text.size(), static_cast<std::size_t>(p.h.b));
    EXPECT_NE(text.find("{ON Block 0}"), std::string::npos) << text;
    EXPECT_NE(text.find("Table Name : T"), std::string::npos) << text;
    // Other options change nothing and answer 0.
    EXPECT_EQ(call(NET_REQ_SET_STMT_OPTION, 2, 0, 0, stmt, 1).h.code, 0);
    EXPECT_EQ(call(NET_REQ_SET_STMT_OPTION, 1101, 0, 0, stmt, 1).h.code, 0);
    EXPECT_EQ(get(1104).h.a, 1);
    EXPECT_EQ(get(7).h.code, 0);
    ASSERT_EQ(call(NET_REQ_SET_STMT_OPTION, 1104, 0, 0, stmt, 0).h.code, 0);
    EXPECT_EQ(prepare("SELECT ID FROM T").h.b, -1);

    // 1101 and 1102 need an INSERT.
    r = get(1102);
    EXPECT_EQ(r.h.code, ERR_OPT_INV_AT_TIME);
    EXPECT_EQ(get(1101).h.code, ERR_OPT_INV_AT_TIME);
    EXPECT_EQ(get(1103).h.code, ERR_OPT_INV_AT_TIME);
    ASSERT_EQ(direct("INSERT INTO T VALUES (7, 'N7')").h.code, 0);
    r = get(1102);
    ASSERT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_EXTRA);
    ASSERT_EQ(r.h.b, 8);
    ASSERT_EQ(r.body.size(), 8u);
    const OID inserted = static_cast<const ExInsertNode*>(ss->stmts[stmt]->rootNode)->ntid;
    EXPECT_EQ(std::memcmp(r.body.data(), &inserted, 8), 0);
    r = get(1101);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.a, static_cast<std::int32_t>(ss->stmts[stmt]->insertWord));
}

// A positioned UPDATE through kind 2: the cursor statement's id in w3 and
// its current row id after the ParamBlock.
TEST_F(SvSql, PositionedUpdateTakesTheCursorRow) {
    insertRows(1, 3);
    ss->autocommit = 0;
    Reply a = call(NET_REQ_ALLOC_STMT);
    ASSERT_EQ(a.h.code, 0);
    const std::int32_t cursor = stmt;
    const std::int32_t upd = a.h.a;
    Reply r = direct("SELECT ID FROM T FOR UPDATE");
    ASSERT_LT(r.h.code, 100) << r.e.text;
    const std::size_t describe = r.h.flags & NET_FLAG_DESCRIBE ? static_cast<std::size_t>(r.h.a) : 0;
    ASSERT_GT(r.body.size(), describe + 4);
    ASSERT_EQ(r.body[describe], 7) << "rows with row ids";
    const std::int16_t rows = static_cast<std::int16_t>(leGet16(&r.body[describe + 2]));
    ASSERT_EQ(rows, 3);
    const std::string rowId2(reinterpret_cast<const char*>(&r.body[describe + 4 + 8]), 8);
    stmt = upd;
    r = prepare("UPDATE T SET NAME = 'X' WHERE CURRENT OF SQL_CUR_" + std::to_string(cursor));
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    // The row id travels outside e: e is 0 here.
    r = call(NET_REQ_EXECUTE, 0, NET_ROW_BLOCK_SIZE, cursor, upd, 0, rowId2);
    EXPECT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.h.c, 1);
    stmt = cursor;
    ASSERT_EQ(call(NET_REQ_FREE_STMT, 0, 0, 0, cursor).h.code, 0);
    r = direct("SELECT ID FROM T WHERE NAME = 'X'");
    Rows got = rowsOf(r, r.h.flags & NET_FLAG_DESCRIBE ? static_cast<std::size_t>(r.h.a) : 0);
    EXPECT_EQ(got.ints, (std::vector<std::int32_t>{2}));
}

// Option 1103: the journal files an incremental backup statement named, as
// entries of the database's DB_JNFIL list from the first file on, modulo
// the list's length. The backup's words are set here as the engine would
// have answered them. The list is read from the configuration when the
// option is asked for: the running database keeps its own journal.
TEST_F(SvSql, JournalFilesOfAnIncrementalBackup) {
    db.configure("DB_JNFIL = a.jnl b.jnl c.jnl");
    SCMD* st = ss->stmts[stmt];
    ex_t* saved = st->rootNode;
    ExIncBackupNode node{};
    node.hdr.exTyp = EX_BEGINCB;
    node.words[0] = 2;   // first file index
    node.words[1] = 0;   // last
    node.words[2] = 77;  // the backup id
    node.words[3] = 2;   // files
    st->rootNode = &node.hdr;
    Reply r = call(NET_REQ_GET_STMT_OPTION, 1103, 0, 0, stmt);
    st->rootNode = saved;
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.h.flags, NET_FLAG_EXTRA);
    EXPECT_EQ(r.h.a, 2);
    EXPECT_EQ(r.h.b, 160);
    EXPECT_EQ(r.h.c, 77);
    ASSERT_EQ(r.body.size(), 160u);
    // The reader gives each name its directory.
    const std::string first(reinterpret_cast<const char*>(r.body.data()));
    const std::string second(reinterpret_cast<const char*>(r.body.data() + 80));
    EXPECT_TRUE(first.ends_with("/c.jnl")) << first;
    EXPECT_TRUE(second.ends_with("/a.jnl")) << second;
    // END BACKUP DATAFILE names none.
    node.hdr.exTyp = EX_ENDBKUPD;
    st->rootNode = &node.hdr;
    r = call(NET_REQ_GET_STMT_OPTION, 1103, 0, 0, stmt);
    st->rootNode = saved;
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_EXTRA);
    EXPECT_EQ(r.h.a, 0);
    EXPECT_EQ(r.h.b, 0);
    EXPECT_TRUE(r.body.empty());
}

// An execution's record and a small parameter block live in the statement,
// a larger block in request memory: a prepared query answers the same rows
// whichever way its block came (sizes on both sides of the statement's
// room, NULLs, negatives, empty and duplicate names), cursors left open
// close on commit and on the next execution, a refused block leaves the
// statement executable, and close and drop leave no request memory behind.
TEST_F(SvSql, ExecutionsAnswerAlikeWhereverTheirParametersLive) {
    for (int i = -20; i <= 40; ++i) {
        const std::string name = i % 7 == 0 ? "NULL" : "'N" + std::to_string(i % 5) + "'";
        ASSERT_EQ(direct("INSERT INTO T VALUES (" + std::to_string(i) + ", " + name + ")").h.code, 0);
    }
    auto nameOf = [](int i) { return i % 7 == 0 ? std::string() : "N" + std::to_string(i % 5); };
    const int before = ss->heap->cmd.count;
    ss->autocommit = 0;
    ASSERT_EQ(prepare("SELECT ID, NAME FROM T WHERE ID = ? OR NAME = ?").h.code, 0);
    SCMD* st = sviStmtOf(ss, stmt);
    ASSERT_NE(st, nullptr);
    int committedOpen = 0;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int n = 0; n < 400; ++n) {
        const int key = static_cast<int>(next() % 80) - 30;
        // Names of 0-300 bytes: blocks of 24 to 328 bytes, some past 256.
        const int len = next() % 2 == 0 ? 2 : static_cast<int>(next() % 301);
        std::string name = len == 0 ? "" : len == 1 ? "N" : "N" + std::to_string(next() % 6);
        if (len > 2) name += std::string(static_cast<std::size_t>(len - 2), 'x');
        const bool nullName = next() % 9 == 0;
        const std::string block =
            ParamBlock{{{SDT_INT, int4(key)}, {nullName ? SDT_NULL : SDT_VAR, nullName ? "" : name}}}.bytes();
        std::vector<std::int32_t> want;
        for (int i = -20; i <= 40; ++i)
            if (i == key || (!nullName && !nameOf(i).empty() && nameOf(i) == name)) want.push_back(i);
        const bool small = n % 5 == 1 || n % 5 == 2 || n % 3 == 0;
        Reply r = execute(block, small ? 64 : NET_ROW_BLOCK_SIZE);
        if (nullName) {
            // A NULL where the predicate takes none: the error, and the
            // statement runs again at the next block.
            EXPECT_EQ(r.h.code, ERR_PD_NULL_HOST) << n;
            EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL) << n;
            continue;
        }
        ASSERT_TRUE(r.h.code == 0 || r.h.code == ERR_NO_MORE_REC) << n << " " << r.h.code << " " << r.e.text;
        std::vector<std::int32_t> got = r.h.b > 0 ? rowsOf(r).ints : std::vector<std::int32_t>{};
        if (n % 5 == 1 && r.h.code == 0) {
            ++committedOpen;
            // Left open: the commit closes it, and a fetch then finds no cursor.
            EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0);
            EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL) << n;
            EXPECT_EQ(st->execRecord, nullptr) << n;
            continue;
        }
        if (n % 5 == 2 && r.h.code == 0) continue;   // the next execution closes it
        for (int code = r.h.code; code == 0;) {
            Reply f = fetch();
            const Rows rows = rowsOf(f);
            got.insert(got.end(), rows.ints.begin(), rows.ints.end());
            code = f.h.code;
            ASSERT_TRUE(code == 0 || code == ERR_NO_MORE_REC) << code;
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << n << " key " << key << " name '" << name << "' len " << name.size();
        if (n % 7 == 3) {
            // A refused block, then the statement runs as before.
            EXPECT_EQ(execute(std::string(4, '\0')).h.code, ERR_SQL_INTERNAL);
            EXPECT_EQ(fetch().h.code, ERR_SQL_INTERNAL);
        }
        EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, 0, 0, stmt).h.code, 0);
        EXPECT_EQ(st->tmhp, nullptr) << "close leaves no request memory";
        EXPECT_EQ(st->execRecord, nullptr);
    }
    EXPECT_GT(committedOpen, 10);
    EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0);
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_DROP, 0, 0, stmt).h.code, 0);
    EXPECT_LT(ss->heap->cmd.count, before) << "the dropped statement's lists are released";
}
