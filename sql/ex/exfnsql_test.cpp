// The built-in functions called through SQL: a database that received the
// built-in declarations as a new database does, a table of one row of every
// argument type, and each function's results read back from the reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/excallbk.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scaddl.h"
#include "sql/sv/svconn.h"
#include "ut/src/utcvt.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval_testkit.h"
#include "ut/src/utle.h"

namespace {

// Sets up one session s with the built-ins declared and a table T of exactly one row, so a SELECT
// without a filter replies with one row of results. eval turns a list of expressions into such a
// SELECT and the reply into a text to compare.
class FnSql : public ExKeyDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        // What the first session made by the server interface registers.
        utSetPageGetFn(exBlobPageGet, 1);
        utSetBlobMatchFn(exBlobMatch, 1);
        as("SYSTEM");
        // The system option is on only while the built-in declarations run, and is cleared before
        // the session becomes ANNA.
        s->optionWord |= SDCB_OPT_SYSTEM;
        // All slots start as null pointers and there are more of them than BUILTIN_COUNT, because
        // the loop below stops at the first null and knows no count.
        std::vector<const char*> list(BUILTIN_COUNT + 8, nullptr);
        svBuiltinList(list.data(), static_cast<int>(list.size()));
        for (const char* const* t = list.data(); *t != nullptr; ++t) ASSERT_EQ(run(*t), 0) << *t << " " << st->err.text;
        s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        udfFreeRegistry(s);
        ASSERT_EQ(udfConnectSession(s), 0);
        as("ANNA");
        s->formats[SDCB_FMT_DATE_IN] = 4;  // mm/dd/yyyy
        // N, NS, ND, NT, NF and NTS are the NULL counterparts of I, S, D, TM, F and TS.
        ASSERT_EQ(run("CREATE TABLE T (I INT, F DOUBLE, S VARCHAR(20), D DATE, TM TIME, TS TIMESTAMP, N INT, NS VARCHAR(10), ND DATE, "
                      "NT TIME, NF DOUBLE, NTS TIMESTAMP)"), 0)
            << where();
        ASSERT_EQ(run("INSERT INTO T VALUES (-7, 2.5, 'Hello', '02/29/2024', '13:45:30.000', '02/29/2024 13:45:30.000', NULL, "
                      "NULL, NULL, NULL, NULL, NULL)"), 0)
            << where();
    }
    void TearDown() override {
        udfFreeRegistry(s);
        ExKeyDb::TearDown();
    }
    // The reply's first row as "v|v|...": integers, doubles to 12 digits,
    // decimals through a double, texts without trailing blanks; "E<code>"
    // when the statement fails.
    std::string eval(const std::string& list) {
        // "a|b" selects a and b; "a WHERE c" filters the row.
        std::string text = list;
        // Every bar becomes a comma, so no text literal in a list may contain one.
        for (char& ch : text)
            if (ch == '|') ch = ',';
        // FROM T has to precede the filter: "1 WHERE c" becomes "SELECT 1 FROM T WHERE c".
        const std::size_t where = text.find(" WHERE ");
        if (where == std::string::npos) text += " FROM T";
        else text.insert(where, " FROM T");
        int rc = prepare("SELECT " + text);
        std::int32_t cap = 8192;
        if (rc == 0) rc = execute(&cap);
        // Running out of rows is no failure, since the reply may already hold the row. An empty
        // reply is caught below as "no row", which is also how a false filter shows.
        if (rc != 0 && rc != ERR_NO_MORE_REC) return "E" + std::to_string(rc);
        const RowBuffer* r = st->execRecord->replyRows;
        if (r == nullptr || r->count < 1) return "no row";
        const unsigned char* row = r->data;
        std::string out;
        // A row starts with a 16-bit little-endian word per column, followed by the values without
        // gaps. The low 12 bits of a word are the offset from the row's start at which its value
        // ends, the top 4 bits its kind; a value begins where the one before it ended. With three
        // columns of 5 bytes the first starts at 6 and the ends are 11, 16 and 21.
        int start = 2 * r->nCols;
        for (int c = 0; c < r->nCols; ++c) {
            const std::uint16_t w = leGet16(row + 2 * c);
            const int end = w & 0x0FFF;
            const unsigned char* v = row + start;
            const int n = end - start;
            if (c > 0) out += "|";
            char buf[64];
            switch (w & VK_MASK) {
                case VK_NULL: out += "NULL"; break;
                case VK_INT:
                    // An INT may arrive in 2 or 4 bytes; the signed casts keep a value such as -7
                    // negative.
                    out += std::to_string(n == 2 ? static_cast<std::int16_t>(leGet16(v)) : static_cast<std::int32_t>(leGet32(v)));
                    break;
                case VK_FLT: {
                    double d = 0;
                    // v can be at any byte offset in the row, so the bytes are copied instead of
                    // read through a double pointer.
                    std::memcpy(&d, v, sizeof d);
                    std::snprintf(buf, sizeof buf, "%.12g", d);
                    out += buf;
                    break;
                }
                case VK_DEC: {
                    PackedDecimal p{};
                    std::memcpy(&p, v, std::min<std::size_t>(sizeof p, static_cast<std::size_t>(n)));
                    double d = 0;
                    utDecToDbl(&p, &d);
                    std::snprintf(buf, sizeof buf, "%.17g", d);
                    out += buf;
                    break;
                }
                case VK_CHAR: {
                    // Cutting trailing blanks turns the 30-character result of FTOA into "2.50",
                    // but also makes SPACE(3) look like an empty text.
                    std::string t(reinterpret_cast<const char*>(v), static_cast<std::size_t>(n));
                    while (!t.empty() && t.back() == ' ') t.pop_back();
                    out += t;
                    break;
                }
                default: out += "?" + std::to_string(w >> 12); break;
            }
            start = end;
        }
        return out;
    }
};

