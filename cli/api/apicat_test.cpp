// The catalog calls against the scripted peer: the exact SELECT texts that
// SQLTables, SQLColumns and SQLGetTypeInfo send for their argument cases,
// the request images of SQLStatistics and SQLSpecialColumns and the handling
// of their replies, the refusals made before anything is sent, and patterns
// of every awkward character that either match literally or are refused,
// never changing the statement as the SQL scanner reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apiqry.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"
#include "ut/src/utval.h"

namespace {

// Two numbers that must not be mixed up: the first opens the connection, the second is the id that
// the scripted allocation reply gives the statement. The requests checked below must carry the
// second, so one that carried the session number instead would fail the comparison.
constexpr std::int32_t kSession = 4;
constexpr int kSlot = 5;

// The cast drops const because the ODBC prototypes take plain UCHAR pointers, so a callee must not
// write through them: most arguments here are string literals. A null pointer stays null, which
// the cases rely on to tell a name that is not given from an empty one.
UCHAR* u(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

// The expected texts are compared character by character, so each blank in these pieces counts. A
// WHERE clause, when there is one, stands between this piece and the ORDER BY piece, and brings
// its own leading blank.
const std::string kTables =
    "select SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,TABLE_TYPE,REMARKS from SYSTEM.SYSTABLE";
const std::string kTablesOrder = " order by TABLE_TYPE,TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME";
const std::string kColumns =
    "select SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,COLUMN_NAME,DATA_TYPE,TYPE_NAME,"
    "SQLPRECISION(RESERVE1,PRECISION) as PRECISION,SQLLENGTH(RESERVE1,LENGTH) as LENGTH,SQLSCALE(RESERVE1,SCALE) "
    "as SCALE,SQLRADIX(RESERVE1,RADIX) as RADIX,NULLABLE,REMARKS from SYSTEM.SYSCOLUMN";
const std::string kColumnsOrder = " order by TABLE_OWNER,TABLE_NAME,COLUMN_ORDER";
// Follows the pattern text of each LIKE item: the first quote closes the pattern's literal, then
// comes the escape clause with a single backslash. The item x thus reads LIKE 'x' escape '\' in
// the statement.
const std::string kEsc = "' escape '\\'";

// The parts go behind whatever the reply already holds, in the order given. Callers pass the
// description before the rows, since the two lengths in the reply header are counted off in that
// order.
TuPeerReply withParts(TuPeerReply r, const std::vector<TuBytes>& parts) {
    for (const TuBytes& p : parts) r.pieces.push_back(p);
    return r;
}

// Gives each test a fresh connection and one allocated statement. The peer answers from a script,
// so a test must queue a reply before the call whose request will take it, and the requests sent
// are kept for inspection afterwards.
struct Catalog : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        // Queued before the allocation because SQLAllocStmt is itself an exchange. The slot in
        // this reply becomes the id that later requests of the statement are checked for.
        t.peer.add(tuReply(0, 0, kSlot));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        s = static_cast<CCMD*>(hs);
        // The end of a result commits nothing, so no commit request comes
        // between the ones a test scripts.
        c()->autocommit = 0;
    }
    CDCB* c() const { return TuPeerEnv::cdcb(h); }
    int code() const { return s->err.code; }
    // Needs at least one recorded request, or the index would run off the front; the allocation in
    // SetUp provides it.
    const TuPeerRequest& last() const { return t.request(t.sent() - 1); }
    std::string lastBody() const { return std::string(last().body.begin(), last().body.end()); }

    // SQL_CLOSE of the result a catalog call left open (request kind 9).
    void closeCursor() {
        // Closing is an exchange of its own, so its reply has to be in the script first. SQL_CLOSE
        // keeps the statement, which lets a test run its next catalog call on the same handle.
        t.peer.add(tuReply(0));
        ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    }

