// The numeric built-in functions. Their parameters are declared DOUBLE (INT,
// STRING or CHAR(1) where a function says so), so each receives 8-byte
// doubles, and they compute in double precision with the standard
// mathematical functions, whose errors are read from errno (cleared before,
// read after the call). 8341 (ERR_PD_DOMAIN) is an argument out of range,
// 8325 (ERR_PD_OVERFLOW) a result the library reports out of range. A
// result that is not a finite number is refused as well, since no column can
// hold it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sql/ex/exfnint.h"
#include "ut/src/lxscan.h"
#include "ut/src/utcvt.h"
#include "ut/src/uterrno.h"

namespace {

constexpr double PI_DOUBLE = 3.141592653589793;

// A one-argument function: NULL gives NULL; libraryError is the code for an
// error the library reports (and for a result that is not finite).
template <typename F>
int unary(int count, ValueCell* args, int libraryError, F f) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    double x;
    if (!exArgDouble(args[0], &x)) return ERR_SQL_INTERNAL;
    errno = 0;
    double r = 0;
    int rc = f(x, &r);
    if (rc != 0) return rc;
    if (errno != 0 || !std::isfinite(r)) return libraryError;
    return exReturnDouble(args, r);
}

// MOD, HYPOT, LDEXP, POW: NULL first argument gives NULL, a NULL second
// argument returns the first unchanged.
template <typename F>
int binary(int count, ValueCell* args, bool intSecond, int libraryError, F f) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    if (exIsNull(args[1])) return exReturnCell(args, args[0]);
    double x, y = 0;
    std::int32_t n = 0;
    if (!exArgDouble(args[0], &x)) return ERR_SQL_INTERNAL;
    if (intSecond ? !exArgInt(args[1], &n) : !exArgDouble(args[1], &y)) return ERR_SQL_INTERNAL;
    if (intSecond) y = n;
    errno = 0;
    double r = 0;
    int rc = f(x, y, &r);
    if (rc != 0) return rc;
    if (errno != 0 || !std::isfinite(r)) return libraryError;
    return exReturnDouble(args, r);
}

auto plain(double (*fn)(double)) {
    return [fn](double x, double* r) {
        *r = fn(x);
        return 0;
    };
}

// fn where the argument passes ok, else 8341.
auto limited(double (*fn)(double), bool (*ok)(double)) {
    return [fn, ok](double x, double* r) {
        if (!ok(x)) return static_cast<int>(ERR_PD_DOMAIN);
        *r = fn(x);
        return 0;
    };
}
bool inUnit(double x) { return x >= -1 && x <= 1; }
bool positive(double x) { return x > 0; }
bool notNegative(double x) { return x >= 0; }

// The integer part of x, truncated toward zero, for FIX and ROUND: values just
// beyond the 32-bit range are clamped to it, values further out are 8341.
int truncated(double x, std::int32_t* out) {
    if (!std::isfinite(x)) return ERR_PD_DOMAIN;
    if (x > 2147483647.0) {
        if (x >= 2147483648.0) return ERR_PD_DOMAIN;
        *out = 2147483647;
    } else if (x < -2147483648.0) {
        if (x <= -2147483649.0) return ERR_PD_DOMAIN;
        *out = INT32_MIN;
    } else {
        *out = static_cast<std::int32_t>(x);
    }
    return 0;
}

int intResult(int count, ValueCell* args, int (*f)(double, std::int32_t*)) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    double x;
    if (!exArgDouble(args[0], &x)) return ERR_SQL_INTERNAL;
    std::int32_t v = 0;
    int rc = f(x, &v);
    return rc != 0 ? rc : exReturnInt(args, v);
}

// x in E notation with digits fraction digits and an exponent of a sign and
// at least three digits ("1.00E+020"), built here rather than left to the
// host's formatting of exponents.
std::string eNotation(double x, int digits, char e) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits, x);
    char* mark = std::strchr(buf, 'e');
    if (mark == nullptr) return buf;
    int exponent = std::atoi(mark + 1);
    *mark = '\0';
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%c%03d", e, exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return std::string(buf) + tail;
}

}  // namespace

