// The data-at-execution sequence against the scripted peer: SQLParamData
// naming each waiting parameter by its token, SQLPutData collecting values
// and pieces, the put-data requests of long values with their flags, the
// ParamBlock that the last SQLParamData sends, and the states the calls move
// the statement through, refusals that leave the sequence where it was and
// failures that end it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apilong.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// The slot is scripted into the reply to SQLAllocStmt, and every request header these tests
// compare must carry it back. The eight bytes of kId are the id that the peer hands out for a
// stored long value; they must come back in the body of the closing piece and in the reference
// inside the ParamBlock.
constexpr std::int32_t kSession = 4;
constexpr int kSlot = 7;
const TuBytes kId = {1, 1, 2, 3, 5, 8, 13, 21};

// The API takes a non-const UCHAR pointer, so the constness of the literal is cast away; the
// callee must not write through it.
UCHAR* sql(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

// The answer to the first piece of a stored value: code 0 with the id as its one piece. It has to
// be queued before the call that sends that piece.
TuPeerReply firstReply() {
    TuPeerReply r = tuReply(0);
    r.pieces.push_back(kId);
    return r;
}

// The letters depend on the position, so a lost or swapped piece shows up in a comparison. Byte
// 60, where the first test splits its text, is 'A' + 60 % 26 = 'I'.
std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// The entries of a ParamBlock: type word and value bytes.
struct Entry {
    std::int16_t type;
    std::string value;
};
// Splits a ParamBlock into its entries. The word at offset 4 says where the values begin; 8-byte
// descriptors run from offset 8 up to there, each with its type at +0 and the end offset of its
// value at +4. A value has no start of its own and begins where the one before ended. With a head
// of 32 there are three descriptors, and ends of 36 and 39 make the second value bytes 36 to 38.
std::vector<Entry> entriesOf(const TuBytes& b) {
    std::vector<Entry> out;
    // A block shorter than 8 bytes has no complete head word, so it yields no entries instead of a
    // read past its end.
    if (b.size() < 8) return out;
    std::int32_t head = 0;
    std::memcpy(&head, b.data() + 4, 4);
    std::int32_t prev = head;
    for (std::int32_t i = 1; 8 * i < head; ++i) {
        std::int16_t type = 0;
        std::int32_t end = 0;
        std::memcpy(&type, b.data() + 8 * i, 2);
        std::memcpy(&end, b.data() + 8 * i + 4, 4);
        out.push_back({type, std::string(b.begin() + prev, b.begin() + end)});
        prev = end;
    }
    return out;
}

// Builds the 20-byte reference expected for a long value: 8 bytes of id, the length as 4 bytes in
// host order, and 8 zero bytes. The tests append the text itself when it travels inline.
std::string longRef(const TuBytes& id, std::uint32_t length) {
    std::string r(id.begin(), id.end());
    r.append(reinterpret_cast<const char*>(&length), 4);
    r.append(8, '\0');
    return r;
}

struct DataAtExec : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        t.peer.add(tuReply(0, 0, kSlot));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        s = static_cast<CCMD*>(hs);
    }
    // The code stays on the statement until another call changes it, so a test reads it straight
    // after the call it checks.
    int code() const { return s->err.code; }
    // The mask drops the other bits of the word, leaving the bare state number. In these tests 8
    // follows an SQLExecute that needs data, 9 a parameter that has been named, 10 a value that
    // has been put, 2 the end of the sequence, and 5 a query whose rows wait.
    unsigned state() const { return s->state & STATE_MASK; }
    // Counts from the requests sent so far, so at least one must have gone out; the allocation in
    // SetUp already sees to that.
    const TuPeerRequest& lastRequest() const { return t.request(t.sent() - 1); }

    // Prepares a statement with the described parameters (and columns) and
    // binds each for data at execution with its C and SQL type; the token
    // of parameter i is tokens + i.
    void prepareBound(const std::vector<TuParam>& params, const std::vector<std::pair<int, int>>& types,
                      const std::vector<TuColumn>& cols = {}) {
        // The parameters that the statement knows come from this scripted description and not from
        // the SQL text, which has three markers however many a test describes. An ASSERT that
        // fails in a helper returns from the helper alone, and the test body runs on.
        const TuBytes d = tuDescribeBlock(cols, params);
        TuPeerReply r = tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size()), -1);
        r.pieces.push_back(d);
        t.peer.add(r);
        ASSERT_EQ(SQLPrepare(s, sql("INSERT INTO T VALUES (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
        for (std::size_t i = 0; i < types.size(); ++i) {
            // The index i is zero-based here, so parameter 1 gets tokens + 1. All parameters share
            // the one length word dae, and the precision of 20000 is passed for fixed-size types
            // too, where it does not set the value's length.
            ASSERT_EQ(SQLBindParameter(s, static_cast<UWORD>(i + 1), SQL_PARAM_INPUT,
                                       static_cast<SWORD>(types[i].first), static_cast<SWORD>(types[i].second), 20000,
                                       0, tokens + i + 1, 0, &dae),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    }
    // The next SQLParamData answers SQL_NEED_DATA with parameter i's token.
    void expectWanted(int i) {
        // Starting from null makes sure that the compared token was written by this call.
        PTR token = nullptr;
        ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<PTR>(tokens + i));
        EXPECT_EQ(state(), 9u);
    }
    // The last SQLParamData, answered by an execute reply of code.
    RETCODE finish(int replyCode = 0) {
        // Reply codes from 100 up are scripted as error replies, lower ones as plain replies. The
        // closing 1 is the row count that the first test reads back through SQLRowCount.
        t.peer.add(replyCode >= 100 ? tuErrorReply(replyCode, 3, "exexec", "failed") : tuReply(replyCode, 0, 0, 0, 1));
        PTR token = nullptr;
        return SQLParamData(s, &token);
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
    // Serves for its addresses: parameter i is recognised by tokens + i, which leaves room for
    // parameters 1 to 7. It also stands in where a put needs a pointer that is not null.
    char tokens[8] = {};
    // A binding keeps the address of this word, so it is a member and outlives the bindings made
    // by prepareBound.
    SDWORD dae = SQL_DATA_AT_EXEC;
};

// Covers the three kinds of value side by side: a fixed-size one and an ordinary character one
// take a single put each, with different codes for the second, while a long one takes as many
// pieces as the caller likes.
TEST_F(DataAtExec, EachParameterIsWantedInTurnAndTheLastParamDataExecutes) {
    prepareBound({{SDT_INT, 4}, {SDT_VAR, 20}, {SDT_LCHR, 20}},
                 {{SQL_C_LONG, SQL_INTEGER}, {SQL_C_CHAR, SQL_VARCHAR}, {SQL_C_CHAR, SQL_LONGVARCHAR}});
    // Taken after the prepare, so the later comparisons count what the sequence itself sends.
    const std::size_t before = t.sent();
    EXPECT_EQ(state(), 8u);
    SDWORD v = 42;
    // No put before the first SQLParamData, and no SQLParamData before a put.
    EXPECT_EQ(SQLPutData(s, &v, 0), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
    expectWanted(1);
    PTR token = nullptr;
    EXPECT_EQ(SQLParamData(s, &token), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
    // A length of 0 does no harm to a fixed-size C type: the entry checked below still holds all
    // four bytes of v.
    ASSERT_EQ(SQLPutData(s, &v, 0), SQL_SUCCESS);
    EXPECT_EQ(state(), 10u);
    EXPECT_EQ(SQLPutData(s, &v, 0), SQL_ERROR);
    EXPECT_EQ(code(), ERR_PUT_NUMERIC_MORE_THAN_ONCE);
    EXPECT_EQ(state(), 10u) << "a refusal at once leaves the sequence";
    expectWanted(2);
    ASSERT_EQ(SQLPutData(s, const_cast<char*>("abc"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(s, const_cast<char*>("abc"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_PUT_MORE_THAN_ONCE);
    expectWanted(3);
    const std::string text = pattern(100);
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(text.data()), 60), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(text.data() + 60), 40), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), before) << "nothing goes before the execution";
    ASSERT_EQ(finish(), SQL_SUCCESS);
    EXPECT_EQ(state(), 2u);
    ASSERT_EQ(t.sent(), before + 1);
    const TuPeerRequest& r = lastRequest();
    EXPECT_EQ(r.decoded.kind, NET_REQ_EXECUTE);
    const std::vector<Entry> e = entriesOf(r.body);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, SDT_INT);
    EXPECT_EQ(e[0].value, std::string(reinterpret_cast<const char*>(&v), 4));
    EXPECT_EQ(e[1].type, SDT_VAR);
    EXPECT_EQ(e[1].value, "abc");
    // The type word -2 marks a long value given by reference, in place of the column's own type.
    EXPECT_EQ(e[2].type, -2);
    // An id of eight 0xFF bytes says that the text follows the reference: 20 bytes of reference
    // with length 100, then the 60 and 40 bytes of the two puts joined.
    EXPECT_EQ(e[2].value, longRef(TuBytes(8, 0xFF), 100) + text) << "a short long value travels inline";
    SDWORD n = 0;
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
}

// A put of 10000 bytes goes to the peer at once. In the headers of these tests flag 1 stands on
// the first piece and 4 on the last, 5 on a piece that is both, and 16 is added for a file object
// column.
TEST_F(DataAtExec, ALongValueIsStoredInPiecesAndClosedByParamData) {
    prepareBound({{SDT_LCHR, 20}}, {{SQL_C_CHAR, SQL_LONGVARCHAR}});
    expectWanted(1);
    const std::string value = pattern(10000);
    const std::size_t first = t.sent();
    t.peer.add(firstReply());
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(value.data()), 10000), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), first + 1);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_PUT_DATA, 1, 0, 0, kSlot, 10000));
    EXPECT_EQ(lastRequest().body, TuBytes(value.begin(), value.end()));
    t.peer.add(tuReply(0));   // the closing piece
    // Two replies are consumed here, the one for the closing piece and then the one finish()
    // queues for the execution. The closing reply must therefore be added first.
    ASSERT_EQ(finish(), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), first + 3);
    // The closing piece brings no value bytes, hence the length 0 in its header, though its body
    // holds the id that tells the peer which value to close.
    EXPECT_EQ(t.request(first + 1).header, tuHeaderImage(NET_REQ_PUT_DATA, 4, 0, 0, kSlot, 0));
    EXPECT_EQ(t.request(first + 1).body, kId);
    const std::vector<Entry> e = entriesOf(lastRequest().body);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, -2);
    EXPECT_EQ(e[0].value, longRef(kId, 10000));
}

