// The operators of compiled expressions (utValueOp).
#include <cmath>
#include <cstring>

#include "ut/src/utcmp.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"

namespace {

// Applies one operator of a compiled expression to value cells. utValueOp picks a handler by
// operator code; binary handlers read left and right and write the result over right, while unary
// ones work on right alone. A handler returns 0 or an error code, and on an error right keeps its
// old value. What has to last from one call to the next, such as an aggregate's running value or
// the LIKE escape, is held by the caller.
bool isNull(const ValueCell* c) { return c->kind == VK_NULL; }
bool isNum(const ValueCell* c) { return c->kind == VK_INT || c->kind == VK_FLT || c->kind == VK_DEC; }

double fltOf(const ValueCell* c) {
    // A VK_FLT cell holds either a 4-byte float or an 8-byte double, told apart by length alone,
    // so the caller must have checked the kind.
    if (c->length == 4) {
        float f;
        std::memcpy(&f, c->payload, 4);
        return f;
    }
    double d;
    std::memcpy(&d, c->payload, 8);
    return d;
}

void decOf(const ValueCell* c, PackedDecimal* d) { std::memcpy(d, c->payload, sizeof *d); }

void setDec(ValueCell* c, const PackedDecimal& d) {
    // Built in a zeroed cell and then assigned whole, so nothing of the old value stays behind in
    // *c.
    ValueCell r{};
    r.kind = VK_DEC;
    r.length = static_cast<std::int16_t>(utDecLen(&d));
    std::memcpy(r.payload, &d, sizeof d);
    *c = r;
}

void setBool(ValueCell* c, bool v) {
    ValueCell r{};
    vcSetInt(r, v ? 1 : 0);
    *c = r;
}

// The routines' small codes (1 overflow, 3 division by zero) as errors.
int valueCode(int r) {
    if (r == 0) return 0;
    // Any nonzero code other than division by zero is reported as an overflow.
    return r == DEC_DIV_BY_ZERO ? ERR_PD_DIV_BY_ZERO : ERR_PD_OVERFLOW;
}

int arith(std::int32_t op, const ValueCell* l, ValueCell* r) {
    // Zero divisors are tested before NULL, and the kinds differ: NULL / INT 0 is an error, while
    // NULL / FLT 0.0 falls through and gives NULL. A decimal zero is left to the division
    // routines, whose code valueCode translates.
    if (op == PDOP_DIV) {
        if (r->kind == VK_INT && vcInt(*r) == 0) return ERR_PD_DIV_BY_ZERO;
        if (r->kind == VK_FLT && !isNull(l) && fltOf(r) == 0.0) return ERR_PD_DIV_BY_ZERO;
    }
    // NULL is handled before the kinds are checked, so NULL + CHAR is NULL and not an error.
    if (isNull(l) || isNull(r)) {
        vcSetNull(*r);
        return 0;
    }
    // The error code tells which side is wrong; if both are, the right one is reported.
    if (!isNum(r)) return ERR_PD_INV_BIN_OPR;
    if (!isNum(l)) return ERR_PD_BIN_OPR;
    // Indexes the function tables below, so the four operator codes must stay consecutive and the
    // tables in this same order.
    int k = op - PDOP_ADD;  // 0 add, 1 sub, 2 mul, 3 div

    // Two INTs stay INT, and a result that does not fit is an error; there is no switch to
    // floating point.
    if (l->kind == VK_INT && r->kind == VK_INT) {
        static int (*const fn[4])(std::int32_t, std::int32_t, std::int32_t*) = {utI32Add, utI32Sub, utI32Mul,
                                                                                   utI32Div};
        std::int32_t out = 0;
        int rc = valueCode(fn[k](vcInt(*l), vcInt(*r), &out));
        if (rc != 0) return rc;
        ValueCell c{};
        vcSetInt(c, out);
        *r = c;
        return 0;
    }
    // No decimal here and at least one FLT, so the INT side, if there is one, is widened: INT 3 +
    // FLT 0.5 gives FLT 3.5.
    if (l->kind != VK_DEC && r->kind != VK_DEC) {
        static int (*const fn[4])(double, double, double*) = {utDblAdd, utDblSub, utDblMul, utDblDiv};
        double a = l->kind == VK_INT ? static_cast<double>(vcInt(*l)) : fltOf(l);
        double b = r->kind == VK_INT ? static_cast<double>(vcInt(*r)) : fltOf(r);
        double out = 0.0;
        int rc = valueCode(fn[k](a, b, &out));
        if (rc != 0) return rc;
        ValueCell c{};
        vcSetDouble(c, out);
        *r = c;
        return 0;
    }
    PackedDecimal dl, dr, dout;
    // setDec copies the whole struct, so it starts zeroed in case a routine leaves some bytes
    // unwritten.
    std::memset(&dout, 0, sizeof dout);
    double out = 0.0;
    bool dbl = false;
    int rc;
    // At least one side is a decimal from here on. Each pairing has its own table with the
    // operands in source order, because subtraction and division depend on it. INT with DEC gives
    // DEC; FLT with DEC gives a double, marked by dbl.
    if (l->kind == VK_INT) {
        static int (*const fn[4])(std::int32_t, const PackedDecimal*, PackedDecimal*) = {
            utI32AddDec, utI32SubDec, utI32MulDec, utI32DivDec};
        decOf(r, &dr);
        rc = fn[k](vcInt(*l), &dr, &dout);
    } else if (l->kind == VK_FLT) {
        static int (*const fn[4])(double, const PackedDecimal*, double*) = {utDblAddDec, utDblSubDec, utDblMulDec,
                                                                             utDblDivDec};
        decOf(r, &dr);
        rc = fn[k](fltOf(l), &dr, &out);
        dbl = true;
    } else if (r->kind == VK_INT) {
        static int (*const fn[4])(const PackedDecimal*, std::int32_t, PackedDecimal*) = {
            utDecAddI32, utDecSubI32, utDecMulI32, utDecDivI32};
        decOf(l, &dl);
        rc = fn[k](&dl, vcInt(*r), &dout);
    } else if (r->kind == VK_FLT) {
        static int (*const fn[4])(const PackedDecimal*, double, double*) = {utDecAddDbl, utDecSubDbl, utDecMulDbl,
                                                                             utDecDivDbl};
        decOf(l, &dl);
        rc = fn[k](&dl, fltOf(r), &out);
        dbl = true;
    } else {
        static int (*const fn[4])(const PackedDecimal*, const PackedDecimal*, PackedDecimal*) = {
            utDecAdd, utDecSub, utDecMul, utDecDiv};
        decOf(l, &dl);
        decOf(r, &dr);
        rc = fn[k](&dl, &dr, &dout);
    }
    rc = valueCode(rc);
    if (rc != 0) return rc;
    if (dbl) {
        ValueCell c{};
        vcSetDouble(c, out);
        *r = c;
    } else {
        setDec(r, dout);
    }
    return 0;
}

// PDOP_PLUS changes no number but still rejects other kinds, such as CHAR.
int unary(std::int32_t op, ValueCell* c) {
    switch (c->kind) {
    case VK_NULL: vcSetNull(*c); return 0;
    case VK_INT:
        if (op == PDOP_NEG) {
            // The one integer without a negative counterpart.
            if (vcInt(*c) == INT32_MIN) return ERR_PD_OVERFLOW;
            vcSetInt(*c, -vcInt(*c));
        }
        return 0;
    case VK_FLT:
        // The result is stored as a double even if the operand was a 4-byte float.
        if (op == PDOP_NEG) vcSetDouble(*c, -fltOf(c));
        return 0;
    case VK_DEC:
        if (op == PDOP_NEG) {
            PackedDecimal d, n;
            decOf(c, &d);
            utDecNeg(&d, &n);
            setDec(c, n);
        }
        return 0;
    default: return ERR_PD_INV_UN_OPR;
    }
}

// Truth values: INT (0 false, anything else true) or NULL (unknown).
bool isTruth(const ValueCell* c) { return c->kind == VK_INT || c->kind == VK_NULL; }
// Neither this nor isTrue holds for NULL, so one is not the negation of the other.
bool isFalse(const ValueCell* c) { return c->kind == VK_INT && vcInt(*c) == 0; }
bool isTrue(const ValueCell* c) { return c->kind == VK_INT && vcInt(*c) != 0; }

int logical(std::int32_t op, const ValueCell* l, ValueCell* r) {
    // NOT uses right alone, and NOT NULL stays NULL.
    if (op == PDOP_NOT) {
        if (r->kind == VK_NULL) return 0;
        if (r->kind != VK_INT) return ERR_PD_LOGICAL_OPR;
        setBool(r, vcInt(*r) == 0);
        return 0;
    }
    // Both kinds are checked before either value is used, so FALSE AND a CHAR is an error and not
    // false.
    if (!isTruth(l) || !isTruth(r)) return ERR_PD_LOGICAL_OPR;
    if (op == PDOP_AND) {
        // A false side settles AND even against NULL: 0 AND NULL is 0, but 1 AND NULL is NULL.
        if (isFalse(l) || isFalse(r)) setBool(r, false);
        else if (isNull(l) || isNull(r)) vcSetNull(*r);
        else setBool(r, true);
    } else {
        // A true side settles OR in the same way, and setBool reduces it to 1: 5 OR NULL is 1,
        // while 0 OR NULL is NULL.
        if (isTrue(l) || isTrue(r)) setBool(r, true);
        else if (isNull(l) || isNull(r)) vcSetNull(*r);
        else setBool(r, false);
    }
    return 0;
}

int compare(std::int32_t op, const ValueCell* l, ValueCell* r) {
    // This covers every comparison, so NULL = NULL is NULL as well; PDOP_ISNULL is the test that
    // gives 0 or 1.
    if (isNull(l) || isNull(r)) {
        vcSetNull(*r);
        return 0;
    }
    int c = 0;
    int rc = utCmpCells(l, r, &c);
    if (rc != 0) return rc;
    bool v = false;
    switch (op) {
    case PDOP_EQ: v = c == 0; break;
    case PDOP_NE: v = c != 0; break;
    case PDOP_LT: v = c < 0; break;
    case PDOP_LE: v = c <= 0; break;
    case PDOP_GT: v = c > 0; break;
    default: v = c >= 0; break;
    }
    setBool(r, v);
    return 0;
}

int like(const ValueCell* l, ValueCell* r, std::int32_t* escape) {
    // Takes the escape value and resets the caller's copy at once, so that it applies to this LIKE
    // alone, even when the call ends early with NULL or an error.
    std::int32_t esc = *escape;
    *escape = -1;
    if (isNull(l) || isNull(r)) {
        vcSetNull(*r);
        return 0;
    }
    if (l->kind != VK_CHAR || r->kind != VK_CHAR) return ERR_PD_LIKE_OPR;
    UtLikeFn fn = utGetLikeFn();
    if (fn == nullptr) return ERR_PD_UNSUPPORT_OPR;
    int m = fn(reinterpret_cast<const char*>(vcPtr(*l)), l->length, reinterpret_cast<const char*>(vcPtr(*r)),
               r->length, esc);
    ValueCell c{};
    // The matcher's result is stored as it comes; the truth operators take any nonzero INT as
    // true.
    vcSetInt(c, m);
    *r = c;
    return 0;
}

int match(void* ctx, std::int32_t mode, Pool* work, std::int32_t op, const ValueCell* l, ValueCell* r) {
    if (isNull(l) || isNull(r)) {
        vcSetNull(*r);
        return 0;
    }
    if (l->kind != VK_BLOB) return ERR_PD_BLOB_INV_OP;
    std::int32_t how;
    // A CHAR pattern passes 0 for PDOP_MATCH and 1 for PDOP_CASEMATCH; a BIN pattern passes 2 for
    // either operator.
    if (r->kind == VK_CHAR) how = op == PDOP_MATCH ? 0 : 1;
    else if (r->kind == VK_BIN) how = 2;
    else return ERR_PD_BLOB_INV_OP;
    // The callback is looked up by mode only after the operands have passed, so a NULL operand
    // gives NULL even with none registered.
    UtBlobMatchFn fn = utGetBlobMatchFn(mode);
    if (fn == nullptr) return ERR_PD_UNSUPPORT_OPR;
    std::int32_t found = 0;
    int rc = fn(ctx, work, l, reinterpret_cast<const char*>(vcPtr(*r)), r->length, how, &found);
    if (rc != 0) return rc;
    ValueCell c{};
    vcSetInt(c, found);
    *r = c;
    return 0;
}

// A value already of the target kind is left alone, and a decimal is rejected in both directions.
int convert(std::int32_t op, ValueCell* c) {
    if (c->kind == VK_NULL) return 0;
    if (op == PDOP_I2F) {
        if (c->kind == VK_FLT) return 0;
        if (c->kind != VK_INT) return ERR_PD_INV_UN_OPR;
        vcSetDouble(*c, static_cast<double>(vcInt(*c)));
        return 0;
    }
    if (c->kind == VK_INT) return 0;
    if (c->kind != VK_FLT) return ERR_PD_INV_UN_OPR;
    // Truncating before the range test lets 2147483647.9 through as 2147483647, and -2.9 becomes
    // -2. The test is written as a negated range so that NaN, which fails every comparison, also
    // ends in the error.
    double d = std::trunc(fltOf(c));
    // Beyond the INT range (or not a number) the conversion has no result.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return ERR_PD_OVERFLOW;
    ValueCell r{};
    vcSetInt(r, static_cast<std::int32_t>(d));
    *c = r;
    return 0;
}

// acc is the running value and v the new one; the new running value is left in v. A NULL v returns
// its own code before acc is looked at, for COUNT too.
int aggregate(std::int32_t op, ValueCell* acc, ValueCell* v) {
    if (isNull(v)) return ERR_PD_AGG_FILTER_FALSE;
    // COUNT touches neither cell; no tally is kept here.
    if (op == PDOP_COUNT) return 0;
    // With nothing accumulated yet, v itself is the result and stays as it is.
    if (utAccIsEmpty(acc)) return 0;
    if (isNull(acc)) {
        vcSetNull(*v);
        return 0;
    }
    if (acc->kind == VK_BLOB) return ERR_PD_BLOB_INV_OP;
    if (op == PDOP_MIN || op == PDOP_MAX) {
        int c = 0;
        int rc = utCmpCells(acc, v, &c);
        if (rc != 0) return rc;
        // v is replaced only if the running value wins: for MIN with acc 3 and v 5, c is negative
        // and v becomes 3. On a tie v stays.
        if ((op == PDOP_MIN && c < 0) || (op == PDOP_MAX && c > 0)) *v = *acc;
        return 0;
    }
    // SUM and AVG both just add, with arith's kind rules and overflow errors; AVG's division does
    // not happen here.
    return arith(PDOP_ADD, acc, v);
}

}  // namespace

