// Random operation programs and values through the evaluator, the value
// delivery and the key conversion: every outcome is a value or a code, and
// the sanitizers see no bad access.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ut/src/utcolval.h"
#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"

using namespace evtest;

namespace {

// Frees the work memory of one round when it leaves scope. Delivered values are read before that
// point, because their data may lie in the pool.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// Sets *found to 1 only when value and pattern are both non-empty. It reads neither byte range and
// reports no error, so a failing match operator must come from the evaluator's own checks.
int fuzzMatch(void*, Pool*, const ValueCell* blob, const char*, std::int32_t n, std::int32_t, std::int32_t* found) {
    *found = (blob->length > 0 && n > 0) ? 1 : 0;
    return 0;
}

// Folds the argument count and the INT arguments together by XOR; other kinds are passed over.
// Arguments 5 and 6 give 2 ^ 5 ^ 6 = 1. XOR cannot overflow, whatever random integers arrive.
int fuzzFn(int count, ValueCell* args) {
    std::int32_t v = count;
    for (int i = 0; i < count; ++i)
        if (args[i].kind == VK_INT) v ^= vcInt(args[i]);
    if (count == 3) return 4242;  // a function that fails
    // The type word carries the kind in its low 16 bits and the length, here 4, above them.
    return utFnResult(args, VK_INT | (4u << 16), static_cast<std::uint32_t>(v), 0, 0);
}

// Draws programs, operands and cells from one seeded generator, so a failing iteration repeats
// with the same build. A draw added or removed shifts the choices that follow it.
class Gen {
public:
    explicit Gen(std::uint32_t stream) : rng(stream) {}
    std::mt19937 rng;
    std::vector<std::string> texts;  // keeps row texts alive

    // Gives 0 to n - 1; n must be positive, since zero would divide by zero.
    int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }
    bool chance(int pct) { return pick(100) < pct; }

    // Half of the picks go to zero, NaN, infinity, a huge negative number and whole numbers in INT
    // range. The rest are quotients that usually carry a fraction.
    double anyDouble() {
        switch (pick(8)) {
        case 0: return 0.0;
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return std::numeric_limits<double>::infinity();
        case 3: return -1e300;
        case 4: return static_cast<double>(static_cast<std::int32_t>(rng()));
        default: return (static_cast<double>(rng()) - 2147483648.0) / (1 + pick(1000));
        }
    }
    // INT32_MIN and INT32_MAX push arithmetic over the edge. The range -2 to 2 often yields 0 and
    // -1, the divisors with special cases.
    std::int32_t anyInt() {
        switch (pick(6)) {
        case 0: return 0;
        case 1: return INT32_MIN;
        case 2: return INT32_MAX;
        case 3: return pick(5) - 2;
        default: return static_cast<std::int32_t>(rng());
        }
    }
    PackedDecimal anyDec() {
        PackedDecimal d{};
        if (chance(10)) {  // raw bytes: not always a well-formed decimal
            for (int i = 0; i < 12; ++i) reinterpret_cast<unsigned char*>(&d)[i] = static_cast<unsigned char>(rng());
            return d;
        }
        // Precision is 1 to 17 and scale 0 to the precision, so a number may consist of fraction
        // digits alone.
        int prec = 1 + pick(17);
        int scale = pick(prec + 1);
        std::string digits;
        if (chance(50)) digits += '-';
        for (int i = 0; i < prec; ++i) digits += static_cast<char>('0' + pick(10));
        utStrToDec(digits.c_str(), static_cast<std::int32_t>(digits.size()), static_cast<std::uint8_t>(scale), &d,
                   static_cast<std::uint8_t>(prec), static_cast<std::uint8_t>(scale));
        return d;
    }
    std::string anyText() {
        std::string s;
        int n = pick(12);
        const char alphabet[] = "ab%_! \x01\xFF";
        // sizeof counts the closing zero of the literal, so one is subtracted and only the eight
        // real characters are drawn. Among them are the LIKE wildcards and the escape character
        // '!'.
        for (int i = 0; i < n; ++i) s += alphabet[pick(static_cast<int>(sizeof alphabet) - 1)];
        return s;
    }

    // Text cells are built over strings stored in texts, not over temporaries, so they stay
    // readable until the next iteration clears that vector.
    ValueCell anyCell() {
        switch (pick(8)) {
        case 0: return nullCell();
        case 1: return intCell(anyInt());
        case 2: return dblCell(anyDouble());
        case 3: return decCell(anyDec());
        case 4: texts.push_back(anyText()); return strCell(texts.back(), VK_CHAR);
        case 5: texts.push_back(anyText()); return strCell(texts.back(), VK_BIN);
        case 6: texts.push_back(anyText()); return strCell(texts.back(), VK_BLOB);
        default: {
            ValueCell c{};
            vcSetFloat(c, static_cast<float>(anyDouble()));
            return c;
        }
        }
    }

