// The engine gate and its builders on a real database in a temporary
// Windows directory: the fields each builder writes, the outputs it copies
// back under its condition, the checks that answer without an engine call,
// the bad mark, the released scratch areas, and the start record.
#include "sql/sv/svci.h"
#include "sql/sv/svciint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// The loop over the cases takes this value as proof that a builder did not write an output, so it
// should not be a number the engine hands out.
constexpr std::int32_t kUnset = -77;
const OID kUnsetOid{0xDEAD, 7, 7, 7};

// The outputs a builder may write, preset so that an output left alone shows.
struct Outs {
    std::int32_t v[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
    OID oid = kUnsetOid;
    OID oid2 = kUnsetOid;
    CiTableId tid{kUnsetOid, {7, 7, 7, 7, 7, 7, 7, 7}};
};

enum When { LE99, BELOW10000, ALWAYS };
// Status 908, for example, satisfies BELOW10000 and ALWAYS but not LE99; 99 itself still satisfies
// LE99.
bool holds(When w, int status) {
    return w == ALWAYS || (w == LE99 && status <= 99) || (w == BELOW10000 && status < 10000);
}

// One output: where it went, which field of the block it copies, and when.
struct Out {
    // Both sides are brought to a 64-bit number, so that plain words and whole OIDs can be
    // compared by the same loop.
    std::function<std::int64_t(const Outs&)> got;
    std::function<std::int64_t(const RB&)> field;
    When when;
};
// ver is folded in from bit 56 up, so that it takes part in the comparison along with the rest of
// the OID.
std::int64_t oidKey(const OID& o) { return tuOidKey(o) ^ (std::int64_t{o.ver} << 56); }

struct Case {
    const char* name;
    int code;
    // The call gets the fresh Outs too, because an in/out argument has to be given its starting
    // value before the builder reads it.
    std::function<int(RB*, Outs*)> call;
    std::vector<Out> outs;
    // May be empty (nullptr in the table); the loop then checks only the status, code, busy mark
    // and outputs.
    std::function<void(const RB&)> fields;   // the argument fields as the builder wrote them
};

class CiTest : public ::testing::Test {
protected:
    // As a member, the database is there before SetUp starts the engine on it and goes only after
    // TearDown has shut the engine down.
    TuDb db{"SVCI"};
    RB rb{};
    std::int32_t conId = kUnset;

