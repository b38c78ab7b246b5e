// Cursor names and statement options against the scripted peer: tables of
// names and lengths with what is sent and kept, the engine's refusal of a
// duplicate, reading names back into short buffers, and tables of options
// set and read with what goes to the engine and what comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apiqry.h"
#include "cli/api/apistopt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Every test here queues the peer's replies first, then makes a public SQL call, then checks the
// return code, the code left in the statement's error block and the request that went out. The
// fixture connects and allocates one statement, and its engine slot number comes back in the
// headers the tests compare. Calls that should be settled on the client are recognised by a count
// of sent requests that does not move. Where a reply is refused or cut, a further call with a good
// reply follows, to show that the connection can still be used.
constexpr std::int32_t kSession = 4;
constexpr int kSlot = 12;

// The ODBC prototypes take non-const UCHAR pointers, so the cast drops const. A string literal may
// go only to arguments that the call reads; where SQLError writes the state, the argument is a
// real char array.
UCHAR* u(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

// The reply is taken by value and returned with the data blocks appended, so the call can be
// nested in peer.add. The order of parts is the order after the header: a describe block comes
// before the rows.
TuPeerReply withParts(TuPeerReply r, const std::vector<TuBytes>& parts) {
    for (const TuBytes& p : parts) r.pieces.push_back(p);
    return r;
}

// Gives the form in which a name is both kept and sent: 18 characters, filled with blanks. "C1"
// becomes C1 and 16 blanks.
std::string padded(const std::string& n) {
    std::string s = n;
    s.resize(18, ' ');
    return s;
}

// The fixture holds one connection and one statement. The reply carrying kSlot must be queued
// before SQLAllocStmt, because that call takes its slot number from it; the later header
// comparisons rely on the number.
struct StmtOptions : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        t.peer.add(tuReply(0, 0, kSlot));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        s = static_cast<CCMD*>(hs);
    }
    // The last request exists in every test, since SetUp has already sent some; with nothing sent,
    // the unsigned count minus one would wrap.
    const TuPeerRequest& lastRequest() const { return t.request(t.sent() - 1); }
    int code() const { return s->err.code; }
    // Reads the field with a fixed length of 18, because the name is padded with blanks and its
    // end is not marked by a terminator within those bytes.
    std::string name() const { return std::string(s->cursorName, 18); }
    // A prepare whose reply gives the plan text length planLength.
    void prepare(std::int32_t planLength) {
        const TuBytes d = tuDescribeBlock({{SDT_INT, 4, 0, 0, 1, "N"}});
        // The third argument is the size of the describe block that follows and must match it; the
        // fourth is the plan text length, where -1 means that there is no text.
        t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size()), planLength), {d}));
        ASSERT_EQ(SQLPrepare(s, u("SELECT N FROM T"), SQL_NTS), SQL_SUCCESS);
    }
    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

TEST_F(StmtOptions, DefaultCursorName) {
    UCHAR buf[32];
    SWORD len = -1;
    ASSERT_EQ(SQLGetCursorName(s, buf, sizeof buf, &len), SQL_SUCCESS);
    // The default name ends in the slot number from the allocation reply: eight characters of
    // prefix and the two digits of 12 give the length 10, with neither padding nor terminator
    // counted.
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "SQL_CUR_12");
    EXPECT_EQ(len, 10);
}

