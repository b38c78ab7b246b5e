// Connection options against the scripted peer: every option of the table
// set and read (kept locally, sent, refused, allowed before connecting), the
// answer of option 108, the text and value-pair options, engine refusals
// and the verbose error text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cli/api/apiopt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

// Drives SQLSetConnectOption and SQLGetConnectOption through their public entry points while a
// peer answers with prepared replies. A test adds a reply before a call that should send, makes
// the call, then checks the return code, the handle's lastCode, the request that left and the
// CDCB's fields. Requests are counted by t.sent() and looked up from index 0. Connecting has
// already used indexes 0 to 2, so the first request a connected test causes has index 3. Replies
// must match the requests in number and order, or a later call would read the wrong one.
constexpr std::int32_t kSession = 6;

// Gives a test its own peer environment and a handle already connected with session number
// kSession. The CDCB is looked up through the handle, so tests can read or plant its fields
// directly.
struct Connected : ::testing::Test {
    void SetUp() override { h = t.connected(kSession); }
    CDCB* c() const { return TuPeerEnv::cdcb(h); }
    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
};

// Fetches the error through SQLError with null environment and statement handles, which selects
// the connection's own error. The buffers start zeroed and the return code is not looked at, so
// without an error the text is empty and the native code 0.
std::string errorMessage(HDBC h, SDWORD* native = nullptr) {
    UCHAR state[6] = {};
    UCHAR msg[512] = {};
    SDWORD n = 0;
    SWORD len = 0;
    SQLError(SQL_NULL_HENV, h, SQL_NULL_HSTMT, state, &n, msg, sizeof msg, &len);
    if (native != nullptr) *native = n;
    return reinterpret_cast<char*>(msg);
}

using Probe = std::function<int(const CDCB*)>;

