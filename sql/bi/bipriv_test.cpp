// Privilege checks through the binder and on their own, with security on
// and off: the owner, a DBA, grants on the table, on some columns, through a
// group of a group and through PUBLIC, and no grant; system tables; the
// grant-option and ownership checks; the full-width name compare.
#include <gtest/gtest.h>

#include "sql/bi/bibindfx_test.h"
#include "sql/bi/bipriv.h"
#include "sql/sca/scacache.h"

namespace {

// SYSAUTHTABLE columns of the privilege values.
constexpr int SEL = 6, DEL = 7, INS = 8, INS_ALL = 9, UPD = 10, UPD_ALL = 11, ALT = 12, IDX = 13;

// Fixture with one set of grants for all tests. On T, CAROL may select, delete, and insert and
// update all columns; EVE may insert into A and C but update only A; the group GB may select and
// delete; DORA may only delete. PUBLIC may select from U and V. T's columns count A 1, B 2, C 3.
class Priv : public BindTest {
protected:
    void SetUp() override {
        BindTest::SetUp();
        grant("ALICE", "T", "CAROL", {{SEL, 1}, {DEL, 1}, {INS, 1}, {INS_ALL, 1}, {UPD, 1}, {UPD_ALL, 1}});
        grant("ALICE", "T", "EVE", {{SEL, 1}, {INS, 1}, {UPD, 1}}, {{"A", 1, 1}, {"C", 1, 0}});
        grant("ALICE", "T", "GB", {{SEL, 1}, {DEL, 1}});
        grant("ALICE", "T", "DORA", {{DEL, 1}});
        grant("ALICE", "U", "PUBLIC", {{SEL, 1}});
        grant("ALICE", "V", "PUBLIC", {{SEL, 1}});
        // An owner whose name begins with SYSTEM and fills all 8 characters: a compare that
        // stopped after six would take this for a system table.
        table("SYSTEMAB", "NOTSYS", {{"K"}});
        ASSERT_EQ(commit(), 0);
    }
    struct Who {
        const char* name;
        bool dba;
        bool resource;
        bool group;
    };
    // Becomes the user w with security on. The group tree is set up last and only for users that
    // need it, so the others are checked with their own grants and PUBLIC.
    void as(const Who& w) {
        setUser(w.name);
        security(true, w.dba, w.resource);
        if (w.group) groups();
    }
};

TEST_F(Priv, EveryStatementKindChecksItsPrivilegesWithSecurityOn) {
    // FRANK has no grant in his own name, so what he may do comes through his groups. CAROL
    // appears twice, with and without RESOURCE, because SELECT INTO a new table depends on it.
    const Who owner{"ALICE", false, false, false}, dba{"DAVE", true, false, false},
        table{"CAROL", false, false, false}, cols{"EVE", false, false, false}, member{"FRANK", false, false, true},
        creator{"CAROL", false, true, false}, none{"NOBODY", false, false, false},
        deleter{"DORA", false, false, false};
    struct Row {
        const Who* who;
        const char* sql;
        int code;
    };
    // Expected codes per user. EVE's "SET A = 1 WHERE C = 2" passes although she may not update C,
    // because C is merely read there and SELECT covers it. Her insert into A and B fails on B, for
    // which she has no column grant.
    const Row rows[] = {
        {&owner, "SELECT A FROM T", 0},
        {&dba, "SELECT A FROM ALICE.T", 0},
        {&table, "SELECT A FROM ALICE.T", 0},
        {&member, "SELECT A FROM ALICE.T", 0},
        {&none, "SELECT A FROM ALICE.T", ERR_NO_SEL_PRI},
        {&none, "SELECT A FROM ALICE.U", 0},                 // PUBLIC
        {&none, "SELECT D FROM ALICE.U, ALICE.T", ERR_NO_SEL_PRI},
        // A view's own check decides: its base table T is not checked.
        {&none, "SELECT A FROM ALICE.V", 0},
        {&none, "SELECT A FROM ALICE.T WHERE A IN (SELECT A FROM ALICE.U)", ERR_NO_SEL_PRI},
        {&none, "SELECT A FROM ALICE.U WHERE A IN (SELECT A FROM ALICE.T)", ERR_NO_SEL_PRI},
        {&owner, "DELETE FROM T", 0},
        {&table, "DELETE FROM ALICE.T WHERE A = 1", 0},
        {&member, "DELETE FROM ALICE.T", 0},
        {&cols, "DELETE FROM ALICE.T", ERR_NO_DEL_PRI},
        {&deleter, "DELETE FROM ALICE.T", 0},
        {&deleter, "DELETE FROM ALICE.T WHERE A = 1", ERR_NO_SEL_PRI},   // it reads its target too
        {&none, "DELETE FROM ALICE.T", ERR_NO_DEL_PRI},
        {&owner, "INSERT INTO T VALUES (1, 'x', 2)", 0},
        {&table, "INSERT INTO ALICE.T VALUES (1, 'x', 2)", 0},
        {&cols, "INSERT INTO ALICE.T (A, C) VALUES (1, 2)", 0},
        {&cols, "INSERT INTO ALICE.T (A, B) VALUES (1, 'x')", ERR_NO_INS_PRI},
        {&member, "INSERT INTO ALICE.T (A) VALUES (1)", ERR_NO_INS_PRI},
        {&none, "INSERT INTO ALICE.T (A) VALUES (1)", ERR_NO_INS_PRI},
        {&table, "INSERT INTO ALICE.T (A, C) SELECT A, A FROM ALICE.U", 0},
        {&cols, "INSERT INTO ALICE.T (A, C) SELECT A, A FROM ALICE.U", 0},
        {&cols, "INSERT INTO ALICE.T (A, B) SELECT A, D FROM ALICE.U", ERR_NO_INS_PRI},
        {&none, "INSERT INTO ALICE.T (A) SELECT A FROM ALICE.U", ERR_NO_INS_PRI},
        {&table, "INSERT INTO ALICE.T (A) SELECT A FROM ALICE.T", ERR_INV_SELINTO_TABLE},
        {&table, "UPDATE ALICE.T SET C = 1, B = 'x'", 0},
        {&cols, "UPDATE ALICE.T SET A = 1 WHERE C = 2", 0},
        {&cols, "UPDATE ALICE.T SET C = 1", ERR_NO_UPD_PRI},
        {&member, "UPDATE ALICE.T SET A = 1", ERR_NO_UPD_PRI},
        // A searched UPDATE also reads its target.
        {&none, "UPDATE ALICE.U SET A = 1", ERR_NO_UPD_PRI},
        {&table, "SELECT A, B INTO NEWT FROM ALICE.T", ERR_NO_RESRC_PRI},
        {&creator, "SELECT A, B INTO NEWT FROM ALICE.T", 0},
        {&dba, "SELECT A, B INTO NEWT FROM ALICE.T", 0},
        {&creator, "SELECT A INTO ALICE.T (C) FROM ALICE.U", 0},   // an existing table: INSERT, not RESOURCE
        {&none, "SELECT A INTO ALICE.T (C) FROM ALICE.U", ERR_NO_INS_PRI},
        // System tables: refused to every user but SYSTEM, DBA or not.
        {&dba, "DELETE FROM SYSTEM.SYSPARAM", ERR_MODIFY_SYS_TAB},
        {&dba, "INSERT INTO SYSTEM.SYSPARAM VALUES ('k')", ERR_MODIFY_SYS_TAB},
        {&dba, "UPDATE SYSTEM.SYSPARAM SET KEY = 'k'", ERR_MODIFY_SYS_TAB},
        {&dba, "SELECT KEY FROM SYSTEM.SYSPARAM", 0},
        {&dba, "DELETE FROM SYSTEMAB.NOTSYS", 0},
    };
    for (const Row& r : rows) {
        // Switches user for each row, since neighbouring rows belong to different users and a
        // leftover authority would change the result.
        as(*r.who);
        EXPECT_EQ(bind(r.sql), r.code) << r.who->name << ": " << r.sql << " " << text();
    }
    // With security off every statement binds; system tables stay protected.
    for (const Row& r : rows) {
        setUser(r.who->name);
        security(false);
        // Two codes survive with security off because they do not depend on grants: selecting from
        // the table being inserted into, and changing a system table. A row expecting
        // ERR_NO_SEL_PRI, for instance, now expects 0.
        const int want = r.code == ERR_INV_SELINTO_TABLE || r.code == ERR_MODIFY_SYS_TAB ? r.code : 0;
        EXPECT_EQ(bind(r.sql), want) << "off " << r.who->name << ": " << r.sql << " " << text();
    }
}

TEST_F(Priv, OnlySystemItselfChangesSystemTablesUnlessTheSystemBitIsSet) {
    // All three begin with the six letters of SYSTEM and run with DBA authority, so neither a
    // prefix compare nor the authority may let them through.
    for (const char* name : {"SYSTEMX", "SYSTEMXY", "SYSTEM1"}) {
        as(Who{name, true, true, false});
        EXPECT_EQ(bind("DELETE FROM SYSTEM.SYSPARAM"), ERR_MODIFY_SYS_TAB) << name;
        security(false);
        EXPECT_EQ(bind("DELETE FROM SYSTEM.SYSPARAM"), ERR_MODIFY_SYS_TAB) << name;
    }
    // SYSTEM passes without DBA authority, as the owner of the table.
    as(Who{"SYSTEM", false, false, false});
    EXPECT_EQ(bind("DELETE FROM SYSPARAM"), 0) << text();
    as(Who{"SYSTEMX", true, true, false});
    // The bit lifts just the system table refusal; the delete then goes through on SYSTEMX's DBA
    // authority.
    session.optionWord |= SDCB_OPT_SYSTEM;
    EXPECT_EQ(bind("DELETE FROM SYSTEM.SYSPARAM"), 0) << text();
    // Padding blanks do not count, while a seventh or eighth letter does.
    EXPECT_TRUE(secSameName8("SYSTEM  ", "SYSTEM"));
    EXPECT_FALSE(secSameName8("SYSTEMXY", "SYSTEM"));
    EXPECT_FALSE(secIsSystem("SYSTEMX "));
}

TEST_F(Priv, TheChecksOnTheirOwn) {
    TableDesc* t = nullptr;
    ASSERT_EQ(tdcGet(&session, "ALICE", "T", &t), 0);
    // Security off: everything, even DBA authority.
    security(false);
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, PRIV_DBA), 0);
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 0, PRIV_ALTER), 0);
    EXPECT_EQ(biCheckDbaOrOwner(&session, t, PRIV_DBA), 0);

    as(Who{"ALICE", false, false, false});
    // A descriptor's privilege list belongs to one user, so t is fetched again after each change
    // of user instead of keeping the earlier pointer.
    ASSERT_EQ(tdcGet(&session, "ALICE", "T", &t), 0);
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 0, PRIV_ALTER), 0);      // the owner
    // Owning the table does not stand in for DBA authority.
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 0, PRIV_DBA), ERR_DBA_CHECK_FAIL);
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, PRIV_TABLE_OWNER), 0);
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, "ALICE", 0, 0, PRIV_DOMAIN_OWNER), 0);
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, nullptr, 0, 0, PRIV_RESOURCE), ERR_NO_RESRC_PRI);
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, nullptr, 0, 0, PRIV_DBA), ERR_NO_DBA_PRI);
    // One past PRIV_DOMAIN_OWNER, the last kind, so the range test refuses it before the switch.
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, 13), ERR_SEC_INTERNAL);
    EXPECT_EQ(biCheckDbaOrOwner(&session, t, PRIV_TABLE_OWNER), 0);

    as(Who{"EVE", false, false, false});
    ASSERT_EQ(tdcGet(&session, "ALICE", "T", &t), 0);
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, PRIV_TABLE_OWNER), ERR_NOT_TAB_OWNER);
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, "ALICE", 0, 0, PRIV_DOMAIN_OWNER), ERR_NOT_DOMAIN_OWNER);
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, PRIV_ALTER), ERR_NO_ALT_PRI);
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, 0, PRIV_INDEX), ERR_NO_CREATE_IDX_PRI);
    // Column 1 is A, which EVE may update; column 3 is C, where her grant covers INSERT alone.
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 1, PRIV_UPDATE), 0);
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 3, PRIV_UPDATE), ERR_NO_UPD_PRI);
    // Only some columns are granted: a test without a column is an internal fault.
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 0, PRIV_INSERT), ERR_SEC_INTERNAL);
    // The 1 means that the privilege still has to be checked, not that the operation failed.
    EXPECT_EQ(biCheckDbaOrOwner(&session, t, PRIV_INSERT), 1);
    EXPECT_EQ(biCheckDbaOrOwner(&session, t, PRIV_DBA), ERR_DBA_CHECK_FAIL);
    EXPECT_EQ(biCheckDbaOrOwner(&session, t, PRIV_TABLE_OWNER), ERR_TAB_OWNER_CHECK_FAIL);
    // Starts at 9, a value the checks do not store, so that a result left unwritten would be
    // noticed.
    std::uint8_t allowed = 9;
    std::uint32_t all = 1;
    EXPECT_EQ(biCheckPrivilege(&session, t, "T", 1, PRIV_INSERT, &allowed, &all), 0);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(all, 1u);   // only some columns: a caller keeps checking
    // Column B has no grant: the call still returns 0 and the refusal stands in allowed.
    EXPECT_EQ(biCheckPrivilege(&session, t, "T", 2, PRIV_INSERT, &allowed, &all), 0);
    EXPECT_EQ(allowed, 0);
    // Kinds a table check does not know are refused, not passed.
    EXPECT_EQ(secCheckTablePrivilege(&session, t, 0, PRIV_GRANT_OPTION), ERR_SEC_INTERNAL);

    as(Who{"CAROL", false, false, false});
    ASSERT_EQ(tdcGet(&session, "ALICE", "T", &t), 0);
    allowed = 9;
    all = 1;
    EXPECT_EQ(biCheckPrivilege(&session, t, "T", 2, PRIV_UPDATE, &allowed, &all), 0);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(all, 0u);   // all columns: the caller may stop
    // Granted without grant option: nothing may be granted on.
    EXPECT_EQ(secCheckPrivilege(&session, t, nullptr, 0, GRANT_SELECT, PRIV_GRANT_OPTION), ERR_NO_GRNT_PRI);
    EXPECT_STREQ(session.errText, ": SELECT");
}