    // Runs call with a plain reply ready for its execute direct; the text it
    // sent, or "" when it sent nothing. The reply of a call that sent
    // nothing waits for the next one.
    std::string textOf(const std::function<RETCODE()>& call, RETCODE* ret = nullptr) {
        // A reply is added only when the script is used up. That leaves a reply queued by the test
        // itself in first place, and keeps unused replies from piling up over a long run of
        // refused patterns.
        if (t.peer.state().next == t.peer.state().script.size()) t.peer.add(tuReply(0));
        const std::size_t before = t.sent();
        const RETCODE r = call();
        if (ret != nullptr) *ret = r;
        // The count of requests decides whether anything was sent. An empty string is a clear sign
        // for that, because a composed SELECT has text even when no pattern is given.
        if (t.sent() == before) return "";
        EXPECT_EQ(last().decoded.kind, NET_REQ_EXEC_DIRECT);
        // The header word must give the length of the text that follows. It has 16 bits, which is
        // enough because a composed text stays below 4096 characters.
        EXPECT_EQ(last().decoded.w1, static_cast<std::int16_t>(last().body.size()));
        EXPECT_EQ(last().decoded.w3, NET_ROW_BLOCK_SIZE);
        EXPECT_EQ(last().decoded.id, kSlot);
        return lastBody();
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

TEST_F(Catalog, TablesTexts) {
    // The owner and type listings have SELECTs of their own, with distinct, nulls in the other
    // columns and a one-column order. They are not the general text with a condition added, so
    // they are spelled out whole.
    const std::string owners =
        "select distinct SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,SQLCH18NULL() as TABLE_NAME,SQLCH18NULL() as "
        "TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by TABLE_OWNER";
    const std::string types =
        "select distinct SQLCH8NULL() as TABLE_QUALIFIER,SQLCH8NULL() as TABLE_OWNER,SQLCH18NULL() as "
        "TABLE_NAME,TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by TABLE_TYPE";
    // The four lengths follow the order of the four texts. Length 0 means two things: with a null
    // pointer the argument is not given and adds no condition, with a non-null pointer it is an
    // empty pattern and adds one.
    struct Case {
        const char *q, *o, *n, *ty;
        SWORD ql, ol, nl, tyl;
        std::string want;
    };
    // Qualifiers have no listing of their own, so "%" there gives a condition that is false for
    // every row, without an ORDER BY. In the list " , " the blank before the comma counts as one
    // empty item and the blank after it adds none, hence a single LIKE '' instead of the = '' of
    // an empty list. Further items are joined with one blank after "or" in the owner group but two
    // in the type group; the expected texts keep that difference.
    const Case cases[] = {
        // The three listings.
        {"%", "", "", nullptr, SQL_NTS, SQL_NTS, SQL_NTS, 0, kTables + " where 1 != 1"},
        {"%", "", "", "TABLE", 1, 0, 0, SQL_NTS, kTables + " where 1 != 1"},
        {"", "%", "", nullptr, SQL_NTS, SQL_NTS, SQL_NTS, 0, owners},
        {"", "", "", "%", 0, 0, SQL_NTS, SQL_NTS, types},
        {"", "", "", "%", 0, 0, 0, 1, types},
        // "%x" is no "%"; length 1 cuts "%x" to "%".
        {"", "%x", "", nullptr, 0, 1, 0, 0, owners},
        {"", "%x", nullptr, nullptr, 0, SQL_NTS, 0, 0,
         kTables + " where ( TABLE_OWNER LIKE '%x" + kEsc + ")" + kTablesOrder},
        // Types only: two quoted items.
        {nullptr, nullptr, nullptr, "'TABLE','VIEW'", 0, 0, 0, SQL_NTS,
         kTables + " where ( TABLE_TYPE LIKE 'TABLE" + kEsc + " or  TABLE_TYPE LIKE 'VIEW" + kEsc + ")" +
             kTablesOrder},
        // An owner group first, then the types introduced by " and".
        {nullptr, "SYS%", nullptr, "TABLE", 0, SQL_NTS, 0, SQL_NTS,
         kTables + " where ( TABLE_OWNER LIKE 'SYS%" + kEsc + ") and ( TABLE_TYPE LIKE 'TABLE" + kEsc + ")" +
             kTablesOrder},
        {nullptr, "A,B", "T%", nullptr, 0, SQL_NTS, SQL_NTS, 0,
         kTables + " where ( TABLE_OWNER LIKE 'A" + kEsc + " or TABLE_OWNER LIKE 'B" + kEsc +
             ") and ( TABLE_NAME LIKE 'T%" + kEsc + ")" + kTablesOrder},
        // Empty lists match only empty values; null ones add nothing.
        {nullptr, nullptr, nullptr, "", 0, 0, 0, 0, kTables + " where ( TABLE_TYPE = '')" + kTablesOrder},
        {nullptr, "", nullptr, nullptr, 0, 0, 0, 0, kTables + " where ( TABLE_OWNER = '')" + kTablesOrder},
        {nullptr, " , ", nullptr, nullptr, 0, SQL_NTS, 0, 0,
         kTables + " where ( TABLE_OWNER LIKE '" + kEsc + ")" + kTablesOrder},
        {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, kTables + kTablesOrder},
        // Quoted items keep commas and blanks, doubled quotes stay doubled,
        // blanks around plain items go; a length cuts the text.
        {"", " 'a,b' , 'it''s',c d ,x''y", "ABCDEF", nullptr, 0, SQL_NTS, 3, 0,
         kTables + " where ( TABLE_OWNER LIKE 'a,b" + kEsc + " or TABLE_OWNER LIKE 'it''s" + kEsc +
             " or TABLE_OWNER LIKE 'c d" + kEsc + " or TABLE_OWNER LIKE 'x''y" + kEsc +
             ") and ( TABLE_NAME LIKE 'ABC" + kEsc + ")" + kTablesOrder},
    };
    for (const Case& k : cases) {
        // Starts at a number the test expects from no call, so a result that was not stored cannot
        // pass as success.
        RETCODE ret = -99;
        const std::string got = textOf(
            [&] { return SQLTables(s, u(k.q), k.ql, u(k.o), k.ol, u(k.n), k.nl, u(k.ty), k.tyl); }, &ret);
        EXPECT_EQ(ret, SQL_SUCCESS) << k.want;
        EXPECT_EQ(got, k.want);
        // The flag behind the cut trailing blanks must be set by each kind of SQLTables call, the
        // listings included, since the fetch depends on it and not on the SELECT text.
        EXPECT_EQ(s->trimBlanks, 1);
    }
}

TEST_F(Catalog, ColumnsAndTypeInfoTexts) {
    struct Case {
        std::function<RETCODE()> call;
        std::string want;
    };
    // The pattern T\_1 must arrive with its backslash, because the engine has to read it as an
    // escaped underscore. Types -7 and 12 are the ends of the accepted range; -8 and 13, one step
    // outside, are among the refusals of the next test.
    const Case cases[] = {
        {[&] { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, kColumns + kColumnsOrder},
        {[&] { return SQLColumns(s, u(""), 0, u("SYSADM"), SQL_NTS, u("T1"), SQL_NTS, u("A%, B"), SQL_NTS); },
         kColumns + " where ( TABLE_OWNER LIKE 'SYSADM" + kEsc + ") and ( TABLE_NAME LIKE 'T1" + kEsc +
             ") and ( COLUMN_NAME LIKE 'A%" + kEsc + " or  COLUMN_NAME LIKE 'B" + kEsc + ")" + kColumnsOrder},
        {[&] { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, u(""), SQL_NTS); },
         kColumns + " where ( COLUMN_NAME = '')" + kColumnsOrder},
        {[&] { return SQLColumns(s, nullptr, 0, nullptr, 0, u("T\\_1"), SQL_NTS, nullptr, 0); },
         kColumns + " where ( TABLE_NAME LIKE 'T\\_1" + kEsc + ")" + kColumnsOrder},
        {[&] { return SQLGetTypeInfo(s, SQL_ALL_TYPES); },
         "select * from SYSTEM.SYSTYPEINFO where TYPE_NAME != 'OID' and TYPE_NAME != 'FILE' and TYPE_NAME != "
         "'SERIAL'"},
        {[&] {
             // With the option on, the request for all types loses its filter on type names. It is
             // set back before the lambda returns, so that the cases after this one run with the
             // option off.
             c()->opt1127 = 1;
             const RETCODE r = SQLGetTypeInfo(s, SQL_ALL_TYPES);
             c()->opt1127 = 0;
             return r;
         },
         "select * from SYSTEM.SYSTYPEINFO"},
        {[&] { return SQLGetTypeInfo(s, SQL_CHAR); }, "select * from SYSTEM.SYSTYPEINFO where DATA_TYPE=1"},
        {[&] { return SQLGetTypeInfo(s, -7); }, "select * from SYSTEM.SYSTYPEINFO where DATA_TYPE=-7"},
        {[&] { return SQLGetTypeInfo(s, 12); }, "select * from SYSTEM.SYSTYPEINFO where DATA_TYPE=12"},
    };
    for (const Case& k : cases) {
        RETCODE ret = -99;
        EXPECT_EQ(textOf(k.call, &ret), k.want);
        EXPECT_EQ(ret, SQL_SUCCESS) << k.want;
    }
}

// Every refusal is made before anything goes to the engine.
TEST_F(Catalog, RefusalsSendNothing) {
    // The list is well under 2000 characters and so passes the length check of an argument. Each
    // item, however, grows to 40 characters or more once " or TABLE_OWNER LIKE '" and the escape
    // clause surround it, so 200 items need over 8000 and the composed text hits its limit.
    const std::string many = [] {
        std::string list;
        for (int i = 0; i < 200; ++i) list += "OWNER" + std::to_string(i) + ",";
        return list;
    }();
    // Passed with SQL_NTS, so its length has to be measured, and 40000 is beyond the 32767 that a
    // 16-bit length can hold. The string must outlive the loop because the lambdas refer to it.
    const std::string hugeName(40000, 'N');
    struct Case {
        const char* what;
        std::function<RETCODE()> call;
        int code;
    };
    // SQL_NTS is -3 here, so -1, -2, -4 and -5 are all plain negative lengths. The two families
    // differ on purpose-built edges: an empty qualifier with SQL_NTS passes in SQLTables but is
    // refused in SQLStatistics, and the quoted name 'it''s' is a valid item of an owner list but
    // is refused for SQLStatistics, even with its quotes doubled.
    const Case cases[] = {
        {"qualifier", [&] { return SQLTables(s, u("Q"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0); },
         ERR_DRV_NOT_CAPABLE},
        {"qualifier %, owner %", [&] { return SQLTables(s, u("%"), 1, u("%"), 1, u(""), 0, nullptr, 0); },
         ERR_DRV_NOT_CAPABLE},
        {"owner length", [&] { return SQLTables(s, nullptr, 0, u("A"), -5, nullptr, 0, nullptr, 0); },
         ERR_INV_BUFFER_LEN},
        {"types length", [&] { return SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, u("T"), -1); },
         ERR_INV_BUFFER_LEN},
        {"lone quote", [&] { return SQLTables(s, nullptr, 0, u("a'b"), SQL_NTS, nullptr, 0, nullptr, 0); },
         ERR_INV_ARG_VAL},
        {"unclosed", [&] { return SQLTables(s, nullptr, 0, nullptr, 0, u("'open"), SQL_NTS, nullptr, 0); },
         ERR_INV_ARG_VAL},
        {"after quote", [&] { return SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, u("'x' y"), SQL_NTS); },
         ERR_INV_ARG_VAL},
        {"column quote", [&] { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, u("x'"), SQL_NTS); },
         ERR_INV_ARG_VAL},
        {"column length", [&] { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, u("x"), -2); },
         ERR_INV_BUFFER_LEN},
        {"columns qualifier", [&] { return SQLColumns(s, u("Q"), 1, nullptr, 0, nullptr, 0, nullptr, 0); },
         ERR_DRV_NOT_CAPABLE},
        {"too long", [&] { return SQLTables(s, nullptr, 0, u(many.c_str()), SQL_NTS, nullptr, 0, nullptr, 0); },
         ERR_PARSER_STACK_OVERFLOW},
        {"long owner",
         [&] { return SQLTables(s, nullptr, 0, u(hugeName.c_str()), SQL_NTS, nullptr, 0, nullptr, 0); },
         ERR_INV_BUFFER_LEN},
        {"type 13", [&] { return SQLGetTypeInfo(s, 13); }, ERR_INV_SQL_TYPE},
        {"type -8", [&] { return SQLGetTypeInfo(s, -8); }, ERR_INV_SQL_TYPE},
        {"statistics unique", [&] { return SQLStatistics(s, nullptr, 0, nullptr, 0, u("T"), 1, 2, 0); },
         ERR_INV_UNI_TYPE},
        {"statistics accuracy", [&] { return SQLStatistics(s, nullptr, 0, nullptr, 0, u("T"), 1, 0, 2); },
         ERR_INV_ACC_TYPE},
        {"statistics empty qualifier NTS", [&] { return SQLStatistics(s, u(""), SQL_NTS, nullptr, 0, u("T"), 1, 0, 0); },
         ERR_DRV_NOT_CAPABLE},
        {"statistics length", [&] { return SQLStatistics(s, nullptr, 0, u("O"), -4, u("T"), 1, 0, 0); },
         ERR_INV_BUFFER_LEN},
        {"statistics long name",
         [&] { return SQLStatistics(s, nullptr, 0, nullptr, 0, u(hugeName.c_str()), SQL_NTS, 0, 0); },
         ERR_INV_BUFFER_LEN},
        {"statistics quote", [&] { return SQLStatistics(s, nullptr, 0, u("'it''s'"), SQL_NTS, nullptr, 0, 1, 0); },
         ERR_INV_ARG_VAL},
        {"statistics doubled", [&] { return SQLStatistics(s, nullptr, 0, nullptr, 0, u("T'',U"), SQL_NTS, 1, 0); },
         ERR_INV_ARG_VAL},
        {"statistics list", [&] { return SQLStatistics(s, nullptr, 0, nullptr, 0, u("T,'U"), SQL_NTS, 1, 0); },
         ERR_INV_ARG_VAL},
        {"special type", [&] { return SQLSpecialColumns(s, 3, nullptr, 0, nullptr, 0, u("T"), 1, 1, 0); },
         ERR_INV_COL_TYPE},
        {"special scope", [&] { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, u("T"), 1, 3, 0); },
         ERR_INV_SCOPE_TYPE},
        {"special nullable", [&] { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, u("T"), 1, 1, 2); },
         ERR_INV_NULLABLE_TYPE},
        {"special qualifier", [&] { return SQLSpecialColumns(s, 1, u("Q"), 1, nullptr, 0, u("T"), 1, 1, 0); },
         ERR_DRV_NOT_CAPABLE},
    };
    // Taken once for the whole loop: no case may raise the count, so a single request sent by one
    // case would also show in all those after it.
    const std::size_t before = t.sent();
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), SQL_ERROR) << k.what;
        EXPECT_EQ(code(), k.code) << k.what;
        EXPECT_EQ(t.sent(), before) << k.what;
    }
    // Without a statement there is nowhere to post an error, so the return code is the whole
    // answer and no error code is checked.
    EXPECT_EQ(SQLTables(SQL_NULL_HSTMT, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLStatistics(SQL_NULL_HSTMT, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
}

// The text may grow to 4095 characters; one more is refused.
TEST_F(Catalog, TextLimitIsTheBufferLessOne) {
    // Counts all the text around the single item; the lone 1 is the closing parenthesis. The item
    // then fills what is left, so the whole text comes to exactly 4095 characters.
    const int fixed = static_cast<int>(kTables.size() + std::strlen(" where ( TABLE_OWNER LIKE '") + kEsc.size() +
                                       1 + kTablesOrder.size());
    const std::string fits(static_cast<std::size_t>(API_CATALOG_TEXT_SIZE - 1 - fixed), 'O');
    const std::string over = fits + "O";
    EXPECT_EQ(textOf([&] { return SQLTables(s, nullptr, 0, u(fits.c_str()), SQL_NTS, nullptr, 0, nullptr, 0); })
                  .size(),
              static_cast<std::size_t>(API_CATALOG_TEXT_SIZE - 1));
    RETCODE ret = 0;
    // One more character would make the length 4096, equal to the buffer size, and a piece must
    // leave the text below that. The empty result shows that no shortened statement was sent in
    // its place.
    EXPECT_EQ(textOf([&] { return SQLTables(s, nullptr, 0, u(over.c_str()), SQL_NTS, nullptr, 0, nullptr, 0); }, &ret),
              "");
    EXPECT_EQ(ret, SQL_ERROR);
    EXPECT_EQ(code(), ERR_PARSER_STACK_OVERFLOW);
}

// The statement as the SQL scanner reads it: every string literal stands as
// "'" and is collected in literals, every other token is its text.
std::string shapeOf(const std::string& text, std::vector<std::string>* literals) {
    LxTokenArea<4096> a;
    std::string shape;
    // The position starts just before the first character, and the same variable goes through each
    // call, so every scan goes on where the last token ended. The end index is inclusive: a text
    // of 10 characters has 9.
    std::int32_t p = -1;
    const std::int32_t lastIndex = static_cast<std::int32_t>(text.size()) - 1;
    // Bounds the loop in case the scanner stops advancing. The composed texts have at most 4095
    // characters and a token takes at least one, so the end is reached within the limit.
    for (int guard = 0; guard < 4096; ++guard) {
        lxScanToken(text.data(), &p, lastIndex, 4096, 0, &a.tok);
        // The mark makes the shape differ from that of any text scanned to its end, so a statement
        // that the scanner rejects fails the caller's comparison.
        if (a.tok.error != 0) return shape + " #error";
        if (a.tok.kind == LX_END) break;
        if (a.tok.kind == LX_STRING) {
            // The literal's value stays out of the shape: two statements that differ only in their
            // values compare as equal, while a quote that ended a literal early would bring in
            // extra tokens. The value is stored as the scanner delivers it, with doubled quotes
            // read as one.
            shape += " '";
            literals->emplace_back(reinterpret_cast<const char*>(a.tok.value), static_cast<std::size_t>(a.tok.length));
        } else {
            // Both token positions are inclusive, hence the 1 added to the length.
            shape += " " + text.substr(static_cast<std::size_t>(a.tok.start),
                                       static_cast<std::size_t>(a.tok.end - a.tok.start + 1));
        }
    }
    return shape;
}

// Patterns built of quotes, commas, blanks, wildcards, the escape character
// and SQL punctuation: each either is refused with 5308 or gives the one
// statement shape with its items as literal values, escape literals
// between them.
TEST_F(Catalog, NoPatternChangesTheStatement) {
    // The model is a statement with the harmless item x. Its two literals, x and the backslash,
    // are collected because the function needs a place for them, and are not used further.
    std::vector<std::string> base;
    const std::string plain = shapeOf(kColumns + " where ( COLUMN_NAME LIKE 'x" + kEsc + ")" + kColumnsOrder, &base);
    // What one condition becomes in a shape: COLUMN_NAME LIKE 'x' escape '\' has both its literals
    // reduced to a quote mark. Cutting it out of the model leaves the fixed text before and after,
    // from which the expected shape for any number of items can be put together.
    const std::string one = " COLUMN_NAME LIKE ' escape '";
    const std::string head = plain.substr(0, plain.find(one));
    const std::string tail = plain.substr(plain.find(one) + one.size());
    struct Known {
        const char* pattern;
        std::vector<std::string> items;  // as the engine reads them; empty: refused
    };
    // In x'' or ''1''=''1 each quote is doubled, so the whole text is one item whose value is x'
    // or '1'='1. A backslash does not protect a quote: a\' still holds a lone quote and is
    // refused. The list with %_\% gives two values, since the comma before the trailing tab adds
    // no item, and the quoted one keeps its blanks.
    const Known known[] = {
        {"x' or 1=1 --", {}},
        {"x'' or ''1''=''1", {"x' or '1'='1"}},
        {"'a'') or (''b'", {"a') or ('b"}},
        {"a'';drop table T;--", {"a';drop table T;--"}},
        {"''''", {"'"}},
        {"'''", {}},
        {"\\", {"\\"}},
        {"a\\', b", {}},
        {"%_\\%, ' x ' ,\t", {"%_\\%", " x "}},
        {"'x'ts", {}},
        {"'x''ts'", {"x'ts"}},
    };
    // The fixed seed gives the same 600 patterns on each run, so a failure can be repeated.
    std::mt19937 rng(48);
    // The quote stands in the table twice and is drawn for 2 of 16 characters on average, which
    // makes doubled and unbalanced quotes more frequent.
    const char alphabet[] = {'\'', '\'', ',', ' ', '%', '_', '\\', 'a', '"', ';', '-', ')', '(', 't', 's', 'x'};
    std::vector<Known> cases(std::begin(known), std::end(known));
    std::vector<std::string> randoms;
    for (int i = 0; i < 600; ++i) {
        std::string p;
        // Lengths run from 0 to 11. A pattern of length 0 is wanted too: it takes the path of the
        // empty list.
        const int n = static_cast<int>(rng() % 12);
        for (int j = 0; j < n; ++j) p += alphabet[rng() % sizeof alphabet];
        randoms.push_back(p);
    }
    // This must wait until all the random strings are stored. The cases keep bare pointers into
    // them, and a growing vector moves its strings; text this short often lies inside the string
    // object, so a pointer taken earlier could be left dangling.
    for (const std::string& p : randoms) cases.push_back({p.c_str(), {}});
    int accepted = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Known& k = cases[i];
        // Only the hand-written patterns, which come first, have known values. For a random one
        // the empty item list says nothing, so just its statement shape or its refusal code is
        // checked.
        const bool checkItems = i < std::size(known);
        RETCODE ret = 0;
        const std::string text =
            textOf([&] { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, u(k.pattern), SQL_NTS); }, &ret);
        if (text.empty()) {
            // Sending nothing is acceptable for one reason alone, a badly quoted item. A refusal
            // for length or state would fail here.
            EXPECT_EQ(code(), ERR_INV_ARG_VAL) << k.pattern;
            if (checkItems) {
                EXPECT_TRUE(k.items.empty()) << k.pattern;
            }
            continue;
        }
        ++accepted;
        ASSERT_EQ(ret, SQL_SUCCESS) << k.pattern;
        std::vector<std::string> literals;
        const std::string shape = shapeOf(text, &literals);
        // An item yields two literals, its value and the escape character, so two items give 4 / 2
        // = 2. An empty list yields the single literal of = '', and 1 / 2 = 0 selects the other
        // form of condition below.
        const std::size_t items = literals.size() / 2;
        std::string want = head;
        for (std::size_t j = 0; j < items; ++j) want += (j > 0 ? " or" : "") + one;
        if (items == 0) want += " COLUMN_NAME = '";
        want += tail;
        EXPECT_EQ(shape, want) << k.pattern;
        std::vector<std::string> values;
        for (std::size_t j = 0; j < literals.size(); ++j) {
            // Values and escape literals alternate, starting with a value. An odd position that
            // held anything but a backslash would mean that the pattern had moved the boundary
            // between the two.
            if (j % 2 == 1) {
                EXPECT_EQ(literals[j], "\\") << k.pattern;
            } else {
                values.push_back(literals[j]);
            }
        }
        if (checkItems) {
            EXPECT_EQ(values, k.items) << k.pattern;
        }
    }
    // Guards against a test that passes because nearly everything is refused: the shape checks run
    // only for accepted patterns, so enough of them must get through.
    EXPECT_GT(accepted, 100);
}

