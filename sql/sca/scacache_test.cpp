// The session's table-descriptor cache over catalog rows written through the
// engine: hits across statements, synonyms, and what a commit, a roll-back
// and a roll-back to a savepoint keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sca/scadescfx_test.h"
#include "ut/src/uterrno.h"

namespace {

class Cache : public ScaDescTest {
protected:
    void SetUp() override {
        ScaDescTest::SetUp();
        std::memcpy(session.userName, "ALICE   ", 8);
        for (const char* n : {"T1", "T2", "T3", "T4", "T5"}) {
            Table t;
            t.name = n;
            t.cols = {{"A"}, {"B"}};
            addTableRows(t);
        }
        ASSERT_EQ(commit(), 0);
    }
    TableDesc* get(const char* name) {
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGet(&session, "ALICE", name, &d), 0) << name << " " << where();
        return d;
    }
    bool cached(const char* name) {
        TableDesc* d = nullptr;
        return tdcFind(&session, "ALICE", name, &d, nullptr) == 0;
    }
    // The server's side of a commit.
    void commitCache() {
        tdcTouch(&session, reinterpret_cast<const void*>(TDC_TRAN_MARK));
        EXPECT_EQ(tdcClearMarks(&session), 0);
    }
    // A temporary table's descriptor: cache rows only.
    TableDesc* temp(const char* name) {
        HeapCmdList* key = nullptr;
        void* mem = nullptr;
        EXPECT_EQ(utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(TableDesc), &mem, &key), 0);
        auto* d = static_cast<TableDesc*>(mem);
        d->memKey = key;
        std::memset(d->tbRow + SCA_TBR_NAME, ' ', SCA_NAME_LEN);
        std::memcpy(d->tbRow + SCA_TBR_NAME, name, std::strlen(name));
        std::memcpy(d->tbRow + SCA_TBR_OWNER, "ALICE   ", 8);
        d->tbRow[SCA_TBR_LOCKMODE] = SCA_LOCK_TEMP;
        EXPECT_EQ(tdcInsert(&session, d), 0);
        return d;
    }
    // The cache's nodes from the front: 'D' descriptor, 'X' transaction
    // mark, 'S' savepoint mark; and the list's links agree both ways.
    std::string shape() {
        std::string s;
        TdcNode* head = session.tdcHead;
        for (TdcNode* n = head->next; n != head; n = n->next) {
            EXPECT_EQ(n->next->prev, n);
            if (n == session.tdcTranMark) s += 'X';
            else s += *static_cast<std::uint32_t*>(n->value) == 0 ? 'D' : 'S';
        }
        return s;
    }
};

