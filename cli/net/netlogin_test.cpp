// The login body: its image, the unpacker's bounds against short bodies and
// small outputs, and random bodies that must never read past their end.
#include "cli/net/netlogin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Returns exactly the bytes that netPackLogin counted, so the size of the result is the packed
// length and tests can compare whole images.
Bytes pack(const char* db, const char* user, const char* pwd, const char* client) {
    unsigned char body[NET_LOGIN_BODY_MAX];
    std::int16_t len = -1;
    EXPECT_EQ(netPackLogin(db, user, pwd, client, body, sizeof body, &len), 0);
    return Bytes(body, body + len);
}

TEST(NetLogin, PackedImages) {
    // One length byte per string plus the text gives 4 + 2 + 1 + 6 = 13 bytes; the empty password
    // still takes its length byte.
    EXPECT_EQ(pack("DB1", "U", "", "local"),
              (Bytes{3, 'D', 'B', '1', 1, 'U', 0, 5, 'l', 'o', 'c', 'a', 'l'}));
    // A null string packs like an empty one, so the receiver cannot tell the two apart.
    EXPECT_EQ(pack(nullptr, nullptr, nullptr, nullptr), (Bytes{0, 0, 0, 0}));
    // A 256-byte string travels as length 0 and nothing; 300 bytes as 44.
    std::string s256(256, 'a'), s300(300, 'b');
    EXPECT_EQ(pack(s256.c_str(), "", "", ""), (Bytes{0, 0, 0, 0}));
    Bytes b = pack(s300.c_str(), "", "", "");
    // 300 % 256 = 44: one length byte, 44 characters, then three zero length bytes for the empty
    // strings.
    ASSERT_EQ(b.size(), 1u + 44 + 3);
    EXPECT_EQ(b[0], 44);
    // The longest body fits NET_LOGIN_BODY_MAX.
    std::string s255(255, 'c');
    EXPECT_EQ(pack(s255.c_str(), s255.c_str(), s255.c_str(), s255.c_str()).size(),
              static_cast<std::size_t>(NET_LOGIN_BODY_MAX));
}

TEST(NetLogin, PackRefusesTooSmallBody) {
    unsigned char body[8];
    std::int16_t len = -1;
    // The name needs 1 + 8 = 9 bytes and the body has 8, so the room check fails before anything
    // is copied.
    EXPECT_EQ(netPackLogin("DATABASE", "", "", "", body, sizeof body, &len), ERR_NET_OVERFLOW);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(netPackLogin("", "", "", "", nullptr, 0, &len), ERR_NET_OVERFLOW);
    // An exact fit is accepted: 3 bytes for the name and one for each of the three empty strings
    // make 6.
    EXPECT_EQ(netPackLogin("DB", "", "", "", body, 6, &len), 0);
    EXPECT_EQ(len, 6);
}

// Four outputs of the same sizes as the fields of LoginBody. They start filled with 'Z', so a
// field that the unpacker leaves untouched or unterminated fails the string comparisons. Filling
// through this is sound only while the struct holds nothing but char arrays.
struct Out {
    char db[20], user[12], pwd[12], client[44];
    Out() {
        std::memset(this, 'Z', sizeof *this);
    }
    // The length is passed apart from the bytes, so a test can claim one that the vector does not
    // have, such as -5.
    int unpack(const Bytes& b, int length) {
        return netUnpackLogin({db, sizeof db}, {user, sizeof user}, {pwd, sizeof pwd}, {client, sizeof client},
                              b.data(), length);
    }
    int unpack(const Bytes& b) { return unpack(b, static_cast<int>(b.size())); }
};

TEST(NetLogin, UnpackRoundTripAndCutToFit) {
    Out o;
    EXPECT_EQ(o.unpack(pack("DB1", "SYSADM", "secret", "local")), 0);
    EXPECT_STREQ(o.db, "DB1");
    EXPECT_STREQ(o.user, "SYSADM");
    EXPECT_STREQ(o.pwd, "secret");
    EXPECT_STREQ(o.client, "local");

    // Longer than the outputs: 19, 11, 11 and 43 characters kept.
    std::string d(30, 'd'), u(30, 'u'), p(30, 'p'), c(60, 'c');
    Out big;
    EXPECT_EQ(big.unpack(pack(d.c_str(), u.c_str(), p.c_str(), c.c_str())), 0);
    EXPECT_EQ(std::string(big.db), d.substr(0, 19));
    EXPECT_EQ(std::string(big.user), u.substr(0, 11));
    EXPECT_EQ(std::string(big.pwd), p.substr(0, 11));
    EXPECT_EQ(std::string(big.client), c.substr(0, 43));

    // Outputs without room drop their strings; the rest still unpack.
    char user[4];
    Bytes b = pack("DB", "USER", "PW", "CL");
    // With 4 bytes of room, "USER" is cut to "USE" and its terminator. The unpacker still advances
    // by the full length byte, not by what it kept, so the strings behind a cut or dropped one
    // stay aligned. A null pointer drops its string even when the capacity is 5.
    EXPECT_EQ(netUnpackLogin({nullptr, 0}, {user, sizeof user}, {nullptr, 5}, {nullptr, 0}, b.data(),
                             static_cast<int>(b.size())),
              0);
    EXPECT_STREQ(user, "USE");
}

