// Transaction ends and connection options through sqlCall on a connected
// session: commit and roll-back in cursor modes 0 and 2 (the engine's
// argument, the cursors kept or closed, the statements' memory, the
// savepoints and the descriptor cache), and the option table as one table
// of set and get requests, with the DBA refusals of a secured database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sca/scacache.h"
#include "sql/sv/svopt.h"
#include "sql/sv/svsessfx_test.h"
#include "sql/sv/svtran.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uttrace.h"

namespace {

// A session logged in as ALICE, who owns table T1, in a database without the security tables that
// SvSecuredOptions makes.
class SvTran : public SvSessionDb {
protected:
    void SetUp() override {
        SvSessionDb::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so its failure has
        // to be asked for here.
        if (HasFatalFailure()) return;
        ASSERT_NE(createTable("ALICE", "T1", {col("A")}), nullptr);
        ASSERT_EQ(login("ALICE", "").h.code, 0);
    }
    // A statement with a tree and per-request memory.
    SCMD* statement() {
        SCMD* st = nullptr;
        EXPECT_EQ(sviAllocStmt(ss, &st), 0);
        // svCloseCursors asks only whether there is a root before it closes one, so the
        // statement's own address serves as a tree.
        st->rootNode = reinterpret_cast<ex_t*>(st);
        void* p = nullptr;
        EXPECT_EQ(utHeapAlloc(ss->heap, HEAP_LVL_CMD, 64, &p, &st->tmhp), 0);
        // A positive id lets the tests see whether an end zeroes it or leaves it.
        st->longValueCbId = 9;
        return st;
    }
    bool closed(SCMD* st) const {
        for (SCMD* c : svDouble().closed)
            if (c == st) return true;
        return false;
    }
    // Looks in the cache only, whereas tdcGet loads a missing descriptor; a false answer after a
    // roll-back therefore shows that the descriptor went.
    bool cached(const char* name) {
        TableDesc* d = nullptr;
        TdcNode* n = nullptr;
        return tdcFind(ss, "ALICE", name, &d, &n) == 0;
    }
    // The option travels in the first header word and its value in the last one, behind w2 and w3;
    // the body is for text options.
    SvReply setOption(int option, std::int32_t value, const std::string& body = "", int w2 = 0, int w3 = 0) {
        return call(NET_REQ_SET_CONNECT_OPTION, option, w2, w3, value, body);
    }
    SvReply getOption(int option) { return call(NET_REQ_GET_CONNECT_OPTION, option); }
};

TEST_F(SvTran, ACommitInCursorModeTwoKeepsTheOpenCursor) {
    struct Case {
        int cursorMode;
        int kind;
        int engineArgument;   // -1: no commit sent
        bool keeps;
    };
    // Only a commit in mode 2 keeps the cursor. Modes 0 and 1 close it, and a roll-back closes it
    // even in mode 2.
    for (const Case& c : {Case{2, NET_REQ_COMMIT, 1, true}, Case{0, NET_REQ_COMMIT, 0, false}, Case{1, NET_REQ_COMMIT, 0, false},
                          Case{2, NET_REQ_ROLLBACK, -1, false}}) {
        SCOPED_TRACE(std::to_string(c.cursorMode) + " " + std::to_string(c.kind));
        ASSERT_EQ(setOption(1126, c.cursorMode).h.code, 0);
        // The executor double collects closed statements across passes, so an old entry could
        // match a new statement at the same address.
        svDouble().closed.clear();
        SCMD* cursor = statement();
        SCMD* other = statement();
        // Both statements are built alike; only this list makes one of them an open cursor.
        svDouble().openCursors = {cursor};
        // Any value but -1 would do: it makes the reset of the savepoints visible.
        ss->savepointNo[3] = 5;
        SvReply r = call(c.kind);
        EXPECT_EQ(r.h.code, 0) << r.e.text;
        // 20 bytes is a reply without a body.
        EXPECT_EQ(r.bytes.size(), 20u);
        if (c.engineArgument >= 0) {
            // The request block still holds the last engine request, which shows what the end
            // sent.
            EXPECT_EQ(ss->rb->code, RQ_COMMIT);
            EXPECT_EQ(ss->rb->iWord1, c.engineArgument);
        } else {
            EXPECT_EQ(ss->rb->code, RQ_ABORT);
        }
        EXPECT_EQ(closed(cursor), !c.keeps);
        EXPECT_EQ(cursor->tmhp != nullptr, c.keeps) << "a kept cursor keeps its rows";
        EXPECT_EQ(cursor->longValueCbId, c.keeps ? 9 : 0);
        EXPECT_TRUE(closed(other));
        EXPECT_EQ(other->tmhp, nullptr) << "each statement decides for itself";
        EXPECT_EQ(other->longValueCbId, 0);
        for (std::int32_t n : ss->savepointNo) EXPECT_EQ(n, -1);
        // The engine never gave out id 9. With the id at 0, the drop below does not ask the engine
        // to release it.
        cursor->longValueCbId = 0;
        EXPECT_EQ(sviFreeStmt(cursor, SV_FREE_DROP), 0);
        EXPECT_EQ(sviFreeStmt(other, SV_FREE_DROP), 0);
    }
}

TEST_F(SvTran, DescriptorsLoadedInARolledBackTransactionAreLoadedAgain) {
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGet(ss, "ALICE", "T1", &d), 0);
    ASSERT_TRUE(cached("T1"));
    // T1 was loaded in the transaction that ends here, so it leaves the cache with it.
    EXPECT_EQ(call(NET_REQ_ROLLBACK).h.code, 0);
    EXPECT_FALSE(cached("T1"));
    ASSERT_EQ(tdcGet(ss, "ALICE", "T1", &d), 0);
    EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0);
    EXPECT_TRUE(cached("T1"));
    // The commit before has made T1 the session's, so this roll-back finds nothing of its own to
    // remove.
    EXPECT_EQ(call(NET_REQ_ROLLBACK).h.code, 0);
    EXPECT_TRUE(cached("T1")) << "a committed descriptor is the session's";
}

