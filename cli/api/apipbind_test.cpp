// Binding parameters: the order of the refusals, the record each SQL type
// stores, SQL_C_DEFAULT's resolution, the groups a binding allocates, and the
// parameter types SQLBindParameter accepts.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apiparam.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "testutil/tustmt.h"
#include "ut/src/uterrno.h"

namespace {

using Bind = TuStmtFixture;

// One refused binding. The flags value and hasLength choose between a real pointer and null,
// length is what the length word holds, and code is the refusal expected.
struct Refusal {
    int param, cType, sqlType;
    // Signed and wider than the argument, so that a row can say -1 or -2 as well as a large
    // unsigned value; the cast at the call wraps it to 32 bits.
    std::int64_t precision;
    int scale;
    bool value;
    bool hasLength;
    std::int32_t length;
    int code;
};

// Many rows are wrong in more than one argument, and the expected code shows which check comes
// first. Parameter 256 with two null pointers must report the number, and C type 77 with SQL type
// 99 must report the C type. Moving a check in checkArguments breaks such a row.
TEST_F(Bind, RefusalsInTheirOrder) {
    const Refusal cases[] = {
        {0, SQL_C_CHAR, SQL_CHAR, 10, 0, true, true, 0, ERR_PARM_OUT_OF_RANGE},
        {256, SQL_C_CHAR, SQL_CHAR, 10, 0, true, true, 0, ERR_PARM_OUT_OF_RANGE},
        // number before pointers, pointers before length word
        {256, SQL_C_CHAR, SQL_CHAR, 10, 0, false, false, 0, ERR_PARM_OUT_OF_RANGE},
        {1, SQL_C_CHAR, SQL_CHAR, 10, 0, false, false, 0, ERR_INV_ARG_VAL},
        {1, SQL_C_CHAR, SQL_CHAR, 10, 0, true, true, -7, ERR_INV_ARG_VAL},
        {1, SQL_C_CHAR, SQL_CHAR, 10, 0, true, true, -99, ERR_INV_ARG_VAL},
        // length word before decimal checks, decimal before C type
        {1, 77, SQL_DECIMAL, 10, -1, true, true, -50, ERR_INV_ARG_VAL},
        {1, 77, SQL_DECIMAL, 10, -1, true, true, 0, ERR_INV_SCALE_VAL},
        {1, 77, SQL_DECIMAL, 18, 0, true, true, 0, ERR_INV_PREC_VAL},
        {1, SQL_C_CHAR, SQL_DECIMAL, 0, 0, true, true, 0, ERR_INV_PREC_VAL},
        {1, SQL_C_CHAR, SQL_DECIMAL, 4, 5, true, true, 0, ERR_INV_PREC_VAL},
        // C type before SQL type
        {1, 77, 99, 10, 0, true, true, 0, ERR_INV_C_TYPE},
        {1, SQL_C_BIT, 99, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, -26, SQL_CHAR, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, -18, SQL_CHAR, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, SQL_C_CHAR, 0, 10, 0, true, true, 0, ERR_INV_SQL_TYPE},
        {1, SQL_C_CHAR, 13, 10, 0, true, true, 0, ERR_INV_SQL_TYPE},
        {1, SQL_C_CHAR, -8, 10, 0, true, true, 0, ERR_INV_SQL_TYPE},
        {1, SQL_C_CHAR, SQL_NUMERIC, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, SQL_C_CHAR, SQL_VARBINARY, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, SQL_C_CHAR, SQL_BIGINT, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        {1, SQL_C_CHAR, SQL_BIT, 10, 0, true, true, 0, ERR_DRV_NOT_CAPABLE},
        // the matrix, then the precision
        {1, SQL_C_LONG, SQL_CHAR, 10, 0, true, true, 0, ERR_DRV_CONV_NOT_CAPABLE},
        {1, SQL_C_DATE, SQL_INTEGER, 10, 0, true, true, 0, ERR_TYPE_INCOMPATIBLE},
        {1, SQL_C_BINARY, SQL_INTEGER, 10, 0, true, true, 0, ERR_DRV_CONV_NOT_CAPABLE},
        {1, SQL_C_TINYINT, SQL_TINYINT, 10, 0, true, true, 0, ERR_TYPE_INCOMPATIBLE},
        {1, SQL_C_DATE, SQL_CHAR, -1, 0, true, true, 0, ERR_INV_PREC_VAL},
        {1, SQL_C_CHAR, SQL_LONGVARCHAR, -2, 0, true, true, 0, ERR_INV_PREC_VAL},
    };
    char buf[8] = {};
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.cType << " " << c.sqlType << " -> " << c.code);
        // A fresh copy for each case, because the binding takes a pointer to a word that can be
        // written and the table is const.
        std::int32_t len = c.length;
        EXPECT_EQ(apiSetParam(s, c.param, c.cType, c.sqlType, static_cast<std::uint32_t>(c.precision), c.scale,
                              c.value ? buf : nullptr, c.hasLength ? &len : nullptr),
                  c.code);
        EXPECT_EQ(lastCode(), c.code);
        // The parameter number is the first value posted with each refusal, so a caller can tell
        // which binding failed.
        EXPECT_EQ(s->err.blk.value1, c.param);
        // A refusal must come before the allocation: not one of these cases may leave a group
        // behind.
        EXPECT_EQ(s->paramGroups[0], nullptr);
    }
    std::int32_t len = 0;
    // The same refusal through the public entry point, where the internal code becomes SQL_ERROR
    // and the detail stays on the statement.
    EXPECT_EQ(SQLSetParam(hstmt, 0, SQL_C_CHAR, SQL_CHAR, 1, 0, buf, &len), SQL_ERROR);
    EXPECT_EQ(lastCode(), ERR_PARM_OUT_OF_RANGE);
    // The text names the permitted range and is built from API_MAX_PARAM, so it changes with that
    // limit.
    EXPECT_STREQ(s->err.blk.text, ": 1 ~ 255");
    EXPECT_EQ(SQLSetParam(nullptr, 1, SQL_C_CHAR, SQL_CHAR, 1, 0, buf, &len), SQL_INVALID_HANDLE);
}