int utValueOp(void* ctx, std::int32_t mode, Pool* work, std::int32_t op, ValueCell* left, ValueCell* right,
              std::int32_t* escape) {
    // Relies on the aggregate step codes lying between PDOP_MIN and PDOP_COUNT. Steps skip the
    // BLOB test below, and aggregate makes its own.
    bool aggStep = op >= PDOP_MIN && op <= PDOP_COUNT;
    // The test looks at left whatever the operator, so a BLOB there also stops one that works on
    // right alone, such as PDOP_NEG.
    if (!aggStep && left->kind == VK_BLOB && op != PDOP_MATCH && op != PDOP_CASEMATCH && op != PDOP_ISNULL)
        return ERR_PD_BLOB_INV_OP;
    switch (op) {
    case PDOP_ADD:
    case PDOP_SUB:
    case PDOP_MUL:
    case PDOP_DIV: return arith(op, left, right);
    case PDOP_PLUS:
    case PDOP_NEG: return unary(op, right);
    case PDOP_AND:
    case PDOP_OR:
    case PDOP_NOT: return logical(op, left, right);
    case PDOP_EQ:
    case PDOP_NE:
    case PDOP_LT:
    case PDOP_LE:
    case PDOP_GT:
    case PDOP_GE: return compare(op, left, right);
    // ESCAPE is not an operator to be evaluated here; LIKE gets its value through the escape
    // argument.
    case PDOP_ESCAPE: return ERR_PD_INVALID_LIKE;
    case PDOP_LIKE: return like(left, right, escape);
    case PDOP_MATCH:
    case PDOP_CASEMATCH: return match(ctx, mode, work, op, left, right);
    case PDOP_ISNULL: setBool(right, right->kind == VK_NULL); return 0;
    case PDOP_I2F:
    case PDOP_F2I: return convert(op, right);
    case PDOP_MIN:
    case PDOP_MAX:
    case PDOP_AVG:
    case PDOP_SUM:
    case PDOP_COUNT: return aggregate(op, left, right);
    case PDOP_AGG: return 0;
    // Gives 1 for a positive INT and 0 for anything else, NULL included, so the result is never
    // NULL.
    case PDOP_EXISTS: setBool(right, right->kind == VK_INT && vcInt(*right) > 0); return 0;
    default: return ERR_PD_UNSUPPORT_OPR;
    }
}