int exFnAbs(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::fabs)); }
int exFnAtan(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::atan)); }
int exFnCeiling(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::ceil)); }
int exFnFloor(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::floor)); }
int exFnCos(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::cos)); }
int exFnSin(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::sin)); }
int exFnTan(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::tan)); }
int exFnCosh(int count, ValueCell* args) { return unary(count, args, ERR_PD_OVERFLOW, plain(std::cosh)); }
int exFnSinh(int count, ValueCell* args) { return unary(count, args, ERR_PD_OVERFLOW, plain(std::sinh)); }
int exFnTanh(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::tanh)); }
int exFnExp(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, plain(std::exp)); }

int exFnAcos(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, limited(std::acos, inUnit)); }
int exFnAsin(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, limited(std::asin, inUnit)); }
int exFnLog(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, limited(std::log, positive)); }
int exFnLog10(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, limited(std::log10, positive));
}
int exFnSqrt(int count, ValueCell* args) { return unary(count, args, ERR_PD_DOMAIN, limited(std::sqrt, notNegative)); }

int exFnCot(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        double t = std::tan(x);
        if (errno != 0 || t == 0) return static_cast<int>(ERR_PD_DOMAIN);
        *r = 1 / t;
        return 0;
    });
}

int exFnFrexpm(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        int e;
        *r = std::frexp(x, &e);
        return 0;
    });
}

int exFnModfi(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        std::modf(x, r);
        return 0;
    });
}

int exFnModfm(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        double whole;
        *r = std::modf(x, &whole);
        return 0;
    });
}

// The angle normalised to above -180 and at most 180 degrees, in radians.
int exFnRadians(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        double v = x - 360.0 * std::trunc(x / 360.0);
        if (v < 0) v += 360.0;
        *r = v <= 180.0 ? v / 180.0 * PI_DOUBLE : (v - 360.0) / 180.0 * PI_DOUBLE;
        return 0;
    });
}

// The angle normalised to 0 up to below 2 pi, in degrees.
int exFnDegrees(int count, ValueCell* args) {
    return unary(count, args, ERR_PD_DOMAIN, [](double x, double* r) {
        const double full = 2 * PI_DOUBLE;
        double v = x - full * std::trunc(x / full);
        if (v < 0) v += full;
        *r = v * 180.0 / PI_DOUBLE;
        return 0;
    });
}

int exFnAtan2(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    double y, x;
    if (!exArgDouble(args[0], &y) || !exArgDouble(args[1], &x)) return ERR_SQL_INTERNAL;
    if (x == 0) return ERR_PD_DOMAIN;
    errno = 0;
    double r = std::atan2(y, x);
    if (errno != 0 || !std::isfinite(r)) return ERR_PD_DOMAIN;
    return exReturnDouble(args, r);
}

int exFnMod(int count, ValueCell* args) {
    return binary(count, args, false, ERR_PD_DOMAIN, [](double x, double y, double* r) {
        if (y == 0) return static_cast<int>(ERR_PD_DOMAIN);
        *r = std::fmod(x, y);
        return 0;
    });
}

int exFnHypot(int count, ValueCell* args) {
    return binary(count, args, false, ERR_PD_OVERFLOW, [](double x, double y, double* r) {
        *r = std::hypot(x, y);
        return 0;
    });
}

int exFnLdexp(int count, ValueCell* args) {
    return binary(count, args, true, ERR_PD_DOMAIN, [](double x, double n, double* r) {
        if (n < -32768 || n > 32767) return static_cast<int>(ERR_PD_OVERFLOW);
        *r = std::ldexp(x, static_cast<int>(n));
        return 0;
    });
}

int exFnPow(int count, ValueCell* args) {
    return binary(count, args, false, ERR_PD_OVERFLOW, [](double x, double y, double* r) {
        if (!(y >= -2147483648.0 && y <= 2147483647.0)) return static_cast<int>(ERR_PD_DOMAIN);
        if (x <= 0 && y != std::trunc(y)) return static_cast<int>(ERR_PD_DOMAIN);
        if (x == 0 && y == 0) return static_cast<int>(ERR_PD_DOMAIN);
        *r = std::pow(x, y);
        return 0;
    });
}