// One call per row: the reply's value, "E<code>" for a failing statement,
// or, for want "=expr", the value of that other expression.
struct Case {
    const char* expr;
    const char* want;
};


// Adds tables of cases to the fixture. An item that fails yields its own "E<code>" without taking
// the rest of its list with it, as a single SELECT of all items would.
class FnSqlCases : public FnSql {
protected:
    // "a|b" as a statement per item, so that a failing item answers alone.
    std::string each(const std::string& items) {
        // A filtered list goes to eval whole, because splitting it at the bars would leave the
        // filter on one item only.
        if (items.find(" WHERE ") != std::string::npos) return eval(items);
        std::string out;
        std::size_t at = 0;
        while (true) {
            const std::size_t bar = items.find('|', at);
            out += eval(items.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) return out;
            out += "|";
            at = bar + 1;
        }
    }
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The "=" covers the whole list: "=MDY(3, 29, 2024)|HMS(0, 45, 30)" evaluates both, so
            // literals and expressions cannot mix in one want. This side runs first, so the error
            // fields printed below are read after the statements of c.expr.
            const std::string want = c.want[0] == '=' ? each(c.want + 1) : std::string(c.want);
            EXPECT_EQ(each(c.expr), want) << c.expr << " (" << st->err.code << " " << st->err.file << ":" << st->err.line << ")";
        }
    }
};

// Text results of no declared length take only their own bytes in the
// reply row, so several fit one row.
TEST_F(FnSql, TextResultsKeepTheirOwnLength) {
    EXPECT_EQ(eval("UCASE(S)|LCASE(S)|LTRIM(S)"), "HELLO|hello|Hello");
    const RowBuffer* r = st->execRecord->replyRows;
    ASSERT_NE(r, nullptr);
    // The last column's end is the row's length: 6 bytes of words plus three texts of 5 bytes, 21.
    EXPECT_EQ(leGet16(r->data + 2 * (r->nCols - 1)) & 0x0FFF, 2 * r->nCols + 15);
}

