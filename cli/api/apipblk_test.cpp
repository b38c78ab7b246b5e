// The ParamBlock: exact images of parameter sets (entry table and values),
// NULL, default and data-at-execution placeholders, the refusals made before
// any value is converted, the size limit, the swapped form, and the lookup
// of a named cursor's current row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "testutil/tustmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"

namespace {

struct Entry {
    std::int16_t type;
    std::int32_t end;
    bool operator==(const Entry&) const = default;
};

struct Block : TuStmtFixture {
    void TearDown() override {
        s->params = nullptr;
        s->paramCount = 0;
        s->daeItems = nullptr;
        s->daeCount = 0;
    }
    void describe(std::initializer_list<std::int16_t> sdts) {
        desc.clear();
        for (std::int16_t t : sdts) desc.push_back(ParamDescription{t, 0, 0, 0, 1, 0});
        s->params = desc.data();
        s->paramCount = static_cast<std::int16_t>(desc.size());
    }
    void bind(int i, int cType, int sqlType, std::uint32_t precision, void* value, std::int32_t* length) {
        ASSERT_EQ(apiSetParam(s, i, cType, sqlType, precision, 0, value, length), 0);
    }
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        std::int32_t head = 0;
        std::memcpy(&head, s->paramBlock + 4, 4);
        for (int i = 0; i < head / 8; ++i) {
            Entry e{};
            std::memcpy(&e.type, s->paramBlock + 8 * i, 2);
            std::memcpy(&e.end, s->paramBlock + 8 * i + 4, 4);
            out.push_back(e);
        }
        return out;
    }
    std::string values() const {
        return std::string(reinterpret_cast<const char*>(s->paramBlock) + s->paramHeadSize,
                           static_cast<std::size_t>(s->paramValueSize));
    }
    std::vector<ParamDescription> desc;
};

TEST_F(Block, IntegerNullAndVarchar) {
    std::int32_t one = 1, nul = SQL_NULL_DATA, nts = SQL_NTS;
    char text[] = "hello";
    describe({PSDT_INT, PSDT_INT, PSDT_VAR});
    bind(1, SQL_C_LONG, SQL_INTEGER, 10, &one, nullptr);
    bind(2, SQL_C_LONG, SQL_INTEGER, 10, nullptr, &nul);
    bind(3, SQL_C_CHAR, SQL_VARCHAR, 20, text, &nts);
    ASSERT_EQ(apiBuildParamBlock(s, 3), 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{0, 32}, {0, 36}, {13, 36}, {3, 41}}));
    EXPECT_EQ(values(), std::string("\x01\x00\x00\x00hello", 9));
    EXPECT_EQ(s->paramHeadSize, 32);
    EXPECT_EQ(s->paramValueSize, 9);

    // Between byte orders the integer and every entry are reversed, the
    // characters are not.
    std::vector<unsigned char> copy(s->paramBlock, s->paramBlock + 41);
    EXPECT_EQ(utSwapRow(copy.data(), 41), 3);
    const unsigned char want[] = {0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 36, 0, 13, 0, 0, 0, 0, 0, 36,
                                  0, 3, 0, 0, 0, 0, 0, 41, 0, 0, 0, 1, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(std::memcmp(copy.data(), want, sizeof want), 0);
}

TEST_F(Block, TruncationDefaultsAndLongText) {
    std::int32_t nts = SQL_NTS, def = -5, five = 5;
    char longText[] = "abcdefghijklmno";
    char whole[] = "a longer text than its precision";
    short sh = -2;
    describe({PSDT_VAR, PSDT_INT, PSDT_LCHR, PSDT_INT, PSDT_CHR});
    bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, longText, &nts);
    bind(2, SQL_C_LONG, SQL_INTEGER, 10, nullptr, &def);
    bind(3, SQL_C_CHAR, SQL_LONGVARCHAR, 4, whole, nullptr);
    bind(4, SQL_C_SHORT, SQL_SMALLINT, 5, &sh, &nts);
    bind(5, SQL_C_CHAR, SQL_CHAR, 10, longText, &five);
    ASSERT_EQ(apiBuildParamBlock(s, 5), 63);
    const std::int32_t wl = static_cast<std::int32_t>(std::strlen(whole));
    EXPECT_EQ(entries(), (std::vector<Entry>{{0, 48}, {3, 58}, {16, 58}, {10, 58 + wl}, {0, 60 + wl},
                                             {2, 65 + wl}}));
    EXPECT_EQ(values(), std::string("abcdefghij") + whole + std::string("\xFE\xFF", 2) + "abcde");
}

