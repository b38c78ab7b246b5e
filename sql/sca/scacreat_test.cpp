// A new database's catalog describes itself, its tablespace and files and
// the built-in types; a failed creation leaves none of it.
#include "sql/sca/scacatfx_test.h"
#include "ut/src/uterrno.h"

using namespace sca;

namespace {

// Checks what catalog creation leaves behind, by reading stored rows and cached descriptors back
// and comparing them with SystemCatalogTable and the figures of the start. The first three tests
// use the base fixture's database through s and probe, and scanAll serves the one that depends on
// the stored order. The last two start a TuDb of their own, open a ScaSession on its RB and pass
// the figures found in that RB to scaCreateCatalog. The rollback test changes the shared
// SystemCatalogTable for a while, so it has to put the old value back before anything else reads
// it.
class Creation : public ScaCatalogDb {
protected:
    // Every row of system table r by a table scan, in the order the scan
    // delivers them.
    std::vector<std::vector<unsigned char>> scanAll(int r, int most) {
        // One scan request with room for most rows does the work, and nDone tells how many came.
        // The buffer is then cut into images of rowLen bytes: with a rowLen of 100, the second row
        // is bytes 100 to 199.
        const SysCatRow& t = *scaSysRow(s, r);
        std::vector<unsigned char> rows(static_cast<std::size_t>(t.rowLen * most));
        std::uint16_t words[SCA_MAX_COLS];
        scaRowWords(t, words);
        RB* q = &rb();
        scaReqTable(q, t);
        q->iWord2 = SCA_SCAN_TABLE;
        q->nCol = t.nCol;
        q->pPr = words;
        q->szPr = 2 * t.nCol;
        q->iRec = -most;
        q->pRec = rows.data();
        q->szRec = static_cast<std::int32_t>(rows.size());
        const int rc = scaReqCall(q, RQ_SCAN_OPEN);
        EXPECT_TRUE(rc == 0 || rc == 41) << where();
        // The request block outlives this call, but words and rows do not, so the pointers to them
        // are cleared before returning.
        q->pPr = q->pRec = nullptr;
        std::vector<std::vector<unsigned char>> out;
        for (int k = 0; k < q->nDone; ++k)
            out.emplace_back(rows.begin() + k * t.rowLen, rows.begin() + (k + 1) * t.rowLen);
        return out;
    }
};

}  // namespace

