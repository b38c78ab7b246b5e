// Connections made through SQLConnect against the scripted in-process peer:
// the replies of a login and a logout, request images to compare with what
// the peer recorded, and an environment whose connection handles are logged
// out and freed when the test ends, leaving no session in the peer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/include/qvapi.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "cli/net/netmul.h"
#include "cli/odbc/odblk.h"
#include "testutil/tupeer.h"
#include "testutil/tutempdir.h"

// The six format words of a new engine session, packed as option 1405
// carries them (date input 11, date output 7, time input 12, time output 1).
constexpr std::int32_t TU_ENGINE_FORMATS = 0x1C7B;

// The 20 bytes of a request header.
inline TuBytes tuHeaderImage(int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t id = 0, std::int32_t e = 0) {
    TuBytes b(20);
    netEncodeRequestHeader(netRequestHeader(kind, w1, w2, w3, id, e), b.data());
    return b;
}

// The body of an in-process login.
inline TuBytes tuLoginBody(const char* db, const char* user, const char* password) {
    unsigned char body[NET_LOGIN_BODY_MAX];
    std::int16_t n = 0;
    netPackLogin(db, user, password, NET_LOCAL_CLIENT, body, sizeof body, &n);
    return TuBytes(body, body + n);
}

// A logout reply that ends the peer's session.
inline TuPeerReply tuLogoutReply() {
    TuPeerReply r = tuReply(0);
    r.sessionEnded = 1;
    return r;
}

class TuPeerEnv {
public:
    TuPeerEnv() {
        EXPECT_TRUE(peer.ok()) << peer.path();
        EXPECT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    }
    ~TuPeerEnv() {
        for (HDBC h : dbcs) {
            if (apiSessionOpen(dbc(h)->session)) {
                peer.add(tuLogoutReply());
                SQLDisconnect(h);
            }
        }
        // Sessions that a lost connection left in the peer.
        for (HDBC h : dbcs) endSession(dbc(h)->cdcb);
        for (CDCB* s = env()->spares; s != nullptr; s = s->nextSpare) endSession(s);
        for (HDBC h : dbcs) {
            dbc(h)->session = API_SESSION_NONE;
            EXPECT_EQ(SQLFreeConnect(h), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
        EXPECT_EQ(netmulLiveSessions(), 0);
    }
    TuPeerEnv(const TuPeerEnv&) = delete;
    TuPeerEnv& operator=(const TuPeerEnv&) = delete;

    HDBC alloc() {
        HDBC h = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocConnect(henv, &h), SQL_SUCCESS);
        dbcs.push_back(h);
        return h;
    }
    static HdbcBlock* dbc(HDBC h) { return static_cast<HdbcBlock*>(h); }
    static CDCB* cdcb(HDBC h) { return dbc(h)->cdcb; }
    EnvRecord* env() const { return static_cast<HenvBlock*>(henv)->env; }

    // The replies of a login with nothing configured: the login, the
    // engine's format word, the format word sent back.
    void scriptLogin(std::int32_t session, std::int32_t formats = TU_ENGINE_FORMATS) {
        peer.add(tuReply(0, 0, session));
        peer.add(tuReply(0, 0, formats));
        peer.add(tuReply(0));
    }

    RETCODE connect(HDBC h, const char* db, const char* user = "U", const char* password = "") {
        auto* d = reinterpret_cast<UCHAR*>(const_cast<char*>(db));
        auto* u = reinterpret_cast<UCHAR*>(const_cast<char*>(user));
        auto* p = reinterpret_cast<UCHAR*>(const_cast<char*>(password));
        return SQLConnect(h, d, SQL_NTS, u, SQL_NTS, p, SQL_NTS);
    }

    // A handle connected as a plain login with session id session.
    HDBC connected(std::int32_t session, const char* db = "DB1", const char* user = "U", const char* password = "") {
        HDBC h = alloc();
        scriptLogin(session);
        EXPECT_EQ(connect(h, db, user, password), SQL_SUCCESS);
        return h;
    }

    std::size_t sent() const { return peer.requests().size(); }
    const TuPeerRequest& request(std::size_t i) const { return peer.requests().at(i); }

    TuWinDirScope win;
    ScriptedPeer peer;
    HENV henv = SQL_NULL_HENV;
    std::vector<HDBC> dbcs;

private:
    void endSession(CDCB* c) {
        if (c == nullptr || c->mark != CDCB_MARK || c->msg->mul.session == nullptr) return;
        peer.add(tuLogoutReply());
        netDisconnect(c->msg, 0, 0);
    }
};
