// Catalog rows written, found, chained, updated and deleted through the
// storage engine's entry.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sql/sca/scarowfx_test.h"
#include "ut/src/uterrno.h"

namespace {

using Catalog = ScaRowTest;

// Two owners share one table name, so a lookup that used only half of the key could deliver the
// wrong row.
TEST_F(Catalog, ATableRowIsFoundByOwnerAndNameAndOnlySo) {
    auto row = tableRow("ALICE", "ORDERS");
    OID oid{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &oid, row.data()), 0) << where();
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &oid, tableRow("BOB", "ORDERS").data()), 0) << where();
    // The commit keeps both rows through the abort below, which ends the transaction of the
    // refused insert.
    ASSERT_EQ(commit(), 0);
    // The lookup key is unique: a second ALICE.ORDERS is the engine's error.
    OID dup{};
    EXPECT_GE(scaInsertSysRow(&session, SCA_SYSTABLE, &dup, row.data()), 100);
    // A refused insert must not hand out an OID that a caller could take for a stored row.
    EXPECT_TRUE(oidIsNull(dup));
    ASSERT_EQ(TuDb::callOn(rb(), RQ_ABORT), 0);

    struct Case {
        const char* owner;
        const char* name;
        bool found;
    } cases[] = {
        {"ALICE", "ORDERS", true},     {"BOB", "ORDERS", true},          {"ALICE   ", "ORDERS            ", true},
        {"CAROL", "ORDERS", false},    {"ALICE", "ORDER", false},        {"ALICE", "ORDERSX", false},
        {"", "ORDERS", false},
    };
    // The padded names must match like the short ones, while ORDER and ORDERSX show that neither a
    // shorter nor a longer name passes for ORDERS.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + "." + c.name);
        std::vector<unsigned char> got(216, 0xEE);
        OID at{};
        // Starting at -1 shows that the lookup sets the flag itself in both outcomes.
        int found = -1;
        EXPECT_EQ(scaFindTable(&session, c.owner, c.name, &at, got.data(), &found), 0) << where();
        EXPECT_EQ(found, c.found ? 1 : 0);
        if (c.found) {
            // Three characters are enough to tell the owners apart and avoid the padding: "ALICE"
            // and "ALICE   " both give ALI, like the blank-padded column of the row.
            EXPECT_EQ(std::string(c.owner).substr(0, 3), get(got.data(), SCA_SYSTABLE, SCA_TB_OWNER).substr(0, 3));
            EXPECT_EQ(get(got.data(), SCA_SYSTABLE, SCA_TB_NAME), "ORDERS            ");
            EXPECT_FALSE(oidIsNull(at));
        }
    }
    // The row comes back byte for byte.
    std::vector<unsigned char> got(216, 0xEE);
    OID at{};
    int found = 0;
    ASSERT_EQ(scaFindTable(&session, "ALICE", "ORDERS", &at, got.data(), &found), 0);
    EXPECT_EQ(got, row);
}


TEST_F(Catalog, AQuoteInANameStaysInsideTheCondition) {
    OID at{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &at, tableRow("ALICE", "O'BRIEN").data()), 0) << where();
    // This row gives the built name below something to hit. If its quote ended the literal, the
    // condition would read name == 'X' || #1 != 'Y' and select ALICE.X. The built name has 14
    // characters, so the cut at 18 does not spoil the attempt.
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &at, tableRow("ALICE", "X").data()), 0) << where();
    std::vector<unsigned char> got(216);
    int found = 0;
    ASSERT_EQ(scaFindTable(&session, "ALICE", "O'BRIEN", &at, got.data(), &found), 0) << where();
    EXPECT_EQ(found, 1);
    // A name built to close the literal early matches nothing.
    ASSERT_EQ(scaFindTable(&session, "ALICE", "X' || #1 != 'Y", &at, got.data(), &found), 0) << where();
    EXPECT_EQ(found, 0);
}