// Runs the table top to bottom on one connection, so a row sees what the rows above it left. After
// 102=1 is accepted, the refused 102=2 must still find autocommit at 1, and the refused 1110=12
// must still find dateIn at 3.
TEST_F(Connected, SetEveryOption) {
    struct Case {
        int option;
        std::uint32_t value;
        int code;
        bool sends;
        std::int32_t value1;  // of a refusal
        Probe probe;          // the CDCB's part afterwards
        int want;
    };
    const Probe autocommit = [](const CDCB* x) { return x->autocommit; };
    const Probe dateIn = [](const CDCB* x) { return x->dateIn; };
    // In the 1405 rows the lowest nibble is the first format word. 0x1B07 gives dateIn 7, dateOut
    // 0, timeIn 11 and timeOut 1, which the probe reassembles in the opposite order as 0x70B1.
    // 0x00B0 is refused because dateOut would be 11 (limit 10), and 0xC000 because timeOut would
    // be 12 (limit 11).
    const Case cases[] = {
        {101, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 101, nullptr, 0},
        {102, 0, 0, true, 0, autocommit, 0},
        {102, 1, 0, true, 0, autocommit, 1},
        {102, 2, ERR_INV_ARG_VAL, false, 2, autocommit, 1},
        {103, 30, 0, false, 0, [](const CDCB* x) { return x->loginTimeout; }, 30},
        {104, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 104, nullptr, 0},
        {105, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 105, nullptr, 0},
        {106, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 106, nullptr, 0},
        {107, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 107, nullptr, 0},
        {109, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 109, nullptr, 0},
        {110, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 110, nullptr, 0},
        {111, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 111, nullptr, 0},
        {112, 0, ERR_DRV_CONV_NOT_CAPABLE, false, 112, nullptr, 0},
        {108, 1, 0, true, 0, nullptr, 0},
        {108, 8, 0, true, 0, nullptr, 0},
        {108, 257, 0, true, 0, nullptr, 0},
        {108, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1105, 1, 0, true, 0, nullptr, 0},
        {1105, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1106, 0, 0, true, 0, nullptr, 0},
        {1106, 5, ERR_INV_ARG_VAL, false, 5, nullptr, 0},
        {1107, 0xFFFFFFFF, 0, true, 0, nullptr, 0},
        {1108, 7, 0, false, 0, nullptr, 0},
        {1110, 11, 0, true, 0, dateIn, 11},
        {1110, 3, 0, true, 0, dateIn, 3},
        {1110, 12, ERR_INV_ARG_VAL, false, 1110, dateIn, 3},
        {1111, 10, 0, true, 0, [](const CDCB* x) { return x->dateOut; }, 10},
        {1111, 11, ERR_INV_ARG_VAL, false, 1111, nullptr, 0},
        {1112, 12, 0, true, 0, [](const CDCB* x) { return x->timeIn; }, 12},
        {1112, 13, ERR_INV_ARG_VAL, false, 1112, nullptr, 0},
        {1113, 11, 0, true, 0, [](const CDCB* x) { return x->timeOut; }, 11},
        {1113, 12, ERR_INV_ARG_VAL, false, 1113, nullptr, 0},
        {1114, 0, ERR_OPTION_OUT_OF_RANGE, false, 1114, nullptr, 0},
        {1115, 0, ERR_OPTION_OUT_OF_RANGE, false, 1115, nullptr, 0},
        {1117, 0, ERR_OPTION_OUT_OF_RANGE, false, 1117, nullptr, 0},
        {1119, 1234, 0, true, 0, nullptr, 0},
        {1120, 2, 0, true, 0, nullptr, 0},
        {1120, 3, ERR_INV_ARG_VAL, false, 3, nullptr, 0},
        {1121, 0, 0, true, 0, nullptr, 0},
        {1121, 1, ERR_INV_ARG_VAL, false, 1121, nullptr, 0},
        {1122, 100, 0, true, 0, nullptr, 0},
        {1122, 101, ERR_INV_ARG_VAL, false, 1122, nullptr, 0},
        {1125, 1, 0, true, 0, nullptr, 0},
        {1125, 2, ERR_INV_ARG_VAL, false, 1125, nullptr, 0},
        {1126, 2, 0, true, 0, [](const CDCB* x) { return x->cursorCommit; }, 2},
        {1127, 1, 0, false, 0, [](const CDCB* x) { return x->opt1127; }, 1},
        {1127, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1401, 0x30, 0, true, 0, nullptr, 0},
        {1402, 2, 0, false, 0, [](const CDCB* x) { return x->connectMode; }, 2},
        {1402, 3, ERR_INV_ARG_VAL, false, 3, nullptr, 0},
        {1402, 0, 0, false, 0, [](const CDCB* x) { return x->connectMode; }, 0},
        {1403, 1, 0, false, 0, [](const CDCB* x) { return x->shutdownAtDisconnect; }, 1},
        {1403, 0, 0, false, 0, [](const CDCB* x) { return x->shutdownAtDisconnect; }, 0},
        {1403, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1404, 1, 0, false, 0, [](const CDCB* x) { return x->verbose; }, 1},
        {1404, 0, 0, false, 0, [](const CDCB* x) { return x->verbose; }, 0},
        {1404, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1405, 0x1B07, 0, true, 0, [](const CDCB* x) { return x->dateIn << 12 | x->dateOut << 8 | x->timeIn << 4 | x->timeOut; }, 0x70B1},
        {1405, 0x00B0, ERR_INV_ARG_VAL, false, 1405, nullptr, 0},
        {1405, 0xC000, ERR_INV_ARG_VAL, false, 1405, nullptr, 0},
        {1406, 1, 0, true, 0, nullptr, 0},
        {1406, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1407, 1, 0, true, 0, nullptr, 0},
        {1407, 2, ERR_INV_ARG_VAL, false, 2, nullptr, 0},
        {1408, 0, ERR_OPTION_OUT_OF_RANGE, false, 1408, nullptr, 0},
        {999, 0, ERR_OPTION_OUT_OF_RANGE, false, 999, nullptr, 0},
        {2000, 0, ERR_OPTION_OUT_OF_RANGE, false, 2000, nullptr, 0},
    };
    for (const Case& k : cases) {
        const std::string what = std::to_string(k.option) + "=" + std::to_string(k.value);
        // A reply is prepared only for a row that sends. One added for a local or refused row
        // would stay behind and answer a later row's request.
        if (k.sends) t.peer.add(tuReply(0));
        const std::size_t before = t.sent();
        const RETCODE ret = SQLSetConnectOption(h, static_cast<UWORD>(k.option), k.value);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, k.code) << what;
        EXPECT_EQ(ret, k.code == 0 ? SQL_SUCCESS : SQL_ERROR) << what;
        // This has to stop the test rather than just record a failure, because the next check
        // looks up the request at index before, which exists only if one was sent.
        ASSERT_EQ(t.sent(), before + (k.sends ? 1 : 0)) << what;
        if (k.sends) {
            // The value travels in the header as a signed 32-bit number, so 0xFFFFFFFF for option
            // 1107 is expected as -1. The body stays empty because a number needs no more room.
            EXPECT_EQ(t.request(before).header,
                      tuHeaderImage(14, k.option, 0, 0, kSession, static_cast<std::int32_t>(k.value)))
                << what;
            EXPECT_TRUE(t.request(before).body.empty()) << what;
        }
        // value1 tells which rule refused the call. A range refusal reports the value or the
        // option number, depending on the option's row: 102=2 reports 2, but 1110=12 reports 1110.
        // Options that cannot be set at all report their number.
        if (k.code != 0) {
            EXPECT_EQ(c()->err.blk.value1, k.value1) << what;
        }
        if (k.probe) {
            EXPECT_EQ(k.probe(c()), k.want) << what;
        }
    }
    // 1405 left the fifth and sixth words at 0.
    EXPECT_EQ(c()->format5, 0);
    EXPECT_EQ(c()->format6, 0);
}