TEST_F(StmtOptions, SetCursorNameTable) {
    struct Case {
        const char* what;
        const char* name;
        SWORD length;
        RETCODE ret;
        int code;
        const char* sent;  // null: nothing sent
    };
    // A given length is an upper limit: with 5, "C3" still ends at its terminator, and with 18 a
    // text of 20 characters is taken as its first 18. "C4" with length 19 is refused for the
    // length alone, although its text is short. -5 is negative without being SQL_NTS (-3), so it
    // gets the buffer length error.
    const Case cases[] = {
        {"terminated", "C1", SQL_NTS, SQL_SUCCESS, 0, "C1"},
        {"given length", "C2XYZ", 2, SQL_SUCCESS, 0, "C2"},
        {"terminator first", "C3\0ZZ", 5, SQL_SUCCESS, 0, "C3"},
        {"eighteen", "ABCDEFGHIJKLMNOPQR", SQL_NTS, SQL_SUCCESS, 0, "ABCDEFGHIJKLMNOPQR"},
        {"eighteen given", "ABCDEFGHIJKLMNOPQRST", 18, SQL_SUCCESS, 0, "ABCDEFGHIJKLMNOPQR"},
        {"nineteen", "ABCDEFGHIJKLMNOPQRS", SQL_NTS, SQL_ERROR, ERR_INV_CURSORNAME, nullptr},
        {"nineteen given", "C4", 19, SQL_ERROR, ERR_INV_CURSORNAME, nullptr},
        {"negative", "C5", -5, SQL_ERROR, ERR_INV_BUFFER_LEN, nullptr},
        {"null", nullptr, SQL_NTS, SQL_ERROR, ERR_INV_ARG_VAL, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The cases share one statement, so the name here is what the last accepted case left. A
        // refused case must leave exactly that name.
        const std::string before = name();
        const std::size_t sent = t.sent();
        // Only a case that reaches the engine gets a reply; one queued for a refused case would be
        // left over for a later request.
        if (k.sent != nullptr) t.peer.add(tuReply(0));
        EXPECT_EQ(SQLSetCursorName(s, k.name != nullptr ? u(k.name) : nullptr, k.length), k.ret);
        EXPECT_EQ(code(), k.code);
        if (k.sent == nullptr) {
            EXPECT_EQ(t.sent(), sent);
            EXPECT_EQ(name(), before);
            if (k.code == ERR_INV_CURSORNAME) {
                EXPECT_EQ(std::string(s->err.blk.text), ": 18 ");
            }
            continue;
        }
        ASSERT_EQ(t.sent(), sent + 1);
        // The name travels in the body, so the header carries just the request kind and the slot.
        EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_SET_CURSOR_NAME, 0, 0, 0, kSlot, 0));
        EXPECT_EQ(std::string(lastRequest().body.begin(), lastRequest().body.end()), padded(k.sent));
        EXPECT_EQ(name(), padded(k.sent));
    }
}

TEST_F(StmtOptions, DuplicateNameKeepsTheOldOne) {
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetCursorName(s, u("MINE"), SQL_NTS), SQL_SUCCESS);
    // The refusal comes back after "THEIRS" was sent, so the client may replace its own copy only
    // once the engine has accepted the name.
    t.peer.add(tuErrorReply(ERR_DUPLICATE_CURSOR, 30, "svstmtopt", "duplicate cursor name", kSlot));
    EXPECT_EQ(SQLSetCursorName(s, u("THEIRS"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DUPLICATE_CURSOR);
    EXPECT_EQ(name(), padded("MINE"));
    char state[6] = "";
    SDWORD native = 0;
    UCHAR msg[256];
    // Reads the error as an application does, through the statement handle alone. The state takes
    // five characters and a terminator, hence the array of six.
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, s, u(state), &native, msg, sizeof msg, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, ERR_DUPLICATE_CURSOR);
}

TEST_F(StmtOptions, GetCursorNameTable) {
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetCursorName(s, u("C1"), SQL_NTS), SQL_SUCCESS);
    struct Case {
        SWORD max;
        bool buffer;
        RETCODE ret;
        const char* got;
    };
    // "C1" needs three bytes with its terminator, so 3 is the smallest buffer that holds it; 2
    // leaves room for "C" and 1 for the terminator alone. With 0 nothing is written, and "ZZZ"
    // stays, but the call still reports a cut. A null buffer with 0 asks for the length only and
    // is a plain success.
    const Case cases[] = {
        {32, true, SQL_SUCCESS, "C1"},
        {3, true, SQL_SUCCESS, "C1"},
        {2, true, SQL_SUCCESS_WITH_INFO, "C"},
        {1, true, SQL_SUCCESS_WITH_INFO, ""},
        {0, true, SQL_SUCCESS_WITH_INFO, "ZZZ"},
        {0, false, SQL_SUCCESS, nullptr},
        {-1, true, SQL_ERROR, "ZZZ"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.max);
        UCHAR buf[8] = "ZZZ";
        SWORD len = -7;
        EXPECT_EQ(SQLGetCursorName(s, k.buffer ? buf : nullptr, k.max, &len), k.ret);
        if (k.got != nullptr) {
            EXPECT_STREQ(reinterpret_cast<char*>(buf), k.got);
        }
        // The length reported is that of the whole name, 2, even when the text was cut. The
        // starting value -7 shows that an error leaves the caller's variable alone.
        EXPECT_EQ(len, k.ret == SQL_ERROR ? -7 : 2);
        if (k.ret == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(code(), ERR_DATA_TRUNCATED);
        }
        if (k.ret == SQL_ERROR) {
            EXPECT_EQ(code(), ERR_INV_BUFFER_LEN);
        }
    }
}

