// CREATE and DROP INDEX, primary and foreign keys, through SQL.
#include <string>
#include <vector>

#include "sql/ex/exkeyfx_test.h"
#include "sql/sca/scacols.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Runs index and key statements as SQL text and checks three things: the code each returns, what
// the table's descriptor then lists, and whether the engine refuses rows that break a new key. Two
// fixtures build on ExKeyDb and commit their tables before a test body starts, one for indexes and
// primary keys, the other for foreign keys. A statement that changes indexes drops or replaces the
// cached descriptor, so tests ask for it again by name afterwards. Statements within a test build
// on each other, and their order matters.
class Index : public ExKeyDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        // The column shapes serve the refusal cases: A alone is declared not nullable, C and D
        // together make 1200 bytes, V and W are of variable length, and L is a long type that
        // cannot be indexed.
        ASSERT_NE(createTable("ANNA", "T",
                              {col("A", SDT_INT, 4, false), col("B", SDT_INT, 2), col("C", SDT_CHR, 600),
                               col("D", SDT_CHR, 600), col("V", SDT_VAR, 900), col("W", SDT_VAR, 900),
                               col("L", SDT_LCHR, 20)}),
                  nullptr);
        // The duplicate insert in a test below fails outside any statement and ends the
        // transaction; without this commit T would go with it.
        ASSERT_EQ(commit(), 0);
    }
};

TEST_F(Index, AnIndexRecordsItsFlagsKeyBytesAndFillFactor) {
    ASSERT_EQ(run("CREATE UNIQUE INDEX IX ON T (A DESC, B) FILLFACTOR 80"), 0) << where();
    // Fetched only after the statement, since creating the index drops the descriptor cached
    // before it.
    TableDesc* d = desc("ANNA", "T");
    ASSERT_EQ(scaDescNumIndex(d), 1);
    const unsigned char* row = d->indexes[0].row;
    // Bit 0 alone: unique, but not a primary key.
    EXPECT_EQ(leGet16(row + SCA_IXR_UNIQUE), 1);
    EXPECT_EQ(leGet16(row + SCA_IXR_NUM_COL), 2);
    // A key byte is the column number counted from 1, with 0x80 added for descending: A DESC is
    // 0x80 + 1 = 0x81, and B ascending stays 0x02.
    EXPECT_EQ(row[SCA_IXR_KEYS], 0x81);
    EXPECT_EQ(row[SCA_IXR_KEYS + 1], 0x02);
    // The engine enforces the new index at once.
    d = desc("ANNA", "T");
    EXPECT_EQ(insertRow(d, TuRowSet({{tuInt(1), tuInt(1), tuNull(), tuNull(), tuNull(), tuNull(), tuNull()}})), 0);
    // The same A and B as the row before, so only the unique index can refuse it.
    EXPECT_NE(insertRow(d, TuRowSet({{tuInt(1), tuInt(1), tuNull(), tuNull(), tuNull(), tuNull(), tuNull()}})), 0);
}

TEST_F(Index, DroppingAMiddleIndexRelinksTheChain) {
    for (const char* n : {"I1", "I2", "I3"}) ASSERT_EQ(run(std::string("CREATE INDEX ") + n + " ON T (B)"), 0) << where();
    // New rows go to the head of the chain, so the names come back newest first. All three index
    // the same column; only their names differ.
    EXPECT_EQ(indexNames("ANNA", "T"), (std::vector<std::string>{"I3", "I2", "I1"}));
    ASSERT_EQ(run("DROP INDEX I2 FROM T"), 0) << where();
    EXPECT_EQ(indexNames("ANNA", "T"), (std::vector<std::string>{"I3", "I1"}));
    // I3 is the head here, so this drop moves the table's own link, where dropping I2 changed the
    // link in I3's row.
    ASSERT_EQ(run("DROP INDEX I3 FROM ANNA.T"), 0) << where();
    EXPECT_EQ(indexNames("ANNA", "T"), (std::vector<std::string>{"I1"}));
    ASSERT_EQ(run("CREATE INDEX I4 ON T (A)"), 0) << where();
    EXPECT_EQ(indexNames("ANNA", "T"), (std::vector<std::string>{"I4", "I1"}));
}