TEST_F(Cache, ADescriptorIsReadOnceAndServesLaterStatements) {
    TableDesc* d = get("T1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cacheWord, 0u);
    // The catalog row goes; the cached descriptor still answers, with no
    // catalog read.
    ASSERT_EQ(scaDeleteSysRow(&session, SCA_SYSTABLE, d->rowId), 0) << where();
    HeapCmdList* stmt = nullptr;
    void* mem = nullptr;
    ASSERT_EQ(utHeapAlloc(heap, HEAP_LVL_CMD, 64, &mem, &stmt), 0);
    ASSERT_EQ(utHeapFree(heap, HEAP_LVL_CMD, &stmt), 0);   // a statement's own memory comes and goes
    EXPECT_EQ(get("T1"), d);
    TableDesc* again = nullptr;
    EXPECT_EQ(tdcGetExact(&session, "ALICE   ", "T1                ", &again), 0);
    EXPECT_EQ(again, d);
    EXPECT_EQ(liveBlocks(), 1);
    // Inserting it again moves it, never links it twice.
    EXPECT_EQ(tdcInsert(&session, d), 0);
    EXPECT_EQ(shape(), "DX");
    // Once flushed, it is read again: and the row is gone.
    EXPECT_EQ(tdcFlush(&session), 0);
    EXPECT_EQ(liveBlocks(), 0);
    TableDesc* none = nullptr;
    session.errText[0] = '\0';
    EXPECT_EQ(tdcGet(&session, "ALICE", "T1", &none), ERR_INVALID_TABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(session.errText, ": T1");
}

TEST_F(Cache, ARollbackForgetsWhatTheTransactionCachedAndACommitKeepsIt) {
    TableDesc* t1 = get("T1");
    commitCache();
    get("T2");
    EXPECT_EQ(shape(), "DXD");
    EXPECT_EQ(tdcEndTransaction(&session), 0);
    EXPECT_TRUE(cached("T1"));
    EXPECT_FALSE(cached("T2"));
    EXPECT_EQ(liveBlocks(), 1);
    // A descriptor touched after the commit (by DDL) goes with the next
    // roll-back.
    tdcTouch(&session, t1);
    EXPECT_EQ(shape(), "DX");
    EXPECT_EQ(tdcEndTransaction(&session), 0);
    EXPECT_FALSE(cached("T1"));
    EXPECT_EQ(shape(), "X");
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_F(Cache, ARollbackToASavepointForgetsWhatCameAfterItsMark) {
    get("T1");
    session.savepointNo[2] = 7;
    session.savepointNo[3] = 8;
    ASSERT_EQ(tdcMarkSavepoint(&session, 2), 0);
    get("T3");
    ASSERT_EQ(tdcMarkSavepoint(&session, 3), 0);
    get("T4");
    EXPECT_EQ(shape(), "DSDSDX");
    ASSERT_EQ(tdcRollbackToSavepoint(&session, 2), 0);
    EXPECT_EQ(shape(), "SDX");
    EXPECT_TRUE(cached("T1"));
    EXPECT_FALSE(cached("T3"));
    EXPECT_FALSE(cached("T4"));
    EXPECT_EQ(liveBlocks(), 1);
    // The mark stays for the next roll-back to it.
    ASSERT_NE(session.tdcSavepoint, nullptr);
    EXPECT_EQ(static_cast<TdcSavepoint*>(session.tdcSavepoint->value)->id, 7u);
    get("T5");
    ASSERT_EQ(tdcRollbackToSavepoint(&session, 2), 0);
    EXPECT_FALSE(cached("T5"));
    EXPECT_EQ(shape(), "SDX");
    // A savepoint without a mark: everything of the transaction goes, the
    // older descriptors stay.
    commitCache();
    EXPECT_EQ(shape(), "XD");
    get("T2");
    session.savepointNo[4] = 99;
    ASSERT_EQ(tdcRollbackToSavepoint(&session, 4), 0);
    EXPECT_EQ(shape(), "XD");
    EXPECT_TRUE(cached("T1"));
    EXPECT_EQ(tdcMarkSavepoint(&session, 32), ERR_UNDEF_SAVEPOINT);
    EXPECT_EQ(tdcRollbackToSavepoint(&session, -1), ERR_UNDEF_SAVEPOINT);
}

TEST_F(Cache, SavepointMarksReuseTheirNodes) {
    session.savepointNo[0] = 1;
    ASSERT_EQ(tdcMarkSavepoint(&session, 0), 0);
    TdcNode* first = session.tdcHead->next;
    ASSERT_EQ(tdcClearMarks(&session), 0);
    EXPECT_EQ(shape(), "X");
    // The transaction level goes at its end; the node stays for the next.
    ASSERT_EQ(utHeapFree(heap, HEAP_LVL_TRAN, nullptr), 0);
    ASSERT_EQ(tdcMarkSavepoint(&session, 0), 0);
    EXPECT_EQ(session.tdcHead->next, first);
    EXPECT_EQ(shape(), "SX");
    EXPECT_EQ(tdcEndTransaction(&session), 0);
    EXPECT_EQ(shape(), "X");
}

TEST_F(Cache, AFlushKeepsTemporaryTablesAndMarksAndTheirDropTakesEveryNamesake) {
    get("T1");
    session.savepointNo[0] = 5;
    ASSERT_EQ(tdcMarkSavepoint(&session, 0), 0);
    TableDesc* a = temp("TMP");
    temp("TMP");
    temp("OTHER");
    get("T2");
    EXPECT_EQ(shape(), "DDDDSDX");
    ASSERT_EQ(tdcFlush(&session), 0);
    EXPECT_EQ(shape(), "DDDSX");
    EXPECT_FALSE(cached("T1"));
    EXPECT_EQ(liveBlocks(), 3);
    // Dropping by a descriptor that is itself among those released.
    ASSERT_EQ(tdcDropTemp(&session, a), 0);
    EXPECT_EQ(shape(), "DSX");
    EXPECT_TRUE(cached("OTHER"));
    EXPECT_FALSE(cached("TMP"));
    // A roll-back takes a temporary table like any other.
    EXPECT_EQ(tdcEndTransaction(&session), 0);
    EXPECT_EQ(shape(), "X");
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_F(Cache, AnUnqualifiedNameFallsBackToASynonymAndAQualifiedOneNever) {
    addSynonymTable();
    Table v;
    v.owner = "SYSTEM";
    v.name = "SYSTABLEVIEW";
    v.view = true;
    v.cols = {{"TABLE_NAME", SDT_CHR, 18}, {"TABLE_OWNER", SDT_CHR, 8}};
    addTableRows(v);
    auto syn = blank(SCA_SYSSYNONYM);
    put(syn, SCA_SYSSYNONYM, 1, "SYSTABLE");
    put(syn, SCA_SYSSYNONYM, 2, "SYSTEM");
    put(syn, SCA_SYSSYNONYM, 3, "SYSTABLEVIEW");
    put(syn, SCA_SYSSYNONYM, 4, "SYSTEM");
    OID at{};
    ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSSYNONYM, &at, syn.data()), 0) << where();
    ASSERT_EQ(commit(), 0);

    std::memcpy(session.userName, "CAROL   ", 8);
    TableDesc* d = nullptr;
    session.errText[0] = '\0';
    ASSERT_EQ(tdcGet(&session, nullptr, "SYSTABLE", &d), 0) << where();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(field(d->tbRow + SCA_TBR_NAME, 12), "SYSTABLEVIEW");
    EXPECT_EQ(session.synonymUsed, 1);
    EXPECT_STREQ(session.errText, "");
    // The target is cached: the next use finds it without the synonym.
    TableDesc* again = nullptr;
    EXPECT_EQ(tdcGet(&session, nullptr, "SYSTABLE", &again), 0);
    EXPECT_EQ(again, d);
    EXPECT_EQ(liveBlocks(), 1);

    struct Case {
        const char* owner;
        const char* name;
    } misses[] = {{"CAROL", "SYSTABLE"}, {nullptr, "NOSYN"}};
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        session.synonymUsed = 0;
        TableDesc* none = nullptr;
        EXPECT_EQ(tdcGet(&session, c.owner, c.name, &none), ERR_INVALID_TABLE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(session.synonymUsed, 0);
    }
    EXPECT_EQ(liveBlocks(), 1);
    // The user's own table comes before a synonym of its name.
    EXPECT_EQ(tdcGet(&session, "ALICE", "T1", &d), 0);
    std::memcpy(session.userName, "ALICE   ", 8);
    session.synonymUsed = 0;
    EXPECT_EQ(tdcGet(&session, nullptr, "T2", &d), 0);
    EXPECT_EQ(field(d->tbRow + SCA_TBR_NAME, 2), "T2");
    EXPECT_EQ(session.synonymUsed, 0);
}

}  // namespace