TEST_F(Creation, EveryFixedTableIsDescribedByItsOwnRowsAndLoadsAsItsCatalogRowSays) {
    for (int r = 0; r < SCA_FIXED_ROWS; ++r) {
        const SysCatRow& t = SystemCatalogTable[r];
        SCOPED_TRACE(t.tbName);
        TableDesc* d = nullptr;
        ASSERT_EQ(tdcGet(s, "SYSTEM", t.tbName, &d), 0) << where();
        // Column 0 of a descriptor is the OID column in front of the declared ones. That gives one
        // more than nCol, and it is why the loop below starts at 1 while colName, colWord and
        // colType start at 0.
        EXPECT_EQ(scaDescNumCol(d), t.nCol + 1);
        EXPECT_EQ(std::string(scaDescName(d), SCA_NAME_LEN), std::string(t.tbName));
        const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
        EXPECT_TRUE(oidEqual(scaGetOid(d->tbRow, b, TB_OID), t.tbId));
        EXPECT_EQ(scaGetInt(d->tbRow, b, TB_AVERAGE_LENGTH), t.rowLen);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->tbRow) + scaColumnOffset(b, TB_TYPE), 12), "SYSTEM TABLE");
        EXPECT_EQ(d->tbRow[scaColumnOffset(b, TB_LOCKMODE)], 'P');
        const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
        int rowLen = 0;
        for (int k = 1; k <= t.nCol; ++k) {
            const unsigned char* cr = d->cols[k].row;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(cr), SCA_NAME_LEN), std::string(t.colName[k - 1])) << k;
            const int len = scaGetInt(cr, c, CL_LENGTH);
            const int nullable = scaGetInt(cr, c, CL_NULLABLE);
            // colWord holds the length and the nullable flag in one word, while the catalog row
            // keeps them in two columns, so they are joined again before comparing.
            EXPECT_EQ(len | (nullable ? SCA_COL_NULLABLE : 0), t.colWord[k - 1]) << k;
            EXPECT_EQ(scaGetInt(cr, c, CL_SDT), t.colType[k - 1]) << k;
            EXPECT_EQ(scaGetInt(cr, c, CL_ORDER), k);
            rowLen += len;
        }
        // The column lengths must fill the row exactly; a gap or a surplus would mean the column
        // list and the row length disagree.
        EXPECT_EQ(rowLen, t.rowLen);
        ASSERT_EQ(scaDescNumIndex(d), t.nKey > 0 ? 1 : 0);
        if (t.nKey > 0) {
            const unsigned char* ix = d->indexes[0].row;
            // The index is named after its first key column. keyCol counts columns from 1, so a
            // first key column of 3 is colName[2].
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ix), SCA_NAME_LEN), std::string(t.colName[t.keyCol[0] - 1]));
            EXPECT_TRUE(oidEqual(oidDecode(ix + SCA_IXR_ID), t.ixId));
            EXPECT_EQ(static_cast<int>(leGet16(ix + SCA_IXR_NUM_COL)), t.nKey);
            EXPECT_EQ(std::memcmp(ix + SCA_IXR_KEYS, t.keyCol, t.nKey), 0);
        }
    }
    // Only the fixed tables are written so; no other row number reaches the
    // work area.
    const ScaTime when{1, 2};
    // The numbers tried are one below the first row, a table outside the fixed set, and the row
    // count itself, which as an index is one past the last row.
    for (int r : {-1, int{SCA_SYSAUTHUSER}, int{SCA_SYSCAT_ROWS}}) EXPECT_EQ(scaWriteCatalogTableRows(s, r, when), ERR_INV_NCOL) << r;
    // SYSTABLE's own row, as the catalog's readers meet it first.
    std::vector<unsigned char> row;
    ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == 'SYSTABLE' && #3 == 'SYSTEM'", &row));
    EXPECT_EQ(num(row, SCA_SYSTABLE, TB_NUM_COL), 27);
    EXPECT_EQ(num(row, SCA_SYSTABLE, TB_NUM_INDEX), 1);
    EXPECT_EQ(num(row, SCA_SYSTABLE, TB_AVERAGE_LENGTH), 216);
    EXPECT_EQ(num(row, SCA_SYSTABLE, TB_FILLFACTOR), 100);
    EXPECT_EQ(num(row, SCA_SYSTABLE, TB_SERIAL_START), 1);
    std::vector<unsigned char> ix(128);
    // Follows the id stored in the table row, so a wrong link fails here even when the index row
    // itself is right.
    ASSERT_EQ(scaReadSysRow(s, SCA_SYSINDEX, oidAt(row, SCA_SYSTABLE, TB_FIRST_INDEX), ix.data()), 0);
    EXPECT_EQ(trimmed(ix, SCA_SYSINDEX, IX_NAME), "TABLE_OWNER");
    EXPECT_EQ(num(ix, SCA_SYSINDEX, IX_NUM_PAGE), -1);
}

