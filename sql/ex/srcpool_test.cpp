// Row buffers: the row-length and row-count limits, reading with the held
// source, the row-present pseudo-column and the last row kept for a refill,
// the target row with its CHAR slots, and exRowsDiffer's grouping rule.
#include "sql/ex/srcpool.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// A value of a test row: nullopt is NULL, an int an INT of 4 bytes, a
// string CHAR.
struct Val {
    std::optional<std::string> text;
    std::optional<std::int32_t> num;
};
Val null() { return {}; }
Val n(std::int32_t v) { return {std::nullopt, v}; }
Val t(const std::string& v) { return {v, std::nullopt}; }

class SrcPool : public ExSession {
protected:
    SourceTable* tab = nullptr;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        ASSERT_EQ(execute(), ERR_SQL_INTERNAL);  // no root yet; leaves the execution record
        ASSERT_NE(st->execRecord, nullptr);
        ASSERT_EQ(exNewSourceTable(st, 2), 0);
        tab = st->execRecord->sources;
    }
    // A buffer of source src filled with rows written as producers write
    // them, lengths turned into offsets; status as given.
    RowBuffer* fill(int src, const std::vector<std::vector<Val>>& rows, int status = 0) {
        RowBuffer* b = nullptr;
        EXPECT_EQ(exNewRowBuffer(s->heap, &st->tmhp, tab, &b), 0);
        b->nCols = static_cast<std::int16_t>(rows.empty() ? 0 : rows[0].size());
        exResetWriteBuffer(b);
        for (const auto& row : rows) {
            EXPECT_EQ(exStartRow(b), 0);
            unsigned char* p = b->nextRow;
            for (std::size_t c = 0; c < row.size(); ++c) {
                std::uint16_t w = VK_NULL;
                if (row[c].num) {
                    lePut32(p, static_cast<std::uint32_t>(*row[c].num));
                    p += 4;
                    w = VK_INT | 4;
                } else if (row[c].text) {
                    std::memcpy(p, row[c].text->data(), row[c].text->size());
                    p += row[c].text->size();
                    w = static_cast<std::uint16_t>(VK_CHAR | row[c].text->size());
                }
                lePut16(b->current + 2 * c, w);
            }
            b->cursor += static_cast<std::int32_t>(p - b->nextRow);
            b->nextRow = p;
        }
        int done = 0;
        EXPECT_EQ(exLengthsToOffsets(st, b->data, b->nCols, b->count, &done), 0);
        const int count = b->count;
        exResetRowBuffer(b, count);
        b->status = static_cast<std::int16_t>(status);
        tab->entry[src] = b;
        return b;
    }
    std::int32_t intAt(int src, int col) {
        std::uint16_t tc = 0;
        const unsigned char* a = nullptr;
        EXPECT_EQ(exGetColumn(tab, src, col, &tc, &a), 0);
        if (tcKind(tc) == VK_NULL) return -999;
        return tcNum(tc) == 2 ? static_cast<std::int16_t>(leGet16(a)) : static_cast<std::int32_t>(leGet32(a));
    }
};

TEST_F(SrcPool, RowLengthLimitIs4095Bytes) {
    struct Case {
        int length;   // value bytes of a one-column row
        int result;
    };
    for (const Case c : {Case{4093, 0}, Case{4094, ERR_RECORD_TOO_BIG}, Case{0, 0}}) {
        std::vector<unsigned char> rows(3 * 4100, 0);
        // Two good rows, then the row under test.
        lePut16(rows.data(), VK_CHAR | 1);
        lePut16(rows.data() + 4, VK_CHAR | 1);
        lePut16(rows.data() + 8, static_cast<std::uint16_t>(VK_CHAR | c.length));
        int done = -1;
        EXPECT_EQ(exLengthsToOffsets(st, rows.data(), 1, 3, &done), c.result) << c.length;
        EXPECT_EQ(done, c.result == 0 ? 3 : 2) << c.length;
        EXPECT_EQ(leGet16(rows.data()), VK_CHAR | 3);   // 2 bytes of directory, 1 of value
        if (c.result == 0) {
            EXPECT_EQ(leGet16(rows.data() + 8), VK_CHAR | (2 + c.length));
        }
    }
}