// The first four fields are the arguments of the call, the rest what the record must hold
// afterwards. The wanted length and precision are separate because fixed-size types take their
// length from the type table.
struct Stored {
    int cType, sqlType;
    std::uint32_t precision;
    int scale;
    int wantCType, sdt;
    std::int32_t valueLength, wantPrecision;
    int wantScale;
};

// A SQL_DECIMAL of 17 digits must store length 12 and precision 17. A timestamp passed 0xFFFFFFF0,
// negative when read as signed, must still bind and store 17 and 10. The internal types are
// written as plain numbers, so a renumbering of the constants would be noticed here.
TEST_F(Bind, StoredRecordPerType) {
    const Stored cases[] = {
        {SQL_C_CHAR, SQL_TINYINT, 300, 0, SQL_C_CHAR, 14, 300, 300, 0},
        {SQL_C_BINARY, SQL_LONGVARBINARY, 5000, 0, SQL_C_BINARY, 11, 5000, 5000, 0},
        {SQL_C_CHAR, SQL_LONGVARBINARY, 0xFFFFFFFC, 0, SQL_C_CHAR, 11, -4, -4, 0},
        {SQL_C_BINARY, SQL_BINARY, 16, 0, SQL_C_BINARY, 1, 16, 16, 0},
        {SQL_C_TINYINT, SQL_LONGVARCHAR, 0xFFFFFFFF, 0, SQL_C_TINYINT, 10, -1, -1, 0},
        {SQL_C_CHAR, SQL_CHAR, 20, 3, SQL_C_CHAR, 2, 20, 20, 3},
        {SQL_C_CHAR, SQL_DECIMAL, 17, 17, SQL_C_CHAR, 5, 12, 17, 17},
        {SQL_C_LONG, SQL_INTEGER, 10, 0, SQL_C_LONG, 0, 4, 10, 0},
        {SQL_C_SHORT, SQL_SMALLINT, 5, 0, SQL_C_SHORT, 0, 2, 5, 0},
        {SQL_C_DOUBLE, SQL_FLOAT, 15, 0, SQL_C_DOUBLE, 4, 8, 15, 0},
        {SQL_C_FLOAT, SQL_REAL, 7, 0, SQL_C_FLOAT, 4, 4, 7, 0},
        {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, SQL_C_DOUBLE, 4, 8, 15, 0},
        {SQL_C_DATE, SQL_DATE, 10, 0, SQL_C_DATE, 8, 4, 10, 0},
        {SQL_C_TIME, SQL_TIME, 8, 0, SQL_C_TIME, 12, 4, 8, 0},
        {SQL_C_TIMESTAMP, SQL_TIMESTAMP, 0xFFFFFFF0, 3, SQL_C_TIMESTAMP, 7, 11, 17, 10},
        {SQL_C_CHAR, SQL_VARCHAR, 40, 0, SQL_C_CHAR, 3, 40, 40, 0},
        // SQL_C_DEFAULT resolves from the SQL type and is kept resolved
        {SQL_C_DEFAULT, SQL_INTEGER, 10, 0, SQL_C_LONG, 0, 4, 10, 0},
        {SQL_C_DEFAULT, SQL_SMALLINT, 5, 0, SQL_C_SHORT, 0, 2, 5, 0},
        {SQL_C_DEFAULT, SQL_FLOAT, 15, 0, SQL_C_DOUBLE, 4, 8, 15, 0},
        {SQL_C_DEFAULT, SQL_REAL, 7, 0, SQL_C_FLOAT, 4, 4, 7, 0},
        {SQL_C_DEFAULT, SQL_DATE, 10, 0, SQL_C_DATE, 8, 4, 10, 0},
        {SQL_C_DEFAULT, SQL_TIME, 8, 0, SQL_C_TIME, 12, 4, 8, 0},
        {SQL_C_DEFAULT, SQL_TIMESTAMP, 23, 0, SQL_C_TIMESTAMP, 7, 11, 17, 10},
        {SQL_C_DEFAULT, SQL_DECIMAL, 9, 2, SQL_C_CHAR, 5, 12, 9, 2},
        {SQL_C_DEFAULT, SQL_TINYINT, 30, 0, SQL_C_CHAR, 14, 30, 30, 0},
        {SQL_C_DEFAULT, SQL_BINARY, 4, 0, SQL_C_BINARY, 1, 4, 4, 0},
        {SQL_C_DEFAULT, SQL_LONGVARBINARY, 4, 0, SQL_C_BINARY, 11, 4, 4, 0},
        {SQL_C_DEFAULT, SQL_VARCHAR, 4, 0, SQL_C_CHAR, 3, 4, 4, 0},
        {-16, SQL_DECIMAL, 10, 0, -16, 5, 12, 10, 0},
        {-15, SQL_DOUBLE, 10, 0, -15, 4, 8, 10, 0},
    };
    char buf[8] = {};
    for (const Stored& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cType << " " << c.sqlType);
        // The record points at this local, so its address is compared inside the loop body, before
        // the variable goes out of scope.
        std::int32_t len = 0;
        // Every case binds parameter 7 again, so each field must be overwritten each time; one
        // left over from the case before would show in the next comparison.
        ASSERT_EQ(SQLSetParam(hstmt, 7, c.cType, c.sqlType, c.precision, c.scale, buf, &len), SQL_SUCCESS);
        const ParamRecord* r = apiParamRecord(s, 7);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->cType, c.wantCType);
        EXPECT_EQ(r->sdt, c.sdt);
        EXPECT_EQ(r->valueLength, c.valueLength);
        EXPECT_EQ(r->precision, c.wantPrecision);
        EXPECT_EQ(r->scale, c.wantScale);
        EXPECT_EQ(r->value, buf);
        EXPECT_EQ(r->length, &len);
    }
}