TEST_F(Catalog, AFailingEngineIsReportedByTableLookupsButNotBySynonymLookups) {
    std::vector<unsigned char> got(216);
    OID at{};
    int found = -1;
    // An index id that names no index of the table.
    SystemCatalogTable[SCA_SYSTABLE].ixId = OID{5, 0, 40, 0};
    // The table lookup passes the engine's result on, since only 41 is turned into 0.
    EXPECT_GE(scaFindTable(&session, "ALICE", "ORDERS", &at, got.data(), &found), 100);
    EXPECT_EQ(found, 0);

    addSynonymTable();
    catRow(SCA_SYSSYNONYM).ixId = OID{5, 0, 40, 0};
    found = -1;
    EXPECT_EQ(scaFindSynonym(&session, "S1", &at, got.data(), &found), 0);
    // The synonym lookup returned 0, yet the block's status still holds the failure. That proves
    // the engine did fail and the lookup chose to report no synonym.
    EXPECT_GE(rb().status, 100);
    EXPECT_EQ(found, 0);
}

TEST_F(Catalog, ASessionWithoutARequestBlockGetsAnErrorNotACrash) {
    SDCB other{};
    // The session is given its magic and heap, so the missing request block is the one thing these
    // calls can trip over.
    other.magic = SDCB_MAGIC;
    other.heap = heap;
    std::vector<unsigned char> got(256);
    OID at{};
    int found = 0;
    EXPECT_EQ(scaFindTable(&other, "A", "B", &at, got.data(), &found), SCA_NO_SESSION);
    EXPECT_EQ(scaInsertSysRow(&other, SCA_SYSTABLE, &at, got.data()), SCA_NO_SESSION);
    EXPECT_EQ(scaDeleteSysRow(&other, SCA_SYSTABLE, at), SCA_NO_SESSION);
    EXPECT_EQ(scaDeleteDepends(&other, "#1 == 1"), SCA_NO_SESSION);
    // Here the session is the good one and the table number is the first past the end. scaRowSetup
    // refuses it before any request, and the caller sees the same code as for a missing block.
    EXPECT_EQ(scaProbeSysTable(&session, SCA_SYSCAT_ROWS, "#1 == 1", &at, got.data(), &found), SCA_NO_SESSION);
}

// Three columns of a table in one request, chained in column order.
class ColumnChain : public ScaRowTest {
protected:
    // The row images lie end to end, 256 bytes each. scaInsertSysRows writes the links into them
    // as well, so after insertChain they should equal the stored rows.
    std::vector<unsigned char> rows;
    OID first{};
    // A failed ASSERT leaves only this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void insertChain(int n) {
        rows.clear();
        for (int k = 1; k <= n; ++k) {
            auto r = columnRow("ALICE", "ORDERS", "C" + std::to_string(k), k);
            rows.insert(rows.end(), r.begin(), r.end());
        }
        ASSERT_EQ(scaInsertSysRows(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, &first, rows.data(), n), 0) << where();
    }
    const unsigned char* image(int i) const { return rows.data() + 256 * i; }
    // Looks a column up by owner, table and column name. 0 is expected even when the column is
    // absent, because scaLookupRow turns 41 into 0; the caller has to judge by found.
    std::vector<unsigned char> lookup(const std::string& col, OID* at, int* found) {
        std::vector<unsigned char> got(256, 0xEE);
        EXPECT_EQ(scaLookupRow(&session, "ALICE", 3, nullptr, 0, "ORDERS", 2, col.c_str(), 1, SCA_SYSCOLUMN, at, got.data(),
                               found),
                  0)
            << where();
        return got;
    }
};