// The same 100 bytes that travel inline for a long character column must be stored here. The put
// itself sends nothing; SQLParamData then sends three requests, the first piece, the closing piece
// and the execution.
TEST_F(DataAtExec, EveryValueForAFileObjectColumnIsStored) {
    prepareBound({{SDT_FILE, 20}}, {{SQL_C_CHAR, SQL_LONGVARCHAR}});
    expectWanted(1);
    const std::string value = pattern(100);
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(value.data()), 100), SQL_SUCCESS);
    // Taken after the put, so request(first) being the put-data request shows that the value was
    // held back until SQLParamData.
    const std::size_t first = t.sent();
    t.peer.add(firstReply());
    t.peer.add(tuReply(0));
    ASSERT_EQ(finish(), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), first + 3);
    EXPECT_EQ(t.request(first).header, tuHeaderImage(NET_REQ_PUT_DATA, 17, 0, 0, kSlot, 100));
    EXPECT_EQ(t.request(first + 1).header, tuHeaderImage(NET_REQ_PUT_DATA, 20, 0, 0, kSlot, 0));
    // The reference carries the id from the peer instead of the 0xFF bytes, and no text follows
    // it.
    EXPECT_EQ(entriesOf(lastRequest().body)[0].value, longRef(kId, 100));
}