TEST_F(SvTran, TheOptionTable) {
    const std::string text79(79, 'k');
    struct Case {
        int option;
        std::int32_t value;
        int getOption;
        std::int32_t got;
        std::string body = "";
    };
    // The journal switch wants a single-user database.
    ss->rb->act->dbm->multiUser = 0;
    // Each row sets one option and reads back one that may differ. The rows share a session and
    // build on each other: 108 is set to 2, the value 257 leaves it at 2, and then 1 replaces it.
    // The checks after the loop see what the last rows left.
    const std::vector<Case> cases = {
        {102, 0, 1126, 0},
        {108, 2, 108, 0},
        {108, 257, 108, 2},
        {108, 1, 108, 1},
        {1107, 30, 1107, 30},
        {1106, 0, 1106, 0},
        {1106, 5, 1106, 1},
        {1110, 3, 1110, 3},
        {1111, 0x10005, 1111, 5},          // the session's fields take the low 16 bits
        {1112, 2, 1112, 2},
        {1113, 4, 1113, 4},
        {1405, 0x4321, 1405, 0x4321},
        {1405, 0xB000, 1113, 11},
        {1126, 2, 1126, 2},
        {1406, 1, 1406, 1},
        {1408, 1, 1408, 0},                // no security: 0
        {1108, 1, 1108, 0},                // not answered here: 0
        {4711, 1, 4711, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + "=" + std::to_string(c.value));
        SvReply r = setOption(c.option, c.value, c.body);
        ASSERT_EQ(r.h.code, 0) << r.e.text;
        EXPECT_EQ(r.bytes.size(), 20u);
        r = getOption(c.getOption);
        ASSERT_EQ(r.h.code, 0) << r.e.text;
        EXPECT_EQ(r.h.a, c.got);
    }
    ss->rb->act->dbm->multiUser = 1;
    // A new session block starts with 1, so the 0 comes from the requests above.
    EXPECT_EQ(ss->autocommit, 0);
    // Option 1405 packs four 4-bit values, lowest first: 0xB000 gives 0, 0, 0 and 11, which
    // replace what options 1110 to 1113 had set.
    const std::int16_t formats[6] = {0, 0, 0, 11, 0, 0};
    EXPECT_EQ(std::vector<std::int16_t>(ss->formats, ss->formats + 6), std::vector<std::int16_t>(formats, formats + 6));

    // The engine's text option: 79 characters pass whole (the engine keeps
    // what it wants of them); the answer is an 80-byte text.
    SvReply r = setOption(1123, 79, text79);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(ss->rb->szRec, 79);
    r = getOption(1123);
    // The 20 bytes of a plain reply and the 80-byte text.
    ASSERT_EQ(r.bytes.size(), 100u);
    EXPECT_EQ(r.bytes.back(), 0);
    // A longer text is consumed and refused, before anything reaches the engine.
    ss->rb->code = 0;
    r = setOption(1123, 80, std::string(80, 'z'));
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(r.e.value1, 1123);
    // The code was zeroed before the call, so 0 shows that no engine request was made.
    EXPECT_EQ(ss->rb->code, 0);
    // A rest of the refused text would be taken for the start of the next request.
    EXPECT_EQ(netmulReadable(&mb), 0);
    // The trace letters and the system bit live in the session.
    EXPECT_EQ(setOption(1401, 1 << 5).h.code, 0);   // E
    // Bit 5 selects E, whose field starts at bit 8: level 1 << 8 = 0x0100.
    EXPECT_EQ(ss->traceOptions, 0x0100);
    EXPECT_EQ(setOption(1407, 1).h.code, 0);
    EXPECT_NE(ss->optionWord & SDCB_OPT_SYSTEM, 0);
    EXPECT_EQ(setOption(1407, 0).h.code, 0);
    EXPECT_EQ(ss->optionWord & SDCB_OPT_SYSTEM, 0);
    // Pairs: w2 and w3 joined, then e.
    r = setOption(1124, 77, "", 1, 2);
    ASSERT_EQ(r.h.code, 0) << r.e.text;
    EXPECT_EQ(ss->rb->iWord1, 8);
    // w2 is the high half and w3 the low half: 1 << 16 | 2 = 0x10002.
    EXPECT_EQ(ss->rb->iWord2, 0x10002);
    EXPECT_EQ(ss->rb->iWord3, 77);
}

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