TEST_F(SrcPool, WritingStopsAtTheRowCountAndTheCapacity) {
    RowBuffer* b = nullptr;
    ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, tab, &b), 0);
    b->nCols = 0;
    exResetWriteBuffer(b);
    int rc = 0, rows = 0;
    while ((rc = exStartRow(b)) == 0) ++rows;
    EXPECT_EQ(rc, ERR_RBUF_FULL);
    EXPECT_EQ(rows, EX_RBUF_MAX_ROWS - 1);   // the 32767th row is refused with bytes to spare
    b->nCols = 100;                          // 200 bytes of directory per row
    exResetWriteBuffer(b);
    rows = 0;
    while ((rc = exStartRow(b)) == 0) {
        b->nextRow += 1;                     // one value byte: the next row starts odd
        b->cursor += 1;
        ++rows;
    }
    EXPECT_EQ(rc, ERR_RBUF_FULL);
    EXPECT_EQ(rows, 40);                     // rows of 201 bytes and a pad byte, until 200 more pass 8192
    EXPECT_EQ(b->current - b->data, 39 * 202);
}

TEST_F(SrcPool, ReadingHoldsAndKeepsTheLastRowForARefill) {
    RowBuffer* b = fill(1, {{n(1), t("a")}, {n(2), t("bb")}, {n(3), t("ccc")}});
    EXPECT_EQ(intAt(1, EX_COL_ROW_PRESENT), 1);
    EXPECT_EQ(exNextRow(b), 0);
    EXPECT_EQ(intAt(1, 1), 1);
    exHoldRow(b);
    EXPECT_EQ(intAt(1, 1), -999);            // held: NULL
    EXPECT_EQ(exNextRow(b), 0);              // the hold ends on the same row
    EXPECT_EQ(intAt(1, 1), 1);
    EXPECT_EQ(exNextRow(b), 0);
    EXPECT_EQ(intAt(1, 1), 2);
    const unsigned char* last = b->nextRow;
    const std::vector<unsigned char> lastRow(last, last + exRowLength(last, 2));
    EXPECT_EQ(exNextRow(b), ERR_RBUF_EMPTY); // the last row moves to the front for the refill
    EXPECT_EQ(b->current, b->data);
    EXPECT_EQ(std::vector<unsigned char>(b->data, b->data + lastRow.size()), lastRow);
    EXPECT_EQ(intAt(1, 1), 3);
    EXPECT_EQ(b->nextRow, b->data + lastRow.size());
    EXPECT_EQ(b->consumed, 3u);              // the held row counted twice

    RowBuffer* e = fill(2, {{n(7)}}, ERR_NO_MORE_REC);
    EXPECT_EQ(exNextRow(e), 0);              // the producer ended: its last row is current
    EXPECT_EQ(intAt(2, 1), 7);
    EXPECT_EQ(intAt(2, EX_COL_ROW_PRESENT), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exNextRow(e), ERR_NO_MORE_REC);
    EXPECT_EQ(intAt(2, EX_COL_ROW_PRESENT), 0);
    EXPECT_EQ(e->consumed, 1u);

    RowBuffer* empty = fill(2, {}, ERR_NO_MORE_REC);
    EXPECT_EQ(exNextRow(empty), ERR_NO_MORE_REC);
    EXPECT_EQ(intAt(2, EX_COL_ROW_PRESENT), 0);
}

TEST_F(SrcPool, RowsDifferGroupsNullsTogether) {
    struct Case {
        Val cur, next;
        int differ;
    };
    const std::vector<Case> cases = {
        {null(), null(), 0}, {null(), n(5), 1}, {n(5), null(), 1}, {n(5), n(5), 0},
        {n(5), n(6), 1},     {t("ab"), t("ab"), 0}, {t("ab"), t("ab "), 0}, {t("ab"), t("b"), 1},
    };
    const std::uint8_t pair[] = {1, 2};
    const std::uint8_t pairs[] = {1, 1, 1, 2};
    for (const Case& c : cases) {
        RowBuffer* b = fill(1, {{n(1), c.cur}, {n(1), c.next}});
        ASSERT_EQ(exNextRow(b), 0);
        EXPECT_EQ(exRowsDiffer(st, 1, pair), c.differ) << c.differ;
        EXPECT_EQ(exRowsDiffer(st, 2, pairs), c.differ);
        ASSERT_EQ(exNextRow(b), ERR_RBUF_EMPTY);
        EXPECT_EQ(exRowsDiffer(st, 1, pair), 1);   // no row after the current one
    }
}

