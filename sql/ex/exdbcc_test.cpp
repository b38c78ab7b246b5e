// CHECK over a consistent database answers success with no message; a
// catalog damaged on purpose gives its message in the statement's queue and
// the stop code, also for a table that stands behind a view in SYSTABLE.
#include <string>
#include <vector>

#include "sql/ex/exdbcc.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exkeyint.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

class Check : public ExKeyDb {
protected:
    std::string fileName, tsName;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        ASSERT_EQ(run("CREATE TABLE T (A INTEGER, B CHAR(8))"), 0) << where();
        ASSERT_EQ(run("CREATE INDEX IA ON T (A)"), 0) << where();
        ASSERT_EQ(run("INSERT INTO T VALUES (1, 'x')"), 0) << where();
        ASSERT_EQ(run("CREATE VIEW V AS SELECT A FROM T"), 0) << where();
        ASSERT_EQ(run("CREATE TABLE T2 (C INTEGER, D INTEGER, E INTEGER)"), 0) << where();
        ASSERT_EQ(commit(), 0);
        std::vector<exkey::SelectedRow> rows;
        ASSERT_EQ(exkey::selectRows(s, SCA_SYSFILE, "#2 >= 0", 100, &rows), 0) << where();
        for (const exkey::SelectedRow& r : rows) {
            fileRow = r;
            fileName = text(fileRow.row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSFILE], FL_NAME), 18);
            if (fileName.rfind("SYSJNL", 0) != 0) break;
        }
        ASSERT_NE(fileName.rfind("SYSJNL", 0), 0u);
        tsName = text(fileRow.row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSFILE], FL_TS_NAME), 18);
    }
    exkey::SelectedRow fileRow;
    static std::string text(const unsigned char* p, int n) {
        std::string v(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        while (!v.empty() && (v.back() == ' ' || v.back() == 0)) v.pop_back();
        return v;
    }
    // The messages of the statement's queue, "code text" each.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        const MessageQueue* q = st->mq;
        for (int k = q->first; k < q->end; ++k)
            out.push_back(std::to_string(q->entries[k].code) + " " + q->entries[k].text);
        return out;
    }
    // Writes one column of a catalog row and forgets the cached descriptors.
    void damageColumn(const char* table, int colNo, int col, const void* bytes, int n) {
        TableDesc* d = desc("ANNA", table);
        ASSERT_NE(d, nullptr);
        OID at = scaGetOid(d->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_FIRST_COLUMN);
        for (int k = 1; k < colNo; ++k) at = scaGetOid(d->cols[k].row, SystemCatalogTable[SCA_SYSCOLUMN], CL_NEXT);
        unsigned char row[SCA_COLUMN_ROW_LEN];
        std::memcpy(row, d->cols[colNo].row, sizeof row);
        scaPutBytes(row, SystemCatalogTable[SCA_SYSCOLUMN], col, bytes, n);
        ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSCOLUMN, at, row, 1u << col), 0) << where();
        ASSERT_EQ(commit(), 0);
        ASSERT_EQ(tdcFlush(s), 0);
    }
};

TEST_F(Check, AConsistentDatabasePassesEveryCheck) {
    for (const std::string& text : {std::string("CHECK TABLE T"), std::string("CHECK INDEX T.IA"), "CHECK FILE " + fileName,
                                    "CHECK TABLESPACE " + tsName, std::string("CHECK DATABASE"), std::string("CHECK CATALOG")}) {
        EXPECT_EQ(run(text), 0) << text << " " << where();
        EXPECT_TRUE(messages().empty()) << text << ": " << (messages().empty() ? "" : messages()[0]);
    }
}

TEST_F(Check, RefusalsGiveTheirCodes) {
    EXPECT_EQ(run("CHECK TABLE V"), ERR_CC_TMPTAB);
    EXPECT_EQ(run("CHECK FILE SYSJNL1"), ERR_CC_INV_FIL_TYP);
    EXPECT_EQ(run("CHECK FILE NOSUCHFILE"), ERR_INVALID_FILE);
    EXPECT_EQ(run("CHECK TABLESPACE NOSUCHTS"), ERR_INVALID_TABLESPACE);
    EXPECT_EQ(run("CHECK TABLE NOPE"), ERR_INVALID_TABLE);
}

