// Connect and disconnect through sqlCall on a catalog database: the version
// and body checks before any engine request, connect, start and their
// undoing on failure, the settings read from the configuration, the
// disconnect with and without shutdown, security with the group tree, and
// the password key as a setting of each database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/sca/scasec.h"
#include "sql/sv/svend.h"
#include "sql/sv/svsec.h"
#include "sql/sv/svsessfx_test.h"
#include "ut/src/utfunc.h"
#include "ut/src/utlike.h"

namespace {

// Renders exactly eight bytes, high half first, so the result is 16 digits with leading zeros
// kept: the byte 0x0e gives "0e". The caller must pass at least eight bytes.
std::string hex(const std::uint8_t* b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (int k = 0; k < 8; ++k) {
        out += d[b[k] >> 4];
        out += d[b[k] & 15];
    }
    return out;
}

// Searches the raw reply, so the text is found wherever it lies, in a text field or between binary
// words. An empty text counts as found in any reply that has bytes, so callers must leave it out.
bool holds(const std::vector<unsigned char>& bytes, const std::string& what) {
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

using SvConnect = SvSessionDb;

TEST_F(SvConnect, TheVersionAndTheBodyLengthAreCheckedBeforeAnyEngineRequest) {
    // 511 is one below SV_PROTOCOL_VERSION. The error record gives the expected version as its
    // first value and the received one as its second.
    SvReply r = login("ALICE", "", SV_CONNECT_RUNNING, 511);
    ASSERT_EQ(r.bytes.size(), 128u);
    EXPECT_EQ(r.h.code, ERR_VER_NOT_COMP);
    EXPECT_EQ(r.e.value1, 512);
    EXPECT_EQ(r.e.value2, 511);
    EXPECT_EQ(mb.sessionEnded, 1);
    EXPECT_EQ(ss->rb->code, 0) << "no engine request was made";
    // The lengths lie just outside the accepted range of 4 to 256, with zero and a negative value
    // besides. For 3 and 257 a body of that many bytes is really sent; for 0 and -5 none is.
    for (int w1 : {0, 3, 257, -5}) {
        SCOPED_TRACE(w1);
        // The refused login has ended the session, so each length gets a new one. Its request
        // block must start with code 0 for the check below to show that the engine was not asked.
        sviFreeDCB(ss);
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        mb.sessionEnded = 0;
        r = call(NET_REQ_CONNECT, w1, 0, 1, SV_PROTOCOL_VERSION, w1 > 0 ? std::string(static_cast<std::size_t>(w1), 'x') : "");
        EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
        EXPECT_EQ(mb.sessionEnded, 1);
        EXPECT_EQ(ss->rb->code, 0);
        // A refused body must still be taken out of the message block, or its bytes would remain
        // there in front of whatever is read next.
        EXPECT_EQ(netmulReadable(&mb), 0) << "the body was consumed";
    }
}

TEST_F(SvConnect, ASessionConnectsCommitsAndLeaves) {
    SvReply r = login("alice", "");
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    // A good login answers with 20 bytes, where the refused one above took 128 with its error
    // record.
    EXPECT_EQ(r.bytes.size(), 20u);
    EXPECT_EQ(r.h.a, ss->sessionId);
    EXPECT_GT(ss->engineSessionId, 0);
    // The name keeps the case it was given in and is padded with blanks to eight characters.
    EXPECT_EQ(user(), "alice   ");
    EXPECT_EQ(ss->userBlock->securitySwitch, 0);
    EXPECT_EQ(scaSysRow(ss, SCA_SYSSYNONYM)->nCol, 4) << "the session's own catalog rows";
    r = call(NET_REQ_COMMIT);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.bytes.size(), 20u) << "nothing to commit";
    r = call(NET_REQ_DISCONNECT);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.a, 0);
    EXPECT_EQ(mb.sessionEnded, 1);
}