TEST_F(SrcPool, TargetRowSlotsHoldOffsetsIntoTheBuffer) {
    const std::uint16_t types[] = {VK_INT | 4, VK_CHAR | 10, VK_CHAR | 0, VK_INT | 2};
    ASSERT_EQ(exOpenTargetRow(st, 3, 4, types), 0);
    tab = st->execRecord->sources;
    EXPECT_EQ(tab->count, 3);
    RowBuffer* t0 = tab->entry[0];
    ASSERT_NE(t0, nullptr);
    ExCharSlot a{}, u{};
    ASSERT_TRUE(exTargetCharSlot(t0, 2, &a));
    ASSERT_TRUE(exTargetCharSlot(t0, 3, &u));
    ExCharSlot none{};
    EXPECT_FALSE(exTargetCharSlot(t0, 1, &none));
    EXPECT_EQ(a.capacity, 10);
    EXPECT_EQ(u.capacity, EX_CHAR_UNBOUNDED);
    // Directory (8), INT (4), two slots (16), SMALLINT (2): the text area follows.
    EXPECT_EQ(a.offset, 8u + 4 + 8 + 8 + 2);
    EXPECT_EQ(u.offset, a.offset + 10);
    EXPECT_LE(u.offset + u.capacity, static_cast<std::uint32_t>(t0->capacity));
    EXPECT_EQ(leGet16(t0->data + 2 * 3) & 0xFFF, 8 + 4 + 8 + 8 + 2);   // slots do not overlap the next column

    unsigned char* at = nullptr;
    ASSERT_EQ(exGetTargetColumnAddr(st, 0, 2, &at), 0);
    EXPECT_EQ(at, t0->data + a.offset);
    std::memcpy(at, "abc", 3);
    ASSERT_EQ(exSetTargetColumnType(st, 0, 2, VK_CHAR | 3), 0);
    std::uint16_t tc = 0;
    const unsigned char* v = nullptr;
    ASSERT_EQ(exGetColumn(tab, 0, 2, &tc, &v), 0);
    EXPECT_EQ(tc, VK_CHAR | 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), 3), "abc");
    EXPECT_EQ(exSetTargetColumnType(st, 0, 2, VK_CHAR | 11), ERR_RECORD_TOO_BIG);
    ASSERT_EQ(exSetTargetColumnType(st, 0, 2, VK_NULL), 0);
    ASSERT_EQ(exGetColumn(tab, 0, 2, &tc, &v), 0);
    EXPECT_EQ(tc, VK_NULL);
    EXPECT_EQ(v, nullptr);

    ASSERT_EQ(exGetTargetColumnAddr(st, 0, 4, &at), 0);
    lePut16(at, 77);
    EXPECT_EQ(intAt(0, 4), 77);
    EXPECT_EQ(exGetColumn(tab, 0, 5, &tc, &v), ERR_SQL_INTERNAL);
    EXPECT_EQ(exGetColumn(tab, 4, 1, &tc, &v), ERR_SQL_INTERNAL);
}

TEST_F(SrcPool, ATargetRowOfZeroLengthColumnsHasNoBuffer) {
    const std::uint16_t types[] = {VK_INT | 0, VK_BIN | 0};
    ASSERT_EQ(exOpenTargetRow(st, 1, 2, types), 0);
    EXPECT_EQ(st->execRecord->sources->entry[0], nullptr);
}