// Separates the two ways a put can fail. Bad arguments leave the statement in state 9 with the
// parameter still wanted, while a failure in taking the value drops it to state 2, and the caller
// has to execute again.
TEST_F(DataAtExec, NullDefaultAndRefusalsBeforeTheValue) {
    prepareBound({{SDT_CHR, 10}, {SDT_INT, 4}}, {{SQL_C_CHAR, SQL_CHAR}, {SQL_C_CHAR, SQL_INTEGER}});
    expectWanted(1);
    struct Case {
        const char* what;
        void* v;
        SDWORD n;
        int code;
    } refusals[] = {
        {"null pointer for NULL", nullptr, SQL_NULL_DATA, ERR_INV_ARG_VAL},
        {"null pointer with a length", nullptr, 5, ERR_INV_ARG_VAL},
        {"length -4", tokens, -4, ERR_INV_BUFFER_LEN},
    };
    for (const Case& c : refusals) {
        EXPECT_EQ(SQLPutData(s, c.v, c.n), SQL_ERROR) << c.what;
        EXPECT_EQ(code(), c.code) << c.what;
        EXPECT_EQ(state(), 9u) << c.what;
    }
    PTR token = nullptr;
    EXPECT_EQ(SQLParamData(s, &token), SQL_ERROR) << "still no value put";
    // Even a NULL needs a pointer that is not null, as the first refusal showed, so tokens is
    // passed and its contents do not matter.
    ASSERT_EQ(SQLPutData(s, tokens, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(s, const_cast<char*>("x"), 1), SQL_ERROR) << "a NULL takes no text after it";
    EXPECT_EQ(code(), ERR_DRV_CONV_NOT_CAPABLE);
    EXPECT_EQ(state(), 2u) << "a failure of the value ends the sequence";
    EXPECT_EQ(SQLParamData(s, &token), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
    // Again, with NULL and a default.
    ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    expectWanted(1);
    ASSERT_EQ(SQLPutData(s, tokens, SQL_NULL_DATA), SQL_SUCCESS);
    expectWanted(2);
    // The length word -5 asks for the column's default, whatever the pointer refers to.
    ASSERT_EQ(SQLPutData(s, tokens, -5), SQL_SUCCESS);
    ASSERT_EQ(finish(), SQL_SUCCESS);
    const std::vector<Entry> e = entriesOf(lastRequest().body);
    ASSERT_EQ(e.size(), 2u);
    // NULL and default are told by the type word alone: 13 and 16 replace the types of the CHAR
    // and INT columns.
    EXPECT_EQ(e[0].type, 13);
    EXPECT_EQ(e[1].type, 16);
}

// The column is a 2-byte integer with a maximum of 32767, so 40000 overflows. The value is
// converted during the put, which is why the error comes there and not from the last SQLParamData.
TEST_F(DataAtExec, AConversionFailureEndsTheSequence) {
    prepareBound({{SDT_INT, 2}}, {{SQL_C_LONG, SQL_SMALLINT}});
    expectWanted(1);
    SDWORD big = 40000;
    EXPECT_EQ(SQLPutData(s, &big, 0), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(state(), 2u);
    PTR token = nullptr;
    EXPECT_EQ(SQLParamData(s, &token), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
}

TEST_F(DataAtExec, LongBinaryFromHexTextAndFromAClientFile) {
    // Two columns of the same type differ in their C type: SQL_C_CHAR takes hexadecimal text, two
    // digits to a byte, and SQL_C_TINYINT takes the path of a file on the client.
    prepareBound({{SDT_LBIN, 20}, {SDT_LBIN, 20}}, {{SQL_C_CHAR, SQL_LONGVARBINARY}, {SQL_C_TINYINT, SQL_LONGVARBINARY}});
    expectWanted(1);
    // Odd hexadecimal text: the cancel request goes and the sequence ends.
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLPutData(s, const_cast<char*>("0a1"), 3), SQL_ERROR);
    EXPECT_EQ(code(), ERR_ODD_NUM_HEX);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_FREE_STMT, 4, 0, 0, kSlot, 0));
    EXPECT_EQ(state(), 2u);

    TuTempDir dir;
    const std::string path = dir.write("in.bin", "file contents");
    // The failed sequence left the statement prepared and its parameters bound, so it can be
    // executed again without another prepare.
    ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    expectWanted(1);
    ASSERT_EQ(SQLPutData(s, const_cast<char*>("0aff"), 4), SQL_SUCCESS);
    expectWanted(2);
    const std::size_t first = t.sent();
    t.peer.add(firstReply());
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(path.c_str()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), first + 1) << "the file is uploaded at once";
    // One request carries the whole file and is both first and last piece, hence flag 5; 13 is the
    // size of "file contents".
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_PUT_DATA, 5, 0, 0, kSlot, 13));
    EXPECT_EQ(SQLPutData(s, const_cast<char*>(path.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_PUT_MORE_THAN_ONCE);
    // No closing reply is queued, because the upload already closed the value and the execution is
    // the one request left.
    ASSERT_EQ(finish(), SQL_SUCCESS);
    const std::vector<Entry> e = entriesOf(lastRequest().body);
    ASSERT_EQ(e.size(), 2u);
    // The four digits become the two bytes 0x0a and 0xff, so the reference says 2 and not 4.
    EXPECT_EQ(e[0].value, longRef(TuBytes(8, 0xFF), 2) + "\x0a\xff");
    EXPECT_EQ(e[1].type, -2);
    EXPECT_EQ(e[1].value, longRef(kId, 13));
}

// The file is already stored at the peer when the sequence is abandoned, so SQLCancel has to send
// a request of its own, and a reply must be queued for it.
TEST_F(DataAtExec, CancelDeletesAnUploadedFile) {
    prepareBound({{SDT_LBIN, 20}}, {{SQL_C_TINYINT, SQL_LONGVARBINARY}});
    expectWanted(1);
    TuTempDir dir;
    const std::string path = dir.write("in.bin", "stored");
    t.peer.add(firstReply());
    ASSERT_EQ(SQLPutData(s, const_cast<char*>(path.c_str()), SQL_NTS), SQL_SUCCESS);
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLCancel(s), SQL_SUCCESS);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_FREE_STMT, 4, 0, 0, kSlot, 0));
    EXPECT_EQ(state(), 2u);
}