// A logged-in session that ends without a logout lets its engine connection
// go with its end, once: a second login on it answers 909 without reaching
// the engine, a request of kind 21 answers 6102, and either ends the session
// with a disconnect; the end asked again does nothing more, and the next
// session connects.
TEST_F(SvConnect, ASessionEndedWithoutALogoutLetsTheEngineGoOnce) {
    for (bool secondLogin : {true, false}) {
        SCOPED_TRACE(secondLogin ? "a second login" : "kind 21");
        // The first pass uses the session the fixture made. The second finds the null pointer left
        // at the end of the first and needs a session of its own.
        if (ss == nullptr) {
            ASSERT_EQ(sviAllocDCB(&ss), 0);
        }
        mb.sessionEnded = 0;
        ASSERT_EQ(login("alice", "").h.code, 0);
        // There must be an engine connection here, otherwise finding it null after the failing
        // request would prove nothing.
        ASSERT_NE(ss->rb->act, nullptr);
        const SvReply r = secondLogin ? login("alice", "") : call(21);
        EXPECT_EQ(r.h.code, secondLogin ? ERR_CON_EXIST : ERR_INV_SV_FUNC);
        EXPECT_EQ(r.bytes.size(), 128u);
        EXPECT_EQ(mb.sessionEnded, 1);
        EXPECT_EQ(ss->rb->act, nullptr) << "the engine connection went with the session";
        EXPECT_EQ(ss->rb->code, RQ_DISCONNECT);
        EXPECT_EQ(ss->engineSessionId, 0);
        // The block still holds RQ_DISCONNECT from the first end. Clearing it makes a second
        // engine request visible, since that would set the code again.
        ss->rb->code = 0;
        EXPECT_EQ(svEndSession(ss), 0);
        EXPECT_EQ(ss->rb->code, 0) << "no engine request after the end";
        EXPECT_EQ(sviFreeDCB(ss), 0);
        ss = nullptr;
    }
}