TEST_F(ColumnChain, EachRowNamesTheNextInTheTableAndInTheImages) {
    ASSERT_NO_FATAL_FAILURE(insertChain(3));
    // The OIDs are known only after the insert, so the links are set by a second request, and that
    // update is the last code left in the block.
    EXPECT_EQ(rb().code, RQ_UPDATE);
    OID at[3];
    for (int k = 0; k < 3; ++k) {
        int found = 0;
        auto got = lookup("C" + std::to_string(k + 1), &at[k], &found);
        ASSERT_EQ(found, 1) << k;
        // The whole row is compared, link included, so the table and the image in memory must have
        // received the same OID.
        EXPECT_EQ(std::memcmp(got.data(), image(k), 256), 0) << k;
    }
    EXPECT_TRUE(oidEqual(first, at[0]));
    EXPECT_TRUE(oidEqual(getOid(image(0), SCA_SYSCOLUMN, SCA_COL_NEXT), at[1]));
    EXPECT_TRUE(oidEqual(getOid(image(1), SCA_SYSCOLUMN, SCA_COL_NEXT), at[2]));
    // The last row has no successor, and its null link ends the chain.
    EXPECT_TRUE(oidIsNull(getOid(image(2), SCA_SYSCOLUMN, SCA_COL_NEXT)));

    // The chain reads back in order in one request.
    std::vector<unsigned char> chain(3 * 256);
    ASSERT_EQ(scaScanSysTable(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, first, chain.data(), 3), 0) << where();
    EXPECT_EQ(std::memcmp(chain.data(), rows.data(), chain.size()), 0);
    // The session's transaction memory is back where it was.
    EXPECT_EQ(heap->tranHead, nullptr);
}

TEST_F(ColumnChain, OneRowSendsNoUpdate) {
    ASSERT_NO_FATAL_FAILURE(insertChain(1));
    // With one row there is no link to set, so the insert remains the last request.
    EXPECT_EQ(rb().code, RQ_INSERT);
    EXPECT_TRUE(oidIsNull(getOid(image(0), SCA_SYSCOLUMN, SCA_COL_NEXT)));
    int found = 0;
    OID at{};
    lookup("C1", &at, &found);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(oidEqual(at, first));
}

TEST_F(ColumnChain, AnUpdateChangesOnlyTheMaskedColumns) {
    ASSERT_NO_FATAL_FAILURE(insertChain(2));
    int found = 0;
    OID at{};
    const auto before = lookup("C2", &at, &found);
    ASSERT_EQ(found, 1);

    // Bit n of the mask stands for column n, so 0x200, which is 1 << 9, names column 9. The last
    // case changes columns 1 and 2, which hold the names the lookup goes by.
    struct Case {
        std::uint32_t mask;
        std::vector<int> cols;
    } cases[] = {
        {0x200, {9}},
        {(1u << 4) | (1u << 15) | (1u << 26), {4, 15, 26}},
        {(1u << 1) | (1u << 2), {1, 2}},
    };
    // The expected row is carried from case to case, because each update stays in the table and
    // the next one starts from it.
    auto stored = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Every column of the image differs from the stored row.
        std::vector<unsigned char> img(256);
        // XOR with a nonzero value changes every byte, for example a blank 0x20 to 0x7A, so a
        // column written without being in the mask would show.
        for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(stored[i] ^ 0x5A);
        ASSERT_EQ(scaUpdateSysRow(&session, SCA_SYSCOLUMN, at, img.data(), c.mask), 0) << where();
        for (int col : c.cols) {
            // Only the masked columns are taken over into the expected row; the rest must keep
            // their stored bytes.
            const int off = scaColumnOffset(SystemCatalogTable[SCA_SYSCOLUMN], col);
            std::memcpy(stored.data() + off, img.data() + off, static_cast<std::size_t>(scaColumnLen(SystemCatalogTable[SCA_SYSCOLUMN], col)));
        }
        // Read by its OID (the names may have changed): the one-row chain.
        std::vector<unsigned char> got(256);
        ASSERT_EQ(scaScanSysTable(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, at, got.data(), 1), 0) << where();
        EXPECT_EQ(got, stored);
    }
    // A mask naming no column changes nothing and sends nothing.
    rb().code = 0;
    // Bit 0 belongs to no column, as they count from 1. The code set to 0 above would be
    // overwritten by scaReqCall, so finding it still 0 shows that no request went out.
    EXPECT_EQ(scaUpdateSysRow(&session, SCA_SYSCOLUMN, at, before.data(), 1u), 0);
    EXPECT_EQ(rb().code, 0);
}