TEST_F(DataAtExec, TheExecutionsCodeAndAQuerysPendingCode) {
    prepareBound({{SDT_INT, 4}}, {{SQL_C_LONG, SQL_INTEGER}});
    SDWORD v = 1;
    expectWanted(1);
    ASSERT_EQ(SQLPutData(s, &v, 0), SQL_SUCCESS);
    // A roll back to a savepoint is no failure of the statement.
    t.peer.add(tuErrorReply(ERR_USER_ABORT_TRN, 3, "exexec", "rolled back"));
    PTR token = nullptr;
    // The peer answered with an error, yet the call must succeed: this one code is not passed on
    // as a failure of the statement.
    EXPECT_EQ(SQLParamData(s, &token), SQL_SUCCESS);
    // A query: the engine's code waits for the first fetch.
    prepareBound({{SDT_INT, 4}}, {{SQL_C_LONG, SQL_INTEGER}}, {{SDT_INT, 4, 0, 0, 1, "N"}});
    expectWanted(1);
    ASSERT_EQ(SQLPutData(s, &v, 0), SQL_SUCCESS);
    const TuBytes block = tuRowBlock(1, {{tuInt4(9)}});
    // The reply carries a row and the no-more-records code together, so the driver must keep the
    // code without losing the row.
    TuPeerReply r = tuReply(ERR_NO_MORE_REC, NET_FLAG_ROWS, 0, static_cast<std::int32_t>(block.size()), -1);
    r.pieces.push_back(block);
    t.peer.add(r);
    EXPECT_EQ(SQLParamData(s, &token), SQL_SUCCESS);
    EXPECT_EQ(state(), 5u);
    SDWORD n = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &n, 4, nullptr), SQL_SUCCESS);
    // The row that came with the execution is delivered as a plain success in spite of the pending
    // code.
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(n, 9);
}

}  // namespace
