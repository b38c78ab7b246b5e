// Sessions of the server interface on a catalog database: requests through
// sqlCall as the in-process transport makes them, logins, and a double of
// the compile and execute steps that records every statement with the user
// it ran as, fails where a test says, and makes the catalog tables that the
// creation's statements would make (through the catalog's own routines).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "sql/sca/scacatfx_test.h"
#include "sql/sv/svconn.h"
#include "sql/sv/svhooks.h"
#include "sql/sv/svmain.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svisess.h"
#include "ut/src/uterrno.h"

struct SvReply {
    ReplyHeader h{};
    ErrorBlock e{};
    std::vector<unsigned char> bytes;
};

// What the double saw and how it answers.
struct SvExecDouble {
    struct Ran {
        std::string user;
        std::string text;
    };
    std::vector<Ran> ran;
    std::string failOn;          // a text whose compile fails with 6000
    int warnCode = 0;            // answered by every execute
    // Work the test does for a statement (making tables); its result.
    std::function<int(SCMD*, const std::string&)> work;
    // Statements whose trees are open cursors.
    std::vector<SCMD*> openCursors;
    std::vector<SCMD*> closed;
};
inline SvExecDouble& svDouble() {
    static SvExecDouble d;
    return d;
}

inline int svdPrepare(SCMD* st, const char* text, std::int32_t length) {
    SvExecDouble& d = svDouble();
    std::string t(text, static_cast<std::size_t>(length));
    d.ran.push_back({std::string(st->session->userName, 8), t});
    if (t == d.failOn) return 6000;
    st->rootNode = reinterpret_cast<ex_t*>(st);
    return d.work ? d.work(st, t) : 0;
}
inline int svdExecute(SCMD*, std::int32_t*) { return svDouble().warnCode; }
inline int svdClose(SCMD* st, ex_t*) {
    svDouble().closed.push_back(st);
    return 0;
}
inline int svdCursorOpen(SCMD* st, const ex_t*) {
    for (SCMD* c : svDouble().openCursors)
        if (c == st) return 1;
    return 0;
}

// One catalog database and a session of the server interface beside the
// fixture's own.
class SvSessionDb : public ScaCatalogDb {
protected:
    explicit SvSessionDb(std::string name = "CATDB", const std::string& extra = "") : ScaCatalogDb(std::move(name), extra) {}

    MessageBlock mb{};
    SDCB* ss = nullptr;
    // The engine takes one connection at a time: the fixture's own gives
    // way before the session logs in, and comes back at the end.
    bool released = false;

    void SetUp() override {
        ScaCatalogDb::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(commit(), 0) << where();
        // The database outlives the fixture's connection giving way.
        db.act()->dbm->multiUser = 1;
        installDouble();
        netInitBlock(&mb);
        mb.mode = NET_MODE_IN_PROCESS;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
    }
    void TearDown() override {
        endSession();
        if (released) {
            // Back on the fixture's block, so that the database is shut
            // down with it; started again when the test shut it down.
            if (db.connect(db.rb(), "SYSTEM") != 0 && db.start(false) != 0) db.abandon();
            main.sdcb.rb = &db.rb();
            if (db.act() != nullptr) db.act()->dbm->multiUser = 0;
            released = false;
        }
        sviSetExecEntries(SviExecEntries{});
        svSetSessionHooks(SvSessionHooks{});
        ScaCatalogDb::TearDown();
    }
    static void installDouble() {
        svDouble() = SvExecDouble{};
        sviSetExecEntries(SviExecEntries{svdPrepare, svdExecute, nullptr, nullptr, svdClose, nullptr, nullptr});
        svSetSessionHooks(SvSessionHooks{nullptr, nullptr, nullptr, svdCursorOpen});
    }
    // Commits the fixture's work and lets its connection go.
    void release() {
        if (released || main.heap == nullptr) return;   // no fixture connection to give way
        ASSERT_EQ(commit(), 0) << where();
        ASSERT_EQ(db.call(RQ_DISCONNECT), 0) << where();
        released = true;
    }
    // The fixture's connection is back after the test started the database
    // on its block.
    void restarted() {
        released = false;
        main.sdcb.rb = &db.rb();
        db.act()->dbm->multiUser = 1;
    }
    // Leaves the database (when still connected) and frees the block.
    void endSession() {
        if (ss == nullptr) return;
        if (ss->engineSessionId > 0 && mb.sessionEnded == 0) call(NET_REQ_DISCONNECT);
        sviFreeDCB(ss);
        ss = nullptr;
    }

