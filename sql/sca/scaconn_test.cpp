// The login check and the session's own catalog rows of the tables made by
// SQL.
#include "sql/sca/scacatfx_test.h"
#include "ut/src/uterrno.h"

using namespace sca;

namespace {

class Login : public ScaCatalogDb {
protected:
    // A session of its own on the fixture's database, as a connect starts it.
    ScaSession other;
    void TearDown() override {
        other.close();
        ScaCatalogDb::TearDown();
    }
    SDCB* fresh() {
        other.close();
        other = ScaSession{};
        EXPECT_EQ(other.open(&rb()), 0);
        std::memset(other.sdcb.userName, 0, sizeof other.sdcb.userName);
        return &other.sdcb;
    }
    static std::string user(const SDCB* t) { return std::string(t->userName, 8); }
};

}  // namespace

TEST_F(Login, WithoutSecurityTablesAnyUserIsTheSessionsUser) {
    struct Case {
        const char* given;
        const char* user;
    };
    const Case cases[] = {{nullptr, "QUILLON "}, {"", "QUILLON "}, {"ALICE", "ALICE   "}};
    for (const Case& c : cases) {
        SDCB* t = fresh();
        EXPECT_EQ(scaCheckLogin(t, c.given, "whatever"), 0) << where();
        EXPECT_EQ(user(t), c.user);
        EXPECT_EQ(t->userBlock->securitySwitch, 0);
        ASSERT_NE(t->userBlock->user, nullptr);
        EXPECT_EQ(std::string(t->userBlock->user->name, 8), c.user);
        EXPECT_STREQ(t->errText, "");
    }
}

TEST_F(Login, UsersArePasswordCheckedAgainstTheirEncipheredForm) {
    ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
    const unsigned char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    addUser("SYSADM", nullptr, 1, 1, blanks);
    addUser("ALICE", "secret", 0, 1);
    addUser("ALICE2", "abcdefgh");
    ASSERT_EQ(commit(), 0);
    struct Case {
        const char* user;
        const char* password;
        int code;
    };
    const Case cases[] = {
        {"SYSADM", nullptr, 0},
        {"SYSADM", "", 0},
        {"SYSADM", "secret", ERR_CONN_INV_PWD},
        {"ALICE", "secret", 0},
        {"ALICE", "secret  ", 0},              // the field is blank-padded anyway
        {"ALICE", "Secret", ERR_CONN_INV_PWD},
        {"ALICE", nullptr, ERR_CONN_INV_PWD},
        {"ALICE2", "abcdefghXYZ", 0},          // only the first 8 characters count
        {"ALICE2", "abcdefgX", ERR_CONN_INV_PWD},
        {"BOB", "secret", ERR_CONN_INV_UID},
        {"ALICE2XYZ", "abcdefgh", ERR_CONN_INV_UID},   // not cut to ALICE2XY, nor to anyone
        {"ALICE2  XYZ", "abcdefgh", ERR_CONN_INV_UID},   // cut to 8 it would be ALICE2
        {"ALICE234", "abcdefgh", ERR_CONN_INV_UID},
        {nullptr, "secret", ERR_CONN_INV_UID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user != nullptr ? c.user : "(none)") + "/" + (c.password != nullptr ? c.password : "(none)"));
        SDCB* t = fresh();
        EXPECT_EQ(scaCheckLogin(t, c.user, c.password), c.code) << where();
        if (c.code == 0) {
            EXPECT_EQ(t->userBlock->securitySwitch, 1);
            std::string want(c.user);
            want.resize(8, ' ');
            EXPECT_EQ(user(t), want);
        } else {
            // A failed login leaves the session without a user; no password
            // reaches the error text.
            EXPECT_EQ(user(t), std::string(8, '\0'));
            if (c.password != nullptr && c.password[0] != '\0') {
                EXPECT_EQ(std::strstr(t->errText, c.password), nullptr);
            }
        }
    }
    SDCB* t = fresh();
    ASSERT_EQ(scaCheckLogin(t, "ALICE", "secret"), 0);
    EXPECT_EQ(t->userBlock->user->dba, 0);
    EXPECT_EQ(t->userBlock->user->resource, 1);
    ASSERT_EQ(scaCheckLogin(fresh(), "SYSADM", nullptr), 0);
    EXPECT_EQ(other.sdcb.userBlock->user->dba, 1);
}

