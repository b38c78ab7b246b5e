// The binder from SQL text to bound trees over a catalog in a started
// database: the dispatch kinds, stars and output names, correlation names,
// joins and unions, grouping, ordering and DISTINCT, the DML statements with
// parameter typing, views expanded from their stored trees, function calls,
// the two CHECK binders and the errors of each step.
#include <gtest/gtest.h>

#include "sql/bi/bibindfx_test.h"
#include "sql/opt/opbitset.h"

namespace {

using Bind = BindTest;

// One statement and its expected outcome. Code 0 means that the statement must bind.
struct Case {
    const char* sql;
    int code;
    const char* text;   // error text, or null not to compare
};

// The rows run in order on one fixture object. Several come in pairs that show where a rule
// starts: A alone is ambiguous over T and U while T.A is not, and T.A still resolves when T
// carries the correlation name x. In "ORDER BY 1, A" the position 1 already means A, so the second
// key is a duplicate. T has the three columns A, B and C, so the fourth value of an INSERT is the
// one reported, as ": 4".
TEST_F(Bind, StatementsBindOrFailWithTheirCodeAndText) {
    const Case cases[] = {
        // Dispatch kinds and column references.
        {"SELECT A, B FROM T WHERE C = ?", 0, nullptr},
        {"SELECT OID, A FROM T", 0, nullptr},
        {"SELECT x.A FROM T x WHERE T.A = 1", 0, nullptr},
        {"SELECT A FROM T, U", ERR_AMBIGUOUS_COLNAME, ": A"},
        {"SELECT T.A FROM T, U", 0, nullptr},
        {"SELECT Z FROM T", ERR_INVALID_COLUMN, ": Z"},
        {"SELECT A FROM NOSUCH", ERR_INVALID_TABLE, ": NOSUCH"},
        {"SELECT A FROM CAROL.NOSUCH", ERR_INVALID_TABLE, ": CAROL.NOSUCH"},
        {"SELECT A FROM T WHERE A IN (1, 2, 3)", 0, nullptr},
        {"SELECT A FROM T WHERE A BETWEEN 1 AND ?", 0, nullptr},
        {"SELECT A FROM T WHERE EXISTS (SELECT D FROM U WHERE U.A = T.A)", 0, nullptr},
        {"SELECT A FROM T WHERE SUM(A) > 1", ERR_INV_AGG_IN_WHERE, nullptr},
        {"SELECT SUM(MAX(A)) FROM T", ERR_NOT_ALLOW_NESTED_AGG, nullptr},
        {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING SUM(C) > 1", 0, nullptr},
        {"SELECT COUNT(DISTINCT A) FROM T", 0, nullptr},
        {"SELECT B + 1 FROM T", ERR_INVALID_EXPRESSION, nullptr},
        {"SELECT PRICE FROM MEDIA WHERE PRICE = 1", ERR_TYPE_MISMATCH, nullptr},
        {"SELECT A FROM T WHERE A < (SELECT A, D FROM U)", ERR_INV_SUBQ_PROJ, nullptr},
        // Sort and DISTINCT.
        {"SELECT A FROM T ORDER BY 2", ERR_ORDER_BY_COL_NOT_IN_PROJ, ": 2"},
        {"SELECT A FROM T ORDER BY 1, 1", ERR_DUP_ORDER_BY_COLUMN, ": A"},
        {"SELECT A, B FROM T ORDER BY 1, A", ERR_DUP_ORDER_BY_COLUMN, ": A"},
        {"SELECT A FROM T ORDER BY B", 0, nullptr},
        {"SELECT DOC FROM MEDIA ORDER BY 1", ERR_SORT_ON_NON_ORDER_TYPE, nullptr},
        {"SELECT DISTINCT A, A FROM T", ERR_DUP_ORDER_BY_COLUMN, ": A"},
        {"SELECT DISTINCT A, B FROM T ORDER BY 3", ERR_ORDER_BY_COL_NOT_IN_PROJ, ": 3"},
        {"SELECT A FROM T GROUP BY DOC", ERR_INVALID_COLUMN, nullptr},
        {"SELECT DOC FROM MEDIA GROUP BY DOC", ERR_SORT_ON_NON_ORDER_TYPE, nullptr},
        // Unions.
        {"SELECT A FROM T UNION SELECT A FROM U", 0, nullptr},
        {"SELECT B FROM T UNION SELECT D FROM U", ERR_SQL_UNION_COL, nullptr},
        {"SELECT A, B FROM T UNION SELECT A FROM U", ERR_SQL_UNION_COL, nullptr},
        {"SELECT DOC FROM MEDIA UNION SELECT DOC2 FROM MEDIA", ERR_UNION_ON_NON_ORDER_TYPE, nullptr},
        {"SELECT A FROM T UNION SELECT A FROM U ORDER BY 1", 0, nullptr},
        // Joins and outer joins.
        {"SELECT T.A, U.D FROM T, U WHERE T.A = U.A", 0, nullptr},
        {"SELECT T.A FROM T, OUTER U WHERE T.A = U.A", 0, nullptr},
        {"SELECT T.A FROM V, OUTER T", ERR_OUTER_JOIN_ON_VIEW, nullptr},
        {"SELECT A FROM T WHERE A IN (SELECT T.A FROM T, OUTER U)", ERR_OUTER_JOIN_IN_SUBQ, nullptr},
        // Views and synonyms.
        {"SELECT A, B FROM V", 0, nullptr},
        {"SELECT A FROM VV", 0, nullptr},
        {"SELECT N FROM O", 0, nullptr},
        {"SELECT N FROM BOB.BV", 0, nullptr},
        {"DELETE FROM V", ERR_INV_VIEW_OPERATION, ": ALICE.V"},
        {"INSERT INTO V VALUES (1, 'x')", ERR_INV_VIEW_OPERATION, nullptr},
        {"UPDATE V SET A = 1", ERR_INV_VIEW_OPERATION, nullptr},
        // DML.
        {"INSERT INTO T (A) VALUES (NULL)", ERR_INS_NULL_ON_NONULL_COL, nullptr},
        {"INSERT INTO T (B) VALUES ('x')", ERR_INS_NULL_ON_NONULL_COL, nullptr},
        {"INSERT INTO MEDIA (ID, TITLE) VALUES (NULL, 'x')", 0, nullptr},
        {"INSERT INTO MEDIA (TITLE) VALUES ('x')", 0, nullptr},
        {"INSERT INTO T VALUES (1, 'x', 2, 3)", ERR_TOO_MANY_INSERT_VALUE, ": 4"},
        {"INSERT INTO T (A, B) VALUES (1, 2)", ERR_TYPE_MISMATCH, nullptr},
        {"INSERT INTO T SELECT * FROM T", ERR_INV_SELINTO_TABLE, nullptr},
        {"INSERT INTO T (A, C) SELECT A FROM U", 0, nullptr},
        {"INSERT INTO T (A) SELECT A, D FROM U", ERR_MORE_SRC_COL_THAN_DEST_COL, nullptr},
        {"INSERT INTO MISSING SELECT A FROM U", ERR_INVALID_TABLE, nullptr},
        {"INSERT INTO T (OID) VALUES (1)", ERR_INVALID_COLUMN, nullptr},
        {"UPDATE MEDIA SET DOC = DOC2", ERR_INV_BLOB_IN_UPDATE, nullptr},
        {"UPDATE MEDIA SET DOC = NULL", 0, nullptr},
        {"UPDATE T SET A = ? WHERE B = ?", 0, nullptr},
        {"UPDATE T SET A = NULL", ERR_INS_NULL_ON_NONULL_COL, nullptr},
        {"DELETE FROM T WHERE A = 1", 0, nullptr},
        {"UPDATE T SET C = 1 WHERE CURRENT OF CUR", 0, nullptr},
        {"DELETE FROM T WHERE CURRENT OF CUR", 0, nullptr},
        {"SELECT A, B INTO NEWT FROM T", 0, nullptr},
        {"SELECT A, B INTO NEWT (X) FROM T", ERR_MORE_SRC_COL_THAN_DEST_COL, nullptr},
        {"SELECT A INTO NEWT (X, Y) FROM T", ERR_LESS_SRC_COL_THAN_DEST_COL, nullptr},
        {"SELECT A, D INTO T FROM U", 0, nullptr},
        {"SELECT A FROM T FOR UPDATE OF C", 0, nullptr},
        // System tables.
        {"DELETE FROM SYSTEM.SYSPARAM", ERR_MODIFY_SYS_TAB, ": SYSTEM.SYSPARAM"},
        {"SELECT KEY FROM SYSTEM.SYSPARAM", 0, nullptr},
    };
    for (const Case& c : cases) {
        // The statement and the error text go into the failure message, because a bare code would
        // not tell which row failed.
        EXPECT_EQ(bind(c.sql), c.code) << c.sql << " " << text();
        // A successful row has no error text to compare, so its text is skipped even if one were
        // given.
        if (c.text != nullptr && c.code != 0) {
            EXPECT_EQ(text(), c.text) << c.sql;
        }
    }
}

// Output names follow the way the item was written: a bare star gives plain column names, a
// qualified star keeps its qualifier, and a computed item uses its own text unless AS names it.
// The counts rest on T having three columns besides OID.
TEST_F(Bind, StarsExpandWithoutTheOidAndNameTheOutputColumns) {
    ASSERT_EQ(bind("SELECT * FROM T"), 0) << text();
    ASSERT_EQ(bi().outCount, 3);
    EXPECT_EQ(outName(0), "A");
    EXPECT_EQ(outName(2), "C");
    ASSERT_EQ(bind("SELECT OID, * FROM T"), 0) << text();
    // One named OID plus the three columns of the star make 4. OID appears because it was asked
    // for, not through the star.
    EXPECT_EQ(bi().outCount, 4);
    EXPECT_EQ(outName(0), "OID");
    ASSERT_EQ(bind("SELECT T.*, x.D FROM T, U x"), 0) << text();
    // T.* gives three outputs and x.D the fourth, so x.D sits at index 3.
    ASSERT_EQ(bi().outCount, 4);
    EXPECT_EQ(outName(0), "T.A");
    EXPECT_EQ(outName(3), "x.D");   // the item's text names it
    ASSERT_EQ(bind("SELECT ALICE.U.* FROM U"), 0) << text();
    // The owner written before the table is carried into the output name as well.
    EXPECT_EQ(outName(0), "ALICE.U.A");
    // A star qualifier that matches no table of the FROM list is reported as a bad table, not a
    // bad column. The same holds below for BOB.U, where the table name matches but the owner does
    // not.
    EXPECT_EQ(bind("SELECT Q.* FROM T"), ERR_INVALID_TABLE);
    EXPECT_EQ(text(), ": Q");
    EXPECT_EQ(bind("SELECT BOB.U.* FROM U"), ERR_INVALID_TABLE);
    // Computed columns are named by their text, or by the name given.
    ASSERT_EQ(bind("SELECT A + 1, A + 1 AS X FROM T"), 0) << text();
    EXPECT_EQ(outName(0), "A + 1");
    EXPECT_EQ(outName(1), "X");
}

// The limit is counted after the stars are expanded, not on the items written. The list here has
// just 84 items, but each star over T gives 3 columns, and 84 * 3 = 252 is the largest count that
// still binds.
TEST_F(Bind, ASelectListExpandingPast252ColumnsFails) {
    std::string sql = "SELECT ";
    for (int i = 0; i < 84; ++i) sql += i == 0 ? "*" : ", *";
    sql += " FROM T";
    ASSERT_EQ(bind(sql), 0) << text();   // 252 columns
    EXPECT_EQ(bi().outCount, 252);
    // The second table makes each star longer, so the same 84 items now pass the limit.
    EXPECT_EQ(bind(sql + ", U"), ERR_TOO_MANY_COLUMNS);
    EXPECT_EQ(bind("SELECT *, A FROM T WHERE A > 0 " + std::string()), 0);
    sql = "SELECT A";
    for (int i = 0; i < 84; ++i) sql += ", *";
    // One named column plus 84 * 3 from the stars is 253, one too many. The error text gives the
    // limit, 252, and not the count reached.
    EXPECT_EQ(bind(sql + " FROM T"), ERR_TOO_MANY_COLUMNS);
    EXPECT_EQ(text(), ": 252");
}

// DISTINCT has no node of its own in the bound tree: it is a q_SORT with fgDist set, whose keys
// cover the select list. The three parts check it alone, merged with a written ORDER BY, and above
// a grouping.
TEST_F(Bind, DistinctBecomesASortOverEveryOutputColumn) {
    ASSERT_EQ(bind("SELECT DISTINCT A, B FROM T"), 0) << text();
    ASSERT_EQ(tree->nTyp, q_SORT);
    auto* s = static_cast<qnSort*>(tree);
    EXPECT_EQ(s->fgDist, 1);
    ASSERT_EQ(s->ncol, 2);
    // Key column numbers count select-list positions from 0, so B, the second output, is 1.
    EXPECT_EQ(static_cast<qnCnum*>(static_cast<qnSortCol*>(s->cols[1])->key)->colNo, 1);
    // Without a WHERE the sort reads the table directly; the next statement has one, and a
    // q_FILTER stands in between.
    EXPECT_EQ(s->input->nTyp, q_TABLE);
    EXPECT_EQ(bi().outCount, 2);

    // With ORDER BY: the written key first, then the rest ascending.
    ASSERT_EQ(bind("SELECT DISTINCT A, B FROM T WHERE A > 1 ORDER BY B DESC"), 0) << text();
    s = static_cast<qnSort*>(tree);
    ASSERT_EQ(tree->nTyp, q_SORT);
    EXPECT_EQ(s->fgDist, 1);
    EXPECT_EQ(s->input->nTyp, q_FILTER);
    ASSERT_EQ(s->ncol, 2);
    auto* k0 = static_cast<qnSortCol*>(s->cols[0]);
    auto* k1 = static_cast<qnSortCol*>(s->cols[1]);
    // B was written in the ORDER BY, so it leads with its descending direction, although it is
    // second in the select list. A (position 0) is then added behind it, so that duplicates can be
    // told apart by both outputs.
    EXPECT_EQ(static_cast<qnCnum*>(k0->key)->colNo, 1);
    EXPECT_NE(k0->dir, QT_SORT_ASC);
    EXPECT_EQ(static_cast<qnCnum*>(k1->key)->colNo, 0);
    EXPECT_EQ(k1->dir, QT_SORT_ASC);

    // Over a grouping: the sort reads the group's output columns.
    ASSERT_EQ(bind("SELECT DISTINCT A, COUNT(*) FROM T GROUP BY A"), 0) << text();
    ASSERT_EQ(tree->nTyp, q_SORT);
    EXPECT_EQ(static_cast<qnSort*>(tree)->input->nTyp, q_GROUP);
    // COUNT(*) was computed by the group below, so the sort's projection refers to it as a column
    // instead of holding the aggregate again.
    EXPECT_EQ(static_cast<qnSort*>(tree)->proj[1]->nTyp, q_SC);
}

// A sort key ends up in one of two forms: q_CNUM, a select-list position, when the key is among
// the outputs, or q_SC, a column of the input, when it is not. Code that reads the keys has to
// look at nTyp before it casts.
TEST_F(Bind, SortKeysSettleOnSelectListPositionsOrInputColumns) {
    ASSERT_EQ(bind("SELECT A, B FROM T ORDER BY B, 1"), 0) << text();
    auto* s = static_cast<qnSort*>(tree);
    ASSERT_EQ(s->ncol, 2);
    EXPECT_EQ(static_cast<qnSortCol*>(s->cols[0])->key->nTyp, q_CNUM);
    // Both ways of writing a key reach the same form. The name B becomes position 1, and the
    // written position 1 becomes 0, since positions count from 1 in the SQL text and from 0 in the
    // tree.
    EXPECT_EQ(static_cast<qnCnum*>(static_cast<qnSortCol*>(s->cols[0])->key)->colNo, 1);
    EXPECT_EQ(static_cast<qnCnum*>(static_cast<qnSortCol*>(s->cols[1])->key)->colNo, 0);
    // A key outside the select list stays a column of the input.
    ASSERT_EQ(bind("SELECT A FROM T ORDER BY C"), 0) << text();
    qn_t* key = static_cast<qnSortCol*>(static_cast<qnSort*>(tree)->cols[0])->key;
    ASSERT_EQ(key->nTyp, q_SC);
    // Table columns count from 1, unlike select-list positions, so C, the third column of T, is 3.
    EXPECT_EQ(static_cast<qnSc*>(key)->column, 3);
    std::string many = "SELECT A FROM T ORDER BY A";
    for (int i = 0; i < 252; ++i) many += ", A";
    // The first A and 252 more make 253 keys. They are all the same column, so getting this code
    // and not the duplicate-key error shows that the count is checked first.
    EXPECT_EQ(bind(many), ERR_TOO_MANY_ORDER_BY_COL);
    EXPECT_EQ(text(), ": 252");
}

// A parameter has no type of its own and takes the type, length, precision and scale of the column
// it is compared with, assigned to or inserted into. Descriptors are numbered in the order of the
// question marks in these statements.
TEST_F(Bind, ParametersTakeTheTypesOfWhatTheyMeet) {
    ASSERT_EQ(bind("SELECT A FROM T WHERE A = ? AND B LIKE ?"), 0) << text();
    ASSERT_EQ(bi().parmCount, 2);
    EXPECT_EQ(bi().parmDesc[0].type, SDT_INT);
    EXPECT_EQ(bi().parmDesc[0].len, 4);
    EXPECT_EQ(bi().parmDesc[1].type, SDT_VAR);
    EXPECT_EQ(bi().parmDesc[1].len, 10);
    ASSERT_EQ(bind("SELECT ? + ? FROM T"), 0) << text();
    // Neither operand offers a type here, so both parameters fall back to a decimal. The checks
    // are spread over the two descriptors: type and length on the first, precision and scale on
    // the second.
    EXPECT_EQ(bi().parmDesc[0].type, SDT_DEC);
    EXPECT_EQ(bi().parmDesc[0].len, 12);
    EXPECT_EQ(bi().parmDesc[1].prec, 17);
    EXPECT_EQ(bi().parmDesc[1].scale, 6);
    ASSERT_EQ(bind("UPDATE U SET E = ? WHERE D = ?"), 0) << text();
    // The SET parameter comes first in the text and takes its type from E, a decimal with 10
    // digits and 2 decimals; the WHERE parameter follows and takes its type from D.
    EXPECT_EQ(bi().parmDesc[0].type, SDT_DEC);
    EXPECT_EQ(bi().parmDesc[0].prec, 10);
    EXPECT_EQ(bi().parmDesc[0].scale, 2);
    EXPECT_EQ(bi().parmDesc[1].type, SDT_CHR);
    ASSERT_EQ(bind("INSERT INTO MEDIA (TITLE, SHOT) VALUES (?, ?)"), 0) << text();
    EXPECT_EQ(bi().parmDesc[0].len, 18);
    EXPECT_EQ(bi().parmDesc[1].type, SDT_DATE);
    // A date literal against a DATE column is converted while binding.
    ASSERT_EQ(bind("SELECT TITLE FROM MEDIA WHERE SHOT = '1996-12-03'"), 0) << text();
    // Text that is no date fails while binding, so a bad literal does not wait for the statement
    // to run.
    EXPECT_EQ(bind("SELECT TITLE FROM MEDIA WHERE SHOT = 'abc'"), ERR_TYPE_MISMATCH);
}

// The checks look at how many source slots a statement uses and at the column list left in the
// q_INTO node, which serves both SELECT ... INTO and INSERT ... SELECT.
TEST_F(Bind, DmlStatementsBindTheirTargetsAndPairs) {
    ASSERT_EQ(bind("DELETE FROM T WHERE A = 1"), 0) << text();
    // The DELETE reads its target too: two source slots of one table.
    EXPECT_EQ(bi().sourceCount, 2);
    EXPECT_EQ(bi().nesting, 1);
    ASSERT_EQ(bind("UPDATE T SET C = A + 1 WHERE B = 'x'"), 0) << text();
    EXPECT_EQ(bi().sourceCount, 2);
    // INTO a new table takes its column names from the query's outputs.
    ASSERT_EQ(bind("SELECT A, B AS BB INTO NEWT FROM T"), 0) << text();
    auto* into = static_cast<qnInto*>(tree);
    ASSERT_EQ(into->ncol, 2);
    // Tree names are padded with blanks to 18 characters, so the string is built with an explicit
    // length. It compares just the first two characters.
    EXPECT_EQ(std::string(static_cast<qnCname*>(into->cols[1])->name, 2), "BB");
    // INTO an existing table without a column list: all its columns.
    ASSERT_EQ(bind("INSERT INTO T SELECT A, D, A FROM U"), 0) << text();
    into = static_cast<qnInto*>(tree);
    // The missing column list was filled in with A, B and C, matching the three values selected.
    // The entries are bound columns (q_SC) here, while the new table above has plain names
    // (q_CNAME), as there is no existing column to refer to.
    EXPECT_EQ(into->ncol, 3);
    EXPECT_EQ(into->cols[2]->nTyp, q_SC);
    EXPECT_EQ(bind("INSERT INTO T SELECT PRICE FROM MEDIA"), ERR_TYPE_MISMATCH);
}

// The columns are kept as a bit set indexed by table column number, counted from 1: C sets bit 3
// and A sets bit 1. C is accepted without being in the select list, and B stays clear although it
// is selected.
TEST_F(Bind, ForUpdateOfNamesItsColumns) {
    ASSERT_EQ(bind("SELECT A, B FROM T FOR UPDATE OF C, A"), 0) << text();
    ASSERT_NE(stmt.forUpdateCols, nullptr);
    EXPECT_TRUE(bsTest(stmt.forUpdateCols, 1));
    EXPECT_TRUE(bsTest(stmt.forUpdateCols, 3));
    EXPECT_FALSE(bsTest(stmt.forUpdateCols, 2));
    EXPECT_EQ(bind("SELECT A FROM T FOR UPDATE OF Z"), ERR_INVALID_COLUMN);
}

TEST_F(Bind, ViewsExpandInPlaceFromTheirStoredTrees) {
    ASSERT_EQ(bind("SELECT x.A FROM VV x WHERE x.A > 1"), 0) << text();
    // VV over V over T: three sources, the q_TABLE of VV replaced by its tree.
    EXPECT_EQ(bi().sourceCount, 3);
    // Two views were entered, VV and then V; T adds the third source but is no view.
    EXPECT_EQ(bi().viewsEntered, 2);
    const std::string d = dump();
    // The whole tree is attached to the message, since a failed search would otherwise not show
    // what the expansion left behind.
    EXPECT_EQ(d.find("table = ALICE.VV"), std::string::npos) << d;
    EXPECT_NE(d.find("table = ALICE.T"), std::string::npos) << d;
    // A stale definition fails when used.
    view("ALICE", "DEAD", "SELECT A FROM T", {{"A"}});
    // Status 0 marks the stored definition as stale. The view still exists under its name, so the
    // error is that of an invalid view and not of an unknown table.
    viewStatus("DEAD", 0);
    EXPECT_EQ(bind("SELECT A FROM DEAD"), ERR_INVALID_VIEW);
}

// CREATE VIEW must end with one distinct name for each output column, taken from the list after
// the view's name or else from the query. The statements that succeed show the names and star
// texts; the table after them holds the refusals.
TEST_F(Bind, CreateViewSettlesItsColumnsAndRefusesWhatAViewCannotHold) {
    ASSERT_EQ(bind("CREATE VIEW W AS SELECT A, C + 1 AS X FROM T"), 0) << text();
    auto* cv = static_cast<qnInto*>(tree);
    ASSERT_EQ(cv->ncol, 2);
    // The comparison covers the full 18 characters, so it checks the blank padding too.
    EXPECT_EQ(std::string(static_cast<qnCname*>(cv->cols[0])->name, 18), "A                 ");
    EXPECT_EQ(std::string(static_cast<qnCname*>(cv->cols[1])->name, 18), "X                 ");
    // Its stars are recorded as text.
    ASSERT_EQ(bind("CREATE VIEW W AS SELECT * FROM T"), 0) << text();
    // There is one entry for each star, not for each column. The next statement also leaves one
    // entry, so the texts do not pile up from one bind to the next.
    ASSERT_EQ(starTexts.size(), 1u);
    EXPECT_EQ(starTexts[0], "A,B,C");
    ASSERT_EQ(bind("CREATE VIEW W AS SELECT * FROM T, BOB.ORDERS WHERE A = N"), 0) << text();
    ASSERT_EQ(starTexts.size(), 1u);
    // With two tables in the FROM list each column gets its table's name, but not the owner:
    // BOB.ORDERS gives ORDERS.N. With the single table above the names stood alone.
    EXPECT_EQ(starTexts[0], "T.A,T.B,T.C,ORDERS.N,ORDERS.QTY,ORDERS.NOTE");
    // A query may repeat a column, as "SELECT *, A FROM T" does elsewhere in these tests, but a
    // view's names must differ, whether they come from the query or from the written list. The
    // list must also match the query in length: X and Y against the single A is refused.
    const Case cases[] = {
        {"CREATE VIEW W AS SELECT A, A FROM T", ERR_AMBIGUOUS_COLNAME, ": A"},
        {"CREATE VIEW W (X, X) AS SELECT A, B FROM T", ERR_AMBIGUOUS_COLNAME, ": X"},
        {"CREATE VIEW W (OID) AS SELECT A FROM T", ERR_OID_IN_CREATE_VIEW_OR_TAB, nullptr},
        {"CREATE VIEW W (X, Y) AS SELECT A FROM T", ERR_INV_VIEW_COL_LIST, nullptr},
        {"CREATE VIEW W AS SELECT A FROM T WHERE A = ?", ERR_HOST_IN_CREATE_VIEW, nullptr},
        {"CREATE VIEW W AS SELECT OID FROM T", ERR_OID_IN_CREATE_VIEW, nullptr},
        {"CREATE VIEW W AS SELECT T.A FROM T, OUTER U", ERR_OUTER_JOIN_IN_VIEW, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bind(c.sql), c.code) << c.sql << " " << text();
        if (c.text != nullptr) {
            EXPECT_EQ(text(), c.text) << c.sql;
        }
    }
}

// The limit of 31 applies to source slots, so repeated references to one table each take one. T
// and t1 to t30 fill all 31, and t31 would be the thirty-second.
TEST_F(Bind, TheThirtySecondTableReferenceFails) {
    std::string sql = "SELECT T.A FROM T";
    for (int i = 1; i < 31; ++i) sql += ", T t" + std::to_string(i);
    ASSERT_EQ(bind(sql), 0) << text();
    EXPECT_EQ(bi().sourceCount, 31);
    EXPECT_EQ(bind(sql + ", T t31"), ERR_REF_TOO_MANY_TAB);
    // The text reports the limit, not the number of references tried.
    EXPECT_EQ(text(), ": 31");
    // A view's tables count too.
    sql = "SELECT T.A FROM T";
    // T and t1 to t29 take 30 slots. V needs one for itself and one for the table under it, which
    // makes 32, although the FROM list names just 31 tables.
    for (int i = 1; i < 30; ++i) sql += ", T t" + std::to_string(i);
    EXPECT_EQ(bind(sql + ", V"), ERR_REF_TOO_MANY_TAB);
}

// The trace level sits in traceOptions from bit 2 upward. Level 1 dumps the tree and lets the
// statement go on, while level 2 ends it with ERR_ABORT_SQL_CMD.
TEST_F(Bind, TraceDumpsTheBoundTreeAndCanStopTheStatement) {
    char* buf = nullptr;
    std::size_t size = 0;
    dump_ = open_memstream(&buf, &size);
    session.traceOptions = 1 << 2;
    EXPECT_EQ(bind("SELECT A FROM T"), 0);
    session.traceOptions = 2 << 2;
    EXPECT_EQ(bind("SELECT A FROM T"), ERR_ABORT_SQL_CMD);
    // The memory stream sets buf and size when it is flushed or closed, so it has to be closed
    // before they are read.
    std::fclose(dump_);
    // The pointer is cleared so that nothing later writes to the closed stream.
    dump_ = nullptr;
    const std::string out(buf, size);
    // The buffer of open_memstream belongs to the caller and is freed with free, after its text
    // was copied into out.
    std::free(buf);
    // The stream collected both runs, so the headings may come from either one.
    EXPECT_NE(out.find("-------- Query Tree After Binding -------"), std::string::npos);
    EXPECT_NE(out.find("-------- Binding projection list --------"), std::string::npos);
}

}  // namespace