// The CatalogArgBlock and the three names after the header; "%" for a name
// not given.
TEST_F(Catalog, StatisticsAndSpecialColumnsRequests) {
    struct Case {
        std::function<RETCODE()> call;
        TuBytes header;
        TuBytes body;
    };
    // Joins the eight bytes of the argument block and the names, which follow each other without
    // separators. The receiver can split them only by the three lengths in the request header.
    const auto bytes = [](std::initializer_list<int> b, const std::string& names) {
        TuBytes out;
        for (int v : b) out.push_back(static_cast<unsigned char>(v));
        out.insert(out.end(), names.begin(), names.end());
        return out;
    };
    // Argument words are written low byte first: {0,0, 0,0, 1,0, 0,0} holds 0, two unused bytes, 1
    // and 0. A null name becomes "%" with length 1, while an empty one has length 0 and adds no
    // byte. In the second case "A,B" is cut to 1 and "T1xx" to 2, so the lengths 0, 1, 2 go with
    // the text AT1.
    const Case cases[] = {
        {[&] { return SQLStatistics(s, nullptr, 0, u("SYSADM"), SQL_NTS, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); },
         tuHeaderImage(NET_REQ_STATISTICS, 1, 6, 1, kSlot, 8192), bytes({0, 0, 0, 0, 1, 0, 0, 0}, "%SYSADM%")},
        {[&] { return SQLStatistics(s, u(""), 0, u("A,B"), 1, u("T1xx"), 2, SQL_INDEX_UNIQUE, SQL_ENSURE); },
         tuHeaderImage(NET_REQ_STATISTICS, 0, 1, 2, kSlot, 8192), bytes({0, 0, 0, 0, 0, 0, 1, 0}, "AT1")},
        {[&] { return SQLStatistics(s, nullptr, 0, u(""), 0, u("T%"), SQL_NTS, 1, 1); },
         tuHeaderImage(NET_REQ_STATISTICS, 1, 0, 2, kSlot, 8192), bytes({0, 0, 0, 0, 1, 0, 1, 0}, "%T%")},
        {[&] { return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, u("T1"), 2, 1, 1); },
         tuHeaderImage(NET_REQ_SPECIAL_COLUMNS, 1, 1, 2, kSlot, 8192), bytes({1, 0, 0, 0, 1, 0, 1, 0}, "%%T1")},
        {[&] { return SQLSpecialColumns(s, SQL_ROWVER, u(""), 0, u("O"), SQL_NTS, u("T"), SQL_NTS, 2, 0); },
         tuHeaderImage(NET_REQ_SPECIAL_COLUMNS, 0, 1, 1, kSlot, 8192), bytes({2, 0, 0, 0, 2, 0, 0, 0}, "OT")},
    };
    for (const Case& k : cases) {
        t.peer.add(tuReply(0));
        const std::size_t before = t.sent();
        EXPECT_EQ(k.call(), SQL_SUCCESS);
        // Exactly one request per call: the description and first rows are to come in its reply,
        // not through further exchanges.
        ASSERT_EQ(t.sent(), before + 1);
        EXPECT_EQ(last().header, k.header);
        EXPECT_EQ(last().body, k.body);
        // The call leaves its result open even when the reply brings no description, so it has to
        // be closed before the next case uses the statement.
        closeCursor();
    }
}

