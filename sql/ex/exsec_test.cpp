// The security statements prepared and run on a secured database: table
// privileges granted and revoked (the SYSAUTHTABLE and SYSAUTHCOL rows they
// leave and what the privilege checks then answer in the same session),
// users, groups and passwords, LOCK TABLE, and the refusals at prepare time.
#include "sql/ex/exsec.h"

#include <string>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/cgsec.h"
#include "sql/ex/exfx_test.h"
#include "sql/npl/npl.h"
#include "sql/sca/scaauth.h"
#include "ut/src/uterrno.h"

namespace {

// The fixture builds one secured database for each test: SYSADM, five granted users, a chain of
// two groups, and ALICE's table T, view V and table TMP. Tests switch users with as(), send
// statements through run(), and then read the catalog rows back with row(), exists(), members()
// and member(), or ask the privilege code itself through check().
class ExSec : public ExDb {
protected:
    // Descriptor of ALICE.T with columns A, B and C, set by SetUp; the view V is created as
    // depending on it.
    TableDesc* base = nullptr;

    // The first user is written straight into the catalog, because a GRANT CONNECT needs a SYSADM
    // session to run in. Everything after that goes through the real statements, so a fault in
    // them already stops the setup.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
        // SYSADM's stored password is eight plain blanks, not a cipher block, and the empty
        // password given to as() below must match it.
        const unsigned char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        ASSERT_NO_FATAL_FAILURE(addUser("SYSADM", nullptr, 1, 1, blanks));
        ASSERT_EQ(commit(), 0) << where();
        as("SYSADM", "");
        // The order matters: CONNECT creates the users that RESOURCE and DBA then refer to, and
        // both groups exist before anything is added to them. CAROL in G1 and G1 in G2 make CAROL
        // an indirect member of G2, which the group grant and cycle tests rely on. ERIN gets no
        // password.
        for (const char* text : {"GRANT CONNECT TO ALICE PA, BOB PB, CAROL PC, DAVE PD, ERIN", "GRANT RESOURCE TO ALICE",
                                 "GRANT DBA TO DAVE", "CREATE GROUP G1", "CREATE GROUP G2", "ADD CAROL TO GROUP G1",
                                 "ADD G1 TO GROUP G2"})
            ASSERT_EQ(run(text), 0) << text << " " << where();
        base = createTable("ALICE", "T", {col("A"), col("B"), col("C")});
        ASSERT_NE(base, nullptr);
        ASSERT_NE(createView("ALICE", "V", {col("A")}, "tree", "text", {dependsOn(base)}), nullptr);
        ASSERT_NE(createTable("ALICE", "TMP", {col("A")}), nullptr);
        ASSERT_EQ(commit(), 0) << where();
    }

    // Prepares the statement and runs it only if that succeeded, so the answer is the prepare code
    // or else the execute code. Tests that must tell the two stages apart call prepare() and
    // execute() themselves.
    int run(const std::string& text) {
        const int rc = prepare(text);
        return rc != 0 ? rc : execute();
    }
    // The session becomes user's, its groups loaded as a connect loads them.
    void as(const char* user, const char* password) {
        // A failed assertion returns from as() alone, before the privilege lists are dropped; the
        // calling test carries on with the failure recorded.
        ASSERT_EQ(scaCheckLogin(s, user, password), 0) << user;
        // Without this the session would keep the cached privilege lists and the group tree of the
        // user it served before.
        exSecGrantsChanged(s);
    }
    void asAlice() { as("ALICE", "PA"); }