TEST_F(StmtOptions, SetStmtOptionTable) {
    struct Case {
        UWORD option;
        UDWORD value;
        RETCODE ret;
        int code;
        bool sent;
    };
    // Known ODBC options that the client does not support and numbers that cannot be set get
    // different codes. The vendor options 1101, 1103 and 1105 can only be read, so setting them
    // counts as out of range. SQL_NOSCAN and 1104 both accept 0 and 1 and refuse 2, but only 1104
    // causes a request.
    const Case cases[] = {
        {SQL_QUERY_TIMEOUT, 5, SQL_ERROR, ERR_DRV_NOT_CAPABLE, false},
        {1, 100, SQL_ERROR, ERR_DRV_NOT_CAPABLE, false},
        {SQL_NOSCAN, 1, SQL_SUCCESS, 0, false},
        {SQL_NOSCAN, 0, SQL_SUCCESS, 0, false},
        {SQL_NOSCAN, 2, SQL_ERROR, ERR_INV_ARG_VAL, false},
        {3, 0, SQL_ERROR, ERR_DRV_NOT_CAPABLE, false},
        {6, 0, SQL_ERROR, ERR_DRV_NOT_CAPABLE, false},
        {12, 0, SQL_ERROR, ERR_DRV_NOT_CAPABLE, false},
        {13, 0, SQL_ERROR, ERR_OPTION_OUT_OF_RANGE, false},
        {1101, 0, SQL_ERROR, ERR_OPTION_OUT_OF_RANGE, false},
        {1103, 0, SQL_ERROR, ERR_OPTION_OUT_OF_RANGE, false},
        {1105, 0, SQL_ERROR, ERR_OPTION_OUT_OF_RANGE, false},
        {9999, 0, SQL_ERROR, ERR_OPTION_OUT_OF_RANGE, false},
        {1104, 2, SQL_ERROR, ERR_INV_ARG_VAL, false},
        {1104, 1, SQL_SUCCESS, 0, true},
        {1104, 0, SQL_SUCCESS, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        const std::size_t sent = t.sent();
        if (k.sent) t.peer.add(tuReply(0));
        EXPECT_EQ(SQLSetStmtOption(s, k.option, k.value), k.ret);
        EXPECT_EQ(code(), k.code);
        ASSERT_EQ(t.sent(), sent + (k.sent ? 1 : 0));
        if (k.sent) {
            // The option number is the header's second value and the setting its last one, so the
            // request needs no body.
            EXPECT_EQ(lastRequest().header,
                      tuHeaderImage(NET_REQ_SET_STMT_OPTION, k.option, 0, 0, kSlot, static_cast<std::int32_t>(k.value)));
            EXPECT_TRUE(lastRequest().body.empty());
        }
    }
    // An error from the engine reaches the caller with its own code, unlike the refusals above,
    // which the client makes itself.
    t.peer.add(tuErrorReply(6104, 1, "svframe", "no statement"));
    EXPECT_EQ(SQLSetStmtOption(s, 1104, 1), SQL_ERROR);
    EXPECT_EQ(code(), 6104);
}

TEST_F(StmtOptions, GetStmtOptionRefusals) {
    struct Case {
        UWORD option;
        int code;
    };
    // 1100 and 1107 lie just outside the vendor range 1101 to 1106.
    const Case cases[] = {
        {0, ERR_OPTION_OUT_OF_RANGE},   {2, ERR_OPTION_OUT_OF_RANGE},  {12, ERR_OPTION_OUT_OF_RANGE},
        {15, ERR_OPTION_OUT_OF_RANGE},  {1100, ERR_OPTION_OUT_OF_RANGE}, {1107, ERR_OPTION_OUT_OF_RANGE},
        // The call-state rows of the bookmark, row number and plan text
        // options refuse a statement that is only allocated.
        {13, ERR_INV_CURSOR_STATE},     {14, ERR_INV_CURSOR_STATE},
        {1105, ERR_FUNC_SEQUENCE},      {1106, ERR_FUNC_SEQUENCE},
    };
    const std::size_t sent = t.sent();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        std::int32_t v = 0;
        // A plan length of -1 would by itself give ERR_DUMP_PLAN, as the next test shows. Getting
        // ERR_FUNC_SEQUENCE instead proves that the statement's state is checked before the plan
        // length.
        s->planTextLen = -1;
        EXPECT_EQ(SQLGetStmtOption(s, k.option, &v), SQL_ERROR);
        EXPECT_EQ(code(), k.code);
    }
    EXPECT_EQ(SQLGetStmtOption(s, 1104, nullptr), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_ARG_VAL);
    // One comparison covers every refusal above, the null target included: none of them may reach
    // the engine.
    EXPECT_EQ(t.sent(), sent);
}

