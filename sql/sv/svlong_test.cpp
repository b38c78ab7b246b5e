// Put data and get data through sqlCall on a database the session creates:
// a long value stored in pieces and named by the first piece's reply, an
// INSERT that takes it by reference, the value read back in pieces from
// any offset, the statement's piece buffer growing only for a larger piece,
// and the refusals that store or send nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exput.h"
#include "sql/sv/svconn.h"
#include "sql/sv/svmain.h"
#include "sql/sv/svsqlreq.h"
#include "sql/svi/svisess.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

// One decoded answer. e keeps its initial value unless the code is 100 or more and an error block
// came with it, so printing e.text after a warning tells nothing.
struct Reply {
    ReplyHeader h{};
    ErrorBlock e{};
    std::string body;   // what follows the header and error block
    bool none = false;  // nothing was answered
};

std::string int4(std::int32_t v) {
    std::string s(4, '\0');
    lePut32(reinterpret_cast<unsigned char*>(s.data()), static_cast<std::uint32_t>(v));
    return s;
}

// A ParamBlock of typed values.
std::string paramBlock(const std::vector<std::pair<std::int16_t, std::string>>& values) {
    // One 8-byte entry per value plus a leading one, whose end is where the first value begins.
    // For an int and a 20-byte long reference the table takes 24 bytes, and the ends are 24, 28
    // and 48.
    const std::size_t table = 8 * (values.size() + 1);
    std::string out(table, '\0');
    // Captures out itself and indexes it afresh on each call: appending a value may move the
    // string's storage, so a pointer kept across the loop would dangle. Bytes 2 and 3 of an entry
    // stay zero.
    auto put = [&out](std::size_t at, std::int16_t type, std::int32_t end) {
        lePut16(reinterpret_cast<unsigned char*>(&out[at]), static_cast<std::uint16_t>(type));
        lePut32(reinterpret_cast<unsigned char*>(&out[at + 4]), static_cast<std::uint32_t>(end));
    };
    put(0, 0, static_cast<std::int32_t>(table));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The value is appended before its entry is written, since the entry records the block's
        // size after the value, not before it.
        out += values[i].second;
        put(8 * (i + 1), values[i].first, static_cast<std::int32_t>(out.size()));
    }
    return out;
}

// A LongDataRef: the id, the length, a zero table id.
std::string longRef(const std::string& id, std::int32_t length) { return id + int4(length) + std::string(8, '\0'); }

// Letters repeating every 26 bytes from the seed: 0 starts at A, 3 at D. A piece read from an
// offset that is wrong by anything but a multiple of 26 compares unequal, and so do two values
// with different small seeds.
std::string alphabetRun(std::size_t n, char seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (seed + i) % 26);
    return s;
}

// Each test runs in its own database with one connected session, one statement and the table L.
// Requests go through the same message block in turn, so a test sees the state its earlier
// requests left in the session and the statement.
class SvLong : public ::testing::Test {
protected:
    TuDb db{"LONGDB"};
    MessageBlock mb{};
    SDCB* ss = nullptr;
    std::int32_t stmt = 0;

    void SetUp() override {
        exInstallEntries();
        netInitBlock(&mb);
        mb.mode = NET_MODE_IN_PROCESS;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t len = 0;
        ASSERT_EQ(netPackLogin("LONGDB", "SYSADM", "", "tester", body, sizeof body, &len), 0);
        // The database is made by the connect itself, through the create option. The login body's
        // length goes in w1 and the protocol version in e.
        Reply r = call(NET_REQ_CONNECT, len, SV_CONNECT_CREATE, NET_LOGIN_IN_PROCESS, 0, SV_PROTOCOL_VERSION,
                       std::string(reinterpret_cast<char*>(body), static_cast<std::size_t>(len)));
        // Codes below 100 are warnings, and a connect that answers one still leaves a usable
        // session.
        ASSERT_LT(r.h.code, 100) << r.e.text;
        // Set straight in the session block, which test and server share in one process. The tests
        // send no commit request of their own.
        ss->autocommit = 1;
        r = call(NET_REQ_ALLOC_STMT);
        ASSERT_EQ(r.h.code, 0);
        stmt = r.h.a;
        ASSERT_EQ(direct("CREATE TABLE L (ID INTEGER NOT NULL, TXT LONG VARCHAR)").h.code, 0);
    }
    void TearDown() override {
        // A disconnect is sent only for a session that connected and has not ended yet, since
        // sqlCall already ends the session when a request sets sessionEnded. The block is freed
        // afterwards in either case.
        if (ss != nullptr && ss->engineSessionId > 0 && mb.sessionEnded == 0) {
            ss->rb->act->dbm->multiUser = 0;
            call(NET_REQ_DISCONNECT, 0, 1);
        }
        sviFreeDCB(ss);
    }