TEST_F(Index, PrimaryKeysAreIndexesOfTheirOwnKind) {
    // B accepts NULL, which a primary key column may not.
    EXPECT_EQ(run("ALTER TABLE T PRIMARY KEY (B)"), ERR_PK_ON_NULL_COL);
    EXPECT_EQ(run("ALTER TABLE T DROP PRIMARY KEY"), ERR_NO_PK_TO_DROP);
    ASSERT_EQ(run("ALTER TABLE T PRIMARY KEY (A)"), 0) << where();
    TableDesc* d = desc("ANNA", "T");
    ASSERT_EQ(scaDescNumIndex(d), 1);
    // 3 is bit 0 (unique) plus bit 1 (primary key).
    EXPECT_EQ(leGet16(d->indexes[0].row + SCA_IXR_UNIQUE), 3);
    EXPECT_EQ(run("ALTER TABLE T PRIMARY KEY (A)"), ERR_DUPLICATE_PK);
    EXPECT_EQ(run("DROP INDEX PrimaryKey FROM T"), ERR_CANNOT_DROP_PK_THIS_WAY);
    ASSERT_EQ(run("CREATE INDEX IB ON T (B)"), 0);
    // A plain index still drops normally beside a primary key, and the key survives it: the ALTER
    // TABLE below finds it to drop.
    EXPECT_EQ(run("DROP INDEX IB FROM T"), 0);
    ASSERT_EQ(run("ALTER TABLE T DROP PRIMARY KEY"), 0) << where();
    EXPECT_TRUE(indexNames("ANNA", "T").empty());
}

TEST_F(Index, RefusalsGiveTheirCodes) {
    std::vector<ColumnDesc> wide;
    std::string all;
    // Seventeen columns, one more than EX_MAX_KEY_COLS. Cutting the list at its last comma leaves
    // exactly sixteen, which is accepted.
    for (int k = 1; k <= 17; ++k) {
        wide.push_back(col("C" + std::to_string(k)));
        all += (k > 1 ? ", C" : "C") + std::to_string(k);
    }
    ASSERT_NE(createTable("ANNA", "WIDE", wide), nullptr);
    // The cases run in order on one database. X exists once its sixteen-column form succeeds, so
    // the next X is a duplicate even with other columns. Y on C and D fails at 1200 bytes against
    // the limit of 1024, leaving the name free for V, W and A, whose declared lengths add up to
    // more but are variable. Z is refused each time, so it can be reused. SYSTEMX shows that a
    // name merely beginning with SYSTEM is not taken for the system's owner.
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {"CREATE INDEX X ON WIDE (" + all + ")", ERR_TOO_MANY_COL_IN_INDEX},
        {"CREATE INDEX X ON WIDE (" + all.substr(0, all.rfind(',')) + ")", 0},
        {"CREATE INDEX X ON WIDE (C1)", ERR_DUPLICATE_INDEX},
        {"CREATE INDEX Y ON T (C, D)", ERR_IDX_KEY_LONG},
        {"CREATE INDEX Y ON T (V, W, A)", 0},
        {"CREATE INDEX Z ON T (L)", ERR_CRE_INDEX_ON_BLOB},
        {"CREATE INDEX Z ON T (A, A)", ERR_DUPLICATE_COLUMN},
        {"CREATE INDEX Z ON T (NOPE)", ERR_INVALID_COLUMN},
        {"CREATE INDEX Z ON NOPE (A)", ERR_INVALID_TABLE},
        {"CREATE INDEX Z ON T (A) FILLFACTOR 49", ERR_INV_FILL_FACTOR},
        {"CREATE INDEX Z ON T (A) FILLFACTOR 101", ERR_INV_FILL_FACTOR},
        {"DROP INDEX NOPE FROM T", ERR_INVALID_INDEX},
        {"DROP INDEX SSUID FROM SYSTEM.SYSAUTHUSER", ERR_DROP_IDX_ON_SYS_TAB},
        {"CREATE INDEX Z ON SYSTEM.SYSSYNONYM (TV_NAME)", ERR_CRE_IDX_ON_SYS_TAB},
        {"ALTER TABLE SYSTEM.SYSSYNONYM PRIMARY KEY (SNAME)", ERR_ALTER_SYS_TAB},
        {"ALTER TABLE SYSTEMX.T DROP PRIMARY KEY", ERR_INVALID_TABLE},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text << " " << st->err.text;
}

