// The catalog rows of CREATE TABLE and CREATE VIEW, and their refusals.
#include "sql/sca/scacatfx_test.h"
#include "ut/src/uterrno.h"

using namespace sca;

namespace {

// Fixture for tests that write catalog rows through the create calls and read them back. It adds
// readers over the base's probe and session, so a test can compare three views of one table: the
// stored rows, the descriptor that the create returned, and the descriptor that a later load
// builds.
class Ddl : public ScaCatalogDb {
protected:
    // The column rows of owner.table, in the order of their chain.
    std::vector<std::vector<unsigned char>> columnRows(const char* owner, const char* table) {
        // Finds the table's SYSTABLE row, takes the column count and first column OID from it, and
        // follows the next links from there. A wrong link therefore shows up as missing or
        // misplaced rows.
        std::vector<unsigned char> tb(SCA_TABLE_ROW_LEN);
        std::vector<std::vector<unsigned char>> out;
        OID at{};
        int found = 0;
        EXPECT_EQ(scaFindTable(s, owner, table, &at, tb.data(), &found), 0);
        // An unknown table gives an empty vector, so callers assert the size before they index
        // into the result.
        if (!found) return out;
        const int n = num(tb, SCA_SYSTABLE, TB_NUM_COL);
        std::vector<unsigned char> rows(static_cast<std::size_t>(n) * SCA_COLUMN_ROW_LEN);
        EXPECT_EQ(scaScanSysTable(s, SCA_SYSCOLUMN, SCA_COL_NEXT, oidAt(tb, SCA_SYSTABLE, TB_FIRST_COLUMN), rows.data(), n), 0);
        // nDone is the number of rows the scan delivered. Stopping at the smaller of nDone and n
        // keeps unfilled buffer space out of the result when the chain is short.
        for (int k = 0; k < rb().nDone && k < n; ++k)
            out.emplace_back(rows.begin() + k * SCA_COLUMN_ROW_LEN, rows.begin() + (k + 1) * SCA_COLUMN_ROW_LEN);
        return out;
    }
    bool anyRow(int r, const std::string& text) { return probe(r, text); }
    // The engine table's OID, stored inside the table row. It is not d->rowId, which is the OID of
    // the SYSTABLE row itself.
    OID tableId(const TableDesc* d) { return oidDecode(d->tbRow + SCA_TBR_OID); }
    std::string errText() { return std::string(s->errText); }
};

}  // namespace

