// The transaction and savepoint statements prepared and run on a started
// database: the autocommit refusal, the 32 slots, repeated and unknown
// names, a rollback to a savepoint keeping it and forgetting the later ones,
// and a transaction end freeing every slot.
#include "sql/ex/exdcl.h"

#include <string>

#include "sql/cg/cgdcl.h"
#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

class ExTran : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        // As a session's allocation leaves them.
        for (std::int32_t& n : s->savepointNo) n = -1;
        s->autocommit = 0;
    }
    int run(const std::string& text) {
        const int rc = prepare(text);
        if (rc != 0) return rc;
        return execute();
    }
    int used() const {
        int n = 0;
        while (n < SV_MAX_SAVEPOINTS && s->savepointNo[n] != -1) ++n;
        return n;
    }
};

TEST_F(ExTran, StatementsBuildTheirNodes) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {{"BEGIN WORK", EX_BEGTRAN}, {"COMMIT", EX_ENDTRAN},   {"ROLLBACK WORK", EX_ABOTRAN},
                          {"SAVEPOINT sp1", EX_DSVP}, {"ROLLBACK TO sp1", EX_RSVP}};
    for (const Case& c : cases) {
        ASSERT_EQ(prepare(c.text), 0) << c.text;
        ASSERT_NE(st->rootNode, nullptr) << c.text;
        EXPECT_EQ(st->rootNode->exTyp, c.code) << c.text;
    }
    ASSERT_EQ(prepare("SAVEPOINT abc"), 0);
    const auto* n = reinterpret_cast<const ExSavepointNode*>(st->rootNode);
    EXPECT_EQ(std::string(n->name, SV_NAME_LEN), std::string("abc") + std::string(SV_NAME_LEN - 3, ' '));
}

TEST_F(ExTran, SavepointUnderAutocommitIsRefused) {
    s->autocommit = 1;
    EXPECT_EQ(run("SAVEPOINT a"), ERR_SP_UNDER_AUTOCOMMIT);
    EXPECT_EQ(used(), 0);
}

TEST_F(ExTran, ThirtyTwoSlotsAndRepeatedNames) {
    for (int i = 0; i < SV_MAX_SAVEPOINTS; ++i) ASSERT_EQ(run("SAVEPOINT s" + std::to_string(i)), 0) << i << " " << where();
    EXPECT_EQ(used(), SV_MAX_SAVEPOINTS);
    EXPECT_EQ(run("SAVEPOINT s5"), ERR_REDEFINED_SAVEPOINT);
    EXPECT_EQ(run("SAVEPOINT extra"), ERR_TOO_MANY_SAVEPOINTS);
    // The end of the transaction frees every slot.
    EXPECT_EQ(run("COMMIT"), 0) << where();
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(run("ROLLBACK TO s0"), ERR_UNDEF_SAVEPOINT);
    EXPECT_EQ(run("SAVEPOINT s0"), 0);
    EXPECT_EQ(run("ROLLBACK WORK"), 0) << where();
    EXPECT_EQ(used(), 0);
}

TEST_F(ExTran, RollbackToKeepsTheSavepointAndForgetsTheLaterOnes) {
    EXPECT_EQ(run("BEGIN WORK"), 0);
    ASSERT_EQ(run("SAVEPOINT a"), 0) << where();
    ASSERT_EQ(run("SAVEPOINT b"), 0) << where();
    ASSERT_EQ(run("SAVEPOINT c"), 0) << where();
    EXPECT_EQ(run("ROLLBACK TO b"), ERR_USER_ABORT_TRN) << where();
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(run("ROLLBACK TO c"), ERR_UNDEF_SAVEPOINT);
    EXPECT_EQ(run("ROLLBACK TO a"), ERR_USER_ABORT_TRN) << where();
    EXPECT_EQ(run("ROLLBACK TO a"), ERR_USER_ABORT_TRN) << where();
    EXPECT_EQ(run("ROLLBACK TO b"), ERR_UNDEF_SAVEPOINT);
    // A forgotten name may be defined again behind the kept one.
    EXPECT_EQ(run("SAVEPOINT b"), 0) << where();
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(run("COMMIT"), 0) << where();
}