TEST_F(Block, DataAtExecutionItems) {
    std::int32_t dae = SQL_DATA_AT_EXEC, hint = -150;
    describe({PSDT_LBIN, PSDT_LBIN, PSDT_CHR});
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 100, nullptr, &dae);
    bind(2, SQL_C_BINARY, SQL_LONGVARBINARY, 100, nullptr, &hint);
    bind(3, SQL_C_CHAR, SQL_CHAR, 10, nullptr, &dae);
    // Collected on the client and never stored: a reference with eight 0xFF
    // bytes and the data after it.
    std::vector<unsigned char> inline120(120, 0);
    std::memset(inline120.data(), 0xFF, 8);
    const std::uint32_t total = 100;
    std::memcpy(inline120.data() + 8, &total, 4);
    for (int i = 0; i < 100; ++i) inline120[20 + i] = static_cast<unsigned char>(i);
    // Nothing put: the reference goes as 20 zero bytes.
    std::vector<unsigned char> empty(20, 0x5A);
    std::memset(empty.data() + 8, 0, 4);
    DataAtExecItem items[] = {
        {1, 1, PSDT_LBIN, 120, inline120.data()},
        {2, 0, PSDT_LBIN, 20, empty.data()},
        {3, 0, PSDT_CHR, 10, nullptr},
    };
    s->daeItems = items;
    s->daeCount = 3;
    ASSERT_EQ(apiBuildParamBlock(s, 3), 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{0, 32}, {-2, 152}, {-2, 172}, {2, 172}}));
    EXPECT_EQ(std::memcmp(s->paramBlock + 32, inline120.data(), 120), 0);
    EXPECT_EQ(values().substr(120, 20), std::string(20, '\0'));
    // The length sent covers the room reserved for the value never collected.
    EXPECT_EQ(s->paramHeadSize + s->paramValueSize, 182);

    s->daeCount = 2;  // fewer items than parameters that wait for data
    EXPECT_EQ(apiBuildParamBlock(s, 3), ERR_API_INTERNAL);
    EXPECT_EQ(s->paramBlock, nullptr);
}

TEST_F(Block, RefusalsBeforeAnyConversion) {
    DATE_STRUCT bad{1996, 2, 30};
    std::int32_t nts = SQL_NTS, minus4 = -4, minus6 = -6;
    char text[] = "x";
    describe({PSDT_DATE, PSDT_CHR});
    bind(1, SQL_C_DATE, SQL_DATE, 10, &bad, nullptr);
    bind(2, SQL_C_CHAR, SQL_CHAR, 10, text, &minus4);
    EXPECT_EQ(apiBuildParamBlock(s, 2), ERR_INV_BUFFER_LEN);
    EXPECT_EQ(s->paramBlock, nullptr);
    bind(2, SQL_C_CHAR, SQL_CHAR, 10, text, &minus6);
    EXPECT_EQ(apiBuildParamBlock(s, 2), ERR_INV_BUFFER_LEN);
    bind(2, SQL_C_CHAR, SQL_CHAR, 10, nullptr, &nts);
    EXPECT_EQ(apiBuildParamBlock(s, 2), ERR_INV_BUFFER_LEN);
    bind(2, SQL_C_CHAR, SQL_CHAR, 10, text, &nts);
    EXPECT_EQ(apiBuildParamBlock(s, 2), ERR_INVALID_DATE);
    EXPECT_EQ(s->paramBlock, nullptr);

    // A file-object column takes only long or file values.
    describe({PSDT_FILE, PSDT_CHR});
    EXPECT_EQ(apiBuildParamBlock(s, 1), ERR_TYPE_MISMATCH);
}