TEST_F(ColumnChain, DeletesTakeOneRowOrTheWholeChain) {
    ASSERT_NO_FATAL_FAILURE(insertChain(4));
    OID at{};
    int found = 0;
    lookup("C2", &at, &found);
    ASSERT_EQ(found, 1);
    // The chain's second row by itself, after unlinking it.
    std::vector<unsigned char> img(image(0), image(0) + 256);
    // The second image's link is the OID of C3. Put into a copy of C1's row, it turns the chain
    // into C1, C3, C4, so C2 can go without breaking it.
    putOid(img, SCA_SYSCOLUMN, SCA_COL_NEXT, getOid(image(1), SCA_SYSCOLUMN, SCA_COL_NEXT));
    ASSERT_EQ(scaUpdateSysRow(&session, SCA_SYSCOLUMN, first, img.data(), 1u << SCA_COL_NEXT), 0) << where();
    ASSERT_EQ(scaDeleteSysRow(&session, SCA_SYSCOLUMN, at), 0) << where();
    lookup("C2", &at, &found);
    EXPECT_EQ(found, 0);

    // The count is 3, not the 4 rows inserted, because it must match the chain as it stands after
    // C2 was taken out.
    ASSERT_EQ(scaDeleteSysRows(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, first, 3), 0) << where();
    for (const char* c : {"C1", "C3", "C4"}) {
        lookup(c, &at, &found);
        EXPECT_EQ(found, 0) << c;
    }
    EXPECT_EQ(heap->tranHead, nullptr);
}

TEST_F(Catalog, TablespaceAndFileIdsComeFromTheirRows) {
    auto ts = blank(SCA_SYSTABLESPACE);
    put(ts, SCA_SYSTABLESPACE, 1, "USERSPACE");
    // The id is a column of the row and not the row's own OID. A fixed value lets the test tell
    // which of the two the lookup gives back.
    putOid(ts, SCA_SYSTABLESPACE, SCA_TS_ID, OID{4, 0, 3, 0});
    OID oid{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLESPACE, &oid, ts.data()), 0) << where();
    auto fl = blank(SCA_SYSFILE);
    put(fl, SCA_SYSFILE, 1, "user.db");
    putOid(fl, SCA_SYSFILE, SCA_FL_ID, OID{3, 0, 2, 0});
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSFILE, &oid, fl.data()), 0) << where();

    OID id{};
    EXPECT_EQ(scaGetTablespaceId(&session, "USERSPACE", &id), 0) << where();
    EXPECT_TRUE(oidEqual(id, (OID{4, 0, 3, 0})));
    // A missing tablespace and a missing file are reported differently: the first has an error
    // code of its own, the second is a plain 1.
    EXPECT_EQ(scaGetTablespaceId(&session, "NOSPACE", &id), ERR_INVALID_TABLESPACE);
    EXPECT_EQ(scaFindObjectId(&session, "user.db", &id), 0) << where();
    EXPECT_TRUE(oidEqual(id, (OID{3, 0, 2, 0})));
    EXPECT_EQ(scaFindObjectId(&session, "other.db", &id), 1);
}

TEST_F(Catalog, ATableWithoutALookupIndexIsProbedByAScan) {
    // One image serves all three rows; only the index name changes between the inserts.
    auto ix = blank(SCA_SYSINDEX);
    for (const char* name : {"IX_A", "IX_B", "IX_C"}) {
        put(ix, SCA_SYSINDEX, 1, name);
        put(ix, SCA_SYSINDEX, 2, "ORDERS");
        put(ix, SCA_SYSINDEX, 3, "ALICE");
        OID oid{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSINDEX, &oid, ix.data()), 0) << where();
    }
    std::vector<unsigned char> got(116);
    OID at{};
    int found = 0;
    // IX_B was inserted between two others, so the scan has to apply the condition and cannot just
    // deliver its first or last row.
    ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSINDEX, "#1 == 'IX_B' && #3 == 'ALICE'", &at, got.data(), &found), 0)
        << where();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(get(got.data(), SCA_SYSINDEX, 1), "IX_B              ");
    ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSINDEX, "#1 == 'IX_D'", &at, got.data(), &found), 0) << where();
    EXPECT_EQ(found, 0);
    // A text that does not compile is the caller's error.
    EXPECT_NE(scaProbeSysTable(&session, SCA_SYSINDEX, "#1 ==", &at, got.data(), &found), 0);
}