    // Looked up on each use, because a test may point stmt at another statement. It shows the
    // server's own state between requests.
    SCMD* st() const { return ss->stmts[stmt]; }

    // Plays both ends of one exchange: it writes the request, turns the block, lets sqlCall
    // answer, then reads and decodes the whole reply. Failures here are EXPECTs because gtest's
    // ASSERT macros can't be used in a function that returns a value.
    Reply call(int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t id = 0, std::int32_t e = 0,
               const std::string& body = "") {
        RequestHeader h = netRequestHeader(kind, w1, w2, w3, id, e);
        netmulPut(&mb, &h, nullptr, sizeof h);
        if (!body.empty()) netmulPut(&mb, body.data(), nullptr, static_cast<std::int32_t>(body.size()));
        // The turn makes the bytes just put the ones to be read; the server turns the block again
        // when it sends its reply.
        netmulTurn(&mb);
        // Only the header is taken off here. The body stays in the block, where the request's
        // handler reads it.
        RequestHeader got{};
        EXPECT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
        EXPECT_EQ(sqlCall(ss, &mb, &got), 0);
        std::string bytes(static_cast<std::size_t>(netmulReadable(&mb)), '\0');
        if (!bytes.empty()) netmulGet(&mb, bytes.data(), nullptr, static_cast<std::int32_t>(bytes.size()));
        Reply r;
        // A reply header is 20 bytes, so fewer means that no reply was sent. Tests tell this from
        // an answered error by none.
        if (bytes.size() < 20) {
            r.none = true;
            return r;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        r.h = netDecodeReplyHeader(b);
        std::size_t at = 20;
        // The error block fills bytes 20 to 127 and is looked for only from code 100 on. Otherwise
        // the body starts right after the header, at 20.
        if (r.h.code >= 100 && bytes.size() >= 128) {
            r.e = netDecodeErrorBlock(b + 20);
            at = 128;
        }
        r.body = bytes.substr(at);
        return r;
    }
    Reply direct(const std::string& text) {
        return call(NET_REQ_EXEC_DIRECT, static_cast<int>(text.size()), 0, NET_ROW_BLOCK_SIZE, stmt, 0, text);
    }
    Reply prepare(const std::string& text) {
        return call(NET_REQ_PREPARE, static_cast<int>(text.size()), 0, 0, stmt, 0, text);
    }
    Reply execute(const std::string& params) {
        // Here the body's length goes in e, while prepare and execute direct carry the length of
        // their text in w1.
        return call(NET_REQ_EXECUTE, 0, NET_ROW_BLOCK_SIZE, -1, stmt, static_cast<std::int32_t>(params.size()), params);
    }
    // One put-data piece; id goes in front of the data of a following piece.
    Reply put(int flags, const std::string& data, const std::string& id = "") {
        // e counts the data alone. The server reads 8 id bytes ahead of them whenever the first
        // flag is missing, so such a piece must bring an id, or its data would be taken for one.
        return call(NET_REQ_PUT_DATA, flags, 0, 0, stmt, static_cast<std::int32_t>(data.size()), id + data);
    }
    // One get-data piece of the value whose row header is ref.
    Reply get(const std::string& ref, std::int32_t offset, std::int32_t wanted) {
        // The offset travels as two 16-bit halves that the server joins. From the row header the
        // request takes bytes 0 to 7, the value's id, and 12 to 19, the table's id, leaving out
        // the length between them.
        return call(NET_REQ_GET_DATA, 1, netHighWord(offset), netLowWord(offset), stmt, wanted,
                    ref.substr(0, 8) + ref.substr(12, 8));
    }

    // The value of the one column of the first row of SELECT TXT FROM L
    // WHERE ID = id, as the reply row carries it.
    std::string fetchedValue(int id) {
        // The select also entitles the statement to the value: get data serves only values found
        // in the rows the statement last delivered. Call this before get, on the same statement.
        Reply r = direct("SELECT TXT FROM L WHERE ID = " + std::to_string(id));
        EXPECT_TRUE(r.h.code == 0 || r.h.code == ERR_NO_MORE_REC) << r.e.text;
        const std::size_t at = static_cast<std::size_t>(r.h.a);
        // Four bytes of block head and the column's 2-byte word must be there before they are
        // read. The empty string returned here then fails the callers' check for 20 bytes.
        if (r.body.size() < at + 6) {
            ADD_FAILURE() << "no row: code " << r.h.code << " " << r.e.text;
            return "";
        }
        const auto* b = reinterpret_cast<const unsigned char*>(r.body.data()) + at;
        EXPECT_EQ(leGet16(b + 2), 1) << "one row";
        const std::size_t row = at + 4 + (b[0] == 7 ? 8 : 0);   // past the row id
        const std::uint16_t tc = leGet16(reinterpret_cast<const unsigned char*>(r.body.data()) + row);
        EXPECT_EQ(tc & VK_MASK, VK_BLOB);
        // The low 12 bits give the column's end, counted from the start of the row and so
        // including the 2-byte word itself. A stored value ends at 22, which leaves its 20-byte
        // header.
        const int end = tc & 0x0FFF;
        return r.body.substr(row + 2, static_cast<std::size_t>(end - 2));
    }

    // Stores value as the long parameter of INSERT INTO L VALUES (id, ?) in
    // pieces of the given sizes and executes the insert.
    void insertInPieces(int id, const std::string& value, const std::vector<std::size_t>& sizes) {
        // The prepare has to come first, as pieces are refused on a statement that is no insert or
        // update. An ASSERT that fails in this helper leaves only the helper; the calling test
        // goes on.
        ASSERT_EQ(prepare("INSERT INTO L VALUES (?, ?)").h.code, 0);
        std::string blob;
        std::size_t at = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // A single size gives one piece that is both first and last. Sizes {4096, 4096, 4096,
            // 4096, 3616} give a first piece, three next pieces and one that is next and last.
            const int flags = (i == 0 ? EX_PIECE_FIRST : EX_PIECE_NEXT) | (i + 1 == sizes.size() ? EX_PIECE_LAST : 0);
            Reply r = put(flags, value.substr(at, sizes[i]), blob);
            ASSERT_EQ(r.h.code, 0) << r.e.text;
            if (i == 0) {
                ASSERT_EQ(r.body.size(), 8u) << "the first piece names the new value";
                blob = r.body;
            } else {
                EXPECT_TRUE(r.body.empty()) << "a following piece's reply carries no id";
            }
            at += sizes[i];
        }
        // at is now the sum of the sizes and is sent as the value's length, so the sizes must add
        // up to value.size().
        Reply r = execute(paramBlock({{SDT_INT, int4(id)}, {-2, longRef(blob, static_cast<std::int32_t>(at))}}));
        ASSERT_EQ(r.h.code, 0) << r.e.text;
        EXPECT_EQ(r.h.c, 1);
    }
};

