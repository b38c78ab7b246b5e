// ADD COLUMN, DROP TABLE and adding a file to a tablespace in the catalog.
#include "sql/sca/scacatfx_test.h"
#include "ut/src/uterrno.h"

using namespace sca;

namespace {

class Alter : public ScaCatalogDb {
protected:
    Alter() : ScaCatalogDb("ALTDB") {}

    // Flushing the descriptor cache first forces the descriptor to be rebuilt from the stored
    // catalog rows. Without it the lookup could return the cached one that scaAddColumnRows
    // updated in place, and the test would prove nothing about what was stored.
    TableDesc* reload(const char* owner, const char* name) {
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcFlush(s), 0);
        EXPECT_EQ(tdcGetExact(s, owner, name, &d), 0) << where();
        return d;
    }
    // The name occupies the first SCA_NAME_LEN bytes of the column row, padded with blanks. Index
    // 0 is the pseudo column, so the first declared column is at 1.
    static std::string colName(const TableDesc* d, int k) {
        std::string v(reinterpret_cast<const char*>(d->cols[k].row), SCA_NAME_LEN);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    }
    // The column is taken by value because scaAddColumnRows hands its row to scaCompleteColumn to
    // be filled in; the caller's definition stays as written. Returns -1 when the table has no
    // descriptor.
    int addColumn(const char* owner, const char* table, ColumnDesc c, std::int32_t serialStart = 1) {
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGetExact(s, owner, table, &d), 0) << where();
        return d == nullptr ? -1 : scaAddColumnRows(s, d, serialStart, &c);
    }
    static std::vector<TuVal> ints(int n, int v) { return std::vector<TuVal>(static_cast<std::size_t>(n), tuInt(v)); }
};

bool gHolds = false;
// Reports a constraint as holding only if gHolds is set and the compiled bytes are exactly the
// four stored for the added column, so it also checks that the right constraint was fetched. The
// return code stays 0, keeping "does not hold" apart from "could not be evaluated".
int nullCheck(SDCB*, const unsigned char* compiled, int len, bool* holds) {
    *holds = gHolds && len == 4 && std::memcmp(compiled, "NULL", 4) == 0;
    return 0;
}

}  // namespace

TEST_F(Alter, AColumnJoinsTheChainOfAnEmptyOrFilledTable) {
    // A table of one column links the new row from its table row's first
    // column; a longer one from the column before the last.
    for (const char* name : {"ONE", "TWO"}) {
        SCOPED_TRACE(name);
        std::vector<ColumnDesc> cols = {col("A")};
        if (std::strcmp(name, "TWO") == 0) cols.push_back(col("B", SDT_CHR, 10));
        TableDesc* d = createTable("ALICE", name, cols);
        ASSERT_NE(d, nullptr);
        // The count includes the pseudo column: 2 for ONE and 3 for TWO. It is therefore also the
        // index at which the new column lands, and the number of declared columns after the add.
        const int before = scaDescNumCol(d);
        // NOT NULL is accepted here only because the table is still empty.
        ASSERT_EQ(scaAddColumnRows(s, d, 1, &(cols[0] = col("ADDED", SDT_INT, 4, false))), 0) << where();
        EXPECT_EQ(scaDescNumCol(d), before + 1);
        EXPECT_EQ(colName(d, before), "ADDED");
        // The engine's table has the column: a row of every column is taken.
        EXPECT_EQ(insertRow(d, TuRowSet({ints(before, 1)})), 0) << where();
        // The stored chain gives the same columns, and the engine's version.
        unsigned char version[8];
        std::memcpy(version, d->tbRow + SCA_TBR_VERSION, 8);
        TableDesc* again = reload("ALICE", name);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(scaDescNumCol(again), before + 1);
        EXPECT_EQ(colName(again, before), "ADDED");
        // The stored order number equals the index in the descriptor, 2 for ONE and 3 for TWO.
        EXPECT_EQ(static_cast<int>(leGet16(again->cols[before].row + SCA_CLR_ORDER)), before);
        EXPECT_EQ(std::memcmp(again->tbRow + SCA_TBR_VERSION, version, 8), 0);
        // With a row in it, a NOT NULL column is refused; a nullable one joins.
        EXPECT_EQ(addColumn("ALICE", name, col("STRICT", SDT_INT, 4, false)), ERR_NOT_EMPTY_TAB);
        // The refused column left nothing behind, so this one takes the very next index, before +
        // 1.
        EXPECT_EQ(addColumn("ALICE", name, col("LOOSE", SDT_CHR, 6)), 0) << where();
        again = reload("ALICE", name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(colName(again, before + 1), "LOOSE");
    }
}

TEST_F(Alter, ASerialColumnBecomesTheTablesSerialColumn) {
    TableDesc* d = createTable("ALICE", "NUMBERED", {col("A")});
    ASSERT_NE(d, nullptr);
    ColumnDesc c = col("SEQ", SDT_SERIAL, 4);
    ASSERT_EQ(scaAddColumnRows(s, d, 100, &c), 0) << where();
    std::vector<unsigned char> tb(SCA_TABLE_ROW_LEN);
    OID at{};
    int found = 0;
    // Reads the stored table row directly, not the descriptor, whose column count is one higher.
    ASSERT_EQ(scaFindTable(s, "ALICE", "NUMBERED", &at, tb.data(), &found), 0);
    // A is column 1 and SEQ column 2, as position 0 belongs to the pseudo column. The stored count
    // of 2 leaves the pseudo column out.
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_SERIAL_COL), 2);
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_SERIAL_START), 100);
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_NUM_COL), 2);
    // The column row ends up as a plain integer; that it is serial is recorded only in the table
    // row, by column number and start value.
    EXPECT_EQ(static_cast<int>(leGet16(d->cols[2].row + SCA_CLR_SDT)), SDT_INT);
}

