// Tables, views, indexes and long values written into the catalog as DDL
// would leave them, for the descriptor and cache tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "eng/blob/dbblob.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarowfx_test.h"

// Writes complete tables and views into the test catalog, so that the loader meets real rows and
// chains. SetUp adds the SYSTEM tablespace, which tables name by default, and starts the
// descriptor cache. A test fills in a Table and passes it to addTableRows, which writes the column
// and index rows first, because the table row must hold the OID of the first row of each chain.
// Compiled constraints go in as long values, and the rows keep only their descriptors. The
// remaining helpers read fields out of row images and count live descriptor blocks.
class ScaDescTest : public ScaRowTest {
protected:
    void SetUp() override {
        ScaRowTest::SetUp();
        auto ts = blank(SCA_SYSTABLESPACE);
        put(ts, SCA_SYSTABLESPACE, 1, "SYSTEM");
        putOid(ts, SCA_SYSTABLESPACE, SCA_TS_ID, OID{1, 0, 1, 0});
        OID at{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLESPACE, &at, ts.data()), 0) << where();
        ASSERT_EQ(commit(), 0);
        ASSERT_EQ(tdcInit(&session), 0);
    }

    // A long value of system table r holding bytes, as the 20-byte
    // descriptor a row keeps.
    std::vector<unsigned char> longValue(int r, const std::string& bytes) {
        const SysCatRow& t = catRow(r);
        RB& q = rb();
        q.oidTb = t.tbId;
        std::memcpy(q.verTb, t.tbVer, 8);
        q.oidRec = OID{};
        // The request block is the session's own and is used again for each call, so pointers left
        // by an earlier request are cleared before this one.
        q.pDh = q.pOid = q.pPred = q.pPr = q.pCol = nullptr;
        q.iWord2 = 0;
        q.pRec = const_cast<char*>(bytes.data());
        q.szRec = static_cast<std::int32_t>(bytes.size());
        EXPECT_EQ(TuDb::callOn(q, RQ_BLOB_PUT, 0x05), 0) << where();
        const OID id = q.oidRec;
        // Both results are taken out now, since the close below reuses the block and overwrites
        // iWord2 with its own mode.
        const std::int32_t putId = q.iWord2;
        q.pRec = nullptr;
        q.iWord2 = BB_CLOSE_KEEP;
        if (putId > 0) {
            EXPECT_EQ(TuDb::callOn(q, RQ_BLOB_CLOSE, putId), 0) << where();
        }
        std::vector<unsigned char> lv(SCA_LONG_DESC_LEN, 0);
        // The OID fills the first 8 bytes and the length follows at offset 8; the rest stays zero.
        // For OWN1 the length stored is 4.
        oidEncode(id, lv.data());
        lePut32(lv.data() + SCA_LV_LENGTH, static_cast<std::uint32_t>(bytes.size()));
        return lv;
    }
    void putBytes(std::vector<unsigned char>& row, int r, int col, const std::vector<unsigned char>& b) {
        // Copies all of b without looking at the column's width, so the caller must pass no more
        // bytes than the column holds.
        std::memcpy(row.data() + scaColumnOffset(catRow(r), col), b.data(), b.size());
    }

public:
    struct Col {
        Col(std::string n, int s = SDT_INT, int l = 4) : name(std::move(n)), sdt(s), len(l) {}
        std::string name;
        int sdt;
        int len;
        std::string check;     // compiled constraint bytes, none when empty
        OID domain{};
    };
    struct Index {
        std::string name;
        OID id;
        std::vector<std::uint8_t> keys;
    };
    struct Table {
        std::string owner = "ALICE";
        std::string name;
        std::vector<Col> cols;
        std::vector<Index> indexes;
        bool view = false;
        std::string ts = "SYSTEM";
        std::string check;     // the table's compiled constraint
        int consSize = 0;      // RESERVE9
        // Any value from 0 up replaces the real count, so a test can make the table row disagree
        // with its chain.
        int numCol = -1;       // NUM_COL when it is to differ from the rows
        char lockMode = 'R';
    };