// Dates are day numbers, times ten-thousandths of a second since midnight;
// D is 2024-02-29 (a Thursday), TM 13:45:30, TS the two together.
TEST_F(FnSqlCases, DatesAndTimes) {
    // A day has 864000000 ten-thousandths of a second, so the invalid time 864000001 lies past
    // every valid one; 3652062 answers both an impossible date and a day after 12/31/9999. Month
    // and year steps fall back to the last day of a shorter month, so 02/29/2024 plus 12 months is
    // 02/28/2025. Times wrap at midnight: 13:45:30 plus 11 hours is 00:45:30.
    check({
        {"ADD_DAYS(D, 1)", "=MDY(3, 1, 2024)"},
        {"ADD_DAYS(D, -60)", "=MDY(12, 31, 2023)"},
        {"ADD_DAYS(ND, 1)", "NULL"},
        {"ADD_DAYS(D, N)", "=D"},
        {"ADD_DAYS(MDY(12, 31, 9999), 1)", "3652062"},
        {"ADD_MONTHS(D, 12)", "=MDY(2, 28, 2025)"},
        {"ADD_MONTHS(MDY(1, 31, 2024), 1)", "=D"},
        {"ADD_YEARS(D, 4)", "=MDY(2, 29, 2028)"},
        {"ADD_YEARS(D, -1)", "=MDY(2, 28, 2023)"},
        {"ADD_HOURS(TM, 11)", "=HMS(0, 45, 30)"},
        {"ADD_MINS(TM, -46)", "=HMS(12, 59, 30)"},
        {"ADD_SECS(TM, 30)", "=HMS(13, 46, 0)"},
        {"ADD_SECS(NT, 30)", "NULL"},
        {"DATE(D)", "=D"},
        {"DATEPART(TS)", "=D"},
        {"TIMEPART(TS)", "=TM"},
        {"DATEPART(NTS)", "NULL"},
        {"DAYNAME(D)", "Thursday"},
        {"MONTHNAME(D)", "FEB"},
        {"DAYNAME(ND)", "NULL"},
        {"DAYOFMONTH(D)|DAYOFWEEK(D)|DAYOFYEAR(D)", "29|5|60"},
        {"MONTH(D)|YEAR(D)|QUARTER(D)|WEEK(D)", "2|2024|1|9"},
        {"YEAR(ND)", "NULL"},
        {"DAYS_BETWEEN(MDY(3, 1, 2024), D)", "1"},
        {"DAYS_BETWEEN(D, MDY(3, 1, 2024))", "1"},
        {"SECS_BETWEEN(HMS(14, 0, 0), TM)", "870"},
        {"HOUR(TM)|MINUTE(TM)|SECOND(TM)", "13|45|30"},
        {"HOUR(NT)", "NULL"},
        {"HMS(25, 0, 0)", "864000001"},
        {"MDY(2, 30, 2024)", "3652062"},
        {"INVDATE(D)|INVDATE(MDY(2, 30, 2024))", "0|1"},
        {"INVTIME(TM)|INVTIME(HMS(25, 0, 0))", "0|1"},
        {"INVTIMESTAMP(TS)", "0"},
        {"LAST_DAY(MDY(2, 3, 2023))", "=MDY(2, 28, 2023)"},
        {"LAST_DAY(D)", "=D"},
        {"NEXT_DAY(D, 'monday')", "=MDY(3, 4, 2024)"},
        {"NEXT_DAY(D, 'Thu')", "=MDY(3, 7, 2024)"},
        {"NEXT_DAY(D, 'Thursdays')", "E8061"},
        {"TBEG5(TM)|TBEG15(TM)|TBEG30(TM)|TBEG60(TM)", "=HMS(13, 45, 0)|HMS(13, 45, 0)|HMS(13, 30, 0)|HMS(13, 0, 0)"},
        {"TIMESTAMPADD('SQL_TSI_DAY', 1, TS)", "=TIMESTAMPADD('D', 1, TS)"},
        {"DATEPART(TIMESTAMPADD('M', 1, TS))|TIMEPART(TIMESTAMPADD('h', 11, TS))", "=MDY(3, 29, 2024)|HMS(0, 45, 30)"},
        {"DATEPART(TIMESTAMPADD('Q', 1, TS))", "=MDY(5, 29, 2024)"},
        {"TIMESTAMPADD('DAY', 1, TS)", "E8060"},
        {"TIMESTAMPADD('D', 1, NTS)", "NULL"},
        {"TIMESTAMPDIFF('D', TS, TIMESTAMPADD('D', 3, TS))", "3"},
        {"TIMESTAMPDIFF('SQL_TSI_HOUR', TS, TIMESTAMPADD('D', 1, TS))", "24"},
        {"TIMESTAMPDIFF('Q', TS, TIMESTAMPADD('D', 270, TS))", "3"},
        {"TIMESTAMPDIFF('x', TS, TS)", "E8060"},
        {"1 WHERE DAYS_BETWEEN(CURDATE(), DATEPART(NOW())) BETWEEN -1 AND 0", "1"},
        {"1 WHERE YEAR(CURDATE()) > 2000", "1"},
        {"INVTIME(CURTIME())", "0"},
    });
}