TEST_F(Alter, AddingAConstrainedColumnRebuildsTheConstraintRecord) {
    std::int32_t putId = 0;
    std::vector<ColumnDesc> cols = {col("A"), col("B")};
    columnConstraint(cols[1], "OLD1", &putId);
    ColumnDesc added = col("C");
    columnConstraint(added, "NULL", &putId);
    ASSERT_EQ(scaFreeLongs(s, 0, &putId), 0);
    TableDesc* d = createTable("ALICE", "CONS", cols);
    ASSERT_NE(d, nullptr);
    // The record starts with a directory of two-byte entries, one per column including the pseudo
    // column. Three entries take 6 bytes, rounded up to 8, and the 4 bytes of B's constraint
    // follow.
    EXPECT_EQ(static_cast<int>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE)), 8 + 4);
    // On a table with rows the new constraint must hold for NULL; without an
    // evaluator it cannot be told.
    ASSERT_EQ(insertRow(d, TuRowSet({ints(2, 5)})), 0) << where();
    // Each attempt starts from a fresh copy, since even a refused call may already have filled in
    // the row it was given.
    ColumnDesc c = added;
    // The refusal comes before any catalog or engine change, so the same column can be tried
    // again.
    EXPECT_EQ(scaAddColumnRows(s, d, 1, &c), ERR_INVALID_FUNCTION);
    const ScaNullCheckFn old = scaSetNullConstraintCheck(nullCheck);
    gHolds = false;
    c = added;
    EXPECT_EQ(scaAddColumnRows(s, d, 1, &c), ERR_COL_CONSTR_ADD_COL);
    gHolds = true;
    c = added;
    ASSERT_EQ(scaAddColumnRows(s, d, 1, &c), 0) << where();
    // The evaluator is global, so the previous one is put back for the tests that follow.
    scaSetNullConstraintCheck(old);
    // Directory of 4 entries now (8 bytes), then both constraints.
    const int size = 8 + 4 + 4;
    EXPECT_EQ(static_cast<int>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE)), size);
    ASSERT_NE(d->constraints, nullptr);
    // Directory entries are offsets from the start of the record. Entry 2, at byte 4, points to
    // B's constraint at 8; entry 3, at byte 6, points to C's at 12.
    EXPECT_EQ(leGet16(d->constraints + 4), 8);
    EXPECT_EQ(leGet16(d->constraints + 6), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->constraints + 8), 8), "OLD1NULL");
    // Copied before the reload so that the record built during the add can be compared byte for
    // byte with the one built from the catalog.
    std::vector<unsigned char> rec(d->constraints, d->constraints + size);
    TableDesc* again = reload("ALICE", "CONS");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again->constraints, rec.data(), static_cast<std::size_t>(size)), 0);
}

