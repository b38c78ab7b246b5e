// CHECK over a consistent database answers success with no message; a
// catalog damaged on purpose gives its message in the statement's queue and
// the stop code, also for a table that stands behind a view in SYSTABLE.
#include <functional>
#include <string>
#include <vector>

#include "sql/ex/exdbcc.h"
#include "sql/ex/exengrec.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exkeyint.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "sql/sv/sverr.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

// Fixture for the CHECK statements. SetUp builds and commits a small schema (T with index IA, view
// V, table T2) and picks one file that is not a journal, with its tablespace. The tests run a
// statement through run() and compare its answer and the text from messages(). damageColumn() and
// direct catalog updates create the differences the statements must find.
class Check : public ExKeyDb {
protected:
    std::string fileName, tsName;
    void SetUp() override {
        // A fatal assertion inside the base SetUp leaves only that function. The wrapper makes
        // this one stop as well, so that no statement runs against a half-built database.
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        ASSERT_EQ(run("CREATE TABLE T (A INTEGER, B CHAR(8))"), 0) << where();
        ASSERT_EQ(run("CREATE INDEX IA ON T (A)"), 0) << where();
        ASSERT_EQ(run("INSERT INTO T VALUES (1, 'x')"), 0) << where();
        // V comes before T2, so a walk through SYSTABLE has to get past a view's row to reach T2.
        // With V created last, that path would not be exercised.
        ASSERT_EQ(run("CREATE VIEW V AS SELECT A FROM T"), 0) << where();
        ASSERT_EQ(run("CREATE TABLE T2 (C INTEGER, D INTEGER, E INTEGER)"), 0) << where();
        ASSERT_EQ(commit(), 0);
        std::vector<exkey::SelectedRow> rows;
        ASSERT_EQ(exkey::selectRows(s, SCA_SYSFILE, "#2 >= 0", 100, &rows), 0) << where();
        // Each turn overwrites fileRow and fileName, so after the loop they describe the first
        // file whose name does not start with SYSJNL. If every name does, the last row remains and
        // the assertion after the loop fails.
        for (const exkey::SelectedRow& r : rows) {
            fileRow = r;
            fileName = text(fileRow.row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSFILE], FL_NAME), 18);
            if (fileName.rfind("SYSJNL", 0) != 0) break;
        }
        ASSERT_NE(fileName.rfind("SYSJNL", 0), 0u);
        tsName = text(fileRow.row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSFILE], FL_TS_NAME), 18);
    }
    // A SYSFILE row together with its address. Both are needed to write a changed row back with
    // scaUpdateSysRow.
    exkey::SelectedRow fileRow;
    // Turns a fixed-width column into a plain string by dropping blanks and NULs from the end
    // only. The 18 bytes of "X" followed by 17 blanks give "X", and an entirely blank column gives
    // an empty string.
    static std::string text(const unsigned char* p, int n) {
        std::string v(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        while (!v.empty() && (v.back() == ' ' || v.back() == 0)) v.pop_back();
        return v;
    }
    // The messages of the statement's queue, "code text" each.
    std::vector<std::string> messages() {
        // The live entries are those from first up to, but not including, end. An entry with code
        // 3146 and text "TABLESPACE:X" becomes "3146 TABLESPACE:X", so one comparison covers code,
        // text, order and number of messages.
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
        // The descriptor holds the column rows but not their addresses, so the address is found by
        // following the chain. Columns count from 1 here: TB_FIRST_COLUMN is the answer for colNo
        // 1, and for colNo 2 the loop runs once and takes CL_NEXT from cols[1].
        OID at = scaGetOid(d->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_FIRST_COLUMN);
        for (int k = 1; k < colNo; ++k) at = scaGetOid(d->cols[k].row, SystemCatalogTable[SCA_SYSCOLUMN], CL_NEXT);
        unsigned char row[SCA_COLUMN_ROW_LEN];
        std::memcpy(row, d->cols[colNo].row, sizeof row);
        scaPutBytes(row, SystemCatalogTable[SCA_SYSCOLUMN], col, bytes, n);
        // The last argument has one bit per column, and only the bit of the changed column is set.
        ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSCOLUMN, at, row, 1u << col), 0) << where();
        ASSERT_EQ(commit(), 0);
        // Without the flush the next statement could still be given the descriptor built from the
        // undamaged rows. The commit before it makes the damage last for the rest of the test.
        ASSERT_EQ(tdcFlush(s), 0);
    }
};