TEST_F(Ddl, ATableGetsItsEngineTableColumnRowsTableRowAndCachedDescriptor) {
    TableDesc* d = createTable("ALICE", "ORDERS", {col("ID", SDT_INT, 4, false), col("NAME", SDT_CHR, 20), col("NOTE", SDT_VAR, 100)});
    ASSERT_NE(d, nullptr);
    std::vector<unsigned char> tb;
    // In a probe text, #n is the n-th column of the system table; here #1 is the table name and #3
    // its owner.
    ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == 'ORDERS' && #3 == 'ALICE'", &tb));
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_VIEW), 1);
    EXPECT_EQ(trimmed(tb, SCA_SYSTABLE, TB_TYPE), "TABLE");
    EXPECT_EQ(trimmed(tb, SCA_SYSTABLE, TB_TS_NAME), "SYSTABLESPACE");
    // The stored count covers the three declared columns only. The descriptor below reports 4,
    // because the pseudo column is added in memory.
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_NUM_COL), 3);
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_NUM_INDEX), 0);
    // The row count of a new table is expected as -1, not 0, although nothing has been inserted.
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_NUM_ROW), -1);
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_CONSTRAINT_SIZE), 0);
    EXPECT_TRUE(oidEqual(oidAt(tb, SCA_SYSTABLE, TB_OID), tableId(d)));
    EXPECT_FALSE(oidIsNull(tableId(d)));
    const auto cols = columnRows("ALICE", "ORDERS");
    ASSERT_EQ(cols.size(), 3u);
    const char* names[] = {"ID", "NAME", "NOTE"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(trimmed(cols[k], SCA_SYSCOLUMN, CL_NAME), names[k]);
        // Stored order numbers start at 1; 0 belongs to the pseudo column, which has no SYSCOLUMN
        // row.
        EXPECT_EQ(num(cols[k], SCA_SYSCOLUMN, CL_ORDER), k + 1);
        EXPECT_EQ(num(cols[k], SCA_SYSCOLUMN, CL_DISTINCT), -1);
        EXPECT_EQ(trimmed(cols[k], SCA_SYSCOLUMN, CL_TABLE), "ORDERS");
    }
    EXPECT_EQ(num(cols[1], SCA_SYSCOLUMN, CL_AVERAGE_LENGTH), 20);
    // The cached descriptor is the one a load gives, pseudo column first.
    TableDesc* cached = nullptr;
    ASSERT_EQ(tdcGetExact(s, "ALICE", "ORDERS", &cached), 0);
    // Pointer equality: the cache must hold the very descriptor that the create returned, not a
    // second one.
    EXPECT_EQ(cached, d);
    EXPECT_EQ(scaDescNumCol(d), 4);
    // The row's OID is fetched by a separate probe through its last argument, so rowId is checked
    // against the catalog and not against another descriptor field.
    EXPECT_TRUE(oidEqual(d->rowId, [&] {
        OID o{};
        probe(SCA_SYSTABLE, "#1 == 'ORDERS'", nullptr, &o);
        return o;
    }()));
    ASSERT_EQ(commit(), 0);
    // Emptying the cache forces the next lookup to build the descriptor from stored rows. From
    // here on d and cached must not be used, because dropping a descriptor releases its heap
    // block; the comparison works from tb instead.
    ASSERT_EQ(tdcFlush(s), 0);
    TableDesc* loaded = nullptr;
    ASSERT_EQ(tdcGetExact(s, "ALICE", "ORDERS", &loaded), 0) << where();
    // A load raises the count in its copy of the row from 3 to 4, so the probed row gets the same
    // change before the byte comparison.
    lePut16(tb.data() + SCA_TBR_NUM_COL, 4);   // the descriptor counts the pseudo column
    EXPECT_EQ(std::memcmp(loaded->tbRow, tb.data(), SCA_TABLE_ROW_LEN), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded->cols[0].row), 3), "OID");
}

TEST_F(Ddl, LockAndCacheModesFollowTheOptionWord) {
    struct Case {
        int option;
        char lock, cache;
    };
    // Option 1 gives lock mode T, 3 gives R, and both 2 and 0 give P. The cache bit is tested on
    // top of 3: it must turn the cache mode to F and leave the lock mode at R.
    const Case cases[] = {{1, 'T', 'T'}, {3, 'R', 'T'}, {2, 'P', 'T'}, {0, 'P', 'T'}, {3 | SCA_OPT_CACHE_OFF, 'R', 'F'}};
    int k = 0;
    for (const Case& c : cases) {
        // Each case gets its own table, T0 to T4, because a second create under one name would be
        // refused as a duplicate.
        const std::string name = "T" + std::to_string(k++);
        std::vector<ColumnDesc> cols = {col("A")};
        ScaTableDef def = tableDef("ALICE", name.c_str(), cols);
        def.option = c.option;
        ASSERT_EQ(scaCreateTableRows(s, def), 0) << c.option << " " << where();
        std::vector<unsigned char> tb;
        ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == '" + name + "'", &tb));
        EXPECT_EQ(text(tb, SCA_SYSTABLE, TB_LOCKMODE), std::string(1, c.lock)) << c.option;
        EXPECT_EQ(text(tb, SCA_SYSTABLE, TB_CACHEMODE), std::string(1, c.cache)) << c.option;
    }
}