TEST_F(Catalog, AVirtualTableIsProbedWithTheRowsTheEngineBuilds) {
    std::vector<unsigned char> got(114, 0xEE);
    OID at{};
    int found = 0;
    // The test inserts no row for this table, so what is found must come from the engine itself.
    ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSUSER, "#2 == 'SYSTEM'", &at, got.data(), &found), 0) << where();
    ASSERT_EQ(found, 1);
    EXPECT_EQ(get(got.data(), SCA_SYSUSER, 2), "SYSTEM  ");
    ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSUSER, "#2 == 'NOBODY'", &at, got.data(), &found), 0) << where();
    EXPECT_EQ(found, 0);
}

TEST_F(Catalog, TheEngineNumbersASerialColumn) {
    auto v = blank(SCA_SYSVIEWDATA);
    put(v, SCA_SYSVIEWDATA, 2, "ALICE");
    std::vector<std::int32_t> seq;
    for (const char* name : {"V1", "V2"}) {
        put(v, SCA_SYSVIEWDATA, 1, name);
        putInt(v, SCA_SYSVIEWDATA, 4, 77);   // ignored: the engine gives the number
        OID oid{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSVIEWDATA, &oid, v.data()), 0) << where();
        std::vector<unsigned char> got(72);
        OID at{};
        int found = 0;
        ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSVIEWDATA, (std::string("#1 == '") + name + "'").c_str(), &at, got.data(),
                                   &found),
                  0);
        ASSERT_EQ(found, 1);
        // The probe must find the very row the insert reported, so the number read next belongs to
        // it.
        EXPECT_TRUE(oidEqual(at, oid));
        seq.push_back(static_cast<std::int32_t>(leGet32(got.data() + 28)));
    }
    // Where the numbering starts is left open. The test asks only that the 77 in the image was
    // ignored and that the second row got the next number.
    EXPECT_NE(seq[0], 77);
    EXPECT_EQ(seq[1], seq[0] + 1);
}

TEST_F(Catalog, DomainLookupGivesTheRequestsResult) {
    addTable(SCA_SYSDOMAIN,
             {{"DOMAIN_NAME", SDT_CHR, 18}, {"DOMAIN_OWNER", SDT_CHR, 8}, {"ASCII_DEF", SDT_CHR, 32}, {"BIN_DEF", SDT_BIN, 32},
              {"BIN_DEF_LEN", SDT_INT, 2}, {"DATA_TYPE", SDT_INT, 2}, {"DATA_LEN", SDT_INT, 2}, {"PRECISION", SDT_INT, 2},
              {"SCALE", SDT_INT, 2}, {"CONSTRAINT", SDT_LCHR, 20}, {"RESERVE1", SDT_LBIN, 20}, {"FUNC_DEF", SDT_INT, 2},
              {"TYPE_NAME", SDT_CHR, 18}},
             {1});
    // The widths above add up to this: 18 + 8 + 32 + 32, five integers of 2, two long values of
    // 20, then 2 and 18 make 160. The buffer below is sized by it.
    ASSERT_EQ(catRow(SCA_SYSDOMAIN).rowLen, 160);
    auto d = blank(SCA_SYSDOMAIN);
    put(d, SCA_SYSDOMAIN, 1, "MONEYAMT");
    put(d, SCA_SYSDOMAIN, 2, "ALICE");
    put(d, SCA_SYSDOMAIN, 13, "DECIMAL");
    OID oid{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSDOMAIN, &oid, d.data()), 0) << where();
    std::vector<unsigned char> got(160);
    OID at{};
    EXPECT_EQ(scaFindDomain(&session, "MONEYAMT", &at, got.data()), 0);
    EXPECT_EQ(got, d);
    // This lookup has no found flag, so the engine's 41 has to come through unchanged.
    EXPECT_EQ(scaFindDomain(&session, "NONE", &at, got.data()), ERR_NO_MORE_REC);
}