    void SetUp() override {
        ASSERT_EQ(ciStartForConnect(&rb, "SVCI", "SYSTEM", &conId), 0) << rb.msgText;
        EXPECT_EQ(conId, rb.connId);
        // The database is new, so the start carries the create option; cirollover below carries
        // CI_START_OPEN.
        EXPECT_EQ(rb.iWord1, CI_START_CREATE);
        // The record is the 4 characters of the name, a terminator and 8 characters for the user;
        // SYSTEM has only 6, but the user part has a fixed width.
        EXPECT_EQ(rb.szRec, 4 + 9);
        EXPECT_EQ(rb.pRec, nullptr);   // the name record lived in the builder only
    }
    void TearDown() override {
        // act is set once a start has gone through; a block without it has no engine to shut down.
        if (rb.act != nullptr) {
            EXPECT_EQ(cishut(&rb), 0) << rb.msgText;
        }
    }
};

TEST_F(CiTest, BuildersWriteTheirFieldsAndCopyOutputsUnderTheirCondition) {
    // These buffers are static so that the lambdas without a capture can name them, and so that
    // the pointers the block keeps from one case to the next stay valid.
    static char text[4] = "abc";
    static unsigned char buf[100];
    static char show[CI_SHOW_TEXT];
    static std::uint16_t words[8];
    static unsigned char oids[64];
    const OID some{5, 1, 2, 0};
    const CiTableId tab{some, {1, 2, 3, 4, 5, 6, 7, 8}};

    // v(i) reads output word i and f(member) reads a field of the block through a pointer to
    // member, so that each row of the table can pair an output with its source.
    auto v = [](int i) { return [i](const Outs& o) { return std::int64_t{o.v[i]}; }; };
    auto f = [](std::int32_t RB::*m) { return [m](const RB& r) { return std::int64_t{r.*m}; }; };
    auto oid1 = [](const Outs& o) { return oidKey(o.oid); };
    auto tid = [](const Outs& o) { return oidKey(o.tid.oid); };
    auto rbTab = [](const RB& r) { return oidKey(r.oidTb); };
    auto rbAux = [](const RB& r) { return oidKey(r.oidAux); };
    auto rbRec = [](const RB& r) { return oidKey(r.oidRec); };

    // All cases run in this order on one block and one database, so the savepoint is set before
    // the roll-back to it. Many pass made-up OIDs and scan numbers that the engine may refuse;
    // that does no harm, since the fields and the output conditions are checked for whatever
    // status comes back. Only the show text case demands status 0.
    const std::vector<Case> cases = {
        {"commit", 13, [](RB* r, Outs*) { return ciCommit(r, 1); }, {},
         [](const RB& r) { EXPECT_EQ(r.iWord1, 1); }},
        {"savepoint", 15, [](RB* r, Outs* o) { o->v[0] = 0; return ciSetSavepoint(r, &o->v[0]); },
         {{v(0), f(&RB::iWord2), LE99}}, [](const RB& r) { EXPECT_EQ(r.iWord1, 0); }},
        {"roll back to savepoint", 16, [](RB* r, Outs*) { return ciRollbackToSavepoint(r, 1); }, {},
         [](const RB& r) { EXPECT_EQ(r.iWord1, 1); }},
        {"rollback", 14, [](RB* r, Outs*) { return ciRollback(r); }, {}, nullptr},
        {"checkpoint", 6, [](RB* r, Outs*) { return ciCheckpoint(r); }, {}, nullptr},
        {"show option", 64, [](RB* r, Outs* o) { return cishow(r, 4, &o->v[0], &o->v[1], nullptr); },
         {{v(0), f(&RB::iWord2), ALWAYS}, {v(1), f(&RB::iWord3), ALWAYS}},
         [](const RB& r) { EXPECT_EQ(r.iWord1, 4); }},
        {"show text", 64, [](RB* r, Outs* o) { return cishow(r, 11, &o->v[0], nullptr, show); },
         {{v(0), f(&RB::iWord2), ALWAYS}},
         [](const RB& r) {
             EXPECT_EQ(r.status, 0);
             // SetUp started the database for SYSTEM; the name comes back filled with blanks to 8
             // characters.
             EXPECT_EQ(std::string(show, 8), "SYSTEM  ");
             // The text buffer belongs to the caller, so the block may keep naming it after the
             // call, unlike the builder's own word.
             EXPECT_EQ(r.pRec, show);
             EXPECT_EQ(r.pDh, nullptr);   // the scratch word is gone
             EXPECT_EQ(r.szDh, 2);
         }},
        {"show unknown", 64, [](RB* r, Outs* o) { return cishow(r, 999, &o->v[0], &o->v[1], nullptr); },
         {{v(0), f(&RB::iWord2), ALWAYS}, {v(1), f(&RB::iWord3), ALWAYS}}, nullptr},
        {"set option text", 65, [](RB* r, Outs*) { return ciset(r, 12, 1, 0, text); }, {},
         [](const RB& r) {
             EXPECT_EQ(r.nCol, 1);
             // The length of "abc" without its terminator.
             EXPECT_EQ(r.szRec, 3);
             EXPECT_EQ(r.pRec, text);
             // One column needs one 16-bit directory word, hence 2 bytes.
             EXPECT_EQ(r.szDh, 2);
             EXPECT_EQ(r.pDh, nullptr);   // the builder's own word is not left behind
             EXPECT_EQ(r.iWord2, 1);
         }},
        {"end data backup", 9, [](RB* r, Outs* o) { return ciEndDataBackup(r, &o->v[0], &o->v[1]); },
         {{v(0), f(&RB::iWord3), LE99}, {v(1), f(&RB::scanId), LE99}}, nullptr},
        {"incremental backup", 10,
         [](RB* r, Outs* o) { return ciBeginIncBackup(r, 3, &o->v[0], &o->v[1], &o->v[2], &o->v[3], &o->v[4], &o->v[5]); },
         {{v(0), f(&RB::iWord2), LE99}, {v(2), f(&RB::scanId), LE99}, {v(5), f(&RB::nDone), LE99}}, nullptr},
        {"create tablespace", 17,
         [](RB* r, Outs* o) { return ciCreateTablespace(r, "TS_LONGER_THAN_EIGHTEEN", 0, &o->oid2, &o->oid, &o->v[0], &o->v[1], &o->v[2]); },
         {{oid1, rbAux, LE99}, {v(0), f(&RB::iWord1), LE99}},
         [](const RB& r) {
             // The name has 23 characters and is cut to CI_NAME_MAX, 18.
             EXPECT_EQ(r.szRec, 18);
             EXPECT_EQ(r.nCol, 1);
         }},
        {"alter file", 22, [&](RB* r, Outs* o) { return ciAlterFile(r, &some, 2, &o->v[0], &o->v[1], &o->v[2], &o->v[3]); },
         {{v(0), f(&RB::iWord2), LE99}, {v(3), f(&RB::nDone), LE99}},
         [&](const RB& r) {
             // The OID of the object to change travels in oidAux, the same field in which other
             // builders receive the OID of a new object.
             EXPECT_EQ(oidKey(r.oidAux), oidKey(some));
             EXPECT_EQ(r.iWord1, 2);
         }},
        {"create table", 24,
         [&](RB* r, Outs* o) { return ciCreateTable(r, &some, 3, 0, 0, 0, 0, &o->tid, buf); }, {{tid, rbTab, LE99}},
         [](const RB& r) {
             EXPECT_EQ(r.szCol, 32);
             EXPECT_EQ(r.nCol, 3);
         }},
        {"create index", 29,
         [&](RB* r, Outs* o) {
             // The table id is read as well as written, so it must hold a real value before the
             // call.
             o->tid = tab;
             return ciCreateIndex(r, &o->tid, 1, 2, buf, 0, &o->oid);
         },
         {{oid1, rbAux, LE99}},
         [&](const RB& r) {
             // One byte for each of the 2 columns, while directories and width lists count 2 bytes
             // a column.
             EXPECT_EQ(r.szCol, 2);
             EXPECT_EQ(std::memcmp(r.verTb, tab.ver, 8), 0);
         }},
        {"open scan one row", 35,
         [&](RB* r, Outs* o) {
             // A record count of -1 opens the scan and asks for one row at once. The null
             // directory makes the builder supply a scratch one, and the null column list comes
             // with a size of 99 that must not survive.
             return ciOpenScan(r, 21, &tab, nullptr, words, nullptr, oids, buf, sizeof buf, -1, 3, nullptr, 99,
                               nullptr, 0, 0, &o->v[0], &o->v[1]);
         },
         {{v(0), f(&RB::scanId), BELOW10000}, {v(1), f(&RB::nDone), BELOW10000}},
         [](const RB& r) {
             // 3 columns at 2 bytes; the widths are given once, however many rows are asked for.
             EXPECT_EQ(r.szPr, 6);
             EXPECT_EQ(r.szDh, 6);      // one row: the absolute value of -1
             // One 8-byte OID for the one row.
             EXPECT_EQ(r.szOid, 8);
             EXPECT_EQ(r.szCol, 0);     // no column list given: its size is not kept
             EXPECT_EQ(r.pDh, nullptr); // the scratch directory is released
             EXPECT_EQ(r.iWord3, 0);
         }},
        {"fetch", 41,
         [](RB* r, Outs* o) { return ciFetch(r, 12345, nullptr, nullptr, buf, sizeof buf, 3, 2, nullptr, &o->v[0]); },
         {{v(0), f(&RB::nDone), BELOW10000}},
         [](const RB& r) {
             // 3 rows of 2 columns at 2 bytes a word make 12. No directory was passed, so the size
             // belongs to a scratch one, and pDh is null again afterwards.
             EXPECT_EQ(r.szDh, 12);
             EXPECT_EQ(r.pDh, nullptr);
             // No scan has this number; the field is checked whether or not the engine accepts it.
             EXPECT_EQ(r.scanId, 12345);
         }},
        {"fetch ex", 41,
         [](RB* r, Outs* o) { return ciFetchEx(r, 12345, words, oids, buf, sizeof buf, 2, 2, words, 3, 4, &o->v[0]); },
         {{v(0), f(&RB::nDone), BELOW10000}},
         [](const RB& r) {
             // 2 rows of 2 columns at 2 bytes give 8 for the directory. The OIDs take 2 times 8,
             // and the widths, given once for all rows, take 4.
             EXPECT_EQ(r.szDh, 8);
             EXPECT_EQ(r.szOid, 16);
             EXPECT_EQ(r.szPr, 4);
             EXPECT_EQ(r.iWord2, 3);
             EXPECT_EQ(r.iWord3, 4);
         }},
        {"insert", 43,
         [&](RB* r, Outs* o) { return ciInsertRow(r, &tab, nullptr, words, words, nullptr, buf, 10, 1, 2, buf, &o->oid); },
         {{oid1, rbRec, LE99}},
         [](const RB& r) {
             // A column list is given here, so its size is kept, one byte a column; in the scan
             // case above a missing list gave 0.
             EXPECT_EQ(r.szCol, 2);
             EXPECT_EQ(r.szDh, 4);
             // No OID buffer was passed, so its size is 0 and not 8.
             EXPECT_EQ(r.szOid, 0);
         }},
        // Without a condition the engine serves the delete as a truncate (23).
        {"delete by scan", 23,
         [&](RB* r, Outs* o) { return ciDeleteByScan(r, &tab, &some, nullptr, 0, 0, &o->v[0]); },
         {{v(0), f(&RB::nDone), LE99}}, nullptr},
        {"sort", 47, [&](RB* r, Outs* o) { return ciSort(r, &some, 99, 0, 0, 4, buf, nullptr, &o->tid); },
         {{tid, rbTab, LE99}}, [](const RB& r) { EXPECT_EQ(r.iRec, 0); }},
        {"get long value", 48,
         [&](RB* r, Outs* o) {
             // The handle goes in as 5 and is replaced only at status 99 or below; after a failure
             // the loop accepts the 5 for code 48.
             o->v[2] = 5;
             return ciGetBb(r, &tab, &some, 0, &o->v[0], sizeof buf, buf, 4, &o->v[2], &o->v[1]);
         },
         {{v(0), f(&RB::szUsed), ALWAYS}, {v(1), f(&RB::iWord1), ALWAYS}, {v(2), f(&RB::iWord3), LE99}},
         [](const RB& r) { EXPECT_EQ(r.szRec, static_cast<int>(sizeof buf)); }},
        {"put long value", 49,
         [&](RB* r, Outs* o) {
             // Both the OID and the word go in and come out. The OID is copied back whatever the
             // status, the word only up to 99, so the loop accepts a remaining 3 for code 49.
             o->oid = some;
             o->v[0] = 3;
             return ciPutBb(r, &tab, &o->oid, 4, buf, 1, &o->v[0]);
         },
         {{oid1, rbRec, ALWAYS}, {v(0), f(&RB::iWord2), LE99}}, nullptr},
        {"append long value", 51,
         [&](RB* r, Outs* o) {
             // The OID must name a value before the call. The length output is compared with
             // errLine, and like the OID it is written even when the request fails.
             o->oid = some;
             return ciAppendBb(r, &tab, &o->oid, 1, 4, buf, &o->v[0], &o->v[1]);
         },
         {{oid1, rbRec, ALWAYS}, {v(0), f(&RB::errLine), ALWAYS}}, nullptr},
        {"copy long value", 54, [&](RB* r, Outs* o) { return ciCopyBb(r, &tab, &some, &o->oid); },
         {{oid1, rbAux, ALWAYS}}, nullptr},
        {"free long-value control", 55, [](RB* r, Outs*) { return ciFreeBbCb(r, 4711, 3); }, {},
         [](const RB& r) {
             EXPECT_EQ(r.iWord1, 4711);
             EXPECT_EQ(r.iWord2, 3);
         }},
        {"rename file object", 56, [](RB* r, Outs*) { return ciRenameFileObj(r, "OLD", "NEWNAME"); }, {},
         [](const RB& r) {
             // Both names are counted with their terminators, 3 + 1 and 7 + 1. The old name uses
             // the column-list fields and the new one the record fields.
             EXPECT_EQ(r.szCol, 4);
             EXPECT_EQ(r.szRec, 8);
         }},
        {"update by scan", 57,
         [&](RB* r, Outs* o) {
             return ciUpdateByScan(r, &tab, &some, words, words, buf, 8, 3, buf, nullptr, 0, 0, 0, &o->v[0]);
         },
         {{v(0), f(&RB::nDone), LE99}},
         [](const RB& r) {
             // 3 columns at 2 bytes for the widths, and the same for the directory of the single
             // record of new values.
             EXPECT_EQ(r.szPr, 6);
             EXPECT_EQ(r.szDh, 6);
             // This request's column list takes 2 bytes a column, 6 for 3, where ciUpdateRow
             // counts one byte a column.
             EXPECT_EQ(r.szCol, 6);
             EXPECT_EQ(r.iRec, 1);
         }},
        {"tablespace space", 59, [&](RB* r, Outs* o) { return ciTsSpace(r, &some, o->v); },
         {{v(0), f(&RB::nCol), LE99}, {v(4), f(&RB::iWord2), LE99}}, nullptr},
        {"begin backup", 8, [](RB* r, Outs*) { return ciBeginBackup(r); }, {}, nullptr},
        {"end journal backup", 7, [](RB* r, Outs*) { return ciEndJournalBackup(r); }, {}, nullptr},
        {"end backup", 11, [](RB* r, Outs*) { return ciEndBackup(r); }, {}, nullptr},
        {"roll-over", 3, [](RB* r, Outs* o) { return cirollover(r, "SVCI", 0, buf, 1, &o->v[0]); },
         {{v(0), f(&RB::scanId), LE99}},
         [](const RB& r) {
             // The 4 characters of the database name; no terminator is counted here, unlike in the
             // rename request.
             EXPECT_EQ(r.szRec, 4);
             EXPECT_EQ(r.szCol, CI_ROLLOVER_AUX);
             EXPECT_EQ(r.iWord1, CI_START_OPEN);
             // No column count belongs to this request, so the value of an earlier case must not
             // show.
             EXPECT_EQ(r.nCol, 0);
         }},
        {"drop tablespace", 18, [&](RB* r, Outs*) { return ciDropTablespace(r, &some); }, {},
         [&](const RB& r) { EXPECT_EQ(std::memcmp(r.oidNew, &some, 8), 0); }},
        {"alter tablespace", 19, [&](RB* r, Outs* o) { return ciAlterTablespace(r, &some, &o->v[0], &o->v[1], &o->v[2]); },
         {{v(0), f(&RB::iWord1), LE99}, {v(2), f(&RB::iWord3), LE99}}, nullptr},
        {"add file", 21,
         [&](RB* r, Outs* o) {
             // Five words and an OID come back. The name F1 is sent with its bare length, 2.
             return ciAddFile(r, &some, "F1", 2, &o->oid, &o->v[0], &o->v[1], &o->v[2], &o->v[3], &o->v[4]);
         },
         {{oid1, rbAux, LE99}, {v(3), f(&RB::iRec), LE99}, {v(4), f(&RB::nDone), LE99}},
         [](const RB& r) { EXPECT_EQ(r.szRec, 2); }},
        {"truncate table", 23, [&](RB* r, Outs*) { return ciTruncateTable(r, &tab); }, {},
         [&](const RB& r) { EXPECT_EQ(std::memcmp(r.verTb, tab.ver, 8), 0); }},
        {"drop table", 25, [&](RB* r, Outs*) { return ciDropTable(r, &tab); }, {}, nullptr},
        {"add column", 26,
         [&](RB* r, Outs* o) {
             // The id goes in filled, since the builder reads it first. If the request fails it
             // stays as given, which the loop accepts as the key of some.
             o->tid = tab;
             return ciAddColumn(r, 4, 5, &o->tid, 6, 7);
         },
         {{tid, rbTab, LE99}},
         [](const RB& r) {
             // The four words have different values, 4 to 7, so that two swapped arguments would
             // show.
             EXPECT_EQ(r.iWord2, 4);
             EXPECT_EQ(r.iRec, 7);
         }},
        {"alter table", 27, [&](RB* r, Outs*) { return ciAlterTable(r, &tab, 1, 2); }, {},
         [](const RB& r) { EXPECT_EQ(r.iWord2, 2); }},
        {"lock table", 28, [&](RB* r, Outs*) { return ciLockTable(r, &tab, 1, 0); }, {}, nullptr},
        {"drop index", 30,
         [&](RB* r, Outs* o) {
             o->tid = tab;
             return ciDropIndex(r, &o->tid, &some);
         },
         {{tid, rbTab, LE99}}, nullptr},
        {"rebuild index", 32,
         [&](RB* r, Outs* o) {
             o->tid = tab;
             return ciRebuildIndex(r, &o->tid, &some, 1);
         },
         {{tid, rbTab, LE99}}, nullptr},
        {"create foreign key", 33, [&](RB* r, Outs* o) { return ciCreateForeignKey(r, &tab, 2, buf, &some, 0, &o->oid); },
         {{oid1, rbAux, LE99}}, [](const RB& r) { EXPECT_EQ(r.szCol, 2); }},
        {"drop foreign key", 34, [&](RB* r, Outs*) { return ciDropForeignKey(r, &tab, &some); }, {}, nullptr},
        {"read by row id", 39,
         [&](RB* r, Outs*) { return ciReadByOid(r, &tab, words, nullptr, oids, buf, sizeof buf, 2, 3, nullptr, 0, 0); },
         {},
         [](const RB& r) {
             // 2 rows of 3 columns at 2 bytes make 12; the directory was left to the builder, so
             // its pointer is gone again. The two row OIDs take 16.
             EXPECT_EQ(r.szDh, 12);
             EXPECT_EQ(r.pDh, nullptr);
             EXPECT_EQ(r.szOid, 16);
         }},
        {"close scan", 42, [](RB* r, Outs*) { return ciCloseScan(r, 777); }, {},
         [](const RB& r) { EXPECT_EQ(r.scanId, 777); }},
        {"update row", 44,
         [&](RB* r, Outs*) { return ciUpdateRow(r, &tab, words, words, oids, buf, 12, 1, 3, buf); }, {},
         [](const RB& r) {
             // One byte for each of the 3 columns, and one OID because a single row is updated.
             EXPECT_EQ(r.szCol, 3);
             EXPECT_EQ(r.szOid, 8);
         }},
        {"delete by row id", 45, [&](RB* r, Outs*) { return ciDeleteByOid(r, &tab, oids, 3); }, {},
         [](const RB& r) {
             // 3 OIDs of 8 bytes.
             EXPECT_EQ(r.szOid, 24);
             // A delete describes no columns, so the directory size of an earlier case must have
             // been cleared.
             EXPECT_EQ(r.szDh, 0);
         }},
        {"delete long value", 50, [&](RB* r, Outs*) { return ciDeleteBb(r, &tab, &some); }, {},
         [&](const RB& r) { EXPECT_EQ(oidKey(r.oidRec), oidKey(some)); }},
        {"seek long value", 52,
         [&](RB* r, Outs* o) {
             o->v[0] = kUnset;
             return ciSeekBb(r, &some, 10, 1, &o->v[0]);
         },
         {{v(0), f(&RB::iWord3), LE99}}, [](const RB& r) { EXPECT_EQ(r.iWord2, 10); }},
        {"add reference", 53, [&](RB* r, Outs*) { return ciAddRefBb(r, &tab, &some); }, {}, nullptr},
        {"mark scan", 58, [](RB* r, Outs*) { return ciMarkScan(r, 778, 2); }, {},
         [](const RB& r) {
             EXPECT_EQ(r.scanId, 778);
             // The loop put 99 there just before the call, which shows that this builder leaves
             // the argument fields as it finds them.
             EXPECT_EQ(r.szCol, 99);   // no clearing for this request
         }},
        {"table statistics", 60, [&](RB* r, Outs* o) { return ciUpdateTableStats(r, &tab, 50, o->v); },
         {{v(0), f(&RB::iWord1), LE99}, {v(2), f(&RB::iWord3), LE99}},
         [](const RB& r) { EXPECT_EQ(r.nCol, 50); }},
        {"index statistics", 61, [&](RB* r, Outs* o) { return ciUpdateIndexStats(r, &some, 50, 4, o->v); },
         {{v(3), f(&RB::nCol), LE99}, {v(5), f(&RB::nDone), LE99}}, nullptr},
        {"column statistics", 62,
         [&](RB* r, Outs*) { return ciUpdateColumnStats(r, &tab, 50, 2, buf, nullptr, buf, sizeof buf); }, {},
         [](const RB& r) {
             // 8 bytes for each of the 2 analysed columns, in a scratch directory because none was
             // passed.
             EXPECT_EQ(r.szDh, 16);
             EXPECT_EQ(r.pDh, nullptr);
             EXPECT_EQ(r.szCol, 2);
             // nCol is twice the number of analysed columns, while szCol counts each of them once.
             EXPECT_EQ(r.nCol, 4);
         }},
        {"check", 63, [&](RB* r, Outs* o) { return ciCheckDb(r, &tab, 0, buf, sizeof buf, 0, &o->v[0], 0); },
         {{v(0), f(&RB::nDone), ALWAYS}},
         [](const RB& r) {
             // Only whole findings count: three take 84 of the 100 bytes and the last 16 stay
             // unused.
             EXPECT_EQ(r.iRec, 3);   // 100 / 28
             EXPECT_EQ(r.nCol, 7);
             // 7 columns at 2 bytes a width; the width list is the builder's own, so its pointer
             // is dropped after the call.
             EXPECT_EQ(r.szPr, 14);
             EXPECT_EQ(r.pPr, nullptr);
         }},
        {"check 2", 67, [&](RB* r, Outs* o) { return ciCheckDb2(r, &tab, 0, buf, 56, 0, &o->v[0]); },
         {{v(0), f(&RB::nDone), ALWAYS}}, [](const RB& r) { EXPECT_EQ(r.iRec, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments of an earlier request never reach this one.
        rb.pCol = buf;
        // The stale pointer and size stand for an earlier request. A builder that takes no column
        // list has to replace them, and ciMarkScan is the one case that expects the 99 to stay.
        rb.szCol = 99;
        rb.szUsed = 99;
        // A new set for each case, so that an output written by one cannot pass for an output of
        // the next.
        Outs o;
        const int st = c.call(&rb, &o);
        // The return value and the status in the block must agree, whichever way the request
        // ended.
        EXPECT_EQ(st, rb.status);
        EXPECT_EQ(rb.code, c.code);
        // The block must be free again even after a refused request, or the next builder would
        // wait for it.
        EXPECT_EQ(rb.busy, 0);
        if (c.fields) c.fields(rb);
        for (const Out& out : c.outs) {
            // At status 99 an LE99 output has to equal its field; at 100 it has to hold its preset
            // instead. The accepted presets are the unset marks and the starting values that the
            // cases give their in/out arguments: 0 for the savepoint, 5 and 3 for the long values,
            // and some for an OID.
            if (holds(out.when, st))
                EXPECT_EQ(out.got(o), out.field(rb)) << "status " << st;
            else
                EXPECT_TRUE(out.got(o) == kUnset || out.got(o) == oidKey(kUnsetOid) ||
                            (c.code == 15 && out.got(o) == 0) || (c.code == 48 && out.got(o) == 5) ||
                            (c.code == 49 && out.got(o) == 3) || out.got(o) == oidKey(some))   // in/out values stay
                    << "status " << st;
        }
    }
}

// The checks answer before any engine call: on a block without a connection
// an engine call would answer 908.
TEST(CiChecks, AnswerWithoutAnEngineCall) {
    RB rb{};
    // The mark must be right, or the gate would answer 801 and hide which check refused the call.
    // With no connection behind the block, a request that does reach the engine shows as
    // ERR_NOT_CONN.
    rb.mark = RB_MARK;
    // Six words, the most that a builder here may write (ciUpdateIndexStats).
    std::int32_t out[6] = {};
    unsigned char buf[64];
    const CiTableId t{};
    const OID o{};
    // Some cases break several rules at once to fix the order of the checks: with percent 0,
    // buffers 0 and no output, the index statistics complain of the percent; with count 0 and
    // percent 0, the column statistics complain of the count. The last two cases pass their checks
    // and go on to the engine, which shows that the others stopped earlier.
    const struct {
        const char* name;
        std::function<int()> call;
        int want;
    } cases[] = {
        {"table stats percent 0", [&] { return ciUpdateTableStats(&rb, &t, 0, out); }, ERR_INV_SAMPLE},
        {"table stats percent 101", [&] { return ciUpdateTableStats(&rb, &t, 101, out); }, ERR_INV_SAMPLE},
        {"table stats no output", [&] { return ciUpdateTableStats(&rb, &t, 50, nullptr); }, ERR_ST_INV_PAR},
        {"index stats buffers 0", [&] { return ciUpdateIndexStats(&rb, &o, 50, 0, out); }, ERR_INV_NBUF},
        {"index stats percent first", [&] { return ciUpdateIndexStats(&rb, &o, 0, 0, nullptr); }, ERR_INV_SAMPLE},
        {"index stats no output", [&] { return ciUpdateIndexStats(&rb, &o, 50, 1, nullptr); }, ERR_ST_INV_PAR},
        {"column stats count 0", [&] { return ciUpdateColumnStats(&rb, &t, 0, 0, nullptr, nullptr, nullptr, 0); }, ERR_INV_NCOL},
        {"column stats percent", [&] { return ciUpdateColumnStats(&rb, &t, 0, 2, nullptr, nullptr, buf, 8); }, ERR_INV_SAMPLE},
        {"column stats no record", [&] { return ciUpdateColumnStats(&rb, &t, 10, 2, nullptr, nullptr, nullptr, 0); }, ERR_ST_INV_PAR},
        {"space no output", [&] { return ciTsSpace(&rb, &o, nullptr); }, ERR_ST_INV_PAR},
        {"check no buffer", [&] { return ciCheckDb(&rb, &t, 0, nullptr, 10, 0, out, 0); }, ERR_CC_INV_PAR},
        {"check empty buffer", [&] { return ciCheckDb(&rb, &t, 0, buf, 0, 0, out, 0); }, ERR_CC_INV_PAR},
        {"check no table", [&] { return ciCheckDb2(&rb, nullptr, 0, buf, 28, 0, out); }, ERR_CC_INV_PAR},
        {"an engine call", [&] { return ciCommit(&rb, 0); }, ERR_NOT_CONN},
        {"column stats with scratch", [&] { return ciUpdateColumnStats(&rb, &t, 10, 2, nullptr, nullptr, buf, 8); }, ERR_NOT_CONN},
    };
    // The order matters: the column statistics case with the scratch directory runs last, and the
    // two checks after the loop look at the fields it leaves.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.want) << c.name;
        // A refusal by a check is left in the block as well, just like an engine status.
        EXPECT_EQ(rb.status, c.want) << c.name;
    }
    EXPECT_EQ(rb.szDh, 16);   // 8 per column analysed, in a directory the builder released
    EXPECT_EQ(rb.pDh, nullptr);
}

TEST(CiGate, ABadMarkStopsEveryBuilderBeforeTheEngine) {
    RB rb{};
    rb.mark = 0x52420100;   // another block version is no request block here
    EXPECT_EQ(ciCall(&rb), -1);
    EXPECT_EQ(rb.status, ERR_INV_RB_MARK);
    // The arguments are usable ones, so that the mark is the only thing that can be refused.
    std::int32_t n = 0;
    unsigned char buf[32];
    const CiTableId t{};
    const std::function<int()> calls[] = {
        [&] { return cishut(&rb); },
        [&] { return ciCommit(&rb, 0); },
        [&] { return ciFetch(&rb, 1, nullptr, nullptr, buf, 32, 2, 2, nullptr, &n); },
        [&] { return ciCheckDb(&rb, &t, 0, buf, 32, 0, &n, 0); },
        [&] { return cishow(&rb, 1, &n, &n, nullptr); },
        [&] { return ciset(&rb, 1, 0, 0, nullptr); },
        [&] { return ciMarkScan(&rb, 1, 0); },
        [&] { return ciFreeBbCb(&rb, 1, 3); },
    };
    for (const auto& c : calls) {
        // Set back each time, so that the 801 must come from this call and not from the one
        // before.
        rb.status = 0;
        EXPECT_EQ(c(), ERR_INV_RB_MARK);
        // Nothing was attached to the block, so the engine never saw it.
        EXPECT_EQ(rb.act, nullptr);
    }
    // Resetting does not pass through the gate: it works on a block with a bad mark and clears the
    // 801 that the last call left.
    EXPECT_EQ(ciResetRb(&rb), 0);
    EXPECT_EQ(rb.status, 0);
}

// After the call the fields that name a builder's own areas (none, one or
// two of them) are cleared and every other field keeps what it names.
TEST(CiGate, TheBuildersOwnAreasAreForgottenAfterTheCall) {
    // Only the addresses matter; the bytes are never read.
    unsigned char a[4], b[4], c[4];
    // Four choices in five nested loops give 1024 blocks, among them those where both own areas
    // are the same, where neither is given, and where one area is named by several fields.
    void* const names[] = {nullptr, a, b, c};
    int cleared = 0;
    for (void* own1 : names)
        for (void* own2 : names)
            for (void* dh : names)
                for (void* rec : names)
                    for (void* pr : names) {
                        RB rb{};
                        rb.mark = 0x52420100;   // no engine behind the call
                        rb.pDh = dh;
                        rb.pRec = rec;
                        rb.pPr = pr;
                        // These three fields name a, b and c in every round, so often an area that
                        // is also passed as own. They must keep their value all the same: only
                        // pDh, pRec and pPr are cleared.
                        rb.pOid = a;
                        rb.pCol = b;
                        rb.pPred = c;
                        ciCallForgetting(&rb, own1, own2);
                        // Gives the value expected after the call and counts the clearings. With
                        // own1 = a and own2 = null, a field naming a becomes null, one naming b
                        // stays, and a null field is null either way without being counted.
                        auto kept = [&](void* field) {
                            const bool own = field != nullptr && (field == own1 || field == own2);
                            cleared += own ? 1 : 0;
                            return own ? nullptr : field;
                        };
                        EXPECT_EQ(rb.pDh, kept(dh));
                        EXPECT_EQ(rb.pRec, kept(rec));
                        EXPECT_EQ(rb.pPr, kept(pr));
                        EXPECT_EQ(rb.pOid, static_cast<void*>(a));
                        EXPECT_EQ(rb.pCol, static_cast<void*>(b));
                        EXPECT_EQ(rb.pPred, static_cast<void*>(c));
                        // Clearing the fields must not disturb the status that the gate has set.
                        EXPECT_EQ(rb.status, ERR_INV_RB_MARK);
                    }
    // Guards the test itself: had no combination called for a clearing, the comparisons above
    // would prove nothing.
    EXPECT_GT(cleared, 0);
}

// A builder waits while another request holds the block.
TEST(CiGate, ABuilderWaitsForABusyBlock) {
    RB rb{};
    rb.mark = RB_MARK;
    // A code that no builder sends, so that an early overwrite by the commit, which writes 13,
    // would be noticed.
    rb.code = 999;
    rb.busy = 1;
    int seen = 0;
    // The other holder looks at the code after 30 ms and only then frees the block. If the commit
    // below did not wait, it would find 13 there in place of 999.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        seen = *static_cast<volatile std::int32_t*>(&rb.code);
        *static_cast<volatile std::uint8_t*>(&rb.busy) = 0;
    });
    ciCommit(&rb, 0);
    // seen is written by the other thread, so it may be read only after the join.
    other.join();
    EXPECT_EQ(seen, 999);
    EXPECT_EQ(rb.code, 13);
    // Once the block was free the commit went on to the engine, which answers that there is no
    // connection.
    EXPECT_EQ(rb.status, ERR_NOT_CONN);
}

// Names longer than the record are cut: the engine reads 18 characters of
// the database, its terminator and 8 of the user, and nothing beyond.
TEST(CiStart, LongNamesAreCutToTheRecord) {
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The database is set up under the first 18 letters, A to R, because that is the name the
    // engine gets from the cut record.
    TuDb db{longName.substr(0, 18)};
    RB rb{};
    std::int32_t con = kUnset;
    ASSERT_EQ(ciStartForConnect(&rb, longName.c_str(), "LONGUSERNAME", &con), 0) << rb.msgText;
    // 18 characters, the terminator and 8 for the user. The whole name would have made it 26 + 9.
    EXPECT_EQ(rb.szRec, 18 + 9);
    std::int32_t o2 = 0;
    char user[CI_SHOW_TEXT] = {};
    EXPECT_EQ(cishow(&rb, 11, &o2, nullptr, user), 0);
    // LONGUSERNAME has 12 characters, of which the record carries the first 8.
    EXPECT_EQ(std::string(user, 8), "LONGUSER");
    // The engine serves one connection at a time: a second connect is
    // refused (909), and its connection number is not handed out.
    std::int32_t con2 = kUnset;
    RB second{};
    EXPECT_EQ(ciConnect(&second, longName.c_str(), "ME", &con2), ERR_CON_EXIST) << second.msgText;
    EXPECT_EQ(second.szRec, 27);
    // second started out zeroed, so the connect builder itself gives the block its mark, even when
    // the engine then refuses the connection.
    EXPECT_EQ(second.mark, RB_MARK);
    EXPECT_EQ(con2, kUnset);
    // The refused connect left no connection to end. The number passed is still written to the
    // block, as the next check shows.
    EXPECT_EQ(ciDisconnect(&second, 4711), ERR_NOT_CONN);
    EXPECT_EQ(second.connId, 4711);
    EXPECT_EQ(second.code, 4);
    EXPECT_EQ(cishut(&rb), 0);
    // The engine start record of a name that is not configured fails, and
    // the output is left alone.
    RB third{};
    std::int32_t con3 = kUnset;
    EXPECT_GT(cistart(&third, "NOSUCHDB", "ME", &con3, 0, nullptr), 99);
    EXPECT_EQ(con3, kUnset);
}

// A created database shut down and started again.
TEST(CiStart, StartAfterShutdown) {
    TuDb db{"SVRE"};
    RB rb{};
    // The connection number is not wanted here, so the output is null, which the builder accepts.
    ASSERT_EQ(ciStartForConnect(&rb, "SVRE", "SYSTEM", nullptr), 0) << rb.msgText;
    ASSERT_EQ(cishut(&rb), 0) << rb.msgText;
    std::int32_t con = kUnset, scan = kUnset;
    rb.pCol = &con;   // left by some earlier request
    ASSERT_EQ(cistart(&rb, "SVRE", "ADMIN", &con, 0, &scan), 0) << rb.msgText;
    EXPECT_EQ(rb.putDepth, 0);
    // The start clears the argument fields, so the pointer left above does not reach the engine.
    EXPECT_EQ(rb.pCol, nullptr);
    EXPECT_EQ(con, rb.connId);
    EXPECT_EQ(scan, rb.scanId);
    EXPECT_NE(rb.act, nullptr);
    char user[CI_SHOW_TEXT] = {};
    EXPECT_EQ(cishow(&rb, 11, nullptr, nullptr, user), 0);
    // The user is the one given to this start, not the SYSTEM of the first.
    EXPECT_EQ(std::string(user, 8), "ADMIN   ");
    EXPECT_EQ(cishut(&rb), 0);
}

// The connect builder reads the database's character-set code before it
// calls the engine.
TEST(CiStart, ConnectReadsTheCharacterSetCode) {
    TuDb db{"SVLC", "DB_LCODE = 0"};
    RB rb{};
    ASSERT_EQ(ciStartForConnect(&rb, "SVLC", "SYSTEM", nullptr), 0) << rb.msgText;
    // Set to something other than the configured 0, so that the value read by the connect can be
    // told from the one already there.
    utSetCharSetCode(1);
    RB c{};
    std::int32_t id = kUnset;
    // The connect is refused because rb holds the connection, yet the code has changed by then: it
    // is read before the engine is called.
    EXPECT_EQ(ciConnect(&c, "SVLC", "U", &id), ERR_CON_EXIST);
    EXPECT_EQ(utCharSetCode(), 0);
    EXPECT_EQ(id, kUnset);
    // A section that is missing leaves the default, 1.
    RB d{};
    EXPECT_GT(ciConnect(&d, "NOSECTION", "U", &id), 99);
    // The code was 0 after the connect above, so the 1 shows that the default was put in place and
    // the old value not just kept.
    EXPECT_EQ(utCharSetCode(), 1);
    EXPECT_EQ(cishut(&rb), 0);
    // The code outlives this test, so it is left at the default for the tests that follow.
    utSetCharSetCode(1);
}

// The sort passes the addresses of two array entries, and the entries are pointers themselves, so
// two steps lead to the value. The difference cannot overflow, as the values lie between 0 and 16.
int byValue(const void* a, const void* b) {
    const int x = **static_cast<int* const*>(a);
    const int y = **static_cast<int* const*>(b);
    return x - y;
}
// Here the sort passes the addresses of the records themselves, so one step is enough.
int byRecord(const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); }