TEST_F(SvLong, PiecesStoreAValueThatInsertTakesAndGetDataReadsBack) {
    // Sent as pieces of 100, 50 and 200 bytes, so that the buffer is first made, then reused, then
    // replaced.
    const std::string value = alphabetRun(350, 0);
    ASSERT_EQ(prepare("INSERT INTO L VALUES (?, ?)").h.code, 0);
    Reply r = put(EX_PIECE_FIRST, value.substr(0, 100));
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    ASSERT_EQ(r.body.size(), 8u);
    EXPECT_EQ(std::memcmp(r.body.data(), st()->longValueId, 8), 0);
    EXPECT_GT(st()->longValueCbId, 0) << "the control id stays open between pieces";
    const std::string blob = r.body;
    ASSERT_NE(st()->pieceBuffer, nullptr);
    EXPECT_EQ(st()->pieceBuffer->capacity, 100);
    // Kept only to compare addresses. The third piece gets a new area, and the execute releases
    // the buffer altogether.
    const unsigned char* firstArea = st()->pieceBuffer->data;

    r = put(EX_PIECE_NEXT, value.substr(100, 50), blob);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(st()->pieceBuffer->data, firstArea) << "a smaller piece reuses the area";
    EXPECT_EQ(st()->pieceBuffer->capacity, 100);

    r = put(EX_PIECE_NEXT | EX_PIECE_LAST, value.substr(150), blob);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    // The new area fits the piece, 200 bytes, and not the 350 bytes sent so far: pieces are not
    // gathered in the buffer.
    EXPECT_EQ(st()->pieceBuffer->capacity, 200) << "a larger piece gets an area of its length";

    r = execute(paramBlock({{SDT_INT, int4(1)}, {-2, longRef(blob, 350)}}));
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.h.c, 1);
    EXPECT_EQ(st()->pieceBuffer, nullptr) << "the piece buffer goes with the request memory";

    const std::string ref = fetchedValue(1);
    // The header is the value's id in bytes 0 to 7, its length in 8 to 11 and the table's id in 12
    // to 19.
    ASSERT_EQ(ref.size(), 20u) << "a stored value travels as its header alone";
    EXPECT_EQ(leGet32(reinterpret_cast<const unsigned char*>(ref.data()) + 8), 350u);

    // Pieces from any offset: a the bytes sent, b the bytes that remained.
    struct Case {
        std::int32_t offset, wanted, a, b;
    } cases[] = {{0, 4096, 350, 350}, {0, 100, 100, 350}, {300, 100, 50, 50}, {349, 1, 1, 1}};
    // The first case asks for more than the value holds and gets 350 bytes; the third starts 50
    // bytes before the end, so both counts are 50; the last reads the final byte alone.
    for (const Case& c : cases) {
        r = get(ref, c.offset, c.wanted);
        ASSERT_EQ(r.h.code, 0) << c.offset << " " << r.e.text;
        EXPECT_EQ(r.h.a, c.a) << c.offset;
        EXPECT_EQ(r.h.b, c.b) << c.offset;
        EXPECT_EQ(r.body, value.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.a))) << c.offset;
    }
}

