// The faults this binder mends: a chain or cycle of views nested deeper
// than a statement can have sources, the stale-view retry that keeps the
// descriptors the statement's slots hold, the read control block of every
// use of a view, INTO checking every target column, a constant that fills
// its node, and registry entries whose parameter count is out of range.
#include <gtest/gtest.h>

#include "eng/blob/bb.h"
#include "sql/bi/bibindfx_test.h"
#include "sql/bi/bipriv.h"
#include "sql/sca/scacache.h"

namespace {

class Fault : public BindTest {
protected:
    // A view defined again over the catalog's rows: a new view-data row,
    // the table row pointing to it, the old row gone. The new row's OID.
    OID redefine(const std::string& name, const std::string& sql) {
        const OID oldRow = viewRows[name];
        const OID newRow = viewData("ALICE", name, storedTree(sql, "ALICE"));
        EXPECT_EQ(scaDeleteSysRow(&session, SCA_SYSVIEWDATA, oldRow), 0) << where();
        OID vOid{};
        std::vector<unsigned char> row(SCA_TABLE_ROW_LEN);
        int found = 0;
        EXPECT_EQ(scaFindTable(&session, "ALICE", name.c_str(), &vOid, row.data(), &found), 0);
        EXPECT_EQ(found, 1);
        scaPutOid(row.data(), SystemCatalogTable[SCA_SYSTABLE], sca::TB_FIRST_INDEX, newRow);
        EXPECT_EQ(scaUpdateSysRow(&session, SCA_SYSTABLE, vOid, row.data(), 1u << sca::TB_FIRST_INDEX), 0) << where();
        viewRows[name] = newRow;
        return newRow;
    }
};

TEST_F(Fault, AViewChainDeeperThanTheSourceLimitStops) {
    view("ALICE", "C1", "SELECT A FROM C2", {{"A"}});
    view("ALICE", "C2", "SELECT A FROM C1", {{"A"}});
    EXPECT_EQ(bind("SELECT A FROM C1"), ERR_REF_TOO_MANY_TAB);
    EXPECT_EQ(text(), ": 31");
    // A straight chain deeper than the limit stops the same way.
    view("ALICE", "L0", "SELECT A FROM T", {{"A"}});
    for (int i = 1; i <= 32; ++i)
        view("ALICE", "L" + std::to_string(i), "SELECT A FROM L" + std::to_string(i - 1), {{"A"}});
    EXPECT_EQ(bind("SELECT A FROM L29"), 0) << text();
    EXPECT_EQ(bi().sourceCount, 31);
    EXPECT_EQ(bind("SELECT A FROM L32"), ERR_REF_TOO_MANY_TAB);
}

TEST_F(Fault, AStaleViewIsReadAgainWithoutReleasingTheStatementsDescriptors) {
    ASSERT_EQ(bind("SELECT A FROM VV"), 0) << text();
    // V is defined again: its cached descriptor names a row that is gone.
    const OID newRow = redefine("V", "SELECT A, B FROM T");

    ASSERT_EQ(bind("SELECT T.A, V.B FROM T, V WHERE T.A = V.A"), 0) << text();
    // T's descriptor, held by source slot 1 while V was retried, is the one
    // still cached; V's was loaded again.
    TableDesc* t = nullptr;
    ASSERT_EQ(tdcFind(&session, "ALICE", "T", &t, nullptr), 0);
    EXPECT_EQ(bi().sources[0].tdesc, t);
    EXPECT_EQ(std::memcmp(bi().sources[0].desc->name, "T ", 2), 0);
    TableDesc* freshV = nullptr;
    ASSERT_EQ(tdcFind(&session, "ALICE", "V", &freshV, nullptr), 0);
    EXPECT_EQ(oidDecode(freshV->tbRow + SCA_TBR_FIRST_INDEX).slo, newRow.slo);

    // Inside a view being expanded: VV's descriptor (in no slot yet) stays.
    ASSERT_EQ(bind("SELECT A FROM VV"), 0) << text();
    TableDesc* vv = nullptr;
    ASSERT_EQ(tdcFind(&session, "ALICE", "VV", &vv, nullptr), 0);
    const OID third = redefine("V", "SELECT A, B FROM T WHERE B > 'a'");
    ASSERT_EQ(bind("SELECT A FROM VV"), 0) << text();
    EXPECT_EQ(bi().sources[2].tdesc, vv);
    ASSERT_EQ(tdcFind(&session, "ALICE", "V", &freshV, nullptr), 0);
    EXPECT_EQ(oidDecode(freshV->tbRow + SCA_TBR_FIRST_INDEX).slo, third.slo);

    // A definition that cannot be read twice fails with the read's code.
    ASSERT_EQ(scaDeleteSysRow(&session, SCA_SYSVIEWDATA, third), 0) << where();
    const int rc = bind("SELECT A FROM V");
    EXPECT_GE(rc, 100);
    EXPECT_NE(rc, ERR_INVALID_VIEW);
    EXPECT_EQ(text(), ": ALICE.V");
}

TEST_F(Fault, EveryUseOfAViewReleasesItsReadControlBlock) {
    auto inUse = [&] {
        BbTxn* x = nullptr;
        if (bbTxnOf(db.act(), &x) != 0 || x == nullptr) return -1;
        int n = 0;
        for (BlobCb* cb = x->cbs; cb != nullptr; cb = cb->next)
            if ((cb->state & BCB_FREE) == 0) ++n;
        return n;
    };
    for (int i = 0; i < 200; ++i) ASSERT_EQ(bind("SELECT A FROM VV"), 0) << i << " " << text();
    EXPECT_EQ(inUse(), 0);
}

TEST_F(Fault, IntoChecksEveryTargetColumnEvenThoseNoOutputFills) {
    grant("ALICE", "T", "EVE", {{6, 1}, {8, 1}}, {{"A", 1, 0}, {"C", 1, 0}});
    grant("ALICE", "U", "EVE", {{6, 1}});
    setUser("EVE");
    security(true);
    EXPECT_EQ(bind("INSERT INTO ALICE.T (A, C) SELECT A, A FROM ALICE.U"), 0) << text();
    // B would receive NULL: it is written all the same.
    EXPECT_EQ(bind("INSERT INTO ALICE.T (A, C, B) SELECT A, A FROM ALICE.U"), ERR_NO_INS_PRI);
    EXPECT_EQ(stmt.err.values[0], 2);
    EXPECT_EQ(bind("SELECT A INTO ALICE.T (A, B) FROM ALICE.U"), ERR_NO_INS_PRI);
}

TEST_F(Fault, AConstantThatFillsItsNodeIsReadWithinItsLength) {
    function("AGEOF", " 0    4  0  0 ", {" 8    4  0  0 "});
    function("STAMP", " 7   12  0  0 ", {" 7   12  0  0 "});
    ASSERT_EQ(lastRegister, 0);
    ASSERT_EQ(bind("SELECT AGEOF('1996-12-03') FROM T"), 0) << text();
    ASSERT_EQ(bind("SELECT AGEOF('abc') FROM T"), ERR_TYPE_MISMATCH);
    // The bytes after a constant's length are not its own: a digit there
    // must neither be read nor overwritten.
    ASSERT_EQ(build("SELECT AGEOF('1996-12-03') FROM T"), 0);
    qn_t* item = static_cast<qnList*>(tree)->items[0];
    if (item->nTyp == q_ALIAS) item = static_cast<qnAlias*>(item)->node;   // named by its text
    ASSERT_EQ(item->nTyp, q_UDF);
    auto* arg = static_cast<qnConst*>(static_cast<qnUdf*>(item)->args[0]);
    ASSERT_EQ(arg->tl.len, 10);
    arg->value[10] = '9';
    EXPECT_EQ(bindBuilt(), 0) << text();
    EXPECT_EQ(arg->value[10], '9');
    EXPECT_EQ(arg->tl.type, SDT_DATE);
    EXPECT_EQ(bind("SELECT STAMP('1996-12-03 10:11:12') FROM T"), 0) << text();
    const auto* u = static_cast<qnUdf*>(static_cast<qnList*>(tree)->items[0]);
    ASSERT_EQ(u->nTyp, q_UDF);
    EXPECT_EQ(u->args[0]->nTyp, q_CONST);
    EXPECT_EQ(static_cast<qnConst*>(u->args[0])->tl.type, SDT_TIMESTAMP);
}

TEST_F(Fault, RegistryEntriesWithAParameterCountOutOfRangeAreRefused) {
    function("NINE", " 0    4  0  0 ", {}, 9);
    EXPECT_EQ(lastRegister, ERR_UDF_ARG_NOT_MATCH);
    function("NEG", " 0    4  0  0 ", {}, -1 & 0xffff);
    EXPECT_EQ(lastRegister, ERR_UDF_ARG_NOT_MATCH);
    EXPECT_EQ(bind("SELECT NINE(1) FROM T"), ERR_INVALID_FUNCTION);
    // A row too short for its count is refused too.
    unsigned char shortRow[60] = {};
    lePut16(shortRow + 2, 2);
    EXPECT_EQ(udfRegisterRow(&session, shortRow, sizeof shortRow), ERR_UDF_ARG_NOT_MATCH);
}

}  // namespace