    // grantee's SYSAUTHTABLE row on ALICE.T: "SEL DEL INS INSALL UPD UPDALL
    // ALT IDX REF REFALL" and its column rows "A:ins/upd/ref", or "none".
    std::string row(const char* grantee, const char* table = "T") {
        // Table name, grantee and owner together pick the row; the owner is fixed, so only grants
        // on ALICE's tables can be seen here.
        const ScaNameCond c[3] = {{1, table, 18}, {2, grantee, 8}, {3, "ALICE", 8}};
        std::vector<unsigned char> r(256);
        OID oid{};
        int found = 0;
        EXPECT_EQ(scaFindAuthRow(s, SCA_SYSAUTHTABLE, c, 3, &oid, r.data(), &found), 0) << where();
        if (!found) return "none";
        std::string out;
        // Columns 6 to 15 are the ten privilege values, joined by single blanks. A SELECT grant
        // alone gives "1 0 0 0 0 0 0 0 0 0"; a value of 2 means the grant option is held too.
        for (int k = 6; k <= 15; ++k) out += (k > 6 ? " " : "") + std::to_string(num(r, SCA_SYSAUTHTABLE, k));
        // Column 4 counts the column rows and column 5 holds the OID where their chain starts.
        // With a count of 0 the chain is not read and the text ends after the ten values.
        const int n = num(r, SCA_SYSAUTHTABLE, 4);
        if (n > 0) {
            const int len = scaSysRow(s, SCA_SYSAUTHCOL)->rowLen;
            // One buffer takes the n rows back to back, so row i begins at byte i * len.
            std::vector<unsigned char> cols(static_cast<std::size_t>(n * len));
            EXPECT_EQ(scaScanSysTable(s, SCA_SYSAUTHCOL, SCA_AC_NEXT, oidAt(r, SCA_SYSAUTHTABLE, 5), cols.data(), n), 0);
            for (int i = 0; i < n; ++i) {
                std::vector<unsigned char> e(cols.begin() + i * len, cols.begin() + (i + 1) * len);
                // For example, UPDATE granted on column A alone adds " A:0/1/0": no INSERT, UPDATE
                // without grant option, no REFERENCE.
                out += " " + trimmed(e, SCA_SYSAUTHCOL, 1) + ":" + std::to_string(num(e, SCA_SYSAUTHCOL, 6)) + "/" +
                       std::to_string(num(e, SCA_SYSAUTHCOL, 7)) + "/" + std::to_string(num(e, SCA_SYSAUTHCOL, 8));
            }
        }
        return out;
    }
    // Tells whether table r has a row whose column number col holds the name. Only the presence
    // counts; the row read is thrown away.
    bool exists(int r, int col, const char* name) {
        const ScaNameCond c{col, name, 8};
        std::vector<unsigned char> got(256);
        OID oid{};
        int found = 0;
        EXPECT_EQ(scaFindAuthRow(s, r, &c, 1, &oid, got.data(), &found), 0);
        return found != 0;
    }
    // Answers the member count stored in the group's own row, not a count of SYSAUTHMEMBER rows,
    // so it shows whether the statements keep that counter in step. An unknown group gives -1,
    // which tells a dropped group from an empty one, which gives 0.
    int members(const char* group) {
        const ScaNameCond c{1, group, 8};
        std::vector<unsigned char> got(256);
        OID oid{};
        int found = 0;
        EXPECT_EQ(scaFindAuthRow(s, SCA_SYSAUTHGROUP, &c, 1, &oid, got.data(), &found), 0);
        return found ? num(got, SCA_SYSAUTHGROUP, 3) : -1;
    }
    // Sees direct membership only: CAROL in G1 is found, but CAROL in G2 is not, although she
    // belongs to it through G1.
    bool member(const char* who, const char* group) {
        const ScaNameCond c[2] = {{1, who, 8}, {2, group, 8}};
        std::vector<unsigned char> got(256);
        OID oid{};
        int found = 0;
        EXPECT_EQ(scaFindAuthRow(s, SCA_SYSAUTHMEMBER, c, 2, &oid, got.data(), &found), 0);
        return found != 0;
    }
    // The check of kind (column 1-based, 0 the table) on ALICE.T for user.
    int check(const char* user, const char* password, int kind, int column = 0) {
        // The session stays with this user after the check, so a test that goes on as somebody
        // else must call as() again. The login also drops the cached lists, so check() cannot show
        // whether a statement dropped them itself.
        as(user, password);
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGet(s, "ALICE", "T", &d), 0);
        // The worker takes the column before the kind, the reverse of this helper's order. Without
        // a descriptor the answer is -1, after the failed expectation on tdcGet.
        return d != nullptr ? secCheckTablePrivilege(s, d, column, kind) : -1;
    }
};