// Checks where an answer comes from. Rows with reads set take it from the peer's reply, the others
// from the CDCB or from a refusal.
TEST_F(Connected, GetEveryOption) {
    struct Case {
        int option;
        bool reads;
        std::int32_t engine;  // the reply's a
        int code;
        std::int32_t want;
    };
    // These values are planted straight in the CDCB, without a set call, so a local get can return
    // them only by reading the field.
    c()->autocommit = 0;
    c()->loginTimeout = 17;
    c()->opt1127 = 1;
    c()->connectMode = 1;
    c()->shutdownAtDisconnect = 1;
    // The three 108 rows cover the translation of the engine's isolation answer: 0 is given to the
    // application as 8, while 1 and 2 both become 1.
    const Case cases[] = {
        {101, false, 0, 0, 0},
        {102, false, 0, 0, 0},
        {103, false, 0, 0, 17},
        {104, false, 0, ERR_DRV_CONV_NOT_CAPABLE, -1},
        {112, false, 0, ERR_DRV_CONV_NOT_CAPABLE, -1},
        {108, true, 0, 0, 8},
        {108, true, 1, 0, 1},
        {108, true, 2, 0, 1},
        {1105, true, 1, 0, 1},
        {1106, true, 0, 0, 0},
        {1107, true, 9, 0, 9},
        {1108, false, 0, 0, 0},
        {1110, true, 3, 0, 3},
        {1111, true, 4, 0, 4},
        {1112, true, 5, 0, 5},
        {1113, true, 6, 0, 6},
        {1114, true, 7, 0, 7},
        {1115, true, 8, 0, 8},
        {1117, true, 1, 0, 1},
        {1119, false, 0, ERR_OPTION_OUT_OF_RANGE, -1},
        {1120, true, 2, 0, 2},
        {1121, true, 0, 0, 0},
        {1122, true, 50, 0, 50},
        {1125, true, 1, 0, 1},
        {1126, false, 0, 0, 1},
        {1127, false, 0, 0, 1},
        {1401, false, 0, ERR_OPTION_OUT_OF_RANGE, -1},
        {1402, false, 0, 0, 1},
        {1403, false, 0, 0, 1},
        {1404, false, 0, ERR_OPTION_OUT_OF_RANGE, -1},
        {1405, true, 0x4321, 0, 0x4321},
        {1406, true, 1, 0, 1},
        {1407, false, 0, ERR_OPTION_OUT_OF_RANGE, -1},
        {1408, true, 1, 0, 1},
        {999, false, 0, ERR_OPTION_OUT_OF_RANGE, -1},
    };
    for (const Case& k : cases) {
        const std::string what = std::to_string(k.option);
        if (k.reads) t.peer.add(tuReply(0, 0, k.engine));
        const std::size_t before = t.sent();
        // The start value of -1 shows whether the output was written. Refused rows want -1 back,
        // which proves that a failing get leaves the application's variable alone.
        SDWORD v = -1;
        const RETCODE ret = SQLGetConnectOption(h, static_cast<UWORD>(k.option), &v);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, k.code) << what;
        EXPECT_EQ(ret, k.code == 0 ? SQL_SUCCESS : SQL_ERROR) << what;
        EXPECT_EQ(v, k.want) << what;
        ASSERT_EQ(t.sent(), before + (k.reads ? 1 : 0)) << what;
        if (k.reads) {
            // A read carries the option number but no value, so the last header field is 0.
            EXPECT_EQ(t.request(before).header, tuHeaderImage(15, k.option, 0, 0, kSession, 0)) << what;
        }
    }
    // Cursor commit behaviour 2 reads back as 2.
    c()->cursorCommit = 2;
    SDWORD v = 0;
    EXPECT_EQ(SQLGetConnectOption(h, 1126, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 2);
    // A null out is not written.
    EXPECT_EQ(SQLGetConnectOption(h, 102, nullptr), SQL_SUCCESS);
}