protected:
    // Writes the table's column, index and table rows; its SYSTABLE OID.
    OID addTableRows(const Table& t) {
        const int n = static_cast<int>(t.cols.size());
        std::vector<unsigned char> cols;
        for (int i = 0; i < n; ++i) {
            const Col& c = t.cols[static_cast<std::size_t>(i)];
            // Orders start at 1, which leaves 0 for the pseudo column the loader puts in front.
            auto row = columnRow(t.owner, t.name, c.name, i + 1);
            putInt(row, SCA_SYSCOLUMN, SCA_COL_SDT, c.sdt);
            putInt(row, SCA_SYSCOLUMN, 8, c.len);
            if (!c.check.empty()) putBytes(row, SCA_SYSCOLUMN, 25, longValue(SCA_SYSCOLUMN, c.check));
            putOid(row, SCA_SYSCOLUMN, 23, c.domain);
            // The images are laid end to end, because scaInsertSysRows takes them as one array,
            // links them through the NEXT column and hands back the first OID.
            cols.insert(cols.end(), row.begin(), row.end());
        }
        OID firstCol{};
        // Without columns nothing is inserted and firstCol stays null, which is an empty chain in
        // the table row.
        if (n > 0) {
            EXPECT_EQ(scaInsertSysRows(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, &firstCol, cols.data(), n), 0) << where();
        }
        std::vector<unsigned char> ixs;
        for (const Index& x : t.indexes) {
            auto row = blank(SCA_SYSINDEX);
            put(row, SCA_SYSINDEX, 1, x.name);
            put(row, SCA_SYSINDEX, 2, t.name);
            put(row, SCA_SYSINDEX, 3, t.owner);
            putInt(row, SCA_SYSINDEX, 4, 1);
            putInt(row, SCA_SYSINDEX, 5, static_cast<int>(x.keys.size()));
            putOid(row, SCA_SYSINDEX, SCA_IX_ID, x.id);
            std::memcpy(row.data() + scaColumnOffset(SystemCatalogTable[SCA_SYSINDEX], SCA_IX_KEYS), x.keys.data(), x.keys.size());
            ixs.insert(ixs.end(), row.begin(), row.end());
        }
        OID firstIx{};
        if (!t.indexes.empty()) {
            EXPECT_EQ(scaInsertSysRows(&session, SCA_SYSINDEX, SCA_IX_NEXT, &firstIx, ixs.data(),
                                       static_cast<int>(t.indexes.size())),
                      0)
                << where();
        }
        auto row = tableRow(t.owner, t.name);
        putInt(row, SCA_SYSTABLE, SCA_TB_VIEW, t.view ? SCA_TABLE_VIEW_VIEW : SCA_TABLE_VIEW_TABLE);
        put(row, SCA_SYSTABLE, 4, std::string(1, t.lockMode));
        put(row, SCA_SYSTABLE, 6, t.ts);
        // The OID is made from the length of the name: ORDERS gets {40, 0, 6, 0}. Names of equal
        // length share it, so tests must not use it to tell tables apart.
        putOid(row, SCA_SYSTABLE, SCA_TB_OID, OID{40, 0, static_cast<std::uint8_t>(t.name.size()), 0});
        putInt(row, SCA_SYSTABLE, 9, t.numCol >= 0 ? t.numCol : n);
        putInt(row, SCA_SYSTABLE, 10, static_cast<int>(t.indexes.size()));
        putOid(row, SCA_SYSTABLE, SCA_TB_FIRST_COLUMN, firstCol);
        putOid(row, SCA_SYSTABLE, SCA_TB_FIRST_INDEX, firstIx);
        if (!t.check.empty()) putBytes(row, SCA_SYSTABLE, 22, longValue(SCA_SYSTABLE, t.check));
        putInt(row, SCA_SYSTABLE, SCA_TB_CONSTRAINT_SIZE, t.consSize);
        OID at{};
        EXPECT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &at, row.data()), 0) << where();
        return at;
    }

    // Command lists of the session heap in use: one per live descriptor
    // (the fixture itself holds none).
    int liveBlocks() const {
        int n = 0;
        // The first group is embedded in the heap and further ones hang off it, so the walk starts
        // at its address and adds up the counts.
        for (const HeapCmdGroup* g = &heap->cmd; g != nullptr; g = g->next) n += g->count;
        return n;
    }

    static std::string field(const unsigned char* at, int n) { return std::string(reinterpret_cast<const char*>(at), static_cast<std::size_t>(n)); }
    // The sign must survive, because directory entries can be negative: the bytes F8 FF read as
    // -8, not 65528.
    static int i16(const unsigned char* at) { return static_cast<std::int16_t>(leGet16(at)); }
};