TEST_F(ExTran, SlotSearchStopsAtTheFirstFreeSlot) {
    s->savepointNo[0] = 7;
    utStrPadCopy(s->savepointName[0], "A", SV_NAME_LEN, ' ');
    s->savepointNo[2] = 9;  // behind a free slot: never reached
    utStrPadCopy(s->savepointName[2], "C", SV_NAME_LEN, ' ');
    char name[SV_NAME_LEN];
    int slot = -2;
    utStrPadCopy(name, "A", SV_NAME_LEN, ' ');
    EXPECT_EQ(exFindSavepoint(s, name, &slot), 1);
    EXPECT_EQ(slot, 0);
    utStrPadCopy(name, "C", SV_NAME_LEN, ' ');
    EXPECT_EQ(exFindSavepoint(s, name, &slot), 0);
    EXPECT_EQ(slot, 1);
    exDropSavepointsAfter(s, 0);
    EXPECT_EQ(s->savepointNo[0], 7);
    EXPECT_EQ(s->savepointNo[2], -1);
}

}  // namespace

namespace {

// The engine's side: a rollback to a savepoint undoes the rows written after
// it and keeps those before; ROLLBACK WORK undoes the rest.
TEST_F(ExTran, RollbackToUndoesOnlyWhatCameAfterTheSavepoint) {
    auto has = [&](const char* name) { return probe(SCA_SYSSYNONYM, std::string("#1 == '") + name + "'"); };
    ASSERT_EQ(commit(), 0) << where();
    ASSERT_EQ(run("SAVEPOINT a"), 0) << where();
    addSynonym("S1", "SYSTEM", "T", "SYSTEM");
    ASSERT_EQ(run("SAVEPOINT b"), 0) << where();
    addSynonym("S2", "SYSTEM", "T", "SYSTEM");
    EXPECT_EQ(run("ROLLBACK TO b"), ERR_USER_ABORT_TRN) << where();
    EXPECT_TRUE(has("S1"));
    EXPECT_FALSE(has("S2"));
    EXPECT_EQ(run("ROLLBACK WORK"), 0) << where();
    EXPECT_FALSE(has("S1"));
    ASSERT_EQ(run("SAVEPOINT a"), 0) << where();
    addSynonym("S3", "SYSTEM", "T", "SYSTEM");
    EXPECT_EQ(run("COMMIT"), 0) << where();
    EXPECT_EQ(run("ROLLBACK WORK"), 0) << where();
    EXPECT_TRUE(has("S3"));
}

}  // namespace

namespace {

// A secured database's user, DBA or not.
class ExAdmin : public ExTran {
protected:
    UserRecord user{};
    UserBlock block{};
    void secure(bool dba) {
        utStrPadCopy(user.name, "CLERK", 8, ' ');
        user.dba = dba ? 1 : 0;
        block.user = &user;
        block.securitySwitch = 1;
        s->userBlock = &block;
    }
    void TearDown() override {
        s->userBlock = nullptr;
        ExTran::TearDown();
    }
};

TEST_F(ExAdmin, TheDbaStatementsRefuseAnyoneElseBeforeTheEngine) {
    secure(false);
    for (const char* text : {"CHECKPOINT", "BEGIN BACKUP", "END BACKUP DATAFILE", "END BACKUP JOURNAL", "ABORT BACKUP",
                             "KILL CONNECTION 3"})
        EXPECT_EQ(run(text), ERR_NO_DBA_PRI) << text;
    // Without security anybody may checkpoint.
    block.securitySwitch = 0;
    EXPECT_EQ(run("CHECKPOINT"), 0) << where();
}

TEST_F(ExAdmin, ADbaRunsTheBackupStatements) {
    secure(true);
    EXPECT_EQ(run("CHECKPOINT"), 0) << where();
    EXPECT_EQ(run("ABORT BACKUP"), ERR_BKUP_NOT_STR);
    EXPECT_EQ(run("BEGIN BACKUP"), 0) << where();
    EXPECT_EQ(run("END BACKUP DATAFILE"), 0) << where();
    EXPECT_EQ(run("END BACKUP JOURNAL"), 0) << where();
}

// The engine's kill request would end this very connection: the statement
// answers the limitation code and the session goes on.
TEST_F(ExAdmin, KillConnectionChangesNothing) {
    secure(true);
    ASSERT_EQ(prepare("KILL CONNECTION 7"), 0);
    EXPECT_EQ(reinterpret_cast<const ExKillNode*>(st->rootNode)->operand, 7u);
    EXPECT_EQ(execute(), ERR_SQL_UNIMPLEMENT);
    ASSERT_EQ(run("SAVEPOINT a"), 0) << where();
    EXPECT_EQ(run("COMMIT"), 0) << where();
}

}  // namespace