TEST_F(Login, SysadmsEmptyPasswordMayBeStoredAsZeroBytes) {
    ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
    const unsigned char zeros[8] = {};
    addUser("SYSADM", nullptr, 1, 1, zeros);
    // Another user with a stored empty value is not let in by it.
    addUser("CAROL", nullptr, 0, 0, zeros);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(scaCheckLogin(fresh(), "SYSADM", ""), 0) << where();
    EXPECT_EQ(scaCheckLogin(fresh(), "SYSADM", "x"), ERR_CONN_INV_PWD);
    EXPECT_EQ(scaCheckLogin(fresh(), "CAROL", ""), ERR_CONN_INV_PWD);
}

TEST_F(Login, ThePasswordKeyIsTheSessionsSetting) {
    ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
    addUser("ALICE", "secret");   // under the default key
    ASSERT_EQ(commit(), 0);
    SDCB* t = fresh();
    const std::uint8_t key[8] = {'O', 'T', 'H', 'E', 'R', 0, 0, 0};
    secSetPasswordKeyValue(t, key);
    EXPECT_EQ(scaCheckLogin(t, "ALICE", "secret"), ERR_CONN_INV_PWD);
    EXPECT_EQ(scaCheckLogin(fresh(), "ALICE", "secret"), 0);
}

TEST_F(Login, SessionsOnTwoDatabasesEachReadTheirOwnCatalogRows) {
    // A second database in the same process, made the same way, whose
    // SYSSYNONYM is another table with other ids.
    TuDb second("OTHERDB");
    ASSERT_EQ(second.start(true), 0) << second.rb().msgText;
    ScaSession two;
    ASSERT_EQ(two.open(&second.rb()), 0);
    SDCB* t = &two.sdcb;
    t->creating = 1;
    ASSERT_EQ(scaCreateCatalog(t, second.rb().iWord1, second.rb().iWord2, second.rb().iWord3, 1, second.rb().nCol), 0);
    // An extra table first, so that this database's tables get other ids.
    ASSERT_NE(createTable("SYSTEM", "PADDING", {col("A")}, t), nullptr);
    ASSERT_NE(createTable("SYSTEM", "SYSSYNONYM",
                          {col("SNAME", SDT_CHR, 18, false), col("OWNER", SDT_CHR, 8, false), col("TV_NAME", SDT_CHR, 18, false),
                           col("TV_OWNER", SDT_CHR, 8, false)},
                          t),
              nullptr);
    createIndex("SYSTEM", "SYSSYNONYM", "SNAME", {1}, true, t);
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGet(t, "SYSTEM", "SYSSYNONYM", &d), 0);
    ASSERT_EQ(scaFillSysTableDesc(t, d, SCA_SYSSYNONYM), 0);
    t->creating = 0;

    const SysCatRow* mine = scaSysRow(s, SCA_SYSSYNONYM);
    const SysCatRow* theirs = scaSysRow(t, SCA_SYSSYNONYM);
    ASSERT_NE(mine, theirs);
    EXPECT_FALSE(oidEqual(mine->tbId, theirs->tbId));
    EXPECT_EQ(mine->nCol, 4);
    EXPECT_EQ(theirs->nCol, 4);
    // The fixed rows are the process's.
    EXPECT_EQ(scaSysRow(s, SCA_SYSTABLE), scaSysRow(t, SCA_SYSTABLE));
    // Each session's synonym lands in its own database and is found there only.
    addSynonym("MINE", "ALICE", "ORDERS", "ALICE");
    const SysCatRow& sy = *theirs;
    std::vector<unsigned char> row(static_cast<std::size_t>(sy.rowLen), 0);
    scaPutText(row.data(), sy, 1, "THEIRS");
    scaPutText(row.data(), sy, 2, "BOB");
    scaPutText(row.data(), sy, 3, "ITEMS");
    scaPutText(row.data(), sy, 4, "BOB");
    OID at{};
    ASSERT_EQ(scaInsertSysRow(t, SCA_SYSSYNONYM, &at, row.data()), 0);
    auto has = [](SDCB* on, const char* name) {
        std::vector<unsigned char> r(64);
        OID o{};
        int found = 0;
        EXPECT_EQ(scaFindSynonym(on, name, &o, r.data(), &found), 0);
        return found != 0;
    };
    EXPECT_TRUE(has(s, "MINE"));
    EXPECT_FALSE(has(s, "THEIRS"));
    EXPECT_TRUE(has(t, "THEIRS"));
    EXPECT_FALSE(has(t, "MINE"));
    // A session that has filled nothing reads the empty rows, not another's.
    SDCB* none = fresh();
    EXPECT_EQ(scaSysRow(none, SCA_SYSSYNONYM)->nCol, 0);
    two.close();
}

