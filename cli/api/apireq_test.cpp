// The request pattern under replies of any shape: whatever a reply holds,
// a call answers with a code, the block is disarmed, and the connection is
// either in step (the next request reads its own reply) or lost.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cli/api/apicmd.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "ut/src/uterrno.h"

namespace {

TuPeerReply randomReply(std::mt19937& rng) {
    static const int codes[] = {0, 1, 41, 99, 100, 6104, 9999, 10000, 10027, 19999, 20000, 25000, -1, 32767};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(codes)));
    std::uniform_int_distribution<int> any(-32768, 32767);
    const int i = pick(rng);
    const int code = i < static_cast<int>(std::size(codes)) ? codes[i] : any(rng);
    TuPeerReply r = tuReply(code, static_cast<std::uint16_t>(any(rng)), any(rng) * 65536 + any(rng), any(rng),
                            any(rng));
    std::uniform_int_distribution<int> len(0, 220);
    TuBytes extra(static_cast<std::size_t>(len(rng)));
    for (unsigned char& b : extra) b = static_cast<unsigned char>(rng());
    if (!extra.empty()) r.pieces.push_back(extra);
    if (code >= 20000 && (rng() & 1)) r.sessionEnded = 1;
    return r;
}

TEST(ApiRequest, RandomRepliesAreAnsweredSafely) {
    TuPeerEnv t;
    HDBC h = t.connected(3);
    std::mt19937 rng(34);
    for (int round = 0; round < 300; ++round) {
        CDCB* c = TuPeerEnv::cdcb(h);
        if (!apiSessionOpen(TuPeerEnv::dbc(h)->session)) {
            // A session the peer still holds for the lost connection ends first.
            if (c->msg->mul.session != nullptr) {
                t.peer.add(tuLogoutReply());
                netDisconnect(c->msg, 0, 0);
            }
            t.scriptLogin(3);
            ASSERT_EQ(t.connect(h, "DB1"), SQL_SUCCESS) << round;
            c = TuPeerEnv::cdcb(h);
        }
        t.peer.add(randomReply(rng));
        const int call = static_cast<int>(rng() % 5);
        RETCODE ret = SQL_SUCCESS;
        char text[80];
        std::int32_t pair[2];
        HSTMT hs = SQL_NULL_HSTMT;
        switch (call) {
        case 0:
            ret = SQLAllocStmt(h, &hs);
            if (hs != SQL_NULL_HSTMT) {
                const auto* s = static_cast<CCMD*>(hs);
                EXPECT_GE(s->stmtId, 0) << round;
                EXPECT_LE(s->stmtId, 47) << round;
            }
            break;
        case 1:
            ret = SQLGetConnectOption(h, 1123, text);
            break;
        case 2:
            ret = SQLGetConnectOption(h, 1124, pair);
            break;
        case 3:
            ret = SQLSetConnectOption(h, 1107, 4);
            break;
        default:
            ret = SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT);
            break;
        }
        EXPECT_TRUE(ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO || ret == SQL_ERROR ||
                    ret == SQL_NO_DATA_FOUND)
            << round << " " << ret;
        EXPECT_EQ(c->msg->armed, 0) << round;
        if (!apiSessionOpen(TuPeerEnv::dbc(h)->session)) continue;
        // Still connected: the next request is answered by its own reply.
        t.peer.add(tuReply(0, 0, 1234));
        SDWORD v = 0;
        ASSERT_EQ(SQLGetConnectOption(h, 1107, &v), SQL_SUCCESS) << round;
        EXPECT_EQ(v, 1234) << round;
    }
}

}  // namespace