    // A column number runs from 0 to 5 while a row holds 0 to 5 cells, so some columns are missing
    // from the row. The OS form needs its second word, or the following word would be taken as
    // part of it.
    void operand(Builder& b) {
        switch (pick(9)) {
        case 0: b.i(anyInt()); break;
        case 1: b.f(anyDouble()); break;
        case 2: b.d(anyDec()); break;
        case 3: b.s(anyText()); break;
        case 4: b.b(anyText()); break;
        case 5: b.word(static_cast<std::uint16_t>(PD_W_OS | pick(4))).word(static_cast<std::uint16_t>(pick(4))); break;
        default: b.col(pick(6)); break;
        }
    }

    // A well-formed program most of the time, so that evaluation reaches
    // deep into the operators.
    void expr(Builder& b, int depth) {
        // Depth bounds the recursion. The early stop in a quarter of the cases mixes shallow and
        // deep branches in one program.
        if (depth <= 0 || chance(25)) {
            operand(b);
            return;
        }
        int op = pick(40);
        // A call bracket holds the result kind, a kind and a value for each argument, then count,
        // name, descriptor index and the closing operator. Wrong kinds, counts and indexes are
        // mixed in at low rates, so that most brackets still reach the function.
        if (op == PDOP_UDFB) {
            int n = pick(5);
            b.op(PDOP_UDFB).i(chance(80) ? VK_INT : (pick(16) << 12));
            for (int k = 0; k < n; ++k) {
                b.i(chance(80) ? VK_INT : (pick(16) << 12));
                expr(b, depth - 1);
            }
            std::int32_t index = chance(90) ? fnIndex : anyInt();
            b.i(chance(95) ? n : anyInt()).s("F").b(std::string(reinterpret_cast<const char*>(&index), 4));
            b.op(PDOP_UDFE);
            return;
        }
        // ESCAPE takes its character first and must be followed by LIKE. One time in ten a random
        // operator takes that place, to reach the refusal.
        if (op == PDOP_ESCAPE) {
            b.op(PDOP_ESCAPE);
            if (chance(80)) b.s(std::string(1, "!\\#"[pick(3)]));
            else operand(b);
            b.op(chance(90) ? PDOP_LIKE : pick(40));
            expr(b, depth - 1);
            expr(b, depth - 1);
            return;
        }
        b.op(op);
        // Numbers past the operator table are guarded here and given two operands. Arity 1 and 4
        // both stand for a single operand.
        int arity = op < PD_OP_COUNT ? PredOpTable[op].arity : 2;
        int operands = (arity == 1 || arity == 4) ? 1 : 2;
        for (int k = 0; k < operands; ++k) expr(b, depth - 1);
    }

    std::int32_t fnIndex = 0;
};

// Codes a random program may end with, 4242 from fuzzFn among them. Any other number fails the
// test.
bool knownOutcome(int rc) {
    if (rc == 0 || rc == ERR_PD_AGG_FILTER_FALSE || rc == 4242) return true;
    if (rc >= 8301 && rc <= 8344) return true;
    return rc == ERR_UDF_ARG_NOT_MATCH || rc == ERR_UDF_RTN_NOT_MATCH || rc == ERR_UDF_TOO_MANY_ARG ||
           rc == ERR_NO_EXIST_UDF || rc == ERR_DATA_CVT_TRUNCATED || rc == ERR_API_INTERNAL;
}

bool validKind(std::uint16_t k) {
    return k == VK_BIN || k == VK_CHAR || k == VK_INT || k == VK_FLT || k == VK_OID || k == VK_BLOB ||
           k == VK_DEC || k == VK_NULL;
}

}  // namespace