// The session's own values and the catalog's helper functions.
TEST_F(FnSqlCases, System) {
    // USER() depends on SetUp ending as ANNA. RAND() has no fixed value, so it is tested by a
    // filter: in range gives 1, otherwise "no row".
    check({
        {"USER()|DATABASE()", "ANNA|CATDB"},
        {"SQLCH8NULL()|SQLCH18NULL()", "NULL|NULL"},
        {"SQLLENGTH(7, 11)|SQLLENGTH(2, 30)|SQLLENGTH(N, 30)", "16|30|30"},
        {"SQLPRECISION(7, 17)|SQLPRECISION(5, 12)", "23|12"},
        {"SQLSCALE(7, 10)|SQLSCALE(5, 2)", "3|2"},
        {"SQLRADIX(0, 10)|SQLRADIX(7, 10)", "10|10"},
        {"SQLSDT2NAME(' 0    4  0  0 ')|SQLSDT2NAME(' 4    8  0  0 ')", "INTEGER|DOUBLE"},
        {"SQLSDT2NAME(NS)", "NULL"},
        {"SQLSDT2NAME('16    0  0  0 ')", "E6104"},
        {"SQLUDFPARAM(' 0    4  0  0  3   20  0  0 ', 2)", "1 INTEGER, 2 VARCHAR(20)"},
        {"SQLUDFPARAM(' 0    4  0  0 ', 9)", "E6104"},
        {"SQLUDFPARAM(' 0    4  0  0 20    0  0  0 ', 2)", "NULL"},
        {"1 WHERE RAND() BETWEEN 0 AND 32767", "1"},
    });
}

TEST_F(FnSqlCases, Strings) {
    // LENGTH does not count trailing blanks, so SPACE(3) is 0 long; the 'x' appended in the third
    // item proves the blanks are there, giving 4. REPEAT('ab', 20000) and SPACE(40000) both ask
    // for 40000 bytes and give 8325. A NULL operand of CONCAT counts as empty unless both are
    // NULL.
    check({
        {"ASCII(S)|ASCII(NS)", "72|NULL"},
        {"CHAR(65)", "A"},
        {"CONCAT(S, '!')|CONCAT(NS, 'x')|CONCAT(NS, NS)", "Hello!|x|NULL"},
        {"INSERT(S, 2, 3, 'XY')|INSERT('abc', 40, 2, 'XY')", "HXYo|abcXY"},
        {"LCASE(S)|UCASE(S)|UCASE(NS)", "hello|HELLO|NULL"},
        {"LEFT(S, 2)|RIGHT(S, 3)|RIGHT(S, 0)", "He|llo|"},
        {"S|RIGHT(S, 2)", "Hello|lo"},
        {"LEFT(S, -1)", "NULL"},
        {"LENGTH(S)|LENGTH('')|LENGTH(NS)", "5|0|NULL"},
        {"LOCATE('l', S, 1)|LOCATE('l', S, 4)|LOCATE('z', S, 1)", "3|4|0"},
        {"LTRIM('  ab ')|RTRIM('  ab  ')", "ab|  ab"},
        {"REPEAT('ab', 3)|REPEAT('ab', 0)", "ababab|"},
        {"REPEAT('ab', 20000)", "E8325"},
        {"REPLACE(S, 'l', 'LL')|REPLACE(S, NS, 'x')", "HeLLLLo|Hello"},
        {"SPACE(3)|LENGTH(SPACE(3))|LENGTH(CONCAT(SPACE(3), 'x'))", "|0|4"},
        {"SPACE(40000)", "E8325"},
        {"SUBSTRING(S, 2, 3)|SUBSTRING(S, 9, 1)", "ell|NULL"},
        {"SOUNDEX('Robert')|SOUNDEX('Rupert')|SOUNDEX('Tymczak')", "R163|R163|T522"},
        {"DIFFERENCE('Robert', 'Rupert')|DIFFERENCE('Robert', 'Smith')", "4|0"},
        {"SOUNDEX(NS)", "NULL"},
        {"CONCAT(S, I)", "E6536"},
    });
}