// For a peer of the other byte order the three argument words are
// converted and bytes 2-3 go as they are.
TEST_F(Catalog, ArgumentWordsFollowThePeersByteOrder) {
    // The reply must be swapped as well as the request: with the flag set, the client converts the
    // header it receives, and one left in host order would be misread.
    TuBytes head = tuReplyHeaderBytes(netReplyHeader(0));
    utSwapReplyHeader(head.data(), static_cast<int>(head.size()));
    TuPeerReply r;
    r.pieces.push_back(head);
    t.peer.add(r);
    c()->msg->swap = 1;
    const RETCODE ret = SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, u("T"), 1, 1, 0);
    // Put back before the cursor is closed, because that exchange gets its reply in host order.
    c()->msg->swap = 0;
    EXPECT_EQ(ret, SQL_SUCCESS);
    // The words now have their high byte first: column type 2 is 0,2 and scope 1 is 0,1. The names
    // are bytes and stay as they are.
    const TuBytes want = {0, 2, 0, 0, 0, 1, 0, 0, '%', '%', 'T'};
    EXPECT_EQ(last().body, want);
    closeCursor();
}

// The order must match the values in oidRow, and the column numbers bound in the fetch test count
// along this list from 1.
const std::vector<TuColumn> kSpecial = {
    {SDT_INT, 2, 0, 0, 1, "SCOPE"},     {SDT_VAR, 128, 0, 0, 0, "COLUMN_NAME"},
    {SDT_INT, 2, 0, 0, 0, "DATA_TYPE"}, {SDT_VAR, 128, 0, 0, 0, "TYPE_NAME"},
    {SDT_INT, 4, 0, 0, 1, "PRECISION"}, {SDT_INT, 4, 0, 0, 1, "LENGTH"},
    {SDT_INT, 2, 0, 0, 1, "SCALE"},     {SDT_INT, 2, 0, 0, 1, "PSEUDO_COLUMN"},
};