// The accepted side of the argument checks. The length words lie on both sides of the refused
// range from -99 to -7, with -6 and -100 right at its edges, and parameter 255 is the highest
// number allowed.
TEST_F(Bind, LengthWordsAndPointersThatBind) {
    char buf[4] = {};
    for (std::int32_t word : {-6, -5, -4, -3, -2, -1, 0, 5, -100, -1000}) {
        std::int32_t len = word;
        EXPECT_EQ(apiSetParam(s, 255, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, &len), 0) << word;
    }
    std::int32_t len = SQL_NULL_DATA;
    // A null value is accepted as long as there is a length word, and here that word says NULL.
    EXPECT_EQ(apiSetParam(s, 1, SQL_C_CHAR, SQL_CHAR, 4, 0, nullptr, &len), 0);
    // The reverse also binds: a value without any length word.
    EXPECT_EQ(apiSetParam(s, 2, SQL_C_LONG, SQL_INTEGER, 4, 0, buf, nullptr), 0);
    // As a signed number this precision is -4, one of the two negative values that a long type
    // accepts.
    EXPECT_EQ(apiSetParam(s, 3, SQL_C_CHAR, SQL_LONGVARCHAR, 0xFFFFFFFC, 0, buf, nullptr), 0);
}

// Groups hold 32 records: parameters 1 to 32 are in group 0, 33 to 64 in group 1, and 255 is in
// group 7. Parameter 40 alone must therefore allocate group 1 and no other.
TEST_F(Bind, GroupsAreAllocatedOnFirstUse) {
    int v = 0;
    ASSERT_EQ(apiSetParam(s, 40, SQL_C_LONG, SQL_INTEGER, 4, 0, &v, nullptr), 0);
    EXPECT_EQ(s->paramGroups[0], nullptr);
    ASSERT_NE(s->paramGroups[1], nullptr);
    for (int g = 2; g < API_STMT_GROUPS; ++g) EXPECT_EQ(s->paramGroups[g], nullptr);
    // The whole group exists now, yet the lookup answers for parameter 40 alone, because the other
    // records were marked unbound when the group was made.
    for (int i = 33; i <= 64; ++i) EXPECT_EQ(apiParamRecord(s, i) != nullptr, i == 40) << i;
    // Asking for a parameter whose group was not allocated must give null as well, not a read
    // through a null group.
    EXPECT_EQ(apiParamRecord(s, 1), nullptr);
    // Kept to prove that later bindings and the reset work on the same memory, since a new group
    // would lose the binding of parameter 40.
    ParamRecord* group = s->paramGroups[1];
    ASSERT_EQ(apiSetParam(s, 255, SQL_C_LONG, SQL_INTEGER, 4, 0, &v, nullptr), 0);
    // (255 - 1) / 32 = 7, so the highest parameter number lands in this group.
    EXPECT_NE(s->paramGroups[7], nullptr);
    ASSERT_EQ(apiSetParam(s, 33, SQL_C_LONG, SQL_INTEGER, 4, 0, &v, nullptr), 0);
    EXPECT_EQ(s->paramGroups[1], group);

    // A refused rebinding keeps the record as it was.
    EXPECT_EQ(apiSetParam(s, 40, SQL_C_DATE, SQL_INTEGER, 4, 0, &v, nullptr), ERR_TYPE_INCOMPATIBLE);
    // The refused call asked for SQL_C_DATE, so finding SQL_C_LONG shows that the record was not
    // written before the type pair was checked.
    EXPECT_EQ(apiParamRecord(s, 40)->cType, SQL_C_LONG);

    // Resetting the parameters unbinds them, the groups stay.
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The lookup gives null although the memory is still there, so code that walks the groups must
    // go by the bound flag and not by the group pointer.
    EXPECT_EQ(apiParamRecord(s, 40), nullptr);
    EXPECT_EQ(s->paramGroups[1], group);
}