// The baseline for the other tests: with nothing damaged, every form of the statement must answer
// 0 and leave the queue empty.
TEST_F(Check, AConsistentDatabasePassesEveryCheck) {
    // The literals are wrapped in std::string because a braced list in a range-for needs a single
    // element type, and the entries joined with a name are already std::string.
    for (const std::string& text : {std::string("CHECK TABLE T"), std::string("CHECK INDEX T.IA"), "CHECK FILE " + fileName,
                                    "CHECK TABLESPACE " + tsName, std::string("CHECK DATABASE"), std::string("CHECK CATALOG")}) {
        EXPECT_EQ(run(text), 0) << text << " " << where();
        EXPECT_TRUE(messages().empty()) << text << ": " << (messages().empty() ? "" : messages()[0]);
    }
}

// An object of the wrong kind and a name that is not found have different codes. V is known but is
// a view, so it gives ERR_CC_TMPTAB, while NOPE gives ERR_INVALID_TABLE. A journal file name is
// likewise told apart from a missing file.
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
    // The damage to T2 is committed and still there, yet this answers 0 because the check of T
    // does not extend to T2's column rows. The empty queue also shows that the message of the
    // previous statement is gone.
    EXPECT_EQ(run("CHECK TABLE T"), 0) << where();
    EXPECT_TRUE(messages().empty());
    // The last column of T linking to a further row.
    TableDesc* d = desc("ANNA", "T");
    // The last column must end the chain with a null link. T's own row address serves here simply
    // as a link that is not null. It is encoded before damageColumn runs, since that call flushes
    // the cache d came from.
    unsigned char link[OID_SIZE];
    oidEncode(d->rowId, link);
    damageColumn("T", 2, CL_NEXT, link, OID_SIZE);
    EXPECT_EQ(run("CHECK TABLE T"), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3118 TABLE:ANNA.T, COLUMN:3"}));
}

// The change is not committed: the CHECK runs in the same transaction and sees the updated row.
// The message must show the tablespace name now in the row, GONE, although no such tablespace
// exists.
TEST_F(Check, AFileOfAMissingTablespaceIsReported) {
    scaPutText(fileRow.row.data(), SystemCatalogTable[SCA_SYSFILE], FL_TS_NAME, "GONE");
    ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSFILE, fileRow.oid, fileRow.row.data(), 1u << FL_TS_NAME), 0) << where();
    EXPECT_EQ(run("CHECK FILE " + fileName), ERR_STOP_CHK);
    EXPECT_EQ(messages(), (std::vector<std::string>{"3127 FILE:" + fileName + ", TABLESPACE:GONE"}));
}

// Raises the file count in the catalog row by one, so that it no longer matches the files the
// engine has for the tablespace. CHECK DATABASE must come to the same message, which shows that it
// includes the comparison of tablespace rows.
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
    // TB_OID is the engine's id for the table, which is what a finding carries. It is not the
    // address of the SYSTABLE row, which the descriptor keeps in rowId.
    const OID tid = scaGetOid(t->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_OID);
    const OID ix = scaGetOid(t->indexes[0].row, SystemCatalogTable[SCA_SYSINDEX], IX_ID);
    const OID t2 = scaGetOid(desc("ANNA", "T2")->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_OID);
    const OID page{0x10, 1, 0, 0};
    char pageHex[17], t2Hex[17];
    exOidToHex(page, pageHex);
    exOidToHex(t2, t2Hex);
    // The fields are code, a, b, kindA, kindB, and the message prints b before a. In the first
    // finding b is the table (kind 12) and a the page (kind 15), giving "TABLE:ANNA.T, PAGE:" and
    // the hex id. In the last one kind 40 is printed in hex as 28, and kind 18 gives "ENGINE
    // CATALOG:" with no id after it.
    const CheckFinding f[] = {
        {3101, page, tid, 15, 12},       // the table from the context, then the page
        {3102, OID{}, ix, 0, 13},        // an engine table of id 0 prints nothing
        {3103, t2, OID{}, 12, 12},       // not the context's table, and a zero id: both in hex
        {3104, page, page, 18, 40},      // a kind no table knows shows its number
    };
    // exReportCheckFindings is called directly and not through a statement, so the queue has to be
    // emptied by hand or older messages would join the comparison.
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
    // The third finding alone. T2's id, printed in hex while T was the context, is now resolved to
    // ANNA.T2. The zero id still comes out as sixteen zeros.
    ASSERT_EQ(exReportCheckFindings(st, nullptr, nullptr, nullptr, f + 2, 1), 0) << where();
    EXPECT_EQ(messages(), (std::vector<std::string>{"3103 TABLE:0000000000000000, TABLE:ANNA.T2"}));
}