// What the generators refuse before anything runs, and what they store.
TEST_F(ExSec, GeneratorsRefuseAndFillTheirNodes) {
    struct Refusal {
        const char* text;
        int code;
    };
    // Most entries sit just past a limit: passwords, user names and section names of 9 characters
    // where 8 fit, and file names of 19 (16 + 1 + 2) and 20 characters where 18 fit. The long
    // privilege list names seven different privileges and then SELECT again.
    const Refusal refusals[] = {
        {"ALTER PASSWORD OF BOB TO ABCDEFGHI", ERR_EXCEED_MAX_PWD},
        {"ALTER PASSWORD ABCDEFGHI TO X", ERR_EXCEED_MAX_PWD},
        {"GRANT CONNECT TO U1 ABCDEFGHI", ERR_EXCEED_MAX_PWD},
        {"GRANT SELECT ON T TO NINECHARS", ERR_INV_NAME},
        {"GRANT ALL ON SYSTEM.SYSTABLE TO BOB", ERR_NO_GRNT_PRI},
        {"REVOKE SELECT ON SYSTEM.SYSTABLE FROM BOB", ERR_NO_RVOK_PRI},
        {"GRANT SELECT, DELETE, INDEX, ALTER, INSERT, UPDATE, REFERENCE, SELECT ON T TO BOB", ERR_DUP_ITEM_IN_PRI_LIST},
        {"INPUT PLAN FROM ABCDEFGHIJKLMNOP.XY S", ERR_STS_FILE_NAME},
        {"INPUT PLAN FROM ABCDEFGHIJKLMNOPQR.X S", ERR_STS_FILE_NAME},
        {"INPUT PLAN FROM P.F SECTION09", ERR_IPL_SECT_NAME},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(prepare(r.text), r.code) << r.text;
        // A refused prepare must leave no node behind that a later execute could run.
        EXPECT_EQ(st->rootNode, nullptr) << r.text;
    }
    ASSERT_EQ(prepare("GRANT CONNECT TO U1 ABCDEFGHI"), ERR_EXCEED_MAX_PWD);
    // The password is blanked in the kept text even though the statement was refused. The nine
    // characters become nine blanks, so the text keeps its length of 29.
    EXPECT_EQ(std::string(st->stmtText), "GRANT CONNECT TO U1          ");
    ASSERT_EQ(prepare("GRANT ALL ON SYSTEM.SYSTABLE TO BOB"), ERR_NO_GRNT_PRI);
    EXPECT_STREQ(s->errText, ": ALL");
    // Lists beyond the node's arrays are refused, never overrun.
    std::string names = "U0", cols = "C0";
    // Both lists start with an entry 0 and then add the maximum number of names, which makes them
    // exactly one longer than the limit.
    for (int i = 1; i <= CG_MAX_USERS; ++i) names += ", U" + std::to_string(i);
    for (int i = 1; i <= CG_MAX_COLUMNS; ++i) cols += ", C" + std::to_string(i);
    EXPECT_EQ(prepare("GRANT CONNECT TO " + names), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(prepare("ADD " + names + " TO GROUP G1"), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(prepare("GRANT UPDATE (" + cols + ") ON T TO BOB"), ERR_INVALID_COLUMN);
    EXPECT_STREQ(s->errText, ": 252");

    ASSERT_EQ(prepare("INPUT PLAN FROM ABCDEFGHIJKLMNOP.X S"), 0);
    // 16 + 1 + 1 characters fill the field completely, so it is read by length; no terminator can
    // be expected within it.
    EXPECT_EQ(std::string(reinterpret_cast<const ExPlanNode*>(st->rootNode)->file, 18), "ABCDEFGHIJKLMNOP.X");
    // Running it names the planner's next plan input, blanks trimmed.
    ASSERT_EQ(prepare("INPUT PLAN FROM P.F S1"), 0);
    ASSERT_EQ(execute(), 0);
    EXPECT_STREQ(PlanInputFile, "P.F");
    EXPECT_STREQ(PlanInputSection, "S1");
    ASSERT_EQ(plSetInputPlan(st, nullptr), 0);

    ASSERT_EQ(prepare("GRANT SELECT ON T TO PUBLIC"), 0);
    auto* n = reinterpret_cast<const ExSecurityNode*>(st->rootNode);
    EXPECT_EQ(n->hdr.exTyp, EX_GRANT_TBPRV);
    // PUBLIC is no counted user: the name stands in the first list entry while the count stays 0.
    // Code that walks the list by nUser alone would miss it.
    EXPECT_EQ(n->nUser, 0);
    EXPECT_EQ(std::string(n->userList, 8), "PUBLIC  ");
    // The table was named without an owner, so the generator filled in the session's user.
    EXPECT_EQ(std::string(n->owner, 8), "SYSADM  ");
    EXPECT_EQ(n->grantOpt, 0);
    ASSERT_EQ(prepare("GRANT UPDATE (A, B) ON ALICE.T TO BOB, CAROL WITH GRANT OPTION"), 0);
    n = reinterpret_cast<const ExSecurityNode*>(st->rootNode);
    EXPECT_EQ(n->nCol, 2);
    EXPECT_EQ(n->nUser, 2);
    EXPECT_EQ(n->grantOpt, 1);
    EXPECT_EQ(n->privList[0], GRANT_UPDATE);
    // The keywords of TERMINATE and WITH GRANT OPTION stay usable as names.
    ASSERT_EQ(prepare("GRANT SELECT ON T TO WITH, OPTION"), 0);
    n = reinterpret_cast<const ExSecurityNode*>(st->rootNode);
    EXPECT_EQ(std::string(n->userList, 16), "WITH    OPTION  ");
    EXPECT_EQ(prepare("SAVEPOINT TERMINATE"), 0);
    ASSERT_EQ(prepare("TERMINATE"), 0);
    EXPECT_EQ(st->rootNode->exTyp, EX_TERMDB);
    ASSERT_EQ(prepare("GRANT CONNECT TO U1, U2 SECRET"), 0);
    n = reinterpret_cast<const ExSecurityNode*>(st->rootNode);
    // The password list runs parallel to the user list, 8 characters an entry. U1 has none and
    // keeps a blank entry, so the password given after U2 lands in the second one.
    EXPECT_EQ(std::string(n->pwdList, 16), "        SECRET  ");
    EXPECT_EQ(std::string(st->stmtText), "GRANT CONNECT TO U1, U2       ");

    ASSERT_EQ(prepare("LOCK TABLE ALICE.T IN SHARE MODE"), 0);
    auto* l = reinterpret_cast<const ExLockNode*>(st->rootNode);
    EXPECT_EQ(l->mode, CG_LOCK_SHARE);
    EXPECT_EQ(l->option, 14);
    ASSERT_EQ(prepare("LOCK TABLE T IN EXCLUSIVE MODE NO WAIT"), 0);
    l = reinterpret_cast<const ExLockNode*>(st->rootNode);
    EXPECT_EQ(l->mode, CG_LOCK_EXCLUSIVE);
    EXPECT_EQ(l->option, 15);
    // Unlike the GRANT node, the lock node leaves the owner as zero bytes when the statement names
    // none.
    EXPECT_EQ(std::string(l->owner, 8), std::string(8, '\0'));

    ASSERT_EQ(prepare("ALTER PASSWORD NULL TO NEW"), 0);
    auto* p = reinterpret_cast<const ExAltPwdNode*>(st->rootNode);
    // Without an OF clause the statement changes the session user's own password, hence mode 2 and
    // the filled-in user name. NULL as the old password is stored as blanks, the same as an empty
    // one.
    EXPECT_EQ(p->mode, 2);
    EXPECT_EQ(std::string(p->oldPwd, 8), "        ");
    EXPECT_EQ(std::string(p->user, 8), "SYSADM  ");
}

// A sequence of statements (user, text, answer), then grantee's row on T and
// checks of the same session.
struct Step {
    const char* user;
    const char* text;
    int rc;
};
// One privilege question put after the steps: column 0 asks about the table, 1 and up about a
// column by position, and rc is the expected answer.
struct Check {
    const char* user;
    int kind;
    int column;
    int rc;
};
// One row of the test table: the steps run in order, then grantee's catalog row is compared with
// row in the format of ExSec::row, then the checks are asked.
struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* grantee;
    const char* row;
    std::vector<Check> checks;
};

// Gives the passwords SetUp granted, so the two must change together. SYSADM and ERIN fall through
// to the empty one.
const char* password(const std::string& user) {
    if (user == "ALICE") return "PA";
    if (user == "BOB") return "PB";
    if (user == "CAROL") return "PC";
    if (user == "DAVE") return "PD";
    return "";
}

TEST_F(ExSec, TablePrivilegeSequences) {
    const char* noRow = "none";
    // Two cases show the folding of column grants. INSERT on A and then on B and C covers the
    // whole table, so the value moves to INSALL, "0 0 0 1", and no column rows remain. UPDATE on
    // the table less column A goes the other way: UPDALL falls to 0, UPD becomes 1 and rows for B
    // and C appear. Cases with a refused statement compare the row too, which shows that it wrote
    // nothing.
    const std::vector<Case> cases = {
        {"select then revoked; the cached list is dropped",
         {{"ALICE", "GRANT SELECT ON T TO BOB", 0}},
         "BOB", "1 0 0 0 0 0 0 0 0 0",
         {{"BOB", PRIV_SELECT, 0, 0}, {"BOB", PRIV_DELETE, 0, ERR_NO_DEL_PRI}}},
        {"revoke in the same session refuses at once",
         {{"ALICE", "GRANT SELECT, DELETE ON T TO BOB", 0}, {"ALICE", "REVOKE SELECT ON T FROM BOB", 0}},
         "BOB", "0 1 0 0 0 0 0 0 0 0",
         {{"BOB", PRIV_SELECT, 0, ERR_NO_SEL_PRI}, {"BOB", PRIV_DELETE, 0, 0}}},
        {"revoke all deletes the row",
         {{"ALICE", "GRANT ALL ON T TO BOB", 0}, {"ALICE", "REVOKE ALL ON T FROM BOB", 0}},
         "BOB", noRow, {{"BOB", PRIV_UPDATE, 1, ERR_NO_UPD_PRI}}},
        {"repeated grantee granted once",
         {{"ALICE", "GRANT SELECT ON T TO BOB, BOB", ERR_DUP_UID_IN_ULIST}},
         "BOB", "1 0 0 0 0 0 0 0 0 0", {}},
        {"repeated privilege",
         {{"ALICE", "GRANT SELECT, SELECT ON T TO BOB", ERR_DUP_ITEM_IN_PRI_LIST}}, "BOB", noRow, {}},
        {"PUBLIC among names changes nothing",
         {{"ALICE", "GRANT SELECT ON T TO BOB, PUBLIC", ERR_REDUNT_ITEM_IN_UID_LIST}}, "BOB", noRow, {}},
        {"PUBLIC reaches everybody",
         {{"ALICE", "GRANT SELECT ON T TO PUBLIC", 0}},
         "PUBLIC", "1 0 0 0 0 0 0 0 0 0", {{"ERIN", PRIV_SELECT, 0, 0}, {"ERIN", PRIV_INSERT, 1, ERR_NO_INS_PRI}}},
        {"a group's grant reaches members of groups of groups",
         {{"ALICE", "GRANT DELETE ON T TO G2", 0}},
         "G2", "0 1 0 0 0 0 0 0 0 0", {{"CAROL", PRIV_DELETE, 0, 0}, {"BOB", PRIV_DELETE, 0, ERR_NO_DEL_PRI}}},
        {"column grants completing the table become a whole-table grant",
         {{"ALICE", "GRANT INSERT (A) ON T TO BOB", 0}, {"ALICE", "GRANT INSERT (B, C) ON T TO BOB", 0}},
         "BOB", "0 0 0 1 0 0 0 0 0 0", {{"BOB", PRIV_INSERT, 3, 0}}},
        {"a column revoked from a whole-table grant",
         {{"ALICE", "GRANT UPDATE ON T TO BOB", 0}, {"ALICE", "REVOKE UPDATE (A) ON T FROM BOB", 0}},
         "BOB", "0 0 0 0 1 0 0 0 0 0 B:0/1/0 C:0/1/0",
         {{"BOB", PRIV_UPDATE, 1, ERR_NO_UPD_PRI}, {"BOB", PRIV_UPDATE, 2, 0}}},
        {"columns granted and refused",
         {{"ALICE", "GRANT UPDATE (A, B) ON T TO BOB", 0}},
         "BOB", "0 0 0 0 1 0 0 0 0 0 A:0/1/0 B:0/1/0",
         {{"BOB", PRIV_UPDATE, 1, 0}, {"BOB", PRIV_UPDATE, 3, ERR_NO_UPD_PRI}}},
        {"a repeated and an unknown column",
         {{"ALICE", "GRANT UPDATE (A, A) ON T TO BOB", ERR_DUP_ITEM_IN_COL_PRI_LIST},
          {"ALICE", "GRANT UPDATE (A, Z) ON T TO BOB", ERR_INVALID_COLUMN}},
         "BOB", noRow, {}},
        {"the grant option is stored and lets the grantee grant",
         {{"ALICE", "GRANT SELECT ON T TO BOB WITH GRANT OPTION", 0}, {"BOB", "GRANT SELECT ON ALICE.T TO ERIN", 0},
          {"ALICE", "GRANT SELECT ON T TO BOB", ERR_USER_HAS_HAD_PRI}},
         "BOB", "2 0 0 0 0 0 0 0 0 0", {{"ERIN", PRIV_SELECT, 0, 0}}},
        {"without the option the grantee may not grant or revoke",
         {{"ALICE", "GRANT SELECT ON T TO BOB", 0}, {"BOB", "GRANT SELECT ON ALICE.T TO ERIN", ERR_NO_GRNT_PRI},
          {"BOB", "REVOKE SELECT ON ALICE.T FROM ERIN", ERR_NO_RVOK_PRI}},
         "ERIN", noRow, {}},
        {"all with grant option",
         {{"ALICE", "GRANT ALL ON T TO BOB WITH GRANT OPTION", 0}, {"BOB", "GRANT ALL ON ALICE.T TO ERIN", 0},
          {"ALICE", "GRANT ALL ON T TO BOB", ERR_USER_HAS_HAD_ALL_PRI}},
         "BOB", "2 2 2 2 2 2 2 2 2 2", {{"ERIN", PRIV_ALTER, 0, 0}}},
        {"a view takes SELECT only",
         {{"ALICE", "GRANT INSERT ON V TO BOB", ERR_INV_VIEW_OPERATION}, {"ALICE", "GRANT SELECT ON V TO BOB", 0}},
         "BOB", noRow, {}},
        {"SYSADM, self and owner are refused",
         {{"ALICE", "GRANT SELECT ON T TO SYSADM", ERR_CANNOT_GRNT_PRI_TO_SYSADM},
          {"ALICE", "GRANT SELECT ON T TO ALICE", ERR_CANNOT_GRNT_PRI_TO_SELF},
          {"DAVE", "GRANT SELECT ON ALICE.T TO ALICE", ERR_CANNOT_GRNT_PRI_TO_OBJ_OWNER},
          {"ALICE", "REVOKE SELECT ON T FROM ALICE", ERR_CANNOT_RVOK_PRI_FROM_SELF},
          {"ALICE", "GRANT SELECT ON T TO DAVE", ERR_ONLY_SYSADM_CAN_GRNT_PRI_TO_DBA},
          {"ALICE", "GRANT SELECT ON T TO BOB, NOBODY", ERR_INVALID_UID}},
         "BOB", noRow, {}},
        {"revoke of what is not held warns",
         {{"ALICE", "REVOKE SELECT ON T FROM BOB", ERR_USER_HASNO_PRI}, {"ALICE", "GRANT SELECT ON T TO BOB", 0},
          {"ALICE", "REVOKE DELETE ON T FROM BOB", ERR_USER_HASNO_PRI}},
         "BOB", "1 0 0 0 0 0 0 0 0 0", {}},
        {"unknown table", {{"ALICE", "GRANT SELECT ON NOSUCH TO BOB", ERR_INVALID_TABLE}}, "BOB", noRow, {}},
        {"system tables", {{"SYSADM", "GRANT SELECT ON SYSTEM.SYSTABLE TO BOB", ERR_NO_GRNT_PRI}}, "BOB", noRow, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner is column 3 in SYSAUTHTABLE but column 4 in SYSAUTHCOL, so each table needs
        // its own condition.
        const ScaNameCond byOwner{3, "ALICE", 8}, colOwner{4, "ALICE", 8};
        // The database is shared by the cases, so the grants of the previous one are removed
        // first. This bypasses the statements and their cache handling; the as() before each step
        // makes the session forget its old lists.
        ASSERT_EQ(scaDeleteAuthRows(s, SCA_SYSAUTHTABLE, &byOwner, 1), 0);
        ASSERT_EQ(scaDeleteAuthRows(s, SCA_SYSAUTHCOL, &colOwner, 1), 0);
        for (const Step& step : c.steps) {
            as(step.user, password(step.user));
            // An expectation, not an assertion: after a wrong answer the remaining steps, the row
            // and the checks still run and show how far the damage goes.
            EXPECT_EQ(run(step.text), step.rc) << step.text << " " << where();
        }
        EXPECT_EQ(row(c.grantee), c.row);
        for (const Check& k : c.checks) EXPECT_EQ(check(k.user, password(k.user), k.kind, k.column), k.rc) << k.user << " " << k.kind;
    }
}

// BOB holds SELECT only through PUBLIC, with the grant option, and revokes
// it from PUBLIC: his own next check in the same session refuses.
TEST_F(ExSec, ARevokeIsSeenByTheNextCheckOfTheSameSession) {
    asAlice();
    ASSERT_EQ(run("GRANT SELECT ON T TO PUBLIC WITH GRANT OPTION"), 0);
    as("BOB", "PB");
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGet(s, "ALICE", "T", &d), 0);
    EXPECT_EQ(secCheckTablePrivilege(s, d, 0, PRIV_SELECT), 0);
    // Proves that the list was cached by the check before; otherwise the refusal after the REVOKE
    // would say nothing about dropping it.
    EXPECT_NE(d->privs, nullptr);
    EXPECT_EQ(run("REVOKE SELECT ON ALICE.T FROM PUBLIC"), 0) << where();
    // The descriptor is fetched directly and not through check(), whose new login would drop the
    // cached list and hide a REVOKE that forgot to.
    ASSERT_EQ(tdcGet(s, "ALICE", "T", &d), 0);
    EXPECT_EQ(secCheckTablePrivilege(s, d, 0, PRIV_SELECT), ERR_NO_SEL_PRI);
    EXPECT_EQ(row("PUBLIC"), "none");
}

TEST_F(ExSec, TemporaryTablesTakeNoGrants) {
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGetExact(s, "ALICE", "TMP", &d), 0);
    // The table is made temporary by changing the lock mode in the descriptor in memory, not in
    // the catalog. The test thus depends on the GRANT finding this same descriptor.
    d->tbRow[SCA_TBR_LOCKMODE] = static_cast<unsigned char>(SCA_LOCK_TEMP);
    // DAVE is a DBA, so a missing privilege cannot be what refuses the grant.
    as("DAVE", "PD");
    EXPECT_EQ(run("GRANT SELECT ON ALICE.TMP TO BOB"), ERR_CANNOT_GRNT_RVOK_ON_TEMP);
    EXPECT_EQ(row("BOB", "TMP"), "none");
}