TEST_F(Creation, TheTablespaceAndItsFilesAreDescribedWithTheStartsFigures) {
    std::vector<unsigned char> ts;
    ASSERT_TRUE(probe(SCA_SYSTABLESPACE, "#1 == 'SYSTABLESPACE'", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_TYPE), 1);
    EXPECT_TRUE(oidEqual(oidAt(ts, SCA_SYSTABLESPACE, TS_ID), SCA_SYSTEM_TS_ID));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_FILES), 2);
    // The journal's pages are left out, as it belongs to a tablespace of its own. With 100 data
    // and 50 blob pages, both this figure and the free one would be 150.
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), dataPages + blobPages);
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_FREE), dataPages + blobPages);
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_RESERVE3), fourth);
    struct File {
        const char* name;
        int type, num;
        OID id;
        const char* ts;
        std::int32_t pages, freePages;
    };
    // The journal has number -1, a null id and no free pages, while the two files of SYSTABLESPACE
    // are numbered from 0 and start out wholly free.
    const File files[] = {
        {"SYSJNL", 1, -1, OID{}, "SYSJNL", jnlPages, 0},
        {"SYSFILE", 1, 0, SCA_DATA_FILE_ID, "SYSTABLESPACE", dataPages, dataPages},
        {"SYSBLOB", 2, 1, SCA_BLOB_FILE_ID, "SYSTABLESPACE", blobPages, blobPages},
    };
    for (const File& f : files) {
        std::vector<unsigned char> row;
        ASSERT_TRUE(probe(SCA_SYSFILE, std::string("#1 == '") + f.name + "'", &row)) << f.name;
        EXPECT_EQ(num(row, SCA_SYSFILE, FL_TYPE), f.type) << f.name;
        EXPECT_EQ(num(row, SCA_SYSFILE, FL_NUM), f.num) << f.name;
        EXPECT_TRUE(oidEqual(oidAt(row, SCA_SYSFILE, FL_ID), f.id)) << f.name;
        EXPECT_EQ(trimmed(row, SCA_SYSFILE, FL_TS_NAME), f.ts) << f.name;
        EXPECT_EQ(num(row, SCA_SYSFILE, FL_NPAGES), f.pages) << f.name;
        EXPECT_EQ(num(row, SCA_SYSFILE, FL_FREEPAGES), f.freePages) << f.name;
    }
    // The engine's own file catalog knows the data file by the same id.
    OID id{};
    ASSERT_EQ(scaFindObjectId(s, "SYSFILE", &id), 0);
    EXPECT_TRUE(oidEqual(id, SCA_DATA_FILE_ID));
}