TEST_F(Alter, AddColumnRefusalsCarryTheirCodes) {
    ASSERT_NE(createTable("ALICE", "T", {col("A")}), nullptr);
    std::vector<ColumnDesc> cols = {col("A")};
    ScaTableDef def = tableDef("ALICE", "TMP", cols);
    def.option = SCA_OPT_TEMP;
    ASSERT_EQ(scaCreateTableRows(s, def), 0);
    EXPECT_EQ(addColumn("ALICE", "TMP", col("B")), ERR_TMP_NOT_ALTER);
    // Every letter case of OID, not only two of them.
    for (const char* oid : {"OID", "oid", "Oid", "oID"}) EXPECT_EQ(addColumn("ALICE", "T", col(oid)), ERR_OID_IN_CREATE_VIEW_OR_TAB) << oid;
    EXPECT_EQ(addColumn("ALICE", "T", col("A")), ERR_COL_DEF_DUP_COL);
    EXPECT_EQ(std::string(s->errText), ": A");
    // Cleared so that text from the previous refusal cannot be mistaken for that of the next.
    s->errText[0] = '\0';
    EXPECT_EQ(addColumn("ALICE", "T", col("BIG", SDT_CHR, 3990)), ERR_COL_DEF_TOO_LONG);
    std::vector<ColumnDesc> many;
    // With 252 declared columns the descriptor counts 253. scaAddColumnRows subtracts the pseudo
    // column and finds the limit already reached, so one more is refused.
    for (int k = 0; k < 252; ++k) many.push_back(col("C" + std::to_string(k), SDT_INT, 2));
    ASSERT_EQ(scaCreateTableRows(s, tableDef("ALICE", "FULL", many)), 0) << where();
    s->errText[0] = '\0';
    EXPECT_EQ(addColumn("ALICE", "FULL", col("ONE_MORE", SDT_INT, 2)), ERR_TOO_MANY_COLUMNS);
    EXPECT_EQ(std::string(s->errText), ": 252");
}

TEST_F(Alter, DropTableRemovesEveryRowTheTableHad) {
    makeSecurityTables();
    TableDesc* d = createTable("ALICE", "GONE", {col("A"), col("B"), col("C", SDT_CHR, 8)});
    ASSERT_NE(d, nullptr);
    createIndex("ALICE", "GONE", "GONE_A", {1});
    createIndex("ALICE", "GONE", "GONE_BC", {2, 3}, false);
    addSynonym("G", "BOB", "GONE", "ALICE");
    grant("ALICE", "GONE", "BOB", {1, 0, 1});
    // A foreign-key row chained from the table row.
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFOREIGNKEY];
    std::vector<unsigned char> fk(static_cast<std::size_t>(f.rowLen), 0);
    scaPutText(fk.data(), f, 1, "GONE");
    OID fkRow{};
    ASSERT_EQ(scaInsertSysRow(s, SCA_SYSFOREIGNKEY, &fkRow, fk.data()), 0);
    TableDesc* t = nullptr;
    ASSERT_EQ(tdcGetExact(s, "ALICE", "GONE", &t), 0);
    unsigned char tb[SCA_TABLE_ROW_LEN];
    std::memcpy(tb, t->tbRow, sizeof tb);
    // Only the foreign-key link is changed in this copy, and the update mask names that column
    // alone, so the rest of the stored row is left as it was.
    scaPutOid(tb, SystemCatalogTable[SCA_SYSTABLE], TB_FIRST_FK, fkRow);
    ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSTABLE, t->rowId, tb, 1u << TB_FIRST_FK), 0);
    ASSERT_EQ(commit(), 0);
    // The cached descriptor was loaded before the link was written. Flushing makes the drop see
    // the table row that points to the foreign-key row.
    ASSERT_EQ(tdcFlush(s), 0);
    ASSERT_EQ(tdcGetExact(s, "ALICE", "GONE", &t), 0);
    ASSERT_EQ(scaDescNumIndex(t), 2);

    ASSERT_EQ(scaDropTableRows(s, "ALICE", "GONE"), 0) << where();
    // In these conditions #n stands for the nth column of the catalog table. The table's name is
    // in a different position from one to the next, such as 1 in SYSTABLE, 2 in SYSCOLUMN and 3 in
    // SYSSYNONYM.
    EXPECT_FALSE(probe(SCA_SYSTABLE, "#1 == 'GONE'"));
    EXPECT_FALSE(probe(SCA_SYSCOLUMN, "#2 == 'GONE'"));
    EXPECT_FALSE(probe(SCA_SYSINDEX, "#2 == 'GONE'"));
    EXPECT_FALSE(probe(SCA_SYSFOREIGNKEY, "#1 == 'GONE'"));
    EXPECT_FALSE(probe(SCA_SYSSYNONYM, "#3 == 'GONE'"));
    EXPECT_FALSE(probe(SCA_SYSAUTHTABLE, "#1 == 'GONE'"));
    TdcNode* node = nullptr;
    // The descriptor must leave the cache as well as the catalog; a leftover entry would let
    // statements go on finding the dropped table.
    EXPECT_EQ(tdcFind(s, "ALICE", "GONE", &t, &node), 1);
    EXPECT_EQ(tdcGetExact(s, "ALICE", "GONE", &t), ERR_INVALID_TABLE);
    // Other tables' rows stay.
    EXPECT_TRUE(probe(SCA_SYSTABLE, "#1 == 'SYSDOMAIN'"));
}