// Covers the parameter types, which SQLBindParameter judges before it looks at any other argument.
TEST_F(Bind, ParameterTypesOfBindParameter) {
    char buf[4] = {};
    std::int32_t len = SQL_NTS;
    EXPECT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, 4, &len), SQL_SUCCESS);
    // Type 2 must give an ordinary input record: the internal type of SQL_VARCHAR, with the
    // precision 6 as its length.
    EXPECT_EQ(SQLBindParameter(hstmt, 2, 2, SQL_C_CHAR, SQL_VARCHAR, 6, 0, buf, 4, &len), SQL_SUCCESS);
    const ParamRecord* r = apiParamRecord(s, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sdt, 3);
    EXPECT_EQ(r->valueLength, 6);
    // Type 4 and the unknown type 3 are both errors but carry different codes, so a caller can
    // tell a valid request that is not offered from a meaningless one.
    EXPECT_EQ(SQLBindParameter(hstmt, 3, 4, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, 4, &len), SQL_ERROR);
    EXPECT_EQ(lastCode(), ERR_DRV_CONV_NOT_CAPABLE);
    EXPECT_EQ(SQLBindParameter(hstmt, 3, 3, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, 4, &len), SQL_ERROR);
    EXPECT_EQ(lastCode(), ERR_INV_PARM_TYPE);
    // Both refusals returned before apiSetParam, so parameter 3 has no record even though its
    // group exists from the bindings above.
    EXPECT_EQ(apiParamRecord(s, 3), nullptr);
    // The parameter type is refused whatever the handle.
    EXPECT_EQ(SQLBindParameter(nullptr, 3, 3, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, 4, &len), SQL_ERROR);
    // With an accepted type the call goes on to apiSetParam, which finds no live statement, so the
    // answer for the same null handle changes.
    EXPECT_EQ(SQLBindParameter(nullptr, 3, 1, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, 4, &len), SQL_INVALID_HANDLE);
}

}  // namespace