TEST_F(StmtOptions, PlanOptionAndText) {
    // Switched off at the prepare: the engine answered -1.
    prepare(-1);
    char text[64];
    EXPECT_EQ(SQLGetStmtOption(s, 1105, text), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DUMP_PLAN);
    std::int32_t none = 0;
    EXPECT_EQ(SQLGetStmtOption(s, 1106, &none), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DUMP_PLAN);

    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetStmtOption(s, 1104, 1), SQL_SUCCESS);
    // The current setting comes back as the third value of the reply header, with no data block
    // behind it.
    t.peer.add(tuReply(0, 0, 1));
    std::int32_t on = -1;
    ASSERT_EQ(SQLGetStmtOption(s, 1104, &on), SQL_SUCCESS);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_GET_STMT_OPTION, 1104, 0, 0, kSlot, 0));

    // The client keeps the length 5 from the prepare reply, so option 1106 is answered without a
    // request, while 1105 has to fetch the text.
    prepare(5);
    const std::size_t sent = t.sent();
    std::int32_t length = 0;
    ASSERT_EQ(SQLGetStmtOption(s, 1106, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(t.sent(), sent);
    // The filler makes a missing terminator visible: without one after the fifth character, the
    // comparison would run on into the Z's.
    std::memset(text, 'Z', sizeof text);
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 0, 5), {tuBytes("ABCDE", 5)}));
    ASSERT_EQ(SQLGetStmtOption(s, 1105, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "ABCDE");
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_GET_STMT_OPTION, 1105, 0, 0, kSlot, 0));
    // A longer text than the prepare announced is cut to what the
    // application made room for; the connection stays in step.
    std::memset(text, 'Z', sizeof text);
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 0, 12), {tuBytes("ABCDEFGHIJKL", 12)}));
    ASSERT_EQ(SQLGetStmtOption(s, 1105, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "ABCDE");
    t.peer.add(tuReply(0, 0, 0));
    ASSERT_EQ(SQLGetStmtOption(s, 1104, &on), SQL_SUCCESS);
    EXPECT_EQ(on, 0);
    // An empty text.
    prepare(0);
    // With length 0 no data block follows, and the terminator alone must overwrite what the buffer
    // held.
    t.peer.add(tuReply(0, NET_FLAG_EXTRA, 0, 0));
    ASSERT_EQ(SQLGetStmtOption(s, 1105, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
}

TEST_F(StmtOptions, InsertWordAndInsertedRow) {
    t.peer.add(tuReply(0, 0, 0x1234));
    std::int32_t word = 0;
    ASSERT_EQ(SQLGetStmtOption(s, 1101, &word), SQL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_GET_STMT_OPTION, 1101, 0, 0, kSlot, 0));
    const unsigned char oid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The id is compared byte by byte, so it must arrive in the order in which it was sent, with
    // no conversion to a number.
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 0, 8), {tuBytes(oid, 8)}));
    unsigned char got[8] = {};
    ASSERT_EQ(SQLGetStmtOption(s, 1102, got), SQL_SUCCESS);
    EXPECT_EQ(std::memcmp(got, oid, 8), 0);
    // Not an INSERT.
    t.peer.add(tuErrorReply(ERR_OPT_INV_AT_TIME, 3, "svstmtopt", "Operation invalid at this time"));
    EXPECT_EQ(SQLGetStmtOption(s, 1102, got), SQL_ERROR);
    EXPECT_EQ(code(), ERR_OPT_INV_AT_TIME);
    // A reply that brings anything but 8 bytes is refused, in step.
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 0, 12), {TuBytes(12, 9)}));
    EXPECT_EQ(SQLGetStmtOption(s, 1102, got), SQL_ERROR);
    EXPECT_EQ(code(), ERR_API_INTERNAL);
    t.peer.add(tuReply(0, 0, 7));
    ASSERT_EQ(SQLGetStmtOption(s, 1101, &word), SQL_SUCCESS);
    EXPECT_EQ(word, 7);
}