TEST_F(ExSec, SpecialPrivilegesAreSysadmsAlone) {
    // A repeated name is reported, yet the work is done: A1 exists afterwards. The refusals
    // further down, by contrast, must change nothing.
    EXPECT_EQ(run("GRANT CONNECT TO A1, B1, A1"), ERR_DUP_UID_IN_ULIST);
    EXPECT_TRUE(exists(SCA_SYSAUTHUSER, 1, "A1"));
    EXPECT_EQ(run("GRANT CONNECT TO BOB NEWPW"), ERR_DUPLICATE_UID);
    // BOB alone would be acceptable; the group behind him refuses the whole list. His RESOURCE
    // check below shows that he was not served first.
    EXPECT_EQ(run("GRANT RESOURCE TO BOB, G1"), ERR_CANNOT_GRNT_SPEC_PRI_TO_GRP);
    EXPECT_EQ(run("GRANT RESOURCE TO NOBODY"), ERR_INVALID_UID);
    EXPECT_EQ(run("GRANT CONNECT TO PUBLIC"), ERR_RESERVED_WORD);
    EXPECT_EQ(run("GRANT CONNECT TO SYSTEM"), ERR_CANNOT_USE_SYSTEM);
    EXPECT_EQ(run("REVOKE DBA FROM SYSADM"), ERR_CANNOT_RVOK_PRI_FROM_SYSADM);
    EXPECT_EQ(run("GRANT DBA TO DAVE"), ERR_USER_HAS_DBA_PRI);
    EXPECT_EQ(run("REVOKE RESOURCE FROM BOB"), ERR_USER_HASNO_RESRC_PRI);
    // BOB kept his password and got no RESOURCE from the refused list.
    as("BOB", "PB");
    EXPECT_EQ(secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_RESOURCE), ERR_NO_RESRC_PRI);
    EXPECT_EQ(run("GRANT DBA TO BOB"), ERR_ONLY_SYSADM_CAN_GRANT_SPEC_PRI);
    // A DBA whose name only begins with SYSADM is not SYSADM.
    as("SYSADM", "");
    // The name fills all 8 characters and shares its first 6 with SYSADM, so a comparison that
    // stops at the shorter name would take the two for one.
    ASSERT_EQ(run("GRANT CONNECT TO SYSADMIN X"), 0);
    ASSERT_EQ(run("GRANT DBA TO SYSADMIN"), 0);
    as("SYSADMIN", "X");
    EXPECT_EQ(run("GRANT DBA TO BOB"), ERR_ONLY_SYSADM_CAN_GRANT_SPEC_PRI);
    EXPECT_EQ(run("REVOKE DBA FROM DAVE"), ERR_ONLY_SYSADM_CAN_RVOK_SPEC_PRI);
    EXPECT_EQ(run("ALTER PASSWORD OF BOB TO Y"), ERR_ONLY_SYSADM_CAN_ALTER_OTHER_PWD);
    as("SYSADM", "");
    EXPECT_EQ(run("REVOKE DBA FROM DAVE"), 0);
    as("DAVE", "PD");
    EXPECT_EQ(secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_DBA), ERR_NO_DBA_PRI);
}

