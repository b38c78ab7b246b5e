// The compile driver: the route of every statement by its leading keyword,
// unknown combinations, the dump-and-stop trace settings, the kept text and
// the release of the previous tree, and the query path's unimplemented seam.
#include "sql/cg/premain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"

namespace {

// Tests share a session st/s from ExSession and take one of two ways in: parse() builds a tree so
// that preRoute or preCompile can be called on it directly, while prepare() runs a text through
// the whole driver and answers its result code. Tests swap in generators, dump hooks and query
// steps to see which stage ran, and TearDown undoes those swaps.
class PreMain : public ExSession {
protected:
    // Generators, hooks and query steps are set without naming a session, so a test's replacement
    // would outlive it and reach the next test. They are reset before the base class takes the
    // session down.
    void TearDown() override {
        for (int i = 0; i < CG_GEN_SLOTS; ++i) cgSetGenerator(i, nullptr);
        preSetDumpHooks(PreDumpHooks{});
        preSetQuerySteps(preDefaultQuerySteps());
        ExSession::TearDown();
    }
    // The parse tree of text, or null with the raised code in code.
    pn_t* parse(const std::string& text, int* code = nullptr) {
        // The compile area and the text copy both hang on the st->tmhp chain. Releasing it first
        // gives each call a fresh chain, so nothing from an earlier parse() may be used after the
        // next one.
        sviReleaseTmhp(st);
        void* p = nullptr;
        EXPECT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp), 0);
        st->compileArea = static_cast<CompileArea*>(p);
        // preParse takes a writable char*, so the text is copied with its NUL: "COMMIT" takes 7
        // bytes. The copy sits in the same chain as the compile area and lives until the next
        // release.
        void* copy = nullptr;
        EXPECT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, text.size() + 1, &copy, &st->tmhp), 0);
        std::memcpy(copy, text.c_str(), text.size() + 1);
        // The parser reports failure by throwing SvRaise. Catching it here lets a table-driven
        // test name the text and the code that failed instead of ending in an uncaught exception.
        try {
            preParse(st, static_cast<char*>(copy));
        } catch (const SvRaise& r) {
            if (code != nullptr) *code = r.code;
            return nullptr;
        }
        return lxState(st)->root;
    }
};

// A generator that builds a node in the executor chain, large enough for a
// block of its own, so that a tree left behind shows in the block count.
int gMade = 0;
// Counts its calls in gMade, so a test can tell whether generation ran at all and how often. The
// node type is EX_CHKP whatever the statement was.
void bareNode(SCMD* stmt, pn_t*, ex_t** root, const char*, std::int32_t) {
    ++gMade;
    void* p = nullptr;
    if (utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, 5000, &p, &stmt->exhp) != 0) svRaiseError(stmt, 5001);
    *root = static_cast<ex_t*>(p);
    (*root)->exTyp = EX_CHKP;
}

std::string gBody;
// Keeps the text by the length it is handed, not up to a NUL, so a wrong start or a wrong length
// both show in gBody. The root is the shared exInvalidRoot, which needs no allocation.
void storedCommand(SCMD*, pn_t*, ex_t** root, const char* text, std::int32_t length) {
    gBody.assign(text, static_cast<std::size_t>(length));
    *root = &exInvalidRoot;
}