TEST_F(Priv, GrantOptionOfAllNeedsEveryPrivilegeOnAllColumns) {
    // A value of 2 grants with the grant option and 1 without. INSERT has it on column A, but
    // INS_ALL is missing, and that alone makes GRANT ALL fail.
    grant("ALICE", "U", "GRACE",
          {{SEL, 2}, {DEL, 2}, {INS, 2}, {UPD, 2}, {UPD_ALL, 1}, {ALT, 2}, {IDX, 2}, {10 + 4, 2}, {15, 1}},
          {{"A", 2, 0}});
    as(Who{"GRACE", false, false, false});
    TableDesc* u = nullptr;
    ASSERT_EQ(tdcGet(&session, "ALICE", "U", &u), 0);
    std::uint8_t allowed = 9;
    EXPECT_EQ(biCheckGrantOption(&session, u, "U", 0, GRANT_ALL, &allowed), 0);
    EXPECT_EQ(allowed, 0);   // INSERT only on some columns
    // Column 1 is A, whose entry carries the grant option for INSERT.
    EXPECT_EQ(biCheckGrantOption(&session, u, "U", 1, GRANT_INSERT, &allowed), 0);
    EXPECT_EQ(allowed, 1);
    // DELETE has no column form, so the table's grant bit decides and column 0 is enough.
    EXPECT_EQ(biCheckGrantOption(&session, u, "U", 0, GRANT_DELETE, &allowed), 0);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(secCheckPrivilege(&session, u, nullptr, 0, GRANT_ALL, PRIV_GRANT_OPTION), ERR_NO_GRNT_PRI);
    EXPECT_STREQ(session.errText, ": ALL");
}