TEST_F(Ddl, EachColumnTypeIsDescribedFromTheTypeTable) {
    std::vector<ColumnDesc> cols = {col("S", SDT_INT, 2),       col("I", SDT_INT, 4),        col("N", SDT_SERIAL, 4),
                                    col("B", SDT_BIN, 16),      col("C", SDT_CHR, 30),       col("V", SDT_VAR, 40),
                                    col("F", SDT_FLT, 4),       col("D", SDT_FLT, 8),        col("M", SDT_DEC, 9),
                                    col("TS", SDT_TIMESTAMP, 12), col("TM", SDT_TIME, 4),    col("DT", SDT_DATE, 4),
                                    col("LV", SDT_LCHR, 20),    col("LB", SDT_LBIN, 20),     col("FO", SDT_FILE, 20)};
    // Index 8 is the DEC column M. Its precision and scale are written straight into the row, and
    // the same 12 and 3 must come back in the DECIMAL line of the expectations.
    scaPutInt(cols[8].row, SystemCatalogTable[SCA_SYSCOLUMN], CL_PRECISION, 12);
    scaPutInt(cols[8].row, SystemCatalogTable[SCA_SYSCOLUMN], CL_SCALE, 3);
    ScaTableDef def = tableDef("ALICE", "TYPES", cols);
    // Counted from 1: column 3 is N, the SERIAL one. The same number is read back from the table
    // row at the end.
    def.serialCol = 3;
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    const auto rows = columnRows("ALICE", "TYPES");
    ASSERT_EQ(rows.size(), cols.size());
    struct Want {
        int sdt, odbc;
        const char* name;
        int precision, scale, radix;
    };
    // One entry per column, in the order of cols. Length picks the type within a family: INT of 2
    // is SMALLINT with precision 5, INT of 4 is INTEGER with 10, FLT of 4 is FLOAT and of 8 is
    // DOUBLE. SERIAL keeps its name but carries INTEGER's codes. For the character and binary
    // types, the precision is the declared length.
    const Want want[] = {{0, 5, "SMALLINT", 5, 0, 10},      {0, 4, "INTEGER", 10, 0, 10},   {0, 4, "SERIAL", 10, 0, 10},
                         {1, -2, "BINARY", 16, -1, -1},     {2, 1, "CHAR", 30, -1, -1},     {3, 12, "VARCHAR", 40, -1, -1},
                         {4, 7, "FLOAT", 7, -1, 10},        {4, 8, "DOUBLE", 15, -1, 10},   {5, 3, "DECIMAL", 12, 3, 10},
                         {7, 11, "TIMESTAMP", 17, 10, -1},  {12, 10, "TIME", 8, -1, -1},    {8, 9, "DATE", 10, -1, -1},
                         {10, -1, "LONG VARCHAR", 20, -1, -1}, {11, -4, "LONG VARBINARY", 20, -1, -1},
                         {14, -1, "FILE", 20, -1, -1}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(want[k].name);
        EXPECT_EQ(num(rows[k], SCA_SYSCOLUMN, CL_SDT), want[k].sdt);
        EXPECT_EQ(num(rows[k], SCA_SYSCOLUMN, CL_DATA_TYPE), want[k].odbc);
        EXPECT_EQ(trimmed(rows[k], SCA_SYSCOLUMN, CL_TYPE_NAME), want[k].name);
        EXPECT_EQ(num(rows[k], SCA_SYSCOLUMN, CL_PRECISION), want[k].precision);
        EXPECT_EQ(num(rows[k], SCA_SYSCOLUMN, CL_SCALE), want[k].scale);
        EXPECT_EQ(num(rows[k], SCA_SYSCOLUMN, CL_RADIX), want[k].radix);
    }
    std::vector<unsigned char> tb;
    ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == 'TYPES'", &tb));
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_SERIAL_COL), 3);
}