TEST_F(Block, SizeLimitBeforeAllocation) {
    char small[4] = "abc";
    std::int32_t huge = PARAM_BLOCK_MAX, fits = PARAM_BLOCK_MAX - 16 - 3;
    describe({PSDT_LCHR});
    bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 0xFFFFFFFF, small, &huge);
    EXPECT_EQ(apiBuildParamBlock(s, 1), ERR_OVER_MAX_PARM_BUF_SIZE);
    EXPECT_EQ(s->paramBlock, nullptr);
    // The limit counts the entry table too.
    std::vector<char> big(static_cast<std::size_t>(PARAM_BLOCK_MAX), 'q');
    bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 0xFFFFFFFF, big.data(), &fits);
    ASSERT_EQ(apiBuildParamBlock(s, 1), 0);
    EXPECT_EQ(s->paramHeadSize + s->paramValueSize, PARAM_BLOCK_MAX - 3);
    // A text measured to its terminator is read no further than the limit.
    std::int32_t nts = SQL_NTS;
    std::vector<char> unterminated(static_cast<std::size_t>(PARAM_BLOCK_MAX) + 2, 'r');
    unterminated.back() = '\0';
    bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 0xFFFFFFFF, unterminated.data(), &nts);
    EXPECT_EQ(apiBuildParamBlock(s, 1), ERR_OVER_MAX_PARM_BUF_SIZE);
}

// Executions build their block in room the statement keeps. Whatever an
// earlier, larger block left in that room, a block is byte for byte the one
// that memory cleared as a new heap chunk gives: over generated parameter
// sets (integers, doubles, fixed and varying texts cut by their precision or
// not, empty, NULL and default values, one to twelve parameters) the block
// built in a room filled with zeros and in one filled with 0xA5 are the same.
// A block beyond the kept room's limit is built under the result key, as
// before, and the next small one goes back to the room.
TEST_F(Block, KeptRoomGivesTheBlockOfClearedMemory) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    struct Value {
        std::int32_t i = 0;
        short h = 0;
        double d = 0;
        char text[64] = {};
        std::int32_t length = 0;
    };
    std::vector<Value> vals(12);
    std::vector<unsigned char> zeroed;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + static_cast<int>(next(12));
        std::vector<std::int16_t> sdts;
        std::vector<int> kinds;
        for (int i = 0; i < n; ++i) {
            const int kind = static_cast<int>(next(7));
            kinds.push_back(kind);
            sdts.push_back(kind == 0 || kind == 5 || kind == 6 ? PSDT_INT
                           : kind == 1                         ? PSDT_INT
                           : kind == 2                         ? PSDT_FLT
                           : kind == 3                         ? PSDT_CHR
                                                               : PSDT_VAR);
        }
        desc.clear();
        for (std::int16_t t : sdts) desc.push_back(ParamDescription{t, 0, 0, 0, 1, 0});
        s->params = desc.data();
        s->paramCount = static_cast<std::int16_t>(desc.size());
        for (int i = 0; i < n; ++i) {
            Value& v = vals[static_cast<std::size_t>(i)];
            v = Value{};
            const int col = i + 1;
            switch (kinds[static_cast<std::size_t>(i)]) {
            case 0:
                v.i = static_cast<std::int32_t>(next(2000001)) - 1000000;
                if (next(4) == 0) v.i = next(2) ? INT32_MAX : INT32_MIN;
                bind(col, SQL_C_LONG, SQL_INTEGER, 10, &v.i, nullptr);
                break;
            case 1:
                v.h = static_cast<short>(next(65536) - 32768);
                v.length = SQL_NTS;
                bind(col, SQL_C_SHORT, SQL_SMALLINT, 5, &v.h, &v.length);
                break;
            case 2:
                v.d = (static_cast<double>(next(1000000)) - 500000) / 7.0;
                bind(col, SQL_C_DOUBLE, SQL_DOUBLE, 15, &v.d, nullptr);
                break;
            case 3:
            case 4: {
                const int len = static_cast<int>(next(60));
                for (int k = 0; k < len; ++k) v.text[k] = static_cast<char>('a' + next(26));
                v.length = next(3) == 0 ? SQL_NTS : len;
                const std::uint32_t precision = 1 + next(50);  // cuts some texts
                bind(col, SQL_C_CHAR, kinds[static_cast<std::size_t>(i)] == 3 ? SQL_CHAR : SQL_VARCHAR, precision,
                     v.text, &v.length);
                break;
            }
            case 5:
                v.length = SQL_NULL_DATA;
                bind(col, SQL_C_LONG, SQL_INTEGER, 10, nullptr, &v.length);
                break;
            default:
                v.length = -5;  // the column's default
                bind(col, SQL_C_LONG, SQL_INTEGER, 10, nullptr, &v.length);
                break;
            }
        }
        // The first build makes or grows the room; the next two see it
        // filled with zeros and with 0xA5.
        const int first = apiBuildParamBlock(s, n);
        ASSERT_LT(first, 100);
        ASSERT_NE(s->keptParams, nullptr);
        ASSERT_EQ(s->paramBlock, s->keptParams);
        std::memset(s->keptParams, 0, static_cast<std::size_t>(s->keptParamsSize));
        ASSERT_EQ(apiBuildParamBlock(s, n), first);
        const std::size_t total = static_cast<std::size_t>(s->paramHeadSize + s->paramValueSize);
        zeroed.assign(s->paramBlock, s->paramBlock + total);
        std::memset(s->keptParams, 0xA5, static_cast<std::size_t>(s->keptParamsSize));
        ASSERT_EQ(apiBuildParamBlock(s, n), first);
        ASSERT_EQ(static_cast<std::size_t>(s->paramHeadSize + s->paramValueSize), total);
        EXPECT_EQ(std::vector<unsigned char>(s->paramBlock, s->paramBlock + total), zeroed);
        EXPECT_LE(s->keptParamsSize, 4000);
    }
    // Beyond the room's limit: memory of the execution, the room untouched.
    std::vector<char> big(5000, 'z');
    std::int32_t bigLength = 5000;
    describe({PSDT_LCHR});
    bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 0xFFFFFFFF, big.data(), &bigLength);
    unsigned char* room = s->keptParams;
    ASSERT_EQ(apiBuildParamBlock(s, 1), 0);
    EXPECT_NE(s->paramBlock, room);
    EXPECT_EQ(values(), std::string(5000, 'z'));
    EXPECT_EQ(s->keptParams, room);
    bigLength = 3;
    ASSERT_EQ(apiBuildParamBlock(s, 1), 0);
    EXPECT_EQ(s->paramBlock, room);
    EXPECT_EQ(values(), "zzz");
}