// Each round evaluates one program over a random row, checks that an error left the output cell
// alone, and delivers a good value in a random type. One program in four is loose words instead of
// a grown expression.
TEST(UtEvalFuzz, RandomProgramsGiveValuesOrCodes) {
    registerCallbacks(fuzzMatch);
    Gen g(20240607u);
    UdfDesc d{};
    d.fn = fuzzFn;
    for (auto& t : d.types) t = UdfTypeEntry{0, 0, VK_INT, 4};
    ASSERT_EQ(utFnAddDesc(&d, &g.fnIndex), 0);

    int values = 0;
    for (int iter = 0; iter < 60000; ++iter) {
        g.texts.clear();
        // A round stores at most seven texts: five for the row, one for out and one for acc. The
        // reserve keeps the vector from growing, which would move short strings and leave earlier
        // cells pointing at old storage.
        g.texts.reserve(64);
        Builder b;
        if (iter % 4 == 0) {
            // Any words at all.
            int n = 1 + g.pick(40);
            for (int k = 0; k < n; ++k) {
                if (g.chance(40)) b.op(g.pick(45));
                else if (g.chance(30)) g.operand(b);
                else b.word(static_cast<std::uint16_t>(g.rng()));
            }
        } else {
            g.expr(b, 1 + g.pick(7));
        }
        std::vector<ValueCell> row;
        int cols = g.pick(6);
        for (int k = 0; k < cols; ++k) row.push_back(g.anyCell());

        // Storage in 64-bit words gives the block the alignment its header needs.
        std::vector<std::uint64_t> store = b.build();
        PredBlock* blkp = reinterpret_cast<PredBlock*>(store.data());
        if (g.chance(5)) {
            // Header fields as a damaged stored block might hold them.
            std::int16_t* fields[] = {&blkp->ooff, &blkp->hoff, &blkp->doff, &blkp->tlen2};
            *fields[g.pick(4)] = static_cast<std::int16_t>(g.pick(blkp->tlen + 200) - 100);
        }
        PoolGuard pg;
        ValueCell out{};
        if (g.chance(20)) utAccInit(&out);
        else out = g.anyCell();
        // Kept for a byte comparison, since a failed evaluation must leave *out as it was.
        ValueCell before = out;
        if (g.chance(20)) {
            // The end of an aggregation over the same program.
            ValueCell acc = g.anyCell();
            const unsigned char* data = nullptr;
            std::uint16_t kind = 0;
            std::int16_t len = 0;
            int crc = utCvtColumnValue(blkp, &pg.pool, nullptr, &acc, &data, &kind, &len, g.pick(4) - 1);
            ASSERT_TRUE(knownOutcome(crc)) << crc;
            // Starts from -2 to 47, so positions before the program and past its end are tried
            // too.
            std::int32_t pos = g.pick(50) - 2;
            int src = utPredSkipOperand(blkp, &pos);
            ASSERT_TRUE(src == 0 || src == ERR_PD_INVALID_OPR);
        }
        int rc = utCvtValue(blkp, &pg.pool, nullptr, nullptr, 0, &row, nullptr, nullptr, &out);
        ASSERT_TRUE(knownOutcome(rc)) << rc << " at " << iter;
        if (rc != 0) {
            EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0) << "written on error at " << iter;
            continue;
        }
        ++values;
        ASSERT_TRUE(validKind(out.kind)) << out.kind;
        if (out.kind == VK_INT || out.kind == VK_FLT) {
            EXPECT_EQ(out.length, out.kind == VK_INT ? 4 : 8);
        }

        // Deliver the value in a random declared type.
        static const std::uint16_t kinds[] = {VK_BIN, VK_CHAR, VK_INT, VK_FLT, VK_OID, VK_BLOB, VK_DEC, VK_NULL};
        std::uint16_t tgcd = g.chance(10) ? 0 : tcMake(kinds[g.pick(8)], g.pick(20));
        const unsigned char* data = nullptr;
        std::uint16_t kind = 0;
        std::int16_t len = 0;
        int src = utStoreValueType(tgcd, static_cast<std::uint8_t>(g.pick(18)), static_cast<std::uint8_t>(g.pick(18)),
                                   &pg.pool, out, &data, &kind, &len);
        ASSERT_TRUE(knownOutcome(src)) << src;
        // A truncated value is still delivered, so its bytes are read as well.
        if ((src == 0 || src == ERR_DATA_CVT_TRUNCATED) && data != nullptr && len > 0) {
            // volatile keeps the compiler from dropping the reads that the sanitizers are to
            // watch.
            volatile unsigned char sink = 0;
            for (int k = 0; k < len; ++k) sink = sink ^ data[k];  // every delivered byte is readable
        }
    }
    EXPECT_GT(values, 1000);  // the generator reaches real results, not only errors
}

TEST(UtEvalFuzz, RandomKeyConversions) {
    Gen g(777u);
    // The last two entries are bare numbers beside the named types. The picks below use the table
    // size 15, which must follow any change here.
    static const std::int16_t sdts[] = {SDT_INT, SDT_BIN, SDT_CHR, SDT_VAR, SDT_FLT, SDT_DEC, SDT_TID, SDT_TIMESTAMP,
                                        SDT_DATE, SDT_MON, SDT_TIME, SDT_NULL, SDT_FILE, 40, -3};
    for (int iter = 0; iter < 200000; ++iter) {
        unsigned char src[32];
        for (unsigned char& c : src) c = static_cast<unsigned char>(g.rng());
        if (g.chance(30)) {
            double v = g.anyDouble();
            std::memcpy(src, &v, 8);
        } else if (g.chance(30)) {
            PackedDecimal d = g.anyDec();
            std::memcpy(src, &d, 12);
        }
        std::int16_t tsdt = sdts[g.pick(15)], ssdt = sdts[g.pick(15)];
        std::int16_t tlen = static_cast<std::int16_t>(g.pick(40) - 2);
        // At most 31, so the stated length stays within the 32 bytes of src.
        std::int16_t slen = static_cast<std::int16_t>(g.pick(34) - 2);
        unsigned char out[64];
        std::int16_t osdt = 0, olen = 0;
        int rc = utCvtKeyValue(static_cast<std::int16_t>(58 + g.pick(10)), tsdt, tlen, ssdt, slen, src, g.pick(2),
                               &osdt, &olen, out);
        ASSERT_TRUE(rc == 0 || rc == ERR_PD_INCOM_TYP || rc == ERR_PD_INV_SDT || rc == ERR_PD_OVERFLOW) << rc;
        if (rc == 0) {
            // With tlen 5 up to 12 bytes may come back, with tlen 37 up to 37; both fit the 64
            // bytes of out.
            ASSERT_TRUE(olen >= 0 && olen <= std::max<int>(12, tlen)) << olen;
        }
    }
}