// The character values carry trailing blanks so that the fetch has something to cut, and the
// seventh value, SCALE, is null so that the null indicator can be checked.
TuRow oidRow() {
    return {tuInt2(1), tuChar("OID               "), tuInt2(-2), tuChar("BINARY            "),
            tuInt4(8), tuInt4(8), tuNull(), tuInt2(2)};
}

// The reply of a catalog request: a description and the first rows,
// fetched like a query's with trailing blanks cut; further blocks through
// fetch requests; the code of the reply reported by the fetch that meets it.
TEST_F(Catalog, SpecialColumnsReplyIsFetchedLikeAQuery) {
    const TuBytes d = tuDescribeBlock(kSpecial);
    const TuBytes rows = tuRowBlock(8, {oidRow()});
    // The end-of-data code arrives together with a row. The call must still succeed and hold the
    // code back until the row has been fetched; reporting it at once would hide the row.
    t.peer.add(withParts(tuReply(ERR_NO_MORE_REC, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()),
                                 static_cast<std::int32_t>(rows.size()), -1),
                         {d, rows}));
    ASSERT_EQ(SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, u("T"), SQL_NTS, 1, 0), SQL_SUCCESS);
    SWORD n = 0;
    ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 8);
    char name[32] = {}, type[32] = {};
    SDWORD nameLen = 0, typeLen = 0, scaleLen = 0;
    SWORD dataType = 0, scale = 7;
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SHORT, &dataType, 2, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 4, SQL_C_CHAR, type, sizeof type, &typeLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 7, SQL_C_SHORT, &scale, 2, &scaleLen), SQL_SUCCESS);
    // Counted after the description was read and the columns bound, so the checks below show that
    // both fetches are served from the reply already received.
    const std::size_t before = t.sent();
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_STREQ(name, "OID");
    EXPECT_EQ(nameLen, 3);
    EXPECT_EQ(dataType, -2);
    EXPECT_STREQ(type, "BINARY");
    EXPECT_EQ(typeLen, 6);
    EXPECT_EQ(scaleLen, SQL_NULL_DATA);
    // Code 41 came with the rows: the result ends without another request.
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before);
    // A catalog call on a statement whose cursor is open is refused.
    EXPECT_EQ(SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, u("T"), SQL_NTS, 1, 0), SQL_ERROR);
    // The end of the rows does not close the cursor. The statement has to be closed explicitly
    // before another catalog call is accepted.
    EXPECT_EQ(code(), ERR_INV_CURSOR_STATE);
    EXPECT_EQ(t.sent(), before);
    closeCursor();

    // No rows: the full description and the end at the first fetch.
    t.peer.add(withParts(tuReply(ERR_NO_MORE_REC, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size()), 0, -1), {d}));
    ASSERT_EQ(SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, u("T"), SQL_NTS, 1, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    // The two requests are the close and the second catalog call; neither the column count nor the
    // fetch that found no rows sent one.
    EXPECT_EQ(t.sent(), before + 2);
}