TEST_F(SvLong, AShortValueTravelsInlineInTheParameterBlock) {
    // The long column is not the row's last: the engine does not yet return
    // rows whose last stored column is a value kept inline.
    ASSERT_EQ(direct("CREATE TABLE LZ (ID INTEGER NOT NULL, TXT LONG VARCHAR, Z INTEGER)").h.code, 0);
    ASSERT_EQ(prepare("INSERT INTO LZ VALUES (?, ?, 1)").h.code, 0);
    // No piece is put beforehand. The reference has eight 0xFF bytes where a stored value's id
    // would be, and the 10 bytes of text follow it within the same parameter, making it 30 bytes
    // long.
    Reply r = execute(paramBlock({{SDT_INT, int4(5)}, {-2, longRef(std::string(8, '\xFF'), 10) + "short text"}}));
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.h.c, 1);
    r = direct("SELECT TXT FROM LZ WHERE ID = 5");
    const std::size_t at = static_cast<std::size_t>(r.h.a);
    ASSERT_GE(r.body.size(), at + 4);
    const auto* b = reinterpret_cast<const unsigned char*>(r.body.data()) + at;
    ASSERT_EQ(leGet16(b + 2), 1);
    const std::size_t row = at + 4 + (b[0] == 7 ? 8 : 0);
    const std::uint16_t tc = leGet16(reinterpret_cast<const unsigned char*>(r.body.data()) + row);
    EXPECT_EQ(tc & VK_MASK, VK_BLOB);
    // Skips the column's 2-byte word and the 20-byte header to reach the text.
    EXPECT_EQ(r.body.substr(row + 2 + 20, 10), "short text") << "the data follow the reference";
}