struct CursorRow : TuStmtFixture {
    void SetUp() override {
        TuStmtFixture::SetUp();
        t.peer.add(tuReply(0, 0, 3));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        cursor = static_cast<CCMD*>(hs);
        for (int i = 0; i < 8 * 3; ++i) ids[i] = static_cast<unsigned char>(i);
    }
    void TearDown() override { cursor->rows = nullptr; }
    int find(const char* name) {
        char field[API_NAME_LEN];
        std::memset(field, ' ', sizeof field);
        std::memcpy(field, name, std::strlen(name));
        return apiFindCursorRow(s, field, rowId, &stmtId);
    }
    CCMD* cursor = nullptr;
    RowCursor rc{};
    unsigned char ids[24];
    unsigned char rowId[8] = {};
    std::int32_t stmtId = -1;
};

TEST_F(CursorRow, CraftedCursors) {
    EXPECT_EQ(find("SQL_CUR_9"), ERR_CURSOR_NOT_FOUND);
    EXPECT_EQ(find("SQL_CUR_3"), ERR_INV_CURSOR_STATE);  // no rows held
    cursor->rows = &rc;
    rc.rowCount = 3;
    rc.currentRow = 1;
    EXPECT_EQ(find("SQL_CUR_3"), ERR_NO_CURSOR_FOR_DELUPD);
    rc.rowIds = ids;
    rc.currentRow = -1;
    EXPECT_EQ(find("SQL_CUR_3"), ERR_INV_CURSOR_STATE);
    rc.currentRow = 3;
    EXPECT_EQ(find("SQL_CUR_3"), ERR_INV_CURSOR_STATE);
    rc.currentRow = 1;
    ASSERT_EQ(find("SQL_CUR_3"), 0);
    EXPECT_EQ(std::memcmp(rowId, ids + 8, 8), 0);
    EXPECT_EQ(stmtId, 3);
    // A full 18-character name that matches nothing.
    EXPECT_EQ(find("ABCDEFGHIJKLMNOPQR"), ERR_CURSOR_NOT_FOUND);
}

}  // namespace