TEST_F(Creation, TheBuiltInTypesAreWrittenInTheirOrderWithBlankPaddedNames) {
    // Asking for 20 rows where 16 are expected lets a surplus row show up in the size check.
    const auto rows = scanAll(SCA_SYSTYPEINFO, 20);
    const char* names[] = {"CHAR", "INTEGER", "SMALLINT", "FLOAT", "DOUBLE", "VARCHAR", "LONG VARCHAR", "BINARY",
                           "LONG VARBINARY", "OID", "DATE", "TIME", "FILE", "DECIMAL", "TIMESTAMP", "SERIAL"};
    ASSERT_EQ(rows.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        std::string want(names[k]);
        want.resize(SCA_NAME_LEN, ' ');
        EXPECT_EQ(text(rows[k], SCA_SYSTYPEINFO, 1), want) << k;
        EXPECT_EQ(num(rows[k], SCA_SYSTYPEINFO, 7), 1) << k;   // NULLABLE
    }
    struct Case {
        int row, col;
        std::int32_t want;
    };
    // Rows count from 0 in the order of names, columns from 1. So {13, 15, 17} wants 17 in column
    // 15 of the DECIMAL row.
    const Case cases[] = {
        {0, 2, 1},    {0, 3, 3990}, {0, 9, 3},  {6, 2, -1},  {6, 3, -4},  {12, 2, -6}, {12, 8, 1},
        {13, 11, 1},  {13, 15, 17}, {14, 15, 3}, {15, 12, 1}, {15, 2, 4},  {9, 3, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(num(rows[c.row], SCA_SYSTYPEINFO, c.col), c.want) << c.row << "." << c.col;
    EXPECT_EQ(trimmed(rows[7], SCA_SYSTYPEINFO, 5), "'X");
    EXPECT_EQ(trimmed(rows[13], SCA_SYSTYPEINFO, 6), "precision,scale");
    // A text left unset is zero bytes over its whole width, unlike the names, which are padded
    // with blanks; text is used because the padding itself is being compared.
    EXPECT_EQ(text(rows[1], SCA_SYSTYPEINFO, 4), std::string(SCA_NAME_LEN, '\0'));
}

TEST_F(Creation, ADatabaseWithoutBlobPagesGetsOneFileRowBesideTheJournal) {
    TuDb other("NOBLOB");
    ASSERT_EQ(other.start(true), 0) << other.rb().msgText;
    ScaSession second;
    ASSERT_EQ(second.open(&other.rb()), 0);
    SDCB* t = &second.sdcb;
    t->creating = 1;
    // The third figure, which the rollback test takes from iWord3, is 0 here, and that leaves the
    // database without a blob file.
    ASSERT_EQ(scaCreateCatalog(t, other.rb().iWord1, other.rb().iWord2, 0, 1, other.rb().nCol), 0) << other.rb().msgText;
    // A missing row is not an error: the probe still returns 0 and reports the miss through f. The
    // row is cleared first so that nothing from an earlier probe remains in it.
    auto found = [&](const char* text, std::vector<unsigned char>* row) {
        row->assign(80, 0);
        OID at{};
        int f = 0;
        EXPECT_EQ(scaProbeSysTable(t, SCA_SYSFILE, text, &at, row->data(), &f), 0);
        return f != 0;
    };
    std::vector<unsigned char> row;
    EXPECT_TRUE(found("#1 == 'SYSJNL'", &row));
    EXPECT_TRUE(found("#1 == 'SYSFILE'", &row));
    EXPECT_FALSE(found("#1 == 'SYSBLOB'", &row));
    std::vector<unsigned char> ts(64);
    OID at{};
    int f = 0;
    ASSERT_EQ(scaFindTablespace(t, "SYSTABLESPACE", &at, ts.data(), &f), 0);
    ASSERT_EQ(f, 1);
    EXPECT_EQ(scaGetInt(ts.data(), SystemCatalogTable[SCA_SYSTABLESPACE], TS_NUM_FILES), 1);
    // Until the tables made by SQL exist, a connect cannot fill their rows.
    EXPECT_EQ(scaInitFuncDomainSynonym(t), ERR_INVALID_TABLE);
    // The failed fill leaves the session's layout of this table empty, so code that uses such a
    // layout has to check it first, as scaReadDomainRow does for SYSDOMAIN.
    EXPECT_EQ(scaSysRow(t, SCA_SYSUSERFUNC)->nCol, 0);
    // The session works on other's RB, so it is closed while other still exists.
    second.close();
}

TEST_F(Creation, AFailedCreationRollsEveryRowAndTableBack) {
    TuDb other("BROKEN");
    ASSERT_EQ(other.start(true), 0) << other.rb().msgText;
    ScaSession second;
    ASSERT_EQ(second.open(&other.rb()), 0);
    SDCB* t = &second.sdcb;
    // The last system table's creation cannot give the id the catalog
    // expects: everything before it must go again.
    const OID kept = SystemCatalogTable[SCA_SYSDEPENDS].tbId;
    SystemCatalogTable[SCA_SYSDEPENDS].tbId = OID{2, 0, 99, 0};
    // EXPECT rather than ASSERT matters here: an ASSERT would leave the test at once on failure
    // and skip the line that restores the table id, which would spoil the tests that run after it.
    EXPECT_EQ(scaCreateCatalog(t, other.rb().iWord1, other.rb().iWord2, other.rb().iWord3, 1, other.rb().nCol),
              ERR_SQL_INTERNAL);
    SystemCatalogTable[SCA_SYSDEPENDS].tbId = kept;
    // The tables of the rolled-back creation are gone, so a new one can
    // make them again with their ids.
    t->creating = 1;
    EXPECT_EQ(scaCreateCatalog(t, other.rb().iWord1, other.rb().iWord2, other.rb().iWord3, 1, other.rb().nCol), 0)
        << other.rb().msgText;
    std::vector<unsigned char> row(80);
    OID at{};
    int f = 0;
    ASSERT_EQ(scaProbeSysTable(t, SCA_SYSFILE, "#1 == 'SYSFILE'", &at, row.data(), &f), 0);
    // Finding the row shows that the second creation wrote its own rows and did not merely return
    // 0.
    EXPECT_EQ(f, 1);
    second.close();
}
