// The engine projection list of an expression scan: one byte per field,
// then every expression's bound program on a 4-byte boundary, in memory of
// its own that the caller releases.
#include "sql/ex/exscan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

class ScanFieldList : public ExSession {};

TEST_F(ScanFieldList, ColumnsAndProgramsInFieldOrder) {
    alignas(8) unsigned char a[256] = {}, b[256] = {};
    std::int16_t la = 0, lb = 0;
    ASSERT_EQ(utGetExpr("1 + 2", a, sizeof a, &la, VK_INT, 4), 0);
    ASSERT_EQ(utGetExpr("'abc'", b, sizeof b, &lb, VK_CHAR, 3), 0);
    ProjField f[4] = {};
    f[0].kind = PF_COLUMN;
    f[0].rtColumn = 3;
    f[1].kind = PF_EXPR;
    f[1].expr = reinterpret_cast<PredBlock*>(a);
    f[2].kind = PF_COLUMN;
    f[2].rtColumn = 1;
    f[3].kind = PF_EXPR;
    f[3].expr = reinterpret_cast<PredBlock*>(b);
    unsigned char* list = nullptr;
    std::int32_t length = 0;
    HeapCmdList* mark = nullptr;
    ASSERT_EQ(exScanFieldList(st, f, 4, &list, &length, &mark), 0);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(list, list + 4), (std::vector<unsigned char>{3, 0xFF, 1, 0xFF}));
    const int second = (4 + la + 3) & ~3;
    EXPECT_EQ(length, second + lb);
    EXPECT_EQ(std::memcmp(list + 4, a, static_cast<std::size_t>(la)), 0);
    EXPECT_EQ(std::memcmp(list + second, b, static_cast<std::size_t>(lb)), 0);
    EXPECT_EQ(utHeapFree(s->heap, HEAP_LVL_CMD, &mark), 0);
    EXPECT_EQ(mark, nullptr);
}

}  // namespace