// Uses a handle that was allocated but not connected, so the fixture does not fit here.
TEST(Options, AllowedBeforeConnecting) {
    TuPeerEnv t;
    HDBC h = t.alloc();
    struct Case {
        int option;
        std::uint32_t value;
        int code;
    };
    // The first three options can be set early. Option 1404 is kept locally too, yet it is refused
    // until the connection is open. Unknown option 999 answers with the connection error instead
    // of the unknown-option code, so the connection check comes before that refusal.
    const Case cases[] = {
        {103, 9, 0},
        {1402, 1, 0},
        {1403, 1, 0},
        {102, 0, ERR_SESSION_UNCONNECTED},
        {1404, 1, ERR_SESSION_UNCONNECTED},
        {1110, 3, ERR_SESSION_UNCONNECTED},
        {999, 0, ERR_SESSION_UNCONNECTED},
    };
    for (const Case& k : cases) {
        SQLSetConnectOption(h, static_cast<UWORD>(k.option), k.value);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, k.code) << k.option;
    }
    EXPECT_EQ(TuPeerEnv::cdcb(h)->loginTimeout, 9);
    // Reading an engine option needs a connection; a local one does not.
    SDWORD v = 0;
    EXPECT_EQ(SQLGetConnectOption(h, 1107, &v), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_SESSION_UNCONNECTED);
    EXPECT_EQ(SQLGetConnectOption(h, 103, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 9);
    // Neither the accepted nor the refused calls above may have reached the peer.
    EXPECT_EQ(t.sent(), 0u);
    // A null handle and an environment handle are both turned away as invalid before the option is
    // considered.
    EXPECT_EQ(SQLSetConnectOption(SQL_NULL_HDBC, 103, 1), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetConnectOption(t.henv, 103, &v), SQL_INVALID_HANDLE);
}

// Option 1123 carries a text as the request body: at most 79 characters,
// since the engine holds 80 bytes with the terminator.
TEST_F(Connected, TextOption) {
    // 79 characters is the longest text accepted. The header gives the length without the
    // terminator, and the body is exactly those 79 bytes.
    const std::string ok(79, 'x');
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetConnectOption(h, 1123, reinterpret_cast<UPTRWORD>(ok.c_str())), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), 4u);
    EXPECT_EQ(t.request(3).header, tuHeaderImage(14, 1123, 0, 0, kSession, 79));
    EXPECT_EQ(t.request(3).body, TuBytes(ok.begin(), ok.end()));

    // An empty text is not refused: the request still goes out, with length 0 and no body.
    const std::string empty;
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetConnectOption(h, 1123, reinterpret_cast<UPTRWORD>(empty.c_str())), SQL_SUCCESS);
    EXPECT_EQ(t.request(4).header, tuHeaderImage(14, 1123, 0, 0, kSession, 0));
    EXPECT_TRUE(t.request(4).body.empty());

    // One character over the limit, far over it, and a null address are refused alike.
    const std::string longer(80, 'y');
    const std::string huge(5000, 'z');
    for (const char* p : {longer.c_str(), huge.c_str(), static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(SQLSetConnectOption(h, 1123, reinterpret_cast<UPTRWORD>(p)), SQL_ERROR);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_INV_ARG_VAL);
    }
    // Three requests from connecting plus the two accepted texts make 5, so none of the three
    // refused ones was sent.
    EXPECT_EQ(t.sent(), 5u);

    // The answer: 80 bytes after the header, copied whole and terminated.
    TuPeerReply r = tuReply(0);
    // The peer sends 80 characters with no terminator among them, so the zero expected at out[79]
    // must be put there by the client, over the last 'q'.
    TuBytes text(80, 'q');
    r.pieces.push_back(text);
    t.peer.add(r);
    char out[80];
    // Filling the buffer first makes a byte that was not written show up as '#'.
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(SQLGetConnectOption(h, 1123, out), SQL_SUCCESS);
    EXPECT_EQ(std::string(out, 79), std::string(79, 'q'));
    EXPECT_EQ(out[79], '\0');
    // The connection stays in step: the next request reads its own reply.
    t.peer.add(tuReply(0, 0, 12));
    SDWORD v = 0;
    ASSERT_EQ(SQLGetConnectOption(h, 1107, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 12);
}