TEST_F(ExSec, GroupsMembersAndCycles) {
    EXPECT_EQ(members("G1"), 1);
    // G1 already belongs to G2, so adding G2 to G1 would close a circle that a walk up the groups
    // could never leave.
    EXPECT_EQ(run("ADD G2 TO GROUP G1"), ERR_CYCLIC_GROUP_CHAIN);
    EXPECT_EQ(run("ADD G1 TO GROUP G1"), ERR_CANNOT_ADD_GPSELF_TO_GP);
    EXPECT_EQ(run("ADD CAROL TO GROUP G1"), ERR_UID_HAS_EXISTED_IN_GRP);
    EXPECT_EQ(run("ADD NOBODY TO GROUP G1"), ERR_INVALID_UID);
    EXPECT_EQ(run("ADD BOB TO GROUP NOGROUP"), ERR_INVALID_GID);
    EXPECT_EQ(run("CREATE GROUP G1"), ERR_DUPLICATE_GID);
    EXPECT_EQ(run("CREATE GROUP BOB"), ERR_INVALID_GROUP_NAME);
    EXPECT_EQ(run("CREATE GROUP PUBLIC"), ERR_RESERVED_WORD);
    EXPECT_EQ(run("ADD BOB, ERIN, BOB TO GROUP G1"), ERR_DUP_UID_IN_ULIST);
    // CAROL from the setup plus BOB and ERIN make 3; BOB's second mention must not raise the
    // counter to 4.
    EXPECT_EQ(members("G1"), 3);
    EXPECT_EQ(run("REMOVE ERIN, NOBODY FROM GROUP G1"), ERR_UID_NOT_MEMBER_OF_GID);
    // ERIN is a member and could have been removed, but NOBODY refuses the list as a whole, so the
    // count stays at 3.
    EXPECT_EQ(members("G1"), 3);
    EXPECT_EQ(run("REMOVE ERIN FROM GROUP G1"), 0);
    EXPECT_EQ(members("G1"), 2);
    // Only the owner (or a DBA) manages a group.
    as("BOB", "PB");
    // BOB is a member of G1 by now, which gives him no right to manage it.
    EXPECT_EQ(run("ADD ERIN TO GROUP G1"), ERR_NOT_GRP_OWNER);
    EXPECT_EQ(run("CREATE GROUP G3"), ERR_NO_DBA_PRI);

    // A member's privilege through the group goes with the membership.
    asAlice();
    ASSERT_EQ(run("GRANT SELECT ON T TO G1"), 0);
    EXPECT_EQ(check("BOB", "PB", PRIV_SELECT), 0);
    as("SYSADM", "");
    ASSERT_EQ(run("REMOVE BOB FROM GROUP G1"), 0);
    EXPECT_EQ(check("BOB", "PB", PRIV_SELECT), ERR_NO_SEL_PRI);

    // DROP GROUP: its memberships both ways and its grants go.
    as("SYSADM", "");
    ASSERT_EQ(run("DROP GROUP G1"), 0);
    // The dropped group has no row at all, hence -1, while G2 below survives with its counter
    // taken from 1 down to 0.
    EXPECT_EQ(members("G1"), -1);
    EXPECT_FALSE(member("CAROL", "G1"));
    EXPECT_FALSE(member("G1", "G2"));
    EXPECT_EQ(members("G2"), 0);
    EXPECT_EQ(row("G1"), "none");
    // CAROL's SELECT came through G1 alone, so it must end with the group.
    EXPECT_EQ(check("CAROL", "PC", PRIV_SELECT), ERR_NO_SEL_PRI);
}