TEST_F(Index, ATemporaryTableKeepsItsIndexesInItsDescriptor) {
    std::vector<ColumnDesc> cols{col("A", SDT_INT, 4, false)};
    ScaTableDef def = tableDef("ANNA", "TMP", cols);
    // The option must be set before the rows are created, as it is what makes TMP temporary.
    def.option = SCA_OPT_TEMP;
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    EXPECT_EQ(run("ALTER TABLE TMP PRIMARY KEY (A)"), ERR_CRE_PF_ON_TMP_TAB);
    ASSERT_EQ(run("CREATE UNIQUE INDEX TI ON TMP (A)"), 0) << where();
    // With no catalog rows for a temporary table, this list can come only from the changed copy of
    // the descriptor.
    EXPECT_EQ(indexNames("ANNA", "TMP"), (std::vector<std::string>{"TI"}));
    EXPECT_EQ(insertRow(desc("ANNA", "TMP"), TuRowSet({{tuInt(1)}})), 0);
    EXPECT_NE(insertRow(desc("ANNA", "TMP"), TuRowSet({{tuInt(1)}})), 0);
    ASSERT_EQ(run("DROP INDEX TI FROM TMP"), 0) << where();
    EXPECT_TRUE(indexNames("ANNA", "TMP").empty());
}

// P is the parent and C the child. R and U match P's four-byte columns, while S has two bytes to
// provoke the type mismatch. Q never gets a primary key, only a unique index over both its
// columns.
class ForeignKey : public ExKeyDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        ASSERT_NE(createTable("ANNA", "P", {col("X", SDT_INT, 4, false), col("Y", SDT_INT, 4, false)}), nullptr);
        ASSERT_NE(createTable("ANNA", "C", {col("R", SDT_INT, 4), col("S", SDT_INT, 2), col("U", SDT_INT, 4)}), nullptr);
        ASSERT_NE(createTable("ANNA", "Q", {col("X", SDT_INT, 4, false), col("Z", SDT_INT, 4, false)}), nullptr);
        // A failed insert of a test's outside any statement ends the
        // transaction: the tables are committed first.
        ASSERT_EQ(commit(), 0);
    }
};