TEST_F(Catalog, ADroppedTablesSynonymsGoAndOthersStay) {
    addSynonymTable();
    // S1 and S2 match in table and owner, S3 only in the table and S4 only in the owner, so a
    // delete that checked just one of the two would take too much.
    struct S {
        const char* name;
        const char* table;
        const char* owner;
    } syn[] = {{"S1", "ORDERS", "ALICE"}, {"S2", "ORDERS", "ALICE"}, {"S3", "ORDERS", "BOB"}, {"S4", "ITEMS", "ALICE"}};
    for (const S& x : syn) {
        auto r = blank(SCA_SYSSYNONYM);
        put(r, SCA_SYSSYNONYM, 1, x.name);
        // Column 2 is ALICE in every row, while the owner of the named table is column 4. A delete
        // that compared the wrong one would remove S3 as well.
        put(r, SCA_SYSSYNONYM, 2, "ALICE");
        put(r, SCA_SYSSYNONYM, 3, x.table);
        put(r, SCA_SYSSYNONYM, 4, x.owner);
        OID oid{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSSYNONYM, &oid, r.data()), 0) << where();
    }
    ASSERT_EQ(scaDeleteSynonym(&session, "ORDERS", "ALICE"), 0) << where();
    for (const S& x : syn) {
        std::vector<unsigned char> got(52);
        OID at{};
        int found = -1;
        ASSERT_EQ(scaFindSynonym(&session, x.name, &at, got.data(), &found), 0);
        const bool kept = std::string(x.owner) != "ALICE" || std::string(x.table) != "ORDERS";
        EXPECT_EQ(found, kept ? 1 : 0) << x.name;
    }
}

// Adds the two security tables to the fixture. SYSAUTHTABLE gets a lookup index over owner, table
// and grantee, while SYSAUTHCOL has none and is therefore probed by a table scan.
class Security : public ScaRowTest {
protected:
    void SetUp() override {
        ScaRowTest::SetUp();
        addTable(SCA_SYSAUTHTABLE,
             {{"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8}, {"TABLE_OWNER", SDT_CHR, 8}, {"NUM_PRI_COLS", SDT_INT, 2},
              {"RESERVE", SDT_TID, 8}, {"SEL_ALL", SDT_INT, 2}, {"DEL_ALL", SDT_INT, 2}, {"INS", SDT_INT, 2},
              {"INS_ALL", SDT_INT, 2}, {"UPD", SDT_INT, 2}, {"UPD_ALL", SDT_INT, 2}, {"ALT_ALL", SDT_INT, 2},
              {"IDX_ALL", SDT_INT, 2}, {"REF", SDT_INT, 2}, {"REF_ALL", SDT_INT, 2}},
             {3, 1, 2});
        // The widths add up to 68 bytes (18 + 18 + 8 + 8 + 8 and four times 2), the row length
        // scaReadTablePrivileges insists on. Column 5 holds the link to the next column grant.
        addTable(SCA_SYSAUTHCOL,
             {{"COLUMN_NAME", SDT_CHR, 18}, {"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8}, {"TABLE_OWNER", SDT_CHR, 8},
              {"RESERVE", SDT_TID, 8}, {"INS", SDT_INT, 2}, {"UPD", SDT_INT, 2}, {"REF", SDT_INT, 2},
              {"RESERVE2", SDT_CHR, 2}},
             {});
    }
    // nCols is the number of column grants the reader will follow. With 0 it stops after the table
    // privileges and does not touch SYSAUTHCOL.
    std::vector<unsigned char> grant(const char* owner, const char* user, int nCols) {
        auto t = blank(SCA_SYSAUTHTABLE);
        put(t, SCA_SYSAUTHTABLE, 1, "ORDERS");
        put(t, SCA_SYSAUTHTABLE, 2, user);
        put(t, SCA_SYSAUTHTABLE, 3, owner);
        putInt(t, SCA_SYSAUTHTABLE, 4, nCols);
        return t;
    }
    std::vector<unsigned char> colGrant(const char* col, const char* owner, int ins, int upd, int ref) {
        auto c = blank(SCA_SYSAUTHCOL);
        put(c, SCA_SYSAUTHCOL, 1, col);
        put(c, SCA_SYSAUTHCOL, 2, "ORDERS");
        put(c, SCA_SYSAUTHCOL, 3, "CAROL");
        put(c, SCA_SYSAUTHCOL, 4, owner);
        putInt(c, SCA_SYSAUTHCOL, 6, ins);
        putInt(c, SCA_SYSAUTHCOL, 7, upd);
        putInt(c, SCA_SYSAUTHCOL, 8, ref);
        return c;
    }
};

TEST_F(Security, PrivilegeRowsOfADroppedTableGoOnlyUnderSecurity) {
    for (const char* owner : {"ALICE", "BOB"}) {
        OID oid{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHTABLE, &oid, grant(owner, "CAROL", 1).data()), 0) << where();
        // The table grant counts one column grant but no link to it is set, so the drop has to
        // find this row by its own columns and not along the chain.
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHCOL, &oid, colGrant("C1", owner, 1, 0, 0).data()), 0) << where();
    }
    // Despite its name this gives the found flag, 1 when at least one row matches and else 0.
    auto count = [&](int r, const char* text) {
        std::vector<unsigned char> got(128);
        OID at{};
        int found = 0;
        EXPECT_EQ(scaProbeSysTable(&session, r, text, &at, got.data(), &found), 0) << where();
        return found;
    };
    ASSERT_EQ(scaDropTablePrivileges(&session, "ALICE", "ORDERS"), 0);
    EXPECT_EQ(count(SCA_SYSAUTHTABLE, "#3 == 'ALICE'"), 1);   // security off: nothing goes
    UserBlock secured{};
    secured.securitySwitch = 1;
    session.userBlock = &secured;
    ASSERT_EQ(scaDropTablePrivileges(&session, "ALICE", "ORDERS"), 0) << where();
    EXPECT_EQ(count(SCA_SYSAUTHTABLE, "#3 == 'ALICE'"), 0);
    EXPECT_EQ(count(SCA_SYSAUTHCOL, "#4 == 'ALICE'"), 0);
    // BOB's grants have the same table name and grantee, so they survive only if the drop compares
    // the owner too.
    EXPECT_EQ(count(SCA_SYSAUTHTABLE, "#3 == 'BOB'"), 1);
    EXPECT_EQ(count(SCA_SYSAUTHCOL, "#4 == 'BOB'"), 1);
}