TEST_F(ExSec, RevokeConnectRemovesMembershipsAndGrants) {
    asAlice();
    ASSERT_EQ(run("GRANT SELECT ON T TO CAROL"), 0);
    // The column grant adds a SYSAUTHCOL row beside the table row, so the REVOKE CONNECT has both
    // kinds to clear away.
    ASSERT_EQ(run("GRANT UPDATE (A) ON T TO CAROL"), 0);
    as("SYSADM", "");
    ASSERT_EQ(run("REVOKE CONNECT FROM CAROL"), 0);
    EXPECT_FALSE(exists(SCA_SYSAUTHUSER, 1, "CAROL"));
    EXPECT_FALSE(member("CAROL", "G1"));
    // The count is 0 and not -1: losing its last member does not remove the group.
    EXPECT_EQ(members("G1"), 0);
    EXPECT_EQ(row("CAROL"), "none");
    // Looked up directly by grantee, since row() reaches column rows only through the table row
    // and would not notice any left behind without one.
    EXPECT_FALSE(exists(SCA_SYSAUTHCOL, 3, "CAROL"));
    EXPECT_EQ(scaCheckLogin(s, "CAROL", "PC"), ERR_CONN_INV_UID);
    EXPECT_EQ(run("REVOKE CONNECT FROM CAROL"), ERR_INVALID_UID);
}