int exFnFrexpe(int count, ValueCell* args) {
    return intResult(count, args, [](double x, std::int32_t* v) {
        if (!std::isfinite(x)) return static_cast<int>(ERR_PD_DOMAIN);
        int e = 0;
        std::frexp(x, &e);
        *v = e;
        return 0;
    });
}

int exFnFix(int count, ValueCell* args) { return intResult(count, args, truncated); }

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
int exFnRound(int count, ValueCell* args) {
    return intResult(count, args, [](double x, std::int32_t* v) {
        int rc = truncated(x, v);
        if (rc != 0) return rc;
        if (x > 0 && *v + 0.5 <= x) {
            if (*v == INT32_MAX) return static_cast<int>(ERR_PD_DOMAIN);
            ++*v;
        } else if (x < 0 && *v - 0.5 >= x) {
            if (*v == INT32_MIN) return static_cast<int>(ERR_PD_DOMAIN);
            --*v;
        }
        return 0;
    });
}

int exFnSign(int count, ValueCell* args) {
    return intResult(count, args, [](double x, std::int32_t* v) {
        *v = x > 0 ? 1 : (x < 0 ? -1 : 0);
        return 0;
    });
}

// Pi rounded to 16 decimals, as DEC(17,16).
int exFnPi(int, ValueCell* args) {
    PackedDecimal pi;
    if (utStrToDec("31415926535897932", 17, 16, &pi, 17, 16) != 0) return ERR_SQL_INTERNAL;
    return exReturnDec(args, pi);
}

int exFnRand(int, ValueCell* args) { return exReturnInt(args, exRandNext()); }

// The number a text spells: exactly one numeric literal of the SQL scanner.
int exFnAtof(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    const char* text;
    std::int32_t len;
    if (!exArgText(args[0], &text, &len)) return ERR_SQL_INTERNAL;
    while (len > 0 && text[len - 1] == ' ') --len;
    if (len == 0 || len > 400) return ERR_PD_DOMAIN;
    std::string s(text, static_cast<std::size_t>(len));
    if (s.find('\0') != std::string::npos) return ERR_PD_DOMAIN;
    LxTokenArea<64> t;
    std::int32_t pos = -1;
    lxScanToken(s.c_str(), &pos, len - 1, 64, 0, &t.tok);
    if (t.tok.error != 0 || t.tok.end != len - 1 ||
        (t.tok.kind != LX_DEC && t.tok.kind != LX_INT && t.tok.kind != LX_FLOAT))
        return ERR_PD_DOMAIN;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || !std::isfinite(v)) return ERR_PD_DOMAIN;
    return exReturnDouble(args, v);
}

// x as a 30-character text, blank-padded: fixed notation ("F", "f") for
// values within +-1e18, E notation ("E", "e") with three exponent digits.
int exFnFtoa(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1]) || exIsNull(args[2])) return exReturnNull(args);
    double x;
    std::int32_t digits;
    const char* format;
    std::int32_t flen;
    if (!exArgDouble(args[0], &x) || !exArgInt(args[1], &digits) || !exArgText(args[2], &format, &flen))
        return ERR_SQL_INTERNAL;
    if (digits < 0 || digits > 10 || flen < 1 || !std::isfinite(x)) return ERR_PD_DOMAIN;
    std::string text;
    char f = format[0];
    if (f == 'F' || f == 'f') {
        if (!(x > -1e18 && x < 1e18)) return ERR_PD_DOMAIN;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", digits, x);
        text = buf;
    } else if (f == 'E' || f == 'e') {
        text = eNotation(x, digits, f);
    } else {
        return ERR_PD_DOMAIN;
    }
    constexpr std::size_t width = 30;
    if (text.size() > width) return ERR_PD_DOMAIN;
    text.resize(width, ' ');
    return exReturnText(args, text.data(), static_cast<std::int64_t>(width));
}
