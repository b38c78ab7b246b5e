// Table descriptors loaded from catalog rows written through the engine, and
// the searches over a loaded descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sca/scadescfx_test.h"
#include "ut/src/uterrno.h"

namespace {

using Desc = ScaDescTest;

// Runs the descriptor loader against catalog rows that the fixture writes through the engine, then
// reads the result back at the byte offsets of the row images. Most tests follow one path:
// describe a Table, write it with addTableRows, load it with scaLoadTableDesc, and release it with
// tdcRemove. Several also count live heap blocks, so that a leak or a half-finished load shows up.
// Later tests search a loaded descriptor by name and fold grants into its privilege list. The
// table built here is the common starting point, which tests copy and bend to their case.
ScaDescTest::Table orders() {
    ScaDescTest::Table t;
    t.name = "ORDERS";
    t.cols = {{"ID"}, {"CUSTOMER", SDT_CHR, 18}, {"AMOUNT"}};
    t.indexes = {{"ORD_ID", OID{60, 0, 3, 0}, {1}}, {"ORD_CUST", OID{61, 0, 4, 0}, {2, 1}}};
    return t;
}

TEST_F(Desc, ATableLoadsWithItsColumnsAfterThePseudoColumnAndItsIndexes) {
    const OID row = addTableRows(orders());
    TableDesc* d = nullptr;
    ASSERT_EQ(scaLoadTableDesc(&session, "ALICE", "ORDERS", &d), 0) << where();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(oidEqual(d->rowId, row));
    EXPECT_TRUE(oidIsNull(d->reserved));
    EXPECT_EQ(field(d->tsRow, 6), "SYSTEM");
    // Three catalog columns plus the pseudo column: the count is 4 and the valid entries are
    // cols[0] to cols[3].
    EXPECT_EQ(scaDescNumCol(d), 4);
    EXPECT_FALSE(scaDescIsView(d));
    // Column 0 is the row's OID, named for the table and the owner asked for.
    const unsigned char* oid = d->cols[0].row;
    EXPECT_EQ(field(oid + SCA_CLR_NAME, 18), "OID               ");
    EXPECT_EQ(field(oid + SCA_CLR_TABLE, 18), "ORDERS            ");
    EXPECT_EQ(field(oid + SCA_CLR_OWNER, 8), "ALICE   ");
    EXPECT_EQ(i16(oid + SCA_CLR_SDT), SDT_TID);
    EXPECT_EQ(leGet32(oid + SCA_CLR_LENGTH), 8u);
    EXPECT_EQ(i16(oid + SCA_CLR_NULLABLE), 0);
    EXPECT_EQ(i16(oid + SCA_CLR_ORDER), 0);
    const char* names[] = {"ID", "CUSTOMER", "AMOUNT"};
    for (int i = 1; i <= 3; ++i) {
        // Names in a row image are padded with blanks to 18 characters and carry no terminator, so
        // only the leading part is compared.
        EXPECT_EQ(field(d->cols[i].row, 18).substr(0, std::strlen(names[i - 1])), names[i - 1]);
        EXPECT_EQ(i16(d->cols[i].row + SCA_CLR_ORDER), i);
    }
    EXPECT_EQ(leGet32(d->cols[2].row + SCA_CLR_LENGTH), 18u);
    ASSERT_EQ(scaDescNumIndex(d), 2);
    EXPECT_EQ(field(d->indexes[1].row, 8), "ORD_CUST");
    EXPECT_TRUE(oidEqual(oidDecode(d->indexes[1].row + SCA_IXR_ID), (OID{61, 0, 4, 0})));
    // Keys are one byte per column number. ORD_CUST was written with {2, 1}, so its second byte is
    // 1, the number of ID.
    EXPECT_EQ(d->indexes[1].row[SCA_IXR_KEYS + 1], 1);
    EXPECT_EQ(d->constraints, nullptr);
    EXPECT_EQ(d->privs, nullptr);
    // The descriptor, its columns and its indexes share one command-level block, hence a count of
    // 1 here and 0 once the descriptor is removed.
    EXPECT_EQ(liveBlocks(), 1);
    EXPECT_EQ(tdcRemove(&session, d), 0);
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_F(Desc, AViewHasExactlyItsCatalogColumnsAndNeedsNoTablespace) {
    Table v;
    v.name = "BIG_ORDERS";
    v.view = true;
    // No tablespace row has this name. The same setting makes a table's load fail with
    // ERR_INVALID_TABLESPACE, while the view must still load.
    v.ts = "NOWHERE";
    v.cols = {{"ID"}, {"CUSTOMER", SDT_CHR, 18}, {"AMOUNT"}};
    addTableRows(v);
    TableDesc* d = nullptr;
    ASSERT_EQ(scaLoadTableDesc(&session, "ALICE", "BIG_ORDERS", &d), 0) << where();
    EXPECT_TRUE(scaDescIsView(d));
    EXPECT_EQ(scaDescNumCol(d), 3);
    EXPECT_EQ(field(d->cols[0].row, 2), "ID");
    EXPECT_EQ(scaDescNumIndex(d), 0);
    // A view's first column is a column like the others.
    int no = 0;
    EXPECT_EQ(scaFindColumn(&session, d, "ID", &no), 0);
    // The number found is the column's order, not its place in the array: a view keeps column 1 in
    // cols[0], whereas a table keeps it in cols[1].
    EXPECT_EQ(no, 1);
    tdcRemove(&session, d);
}

TEST_F(Desc, AFailedLoadSaysWhyAndLeavesNothingBehind) {
    Table noTs = orders();
    noTs.name = "LOST";
    noTs.ts = "NOWHERE";
    addTableRows(noTs);
    Table shortChain = orders();
    shortChain.name = "SHORT";
    shortChain.numCol = 5;   // two more than its chain holds
    addTableRows(shortChain);
    Table badSize = orders();
    badSize.name = "CRAMPED";
    // The directory takes 2 bytes for each of the 4 columns, 8 in all, so a record of 6 cannot
    // hold even that.
    badSize.consSize = 6;    // less than the directory of four columns
    addTableRows(badSize);
    struct Case {
        const char* owner;
        const char* name;
        int code;
        const char* text;
    } cases[] = {
        {"ALICE", "NOSUCH", ERR_INVALID_TABLE, ": NOSUCH"},
        {"BOB", "ORDERS", ERR_INVALID_TABLE, ": ORDERS"},
        {"ALICE", "LOST", ERR_INVALID_TABLESPACE, ""},
        {"ALICE", "SHORT", ERR_INV_NCOL, ""},
        {"ALICE", "CRAMPED", ERR_INV_NCOL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loader appends to the error text, so it is emptied before each case; otherwise the
        // previous case's name would still stand in front.
        session.errText[0] = '\0';
        // Starts as a non-null pointer, so that the null check below proves the failed load
        // cleared it. It is never followed.
        TableDesc* d = reinterpret_cast<TableDesc*>(&session);
        EXPECT_EQ(scaLoadTableDesc(&session, c.owner, c.name, &d), c.code);
        EXPECT_EQ(d, nullptr);
        EXPECT_STREQ(session.errText, c.text);
        EXPECT_EQ(liveBlocks(), 0);
    }
}

TEST_F(Desc, TheConstraintRecordHoldsTableColumnAndDomainConstraintsBehindItsDirectory) {
    addTable(SCA_SYSDOMAIN,
             {{"DOMAIN_NAME", SDT_CHR, 18}, {"DOMAIN_OWNER", SDT_CHR, 8}, {"ASCII_DEF", SDT_CHR, 32}, {"BIN_DEF", SDT_BIN, 32},
              {"BIN_DEF_LEN", SDT_INT, 2}, {"DATA_TYPE", SDT_INT, 2}, {"DATA_LEN", SDT_INT, 2}, {"PRECISION", SDT_INT, 2},
              {"SCALE", SDT_INT, 2}, {"CONSTRAINT", SDT_LCHR, 20}, {"RESERVE1", SDT_LBIN, 20}, {"FUNC_DEF", SDT_INT, 2},
              {"TYPE_NAME", SDT_CHR, 18}},
             {1});
    // The column widths above must add up to SCA_DOMAIN_ROW_LEN; a mismatch would shift the fields
    // behind it, so the test stops here.
    ASSERT_EQ(catRow(SCA_SYSDOMAIN).rowLen, 160);
    auto dom = blank(SCA_SYSDOMAIN);
    put(dom, SCA_SYSDOMAIN, 1, "POSITIVE");
    // Column 11 is RESERVE1, the long value that holds the domain's compiled constraint.
    putBytes(dom, SCA_SYSDOMAIN, 11, longValue(SCA_SYSDOMAIN, "DOM-CHECK"));
    OID domain{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSDOMAIN, &domain, dom.data()), 0) << where();

    // Entries are byte offsets from the start of the record, and 0 means no constraint. In the
    // second case the 8-byte directory is followed by TBL at 8, A at 11, the domain's 9 bytes at
    // 12, and CC at 21. Column 3 has a domain too, so its entry is -21 and the domain's bytes
    // repeat at 23.
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> own;       // per column
        std::vector<bool> byDomain;
        std::vector<int> dir;                // expected entries 0..3
        std::string bytes;                   // expected bytes behind the directory
    } cases[] = {
        // Column 1 has both: its own first, entry negated, the domain's behind.
        {"both", "", {"OWN1", "", ""}, {true, false, false}, {0, -8, 0, 0}, "OWN1DOM-CHECK"},
        {"each kind once",
         "TBL",
         {"A", "", "CC"},
         {false, true, true},
         {8, 11, 12, -21},
         "TBLADOM-CHECKCCDOM-CHECK"},
        {"none", "", {"", "", ""}, {false, false, false}, {0, 0, 0, 0}, ""},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t = orders();
        t.name = "T" + std::to_string(k++);
        t.check = c.table;
        for (int i = 0; i < 3; ++i) {
            t.cols[static_cast<std::size_t>(i)].check = c.own[static_cast<std::size_t>(i)];
            if (c.byDomain[static_cast<std::size_t>(i)]) t.cols[static_cast<std::size_t>(i)].domain = domain;
        }
        // The size is an exact fit: 8 directory bytes plus the constraints, 8 + 24 = 32 for the
        // second case. With no constraints the record is 8 bytes of zero entries, and it still
        // exists.
        t.consSize = 8 + static_cast<int>(c.bytes.size());
        addTableRows(t);
        TableDesc* d = nullptr;
        ASSERT_EQ(scaLoadTableDesc(&session, "ALICE", t.name.c_str(), &d), 0) << where();
        ASSERT_NE(d->constraints, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(i16(d->constraints + 2 * i), c.dir[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(field(d->constraints + 8, static_cast<int>(c.bytes.size())), c.bytes);
        tdcRemove(&session, d);
    }
    EXPECT_EQ(liveBlocks(), 0);

    // A record too small for what the rows name fails the load whole.
    Table t = orders();
    t.name = "SMALL";
    t.cols[0].check = "OWN1";
    t.cols[0].domain = domain;
    // Room for the directory and OWN1 but not for the domain's 9 bytes behind it, which would need
    // 21 bytes. The failure therefore comes in the middle of a column that has both.
    t.consSize = 8 + 4;
    addTableRows(t);
    TableDesc* d = nullptr;
    EXPECT_EQ(scaLoadTableDesc(&session, "ALICE", "SMALL", &d), ERR_INV_NCOL);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_F(Desc, ColumnsAndIndexesAreFoundByNameButNeverThePseudoColumn) {
    addTableRows(orders());
    TableDesc* d = nullptr;
    ASSERT_EQ(scaLoadTableDesc(&session, "ALICE", "ORDERS", &d), 0) << where();
    struct Case {
        const char* name;
        int rc;
        int no;
    } cols[] = {
        {"ID", 0, 1}, {"CUSTOMER", 0, 2}, {"AMOUNT   ", 0, 3}, {"OID", ERR_INVALID_COLUMN, 0},
        {"customer", ERR_INVALID_COLUMN, 0}, {"AMOUNTS", ERR_INVALID_COLUMN, 0}, {"", ERR_INVALID_COLUMN, 0},
    };
    // Trailing blanks in the name asked for are ignored, but case counts and a longer name does
    // not match its prefix. OID is refused although cols[0] carries that name.
    for (const Case& c : cols) {
        SCOPED_TRACE(c.name);
        session.errText[0] = '\0';
        int no = -1;
        EXPECT_EQ(scaFindColumn(&session, d, c.name, &no), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(no, c.no);
            EXPECT_STREQ(session.errText, "");
        } else {
            // A failed search appends the name as it was given; for the empty name only the colon
            // and the blank remain.
            EXPECT_EQ(std::string(session.errText), std::string(": ") + c.name);
        }
    }
    OID id{};
    EXPECT_EQ(scaFindIndex(&session, d, "ORD_CUST", &id), 0);
    EXPECT_TRUE(oidEqual(id, (OID{61, 0, 4, 0})));
    EXPECT_EQ(scaFindIndex(&session, d, "ORD_ID", &id), 0);
    EXPECT_TRUE(oidEqual(id, (OID{60, 0, 3, 0})));
    // ORD begins both index names, so this shows that a prefix is not enough. The next search uses
    // a column's name, which must not be taken for an index.
    EXPECT_EQ(scaFindIndex(&session, d, "ORD", &id), ERR_INVALID_INDEX);
    EXPECT_EQ(scaFindIndex(&session, d, "ID", &id), ERR_INVALID_INDEX);
    tdcRemove(&session, d);
}

// Adds the two grant tables that scaReadTablePrivileges reads. The base SetUp runs first, because
// it prepares the session and catalog these tables are added to.
class DescSecurity : public ScaDescTest {
protected:
    void SetUp() override {
        ScaDescTest::SetUp();
        addTable(SCA_SYSAUTHTABLE,
                 {{"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8}, {"TABLE_OWNER", SDT_CHR, 8},
                  {"NUM_PRI_COLS", SDT_INT, 2}, {"RESERVE", SDT_TID, 8}, {"SEL_ALL", SDT_INT, 2}, {"DEL_ALL", SDT_INT, 2},
                  {"INS", SDT_INT, 2}, {"INS_ALL", SDT_INT, 2}, {"UPD", SDT_INT, 2}, {"UPD_ALL", SDT_INT, 2},
                  {"ALT_ALL", SDT_INT, 2}, {"IDX_ALL", SDT_INT, 2}, {"REF", SDT_INT, 2}, {"REF_ALL", SDT_INT, 2}},
                 {3, 1, 2});
        addTable(SCA_SYSAUTHCOL,
                 {{"COLUMN_NAME", SDT_CHR, 18}, {"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8},
                  {"TABLE_OWNER", SDT_CHR, 8}, {"RESERVE", SDT_TID, 8}, {"INS", SDT_INT, 2}, {"UPD", SDT_INT, 2},
                  {"REF", SDT_INT, 2}, {"RESERVE2", SDT_CHR, 2}},
                 {});
    }
};

TEST_F(DescSecurity, AGrantIsFoldedIntoTheDescriptorsPrivilegeList) {
    addTableRows(orders());
    auto col = blank(SCA_SYSAUTHCOL);
    put(col, SCA_SYSAUTHCOL, 1, "AMOUNT");
    put(col, SCA_SYSAUTHCOL, 2, "ORDERS");
    put(col, SCA_SYSAUTHCOL, 3, "CAROL");
    put(col, SCA_SYSAUTHCOL, 4, "ALICE");
    putInt(col, SCA_SYSAUTHCOL, 7, 2);
    OID colRow{};
    // The column grant goes in first: the table grant below stores this row's OID in RESERVE, with
    // NUM_PRI_COLS saying that one such row follows.
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHCOL, &colRow, col.data()), 0) << where();
    auto g = blank(SCA_SYSAUTHTABLE);
    put(g, SCA_SYSAUTHTABLE, 1, "ORDERS");
    put(g, SCA_SYSAUTHTABLE, 2, "CAROL");
    put(g, SCA_SYSAUTHTABLE, 3, "ALICE");
    putInt(g, SCA_SYSAUTHTABLE, 4, 1);
    putOid(g, SCA_SYSAUTHTABLE, 5, colRow);
    // Column 6 is SEL_ALL. The value 2 comes back as the privilege together with its grant option,
    // as does the 2 in the column row's UPD.
    putInt(g, SCA_SYSAUTHTABLE, 6, 2);
    OID at{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHTABLE, &at, g.data()), 0) << where();

    TableDesc* d = nullptr;
    ASSERT_EQ(scaLoadTableDesc(&session, "ALICE", "ORDERS", &d), 0) << where();
    // Not built yet: nothing to fold into.
    EXPECT_EQ(scaReadTablePrivileges(&session, d, "CAROL"), 0);
    ScaColumnPriv cols[4]{};
    // The list has one entry per descriptor column, the pseudo column included, in the same order.
    // AMOUNT is therefore entry 3, where its update privilege is expected.
    for (int i = 0; i < 4; ++i) std::memcpy(cols[i].name, d->cols[i].row + SCA_CLR_NAME, SCA_NAME_LEN);
    ScaPrivList list{0, 4, cols};
    d->privs = &list;
    ASSERT_EQ(scaReadTablePrivileges(&session, d, "CAROL"), 0) << where();
    EXPECT_EQ(list.table, SCA_TP_SELECT | SCA_TP_SELECT_GRANT);
    EXPECT_EQ(cols[3].priv, SCA_CP_UPDATE | SCA_CP_UPDATE_GRANT);
    EXPECT_EQ(cols[1].priv, 0);
    // Another user holds no grant.
    list.table = 0;
    ASSERT_EQ(scaReadTablePrivileges(&session, d, "DAVE"), 0);
    EXPECT_EQ(list.table, 0u);
    // The list lives on this test's stack and not in the descriptor's block, so it is detached
    // before the descriptor goes.
    d->privs = nullptr;
    tdcRemove(&session, d);
}

}  // namespace