TEST_F(Catalog, DependencyRowsAreDeletedInBatchesUntilNoneIsLeft) {
    // 25 rows name ORDERS and 3 name ITEMS. At ten a batch the delete needs two full rounds and
    // one of five, so both a repeated and a partly filled batch are covered.
    for (int k = 0; k < 28; ++k) {
        const std::string name = "V" + std::to_string(k);
        // k goes into the object id as well as the name, so each row can be told apart; V7 is
        // checked against {9, 0, 7, 0} below.
        ASSERT_EQ(scaInsertDepends(&session, OID{9, 0, static_cast<std::uint8_t>(k), 0}, OID{2, 0, 20, 0}, name.c_str(),
                                   k < 25 ? "ORDERS" : "ITEMS", "ALICE", "ALICE", "VIEW", "TABLE"),
                  0)
            << where();
    }
    // The row is laid out as the table's columns.
    std::vector<unsigned char> got(104);
    OID at{};
    int found = 0;
    ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSDEPENDS, "#3 == 'V7'", &at, got.data(), &found), 0);
    ASSERT_EQ(found, 1);
    EXPECT_TRUE(oidEqual(getOid(got.data(), SCA_SYSDEPENDS, 1), (OID{9, 0, 7, 0})));
    EXPECT_EQ(get(got.data(), SCA_SYSDEPENDS, 4), "ORDERS            ");
    EXPECT_EQ(get(got.data(), SCA_SYSDEPENDS, 6), "ALICE   ");
    EXPECT_EQ(get(got.data(), SCA_SYSDEPENDS, 8), "TABLE             ");

    ASSERT_EQ(scaDeleteDepends(&session, "#4 == 'ORDERS' && #6 == 'ALICE'"), 0) << where();
    // A scan id of 0 shows that the scan which collected the rows was closed.
    EXPECT_EQ(rb().scanId, 0);
    for (int k = 0; k < 28; ++k) {
        const std::string text = "#3 == 'V" + std::to_string(k) + "'";
        ASSERT_EQ(scaProbeSysTable(&session, SCA_SYSDEPENDS, text.c_str(), &at, got.data(), &found), 0);
        EXPECT_EQ(found, k < 25 ? 0 : 1) << k;
    }
    // Nothing left to delete is no error.
    EXPECT_EQ(scaDeleteDepends(&session, "#4 == 'ORDERS'"), 0) << where();
}

