// A started database whose system tables stand where the catalog says they
// are, and a session linked to its request block, for the row-access tests.
// The tables of rows 0-8 are created in row order and their lookup indexes
// after them; tables of the later rows that a test needs are created with
// the layouts given here and their catalog rows filled as a connect would.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/ca/cacat.h"
#include "eng/db/dbrb.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasess.h"
#include "testutil/tudb.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

// Gives each row-access test a freshly started database, a zeroed session linked to that
// database's request block, and helpers that build and read row images. SetUp fills the catalog,
// then creates tables, then indexes, and commits; a test can add later tables with addTable before
// using them. The catalog row is the shared state: createTable stores the table id and version
// there, createIndex reads them back, and the row-image helpers take column offsets and lengths
// from it. Requests go through the one request block, so each helper resets the fields it depends
// on.
class ScaRowTest : public ::testing::Test {
protected:
    TuDb db{"SCA"};
    SDCB session{};
    // Owned by the fixture; the session merely holds a copy of the pointer.
    Heap* heap = nullptr;

    void SetUp() override {
        scaInitSystemCatalog();
        ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
        db.rb().stmtFlags = 0;
        ASSERT_EQ(utHeapCreate(&heap), 0);
        session.magic = SDCB_MAGIC;
        session.heap = heap;
        ASSERT_EQ(scaLinkSession(&session, &db.rb()), 0);
        // An ASSERT inside a helper returns from that helper alone, so the wrapper is what stops
        // SetUp when a create fails. Creation order matters because the ids handed out are
        // compared with those in the catalog rows.
        for (int r = SCA_SYSTABLE; r <= SCA_SYSDEPENDS; ++r) ASSERT_NO_FATAL_FAILURE(createTable(r, true));
        for (int r = SCA_SYSTABLE; r <= SCA_SYSDEPENDS; ++r) ASSERT_NO_FATAL_FAILURE(createIndex(r, true));
        ASSERT_EQ(commit(), 0);
    }
    void TearDown() override {
        // The session is unlinked while its heap and the request block still exist. TearDown also
        // runs after a failed SetUp, hence the null test on heap.
        scaUnlinkSession(&session);
        if (heap != nullptr) utHeapDestroy(heap);
        // Run again because createTable and createIndex write ids and versions into
        // SystemCatalogTable, which outlives the fixture.
        scaInitSystemCatalog();
    }

    RB& rb() { return db.rb(); }
    // Catalog row r as this session sees it; the session's own for rows
    // 14-21.
    SysCatRow& catRow(int r) {
        // The result is a reference, so writes through it change the session's own row or, failing
        // that, the global table.
        if (SysCatRow* own = scaSessionSysRow(&session, r)) return *own;
        return SystemCatalogTable[r];
    }
    // Reads the request block, so it describes the latest request; call it before issuing another.
    std::string where() { return std::string(rb().msgText) + " " + rb().errFile + ":" + std::to_string(rb().errLine); }
    int commit() {
        rb().iWord1 = 0;
        return TuDb::callOn(rb(), RQ_COMMIT);
    }

    // The engine table of catalog row r, without a version stamp; with
    // expectId its id must be the one the row names.
    void createTable(int r, bool expectId) {
        SysCatRow& t = catRow(r);
        int serial = 0;
        // Column numbers count from 1, and 0 means no serial column: types CHR, SERIAL give 2.
        // With several, the last one wins.
        for (int c = 1; c <= t.nCol; ++c)
            if (t.colType[c - 1] == SDT_SERIAL) serial = c;
        RB& q = rb();
        // The block is reused, so pointers left by an earlier request are cleared before this one
        // is sent.
        q.pCol = nullptr;
        q.szCol = 0;
        q.pDh = q.pRec = q.pOid = q.pPred = q.pPr = nullptr;
        q.iWord2 = 1 | 0x80;
        q.iWord3 = serial;
        q.nCol = t.nCol;
        q.iRec = 1;
        oidEncode(CA_SYSTEM_TS, q.oidNew);
        ASSERT_EQ(TuDb::callOn(q, 24, 100), 0) << r << " " << where();
        if (expectId) {
            EXPECT_TRUE(oidEqual(q.oidTb, t.tbId)) << r << ": " << q.oidTb.pno << "." << q.oidTb.fno << "." << int(q.oidTb.slo);
        }
        // The id check above does not stop the test, so the row takes the id actually assigned and
        // later requests address the real table.
        t.tbId = q.oidTb;
        std::memcpy(t.tbVer, q.verTb, 8);
    }
    // Its lookup index, unique over the key columns.
    void createIndex(int r, bool expectId) {
        SysCatRow& t = catRow(r);
        // A row without key columns gets no index, and its ixId stays as it was.
        if (t.nKey == 0) return;
        RB& q = rb();
        // Id and version come from the catalog row, so createTable must have run for r first.
        q.oidTb = t.tbId;
        std::memcpy(q.verTb, t.tbVer, 8);
        q.pDh = q.pRec = q.pOid = q.pPred = q.pPr = nullptr;
        q.nCol = t.nKey;
        q.pCol = t.keyCol;
        q.szCol = t.nKey;
        q.iWord2 = 100;
        ASSERT_EQ(TuDb::callOn(q, 29, 9), 0) << r << " " << where();
        // pCol pointed into the catalog row's key list; clearing it keeps the next request from
        // carrying it along.
        q.pCol = nullptr;
        if (expectId) {
            EXPECT_TRUE(oidEqual(q.oidAux, t.ixId)) << r << ": " << q.oidAux.pno << "." << q.oidAux.fno << "." << int(q.oidAux.slo);
        }
        t.ixId = q.oidAux;
        // Creating the index must leave the table's version unchanged, or the copy in the row
        // would be stale.
        EXPECT_EQ(std::memcmp(q.verTb, t.tbVer, 8), 0);
    }

