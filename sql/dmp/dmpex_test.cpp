// The executor-tree dump: exact texts of small trees built here, addresses
// masked, and a cyclic tree cut at the fixed depth.
#include "sql/dmp/dmpex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "sql/cg/cgcmd.h"
#include "sql/cg/cgdml.h"
#include "sql/cg/cggroup.h"
#include "sql/cg/cgmad.h"
#include "sql/cg/cgunion.h"
#include "sql/cg/cgjoin.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/cgsubq.h"
#include "ut/src/utval.h"

namespace {

// These tests build small executor nodes on the stack, run the dump over them and compare the text
// it writes. Nodes are value-initialised, so a field a test leaves alone prints as zero or NULL,
// and parents hold plain pointers to children that live until the test ends. The helper below
// points the dump at a temporary file, runs the call, reads the text back and masks addresses. The
// expected texts are put together from the shared opening, closing and scan blocks, so a change to
// one of those lines touches many tests.
template <typename F>
std::string dumped(F f) {
    std::FILE* tmp = std::tmpfile();
    // The dump's stream is shared state: it is set before the call and put back right after it,
    // ahead of fclose, so the dump never keeps a closed file.
    dmpSetExOut(tmp);
    f();
    dmpSetExOut(nullptr);
    std::string out;
    // The file position stands at the end after the dump's writes; without the rewind the loop
    // would read nothing.
    std::rewind(tmp);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
    std::fclose(tmp);
    // Addresses differ from run to run. Only texts with a leading 0x are masked, so an address
    // printed without it needs a mask of its own in the test.
    return std::regex_replace(out, std::regex("0x[0-9a-f]+"), "@");
}

// The address is expected as @ even for a null tree, so it has to print in the 0x form there too.
const char* const kOpen = ">>> \n\nEx tree Dump (@) -----------------------------\n";
const char* const kClose = "<<< ----------------------Ex tree Dump (@) Finish-----\n\n\n";

// Each call returns a fresh scan, which lets a test change one copy without touching another. The
// object identifier's 0x12 prints as 12, that is in hexadecimal, and kinds 21 and 6 print as TABLE
// SCAN and Ascending Scan.
ExScan tableScan() {
    ExScan s{};
    s.exTyp = EX_SCAN;
    s.scanTyp = 21;
    s.tid.oid = OID{0x12, 3, 4, 5};
    s.fetchTyp = EX_PREFETCH;
    s.order = 6;
    s.src = 1;
    return s;
}

// The text of an unchanged tableScan() as a direct child: eight blanks in front of every line and
// (01) in the heading. It must be kept in step with the field values set above.
const char* const kScanAt1 =
    "        (01) EX_SCAN (@)\n"
    "          .scanTyp = TABLE SCAN\n"
    "          .tid = (12,3,4,5)(0 0)\n"
    "          .btid = (0,0,0,0)\n"
    "          .fetchTyp = PREFETCH\n"
    "          .order = Ascending Scan\n"
    "          .nProj = 0\n"
    "          .proj = NULL\n"
    "          .src = 1\n"
    "          .pred = NULL\n"
    "          .complexpred = NULL\n"
    "        ----------------\n";

TEST(DmpExTree, NullTreeAndUnknownKind) {
    EXPECT_EQ(dumped([] { EXPECT_EQ(dmpExTree(nullptr, 3), 0); }), std::string(kOpen) + kClose);
    // A node with a kind the dump does not know gives a single line with the number, without
    // fields and without the row of dashes.
    ex_t odd{109};
    EXPECT_EQ(dumped([&] { dmpExTree(&odd, 3); }), std::string(kOpen) + "(00) exTyp(109) pEx(@)\n" + kClose);
}

TEST(DmpExTree, ProjectionWithoutEntriesOverAScan) {
    ExScan scan = tableScan();
    ExProj proj{};
    proj.exTyp = EX_PROJ;
    proj.nSrc = 2;
    proj.exKid = &scan;
    EXPECT_EQ(dumped([&] { dmpExTree(&proj, 3); }),
              std::string(kOpen) +
                  "(00) EX_PROJ (@)\n  .nFld = 0\n  .nSrc = 2\n  .tbFld = (@)\n  .exKid = (@)\n----------------\n" +
                  kScanAt1 + kClose);
    // Projected pairs and an index scan read descending.
    std::uint8_t pairs[] = {1, 2, 1, 5};
    // nProj counts pairs, not bytes: the four bytes 1, 2, 1, 5 with nProj 2 print as [0](1,2)
    // [1](1,5).
    scan.proj = pairs;
    scan.nProj = 2;
    scan.scanTyp = 22;
    scan.order = 7;
    // Called directly, dmpExNode prints the node without the opening and closing lines of
    // dmpExTree.
    const std::string out = dumped([&] { dmpExNode(&scan, 0, 3); });
    EXPECT_NE(out.find("  .proj = [0](1,2) [1](1,5) \n"), std::string::npos) << out;
    EXPECT_NE(out.find(".scanTyp = INDEX SCAN\n"), std::string::npos) << out;
    EXPECT_NE(out.find(".order = Descending Scan\n"), std::string::npos) << out;
}

TEST(DmpExTree, InsertValueLines) {
    DmlColumn cols[5]{};
    DmlValue vals[5]{};
    // Column numbers start at 1, so the Proj line reads 1 to 5 while the value lines are numbered
    // from 0.
    for (int i = 0; i < 5; ++i) cols[i].colNo = static_cast<std::int16_t>(i + 1);
    const std::int32_t seven = 7;
    vals[0] = DmlValue{VL_CONST, 0, {}, 4, SDT_INT};
    // The number is copied in as bytes, since payload is raw storage and the initialiser above
    // leaves it empty.
    std::memcpy(vals[0].payload, &seven, 4);
    static const char abc[] = "ABCDEF";
    vals[1] = DmlValue{VL_CONST, 0, {}, 3, SDT_CHR};
    // The length of 3 rules, not the terminating NUL: of the six characters ABCDEF only ABC may
    // print.
    dmlSetValuePtr(vals[1], abc);
    vals[2] = DmlValue{VL_NULL, 0, {}, 0, SDT_INT};
    // For a host variable the payload holds its number, which prints as hid = 2 in place of a
    // type, length and value.
    const std::int32_t host = 2;
    vals[3] = DmlValue{VL_HOSTV, 0, {}, 4, SDT_INT};
    std::memcpy(vals[3].payload, &host, 4);
    // A date constant still prints its kind, type and length; the error text takes the place of
    // the value, and the block goes on to its closing line.
    vals[4] = DmlValue{VL_CONST, 0, {}, 8, SDT_DATE};
    ExInsertNode ins{};
    ins.exTyp = EX_INSERT;
    ins.nProj = 5;
    ins.proj = cols;
    ins.valArr = vals;
    ins.tid.oid = OID{1, 2, 3, 4};
    EXPECT_EQ(dumped([&] { dmpExNode(&ins, 0, 3); }),
              "(00) EX_INSERT (@)\n"
              "  .tid = (1,2,3,4)\n"
              "  .ntid = (0,0,0,0)\n"
              "  .nProj = 5\n"
              "  .Proj = (  1, 2, 3, 4, 5,\n"
              "  pEx->valArr  = (@)\n"
              "  [0] VL_CONST , SDT_INT, 4, 7\n"
              "  [1] VL_CONST , SDT_CHR, 3, ABC\n"
              "  [2] VL_NULL "
              "  [3] VL_HOSTV, hid = 2\n"
              "  [4] VL_CONST , SDT_DATE, 8 ERROR: type not supported\n"
              "----------------\n");
    // A positioned delete names its cursor, blanks cut.
    ExDeleteNode del{};
    // The kind EX_DELCUR prints under the heading EX_DELETE, and order 6 reads ENG_ASC here where
    // a scan prints Ascending Scan.
    del.exTyp = EX_DELCUR;
    del.order = 6;
    std::memcpy(del.cursor, "C1                ", DML_CURSOR_LEN);
    const std::string out = dumped([&] { dmpExNode(&del, 0, 3); });
    EXPECT_NE(out.find("(00) EX_DELETE (@)\n  .order = ENG_ASC\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  .cursor = C1\n----------------\n"), std::string::npos) << out;
}

TEST(DmpExTree, CyclicTreeIsCutAtTheFixedDepth) {
    ExProj proj{};
    proj.exTyp = EX_PROJ;
    proj.exKid = &proj;
    // The node is its own child, so only the depth limit ends the walk.
    const std::string out = dumped([&] { dmpExTree(&proj, 3); });
    // Depth 32 is still followed, and the note stands at depth 33 behind 8 x 33 = 264 blanks. The
    // closing text must come straight after it, which shows that the walk returns normally.
    const std::string pad(8 * (DMP_EX_MAX_DEPTH + 1), ' ');
    EXPECT_NE(out.find(pad + "(33) ... deeper nodes not shown\n" + kClose), std::string::npos);
    EXPECT_EQ(out.find(pad + "(33) EX_PROJ"), std::string::npos);
}

}  // namespace