TEST_F(SvConnect, FormatsAndTheCharacterSetCodeComeFromTheSection) {
    // A slot of 0 or more is an index into the session's formats; -1 means that the code is
    // compared with singleByte instead.
    struct Case {
        std::string line;
        int slot;
        int code;
    };
    // Quotes around a value make no difference, but letter case does: dd.mm.yyyy gives 10 with or
    // without them, DD.MM.YYYY gives 11. For DB_LCODE the value 0 sets singleByte to 1, while 1, 7
    // and a section without the key leave it 0.
    const std::vector<Case> cases = {
        {"DB_DAIFM = 'dd.mm.yyyy'", SDCB_FMT_DATE_IN, 10}, {"DB_DAIFM = dd.mm.yyyy", SDCB_FMT_DATE_IN, 10},
        {"DB_DAIFM = DD.MM.YYYY", SDCB_FMT_DATE_IN, 11},   {"DB_DAOFM = yyyy/mm/dd", SDCB_FMT_DATE_OUT, 6},
        {"DB_TMIFM = hh:mm:ss tt", SDCB_FMT_TIME_IN, 5},   {"DB_TMOFM = tt hh", SDCB_FMT_TIME_OUT, 11},
        {"DB_TMOFM = 'hh:mm'", SDCB_FMT_TIME_OUT, 2},      {"", SDCB_FMT_TIME_OUT, 1},
        {"DB_LCODE = 0", -1, 1},                           {"DB_LCODE = 7", -1, 0},
        {"DB_LCODE = 1", -1, 0},                           {"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        db.configure(c.line);
        // The settings are taken from the section at login, so each row needs a new session that
        // connects after the file was changed.
        endSession();
        mb.sessionEnded = 0;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        ASSERT_EQ(login("BOB", "").h.code, 0);
        if (c.slot >= 0)
            EXPECT_EQ(ss->formats[c.slot], c.code);
        else
            EXPECT_EQ(ss->singleByte, c.code);
    }
}

TEST_F(SvConnect, TheLikeRoutineFollowsTheRunningSession) {
    db.configure("DB_LCODE = 0");
    ASSERT_EQ(login("BOB", "").h.code, 0);
    ASSERT_EQ(ss->singleByte, 1);
    // A second session of the default code (it needs no database for an
    // option request).
    SDCB* other = nullptr;
    ASSERT_EQ(sviAllocDCB(&other), 0);
    UtLikeFn like = utGetLikeFn();
    ASSERT_NE(like, nullptr);
    // An underscore stands for one character. The two bytes are two characters to one routine but
    // can be a single one to the other, so the same pattern gives different answers.
    const char text[] = "\x82\xA0";
    const int sb = utLikeMatch(text, 2, "_", 1, 0);
    const int dbcs = utLikeMatchDbcs(text, 2, "_", 1, 0);
    ASSERT_NE(sb, dbcs) << "the sample tells the two routines apart";
    // The switching can be seen only if the installed function is neither of the two fixed
    // routines. If it is one of them, the calls below are skipped.
    if (like != utLikeMatch && like != utLikeMatchDbcs) {
        // The option request matters only because it runs for a session: the routine keeps
        // following that session when it is called directly afterwards. Going from ss to other and
        // back to ss shows that the choice is made anew for each request, not just once.
        call(NET_REQ_GET_CONNECT_OPTION, 1126);
        EXPECT_EQ(like(text, 2, "_", 1, 0), sb);
        call(NET_REQ_GET_CONNECT_OPTION, 1126, 0, 0, 0, "", other);
        EXPECT_EQ(like(text, 2, "_", 1, 0), dbcs);
        call(NET_REQ_GET_CONNECT_OPTION, 1126);
        EXPECT_EQ(like(text, 2, "_", 1, 0), sb);
    }
    sviFreeDCB(other);
}

// Adds the security tables and three users to the connected database, so that logins are checked
// against stored passwords.
class SvSecured : public SvSessionDb {
protected:
    void SetUp() override {
        SvSessionDb::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this test
        // the set-up would go on without a usable database.
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
        // SYSADM gets eight blanks as its stored password in place of an encrypted one. The empty
        // password is accepted for it and "x" is not.
        addUser("SYSADM", nullptr, 1, 1, reinterpret_cast<const unsigned char*>("        "));
        addUser("ALICE", "secret", 0, 1);
        addUser("BOB", "secret12", 1, 1);
        ASSERT_EQ(commit(), 0) << where();
    }
};

TEST_F(SvSecured, PasswordsAreCheckedAndNeverComeBack) {
    struct Case {
        const char* user;
        const char* password;
        int code;
    };
    // An unknown user and a wrong password have different codes. For BOB the two characters after
    // secret12 are dropped before the comparison.
    const std::vector<Case> cases = {
        {"SYSADM", "", 0},         {"SYSADM", "x", ERR_CONN_INV_PWD}, {"ALICE", "secret", 0},
        {"ALICE", "wrongpw", ERR_CONN_INV_PWD}, {"NOBODY", "secret", ERR_CONN_INV_UID},
        {"BOB", "secret12XY", 0},  // only the first eight characters count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        endSession();
        mb.sessionEnded = 0;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        SvReply r = login(c.user, c.password);
        EXPECT_EQ(r.h.code, c.code) << r.e.text;
        // The empty password is left out because holds() would find it in any reply.
        if (c.password[0] != 0) {
            EXPECT_FALSE(holds(r.bytes, c.password));
        }
        if (c.code != 0) {
            EXPECT_EQ(mb.sessionEnded, 1);
            EXPECT_EQ(r.bytes.size(), 128u);
        } else {
            EXPECT_EQ(ss->userBlock->securitySwitch, 1);
            EXPECT_EQ(scaSysRow(ss, SCA_SYSAUTHGROUP)->nCol, 3) << "rows 14-18 are the session's";
        }
    }
}

TEST_F(SvSecured, TheGroupTreeFollowsMembershipsAndStopsAtACycle) {
    // The first name is the member and the second the group, so the tree runs from ALICE to G1 to
    // G2. G2 in turn belongs to G1 and ALICE, which are both above it already.
    addMember("ALICE", "G1");
    addMember("G1", "G2");
    addMember("G2", "G1");    // a cycle
    addMember("G2", "ALICE");
    ASSERT_EQ(commit(), 0);
    ASSERT_EQ(login("ALICE", "secret").h.code, 0);
    const GroupNode* root = ss->userBlock->groups;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->name, 8), "ALICE   ");
    const GroupNode* g1 = root->firstChild;
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(std::string(g1->name, 8), "G1      ");
    EXPECT_EQ(g1->nextSibling, nullptr);
    const GroupNode* g2 = g1->firstChild;
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(std::string(g2->name, 8), "G2      ");
    // G2's groups are listed but not followed again: both are on the path.
    std::vector<std::string> under;
    // Collects the names in list order and checks that each node is a leaf. A node that was
    // followed again would have children, and the tree would never end.
    for (const GroupNode* n = g2->firstChild; n != nullptr; n = n->nextSibling) {
        under.emplace_back(n->name, 8);
        EXPECT_EQ(n->firstChild, nullptr);
    }
    EXPECT_EQ(under, (std::vector<std::string>{"G1      ", "ALICE   "})) << "in scan order";
}