TEST(NetLogin, UnpackShortBodies) {
    // The full body is 4 + 2 + 3 + 6 = 15 bytes. A string cut short keeps the part that arrived:
    // at length 12 the client's length byte says 5, but only 2 bytes are left, giving "lo".
    const Bytes full = pack("DB1", "U", "PW", "local");
    struct Case {
        int length;
        const char* db;
        const char* user;
        const char* pwd;
        const char* client;
        int rc;
    } cases[] = {
        {0, "", "", "", "", ERR_NET_UNDERFLOW},
        {1, "", "", "", "", ERR_NET_UNDERFLOW},            // length byte 3, nothing behind it
        {3, "DB", "", "", "", ERR_NET_UNDERFLOW},          // cut inside the database name
        {4, "DB1", "", "", "", ERR_NET_UNDERFLOW},         // the user's length byte is missing
        {9, "DB1", "U", "PW", "", ERR_NET_UNDERFLOW},     // the client's length byte is missing
        {12, "DB1", "U", "PW", "lo", ERR_NET_UNDERFLOW},
        {static_cast<int>(full.size()), "DB1", "U", "PW", "local", 0},
        {-5, "", "", "", "", ERR_NET_UNDERFLOW},
    };
    for (const Case& c : cases) {
        // The body is copied into a buffer of exactly length bytes, so that a
        // read past it is caught by the sanitizers.
        Bytes exact(full.begin(), full.begin() + (c.length > 0 ? c.length : 0));
        Out o;
        EXPECT_EQ(o.unpack(exact, c.length), c.rc) << c.length;
        EXPECT_STREQ(o.db, c.db) << c.length;
        EXPECT_STREQ(o.user, c.user) << c.length;
        EXPECT_STREQ(o.pwd, c.pwd) << c.length;
        EXPECT_STREQ(o.client, c.client) << c.length;
    }
    Out o;
    // The outputs are emptied before the body is looked at, so even a null body replaces the 'Z'
    // fill with empty strings.
    EXPECT_EQ(netUnpackLogin({o.db, sizeof o.db}, {o.user, 12}, {o.pwd, 12}, {o.client, 44}, nullptr, 10),
              ERR_NET_UNDERFLOW);
    EXPECT_STREQ(o.db, "");
}

TEST(NetLogin, UnpackIntoALoginBody) {
    std::string d(30, 'd'), c(60, 'c');
    Bytes b = pack(d.c_str(), "SYSADM", "secret", c.c_str());
    LoginBody lb;
    std::memset(&lb, 'Z', sizeof lb);
    ASSERT_EQ(netUnpackLoginBody(&lb, b.data(), static_cast<int>(b.size())), 0);
    EXPECT_EQ(std::string(lb.database), d.substr(0, NET_ENGINE_DB_MAX));
    EXPECT_STREQ(lb.user, "SYSADM");
    EXPECT_STREQ(lb.password, "secret");
    EXPECT_EQ(std::string(lb.client), c.substr(0, NET_ENGINE_CLIENT_MAX));
    // The first length byte says 30 and only 2 bytes follow, so unpacking stops inside the
    // database name. The password from the previous call is gone all the same, because every field
    // is emptied first.
    EXPECT_EQ(netUnpackLoginBody(&lb, b.data(), 3), ERR_NET_UNDERFLOW);
    EXPECT_STREQ(lb.password, "");
    EXPECT_EQ(netUnpackLoginBody(nullptr, b.data(), 3), ERR_NET_UNDERFLOW);
}

TEST(NetLogin, ClearSecretClears) {
    char pwd[9] = "hunter22";
    netClearSecret(pwd, sizeof pwd);
    for (char ch : pwd) EXPECT_EQ(ch, 0);
    netClearSecret(nullptr, 4);
}

TEST(NetLogin, RandomBodiesNeverReadPastTheirEnd) {
    // The fixed seed repeats the same sequence of bodies on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(22);
    for (int round = 0; round < 4000; ++round) {
        int len = static_cast<int>(rng() % 80);
        // Small length bytes make well-formed prefixes common.
        Bytes body(static_cast<std::size_t>(len));
        for (auto& ch : body) ch = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 12 : rng());
        // Capacities run from 0 up to the sizes of LoginBody's fields (20, 12, 12, 44), so outputs
        // without room and cut strings both occur.
        std::vector<char> db(rng() % 21), user(rng() % 13), pwd(rng() % 13), client(rng() % 45);
        int rc = netUnpackLogin({db.data(), static_cast<int>(db.size())}, {user.data(), static_cast<int>(user.size())},
                                {pwd.data(), static_cast<int>(pwd.size())},
                                {client.data(), static_cast<int>(client.size())}, len ? body.data() : nullptr, len);
        // Either result is valid for random bytes: a body may happen to hold four complete
        // strings, and whatever follows them is ignored.
        ASSERT_TRUE(rc == 0 || rc == ERR_NET_UNDERFLOW);
        for (auto* v : {&db, &user, &pwd, &client}) {
            // An output of capacity 0 has no room for a terminator, so only the others are
            // searched for one, whichever code was returned.
            if (!v->empty()) {
                ASSERT_NE(std::memchr(v->data(), 0, v->size()), nullptr);
            }
        }
    }
}

}  // namespace