TEST_F(Security, AGrantIsFoldedIntoTheTableAndColumnPrivileges) {
    // Three column grants chained from the table grant; CX is no column of
    // the table.
    std::vector<unsigned char> cols;
    // CX stands between C1 and C2, so skipping an unknown column must not end the walk: the C2
    // grant after it still has to arrive.
    for (auto c : {colGrant("C1", "ALICE", 2, 0, 0), colGrant("CX", "ALICE", 1, 1, 1), colGrant("C2", "ALICE", 0, 1, 1)})
        cols.insert(cols.end(), c.begin(), c.end());
    OID first{};
    // The column grants go in before the table grant, which needs the OID of the first one for its
    // link column.
    ASSERT_EQ(scaInsertSysRows(&session, SCA_SYSAUTHCOL, SCA_AC_NEXT, &first, cols.data(), 3), 0) << where();
    auto t = grant("ALICE", "CAROL", 3);
    putInt(t, SCA_SYSAUTHTABLE, 6, 2);    // SEL_ALL with grant
    putInt(t, SCA_SYSAUTHTABLE, 8, 1);    // INS
    putInt(t, SCA_SYSAUTHTABLE, 11, 1);   // UPD_ALL
    putInt(t, SCA_SYSAUTHTABLE, 14, 2);   // REF with grant
    putOid(t, SCA_SYSAUTHTABLE, 5, first);
    OID oid{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHTABLE, &oid, t.data()), 0) << where();
    // DAVE's grant exists but carries no privilege and counts no column grants. It serves the last
    // check, where a row is found and still nothing changes.
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHTABLE, &oid, grant("ALICE", "DAVE", 0).data()), 0) << where();

    // The list holds C1, C2 and C3, blank-padded to 18 characters without a NUL. C3 has no grant
    // and must stay 0.
    ScaColumnPriv entries[3];
    for (int k = 0; k < 3; ++k) {
        std::memset(entries[k].name, ' ', sizeof entries[k].name);
        entries[k].name[0] = 'C';
        entries[k].name[1] = static_cast<char>('1' + k);
        entries[k].priv = 0;
    }
    ScaPrivList list{0, 3, entries};
    ASSERT_EQ(scaReadTablePrivileges(&session, "ALICE", "ORDERS", "CAROL", &list), 0) << where();
    // The 2 for select gives 0x3, the 1 for insert 0x100, the all-columns update flag 0x4000 and
    // the 2 for refer 0x3000000, together 0x3004103. The update flag comes without SCA_TP_UPDATE,
    // because the two are separate columns of the grant.
    EXPECT_EQ(list.table, SCA_TP_SELECT | SCA_TP_SELECT_GRANT | SCA_TP_INSERT | SCA_TP_UPDATE_ALL | SCA_TP_REFER |
                              SCA_TP_REFER_GRANT);
    EXPECT_EQ(entries[0].priv, SCA_CP_INSERT | SCA_CP_INSERT_GRANT);
    EXPECT_EQ(entries[1].priv, SCA_CP_UPDATE | SCA_CP_REFER);
    EXPECT_EQ(entries[2].priv, 0);
    // The command memory that held the column grants has been given back.
    EXPECT_EQ(heap->cmd.count, 0);

    // No grant: nothing changes.
    ScaPrivList none{0x80000000u, 3, entries};
    ASSERT_EQ(scaReadTablePrivileges(&session, "ALICE", "ORDERS", "EVE", &none), 0) << where();
    EXPECT_EQ(none.table, 0x80000000u);
    ASSERT_EQ(scaReadTablePrivileges(&session, "ALICE", "ORDERS", "DAVE", &none), 0) << where();
    EXPECT_EQ(none.table, 0x80000000u);
}

}  // namespace