TEST_F(Ddl, ATemporaryTableHasNoCatalogRowsOnlyACachedDescriptor) {
    std::vector<ColumnDesc> cols = {col("A"), col("B", SDT_CHR, 10)};
    ScaTableDef def = tableDef("ALICE", "SCRATCH", cols);
    def.option = SCA_OPT_TEMP;
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(scaDescIsTemp(d));
    // Without a SYSTABLE row there is no row OID, yet the engine table exists and has an id, which
    // the next line checks.
    EXPECT_TRUE(oidIsNull(d->rowId));
    EXPECT_FALSE(oidIsNull(tableId(d)));
    EXPECT_FALSE(anyRow(SCA_SYSTABLE, "#1 == 'SCRATCH'"));
    EXPECT_FALSE(anyRow(SCA_SYSCOLUMN, "#2 == 'SCRATCH'"));
    TableDesc* again = nullptr;
    // The cache is the only place that knows this table, so the lookup must return the same
    // pointer; a load from the catalog would find no row.
    ASSERT_EQ(tdcGetExact(s, "ALICE", "SCRATCH", &again), 0);
    EXPECT_EQ(again, d);
    // Dropping it forgets it.
    ASSERT_EQ(scaDropTableRows(s, "ALICE", "SCRATCH"), 0) << where();
    TdcNode* node = nullptr;
    // A result of 1 is the expected answer for a name the cache no longer holds.
    EXPECT_EQ(tdcFind(s, "ALICE", "SCRATCH", &again, &node), 1);
}

TEST_F(Ddl, AViewStoresItsTreeTextAndDependencies) {
    TableDesc* base = createTable("ALICE", "ORDERS", {col("ID"), col("AMOUNT")});
    ASSERT_NE(base, nullptr);
    std::string tree(6000, '\0');
    // The bytes step by 7 modulo 256 and so take on all 256 values; at k = 219 the sum is 1536,
    // which gives a zero byte. The tree therefore survives only if it is stored by length and not
    // as a terminated string. Its 6000 bytes also make a shifted or lost piece visible.
    for (std::size_t k = 0; k < tree.size(); ++k) tree[k] = static_cast<char>(k * 7 + 3);
    const std::string text = "CREATE VIEW BIG AS SELECT ID FROM ORDERS WHERE AMOUNT > 100";
    TableDesc* v = createView("ALICE", "BIG", {col("ID")}, tree, text, {dependsOn(base)});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(scaDescIsView(v));
    // A view has no pseudo column, so its descriptor counts just the one declared column.
    EXPECT_EQ(scaDescNumCol(v), 1);
    std::vector<unsigned char> tb;
    ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == 'BIG'", &tb));
    EXPECT_EQ(num(tb, SCA_SYSTABLE, TB_VIEW), 2);
    EXPECT_EQ(trimmed(tb, SCA_SYSTABLE, TB_TYPE), "VIEW");
    // A view has no engine table, hence the null OID. The field that starts a table's index chain
    // holds the OID of the view's SYSVIEWDATA row instead, which is why a load must not follow it
    // as an index.
    EXPECT_TRUE(oidIsNull(oidAt(tb, SCA_SYSTABLE, TB_OID)));
    const OID viewRow = oidAt(tb, SCA_SYSTABLE, TB_FIRST_INDEX);
    std::vector<unsigned char> vd(128);
    ASSERT_EQ(scaReadSysRow(s, SCA_SYSVIEWDATA, viewRow, vd.data()), 0);
    EXPECT_EQ(trimmed(vd, SCA_SYSVIEWDATA, VD_NAME), "BIG");
    EXPECT_EQ(trimmed(vd, SCA_SYSVIEWDATA, VD_OWNER), "ALICE");
    EXPECT_EQ(num(vd, SCA_SYSVIEWDATA, VD_STATUS), 1);
    EXPECT_GT(num(vd, SCA_SYSVIEWDATA, VD_SEQ), 0);
    // Larger than the tree on purpose, so that len proves the stored length and not the size of
    // the buffer.
    std::vector<unsigned char> back(8000);
    int len = 0;
    ASSERT_EQ(scaReadViewTree(s, viewRow, back.data(), static_cast<int>(back.size()), &len), 0) << where();
    ASSERT_EQ(len, static_cast<int>(tree.size()));
    EXPECT_EQ(std::memcmp(back.data(), tree.data(), tree.size()), 0);
    std::vector<unsigned char> def(200);
    // The row holds only a long-value descriptor in VD_TEXT; the text itself is fetched through
    // it.
    ASSERT_EQ(scaGetLong(s, SCA_SYSVIEWDATA, vd.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSVIEWDATA], VD_TEXT),
                         def.data(), 200, &len),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(def.data()), static_cast<std::size_t>(len)), text);
    // Too small a buffer is refused, never overrun.
    EXPECT_EQ(scaReadViewTree(s, viewRow, back.data(), 100, &len), ERR_INV_NCOL);
    std::vector<unsigned char> dep;
    ASSERT_TRUE(probe(SCA_SYSDEPENDS, "#3 == 'BIG'", &dep));
    // The two ids come from different tables: the dependent side is the view's SYSVIEWDATA row,
    // and the side it depends on is the SYSTABLE row of ORDERS.
    EXPECT_TRUE(oidEqual(oidAt(dep, SCA_SYSDEPENDS, 1), viewRow));
    EXPECT_TRUE(oidEqual(oidAt(dep, SCA_SYSDEPENDS, 2), base->rowId));
    EXPECT_EQ(trimmed(dep, SCA_SYSDEPENDS, 4), "ORDERS");
    EXPECT_EQ(trimmed(dep, SCA_SYSDEPENDS, 7), "VIEW");
    EXPECT_EQ(trimmed(dep, SCA_SYSDEPENDS, 8), "TABLE");
}