namespace {

TEST(DmpExTree, NestedJoinOverTwoScansPrintsBothAtDepthOne) {
    ExScan outer = tableScan();
    ExScan inner = tableScan();
    // A different src tells the two scans apart, so a swap of outer and inner input would fail the
    // comparison.
    inner.src = 2;
    ExJoin nj{};
    nj.exTyp = EX_NJ;
    nj.nKid = 2;
    nj.exAr[0] = &outer;
    nj.exAr[1] = &inner;
    std::string innerAt1 = kScanAt1;
    // The 8 is the length of ".src = 1"; the rest of the block stays as it is.
    innerAt1.replace(innerAt1.find(".src = 1"), 8, ".src = 2");
    EXPECT_EQ(dumped([&] { dmpExTree(&nj, 3); }),
              std::string(kOpen) + "(00) EX_NJ (@)\n  .nKid = 2\n  .exAr[0] = (@)\n  .exAr[1] = (@)\n----------------\n" +
                  kScanAt1 + innerAt1 + kClose);
}

TEST(DmpExTree, SortMergeAndPoolFieldLines) {
    ExScan scan = tableScan();
    // Sort columns are single bytes, not pairs: with nOrder 2 the bytes 2, 1 print as [0](2)
    // [1](1).
    std::uint8_t ord[] = {2, 1};
    ExSort sort{};
    sort.exTyp = EX_SORT;
    sort.fgDist = 1;
    sort.nOrder = 2;
    sort.ordProj = ord;
    sort.fetchTyp = EX_NOFETCH;
    sort.inScan = &scan;
    const std::string s = dumped([&] { dmpExNode(&sort, 0, 3); });
    // Only the sort's own block is compared here. Were the scan text absent, find would give npos,
    // substr would return the whole dump, and both this check and the next would fail.
    EXPECT_EQ(s.substr(0, s.find(kScanAt1)),
              "(00) EX_SORT (@)\n  .fetchTyp = NOFETCH\n  .fgDist = 1\n  .nProj = 0\n  .proj = NULL\n  .src = 0\n"
              "  .nOrder = 2\n  .ordProj = [0](2) [1](1) \n  .inScan = (@)\n  .pred = NULL\n"
              "  .complexpred = NULL\n----------------\n")
        << s;
    EXPECT_NE(s.find(kScanAt1), std::string::npos) << s;

    // The merge join's inputs sit inside its block, each followed by a
    // closing line at the join's depth.
    ExScan left = tableScan(), right = tableScan();
    // One merge column takes a pair of bytes on each side, so nMrg 1 covers both bytes of each
    // array.
    std::uint8_t lcols[] = {1, 2}, rcols[] = {2, 3};
    ExMerge mj{};
    mj.exTyp = EX_MJ;
    mj.nMrg = 1;
    mj.mgLCols = lcols;
    mj.mgRCols = rcols;
    mj.left = &left;
    mj.right = &right;
    const std::string m = dumped([&] { dmpExNode(&mj, 0, 3); });
    EXPECT_EQ(m, std::string("(00) EX_MJ (@)\n  .nMrg = 1\n  .mgLCols = [0](1,2) \n  .mgRCols = [0](2,3) \n"
                             "  .pred = NULL\n  .MJ Left ex tree  = (@)\n") +
                     kScanAt1 + "----------------\n  .MJ Right ex tree = (@)\n" + kScanAt1 + "----------------\n");

    // A result pool over the merge join; its input follows its block.
    std::uint8_t pairs[] = {1, 1};
    // A result pool uses the scan's structure with another kind; it prints fewer fields and
    // follows exKid.
    ExScan pool{};
    pool.exTyp = EX_RPOOL;
    pool.nProj = 1;
    pool.proj = pairs;
    pool.src = 3;
    pool.exKid = &mj;
    const std::string p = dumped([&] { dmpExNode(&pool, 0, 3); });
    EXPECT_EQ(p.substr(0, p.find("        (01) EX_MJ")),
              "(00) EX_RPOOL (@)\n  .nProj = 1\n  .proj = [0](1,1) \n  .src = 3\n  .exKid = (@)\n----------------\n")
        << p;
}

TEST(DmpExTree, ComplexPredicatePrintsEachSubqueryOneLevelDeeper) {
    ExScan sub1 = tableScan(), sub2 = tableScan();
    // The subquery node takes an array of base pointers, so trees has to live as long as q is
    // dumped.
    ex_t* trees[] = {&sub1, &sub2};
    ExSubq q{};
    q.exTyp = EX_SUBQ;
    q.nSub = 2;
    q.exsubq = trees;
    ExScan scan = tableScan();
    scan.complexpred = &q;
    // These lines print the address without its 0x.
    const std::string out =
        std::regex_replace(dumped([&] { dmpExNode(&scan, 0, 3); }), std::regex("(complexpred|exsubq\\[[0-9]+\\]) = [0-9a-f]+"), "$1 = @");
    // The second .pred line belongs to the subquery node, which prints no heading of its own. Its
    // trees stand inside the scan's block, ahead of the scan's closing dashes. The extra mask
    // leaves "complexpred = NULL" alone, because N is no lower-case hexadecimal digit, so the scan
    // text still matches.
    const std::string want = std::string("  .pred = NULL\n  .complexpred = @\n  .pred = NULL\n  .exsubq[00] = @\n") +
                             kScanAt1 + "  .exsubq[01] = @\n" + kScanAt1 + "----------------\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(DmpExTree, GroupMadAndUnionFieldLines) {
    ExScan scan = tableScan();
    std::uint8_t gcols[] = {1, 2};
    AggEntry agg[1]{};
    // Only the output column is set, which gives (0,3) for the entry.
    agg[0].outColumn = 3;
    ExGroup cell{};
    cell.exTyp = EX_CELL;
    cell.nAgg = 1;
    cell.aggexpr = agg;
    cell.ngCol = 1;
    cell.gproj = gcols;
    cell.src = 2;
    // The flag prints as T for a group node, while the sort node prints its fgDist as the number
    // 1.
    cell.fgDist = 1;
    cell.exKid = &scan;
    const std::string c = dumped([&] { dmpExNode(&cell, 0, 3); });
    EXPECT_EQ(c, std::string("(00) EX_CELL (@)\n  .nAgg = 1\n  .aggexpr[00] = (0,3)\n  .ngCol = 1\n"
                             "  .gproj = [0](1,2) \n  .src = 2\n  .fgDist = T\n  .exKid = (@)\n  .having = NULL\n"
                             "  .complexhaving = NULL\n----------------\n") +
                     kScanAt1);

    // The MAD's sub-blocks sit inside its block, numbered from 1, and it
    // has no closing line.
    ExScan a = tableScan(), b = tableScan();
    // The same two scans serve the MAD node and the union below, so the expected texts differ only
    // in where the children stand.
    ex_t* groups[] = {&a, &b};
    ExMad mad{};
    mad.exTyp = EX_MAD;
    mad.nGrp = 2;
    mad.Group = groups;
    EXPECT_EQ(dumped([&] { dmpExNode(&mad, 0, 3); }),
              std::string("(00) EX_MAD (@)\n  .nGrp = 2\n  ----------------\n  .Group[ 1] = (@)\n") + kScanAt1 +
                  "  ----------------\n  .Group[ 2] = (@)\n" + kScanAt1 + "  .having = NULL\n  .complexhaving = NULL\n");

    // A union's branches follow its block.
    ExUnion u{};
    u.exTyp = EX_UNION;
    u.nUni = 2;
    u.uniAry = groups;
    EXPECT_EQ(dumped([&] { dmpExNode(&u, 0, 3); }),
              std::string("(00) EX_UNION (@)\n  .nUni = 2\n  .uniAry[0] = (@)\n  .uniAry[1] = (@)\n----------------\n") +
                  kScanAt1 + kScanAt1);
}

TEST(DmpExTree, StoredCommandsPrintTheirTextButNeverAPassword) {
    ExScan scan = tableScan();
    char text[] = "SELECT A FROM T";
    ExCommandNode c{};
    c.exTyp = EX_STCMD;
    // Both names are copied at full width without a NUL, 18 and 8 characters. Unlike the cursor
    // name of a delete, they print with their trailing blanks.
    std::memcpy(c.cmdName, "Q1                ", 18);
    std::memcpy(c.cmdOwner, "ALICE   ", 8);
    // The statement's length is kept beside its text and prints as 15 for this one.
    c.szSqlStr = static_cast<std::uint16_t>(std::strlen(text));
    c.sqlStr = text;
    c.nparm = 2;
    c.exKid = &scan;
    EXPECT_EQ(dumped([&] { dmpExTree(&c, 3); }),
              std::string(kOpen) +
                  "(00) EX_STCMD (@)\n  .cmdName  = Q1                \n  .cmdOwner = ALICE   \n  .szSqlStr = 15\n"
                  "  .sqlStr   = SELECT A FROM T\n  .nparm    = 2\n  .exKid = (@)\n----------------\n" +
                  kScanAt1 + kClose);
    // The texts vary the wording, the letter case and the blanks before and between the words;
    // each must have its whole statement replaced by asterisks.
    for (const char* secret : {"GRANT CONNECT TO U1 PW1", "  alter  password 'a' TO 'b'", "PASSWORD 'x'"}) {
        std::string t = secret;
        c.exTyp = EX_EXCMD;
        // The node only borrows the text of t, so it is set afresh in each round and dumped before
        // t goes out of scope.
        c.sqlStr = t.data();
        c.szSqlStr = static_cast<std::uint16_t>(t.size());
        // The scan from the first part is unhooked, which leaves only the command's block in the
        // output.
        c.exKid = nullptr;
        const std::string out = dumped([&] { dmpExNode(&c, 0, 3); });
        EXPECT_NE(out.find("(00) EX_EXCMD (@)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  .sqlStr   = ********\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("PW1"), std::string::npos) << out;
        EXPECT_EQ(out.find("'a'"), std::string::npos) << out;
    }
}

}  // namespace