// The fixture with indexes and foreign keys whose catalog rows and engine
// records the cases below damage one at a time, each undone before the
// next: catalog rows by the roll-back of the transaction that changed them,
// engine records by writing their old bytes back.
class CheckRecords : public Check {
protected:
    // P gets its primary key before the foreign keys that refer to it. C has two keys so that its
    // chain can be cut or looped, and D has one of its own so that an F2 row can be pointed at
    // another table's key. The commit keeps all of this out of reach of rollback().
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Check::SetUp());
        for (const char* text : {"CREATE INDEX IB ON T (B)", "CREATE TABLE P (K INTEGER NOT NULL, L INTEGER)",
                                 "ALTER TABLE P PRIMARY KEY (K)", "CREATE TABLE C (R INTEGER, S INTEGER)",
                                 "ALTER TABLE C FOREIGN KEY F1 (R) REFERENCES P",
                                 "ALTER TABLE C FOREIGN KEY F2 (S) REFERENCES P", "CREATE TABLE D (R INTEGER)",
                                 "ALTER TABLE D FOREIGN KEY FD (R) REFERENCES P"})
            ASSERT_EQ(run(text), 0) << text << " " << where();
        ASSERT_EQ(commit(), 0);
    }
    // Undoes only what was changed since the last commit. That is why SetUp commits its tables,
    // and why the helpers below must not commit.
    int rollback() {
        scaReqTable(&rb(), SystemCatalogTable[SCA_SYSTABLE]);
        return scaReqCall(&rb(), RQ_ABORT);
    }
    OID tableId(const char* name) { return scaGetOid(desc("ANNA", name)->tbRow, SystemCatalogTable[SCA_SYSTABLE], TB_OID); }
    // The SYSTABLE row of a table with one column changed.
    void setTableColumn(const char* name, int col, const void* bytes, int n) {
        // Unlike damageColumn, this neither commits nor flushes the descriptors: the change must
        // stay open to rollback(), and the caller flushes before it checks.
        TableDesc* d = desc("ANNA", name);
        ASSERT_NE(d, nullptr);
        unsigned char row[SCA_TABLE_ROW_LEN];
        std::memcpy(row, d->tbRow, sizeof row);
        scaPutBytes(row, SystemCatalogTable[SCA_SYSTABLE], col, bytes, n);
        ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSTABLE, d->rowId, row, 1u << col), 0) << where();
    }
    // A catalog row by the name in its column 1 (9 for a foreign key).
    struct Named {
        int table;
        std::string name;
    };
    // Finds the row by name and expects exactly one match, so names must be unique in their
    // catalog table. A function that returns a value cannot use the ASSERT macros, so a failure is
    // recorded and an empty row returned, which setRowColumn and idOf test for.
    exkey::SelectedRow rowOf(const Named& w) {
        char text[SCA_PRED_TEXT] = {};
        EXPECT_EQ(scaAddCond(text, w.table == SCA_SYSFOREIGNKEY ? 9 : 1, w.name.c_str(), SCA_NAME_LEN), 0);
        std::vector<exkey::SelectedRow> rows;
        EXPECT_EQ(exkey::selectRows(s, w.table, text, 10, &rows), 0) << where();
        EXPECT_EQ(rows.size(), 1u) << w.name;
        return rows.empty() ? exkey::SelectedRow{} : rows[0];
    }
    // That row with one column changed.
    void setRowColumn(const Named& w, int col, const void* bytes, int n) {
        exkey::SelectedRow r = rowOf(w);
        ASSERT_FALSE(r.row.empty());
        scaPutBytes(r.row.data(), SystemCatalogTable[w.table], col, bytes, n);
        ASSERT_EQ(scaUpdateSysRow(s, w.table, r.oid, r.row.data(), 1u << col), 0) << where();
    }
    OID idOf(const Named& w, int col) {
        const exkey::SelectedRow r = rowOf(w);
        return r.row.empty() ? OID{} : scaGetOid(r.row.data(), SystemCatalogTable[w.table], col);
    }
    // Bytes of an engine record written straight onto its catalog page; the
    // old bytes are kept for restore().
    void poke(int kind, const OID& id, std::size_t off, const void* bytes, std::size_t n) {
        // The record's id is also its place: pno and slo give the page and slot. The whole record
        // is read and saved before any byte is changed, because restore() writes back complete
        // records.
        const std::size_t size = static_cast<std::size_t>(exEngineRecordSize(kind));
        std::vector<unsigned char> old = tuCatalogRow(rb().act, id.pno, id.slo, size);
        ASSERT_EQ(old.size(), size);
        pokes.push_back({id, size, old});
        tuPokeCatalogRow(rb().act, id.pno, id.slo, size, off, static_cast<const unsigned char*>(bytes), n);
    }
    // The copies go back in the order they were taken, so a case may poke a given record only
    // once. A second copy would already contain the first change, and it would be the one left on
    // the page.
    void restore() {
        for (const Poke& p : pokes) tuPutCatalogRow(rb().act, p.id.pno, p.id.slo, p.old.data(), p.size);
        pokes.clear();
    }
    struct Poke {
        OID id;
        std::size_t size;
        std::vector<unsigned char> old;
    };
    std::vector<Poke> pokes;
};