TEST_F(Login, FillingACatalogRowChecksTheDescriptorAgainstTheRow) {
    // 33 columns do not fit the row's 32.
    std::vector<ColumnDesc> cols;
    for (int k = 0; k < 33; ++k) cols.push_back(col("C" + std::to_string(k)));
    TableDesc* wide = createTable("SYSTEM", "WIDE", cols);
    ASSERT_NE(wide, nullptr);
    const SysCatRow before = *scaSysRow(s, SCA_SYSUSERFUNC);
    EXPECT_EQ(scaFillSysTableDesc(s, wide, SCA_SYSUSERFUNC), ERR_INV_NCOL);
    EXPECT_EQ(scaSysRow(s, SCA_SYSUSERFUNC)->nCol, before.nCol);
    EXPECT_TRUE(oidEqual(scaSysRow(s, SCA_SYSUSERFUNC)->tbId, before.tbId));
    // Only the rows of tables made by SQL are filled.
    EXPECT_EQ(scaFillSysTableDesc(s, wide, SCA_SYSTABLE), ERR_INV_NCOL);
    // A filled row describes the table: ids, columns and the first index.
    const SysCatRow& dom = *scaSysRow(s, SCA_SYSDOMAIN);
    EXPECT_EQ(dom.nCol, 13);
    EXPECT_EQ(dom.rowLen, 160);
    EXPECT_EQ(std::string(dom.tbName), "SYSDOMAIN         ");
    EXPECT_EQ(std::string(dom.colName[12]), "TYPE_NAME         ");
    EXPECT_EQ(dom.colWord[0], 18);
    EXPECT_EQ(dom.colWord[2], 32 | SCA_COL_NULLABLE);
    EXPECT_EQ(dom.colType[9], SDT_LCHR);
    EXPECT_EQ(dom.nKey, 1);
    EXPECT_EQ(dom.keyCol[0], 1);
    TableDesc* d = nullptr;
    ASSERT_EQ(tdcGet(s, "SYSTEM", "SYSDOMAIN", &d), 0);
    EXPECT_TRUE(oidEqual(dom.tbId, oidDecode(d->tbRow + SCA_TBR_OID)));
    EXPECT_TRUE(oidEqual(dom.ixId, oidDecode(d->indexes[0].row + SCA_IXR_ID)));
    // The names stay when the cache lets the descriptor go.
    ASSERT_EQ(tdcFlush(s), 0);
    EXPECT_EQ(std::string(dom.colName[0]), "DOMAIN_NAME       ");
}