TEST_F(Ddl, TheConstraintRecordCountsTableColumnAndDomainConstraints) {
    const OID positive = addDomain("POSITIVE", SDT_INT, 4, "DOM-5");
    std::int32_t putId = 0;
    std::vector<ColumnDesc> cols = {col("A"), col("B"), col("C")};
    // The compiled lengths differ on purpose: 8 bytes for B, 4 for C's own constraint, 5 for C's
    // domain and 12 for the table, so a swapped or missing part changes the offsets below.
    columnConstraint(cols[1], "COL-CHK8", &putId);
    columnConstraint(cols[2], "BOTH", &putId);
    scaPutOid(cols[2].row, SystemCatalogTable[SCA_SYSCOLUMN], CL_DOMAIN, positive);
    ASSERT_EQ(scaFreeLongs(s, 0, &putId), 0);
    ScaTableDef def = tableDef("ALICE", "CHECKED", cols);
    const std::string check = "TABLE-CHECK!";
    def.consText = "A > 0";
    def.consLen = 5;
    // def keeps a pointer into check, so the string has to outlive the create call.
    def.compiled = reinterpret_cast<const unsigned char*>(check.data());
    def.compiledLen = static_cast<int>(check.size());
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    // Directory of 4 entries (8 bytes), then 12 + 8 + 4 + 5 bytes.
    const int size = 8 + 12 + 8 + 4 + 5;
    // 37 bytes in all. Only compiled constraints count; the source text "A > 0" is stored
    // elsewhere and adds nothing.
    EXPECT_EQ(static_cast<int>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE)), size);
    ASSERT_NE(d->constraints, nullptr);
    const unsigned char* rec = d->constraints;
    // The directory has one 16-bit offset per descriptor column. Slot 0, the pseudo column's,
    // points to the table constraint at 8. A has none and holds 0, B starts at 8 + 12 = 20, and C
    // starts at 20 + 8 = 28, negated because a domain's constraint follows its own.
    EXPECT_EQ(leGet16(rec), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 8), 12), check);
    EXPECT_EQ(static_cast<std::int16_t>(leGet16(rec + 2)), 0);
    EXPECT_EQ(static_cast<std::int16_t>(leGet16(rec + 4)), 20);
    EXPECT_EQ(static_cast<std::int16_t>(leGet16(rec + 6)), -28);   // own first, the domain's follow
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 28), 9), "BOTHDOM-5");
    // The domain names the column's type.
    const auto rows = columnRows("ALICE", "CHECKED");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(trimmed(rows[2], SCA_SYSCOLUMN, CL_TYPE_NAME), "POSITIVE");
    // A reload builds the same record from the stored rows.
    ASSERT_EQ(commit(), 0);
    // Copied before the flush, since rec points into the descriptor's block, which the flush gives
    // back.
    std::vector<unsigned char> kept(rec, rec + size);
    ASSERT_EQ(tdcFlush(s), 0);
    ASSERT_EQ(tdcGetExact(s, "ALICE", "CHECKED", &d), 0) << where();
    EXPECT_EQ(std::memcmp(d->constraints, kept.data(), static_cast<std::size_t>(size)), 0);
    std::vector<unsigned char> tb;
    ASSERT_TRUE(probe(SCA_SYSTABLE, "#1 == 'CHECKED'", &tb));
    std::vector<unsigned char> textBack(16);
    int len = 0;
    ASSERT_EQ(scaGetLong(s, SCA_SYSTABLE, tb.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSTABLE], TB_CONSTRAINT),
                         textBack.data(), 16, &len),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(textBack.data()), static_cast<std::size_t>(len)), "A > 0");
}