std::string hexOf(const OID& o) {
    char h[17];
    exOidToHex(o, h);
    return h;
}
// Columns and engine records hold an id in its encoded form, so it has to go through oidEncode and
// not be copied from the struct in memory.
std::vector<unsigned char> oidBytes(const OID& o) {
    std::vector<unsigned char> b(OID_SIZE);
    oidEncode(o, b.data());
    return b;
}
// Low byte first: 300 (0x012C) gives 2C 01, and -5 gives FB FF.
std::vector<unsigned char> intBytes(std::int16_t v) { return {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)}; }
// Pads with blanks as the fixed-width name columns need: "BOB" with width 8 gets five blanks. The
// name must not be longer than the width.
std::vector<unsigned char> nameBytes(const char* n, std::size_t width) {
    std::vector<unsigned char> b(width, ' ');
    std::memcpy(b.data(), n, std::strlen(n));
    return b;
}

// Runs a table of cases, each making one disagreement between a catalog row and the engine's
// records, or between catalog rows, and expecting exactly one message. All cases share one
// database, so each must be undone completely before the next.
TEST_F(CheckRecords, EveryDisagreementWithTheEnginesRecordsGivesItsMessage) {
    // The columns of the system tables the cases change.
    enum { FK_TBL = 1, FK_PK_TBL = 2, FK_OWNER = 3, FK_ID = 5, FK_NEXT = 6, FK_COLS = 7 };
    const int IXT = SCA_SYSINDEX, FKT = SCA_SYSFOREIGNKEY;
    // Ids that are not null but name no record, so the lookup itself has to fail. A null id would
    // not do, because in a chain it means the end.
    const OID bogusTable{2, 0, 250, 0}, bogusIndex{5, 0, 250, 0}, bogusFk{100000, 0, 1, 0}, bogusFile{3, 0, 31, 0};
    const OID t2 = tableId("T2");
    const Named wF2{FKT, "F2"}, wFD{FKT, "FD"}, wIA{IXT, "IA"}, wIB{IXT, "IB"};
    const Named wFile{SCA_SYSFILE, fileName}, wTs{SCA_SYSTABLESPACE, tsName};
    // The address of F2's catalog row, as opposed to f2Id, the id of its engine record. The
    // catalog chain links row addresses and the engine chain links record ids, so the loop case
    // uses the one and the longer engine chain the other.
    const OID f2Row = rowOf(wF2).oid;
    const OID f2Id = idOf(wF2, FK_ID), fdId = idOf(wFD, FK_ID);
    // IA is at position 1 here, although it was at 0 in the fixture with a single index: IB,
    // created later, stands before it.
    const OID iaId = scaGetOid(desc("ANNA", "T")->indexes[1].row, SystemCatalogTable[IXT], IX_ID);
    const OID pkId = scaGetOid(desc("ANNA", "P")->indexes[0].row, SystemCatalogTable[IXT], IX_ID);
    const std::string file = "FILE:" + fileName, ts = "TABLESPACE:" + tsName;
    // Reading a table caches its tablespace's record for the transaction:
    // the ids of the records poked are taken before the cases.
    const OID tsId = idOf(wTs, TS_ID);
    // A copy from before the damage. The cases that call the tablespace comparison directly change
    // engine records only, so this row stays correct for them.
    const std::vector<unsigned char> tsImage = rowOf(wTs).row;
    // The tablespace's ring of two files: its first, and the other one.
    unsigned char rec[EX_EREC_MAX];
    ASSERT_EQ(exReadEngineRecord(s, EX_EREC_TS, tsId, rec), 0) << where();
    const OID firstFile = exDecodeEngineTablespace(rec).firstFile;
    ASSERT_EQ(exReadEngineRecord(s, EX_EREC_FILE, firstFile, rec), 0) << where();
    const OID lastFile = exDecodeEngineFile(rec).next;
    ASSERT_FALSE(oidIsNull(lastFile));
    // The ring cases rely on exactly two files. If the first file links to itself, the walk counts
    // 1 against 2 and gives 3146. If the second links to itself, the walk meets the first, the
    // second and the second again, so it still counts 2 and reports nothing.
    ASSERT_EQ(scaGetInt(tsImage.data(), SystemCatalogTable[SCA_SYSTABLESPACE], TS_NUM_FILES), 2);
    // One disagreement and its expected result. An empty message stands for an empty queue.
    struct Case {
        const char* what;
        std::function<void()> damage;
        // A statement, or a comparison alone where the engine's own check
        // would find an engine record's damage first.
        std::string statement;
        std::string message;
        int code;
    };
    // Pointing a row at a real object of another table tests something different from a bogus id.
    // IB with the id of P's primary key finds a record with the wrong table (3171), while IA with
    // a bogus id finds none (3161). Counts no key can have, 300 and -5, must end in the same
    // messages as ordinary differences, 3173 and 3192. The same damage to TS_ID appears twice
    // because CHECK FILE and CHECK CATALOG notice it at different points (3128 and 3141).
    const std::vector<Case> cases = {
        // The table's own record.
        {"no engine record", [&] { setTableColumn("T2", TB_OID, oidBytes(bogusTable).data(), OID_SIZE); },
         "CHECK CATALOG", "3102 TABLE:ANNA.T2", ERR_STOP_CHK},
        {"engine column count", [&] { const unsigned char n = 7; poke(EX_EREC_TABLE, t2, 30, &n, 1); },
         "CHECK TABLE T2", "3105 TABLE:ANNA.T2", ERR_STOP_CHK},
        // Indexes.
        {"no index record", [&] { setRowColumn(wIA, IX_ID, oidBytes(bogusIndex).data(), OID_SIZE); },
         "CHECK CATALOG", "3161 TABLE:ANNA.T, INDEX:IA", ERR_STOP_CHK},
        {"index of another table", [&] { setRowColumn(wIB, IX_ID, oidBytes(pkId).data(), OID_SIZE); },
         "CHECK CATALOG", "3171 TABLE:ANNA.T, INDEX:IB", ERR_STOP_CHK},
        {"index column count", [&] { setRowColumn(wIA, IX_NUM_COL, intBytes(2).data(), 2); },
         "CHECK INDEX T.IA", "3173 INDEX:ANNA.T.IA", ERR_STOP_CHK},
        {"index key column", [&] { const unsigned char k = 2; setRowColumn(wIA, IX_KEYS, &k, 1); },
         "CHECK CATALOG", "3174 INDEX:ANNA.T.IA", ERR_STOP_CHK},
        {"index uniqueness", [&] { setRowColumn(wIA, IX_UNIQUE, intBytes(1).data(), 2); },
         "CHECK TABLE T", "3175 INDEX:ANNA.T.IA", ERR_STOP_CHK},
        {"engine chain longer", [&] { setTableColumn("T", TB_NUM_INDEX, intBytes(1).data(), 2); },
         "CHECK CATALOG", "3107 TABLE:ANNA.T", ERR_STOP_CHK},
        {"engine chain of a table without indexes",
         [&] { poke(EX_EREC_TABLE, t2, 12, oidBytes(iaId).data(), OID_SIZE); },
         "table T2", "3107 TABLE:ANNA.T2", ERR_STOP_CHK},
        {"engine key column count beyond a key", [&] { poke(EX_EREC_INDEX, iaId, 4, intBytes(300).data(), 2); },
         "table T", "3173 INDEX:ANNA.T.IA", ERR_STOP_CHK},
        // Foreign keys.
        {"no foreign-key row", [&] { setTableColumn("C", TB_FIRST_FK, oidBytes(bogusFk).data(), OID_SIZE); },
         "CHECK CATALOG", "3196 TABLE:ANNA.C, FOREIGN KEY:" + hexOf(bogusFk), ERR_STOP_CHK},
        {"row of another table", [&] { setRowColumn(wF2, FK_TBL, nameBytes("X", 18).data(), 18); },
         "CHECK TABLE C", "3108 TABLE:ANNA.C, FOREIGN KEY:F2", ERR_STOP_CHK},
        {"row of another owner", [&] { setRowColumn(wF2, FK_OWNER, nameBytes("BOB", 8).data(), 8); },
         "CHECK CATALOG", "3190 TABLE:ANNA.C, FOREIGN KEY:F2", ERR_STOP_CHK},
        {"no engine record", [&] { setRowColumn(wF2, FK_ID, oidBytes(bogusIndex).data(), OID_SIZE); },
         "CHECK CATALOG", "3181 TABLE:ANNA.C, FOREIGN KEY:F2", ERR_STOP_CHK},
        {"engine key of another table", [&] { setRowColumn(wF2, FK_ID, oidBytes(fdId).data(), OID_SIZE); },
         "CHECK TABLE C", "3191 TABLE:ANNA.C, FOREIGN KEY:F2", ERR_STOP_CHK},
        {"key columns", [&] { const unsigned char k = 1; setRowColumn(wF2, FK_COLS, &k, 1); },
         "CHECK CATALOG", "3192 FOREIGN KEY:F2", ERR_STOP_CHK},
        {"no parent", [&] { setRowColumn(wF2, FK_PK_TBL, nameBytes("NOPE", 18).data(), 18); },
         "CHECK CATALOG", "3195 FOREIGN KEY:F2, PARENT TABLE:ANNA.NOPE", ERR_STOP_CHK},
        {"another parent", [&] { setRowColumn(wF2, FK_PK_TBL, nameBytes("T", 18).data(), 18); },
         "CHECK TABLE C", "3193 FOREIGN KEY:F2, PARENT TABLE:ANNA.T", ERR_STOP_CHK},
        {"catalog chain shorter", [&] { setRowColumn(wF2, FK_NEXT, oidBytes(OID{}).data(), OID_SIZE); },
         "CHECK CATALOG", "3109 TABLE:ANNA.C", ERR_STOP_CHK},
        {"catalog chain in a loop", [&] { setRowColumn(wF2, FK_NEXT, oidBytes(f2Row).data(), OID_SIZE); },
         "CHECK TABLE C", "3109 TABLE:ANNA.C", ERR_STOP_CHK},
        {"engine chain longer", [&] { poke(EX_EREC_FK, fdId, 36, oidBytes(f2Id).data(), OID_SIZE); },
         "table D", "3109 TABLE:ANNA.D", ERR_STOP_CHK},
        {"engine key columns beyond a key", [&] { poke(EX_EREC_FK, f2Id, 2, intBytes(-5).data(), 2); },
         "table C", "3192 FOREIGN KEY:F2", ERR_STOP_CHK},
        // Files and tablespaces.
        {"file type", [&] { setRowColumn(wFile, FL_TYPE, intBytes(2).data(), 2); },
         "CHECK FILE " + fileName, "3125 " + file, ERR_STOP_CHK},
        {"file number", [&] { setRowColumn(wFile, FL_NUM, intBytes(7).data(), 2); },
         "CHECK FILE " + fileName, "3126 " + file, ERR_STOP_CHK},
        {"file of another tablespace",
         [&] { setRowColumn(wTs, TS_ID, oidBytes(bogusTable).data(), OID_SIZE); },
         "CHECK FILE " + fileName, "3128 " + file + ", " + ts, ERR_STOP_CHK},
        {"no tablespace record",
         [&] { setRowColumn(wTs, TS_ID, oidBytes(bogusTable).data(), OID_SIZE); },
         "CHECK CATALOG", "3141 " + ts, ERR_STOP_CHK},
        {"tablespace type", [&] {
             // Reads the present type so that the value written is sure to differ: 0 becomes 1,
             // and anything else becomes 0.
             const std::int16_t now = static_cast<std::int16_t>(scaGetInt(rowOf(wTs).row.data(),
                                                                        SystemCatalogTable[SCA_SYSTABLESPACE], TS_TYPE));
             setRowColumn(wTs, TS_TYPE, intBytes(now == 0 ? 1 : 0).data(), 2);
         },
         "CHECK DATABASE", "3145 " + ts, ERR_STOP_CHK},
        {"a file of the ring unreadable", [&] { poke(EX_EREC_TS, tsId, 8, oidBytes(bogusFile).data(), OID_SIZE); },
         "tablespace", "3121 " + ts + ", FILE:" + hexOf(bogusFile), ERR_STOP_CHK},
        {"a ring shorter than the catalog's count",
         [&] { poke(EX_EREC_FILE, firstFile, 16, oidBytes(firstFile).data(), OID_SIZE); },
         "tablespace", "3146 " + ts, ERR_STOP_CHK},
        {"a ring that never comes back to its first file ends at the file met again",
         [&] { poke(EX_EREC_FILE, lastFile, 16, oidBytes(lastFile).data(), OID_SIZE); },
         "tablespace", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.statement);
        c.damage();
        // Descriptors cached before the damage would hide it from the check.
        ASSERT_EQ(tdcFlush(s), 0);
        int rc = 0;
        // The lower-case forms are not SQL but select a direct call: "table T2" loses its first
        // six characters and leaves "T2". A real statement starts with CHECK in capitals and so
        // cannot match. Only the direct calls reset the queue themselves.
        if (c.statement.rfind("table ", 0) == 0) {
            svResetMessages(st);
            rc = exCheckTableCatalog(st, desc("ANNA", c.statement.substr(6).c_str()), nullptr);
        } else if (c.statement == "tablespace") {
            svResetMessages(st);
            rc = exCheckTablespaceCatalog(st, tsImage.data());
        } else {
            rc = run(c.statement);
        }
        // EXPECT and not ASSERT, so that a wrong answer still lets the undo steps below run and
        // the remaining cases start from a consistent database.
        EXPECT_EQ(rc, c.code) << where();
        EXPECT_EQ(messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // Two kinds of undo are needed: the roll-back brings back catalog rows, and restore() the
        // bytes written straight onto the engine's pages.
        ASSERT_EQ(rollback(), 0) << where();
        restore();
        // Descriptors built during the case came from damaged rows and must go before the check
        // that follows.
        ASSERT_EQ(tdcFlush(s), 0);
        // Undone, the database is consistent again.
        EXPECT_EQ(run("CHECK CATALOG"), 0) << where();
        EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages()[0]);
        // The engine's copies of its records live as long as the transaction.
        ASSERT_EQ(commit(), 0) << where();
    }
}