    SvReply call(int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t e = 0, const std::string& body = "",
                 SDCB* on = nullptr) {
        RequestHeader h = netRequestHeader(kind, w1, w2, w3, 0, e);
        netmulPut(&mb, &h, nullptr, sizeof h);
        if (!body.empty()) netmulPut(&mb, body.data(), nullptr, static_cast<std::int32_t>(body.size()));
        netmulTurn(&mb);
        RequestHeader got{};
        EXPECT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
        EXPECT_EQ(sqlCall(on != nullptr ? on : ss, &mb, &got), 0);
        SvReply r;
        r.bytes.resize(static_cast<std::size_t>(netmulReadable(&mb)));
        if (!r.bytes.empty()) netmulGet(&mb, r.bytes.data(), nullptr, static_cast<std::int32_t>(r.bytes.size()));
        if (r.bytes.size() >= 20) r.h = netDecodeReplyHeader(r.bytes.data());
        if (r.bytes.size() >= 128) r.e = netDecodeErrorBlock(r.bytes.data() + 20);
        return r;
    }
    // Request kind 10 for the fixture's database.
    SvReply login(const char* user, const char* password, int mode = SV_CONNECT_RUNNING,
                  std::int32_t version = SV_PROTOCOL_VERSION, SDCB* on = nullptr) {
        release();
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t len = 0;
        EXPECT_EQ(netPackLogin(db.name().c_str(), user, password, "tester", body, sizeof body, &len), 0);
        return call(NET_REQ_CONNECT, len, mode, NET_LOGIN_IN_PROCESS, version,
                    std::string(reinterpret_cast<char*>(body), static_cast<std::size_t>(len)), on);
    }
    std::string user() const { return std::string(ss->userName, 8); }

    // The tables of the creation's first list, made in session on as its
    // statements would make them.
    void makeCatalogTablesOn(SDCB* on) {
        ASSERT_NE(createTable("SYSTEM", "SYSUSERFUNC",
                              {col("MODE", SDT_INT, 2, false), col("NUM_COL", SDT_INT, 2, false),
                               col("FILE_NAME", SDT_CHR, 18, false), col("FUNC_NAME", SDT_CHR, 18, false),
                               col("RETURN_TYPE", SDT_CHR, 14, false), col("PARAMETER", SDT_CHR, 112, false)},
                              on),
                  nullptr);
        createIndex("SYSTEM", "SYSUSERFUNC", "FUNC_NAME", {4}, true, on);
        ASSERT_NE(createTable("SYSTEM", "SYSDOMAIN",
                              {col("DOMAIN_NAME", SDT_CHR, 18, false), col("DOMAIN_OWNER", SDT_CHR, 8, false),
                               col("DATA_TYPE", SDT_INT, 2, false), col("TYPE_NAME", SDT_CHR, 18, false)},
                              on),
                  nullptr);
        createIndex("SYSTEM", "SYSDOMAIN", "DOMAIN_NAME", {1}, true, on);
        ASSERT_NE(createTable("SYSTEM", "SYSSYNONYM",
                              {col("SNAME", SDT_CHR, 18, false), col("OWNER", SDT_CHR, 8, false),
                               col("TV_NAME", SDT_CHR, 18, false), col("TV_OWNER", SDT_CHR, 8, false)},
                              on),
                  nullptr);
        createIndex("SYSTEM", "SYSSYNONYM", "SNAME", {1}, true, on);
    }
    // The security tables and SYSADM's row with the empty password, in on.
    void makeSecurityTablesOn(SDCB* on) {
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHUSER",
                              {col("USER_NAME", SDT_CHR, 8, false), col("PASSWORD", SDT_BIN, 8, false),
                               col("DBA", SDT_INT, 2, false), col("RESOURCE", SDT_INT, 2, false)},
                              on),
                  nullptr);
        createIndex("SYSTEM", "SYSAUTHUSER", "SSUID", {1}, true, on);
        for (const char* t : {"SYSAUTHTABLE", "SYSAUTHCOL", "SYSAUTHGROUP"})
            ASSERT_NE(createTable("SYSTEM", t, {col("A", SDT_CHR, 8, false)}, on), nullptr);
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHMEMBER", {col("MEMBER_NAME", SDT_CHR, 8, false), col("GROUP_NAME", SDT_CHR, 8, false)},
                              on),
                  nullptr);
        createIndex("SYSTEM", "SYSAUTHMEMBER", "SGUIDGID", {1, 2}, true, on);
        TableDesc* d = nullptr;
        ASSERT_EQ(tdcGet(on, "SYSTEM", "SYSAUTHUSER", &d), 0);
        ASSERT_EQ(scaFillSysTableDesc(on, d, SCA_SYSAUTHUSER), 0);
        const SysCatRow& t = *scaSysRow(on, SCA_SYSAUTHUSER);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, sca::AU_NAME, "SYSADM");
        scaPutBytes(row.data(), t, sca::AU_PASSWORD, reinterpret_cast<const unsigned char*>("        "), 8);
        scaPutInt(row.data(), t, sca::AU_DBA, 1);
        scaPutInt(row.data(), t, sca::AU_RESOURCE, 1);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(on, SCA_SYSAUTHUSER, &at, row.data()), 0);
    }
    // A membership row member -> group in the fixture's session.
    void addMember(const char* member, const char* group) {
        const SysCatRow& t = *scaSysRow(s, SCA_SYSAUTHMEMBER);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, 1, member);
        scaPutText(row.data(), t, 2, group);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSAUTHMEMBER, &at, row.data()), 0) << where();
    }
};