TEST_F(SvLong, TwoStoredValuesInOneExecution) {
    ASSERT_EQ(direct("CREATE TABLE L2 (ID INTEGER NOT NULL, A LONG VARCHAR, B LONG VARCHAR, Z INTEGER)").h.code, 0);
    ASSERT_EQ(prepare("INSERT INTO L2 VALUES (?, ?, ?, 1)").h.code, 0);
    // Both are longer than the 4096 bytes asked for at a time below, so neither can be read back
    // with a single request.
    const std::string a = alphabetRun(5000, 1), b = alphabetRun(6000, 2);
    Reply r = put(EX_PIECE_FIRST | EX_PIECE_LAST, a);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    // Copied before the next put overwrites r. Starting a second value must leave the first one
    // usable, since the execute names both.
    const std::string idA = r.body;
    r = put(EX_PIECE_FIRST | EX_PIECE_LAST, b);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    const std::string idB = r.body;
    r = execute(paramBlock({{SDT_INT, int4(1)}, {-2, longRef(idA, 5000)}, {-2, longRef(idB, 6000)}}));
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.h.c, 1);
    // Each reads back whole.
    for (const auto& [column, value] : {std::pair<std::string, std::string>{"A", a}, {"B", b}}) {
        // Each column is selected and read to its end before the next select, which replaces the
        // delivered rows and with them the values this statement may read.
        r = direct("SELECT " + column + " FROM L2 WHERE ID = 1");
        const std::size_t at = static_cast<std::size_t>(r.h.a);
        ASSERT_GE(r.body.size(), at + 26) << column;
        const auto* rb = reinterpret_cast<const unsigned char*>(r.body.data()) + at;
        const std::size_t row = at + 4 + (rb[0] == 7 ? 8 : 0) + 2;
        const std::string ref = r.body.substr(row, 20);
        std::string back;
        while (back.size() < value.size()) {
            Reply g = get(ref, static_cast<std::int32_t>(back.size()), 4096);
            ASSERT_EQ(g.h.code, 0) << g.e.text;
            // An empty piece would leave back.size() unchanged and the loop would never end.
            ASSERT_GT(g.h.a, 0);
            back += g.body;
        }
        EXPECT_EQ(back, value) << column;
    }
    // The values of a control that was settled are named by no later execution.
    ASSERT_EQ(prepare("INSERT INTO L2 VALUES (?, ?, ?, 1)").h.code, 0);
    // A fresh, valid value for the second column, so that the refusal below can come only from
    // idA.
    r = put(EX_PIECE_FIRST | EX_PIECE_LAST, "new");
    ASSERT_EQ(r.h.code, 0);
    r = execute(paramBlock({{SDT_INT, int4(2)}, {-2, longRef(idA, 5000)}, {-2, longRef(r.body, 3)}}));
    EXPECT_GE(r.h.code, 100) << "an earlier value is refused";
}