// The same schema undamaged, covering a table with two foreign keys, one with a single key, their
// parent, and an index on a character column. It shows that the messages in the cases above come
// from the damage and not from the keys themselves.
TEST_F(CheckRecords, AConsistentDatabaseWithKeysPassesEveryCheck) {
    for (const char* text : {"CHECK TABLE C", "CHECK TABLE D", "CHECK TABLE P", "CHECK INDEX T.IB",
                             "CHECK DATABASE", "CHECK CATALOG"}) {
        EXPECT_EQ(run(text), 0) << text << " " << where();
        EXPECT_TRUE(messages().empty()) << text << ": " << (messages().empty() ? "" : messages()[0]);
    }
}

// Text helpers only, so no fixture or database is needed.
TEST(CheckText, IdsAndNames) {
    char hex[17];
    exOidToHex(OID{0x01020304, 5, 6, 7}, hex);
    // Only the length is checked, since the order of the digits follows the storage order of the
    // id's bytes.
    EXPECT_EQ(std::string(hex).size(), 16u);
    // The initializer fills the rest of the array with zeros, so the text already ends in a NUL
    // where the first append begins.
    char text[EX_CHECK_TEXT] = "TABLE:";
    exAppendName(text, "ANNA    ", 8);
    exAppendName(text, ".", 1);
    // There is no blank to stop at, so the width decides: 18 of the 22 letters are taken, ending
    // with R. "ANNA" above stops at its first blank instead.
    exAppendName(text, "ABCDEFGHIJKLMNOPQRSTUV", 18);
    EXPECT_STREQ(text, "TABLE:ANNA.ABCDEFGHIJKLMNOPQR");
}

}  // namespace