TEST_F(SvSecured, AStartWhoseCheckFailsShutsTheDatabaseDownAgain) {
    ASSERT_EQ(commit(), 0);
    // The fixture's database must be down before the loop, since the logins below are meant to
    // start it themselves.
    ASSERT_EQ(db.shutdown(), 0);
    released = true;
    struct Case {
        const char* user;
        const char* password;
        int code;
    };
    // The first login fails on its password. The second passes that check and is refused for want
    // of the right to start the database, which is a later step.
    for (const Case& c : {Case{"ALICE", "nope", ERR_CONN_INV_PWD}, Case{"ALICE", "secret", ERR_NO_START_PRI}}) {
        SCOPED_TRACE(c.code);
        endSession();
        mb.sessionEnded = 0;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
        // Mode 1 lies between SV_CONNECT_RUNNING (0) and SV_CONNECT_CREATE (2) and starts the
        // database as part of the login.
        SvReply r = login(c.user, c.password, 1);
        EXPECT_EQ(r.h.code, c.code);
        EXPECT_EQ(mb.sessionEnded, 1);
    }
    // The database is down: it starts again.
    ASSERT_EQ(db.start(false), 0) << db.rb().msgText;
    restarted();
}

TEST_F(SvSecured, AShutdownNeedsDbaAuthorityAndARefusalKeepsTheSession) {
    ASSERT_EQ(login("ALICE", "secret").h.code, 0);
    // The 1 in the second word asks for a shutdown; the same request with 0 there only ends the
    // session, as the last call of this test does.
    SvReply r = call(NET_REQ_DISCONNECT, 0, 1);
    EXPECT_EQ(r.h.code, ERR_NO_TERM_PRI);
    EXPECT_EQ(std::string(r.e.file, 8), "svdiscon");
    // The refusal must come before anything of the session is undone, because the commit below
    // still has to work on it.
    EXPECT_EQ(mb.sessionEnded, 0);
    EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0) << "still connected";
    r = call(NET_REQ_DISCONNECT);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(mb.sessionEnded, 1);
}

TEST_F(SvConnect, AShutdownEndsTheSessionWithWordTwo) {
    ASSERT_EQ(login("ANY", "").h.code, 0);
    SvReply r = call(NET_REQ_DISCONNECT, 0, 1);
    EXPECT_EQ(r.h.code, 0) << r.e.text;
    // The value is 2 after a shutdown, where a plain disconnect or a failed login leaves 1.
    EXPECT_EQ(mb.sessionEnded, 2);
    // The database is down: it starts again.
    ASSERT_EQ(db.start(false), 0) << db.rb().msgText;
    restarted();
}