TEST_F(Ddl, TheEngineRefusesANullInANotNullColumnWhoseNumberIsAMultipleOfEight) {
    std::vector<ColumnDesc> cols;
    // Columns 8, 9 and 16 are NOT NULL and the rest accept nulls. With 17 columns, number 16 is
    // not the last one, so its check cannot depend on being at the end of the row.
    for (int k = 1; k <= 17; ++k) cols.push_back(col("C" + std::to_string(k), SDT_INT, 4, k != 8 && k != 16 && k != 9));
    ScaTableDef def = tableDef("ALICE", "WIDE", cols);
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    // 8 and 16 are the multiples of eight, 9 is a NOT NULL neighbour just past one, and 3 is a
    // nullable column whose null must be accepted.
    for (int nullAt : {8, 9, 16, 3}) {
        std::vector<TuVal> row;
        for (int k = 1; k <= 17; ++k) row.push_back(k == nullAt ? tuNull() : tuInt(k));
        const int rc = insertRow(d, TuRowSet({row}));
        EXPECT_EQ(rc, nullAt == 3 ? 0 : ERR_INS_NULL_ON_NONULL_COL) << nullAt;
    }
}

TEST_F(Ddl, DefinitionsThatCannotBeStoredAreRefusedWithTheirCodeAndText) {
    ASSERT_NE(createTable("ALICE", "ORDERS", {col("ID")}), nullptr);
    ASSERT_EQ(commit(), 0);
    struct Case {
        const char* what;
        std::vector<ColumnDesc> cols;
        int option;
        const char* ts;
        const char* name;
        int code;
        const char* text;
    };
    std::vector<ColumnDesc> many;
    // 253 columns of 2 bytes make 506 bytes, far under the row limit, so only the column count can
    // be the reason for the refusal.
    for (int k = 0; k < 253; ++k) many.push_back(col("C" + std::to_string(k), SDT_INT, 2));
    // The inputs sit just past a rule: "oId" tests that letter case is ignored, "A " that trailing
    // blanks do not make a new name, and 3000 + 991 = 3991 is one byte over the reported 3990. The
    // last field is the detail text expected next to the code.
    const Case cases[] = {
        {"existing", {col("A")}, 3, "SYSTABLESPACE", "ORDERS", ERR_DUPLICATE_TABLE, ""},
        {"253 columns", many, 3, "SYSTABLESPACE", "MANY", ERR_TOO_MANY_COLUMNS, ": 252"},
        {"oid", {col("A"), col("oId")}, 3, "SYSTABLESPACE", "T1", ERR_OID_IN_CREATE_VIEW_OR_TAB, ""},
        {"twice", {col("A"), col("B"), col("A ")}, 3, "SYSTABLESPACE", "T2", ERR_COL_DEF_DUP_COL, ": A"},
        {"too long", {col("A", SDT_CHR, 3000), col("B", SDT_CHR, 991)}, 3, "SYSTABLESPACE", "T3", ERR_COL_DEF_TOO_LONG,
         ": 3990"},
        {"zero", {col("A"), col("B", SDT_CHR, 0)}, 3, "SYSTABLESPACE", "T4", ERR_COL_DEF_ZERO_LENGTH, ""},
        {"file in temp", {col("A"), col("F", SDT_FILE, 20)}, 4, "SYSTABLESPACE", "T5", ERR_FO_ON_TEMP_TABLE, ""},
        {"tablespace", {col("A")}, 3, "NOWHERE", "T6", ERR_INVALID_TABLESPACE, ": NOWHERE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Detail texts are appended to what errText already holds, so without this reset one
        // case's ": A" would still stand in front of the next one's text.
        s->errText[0] = '\0';
        std::vector<ColumnDesc> cols = c.cols;
        ScaTableDef def = tableDef("ALICE", c.name, cols);
        def.option = c.option;
        def.tsName = c.ts;
        EXPECT_EQ(scaCreateTableRows(s, def), c.code) << where();
        EXPECT_EQ(errText(), c.text);
        // ORDERS has a row from the create at the top; for the other names a refused create must
        // leave none.
        if (std::strcmp(c.name, "ORDERS") != 0) {
            EXPECT_FALSE(anyRow(SCA_SYSTABLE, std::string("#1 == '") + c.name + "'"));
        }
    }
    // The duplicate is found in the catalog too, when no descriptor is cached.
    ASSERT_EQ(tdcFlush(s), 0);
    std::vector<ColumnDesc> cols = {col("A")};
    EXPECT_EQ(scaCreateTableRows(s, tableDef("ALICE", "ORDERS", cols)), ERR_DUPLICATE_TABLE);
    // Two VARCHARs count by the larger one only.
    EXPECT_NE(createTable("ALICE", "VARS", {col("A", SDT_VAR, 2000), col("B", SDT_VAR, 3000)}), nullptr);
    // 252 columns are allowed.
    many.pop_back();
    ScaTableDef wide = tableDef("ALICE", "WIDEST", many);
    EXPECT_EQ(scaCreateTableRows(s, wide), 0) << where();
}

TEST_F(Ddl, AConstraintRecordBeyondItsSizeWordIsRefused) {
    // 5 columns with compiled constraints of 7000 bytes each: 35000 bytes.
    const std::string big(7000, 'k');
    std::int32_t putId = 0;
    std::vector<ColumnDesc> cols;
    for (int k = 0; k < 5; ++k) {
        cols.push_back(col("C" + std::to_string(k)));
        columnConstraint(cols.back(), big, &putId);
    }
    ASSERT_EQ(scaFreeLongs(s, 0, &putId), 0);
    // The create gets a copy, so the prepared columns in cols stay as they are for the smaller
    // table below.
    std::vector<ColumnDesc> copy = cols;
    // The size is a signed 16-bit field with a maximum of 32767, and 35000 bytes of constraints
    // alone exceed it. The refusal shares its code with an overlong row.
    EXPECT_EQ(scaCreateTableRows(s, tableDef("ALICE", "HUGE", copy)), ERR_COL_DEF_TOO_LONG);
    EXPECT_FALSE(anyRow(SCA_SYSTABLE, "#1 == 'HUGE'"));
    // Four of them fit.
    copy.assign(cols.begin(), cols.begin() + 4);
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, tableDef("ALICE", "LARGE", copy), &d), 0) << where();
    // Five descriptor columns need 10 directory bytes; the expected 12 includes two bytes of
    // padding. The total of 28012 is within 32767.
    EXPECT_EQ(static_cast<int>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE)), 12 + 4 * 7000);
}