TEST_F(Catalog, StatisticsRowsOverSeveralBlocks) {
    const std::vector<TuColumn> cols = {{SDT_VAR, 128, 0, 0, 0, "TABLE_NAME"}, {SDT_INT, 2, 0, 0, 0, "TYPE"},
                                        {SDT_CHR, 1, 0, 0, 1, "COLLATION"}};
    const TuBytes d = tuDescribeBlock(cols);
    // This block comes with code 0, which means that the result may go on, so running out of its
    // one row must lead to a fetch request and not to the end.
    const TuBytes first = tuRowBlock(3, {{tuChar("T1                "), tuInt2(0), tuNull()}});
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()),
                                 static_cast<std::int32_t>(first.size()), -1),
                         {d, first}));
    ASSERT_EQ(SQLStatistics(s, nullptr, 0, nullptr, 0, u("T1"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK), SQL_SUCCESS);
    SDWORD count = 0;
    ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
    // The row count of the reply is passed on unchanged; -1 stands for a count that is not known,
    // as for a query.
    EXPECT_EQ(count, -1);
    char table[32] = {}, coll[4] = {};
    SDWORD collLen = 0;
    // Starts at -1 because the first row's value is 0: a fetch that left the variable alone would
    // otherwise go unnoticed.
    SWORD type = -1;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, table, sizeof table, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SHORT, &type, 2, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, coll, sizeof coll, &collLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_STREQ(table, "T1");
    EXPECT_EQ(type, 0);
    EXPECT_EQ(collLen, SQL_NULL_DATA);
    const TuBytes second = tuRowBlock(3, {{tuChar("T1                "), tuInt2(3), tuChar("D")}});
    // Later blocks carry rows but no description, so the columns from the first reply and the
    // bindings made on them must stay in force across blocks.
    t.peer.add(withParts(tuReply(ERR_NO_MORE_REC, NET_FLAG_ROWS, 0, static_cast<std::int32_t>(second.size())), {second}));
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(last().decoded.kind, NET_REQ_FETCH);
    EXPECT_EQ(type, 3);
    EXPECT_STREQ(coll, "D");
    // The second block brought the end code with its row, so this fetch finishes without a
    // request, and none is scripted for it.
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
}