TEST_F(FnSqlCases, Numbers) {
    // INT arguments are converted on the way to the function here: ABS(I) gives 7, whereas an INT
    // cell handed directly to a function that takes a DOUBLE is 6104.
    check({
        {"ABS(F)|ABS(I)|ABS(NF)", "2.5|7|NULL"},
        {"ACOS(1)|ASIN(1)|ATAN(1)|ATAN2(1, 1)", "0|1.57079632679|0.785398163397|0.785398163397"},
        {"ACOS(1.5)", "E8341"},
        {"ATAN2(1, 0)", "E8341"},
        {"ATOF('1.5e3')|ATOF(' 12.5')", "1500|12.5"},
        {"ATOF('12abc')", "E8341"},
        {"CEILING(-2.5)|FLOOR(-2.5)", "-2|-3"},
        {"COS(0)|SIN(0)|TAN(0)|COT(PI() / 4)", "1|0|0|1"},
        {"COT(0)", "E8341"},
        {"COSH(0)|SINH(0)|TANH(1000)", "1|0|1"},
        {"COSH(1000)", "E8325"},
        {"DEGREES(PI())|RADIANS(180)", "180|3.14159265359"},
        {"EXP(0)|LOG(EXP(2))|LOG10(1000)|SQRT(16)", "1|2|3|4"},
        {"LOG(0)", "E8341"},
        {"SQRT(-1)", "E8341"},
        {"FIX(-2.7)|ROUND(2.5)|ROUND(-2.5)|RND(-2.4999)", "-2|3|-3|-2"},
        {"ROUND(2147483647.5)", "E8341"},
        {"FREXPE(8)|FREXPM(8)|LDEXP(0.5, 4)", "4|0.5|8"},
        {"FTOA(F, 3, 'E')|FTOA(F, 2, 'F')", "2.500E+000|2.50"},
        {"HYPOT(3, 4)|MOD(7, 3)|MOD(-7, 3)", "5|1|-1"},
        {"MOD(7, 0)", "E8341"},
        {"MODFI(-2.75)|MODFM(-2.75)", "-2|-0.75"},
        {"PI()", "3.14159265358979"},
        {"POW(-2, 3)|POWER(2, 10)", "-8|1024"},
        {"POW(0, 0)", "E8341"},
        {"POW(10, 400)", "E8325"},
        {"SIGN(-3)|SIGN(0)|SIGN(F)|SIGN(NF)", "-1|0|1|NULL"},
        {"SQRT(NF)|HYPOT(NF, 1)", "NULL|NULL"},
    });
}

// A constraint read from the catalog for the rows of a table that gets a
// column: its call of ASCII('H') = 72 carries the reference of the process
// that compiled it (out of range here, or another function's); the check
// binds the call by name before it runs.
TEST_F(FnSql, AStoredConstraintIsBoundToTheSessionBeforeItRuns) {
    // The setter returns the function it replaces, so the current check is read by setting null
    // and put back at once, before the assertion can leave the test.
    const ScaNullCheckFn check = scaSetNullConstraintCheck(nullptr);
    scaSetNullConstraintCheck(check);
    ASSERT_NE(check, nullptr);
    UdfEntry* other = nullptr;
    ASSERT_EQ(udfResolve(s, "LENGTH", &other), 0);
    // The first reference is out of range, the second is the valid index of LENGTH. If the latter
    // were followed, LENGTH('H') = 1 would be compared with 72 and the constraint would not hold.
    for (const std::int32_t stale : {std::int32_t{UT_FN_MAX_DESCS + 7}, other->desc.index}) {
        std::string ref(4, '\0');
        std::memcpy(ref.data(), &stale, 4);
        evtest::Builder b;
        // Operators come before their operands: equality of the call and 72. The call runs from
        // PDOP_UDFB to PDOP_UDFE and carries the blank-padded name, by which it is bound, ahead of
        // the stale 4-byte reference.
        b.op(PDOP_EQ).op(PDOP_UDFB).i(VK_INT).i(VK_CHAR).s("H").i(1).s("ASCII             ").b(ref).op(PDOP_UDFE).i(72);
        const std::vector<std::uint64_t> program = b.build();
        // Starts false, so a check that returns 0 without giving an answer fails the test.
        bool holds = false;
        EXPECT_EQ(check(s, reinterpret_cast<const unsigned char*>(program.data()), evtest::blk(program)->tlen, &holds), 0)
            << stale;
        EXPECT_TRUE(holds) << stale;
    }
}

}  // namespace