// Code and slot differ in one row: CREATE VIEW shares the node code EX_CTAB with CREATE TABLE but
// is generated through CG_GEN_VIEW. Several ALTER TABLE forms reuse other commands' codes: adding
// a primary key routes as EX_CIDX, dropping it as EX_DIDX.
TEST_F(PreMain, EveryCommandRoutesToItsNodeCode) {
    struct Case {
        const char* text;
        int code;
        int slot;
    };
    const std::vector<Case> cases = {
        {"CREATE UNIQUE INDEX i ON t (a)", EX_CIDX, EX_CIDX},
        {"CREATE TABLE t (a INT)", EX_CTAB, EX_CTAB},
        {"CREATE VIEW v AS SELECT a FROM t", EX_CTAB, CG_GEN_VIEW},
        {"CREATE GROUP g", EX_CGP, EX_CGP},
        {"CREATE SYNONYM s FOR t", EX_CSYN, EX_CSYN},
        {"CREATE DOMAIN d AS INT", EX_CDOM, EX_CDOM},
        {"CREATE COMMAND c AS DELETE FROM t", EX_STCMD, EX_STCMD},
        {"DROP INDEX i FROM t", EX_DIDX, EX_DIDX},
        {"DROP TABLESPACE ts", EX_DTS, EX_DTS},
        {"DROP TABLE t", EX_DTAB, EX_DTAB},
        {"DROP VIEW v", EX_DVIEW, EX_DVIEW},
        {"DROP GROUP g", EX_DGP, EX_DGP},
        {"DROP SYNONYM s", EX_DSYN, EX_DSYN},
        {"DROP DOMAIN d", EX_DDOM, EX_DDOM},
        {"ALTER TABLE t ADD b INT", EX_ACOL, EX_ACOL},
        {"ALTER TABLE t DROP PRIMARY KEY", EX_DIDX, EX_DIDX},
        {"ALTER TABLE t DROP FOREIGN KEY fk", EX_DFK, EX_DFK},
        {"ALTER TABLE t PRIMARY KEY (a)", EX_CIDX, EX_CIDX},
        {"ALTER TABLE t FOREIGN KEY fk (a) REFERENCES u", EX_CFK, EX_CFK},
        {"ALTER TABLE t SET FILLFACTOR 50", EX_ATAB, EX_ATAB},
        {"ALTER PASSWORD 'a' TO 'b'", EX_ALTPWD, EX_ALTPWD},
        {"ALTER DATAFILE f ADD 10 PAGES", EX_ALTFILE, EX_ALTFILE},
        {"ALTER TABLESPACE ts SET AUTOEXTEND OFF", EX_ALTS, EX_ALTS},
        {"ADD u TO GROUP g", EX_A2GP, EX_A2GP},
        {"REMOVE u FROM GROUP g", EX_RFGP, EX_RFGP},
        {"GRANT SELECT ON t TO u", EX_GRANT_DBPRV, EX_GRANT_DBPRV},
        {"REVOKE DBA FROM u", EX_REVOKE_DBPRV, EX_REVOKE_DBPRV},
        {"CHECK DATABASE", EX_CHECK, EX_CHECK},
        {"UPDATE STATISTICS", EX_UPDSTS, EX_UPDSTS},
        {"UNLOAD STATISTICS TO f", EX_ULDSTS, EX_ULDSTS},
        {"LOAD STATISTICS FROM f", EX_LDSTS, EX_LDSTS},
        {"INPUT PLAN FROM f s", EX_INPLAN, EX_INPLAN},
        {"EXECUTE COMMAND c", EX_EXCMD, EX_EXCMD},
        {"COMMIT", EX_ENDTRAN, EX_ENDTRAN},
        {"COMMIT WORK", EX_ENDTRAN, EX_ENDTRAN},
        {"ROLLBACK", EX_ABOTRAN, EX_ABOTRAN},
        {"ROLLBACK WORK", EX_ABOTRAN, EX_ABOTRAN},
        {"ROLLBACK TO sp", EX_RSVP, EX_RSVP},
        {"SAVEPOINT sp", EX_DSVP, EX_DSVP},
        {"CHECKPOINT", EX_CHKP, EX_CHKP},
        {"LOCK TABLE t IN SHARE MODE", EX_LOCKTAB, EX_LOCKTAB},
        {"ABORT BACKUP", EX_ABORTBK, EX_ABORTBK},
        {"KILL CONNECTION 3", EX_KILLCON, EX_KILLCON},
        {"BEGIN WORK", EX_BEGTRAN, EX_BEGTRAN},
        {"BEGIN BACKUP", EX_BEGBKUP, EX_BEGBKUP},
        {"BEGIN INCREMENTAL BACKUP", EX_BEGINCB, EX_BEGINCB},
        {"BEGIN INCREMENTAL BACKUP TO CURRENT", EX_BEGINCBTO, EX_BEGINCBTO},
        {"END BACKUP DATAFILE", EX_ENDBKUPD, EX_ENDBKUPD},
        {"END BACKUP JOURNAL", EX_ENDBKUPJ, EX_ENDBKUPJ},
    };
    for (const Case& c : cases) {
        int code = 0;
        pn_t* tree = parse(c.text, &code);
        // A fatal check, since preRoute needs a tree; the message carries the text and the raised
        // code because the loop gives no other hint of which row failed.
        ASSERT_NE(tree, nullptr) << c.text << " parse " << code;
        const PreRoute r = preRoute(tree);
        EXPECT_EQ(r.kind, PRE_ROUTE_COMMAND) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.slot, c.slot) << c.text;
        EXPECT_NE(r.node, nullptr) << c.text;
    }
}