// Replies that cannot be served are refused with 5301 and read whole, so
// the next request is answered in step; the engine's errors come back as
// they are.
TEST_F(Catalog, BadAndFailedReplies) {
    const TuBytes d = tuDescribeBlock(kSpecial);
    const TuBytes rows = tuRowBlock(8, {oidRow()});
    // Sends an ordinary statement whose reply has the recognizable row count 3. Bytes left over
    // from a bad reply would be taken for the start of this one, and the count would not come out.
    // It also shows that the statement can be used again.
    const auto inStep = [&] {
        t.peer.add(tuReply(0, 0, 0, 0, 3));
        SDWORD n = 0;
        ASSERT_EQ(SQLExecDirect(s, u("DELETE FROM T"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
        EXPECT_EQ(n, 3);
    };
    const auto call = [&] { return SQLSpecialColumns(s, 1, nullptr, 0, nullptr, 0, u("T"), 1, 1, 0); };
    // A description whose length does not match its count.
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()) - 28,
                                 static_cast<std::int32_t>(rows.size() + 28), -1),
                         {d, rows}));
    // The 28 bytes taken from the description's length are added to that of the rows, so the total
    // still matches the bytes sent. The reply can therefore be read to its end although it is
    // divided wrongly.
    EXPECT_EQ(call(), SQL_ERROR);
    EXPECT_EQ(code(), ERR_API_INTERNAL);
    // With no result set left behind, the next statement can run without a close.
    EXPECT_EQ(s->hasResultSet, 0);
    inStep();
    // Rows that no description came with.
    t.peer.add(withParts(tuReply(0, NET_FLAG_ROWS, 0, static_cast<std::int32_t>(rows.size()), -1), {rows}));
    EXPECT_EQ(call(), SQL_ERROR);
    EXPECT_EQ(code(), ERR_API_INTERNAL);
    inStep();
    // A block of another column count: described, and the first fetch
    // reports the refusal.
    const TuBytes narrow = tuRowBlock(2, {{tuInt2(1), tuInt2(2)}});
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()),
                                 static_cast<std::int32_t>(narrow.size()), -1),
                         {d, narrow}));
    // The description is sound, so the call succeeds and the result is open. The block of two
    // columns against eight is noticed when the fetch comes to read it, and this time a close is
    // needed before the statement is used again.
    EXPECT_EQ(call(), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_API_INTERNAL);
    closeCursor();
    inStep();
    // The engine's own error.
    t.peer.add(tuErrorReply(ERR_INVALID_TABLESPACE, 12, "prestat", "SYSTABLESPACE"));
    EXPECT_EQ(SQLStatistics(s, nullptr, 0, nullptr, 0, u("T"), 1, 0, 0), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INVALID_TABLESPACE);
    inStep();
    // A lost session.
    t.peer.add(tuErrorReply(25350, 1, "sv", "lost"));
    EXPECT_EQ(call(), SQL_ERROR);
    // This failure belongs to the connection and not to the statement alone: the session id is
    // replaced by the lost mark. No further statement is run afterwards, unlike after the errors
    // above.
    EXPECT_EQ(c()->sessionId, API_SESSION_LOST);
}

// The execute direct's own code stands: an error keeps its code, a
// warning stays a warning.
TEST_F(Catalog, ColumnsKeepsTheExecuteDirectCode) {
    // An execute direct that fails leaves no open result, so the second call can follow without a
    // close.
    t.peer.add(tuErrorReply(6119, 5, "sqlbind", "no such column"));
    EXPECT_EQ(SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(code(), 6119);
    t.peer.add(tuReply(ERR_DATA_TRUNCATED));
    // The reply's code is a warning, so the call counts as successful and the caller learns of it
    // from the return code. Turning it into an error would deny the caller a usable result.
    EXPECT_EQ(SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS_WITH_INFO);
}

}  // namespace