TEST_F(Connected, ValuePairOption) {
    // The first value is split into two 16-bit header words, 0x12345678 becoming 0x1234 and
    // 0x5678, and the second goes whole into the last field as 77.
    const std::int32_t pair[2] = {0x12345678, 77};
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLSetConnectOption(h, 1124, reinterpret_cast<UPTRWORD>(pair)), SQL_SUCCESS);
    EXPECT_EQ(t.request(3).header, tuHeaderImage(14, 1124, 0x1234, 0x5678, kSession, 77));
    // For this option the value is an address, so 0 is a null pointer and is refused without a
    // request.
    EXPECT_EQ(SQLSetConnectOption(h, 1124, 0), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_INV_ARG_VAL);
    // On a read the two values come back whole in the reply's own fields, so nothing has to be
    // joined and a negative first value survives.
    t.peer.add(tuReply(0, 0, -5, 99));
    std::int32_t out[2] = {};
    ASSERT_EQ(SQLGetConnectOption(h, 1124, out), SQL_SUCCESS);
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(out[1], 99);
}

// An engine refusal leaves the client's part undone and carries the
// engine's error; the verbose option adds the source position.
TEST_F(Connected, EngineRefusalAndVerboseErrors) {
    t.peer.add(tuErrorReply(1014, 321, "ciset.cpp", "cannot switch", 1105));
    EXPECT_EQ(SQLSetConnectOption(h, 102, 0), SQL_ERROR);
    // The CDCB's part is done after the engine agrees, so autocommit keeps its connected value of
    // 1.
    EXPECT_EQ(c()->autocommit, 1);
    SDWORD native = 0;
    std::string msg = errorMessage(h, &native);
    EXPECT_EQ(native, 1014);
    EXPECT_NE(msg.find("cannot switch"), std::string::npos) << msg;

    ASSERT_EQ(SQLSetConnectOption(h, 1404, 1), SQL_SUCCESS);
    // This value is refused by the client itself, so the error position names client code and not
    // the engine's source.
    EXPECT_EQ(SQLSetConnectOption(h, 102, 5), SQL_ERROR);
    msg = errorMessage(h, &native);
    EXPECT_EQ(native, ERR_INV_ARG_VAL);
    // rfind with position 0 succeeds only at the start, so this checks that the message begins
    // with the code's standard text.
    EXPECT_EQ(msg.rfind(utRetCode(ERR_INV_ARG_VAL), 0), 0u) << msg;
    EXPECT_NE(msg.find(" [apiscopt "), std::string::npos) << msg;
    // The last seven characters hold the three error values. The first is the refused 5, and the
    // other two are unused here.
    EXPECT_EQ(msg.substr(msg.size() - 7), "],5,0,0") << msg;
    // Three connecting requests plus the first autocommit request make 4. Setting 1404 and the
    // refused 102=5 added none.
    EXPECT_EQ(t.sent(), 4u);
}

// The reply carries a code above 20000 and ends the session, so both the handle and the CDCB must
// be marked lost.
TEST_F(Connected, SessionLostReplyAndTransportFailure) {
    TuPeerReply lost = tuErrorReply(20901, 5, "svcall", "gone");
    lost.sessionEnded = 1;
    t.peer.add(lost);
    EXPECT_EQ(SQLSetConnectOption(h, 1107, 3), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_LOST);
    EXPECT_EQ(c()->sessionId, API_SESSION_LOST);
    // Calls that need the connection now answer 25350 without a request.
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLSetConnectOption(h, 1107, 3), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_NET_OR_SERVER_FAILED);
    SDWORD v = 0;
    EXPECT_EQ(SQLGetConnectOption(h, 1107, &v), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_NET_OR_SERVER_FAILED);
    EXPECT_EQ(t.sent(), before);
}

// The peer delivers just 8 bytes of a reply. The call must fail, mark the connection lost, leave
// the message block no longer armed and report the network failure as the native error.
TEST_F(Connected, ShortReplyLosesTheConnection) {
    TuPeerReply cut;
    cut.pieces.push_back(TuBytes(8, 0));
    t.peer.add(cut);
    SDWORD v = 0;
    EXPECT_EQ(SQLGetConnectOption(h, 1107, &v), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_LOST);
    EXPECT_EQ(c()->msg->armed, 0);
    SDWORD native = 0;
    errorMessage(h, &native);
    EXPECT_EQ(native, ERR_NET_OR_SERVER_FAILED);
}

}  // namespace