TEST_F(SvLong, AValueLargerThanAFrameRoundTripsInPieces) {
    const std::string value = alphabetRun(20000, 3);
    insertInPieces(2, value, {4096, 4096, 4096, 4096, 3616});
    const std::string ref = fetchedValue(2);
    ASSERT_EQ(ref.size(), 20u);
    std::string back;
    while (back.size() < value.size()) {
        Reply r = get(ref, static_cast<std::int32_t>(back.size()), 4096);
        ASSERT_EQ(r.h.code, 0) << r.e.text;
        ASSERT_GT(r.h.a, 0);
        // b counts what remained from the offset on, this piece included: 20000 at first, then
        // 15904 after a piece of 4096.
        EXPECT_EQ(r.h.b, static_cast<std::int32_t>(value.size() - back.size()));
        back += r.body;
    }
    EXPECT_EQ(back, value);
    // Past the end nothing comes.
    Reply r = get(ref, 20000, 10);
    // An offset equal to the length is no error; a warning is accepted as well as 0.
    EXPECT_LT(r.h.code, 100) << r.e.text;
    EXPECT_EQ(r.h.a, 0);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(SvLong, PutDataOnAStatementThatIsNoInsertOrUpdateIsRefused) {
    ASSERT_EQ(prepare("SELECT TXT FROM L").h.code, 0);
    Reply r = put(EX_PIECE_FIRST, "abc");
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    EXPECT_TRUE(r.body.empty()) << "no id after a refusal";
    // The refusal came before any long-value control was opened, so nothing is left to settle.
    EXPECT_EQ(st()->longValueCbId, 0);
    // Nor before any prepare.
    r = call(NET_REQ_ALLOC_STMT);
    ASSERT_EQ(r.h.code, 0);
    // From here on put and st() use the new statement, which has nothing prepared.
    stmt = r.h.a;
    EXPECT_EQ(put(EX_PIECE_FIRST, "abc").h.code, ERR_SQL_INTERNAL);
}

TEST_F(SvLong, PiecesThatNameAnotherValueOrAreMalformedAreRefused) {
    ASSERT_EQ(prepare("INSERT INTO L VALUES (?, ?)").h.code, 0);
    Reply r = put(EX_PIECE_FIRST, "first");
    ASSERT_EQ(r.h.code, 0);
    std::string other = r.body;
    // One flipped bit makes an id that is well formed but is not the one this statement's first
    // piece was given.
    other[0] = static_cast<char>(other[0] ^ 1);
    struct Case {
        const char* what;
        int flags;
        std::string data;
        std::string id;
        int code;
    } cases[] = {
        {"another value's id", EX_PIECE_NEXT, "x", other, ERR_BLOB_INV_ID},
        {"no piece position", 0, "x", r.body, ERR_BLOB_INV_OPT},
        {"first and next at once", EX_PIECE_FIRST | EX_PIECE_NEXT, "x", "", ERR_BLOB_INV_OPT},
        {"unknown flag", EX_PIECE_NEXT | 0x40, "x", r.body, ERR_BLOB_INV_OPT},
    };
    // None of these refusals ends the session, so the cases run one after another on the same
    // statement. The case with the first flag sends no id because the server would read none.
    for (const Case& c : cases) {
        Reply x = put(c.flags, c.data, c.id);
        EXPECT_EQ(x.h.code, c.code) << c.what;
        EXPECT_TRUE(x.body.empty()) << c.what;
    }
    // Lengths the server does not take, refused before the body is read.
    EXPECT_EQ(call(NET_REQ_PUT_DATA, EX_PIECE_FIRST, 0, 0, stmt, -1).h.code, ERR_SQL_INTERNAL);
    // The largest piece length itself is accepted; one byte more is refused.
    EXPECT_EQ(call(NET_REQ_PUT_DATA, EX_PIECE_FIRST, 0, 0, stmt, SV_PUT_PIECE_MAX + 1).h.code, ERR_SQL_INTERNAL);
    // A statement id that names no statement.
    EXPECT_EQ(call(NET_REQ_PUT_DATA, EX_PIECE_FIRST, 0, 0, 47, 1, "x").h.code, ERR_SQL_INTERNAL);
}

TEST_F(SvLong, ABodyShorterThanTheHeaderSaysIsNotAnswered) {
    ASSERT_EQ(prepare("INSERT INTO L VALUES (?, ?)").h.code, 0);
    // The header announces 100 bytes but only 10 follow, so the server runs out of body while
    // reading the piece.
    Reply r = call(NET_REQ_PUT_DATA, EX_PIECE_FIRST, 0, 0, stmt, 100, std::string(10, 'x'));
    EXPECT_TRUE(r.none);
    EXPECT_EQ(mb.sessionEnded, 1);
    mb.sessionEnded = 0;   // the fixture still logs the session out
}

TEST_F(SvLong, GetDataRefusalsAndEngineErrors) {
    const std::string value = alphabetRun(500, 7);
    insertInPieces(3, value, {500});
    const std::string ref = fetchedValue(3);
    ASSERT_EQ(ref.size(), 20u);
    // These three fail the range checks on length and offset, which come before the search of the
    // delivered rows.
    EXPECT_EQ(get(ref, 0, -1).h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(get(ref, 0, SV_PUT_PIECE_MAX + 1).h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(get(ref, -5, 10).h.code, ERR_SQL_INTERNAL);
    // Only a value of the rows the statement delivered is read: another id,
    // or the same id under another table, is refused before the engine.
    std::string bad = ref;
    bad[7] = static_cast<char>(0x0F);
    std::string otherTable = ref;
    // Byte 19 is the last byte of the table's id. The value's id still matches, so this case shows
    // that both ids are compared.
    otherTable[19] = static_cast<char>(otherTable[19] ^ 0x01);
    for (const std::string& id : {bad, otherTable}) {
        Reply r = get(id, 0, 100);
        EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
        EXPECT_EQ(r.h.a, 0);
        EXPECT_TRUE(r.body.empty());
    }
    // The statement is still good for the next piece.
    Reply r = get(ref, 0, 100);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.body, value.substr(0, 100));
    // Once the statement has delivered another row, the first value is no
    // longer its to read.
    insertInPieces(4, alphabetRun(300, 9), {300});
    const std::string second = fetchedValue(4);
    ASSERT_EQ(second.size(), 20u);
    // The value is still stored in row 3. It is refused only because the statement's delivered
    // rows now hold row 4.
    EXPECT_EQ(get(ref, 0, 100).h.code, ERR_SQL_INTERNAL);
    r = get(second, 0, 10);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(r.body, alphabetRun(300, 9).substr(0, 10));
}

}  // namespace