TEST_F(ExSec, PasswordsAreEncipheredAndChecked) {
    // The stored password is the cipher's block, never the text.
    std::vector<unsigned char> r;
    ASSERT_TRUE(probe(SCA_SYSAUTHUSER, "#1 == 'BOB'", &r));
    EXPECT_NE(text(r, SCA_SYSAUTHUSER, 2), std::string("PB      "));
    // ERIN was granted CONNECT without a password: a blank one.
    EXPECT_EQ(scaCheckLogin(s, "ERIN", ""), 0);

    as("BOB", "PB");
    EXPECT_EQ(run("ALTER PASSWORD WRONG TO NEWPB"), ERR_INCORRECT_PWD);
    // Prepared and run apart, so that the kept text can be looked at in between. Both passwords
    // are blanked there, the second with its quotes, and the text keeps its 28 characters.
    ASSERT_EQ(prepare("ALTER PASSWORD PB TO 'NEWPB'"), 0);
    // Neither the kept text nor the parse holds the passwords any more.
    EXPECT_EQ(std::string(st->stmtText), "ALTER PASSWORD    TO        ");
    ASSERT_EQ(execute(), 0) << where();
    // The node keeps no password once run, and cannot run again.
    const auto* n = reinterpret_cast<const ExAltPwdNode*>(st->rootNode);
    EXPECT_EQ(std::string(n->newPwd, 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(n->oldPwd, 8), std::string(8, '\0'));
    // With the passwords wiped, a second run would otherwise set a password of zero bytes; it has
    // to be refused instead.
    EXPECT_EQ(execute(), ERR_SQL_INTERNAL);
    EXPECT_EQ(scaCheckLogin(s, "BOB", "PB"), ERR_CONN_INV_PWD);
    EXPECT_EQ(scaCheckLogin(s, "BOB", "NEWPB"), 0);

    // SYSADM with the blank stored password gives the empty old one.
    as("SYSADM", "");
    EXPECT_EQ(run("ALTER PASSWORD '' TO SECRET"), 0) << where();
    EXPECT_EQ(scaCheckLogin(s, "SYSADM", ""), ERR_CONN_INV_PWD);
    // The successful login also puts the session back to SYSADM after the refused one, as the next
    // statement changes another user's password.
    EXPECT_EQ(scaCheckLogin(s, "SYSADM", "SECRET"), 0);
    EXPECT_EQ(run("ALTER PASSWORD OF ERIN TO E2"), 0);
    EXPECT_EQ(scaCheckLogin(s, "ERIN", "E2"), 0);
    // The login check of ERIN made the session hers, so SYSADM has to come back before the next
    // ALTER PASSWORD OF.
    as("SYSADM", "SECRET");
    EXPECT_EQ(run("ALTER PASSWORD OF NOBODY TO E2"), ERR_INVALID_UID);

    // The block is the session's own key's: another key stores another one.
    auto stored = [&](const char* user) {
        std::vector<unsigned char> got;
        EXPECT_TRUE(probe(SCA_SYSAUTHUSER, std::string("#1 == '") + user + "'", &got));
        return text(got, SCA_SYSAUTHUSER, 2);
    };
    const std::string underDefault = stored("ERIN");
    const std::uint8_t key[SEC_BLOCK] = {'O', 'T', 'H', 'E', 'R', 'K', 'E', 'Y'};
    secSetPasswordKeyValue(s, key);
    secSetPasswordKey(s);
    ASSERT_EQ(run("ALTER PASSWORD OF ERIN TO E2"), 0);
    std::uint8_t field[SEC_BLOCK], want[SEC_BLOCK];
    // The expected block is built here by the same two steps, padding to a field and enciphering
    // under the session's present key. ERIN's password is the same as before, so the difference
    // from underDefault can come from the key alone.
    secPasswordField("E2", 2, field);
    secEncryptBlock(s, field, want);
    EXPECT_EQ(stored("ERIN"), std::string(reinterpret_cast<const char*>(want), SEC_BLOCK));
    EXPECT_NE(stored("ERIN"), underDefault);
}

// A worker leaves the statement bracket at the level it found.
TEST_F(ExSec, WorkersLeaveTheBracketAsTheyFoundIt) {
    asAlice();
    // Pretends that a statement bracket two levels deep is already open. The workers are called
    // directly here, so nothing else opens or closes a level around them.
    rb().putDepth = 2;
    const std::uint16_t select = GRANT_SELECT;
    // Names go to the workers as 8 blank-padded characters without a terminator, and the table
    // name as 18. The array is writable because the special privilege worker takes its user list
    // as char*.
    char bob[8] = {'B', 'O', 'B', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(secGrantTablePriv(s, &select, 1, "T                 ", "ALICE   ", nullptr, 0, bob, 1, 0), 0) << where();
    EXPECT_EQ(rb().putDepth, 2);
    EXPECT_EQ(secRevokeTablePriv(s, &select, 1, "T                 ", "ALICE   ", nullptr, 0, bob, 1), 0) << where();
    EXPECT_EQ(rb().putDepth, 2);
    as("SYSADM", "");
    const std::uint16_t resource = CG_PRIV_RESOURCE;
    EXPECT_EQ(secGrantSpecialPriv(s, &resource, bob, 1, nullptr), 0) << where();
    EXPECT_EQ(rb().putDepth, 2);
    EXPECT_EQ(secCreateGroup(s, "G9      "), 0) << where();
    EXPECT_EQ(rb().putDepth, 2);
    // The depth was invented by this test and no real bracket stands behind it, so it goes back to
    // 0 before the fixture is torn down.
    rb().putDepth = 0;
}

TEST_F(ExSec, LockNeedsTheTablePrivileges) {
    as("BOB", "PB");
    EXPECT_EQ(run("LOCK TABLE ALICE.T IN SHARE MODE"), ERR_NO_PRI_LOCK_S);
    asAlice();
    ASSERT_EQ(run("GRANT SELECT ON T TO BOB"), 0);
    // ALICE owns the view and could lock her table, so it is the view itself that is refused.
    EXPECT_EQ(run("LOCK TABLE V IN SHARE MODE"), ERR_NOT_ALLOW_VIEW_HERE);
    EXPECT_EQ(run("LOCK TABLE T IN EXCLUSIVE MODE"), 0) << where();
    as("BOB", "PB");
    EXPECT_EQ(run("LOCK TABLE ALICE.T IN SHARE MODE"), 0) << where();
    // SELECT is enough for SHARE but not for EXCLUSIVE, which needs DELETE or UPDATE.
    EXPECT_EQ(run("LOCK TABLE ALICE.T IN EXCLUSIVE MODE"), ERR_NO_PRI_LOCK_X);
    asAlice();
    // UPDATE on the single column B already suffices for the EXCLUSIVE lock below; it need not
    // cover the whole table.
    ASSERT_EQ(run("GRANT UPDATE (B) ON T TO BOB"), 0);
    as("BOB", "PB");
    EXPECT_EQ(run("LOCK TABLE ALICE.T IN EXCLUSIVE MODE NO WAIT"), 0) << where();
}

TEST_F(ExSec, WithoutSecurityTheStatementsGiveTheirCodes) {
    // Switched off after the setup, so the users, groups and tables named below do exist and the
    // codes come from the switch alone.
    s->userBlock->securitySwitch = 0;
    for (const char* text : {"GRANT SELECT ON ALICE.T TO BOB", "REVOKE SELECT ON ALICE.T FROM BOB", "GRANT DBA TO BOB",
                             "REVOKE CONNECT FROM BOB", "CREATE GROUP G9", "DROP GROUP G1", "ADD BOB TO GROUP G1",
                             "REMOVE CAROL FROM GROUP G1"})
        EXPECT_EQ(run(text), ERR_NO_SECURITY) << text;
    EXPECT_EQ(run("ALTER PASSWORD OF BOB TO X"), ERR_PWD_NOT_CHECKED);
    EXPECT_EQ(run("LOCK TABLE ALICE.T IN EXCLUSIVE MODE"), 0);
    s->userBlock->securitySwitch = 1;
    // With security on again, BOB's first password still works: neither the REVOKE CONNECT nor the
    // ALTER PASSWORD above touched his row.
    EXPECT_EQ(scaCheckLogin(s, "BOB", "PB"), 0);
}

TEST_F(ExSec, IncrementalBackupAndTerminate) {
    as("BOB", "PB");
    EXPECT_EQ(run("BEGIN INCREMENTAL BACKUP"), ERR_NO_DBA_PRI);
    as("SYSADM", "");
    // Only prepared: the point is that TO CURRENT gets a node type of its own.
    ASSERT_EQ(prepare("BEGIN INCREMENTAL BACKUP TO CURRENT"), 0);
    EXPECT_EQ(st->rootNode->exTyp, EX_BEGINCBTO);
    // Past the DBA check the engine answers: this database keeps no
    // backup mode.
    EXPECT_EQ(run("BEGIN INCREMENTAL BACKUP"), ERR_BKUP_MODE) << where();
    EXPECT_EQ(commit(), 0) << where();
    ASSERT_EQ(run("TERMINATE"), 0) << where();
    EXPECT_EQ(s->engineSessionId, -2);
}

TEST_F(ExSec, StoringACommandNeedsResourceBeforeAnythingIsCompiled) {
    // The statement names no table that exists: the privilege answers first.
    as("BOB", "PB");
    EXPECT_EQ(prepare("CREATE COMMAND C1 AS SELECT X FROM NOSUCH"), ERR_NO_RESRC_PRI);
    asAlice();
    // ALICE holds RESOURCE and gets past that check. The statement still names an unknown table,
    // so the test asks only that the answer be a different one.
    EXPECT_NE(prepare("CREATE COMMAND C1 AS SELECT X FROM NOSUCH"), ERR_NO_RESRC_PRI);
}

}  // namespace