// FOR BROWSE must come out as a flag only: the route's node is the query beneath the TK_BROWSE
// wrapper, so later steps see the same kind of tree with or without the clause.
TEST_F(PreMain, QueriesAndDmlTakeTheQueryPath) {
    const std::vector<std::pair<const char*, std::uint16_t>> cases = {
        {"SELECT a FROM t", 0},
        {"SELECT a FROM t FOR BROWSE", PRE_QF_BROWSE},
        {"INSERT INTO t VALUES (1)", 0},
        {"UPDATE t SET a = 1", 0},
        {"DELETE FROM t", 0},
    };
    for (const auto& [text, flags] : cases) {
        pn_t* tree = parse(text);
        ASSERT_NE(tree, nullptr) << text;
        const PreRoute r = preRoute(tree);
        EXPECT_EQ(r.kind, PRE_ROUTE_QUERY) << text;
        EXPECT_EQ(r.queryFlags, flags) << text;
        EXPECT_NE(r.node->kind, TK_BROWSE) << text;
    }
}

// Combinations the grammar never builds, made by hand: each answers 6105
// with the statement's and the child's token numbers.
TEST_F(PreMain, UnknownCombinationsAnswerUnimplementedWithTheirTokens) {
    // This parse is done for its side effects: it sets up the compile area and parser state that
    // lxNode and lxState use below. Its text is also what preCompile receives, 6 being the length
    // of "COMMIT".
    ASSERT_NE(parse("COMMIT"), nullptr);
    struct Case {
        pn_t* tree;
        std::int32_t v1, v2;
    };
    pn_t* leaf = lxNode(st, 1, TK_SAVEPOINT, nullptr);
    // Which child is reported depends on the statement: for ALTER it is the second (the first is
    // null here), for END the first. TK_WHERE is no statement and has no child, so its second
    // value is 0.
    const std::vector<Case> cases = {
        {lxNode(st, 1, TK_ROLLBACK, leaf), TK_ROLLBACK, TK_SAVEPOINT},
        {lxNode(st, 1, TK_CREATE, lxNode(st, 1, TK_SAVEPOINT, nullptr)), TK_CREATE, TK_SAVEPOINT},
        {lxNode(st, 1, TK_DROP, lxNode(st, 1, TK_COMMAND, nullptr)), TK_DROP, TK_COMMAND},
        {lxNode(st, 2, TK_ALTER, nullptr, lxNode(st, 1, TK_WORK, nullptr)), TK_ALTER, TK_WORK},
        {lxNode(st, 1, TK_BEGIN, lxNode(st, 1, TK_TABLE, nullptr)), TK_BEGIN, TK_TABLE},
        {lxNode(st, 2, TK_END, lxNode(st, 1, TK_WORK, nullptr), nullptr), TK_END, TK_WORK},
        {lxNode(st, 1, TK_KILL, lxNode(st, 1, TK_TABLE, nullptr)), TK_KILL, TK_TABLE},
        {lxNode(st, 1, TK_WHERE, nullptr), TK_WHERE, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case; otherwise the token values of the previous case could satisfy the
        // checks below.
        st->err = SvErrorRecord{};
        int raised = 0;
        try {
            // preCompile is called directly, without prepare(), so the error arrives as a thrown
            // SvRaise and not as a return code.
            preCompile(st, c.tree, lxState(st)->text, 6);
        } catch (const SvRaise& r) {
            raised = r.code;
        }
        EXPECT_EQ(raised, ERR_SQL_UNIMPLEMENT) << c.v1;
        EXPECT_EQ(st->err.values[0], c.v1);
        EXPECT_EQ(st->err.values[1], c.v2);
        EXPECT_EQ(st->rootNode, nullptr);
    }
}

// The route for CHECKPOINT is known, yet an empty generator slot gives the same 6105 as an unknown
// statement, with the statement's token as first value and no root left behind.
TEST_F(PreMain, ACommandWithoutItsGeneratorIsUnimplemented) {
    const CgGenerator kept = cgGenerator(EX_CHKP);
    cgSetGenerator(EX_CHKP, nullptr);
    EXPECT_EQ(prepare("CHECKPOINT"), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(st->rootNode, nullptr);
    EXPECT_EQ(st->err.values[0], TK_CHECKPOINT);
    cgSetGenerator(EX_CHKP, kept);
}

// A step of the query path that is not linked in stops the statement.
TEST_F(PreMain, TheQueryPathStopsAtTheFirstMissingStep) {
    // An empty PreQuerySteps takes out each step, so the query must stop at step 1, which is the
    // second error value checked below.
    preSetQuerySteps(PreQuerySteps{});
    EXPECT_EQ(prepare("SELECT a FROM t WHERE a = ?"), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(st->rootNode, nullptr);
    EXPECT_EQ(st->err.values[0], TK_SELECT);
    EXPECT_EQ(st->err.values[1], 1);
    // The binder mode and the parameter array are already in place when the first step is looked
    // up: the single "?" gives paramCount 1 although nothing was bound.
    EXPECT_EQ(st->compileArea->binderMode, PRE_BIND_QUERY);
    EXPECT_EQ(st->compileArea->paramCount, 1);
    EXPECT_NE(st->compileArea->params, nullptr);
}

TEST_F(PreMain, PreparingTwiceKeepsOnlyTheSecondTree) {
    cgSetGenerator(EX_CHKP, bareNode);
    gMade = 0;
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    ASSERT_NE(st->rootNode, nullptr);
    EXPECT_EQ(st->rootNode->exTyp, EX_CHKP);
    EXPECT_STREQ(st->stmtText, "CHECKPOINT");
    // The block count after one preparation is the yardstick. Each bareNode takes 5000 bytes, so
    // if the three repeats kept their old trees the count would grow; gMade of 4 (1 + 3) proves
    // the generator really ran each time.
    const int first = blocks(st->exhp);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_EQ(blocks(st->exhp), first);
    EXPECT_EQ(gMade, 4);
    // A failing preparation leaves no root to run.
    EXPECT_GT(prepare("CHECKPOINT )"), 99);
    EXPECT_EQ(st->rootNode, nullptr);
}

TEST_F(PreMain, TraceSettingsDumpAndStop) {
    cgSetGenerator(EX_CHKP, bareNode);
    // Static, so that the lambdas below can count without a capture; they are set to zero
    // separately because an initialiser would run only once.
    static int parseDumps, treeDumps;
    parseDumps = treeDumps = 0;
    preSetDumpHooks(PreDumpHooks{[](SCMD*, const pn_t*) { ++parseDumps; }, [](SCMD*, const ex_t*) { ++treeDumps; }});
    // The setting at bit 8 governs the executor tree: value 1 dumps it and carries on, value 2
    // dumps it and ends with ERR_ABORT_SQL_CMD. The generator has run by then, hence gMade of 1,
    // but the root is cleared.
    s->traceOptions = 1 << 8;
    EXPECT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_NE(st->rootNode, nullptr);
    EXPECT_EQ(treeDumps, 1);
    s->traceOptions = 2 << 8;
    gMade = 0;
    EXPECT_EQ(prepare("CHECKPOINT"), ERR_ABORT_SQL_CMD);
    EXPECT_EQ(gMade, 1);
    EXPECT_EQ(treeDumps, 2);
    EXPECT_EQ(st->rootNode, nullptr);
    // Value 2 at bit 10 does the same for the parse tree, and stops before generation: gMade stays
    // 0 and treeDumps is not touched.
    s->traceOptions = 2 << 10;
    gMade = 0;
    EXPECT_EQ(prepare("CHECKPOINT"), ERR_ABORT_SQL_CMD);
    EXPECT_EQ(parseDumps, 1);
    EXPECT_EQ(gMade, 0);
    EXPECT_EQ(st->rootNode, nullptr);
    s->traceOptions = 0;
}

TEST_F(PreMain, APendingErrorStopsTheStatementAfterGeneration) {
    // The generator returns normally with a finished tree and only marks the error as pending. The
    // driver must look at err.pending after the call, answer that code and drop the root, or a
    // half-valid tree would be run.
    cgSetGenerator(EX_CHKP, [](SCMD* stmt, pn_t* n, ex_t** root, const char* t, std::int32_t l) {
        bareNode(stmt, n, root, t, l);
        stmt->err.pending = 6131;
    });
    EXPECT_EQ(prepare("CHECKPOINT"), 6131);
    EXPECT_EQ(st->rootNode, nullptr);
}

TEST_F(PreMain, AStoredCommandGetsTheTextAfterItsHeader) {
    cgSetGenerator(EX_STCMD, storedCommand);
    // The blanks and the tab after AS belong to the header: the stored text has to begin at the D
    // of DELETE and end with the statement.
    ASSERT_EQ(prepare("CREATE COMMAND c AS \t DELETE FROM t"), 0);
    EXPECT_EQ(gBody, "DELETE FROM t");
}

TEST_F(PreMain, ASyntaxErrorIsTheResult) {
    // Unlike parse(), prepare() turns the raised syntax error into its return value.
    const int rc = prepare("SELEC a FROM t");
    EXPECT_GT(rc, 99);
    EXPECT_EQ(st->rootNode, nullptr);
}

}  // namespace