TEST(SvShellSort, PointersAndDownwardRecords) {
    // The sizes cover nothing to sort, a single entry, one pair and longer runs.
    for (int n : {0, 1, 2, 5, 13, 40}) {
        std::vector<int> vals(static_cast<std::size_t>(n));
        // Gives 11, 14, 0, 3 and so on. The first 17 values all differ, so only the run of 40
        // contains duplicates.
        for (int i = 0; i < n; ++i) vals[static_cast<std::size_t>(i)] = (i * 37 + 11) % 17;
        std::vector<void*> ptrs;
        for (int& x : vals) ptrs.push_back(&x);
        // Only the pointers change places; vals keeps its order, so the copy made from it below is
        // still unsorted.
        svShellSort(ptrs.data(), n, 4, byValue);
        for (int i = 1; i < n; ++i) EXPECT_LE(*static_cast<int*>(ptrs[i - 1]), *static_cast<int*>(ptrs[i]));

        // Records run downward from the last element of the array.
        std::vector<int> recs = vals;
        // The base is the record with the highest address: for n = 5 record 0 is recs[4] and
        // record 4 is recs[0]. An empty array has no last element to point at, hence the test.
        if (n > 0) svShellSortRecords(&recs[static_cast<std::size_t>(n - 1)], n, sizeof(int), byRecord);
        // Ascending order of the records means falling values with a rising index, so the smallest
        // ends up in recs[n - 1]. Equal neighbours are allowed because of the duplicates.
        for (int i = n - 1; i > 0; --i) EXPECT_LE(recs[static_cast<std::size_t>(i)], recs[static_cast<std::size_t>(i - 1)]);
    }
}

}  // namespace