TEST_F(Alter, AFailureHalfWayThroughADropLeavesEveryRowAfterTheStatementsRollBack) {
    TableDesc* d = createTable("ALICE", "KEPT", {col("A"), col("B")});
    ASSERT_NE(d, nullptr);
    addSynonym("K", "BOB", "KEPT", "ALICE");
    // Committed first, so that the rollback below undoes only the drop and not the creation of the
    // table and synonym.
    ASSERT_EQ(commit(), 0);
    // Makes the step for dependent views fail. The code is one the test can recognise when
    // scaDropTableRows passes it back unchanged.
    const ScaDropViewsFn old = scaSetDropDependentViews([](SDCB*, const char*, const char*) { return 6999; });
    // Marks the point to which rollbackStatement returns; the drop does not undo its own earlier
    // steps when a later one fails.
    beginStatement();
    EXPECT_EQ(scaDropTableRows(s, "ALICE", "KEPT"), 6999);
    scaSetDropDependentViews(old);
    ASSERT_EQ(rollbackStatement(), 0) << where();
    // The engine's table and the synonym dropped before the failure are back.
    EXPECT_TRUE(probe(SCA_SYSSYNONYM, "#3 == 'KEPT'"));
    TableDesc* t = nullptr;
    ASSERT_EQ(tdcGetExact(s, "ALICE", "KEPT", &t), 0);
    EXPECT_EQ(insertRow(t, TuRowSet({ints(2, 1)})), 0) << where();
    // With the original hook back in place the same drop succeeds, so the failed attempt left
    // nothing that blocks a second one.
    EXPECT_EQ(scaDropTableRows(s, "ALICE", "KEPT"), 0) << where();
}

TEST_F(Alter, AViewIsNotDroppedAsATable) {
    TableDesc* base = createTable("ALICE", "BASE", {col("A")});
    ASSERT_NE(createView("ALICE", "V", {col("A")}, "tree", "text", {dependsOn(base)}), nullptr);
    EXPECT_EQ(scaDropTableRows(s, "ALICE", "V"), ERR_NOT_ALLOW_VIEW_HERE);
    // The refusal must come before any row is deleted: the view's table, column and dependency
    // rows are all still there.
    EXPECT_TRUE(probe(SCA_SYSTABLE, "#1 == 'V'"));
    EXPECT_TRUE(probe(SCA_SYSCOLUMN, "#2 == 'V'"));
    EXPECT_TRUE(probe(SCA_SYSDEPENDS, "#3 == 'V'"));
}