TEST_F(ForeignKey, AKeyIsCheckedAgainstTheParentAndEnforcedAfterwards) {
    // Without a column list the reference means the parent's primary key, which P does not have
    // yet.
    EXPECT_EQ(run("ALTER TABLE C FOREIGN KEY F (R) REFERENCES P"), ERR_NO_PK_IN_PARENT_TBL);
    ASSERT_EQ(run("ALTER TABLE P PRIMARY KEY (X)"), 0) << where();
    ASSERT_EQ(run("CREATE UNIQUE INDEX PXY ON P (X, Y)"), 0) << where();
    ASSERT_EQ(run("CREATE UNIQUE INDEX QXZ ON Q (X, Z)"), 0) << where();
    // Order matters here too: F is refused until its valid form succeeds, after which the name is
    // a duplicate. G names X and Y explicitly and so can rest on the unique index PXY instead of
    // the primary key.
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"ALTER TABLE C FOREIGN KEY F (R, U) REFERENCES P", ERR_FK_COL_MISMATCH},
        {"ALTER TABLE C FOREIGN KEY F (R, U) REFERENCES P (X)", ERR_FK_COL_MISMATCH},
        {"ALTER TABLE C FOREIGN KEY F (S) REFERENCES P", ERR_FK_TYPE_MISMATCH},
        {"ALTER TABLE C FOREIGN KEY F (R) REFERENCES P (Y)", ERR_NO_UNIQ_IDX_AS_PK},
        // A unique index over more columns does not make its first one unique.
        {"ALTER TABLE C FOREIGN KEY F (R) REFERENCES Q (X)", ERR_NO_UNIQ_IDX_AS_PK},
        {"ALTER TABLE C FOREIGN KEY F (NOPE) REFERENCES P", ERR_INVALID_COLUMN},
        {"ALTER TABLE C FOREIGN KEY F (R) REFERENCES SYSTEM.SYSSYNONYM", ERR_FK_REF_SYSTEM_TBL},
        {"ALTER TABLE C FOREIGN KEY F (R) REFERENCES P", 0},
        {"ALTER TABLE C FOREIGN KEY F (U) REFERENCES P", ERR_DUPLICATE_FK},
        {"ALTER TABLE C FOREIGN KEY G (R, U) REFERENCES P (X, Y)", 0},
        {"ALTER TABLE C DROP FOREIGN KEY NOPE", ERR_INVALID_FK},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text << " " << st->err.text;
    // Keeps F and G when the refused insert that follows ends the transaction.
    ASSERT_EQ(commit(), 0);
    EXPECT_NE(insertRow(desc("ANNA", "C"), TuRowSet({{tuInt(7), tuNull(), tuNull()}})), 0);
    ASSERT_EQ(insertRow(desc("ANNA", "P"), TuRowSet({{tuInt(7), tuInt(8)}})), 0);
    // Satisfies both keys: R = 7 finds X = 7 for F, and (R, U) = (7, 8) finds (X, Y) = (7, 8) for
    // G.
    EXPECT_EQ(insertRow(desc("ANNA", "C"), TuRowSet({{tuInt(7), tuNull(), tuInt(8)}})), 0);
    // Dropping the head and then the last key of the chain.
    ASSERT_EQ(run("ALTER TABLE C DROP FOREIGN KEY G"), 0) << where();
    ASSERT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F"), 0) << where();
    EXPECT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F"), ERR_INVALID_FK);
    // No parent row has X = 99, so the insert succeeds only if the engine's keys went along with
    // the catalog rows.
    EXPECT_EQ(insertRow(desc("ANNA", "C"), TuRowSet({{tuInt(99), tuNull(), tuNull()}})), 0);
}

TEST_F(ForeignKey, DroppingAKeyInTheMiddleRelinksTheChain) {
    ASSERT_EQ(run("ALTER TABLE P PRIMARY KEY (X)"), 0) << where();
    // The chain becomes F3, F2, F1, which puts F2 in the middle.
    for (const char* n : {"F1", "F2", "F3"})
        ASSERT_EQ(run(std::string("ALTER TABLE C FOREIGN KEY ") + n + " (R) REFERENCES P"), 0) << where();
    ASSERT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F2"), 0) << where();
    EXPECT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F2"), ERR_INVALID_FK);
    // F1 can be reached only through F3 now, so finding it proves that F3's link was moved past
    // F2.
    ASSERT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F1"), 0) << where();
    ASSERT_EQ(run("ALTER TABLE C DROP FOREIGN KEY F3"), 0) << where();
}

TEST_F(ForeignKey, AKeyOfMoreThanSixteenColumnsIsRefusedBeforeAnyRequest) {
    std::string cols;
    for (int k = 0; k < 17; ++k) cols += k > 0 ? ", R" : "R";
    // P has no primary key here and R is repeated, yet the column count decides the code, so it is
    // tested before either of those.
    EXPECT_EQ(run("ALTER TABLE C FOREIGN KEY F (" + cols + ") REFERENCES P"), ERR_TOO_MANY_COL_IN_INDEX);
}

}  // namespace
