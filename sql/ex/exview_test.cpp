// CREATE VIEW end to end: the stored tree, the dependency rows and the
// rewritten text a view leaves, the refusals of views over synonyms and
// temporary tables, and a stored text with quoted names that compiles
// back to the same view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/ex/extab.h"
#include "sql/sv/svconn.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

class ExView : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        std::memcpy(s->userName, "ALICE   ", 8);
        s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
    }
    int run(const std::string& sql) {
        const int rc = prepare(sql);
        if (rc >= 100) return rc;
        return execute();
    }
    TableDesc* load(const char* name) {
        tdcFlush(s);
        TableDesc* d = nullptr;
        return tdcGetExact(s, "ALICE", name, &d) == 0 ? d : nullptr;
    }
    OID viewRow(const char* name) {
        const TableDesc* d = load(name);
        return d != nullptr ? scaGetOid(d->tbRow, SystemCatalogTable[SCA_SYSTABLE], SCA_TB_FIRST_INDEX) : OID{};
    }
    // The view's stored text.
    std::string text(const char* name) {
        const OID at = viewRow(name);
        std::vector<unsigned char> row(static_cast<std::size_t>(SystemCatalogTable[SCA_SYSVIEWDATA].rowLen) + 8);
        EXPECT_EQ(scaReadSysRow(s, SCA_SYSVIEWDATA, at, row.data()), 0);
        std::vector<unsigned char> out(4096);
        int len = 0;
        EXPECT_EQ(scaGetLong(s, SCA_SYSVIEWDATA, row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSVIEWDATA], VD_TEXT),
                             out.data(), static_cast<int>(out.size()), &len),
                  0);
        return std::string(out.begin(), out.begin() + len);
    }
};

TEST_F(ExView, AViewKeepsItsTreeDependenciesAndText) {
    ASSERT_EQ(run("CREATE TABLE BASE (A INTEGER, B CHAR(4))"), 0);
    ASSERT_EQ(run("CREATE VIEW V AS SELECT * FROM BASE WHERE A > 1"), 0) << st->err.code << " " << st->err.text;
    ASSERT_EQ(run("CREATE VIEW W (X) AS SELECT A FROM V"), 0) << st->err.code << " " << st->err.text;
    const TableDesc* v = load("V");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(scaDescIsView(v));
    EXPECT_EQ(scaDescNumCol(v), 2);
    EXPECT_EQ(text("V"), "CREATE VIEW ALICE.V AS SELECT A,B FROM ALICE.BASE WHERE A > 1");
    // W reads V (by its view-data row); BASE is V's own dependency, so a
    // drop of BASE invalidates V and leaves W as it is.
    char cond[SCA_PRED_TEXT] = {};
    ASSERT_EQ(scaAddCond(cond, 3, "W", 18), 0);
    ASSERT_EQ(scaAddCond(cond, 4, "V", 18), 0);
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSDEPENDS, cond, &row));
    EXPECT_TRUE(oidEqual(oidAt(row, SCA_SYSDEPENDS, 2), viewRow("V")));
    EXPECT_EQ(trimmed(row, SCA_SYSDEPENDS, 8), "VIEW");
    char base[SCA_PRED_TEXT] = {};
    ASSERT_EQ(scaAddCond(base, 3, "W", 18), 0);
    ASSERT_EQ(scaAddCond(base, 4, "BASE", 18), 0);
    EXPECT_FALSE(probe(SCA_SYSDEPENDS, base, &row));
    // The stored tree binds again when the view is used.
    const int rc = prepare("SELECT X FROM W");
    EXPECT_TRUE(rc == 0 || (rc == ERR_SQL_UNIMPLEMENT && st->err.values[1] >= 3)) << rc << " " << st->err.values[1];
}

TEST_F(ExView, SynonymsAndTemporaryTablesAreRefused) {
    ASSERT_EQ(run("CREATE TABLE BASE (A INTEGER)"), 0);
    addSynonym("SB", "ALICE", "BASE", "ALICE");
    EXPECT_EQ(prepare("CREATE VIEW V AS SELECT * FROM SB"), ERR_VIEW_SYN);
    ASSERT_EQ(run("CREATE TEMP TABLE TT (A INTEGER)"), 0);
    EXPECT_EQ(prepare("CREATE VIEW V AS SELECT A FROM TT"), ERR_VIEW_ON_TEMP_TABLE);
    EXPECT_EQ(prepare("CREATE VIEW BOB.V AS SELECT A FROM BASE"), ERR_UID_DIFFER_FROM_OWNER);
}

TEST_F(ExView, AStoredTextWithQuotedNamesReadsBackToTheSameView) {
    ASSERT_EQ(run("CREATE TABLE \"odd \"\"t\"\"\" (\"a b\" INTEGER, C INTEGER)"), 0) << st->err.code;
    ASSERT_EQ(run("CREATE VIEW QV AS SELECT * FROM \"odd \"\"t\"\"\""), 0) << st->err.code << " " << st->err.text;
    const std::string stored = text("QV");
    EXPECT_EQ(stored, "CREATE VIEW ALICE.QV AS SELECT \"a b\",C FROM ALICE.\"odd \"\"t\"\"\"");
    ASSERT_EQ(run("DROP VIEW QV"), 0);
    ASSERT_EQ(run(stored), 0) << st->err.code << " " << st->err.text;
    EXPECT_EQ(text("QV"), stored);
    const TableDesc* v = load("QV");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v->cols[0].row), 3), "a b");
}

// The views a new database is created with compile and store as SYSTEM.
TEST_F(ExView, TheCatalogViewsOfANewDatabase) {
    std::memcpy(s->userName, "SYSTEM  ", 8);
    s->optionWord |= SDCB_OPT_SYSTEM;
    int views = 0;
    for (const char* const* t = CatalogViewStatements; *t != nullptr; ++t) {
        if (std::strncmp(*t, "CREATE VIEW", 11) != 0) continue;
        EXPECT_EQ(run(*t), 0) << *t << " " << st->err.code << " " << st->err.text;
        ++views;
    }
    EXPECT_GT(views, 3);
}

}  // namespace