TEST_F(SrcPool, RowIdsFollowTheSourcesCurrentRow) {
    RowBuffer* in = fill(1, {{n(1)}, {n(2)}});
    std::vector<unsigned char> inIds(16), outIds(8);
    for (int i = 0; i < 16; ++i) inIds[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    in->ids = inIds.data();
    ASSERT_EQ(exNextRow(in), 0);
    ASSERT_EQ(exNextRow(in), ERR_RBUF_EMPTY);
    EXPECT_EQ(inIds[0], 8);                  // the kept row's id moved with it
    in->cursor = 1;
    RowBuffer* out = fill(2, {{n(9)}});
    out->ids = outIds.data();
    out->idCapacity = 8;
    std::int32_t bytes = 0;
    ASSERT_EQ(exCopyRowId(st, out, 1, &bytes), 0);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(outIds[0], 8);
    out->count = 2;
    EXPECT_EQ(exCopyRowId(st, out, 1, &bytes), ERR_RBUF_FULL);
    EXPECT_EQ(exCopyRowId(st, out, 0, &bytes), 0);
}

// exGetColumn answers a node's finished rows inline and hands every other
// case to the full accessor: over generated rows (NULLs, empty and long
// texts, INTs of 2 and 4 bytes, doubles), every read position (before the
// first row, each row, past the last), held sources, column 0, 254 and past
// the last, sources out of range and the target row with its CHAR slots,
// both give the same answer, type code and address.
TEST_F(SrcPool, TheInlineColumnReadAnswersAsTheFullAccessor) {
    const std::uint16_t types[] = {VK_INT | 4, VK_CHAR | 10, VK_INT | 2};
    ASSERT_EQ(exOpenTargetRow(st, 3, 3, types), 0);
    tab = st->execRecord->sources;
    std::mt19937 rng(1218);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int compared = 0;
    auto same = [&](int src, int col) {
        std::uint16_t t1 = 1, t2 = 2;
        const unsigned char* a1 = reinterpret_cast<const unsigned char*>(1);
        const unsigned char* a2 = reinterpret_cast<const unsigned char*>(2);
        const int r1 = exGetColumn(tab, src, col, &t1, &a1);
        const int r2 = exGetColumnAny(tab, src, col, &t2, &a2);
        ASSERT_EQ(r1, r2) << src << "/" << col;
        EXPECT_EQ(t1, t2) << src << "/" << col;
        EXPECT_EQ(a1, a2) << src << "/" << col;
        ++compared;
    };
    for (int round = 0; round < 400; ++round) {
        const int src = 1 + pick(3);
        if (tab->entry[src] != nullptr) exFreeRowBuffer(tab, tab->entry[src]);
        RowBuffer* b = nullptr;
        ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, tab, &b), 0);
        b->nCols = static_cast<std::int16_t>(1 + pick(12));
        exResetWriteBuffer(b);
        const int nRows = pick(5);
        for (int r = 0; r < nRows; ++r) {
            ASSERT_EQ(exStartRow(b), 0);
            unsigned char* p = b->nextRow;
            for (int c = 0; c < b->nCols; ++c) {
                std::uint16_t w = VK_NULL;
                switch (pick(6)) {
                case 0: break;
                case 1: lePut32(p, rng()); p += 4; w = VK_INT | 4; break;
                case 2: lePut16(p, static_cast<std::uint16_t>(rng())); p += 2; w = VK_INT | 2; break;
                case 3: { const double d = pick(1000) / 7.0; std::memcpy(p, &d, 8); p += 8; w = VK_FLT | 8; break; }
                case 4: { const int n = pick(2) == 0 ? pick(3) : pick(60); std::memset(p, 'a' + pick(26), static_cast<std::size_t>(n)); p += n; w = static_cast<std::uint16_t>(VK_CHAR | n); break; }
                default: { const int n = pick(9); std::memset(p, pick(256), static_cast<std::size_t>(n)); p += n; w = static_cast<std::uint16_t>(VK_BIN | n); break; }
                }
                lePut16(b->current + 2 * c, w);
            }
            b->cursor += static_cast<std::int32_t>(p - b->nextRow);
            b->nextRow = p;
        }
        int done = 0;
        ASSERT_EQ(exLengthsToOffsets(st, b->data, b->nCols, b->count, &done), 0);
        exResetRowBuffer(b, b->count);
        b->status = ERR_NO_MORE_REC;
        tab->entry[src] = b;
        auto readAll = [&]() {
            for (int s2 = -1; s2 <= 4; ++s2)
                for (const int col : {0, 1, 2, 3, 5, 11, 12, 13, 254, 255}) same(s2, col);
        };
        readAll();   // before the first row: no current row
        for (int step = 0; step <= nRows; ++step) {
            exNextRow(b);
            readAll();
            if (pick(4) == 0) {
                exHoldRow(b);
                readAll();   // held: NULLs
                exNextRow(b);
                readAll();   // released: the same row again
            }
        }
    }
    const unsigned char* a = nullptr;
    std::uint16_t tc = 0;
    EXPECT_EQ(exGetColumn(nullptr, 1, 1, &tc, &a), exGetColumnAny(nullptr, 1, 1, &tc, &a));
    EXPECT_GT(compared, 100000);
}

}  // namespace