    // A later row filled from column definitions and a lookup key, and its
    // table created.
    struct Def {
        const char* name;
        int sdt;
        int len;
    };
    // Keys are column numbers counted from 1, and an empty list creates no index. Each name must
    // fit in SCA_NAME_LEN, since it is copied over a blank-filled field with no terminator.
    void addTable(int r, const std::vector<Def>& cols, const std::vector<int>& keys) {
        SysCatRow& t = catRow(r);
        t.nCol = static_cast<int>(cols.size());
        t.rowLen = 0;
        for (int k = 0; k < t.nCol; ++k) {
            char* name = scaSessionName(&session, r, k + 1);
            ASSERT_NE(name, nullptr);
            std::memset(name, ' ', SCA_NAME_LEN);
            std::memcpy(name, cols[k].name, std::strlen(cols[k].name));
            t.colName[k] = name;
            t.colWord[k] = static_cast<std::uint16_t>(cols[k].len);
            t.colType[k] = static_cast<std::uint8_t>(cols[k].sdt);
            t.rowLen += cols[k].len;
        }
        t.nKey = static_cast<std::uint16_t>(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) t.keyCol[k] = static_cast<std::uint8_t>(keys[k]);
        ASSERT_NO_FATAL_FAILURE(createTable(r, false));
        ASSERT_NO_FATAL_FAILURE(createIndex(r, false));
        ASSERT_EQ(commit(), 0);
    }
    void addSynonymTable() {
        // The row length comes to 18 + 8 + 18 + 8 = 52, and SNAME alone is the key.
        addTable(SCA_SYSSYNONYM, {{"SNAME", SDT_CHR, 18}, {"OWNER", SDT_CHR, 8}, {"TV_NAME", SDT_CHR, 18}, {"TV_OWNER", SDT_CHR, 8}},
                 {1});
    }

    // Row images.
    void put(std::vector<unsigned char>& row, int r, int col, const std::string& text) {
        const SysCatRow& t = catRow(r);
        const int off = scaColumnOffset(t, col);
        const int len = scaColumnLen(t, col);
        std::memset(row.data() + off, ' ', static_cast<std::size_t>(len));
        // Longer text is cut to the column and shorter text keeps the blanks: "ANN" in an 18-byte
        // column is followed by 15 blanks.
        std::memcpy(row.data() + off, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(len)));
    }
    void putInt(std::vector<unsigned char>& row, int r, int col, std::int32_t v) {
        const SysCatRow& t = catRow(r);
        unsigned char* at = row.data() + scaColumnOffset(t, col);
        // A 2-byte column keeps the low 16 bits, so 70000 is stored as 4464. Any other length gets
        // four bytes, so the column must have room for them.
        if (scaColumnLen(t, col) == 2) lePut16(at, static_cast<std::uint16_t>(v));
        else lePut32(at, static_cast<std::uint32_t>(v));
    }
    void putOid(std::vector<unsigned char>& row, int r, int col, const OID& o) {
        oidEncode(o, row.data() + scaColumnOffset(catRow(r), col));
    }
    OID getOid(const unsigned char* row, int r, int col) {
        return oidDecode(row + scaColumnOffset(catRow(r), col));
    }
    // Returns the full column width, padding included, so expected values must be padded too.
    std::string get(const unsigned char* row, int r, int col) {
        const SysCatRow& t = catRow(r);
        return std::string(reinterpret_cast<const char*>(row) + scaColumnOffset(t, col),
                           static_cast<std::size_t>(scaColumnLen(t, col)));
    }
    // Filled with zero bytes, not spaces; a character column that is never put stays binary zero.
    std::vector<unsigned char> blank(int r) {
        return std::vector<unsigned char>(static_cast<std::size_t>(catRow(r).rowLen), 0);
    }
    std::vector<unsigned char> tableRow(const std::string& owner, const std::string& name) {
        auto row = blank(SCA_SYSTABLE);
        put(row, SCA_SYSTABLE, SCA_TB_NAME, name);
        putInt(row, SCA_SYSTABLE, SCA_TB_VIEW, SCA_TABLE_VIEW_TABLE);
        put(row, SCA_SYSTABLE, SCA_TB_OWNER, owner);
        put(row, SCA_SYSTABLE, 4, "R");
        put(row, SCA_SYSTABLE, 5, "T");
        put(row, SCA_SYSTABLE, 6, "SYSTEM");
        put(row, SCA_SYSTABLE, 20, SCA_TYPE_TABLE);
        putInt(row, SCA_SYSTABLE, 24, 100);
        return row;
    }
    // The arguments run owner, table, column, while the row stores them in reverse, as columns 3,
    // 2 and 1.
    std::vector<unsigned char> columnRow(const std::string& owner, const std::string& table, const std::string& col,
                                                int order) {
        auto row = blank(SCA_SYSCOLUMN);
        put(row, SCA_SYSCOLUMN, 1, col);
        put(row, SCA_SYSCOLUMN, 2, table);
        put(row, SCA_SYSCOLUMN, 3, owner);
        putInt(row, SCA_SYSCOLUMN, SCA_COL_ORDER, order);
        putInt(row, SCA_SYSCOLUMN, 8, 4);
        put(row, SCA_SYSCOLUMN, 15, "INTEGER");
        return row;
    }
};