TEST_F(SvTran, TheCacheDumpListsMarksAndDescriptors) {
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGet(ss, "ALICE", "T1", &d), 0);
    std::string out;
    utSetTraceSink(collect, &out);
    tdcDumpCache(ss);
    utSetTraceSink(nullptr, nullptr);
    // rfind from position 0 tests for a prefix. The names come out padded to 8 and 18 characters,
    // and the comparison stops before the address, which differs from run to run.
    EXPECT_EQ(out.rfind("----- BEGIN of cache -----\n1 ALICE   .T1                 (0x", 0), 0u) << out;
    EXPECT_NE(out.find(" END_MARK\n"), std::string::npos);
    EXPECT_NE(out.find("----- END of cache -----\n"), std::string::npos);
}

// A database with security tables and two users who differ in the third argument of addUser: ALICE
// is refused the DBA options, BOB is not.
class SvSecuredOptions : public SvSessionDb {
protected:
    void SetUp() override {
        SvSessionDb::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
        addUser("ALICE", "pw", 0, 1);
        addUser("BOB", "pw", 1, 1);
        ASSERT_EQ(commit(), 0);
    }
};

TEST_F(SvSecuredOptions, DbaOptionsAreRefusedToOtherUsers) {
    ASSERT_EQ(login("ALICE", "pw").h.code, 0);
    // Option 1123 is refused as well, but it carries a body and so gets its own check below.
    const std::vector<int> dbaOptions = {1105, 1106, 1120, 1121, 1122, 1124, 1125, 1407};
    for (int option : dbaOptions) {
        SCOPED_TRACE(option);
        SvReply r = call(NET_REQ_SET_CONNECT_OPTION, option, 0, 0, 1);
        EXPECT_EQ(r.h.code, ERR_NO_DBA_PRI);
        EXPECT_EQ(r.e.value1, option);
    }
    EXPECT_EQ(ss->optionWord & SDCB_OPT_SYSTEM, 0) << "a refused option keeps its value";
    SvReply r = call(NET_REQ_SET_CONNECT_OPTION, 1123, 0, 0, 3, "abc");
    EXPECT_EQ(r.h.code, ERR_NO_DBA_PRI);
    EXPECT_EQ(netmulReadable(&mb), 0) << "the body is read before the check";
    // The same option reads 0 in a database without security.
    EXPECT_EQ(call(NET_REQ_GET_CONNECT_OPTION, 1408).h.a, 1);
    EXPECT_EQ(call(NET_REQ_SET_CONNECT_OPTION, 1107, 0, 0, 5).h.code, 0) << "not a DBA option";
    endSession();
    // The message block is used again for BOB's session, so the end mark of ALICE's has to go
    // first.
    mb.sessionEnded = 0;
    ASSERT_EQ(sviAllocDCB(&ss), 0);
    ASSERT_EQ(login("BOB", "pw").h.code, 0);
    EXPECT_EQ(call(NET_REQ_SET_CONNECT_OPTION, 1407, 0, 0, 1).h.code, 0);
    EXPECT_NE(ss->optionWord & SDCB_OPT_SYSTEM, 0);
}

}  // namespace