// Option 1102 while the statement holds a result is the current row's id,
// without a request.
TEST_F(StmtOptions, RowIdOfTheCurrentRow) {
    TuPeerEnv::cdcb(h)->autocommit = 0;
    const TuBytes d = tuDescribeBlock({{SDT_INT, 4, 0, 0, 1, "N"}});
    const TuBytes rows = tuRowBlock(1, {{tuInt4(1)}, {tuInt4(2)}, {tuInt4(3)}}, 7);
    // ERR_NO_MORE_REC beside the rows says that the whole result is in this reply. The execution
    // still succeeds, and the three fetches need no further request.
    t.peer.add(withParts(tuReply(ERR_NO_MORE_REC, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()),
                                 static_cast<std::int32_t>(rows.size()), -1),
                         {d, rows}));
    ASSERT_EQ(SQLExecDirect(s, u("SELECT N FROM T"), SQL_NTS), SQL_SUCCESS);
    std::uint64_t id = 0;
    // Before the first fetch there is no current row.
    EXPECT_EQ(SQLGetStmtOption(s, 1102, &id), SQL_ERROR);
    EXPECT_EQ(code(), ERR_OPT_INV_AT_TIME);
    // Counted after the execution, so the check at the end covers the fetches, the ids read
    // between them and the refusal after the last row.
    const std::size_t sent = t.sent();
    for (std::uint64_t want = 1; want <= 3; ++want) {
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
        ASSERT_EQ(SQLGetStmtOption(s, 1102, &id), SQL_SUCCESS);
        EXPECT_EQ(id, want);
    }
    // Running past the last row leaves no current row, so the id is refused again rather than
    // repeating 3.
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLGetStmtOption(s, 1102, &id), SQL_ERROR);
    EXPECT_EQ(code(), ERR_OPT_INV_AT_TIME);
    EXPECT_EQ(t.sent(), sent);
}

TEST_F(StmtOptions, JournalFileList) {
    // Matches the layout the option fills: two 4-byte words, then entries of 80 bytes, 168 bytes
    // for two names. The first word is the size on the way in and the count on the way out, so it
    // must be set again before a target is reused after a success.
    struct Target {
        std::int32_t a;
        std::int32_t c;
        char names[2][80];
    };
    // Two entries of 80 bytes, zero-filled so that each name is terminated; the second starts at
    // offset 80.
    TuBytes list(160, 0);
    std::memcpy(list.data(), "J2.JNL", 6);
    std::memcpy(list.data() + 80, "J0.JNL", 6);
    // Room for the words and one name only.
    Target small{};
    // Announces 88 bytes although the structure has 168, so the refusal rests on the size given.
    // The error text names what is needed: 8 + 2 * 80 = 168.
    small.a = 8 + 80;
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 2, 160, 77), {list}));
    EXPECT_EQ(SQLGetStmtOption(s, 1103, &small), SQL_ERROR);
    EXPECT_EQ(code(), ERR_EXCEED_BUF);
    EXPECT_EQ(std::string(s->err.blk.text), ": 168");
    Target t2{};
    t2.a = sizeof t2;
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 2, 160, 77), {list}));
    ASSERT_EQ(SQLGetStmtOption(s, 1103, &t2), SQL_SUCCESS);
    EXPECT_EQ(t2.a, 2);
    EXPECT_EQ(t2.c, 77);
    EXPECT_STREQ(t2.names[0], "J2.JNL");
    EXPECT_STREQ(t2.names[1], "J0.JNL");
    // A count that does not match the names sent is no answer to take; the
    // connection stays in step.
    Target t3{};
    t3.a = sizeof t3;
    // Three names would take 240 bytes, but 160 are sent.
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 3, 160, 77), {list}));
    EXPECT_EQ(SQLGetStmtOption(s, 1103, &t3), SQL_ERROR);
    EXPECT_EQ(code(), ERR_API_INTERNAL);
    // The refused reply has not overwritten the size, which is why the same target can serve the
    // next call as it stands.
    EXPECT_EQ(t3.a, static_cast<std::int32_t>(sizeof t3));
    t.peer.add(withParts(tuReply(0, NET_FLAG_EXTRA, 2, 160, 78), {list}));
    ASSERT_EQ(SQLGetStmtOption(s, 1103, &t3), SQL_SUCCESS);
    EXPECT_EQ(t3.c, 78);
}

}  // namespace