TEST_F(Check, CatalogDifferencesGiveTheirMessagesAndStop) {
    // A column row of T2 (behind the view in SYSTABLE) naming another table.
    damageColumn("T2", 2, CL_TABLE, "X                 ", 18);
    EXPECT_EQ(run("CHECK CATALOG"), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3114 TABLE:ANNA.T2, COLUMN:3"}));
    EXPECT_EQ(run("CHECK TABLE T"), 0) << where();
    EXPECT_TRUE(messages().empty());
    // The last column of T linking to a further row.
    TableDesc* d = desc("ANNA", "T");
    unsigned char link[OID_SIZE];
    oidEncode(d->rowId, link);
    damageColumn("T", 2, CL_NEXT, link, OID_SIZE);
    EXPECT_EQ(run("CHECK TABLE T"), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3118 TABLE:ANNA.T, COLUMN:3"}));
}

TEST_F(Check, AFileOfAMissingTablespaceIsReported) {
    scaPutText(fileRow.row.data(), SystemCatalogTable[SCA_SYSFILE], FL_TS_NAME, "GONE");
    ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSFILE, fileRow.oid, fileRow.row.data(), 1u << FL_TS_NAME), 0) << where();
    EXPECT_EQ(run("CHECK FILE " + fileName), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3127 FILE:" + fileName + ", TABLESPACE:GONE"}));
}

TEST_F(Check, ATablespaceCountingOtherFilesIsReported) {
    OID at{};
    unsigned char row[SCA_TABLESPACE_ROW_LEN] = {};
    int found = 0;
    ASSERT_EQ(scaFindTablespace(s, tsName.c_str(), &at, row, &found), 0) << where();
    ASSERT_EQ(found, 1);
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLESPACE];
    scaPutInt(row, t, TS_NUM_FILES, scaGetInt(row, t, TS_NUM_FILES) + 1);
    ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSTABLESPACE, at, row, 1u << TS_NUM_FILES), 0) << where();
    EXPECT_EQ(run("CHECK TABLESPACE " + tsName), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3146 TABLESPACE:" + tsName}));
    EXPECT_EQ(run("CHECK DATABASE"), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3146 TABLESPACE:" + tsName}));
}

TEST_F(Check, FindingsAreNamedFromTheContextOrTheCatalog) {
    TableDesc* t = desc("ANNA", "T");
    const OID tid = scaGetOid(t->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_OID);
    const OID ix = scaGetOid(t->indexes[0].row, SystemCatalogTable[SCA_SYSINDEX], IX_ID);
    const OID t2 = scaGetOid(desc("ANNA", "T2")->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_OID);
    const OID page{0x10, 1, 0, 0};
    char pageHex[17], t2Hex[17];
    exOidToHex(page, pageHex);
    exOidToHex(t2, t2Hex);
    const CheckFinding f[] = {
        {3101, page, tid, 15, 12},       // the table from the context, then the page
        {3102, OID{}, ix, 0, 13},        // an engine table of id 0 prints nothing
        {3103, t2, OID{}, 12, 12},       // not the context's table, and a zero id: both in hex
        {3104, page, page, 18, 40},      // a kind no table knows shows its number
    };
    svResetMessages(st);
    ASSERT_EQ(exReportCheckFindings(st, t, nullptr, nullptr, f, 4), 0) << where();
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "3101 TABLE:ANNA.T, PAGE:" + std::string(pageHex),
                              "3102 INDEX:ANNA.T.IA",
                              "3103 TABLE:0000000000000000, TABLE:" + std::string(t2Hex),
                              "3104 KIND 28:" + std::string(pageHex) + ", ENGINE CATALOG:",
                          }));
    // Without a context the name is looked up in the catalog.
    svResetMessages(st);
    ASSERT_EQ(exReportCheckFindings(st, nullptr, nullptr, nullptr, f + 2, 1), 0) << where();
    EXPECT_EQ(messages(), (std::vector<std::string>{"3103 TABLE:0000000000000000, TABLE:ANNA.T2"}));
}

TEST(CheckText, IdsAndNames) {
    char hex[17];
    exOidToHex(OID{0x01020304, 5, 6, 7}, hex);
    EXPECT_EQ(std::string(hex).size(), 16u);
    char text[EX_CHECK_TEXT] = "TABLE:";
    exAppendName(text, "ANNA    ", 8);
    exAppendName(text, ".", 1);
    exAppendName(text, "ABCDEFGHIJKLMNOPQRSTUV", 18);
    EXPECT_STREQ(text, "TABLE:ANNA.ABCDEFGHIJKLMNOPQR");
}

}  // namespace