TEST_F(Priv, AGroupIsOwnedByTheUserItsRowNames) {
    const SysCatRow& g = *scaSysRow(s, SCA_SYSAUTHGROUP);
    std::vector<unsigned char> row(static_cast<std::size_t>(g.rowLen), 0);
    // Column 1 names the group and column 2 its owner, the two columns the ownership check
    // searches by.
    scaPutText(row.data(), g, 1, "GA");
    scaPutText(row.data(), g, 2, "CAROL");
    OID at{};
    ASSERT_EQ(scaInsertSysRow(s, SCA_SYSAUTHGROUP, &at, row.data()), 0) << where();
    as(Who{"CAROL", false, false, false});
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, "GA", 0, 0, PRIV_GROUP_OWNER), 0);
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, "GB", 0, 0, PRIV_GROUP_OWNER), ERR_NOT_GRP_OWNER);
    // Shares its first five letters with CAROL and uses the full 8, so a compare cut at the
    // shorter name would take her for the owner.
    as(Who{"CAROLINE", false, false, false});
    EXPECT_EQ(secCheckPrivilege(&session, nullptr, "GA", 0, 0, PRIV_GROUP_OWNER), ERR_NOT_GRP_OWNER);
}

TEST_F(Priv, RepeatedNamesAreFoundOverTheirFullWidth) {
    // Three slots of 8 without separators; SYSTEMXY fills its slot completely and runs straight
    // into BOB.
    const char names[] = "ALICE   SYSTEMXYBOB     ";
    int at = -1;
    EXPECT_EQ(exFindName8("BOB", names, 3, &at), 1);
    EXPECT_EQ(at, 2);
    // The six letters match the start of the second slot, yet the two that follow make it another
    // name.
    EXPECT_EQ(exFindName8("SYSTEM", names, 3, &at), 0);
    EXPECT_EQ(exFindName8("SYSTEMXY", names, 3, &at), 1);
    EXPECT_EQ(at, 1);
}

}  // namespace