// The password key: the default key's stored forms, the key's low bits
// ignored, and a key read for one database.
TEST_F(SvConnect, ThePasswordKeyIsASettingOfEachDatabase) {
    struct Case {
        std::string section;
        const char* password;
        const char* stored;
    };
    // TORBEK gives the same result as a section without a key, and so does UNSCDJ: T is 0x54 and U
    // 0x55, O is 0x4F and N 0x4E, and so on. The passwords secret12 and secret123456 have one
    // stored form because only eight characters enter the field.
    const std::vector<Case> cases = {
        {"", "", "407d87fd3efcbd78"},
        {"", "SECRET", "5aaba7480d9f8446"},
        {"", "secret12", "966aebc192c899a0"},
        {"", "secret123456", "966aebc192c899a0"},
        {"DB_PWKEY = TORBEK", "SECRET", "5aaba7480d9f8446"},
        {"DB_PWKEY = UNSCDJ", "SECRET", "5aaba7480d9f8446"},   // each key byte's low bit flipped
        {"DB_PWKEY = KEY2", "SECRET", "cf457443de634073"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + " " + c.password);
        db.configure(c.section);
        // A zeroed control block is enough here: the key is read into it and used from it without
        // a login.
        SDCB t{};
        ASSERT_EQ(svReadPasswordKey(&t, db.name().c_str()), 0);
        std::uint8_t field[8], out[8];
        secPasswordField(c.password, static_cast<int>(std::strlen(c.password)), field);
        secEncryptBlock(&t, field, out);
        EXPECT_EQ(hex(out), c.stored);
    }
    // The key has ten characters. Unlike a password, which is cut to eight, a key that is too long
    // is refused.
    db.configure("DB_PWKEY = TOOLONGKEY");
    SDCB t{};
    EXPECT_EQ(svReadPasswordKey(&t, db.name().c_str()), ERR_INV_INI_PAR);
    // A second database's section keeps its own key.
    db.configure("DB_PWKEY = KEY2");
    db.addSection("OTHERDB");
    // Both keys are read before either is used. If the key were shared between sessions, the
    // second read would replace KEY2 and the first result below would be wrong.
    SDCB a{}, b{};
    ASSERT_EQ(svReadPasswordKey(&a, db.name().c_str()), 0);
    ASSERT_EQ(svReadPasswordKey(&b, "OTHERDB"), 0);
    std::uint8_t field[8], ea[8], eb[8];
    secPasswordField("SECRET", 6, field);
    secEncryptBlock(&a, field, ea);
    secEncryptBlock(&b, field, eb);
    EXPECT_EQ(hex(ea), "cf457443de634073");
    EXPECT_EQ(hex(eb), "5aaba7480d9f8446");
}

TEST_F(SvSecured, PasswordsStoredUnderAKeyNeedThatKey) {
    db.configure("DB_PWKEY = KEY2");
    const std::uint8_t key[8] = {'K', 'E', 'Y', '2', 0, 0, 0, 0};
    // The key must be set before addUser, which stores the password encrypted under the key the
    // session holds at that moment. The array is KEY2 filled up with zeros to eight bytes.
    secSetPasswordKeyValue(s, key);
    addUser("CAROL", "pw", 0, 0);
    ASSERT_EQ(commit(), 0);
    ASSERT_EQ(login("CAROL", "pw").h.code, 0);
    endSession();
    mb.sessionEnded = 0;
    // Only the setting changes; CAROL's stored password stays as it was written under KEY2. The
    // new session reads the section again and so compares with another key.
    db.configure("");
    ASSERT_EQ(sviAllocDCB(&ss), 0);
    EXPECT_EQ(login("CAROL", "pw").h.code, ERR_CONN_INV_PWD) << "the default key cannot check it";
    EXPECT_EQ(mb.sessionEnded, 1);
}

}  // namespace