TEST_F(Alter, AFileJoinsItsTablespaceWithTheEnginesCounts) {
    // The configuration gives each file name a path and a size in pages: 20 for FIRST and 30 for
    // EXTRA.
    db.configure("FIRST = " + db.file("first.db") + " 20\nEXTRA = " + db.file("extra.db") + " 30");
    // A tablespace of one data file, as CREATE TABLESPACE leaves it.
    RB* q = &rb();
    static char first[] = "FIRST";
    scaReqTable(q, SystemCatalogTable[SCA_SYSTABLESPACE]);
    q->pRec = first;
    q->szRec = 5;
    q->nCol = 1;
    q->iRec = 0;   // not extensible: files are added
    ASSERT_EQ(scaReqCall(q, 17), 0) << where();
    // The request block is reused by later calls, so the pointer to the name is cleared once the
    // request is done.
    q->pRec = nullptr;
    const OID tsId = oidDecode(q->oidNew);
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLESPACE];
    std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
    scaPutText(row.data(), t, TS_NAME, "USERTS");
    scaPutInt(row.data(), t, TS_TYPE, 0);
    scaPutOid(row.data(), t, TS_ID, tsId);
    scaPutInt(row.data(), t, TS_NUM_FILES, 1);
    // The hand-made row has to agree with what the engine was just given, one file of 20 pages,
    // because the totals checked later build on it.
    scaPutInt(row.data(), t, TS_NUM_PAGES, 20);
    OID at{};
    ASSERT_EQ(scaInsertSysRow(s, SCA_SYSTABLESPACE, &at, row.data()), 0) << where();
    std::vector<unsigned char> before;
    ASSERT_TRUE(probe(SCA_SYSTABLESPACE, "#1 == 'USERTS'", &before));
    EXPECT_EQ(scaAddTablespaceFile(s, "SYSTABLESPACE", "EXTRA", SCA_FILE_DATA), ERR_FL_ADD_EXT_TS);
    ASSERT_EQ(scaAddTablespaceFile(s, "USERTS", "EXTRA", SCA_FILE_DATA), 0) << where();
    std::vector<unsigned char> fl;
    ASSERT_TRUE(probe(SCA_SYSFILE, "#1 == 'EXTRA'", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_TYPE), 1);
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_NPAGES), 30);
    // A new file starts with all of its 30 pages free.
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_FREEPAGES), 30);
    EXPECT_GT(num(fl, SCA_SYSFILE, FL_NUM), 1);
    EXPECT_FALSE(oidIsNull(oidAt(fl, SCA_SYSFILE, FL_ID)));
    EXPECT_EQ(trimmed(fl, SCA_SYSFILE, FL_TS_NAME), "USERTS");
    OID id{};
    ASSERT_EQ(scaFindObjectId(s, "EXTRA", &id), 0);
    std::vector<unsigned char> ts;
    ASSERT_TRUE(probe(SCA_SYSTABLESPACE, "#1 == 'USERTS'", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_FILES), 2);
    // The 20 pages of the first file plus the 30 of the added one.
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), 50);
    EXPECT_GT(num(ts, SCA_SYSTABLESPACE, TS_RESERVE3), num(before, SCA_SYSTABLESPACE, TS_RESERVE3));

    struct Case {
        const char* ts;
        const char* file;
        int code;
        const char* text;
    };
    // The second name is taken by the file added above and the third by a catalog table; both are
    // refused as duplicates. The over-long and the empty name are refused without any error text.
    const Case cases[] = {
        {"NOWHERE", "OTHER", ERR_INVALID_TABLESPACE, ": NOWHERE"},
        {"USERTS", "EXTRA", ERR_DUPLICATE_FILE, ": EXTRA"},
        {"USERTS", "SYSFILE", ERR_DUPLICATE_FILE, ": SYSFILE"},
        // Cut to 18 characters it would name another file.
        {"USERTS", "EXTRAEXTRAEXTRAEXTRA", ERR_STS_FILE_NAME, ""},
        {"USERTS", "", ERR_STS_FILE_NAME, ""},
    };
    for (const Case& c : cases) {
        // Needed for the cases that expect no text, since an earlier message would otherwise still
        // be there.
        s->errText[0] = '\0';
        EXPECT_EQ(scaAddTablespaceFile(s, c.ts, c.file, SCA_FILE_DATA), c.code) << c.file;
        EXPECT_EQ(std::string(s->errText), c.text) << c.file;
    }
}
