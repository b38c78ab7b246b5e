// Column value conversion of INSERT and UPDATE rows.
#include "sql/ex/excvt.h"

#include <cmath>
#include <cstring>

#include "sql/bi/bitype.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exlong.h"
#include "sql/ex/excvtstep.h"
#include "sql/ex/exnarrow.h"
#include "sql/ex/exudf.h"
#include "sql/lx/lxsess.h"
#include "ut/src/utcolval.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utle.h"

namespace {

// Turns one value of an INSERT or UPDATE row into the bytes its column stores, and reports the
// kind, the length and the row's running total. exCvtColumnValue branches on the source: constant,
// NULL, host parameter or program. A parameter first tries the direct copy, then the general path,
// which splits into the number table and the text rules. Codes up to 99 are warnings that come
// with a stored value; higher ones are failures. Long values share the blob group in
// st->longValueCbId, and exMoveInlineLongs can later shrink a built row by moving inline ones out.
constexpr const char* kSource = "sql/ex/exuty";
// Includes the terminating NUL, so a date or time text may have 27 characters once its trailing
// blanks are gone.
constexpr int kDateTextMax = 28;

// Records a failure found by the conversion itself and returns its code. Failures of the blob
// calls are recorded with st->session as the second argument instead of null.
int fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0, int v3 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, v2, v3);
}

// First gate for numeric, date and time parameters. It is wider than the table behind it: SERIAL
// passes here, but cvtNumber refuses it for each source type.
bool isNumericColumn(int sdt) {
    return sdt == SDT_INT || sdt == SDT_FLT || sdt == SDT_DEC || sdt == SDT_MON || sdt == SDT_TIMESTAMP ||
           sdt == SDT_DATE || sdt == SDT_TIME || sdt == SDT_SERIAL;
}
bool isLongColumn(int sdt) { return sdt == SDT_LCHR || sdt == SDT_LBIN || sdt == SDT_FILE; }

// A number as the parameter rules see it.
struct Num {
    // Tells which member holds the value: i for I, f for F, d for D.
    enum Kind { I, F, D } kind;
    std::int32_t i;
    double f;
    // Set when the source was a 4-byte float. It selects the float versions of the integer
    // conversions and drops the range check when the target is FLT.
    bool f4;
    PackedDecimal d;
};

// Reads a parameter's raw bytes into a Num after checking their length against the type. It
// records nothing; the caller reports the code. INT, DATE and TIME share the integer form, so
// cvtNumber needs the type as well as the kind to tell them apart.
int loadNumber(int type, const unsigned char* p, int n, Num* out) {
    *out = Num{};
    switch (type) {
    case SDT_INT:
        out->kind = Num::I;
        // The cast to int16 keeps the sign: the bytes FF FF become -1, not 65535.
        if (n == 2) out->i = static_cast<std::int16_t>(leGet16(p));
        else if (n == 4) out->i = static_cast<std::int32_t>(leGet32(p));
        else return ERR_CANNOT_CVT_DATA;
        return 0;
    case SDT_DATE:
    case SDT_TIME:
        out->kind = Num::I;
        if (n != 4) return ERR_CANNOT_CVT_DATA;
        out->i = static_cast<std::int32_t>(leGet32(p));
        return 0;
    case SDT_FLT:
        out->kind = Num::F;
        if (n == 4) {
            float x;
            std::memcpy(&x, p, 4);
            // Widening a float to double is exact, so the value is unchanged and f4 alone
            // remembers the source width.
            out->f = x;
            out->f4 = true;
        } else if (n == 8) {
            std::memcpy(&out->f, p, 8);
        } else {
            return ERR_CANNOT_CVT_DATA;
        }
        return 0;
    case SDT_DEC:
    case SDT_MON:
    case SDT_TIMESTAMP:
        out->kind = Num::D;
        // Bounds the length before the bytes are loaded into the fixed-size decimal.
        if (n < 3 || n > DEC_BUF_SIZE) return ERR_CANNOT_CVT_DATA;
        if (utDecLoad({p, static_cast<std::size_t>(n)}, &out->d) != 0) return ERR_CANNOT_CVT_DATA;
        return 0;
    default:
        return ERR_SQL_INTERNAL;
    }
}

// Writers of the stored forms.
void putI32(unsigned char* dst, std::int32_t v) { lePut32(dst, static_cast<std::uint32_t>(v)); }
// Stores an integer in 2 or 4 bytes. Only the 2-byte form can fail, when the value does not fit;
// any length other than 2 writes 4 bytes.
int putInt(unsigned char* dst, int len, std::int32_t v) {
    if (len == 2) {
        std::int16_t s = 0;
        const int rc = exInt32ToInt16(v, &s);
        if (rc != 0) return rc;
        lePut16(dst, static_cast<std::uint16_t>(s));
        return 0;
    }
    putI32(dst, v);
    return 0;
}
// Stores a float in 4 or 8 bytes. checkRange matters only for 4 bytes, and cvtNumber asks for it
// only when the source was an 8-byte float.
int putFlt(unsigned char* dst, int len, double v, bool checkRange) {
    if (len == 4) {
        float f = static_cast<float>(v);
        if (checkRange) {
            const int rc = exDblToFloat(v, &f);
            if (rc != 0) return rc;
        }
        std::memcpy(dst, &f, 4);
        return 0;
    }
    std::memcpy(dst, &v, 8);
    return 0;
}
// Copies the leading utDecLen bytes of the struct, so the memory layout of PackedDecimal is the
// stored form. The length follows from the value and replaces the declared column length set
// earlier.
int putDec(unsigned char* dst, const PackedDecimal& d, int* length) {
    const int n = utDecLen(&d);
    std::memcpy(dst, &d, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

// The parameter table for numbers, dates and times: 0 or 63 with the bytes
// at dst and *length, or the refusal (unrecorded; *v1 .. *v3 its values).
int cvtNumber(int type, const Num& x, const DmlColumn* c, unsigned char* dst, int* length) {
    const int cs = c->sdt;
    const int cl = static_cast<int>(c->length);
    const int cp = static_cast<int>(c->precision);
    const int cc = c->scale;
    *length = cl;
    PackedDecimal d{};
    int rc = 0;
    // A time converts only to a TIME column. The test after this block refuses the reverse, any
    // other type into TIME, so the switches below need no TIME case.
    if (type == SDT_TIME) {
        if (cs != SDT_TIME) return ERR_TYPE_MISMATCH;
        putI32(dst, x.i);
        *length = 4;
        return 0;
    }
    if (cs == SDT_TIME || cs == SDT_SERIAL) return ERR_TYPE_MISMATCH;
    if ((type == SDT_TIMESTAMP || type == SDT_DATE) && cs == SDT_MON) return ERR_TYPE_MISMATCH;
    switch (x.kind) {
    case Num::I: {
        // A DATE source already holds a day number and skips the day check; a plain INT must pass
        // it before it may enter a DATE or TIMESTAMP column.
        const bool isDay = type == SDT_DATE;
        switch (cs) {
        case SDT_INT: return putInt(dst, cl, x.i);
        // Integers are not checked for lost precision: 16777217 stored in a 4-byte float becomes
        // 16777216 with no warning.
        case SDT_FLT: return putFlt(dst, cl, x.i, false);
        case SDT_TIMESTAMP:
            if (!isDay && exCheckDay(x.i) != 0) return ERR_DATA_CVT_OVERFLOW;
            // A timestamp is stored as a decimal, so after the day check it takes the same
            // conversion as DEC and MON.
            [[fallthrough]];
        case SDT_DEC:
        case SDT_MON:
            if ((rc = exIntToDec(x.i, cp, cc, &d)) != 0) return rc;
            return putDec(dst, d, length);
        case SDT_DATE:
            if (!isDay && exCheckDay(x.i) != 0) return ERR_DATA_CVT_OVERFLOW;
            putI32(dst, x.i);
            *length = 4;
            return 0;
        default: return ERR_TYPE_MISMATCH;
        }
    }
    case Num::F: {
        switch (cs) {
        case SDT_INT: {
            std::int32_t v = 0;
            if (cl == 2) {
                std::int16_t s = 0;
                rc = x.f4 ? exFloatToInt16(static_cast<float>(x.f), &s) : exDoubleToInt16(x.f, &s);
                v = s;
            } else {
                rc = x.f4 ? exFloatToInt32(static_cast<float>(x.f), &v) : exDoubleToInt32(x.f, &v);
            }
            if (rc != 0) return rc;
            // The result can be ignored: for a 2-byte column v came from an int16, so it fits.
            putInt(dst, cl, v);
            // Comparing back finds a lost fraction: 4.0 gives 4 and code 0, while 2.75 can equal
            // no integer and gives the truncation warning.
            return static_cast<double>(v) != x.f ? ERR_DATA_CVT_TRUNCATED : 0;
        }
        // A value that came from a 4-byte float fits a 4-byte column, so only 8-byte sources are
        // range checked.
        case SDT_FLT: return putFlt(dst, cl, x.f, !x.f4);
        case SDT_DEC:
        case SDT_MON:
            if ((rc = exDblToDec(x.f, cp, cc, &d)) != 0) return rc;
            return putDec(dst, d, length);
        case SDT_TIMESTAMP: {
            std::int32_t day = 0;
            // Extracts the day only to validate it; the decimal is then built from the full value.
            // A failed integer conversion and a bad day both count as overflow.
            rc = x.f4 ? exFloatToInt32(static_cast<float>(x.f), &day) : exDoubleToInt32(x.f, &day);
            if (rc != 0 || exCheckDay(day) != 0) return ERR_DATA_CVT_OVERFLOW;
            if ((rc = exDblToDec(x.f, cp, cc, &d)) != 0) return rc;
            putDec(dst, d, length);
            // Only an 8-byte source can warn here, and only when it lies above its day number; a
            // 4-byte source returns 0.
            return !x.f4 && static_cast<double>(day) < x.f ? static_cast<int>(ERR_DATA_CVT_TRUNCATED) : 0;
        }
        case SDT_DATE: {
            std::int32_t day = 0;
            rc = x.f4 ? exFloatToInt32(static_cast<float>(x.f), &day) : exDoubleToInt32(x.f, &day);
            if (rc != 0 || exCheckDay(day) != 0) return ERR_DATA_CVT_OVERFLOW;
            putI32(dst, day);
            *length = 4;
            return static_cast<double>(day) != x.f ? ERR_DATA_CVT_TRUNCATED : 0;
        }
        default: return ERR_TYPE_MISMATCH;
        }
    }
    case Num::D: {
        const bool ts = type == SDT_TIMESTAMP;
        const int srcScale = x.d.scale;
        switch (cs) {
        case SDT_INT: {
            std::int32_t v = 0;
            if (ts) {
                // A timestamp becomes its day number. That number has not been checked against a
                // 2-byte column, so the result of putInt must be tested here, unlike in the two
                // branches below.
                if (exDecToDay(&x.d, &v) != 0) return ERR_DATA_CVT_OVERFLOW;
                if ((rc = putInt(dst, cl, v)) != 0) return rc;
            } else if (cl == 2) {
                std::int16_t s = 0;
                if (utDecToI16(&x.d, &s) != 0) return ERR_DATA_CVT_OVERFLOW;
                v = s;
                putInt(dst, cl, v);
            } else {
                if (utDecToI32(&x.d, &v) != 0) return ERR_DATA_CVT_OVERFLOW;
                putInt(dst, cl, v);
            }
            // Compares the full decimal with the stored integer, so 12.50 warns and 12.00 does
            // not. For a timestamp, a time of day counts as the lost part.
            return utDecCmpI32(&x.d, v) != 0 ? ERR_DATA_CVT_TRUNCATED : 0;
        }
        case SDT_FLT: {
            double v = 0;
            utDecToDbl(&x.d, &v);
            return putFlt(dst, cl, v, false);
        }
        case SDT_MON:
        case SDT_DEC:
        case SDT_TIMESTAMP: {
            // A plain number must yield a valid day before it may become a timestamp; a source
            // that is already a timestamp is only rescaled.
            if (cs == SDT_TIMESTAMP && !ts) {
                std::int32_t day = 0;
                if (exDecToDay(&x.d, &day) != 0) return ERR_DATA_CVT_OVERFLOW;
            }
            if ((rc = exRescale(&x.d, cp, cc, &d)) != 0) return rc;
            putDec(dst, d, length);
            // The warning depends on the scales alone, not on the digits: 1.50 with scale 2 stored
            // at scale 1 warns although only a zero is dropped.
            return cc < srcScale ? ERR_DATA_CVT_TRUNCATED : 0;
        }
        case SDT_DATE: {
            std::int32_t day = 0;
            if (exDecToDay(&x.d, &day) != 0) return ERR_DATA_CVT_OVERFLOW;
            putI32(dst, day);
            *length = 4;
            return utDecCmpI32(&x.d, day) != 0 ? ERR_DATA_CVT_TRUNCATED : 0;
        }
        default: return ERR_TYPE_MISMATCH;
        }
    }
    }
    return ERR_SQL_INTERNAL;
}

// Supplies the value for a DEFAULT parameter, from one of three sources: the function named in
// defBytes, NULL when no default is stored, or the stored bytes themselves. The caller owns the
// pool and frees it after the copy.
int copyDefault(SCMD* st, const DmlColumn* c, unsigned char* dst, int room, int* total, std::uint16_t* kind,
                int* length, Pool* pool) {
    if (c->funcDefault != 0) {
        const unsigned char* data = nullptr;
        int n = 0;
        const int rc = exCallValueFunction(st, pool, reinterpret_cast<const char*>(c->defBytes), c, &data, kind, &n);
        if (rc > 99) return rc;
        if (n > room) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
        // The function's data may lie in the pool, so it must be copied into the row before the
        // caller frees that pool.
        if (*kind != VK_NULL && n > 0) std::memcpy(dst, data, static_cast<std::size_t>(n));
        *length = n;
        *total += n;
        return rc;
    }
    // A negative length means the column has no default. Zero is different: it is an empty default
    // and is stored as a value of length 0.
    if (c->defLen < 0) {
        if (c->nullable == 0) return fail(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, c->colNo);
        *kind = VK_NULL;
        *length = 0;
        return 0;
    }
    // The entry holds at most its own room; a longer length is no default
    // the catalog could have stored.
    if (c->defLen > DML_DEFAULT_MAX) return fail(st, ERR_SQL_INTERNAL, __LINE__, c->defLen, c->colNo);
    if (room < c->defLen) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, c->defLen, room);
    std::memcpy(dst, c->defBytes, static_cast<std::size_t>(c->defLen));
    // The default of a long column is copied as raw bytes without a header, so it goes out as CHAR
    // or BIN. Under the long kind its first bytes would be taken for a header.
    if (c->sdt == SDT_VAR || c->sdt == SDT_LCHR) *kind = VK_CHAR;
    else if (c->sdt == SDT_LBIN) *kind = VK_BIN;
    else *kind = exSdtKind(c->sdt);
    *length = c->defLen;
    *total += c->defLen;
    return 0;
}

// Whether a stored long value's blob may be named by this statement: inline
// data, no blob at all, or one of the blobs its own put-data pieces made
// under the open control (an execution may name several).
bool blobIdAllowed(const SCMD* st, const LongValueHeader& h) {
    if (exLongIsInline(h)) return true;
    // A null id is valid only for an empty value; with a length above 0 the header would promise
    // data that no blob holds.
    if (oidIsNull(h.blobId)) return h.length == 0;
    unsigned char id[8];
    oidEncode(h.blobId, id);
    // Without an open blob group the ids kept in the statement are not consulted, so no blob may
    // be named.
    if (st->longValueCbId <= 0) return false;
    if (std::memcmp(id, st->longValueId, 8) == 0) return true;
    for (int i = 0; i < st->putValueCount; ++i)
        if (std::memcmp(id, st->putValueIds[i], 8) == 0) return true;
    return false;
}

// The data as a new blob of the target table in the statement's group.
int storeLong(SCMD* st, const CiTableId* tid, const unsigned char* data, std::int32_t length, LongValueHeader* h) {
    h->length = length;
    // Clears the id, which may still be the inline marker, before exPutLong receives the header.
    // Passing the address of longValueCbId keeps the row's long values in one group.
    h->blobId = OID{};
    return exPutLong(st->session, reinterpret_cast<const unsigned char*>(tid), data, h, &st->longValueCbId);
}
// Builds a header that marks its data as following inline. Callers that end up with a blob or a
// file object replace the id and keep the rest.
LongValueHeader inlineHeader(const CiTableId* tid, std::int32_t length) {
    LongValueHeader h{};
    h.blobId = exLongInlineId();
    h.length = length;
    h.tableId = tid->oid;
    return h;
}

// A parameter of type -2 for a long or file column.
int cvtStoredLong(SCMD* st, const DmlColumn* c, unsigned char* dst, int room, const unsigned char* src, int srcLen,
                  int* storedLen, const CiTableId* tid, int mode) {
    // The header is decoded next, so the source must hold at least a whole one.
    if (srcLen < EX_LONG_HEADER_LEN) return fail(st, ERR_CANNOT_CVT_DATA, __LINE__, srcLen, EX_LONG_HEADER_LEN);
    LongValueHeader h = exLongDecode(src);
    // Inline data must lie in src behind the header. The length check below adds in 64 bits, since
    // a claimed length near the int32 maximum plus the header would overflow 32 bits.
    const bool inl = exLongIsInline(h);
    // The header is the client's: its length must lie within the bytes sent,
    // and it may name no blob but this statement's own.
    if (h.length < 0 || (inl && static_cast<std::int64_t>(h.length) + EX_LONG_HEADER_LEN > srcLen) ||
        !blobIdAllowed(st, h))
        return fail(st, ERR_CANNOT_CVT_DATA, __LINE__, srcLen, h.length);
    // A FILE column takes only a reference, so a header with inline data is refused, even an empty
    // one.
    if (inl && c->sdt == SDT_FILE) return fail(st, ERR_CANNOT_CVT_DATA, __LINE__, srcLen, c->sdt);
    // In mode 1, and for FILE columns in either mode, the row gets the header alone. Inline data
    // is moved to a blob first; an empty inline value needs none and keeps its marker.
    if (mode == 1 || c->sdt == SDT_FILE) {
        if (room < EX_LONG_HEADER_LEN) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, EX_LONG_HEADER_LEN, room);
        if (inl && h.length != 0) {
            const int rc = storeLong(st, tid, src + EX_LONG_HEADER_LEN, h.length, &h);
            if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, 0, 0, 0);
        } else {
            h.tableId = tid->oid;
        }
        exLongEncode(h, dst);
        *storedLen = EX_LONG_HEADER_LEN;
        return 0;
    }
    // The length comes from the header, not from srcLen, so bytes sent beyond the announced data
    // are not stored.
    const int n = EX_LONG_HEADER_LEN + (inl ? h.length : 0);
    if (room < n) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
    // The table id that came with the parameter is replaced by the target table's.
    h.tableId = tid->oid;
    exLongEncode(h, dst);
    // The 20 has to equal EX_LONG_HEADER_LEN, so that exactly the h.length data bytes are copied.
    if (n > EX_LONG_HEADER_LEN) std::memcpy(dst + EX_LONG_HEADER_LEN, src + EX_LONG_HEADER_LEN, static_cast<std::size_t>(n - 20));
    *storedLen = n;
    return 0;
}

}  // namespace

// Types outside 0 to 15, such as the stored-long parameter type -2, give VK_NULL instead of
// reading beyond the table.
std::uint16_t exSdtKind(int sdt) {
    return sdt >= 0 && sdt < 16 ? SdtKindTable[sdt] : static_cast<std::uint16_t>(VK_NULL);
}

// Finds where the parameter values begin and how many parameters there are. A missing, short or
// inconsistent area comes back with a start and count of 0, so callers see no parameters instead
// of an error.
ExHostArea exHostArea(const ExParamArea& params) {
    const unsigned char* a = params.data;
    const std::int32_t size = params.length;
    // Even one parameter needs two entries, its own and the closing one.
    if (a == nullptr || size < 2 * EX_PARAM_ENTRY) return ExHostArea{a, size, 0, 0};
    // The values begin right behind the entries, so entry 0 tells how many
    // there are; every offset must lie within the area.
    const auto first = static_cast<std::int32_t>(leGet32(a + 4));
    if (first < 2 * EX_PARAM_ENTRY || first > size || first % EX_PARAM_ENTRY != 0) return ExHostArea{a, size, 0, 0};
    // The closing entry is not a parameter: if the values start behind three entries, the count is
    // 2.
    return ExHostArea{a, size, first, first / EX_PARAM_ENTRY - 1};
}

// Copies a text that need not be terminated into a C string without its trailing blanks. The NUL
// needs a byte too: "ab" followed by two blanks fits a buffer of 3 but gives ERR_EXCEED_BUF for a
// buffer of 2. Only blanks give an empty string.
int exTrimToBuffer(const char* text, char* buffer, int length, int size) {
    while (length > 0 && text[length - 1] == ' ') --length;
    if (length >= size) return ERR_EXCEED_BUF;
    if (length > 0) std::memcpy(buffer, text, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return 0;
}

int exCallFunction(SCMD* st, const UdfEntry* fn, int argc, const ValueCell* args, Pool* pool, ValueCell* result) {
    UdfDesc desc{};
    int rc = utFnGetDesc(fn->desc.index, &desc);
    if (rc != 0) return rc;
    // Must come before the loop, which writes argc cells into the frame; the arguments start at
    // cell 1.
    if (argc < 0 || argc > UT_FN_MAX_ARGS) return ERR_SQL_UNIMPLEMENT;
    FnFrame frame{};
    frame.context = st;
    frame.pool = pool;
    for (int i = 0; i < argc; ++i) frame.cells[1 + i] = args[i];
    rc = utCallFunction(st, pool, &desc, argc, &frame, result);
    return rc;
}

// Calls a function without parameters by name and converts its result to the column's type. The
// bytes stay where *data points, possibly in pool, so the caller must copy them before it frees
// the pool. Failures are already recorded when it returns.
int exCallValueFunction(SCMD* st, Pool* pool, const char* name, const DmlColumn* c, const unsigned char** data,
                        std::uint16_t* kind, int* length) {
    // One byte longer than the longest name and zero-filled, so the name stays terminated even at
    // full length.
    char upper[QT_NAME_LEN + 1] = {};
    for (int i = 0; i < QT_NAME_LEN && name[i] != '\0'; ++i)
        upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    UdfEntry* fn = nullptr;
    int rc = udfResolve(st->session, upper, &fn);
    if (rc != 0) return fail(st, rc, __LINE__);
    if (fn->paramCount != 0) return fail(st, ERR_NO_ARGUMENT_FUNCTION, __LINE__, fn->paramCount);
    const int rs = fn->result.type;
    // Numeric results go on without a look at the column, leaving a mismatch to the store step.
    // Dates and timestamps must be compatible with the column, a time needs a TIME column, and
    // other result types are not supported.
    switch (rs) {
    case SDT_INT:
    case SDT_FLT:
    case SDT_DEC: break;
    case SDT_TIMESTAMP:
    case SDT_DATE:
        if (biCheckTypeCompat(c->sdt, rs) != 0) return fail(st, ERR_TYPE_MISMATCH, __LINE__, c->sdt, rs);
        break;
    case SDT_TIME:
        if (c->sdt != SDT_TIME) return fail(st, ERR_TYPE_MISMATCH, __LINE__, c->sdt, rs);
        break;
    default: return fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, rs);
    }
    ValueCell result{};
    rc = exCallFunction(st, fn, 0, nullptr, pool, &result);
    if (rc > 99) return fail(st, rc, __LINE__);
    std::int16_t n = 0;
    rc = utStoreValueType(tcMake(exSdtKind(c->sdt), static_cast<int>(c->length)),
                          static_cast<std::uint8_t>(c->precision), static_cast<std::uint8_t>(c->scale), pool, result,
                          data, kind, &n);
    // Reports the evaluator's overflow under the code the other column conversions use.
    if (rc == ERR_PD_OVERFLOW) rc = ERR_DATA_CVT_OVERFLOW;
    *length = n;
    // The final result, success included, is the statement's record.
    svSetError(st, nullptr, rc, __LINE__, kSource, 0, 0, 0);
    return rc;
}

// Converts text, binary and long-value sources. It reads *total only to decide whether a long
// value still fits inline; adding the stored length and setting the kind is left to the caller.
// Failures are recorded here, so callers pass the code on without recording it again. A stored
// value other than 0 means that src starts with a long-value header.
int exCvtTextValue(SCMD* st, const DmlColumn* c, unsigned char* dst, int room, int* total, const unsigned char* src,
                   int srcLen, int* storedLen, const CiTableId* tid, int mode, int stored) {
    const int cs = c->sdt;
    const int cl = static_cast<int>(c->length);
    if (stored != 0 && !isLongColumn(cs)) return fail(st, ERR_TYPE_MISMATCH, __LINE__, cs, cl);
    switch (cs) {
    // Text is never parsed into a number here; such a pair is a type mismatch.
    case SDT_INT:
    case SDT_FLT:
    case SDT_DEC:
    case SDT_MON:
    case SDT_SERIAL: return fail(st, ERR_TYPE_MISMATCH, __LINE__, cs, cl);
    case SDT_BIN:
    // Fixed-length columns take their full width: "ab" in a CHR column of 4 is stored with two
    // blanks behind it and length 4. BIN is filled with zero bytes instead.
    case SDT_CHR: {
        if (room < cl) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, cl, room);
        *storedLen = cl;
        return exPadText(dst, src, srcLen, cl, cs == SDT_BIN ? 0 : ' ');
    }
    case SDT_VAR: {
        // Stores the shorter of text and column: 12 characters for a column of 8 store 8.
        // exPadText still gets the full source length, so it can see the excess.
        const int n = srcLen < cl ? srcLen : cl;
        if (room < n) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
        *storedLen = n;
        return exPadText(dst, src, srcLen, n, ' ');
    }
    case SDT_TID:
        // A TID is neither padded nor cut, so its length must match exactly.
        if (srcLen != cl) return fail(st, ERR_CANNOT_CVT_DATA, __LINE__, srcLen, cl);
        if (room < cl) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, cl, room);
        std::memcpy(dst, src, static_cast<std::size_t>(cl));
        *storedLen = cl;
        return 0;
    case SDT_TIMESTAMP:
    case SDT_DATE:
    case SDT_TIME: {
        char text[kDateTextMax];
        // The parsers take a terminated string, which the parameter need not be. A text too long
        // even after trimming is reported as an invalid value of the column's type, not as a
        // buffer error.
        if (exTrimToBuffer(reinterpret_cast<const char*>(src), text, srcLen, kDateTextMax) != 0) {
            const int code = cs == SDT_TIMESTAMP ? ERR_INVALID_TIMESTAMP
                             : cs == SDT_DATE    ? ERR_INVALID_DATE
                                                 : ERR_INVALID_TIME;
            return fail(st, code, __LINE__, srcLen);
        }
        const int df = st->session->formats[0];
        const int tf = st->session->formats[2];
        int rc = 0;
        if (cs == SDT_TIMESTAMP) {
            PackedDecimal ts{};
            rc = utStrToTs(df, tf, text, &ts, nullptr);
            if (rc > 99) return fail(st, rc, __LINE__);
            // The packed length is known only after the conversion, so the room is checked here
            // and not up front.
            const int n = utDecLen(&ts);
            if (room < n) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
            std::memcpy(dst, &ts, static_cast<std::size_t>(n));
            *storedLen = n;
            return rc;
        }
        std::int32_t v = 0;
        rc = cs == SDT_DATE ? utStrToDate(df, text, &v, nullptr) : utStrToTime(tf, text, &v, nullptr);
        if (rc > 99) return fail(st, rc, __LINE__);
        if (room < 4) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, 4, room);
        putI32(dst, v);
        *storedLen = 4;
        return rc;
    }
    case SDT_LCHR:
    case SDT_LBIN: {
        if (stored != 0) return cvtStoredLong(st, c, dst, room, src, srcLen, storedLen, tid, mode);
        LongValueHeader h = inlineHeader(tid, srcLen);
        // An empty value stays in the row as a header alone in either mode. Other data stays
        // inline only in mode 0, within the inline limit and while the row total leaves space, so
        // long earlier columns can push a short value out to a blob.
        if (srcLen == 0 ||
            (mode == 0 && srcLen <= EX_INLINE_LONG_MAX && srcLen + EX_LONG_HEADER_LEN <= EX_ROW_DATA_MAX - *total)) {
            const int n = srcLen + EX_LONG_HEADER_LEN;
            if (room < n) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
            exLongEncode(h, dst);
            if (srcLen > 0) std::memcpy(dst + EX_LONG_HEADER_LEN, src, static_cast<std::size_t>(srcLen));
            *storedLen = n;
            return 0;
        }
        if (room < EX_LONG_HEADER_LEN) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, EX_LONG_HEADER_LEN, room);
        const int rc = storeLong(st, tid, src, srcLen, &h);
        if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, srcLen, 0, 0);
        exLongEncode(h, dst);
        *storedLen = EX_LONG_HEADER_LEN;
        return 0;
    }
    case SDT_FILE: {
        if (room < EX_LONG_HEADER_LEN) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, EX_LONG_HEADER_LEN, room);
        if (stored != 0) return cvtStoredLong(st, c, dst, room, src, srcLen, storedLen, tid, mode);
        // The text names a file on the server that the engine links as a
        // file object; whether that is allowed is the engine's setting.
        OID id{};
        // Works on a copy, so the statement's group changes only once the outcome is known: the
        // new group on success, 0 on failure.
        std::int32_t group = st->longValueCbId;
        ExStmtBracket bracket(st);
        int rc = ciPutBb(st->session->rb, tid, &id, srcLen, const_cast<unsigned char*>(src), 8, &group);
        // ERR_FO_NOT_EXIST_WHEN_LOAD does not stop the store: the reference is still written and
        // the code is returned to the caller.
        if (rc != 0 && rc != ERR_FO_NOT_EXIST_WHEN_LOAD) {
            st->longValueCbId = 0;
            svSetError(st, st->session, rc, __LINE__, kSource, srcLen, 0, 0);
            return bracket.close(rc);
        }
        st->longValueCbId = group;
        LongValueHeader h = inlineHeader(tid, srcLen);
        // Replaces the inline marker with the file object's id. The length in the header is that
        // of the name text, not of the file.
        h.blobId = id;
        exLongEncode(h, dst);
        *storedLen = EX_LONG_HEADER_LEN;
        bracket.close(0);
        return rc;
    }
    default: return fail(st, ERR_SQL_INTERNAL, __LINE__, cs);
    }
}

// Fast path for parameters whose type equals the column's and which need no warning or error. It
// returns -1 when it does not apply, and then nothing has been written or recorded, so the caller
// can go on to exCvtParamValue with the same arguments.
int exCvtParamDirect(int type, const unsigned char* src, int srcLen, const DmlColumn* c, unsigned char* dst, int room,
                     int* total, std::uint16_t* kind, int* length) {
    const int cs = c->sdt;
    const int cl = static_cast<int>(c->length);
    // A shorter room is the general path's overflow, which makes the insert
    // move long values out of the row.
    if (type != cs || room < cl) return -1;
    switch (cs) {
    case SDT_INT:
        // Only 4 bytes to 4 bytes is a plain copy; a 2-byte side needs sign extension or a range
        // check.
        if (cl != 4 || srcLen != 4) return -1;
        std::memcpy(dst, src, 4);
        break;
    case SDT_FLT:
        // A 4-byte float widened and narrowed again need not keep its bits,
        // so only doubles go direct; one out of FLOAT(4)'s range is the
        // general path's overflow.
        if (srcLen != 8) return -1;
        if (cl == 8) {
            std::memcpy(dst, src, 8);
        } else if (cl == 4) {
            double v = 0;
            float f = 0;
            std::memcpy(&v, src, 8);
            if (exDblToFloat(v, &f) != 0) return -1;
            std::memcpy(dst, &f, 4);
        } else {
            return -1;
        }
        break;
    case SDT_CHR:
        // A text longer than the column goes to the general path, which deals with the excess.
        if (srcLen < 0 || srcLen > cl) return -1;
        if (srcLen > 0) std::memmove(dst, src, static_cast<std::size_t>(srcLen));
        if (cl > srcLen) std::memset(dst + srcLen, ' ', static_cast<std::size_t>(cl - srcLen));
        break;
    default: return -1;
    }
    *kind = SdtKindTable[cs];
    *length = cl;
    *total += cl;
    return 0;
}

// General conversion of a parameter by its source type. Numbers, dates and times are loaded and
// then sent through cvtNumber; text, binary and long sources go through exCvtTextValue. *kind,
// *length and *total are set only when the value is stored, also when a warning comes with it.
int exCvtParamValue(SCMD* st, int type, const unsigned char* src, int srcLen, const DmlColumn* c,
                    const CiTableId* tid, unsigned char* dst, int room, int* total, std::uint16_t* kind, int* length,
                    int mode) {
    const int cs = c->sdt;
    if (cs == SDT_NULL || cs > SDT_SERIAL || cs < 0) return fail(st, ERR_SQL_INTERNAL, __LINE__, type, srcLen, cs);
    switch (type) {
    case SDT_INT:
    case SDT_FLT:
    case SDT_DEC:
    case SDT_MON:
    case SDT_TIMESTAMP:
    case SDT_DATE:
    case SDT_TIME: {
        if (!isNumericColumn(cs)) return fail(st, ERR_TYPE_MISMATCH, __LINE__, type, srcLen, cs);
        // cvtNumber does not know the room, so the column's declared length must be available
        // before it writes.
        if (room < static_cast<int>(c->length)) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, c->length, room);
        Num x{};
        int rc = loadNumber(type, src, srcLen, &x);
        if (rc != 0) return fail(st, rc, __LINE__, type, srcLen, cs);
        int n = 0;
        rc = cvtNumber(type, x, c, dst, &n);
        // loadNumber and cvtNumber record nothing, so their failures are recorded here; a warning
        // goes on with its bytes stored.
        if (rc > 99) return fail(st, rc, __LINE__, type, srcLen, cs);
        *kind = exSdtKind(cs);
        *length = n;
        *total += n;
        return rc;
    }
    case SDT_BIN:
    case SDT_CHR:
    case SDT_VAR:
    case SDT_TID:
    case SDT_LCHR:
    case SDT_LBIN:
    case SDT_FILE:
    case EX_PARAM_STORED_LONG: {
        int n = 0;
        const int rc = exCvtTextValue(st, c, dst, room, total, src, srcLen, &n, tid, mode,
                                      type == EX_PARAM_STORED_LONG ? 1 : 0);
        if (rc > 99) return rc;
        *kind = exSdtKind(cs);
        *length = n;
        *total += n;
        return rc;
    }
    case SDT_NULL:
        if (c->nullable == 0) return fail(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, c->colNo);
        *kind = VK_NULL;
        *length = 0;
        return 0;
    case SDT_DEFAULT: {
        // Holds what a default function allocates; it is freed only after copyDefault has copied
        // the result into the row.
        Pool pool{};
        const int rc = copyDefault(st, c, dst, room, total, kind, length, &pool);
        if (pool.head != nullptr) utPoolFree(pool.head);
        return rc;
    }
    default: return fail(st, ERR_SQL_INTERNAL, __LINE__, type, srcLen, cs);
    }
}

// Writes one value at base + start, with limit as the end of the usable space. On success *length
// is the space used in the row, while *total may grow by a different amount when the value is a
// program.
int exCvtColumnValue(SCMD* st, const DmlValue* v, const DmlColumn* c, const CiTableId* tid, unsigned char* base,
                     int start, int limit, int* total, std::uint16_t* kind, int* length, int mode) {
    unsigned char* dst = base + start;
    const int room = limit - start;
    switch (v->kind) {
    case VL_CONST: {
        // For a column with a function default, the constant's bytes are taken as the name of a
        // function to call now.
        if (c->funcDefault != 0) {
            Pool pool{};
            const unsigned char* data = nullptr;
            int n = 0;
            int rc = exCallValueFunction(st, &pool, reinterpret_cast<const char*>(dmlValuePtr(*v)), c, &data, kind, &n);
            if (rc <= 99) {
                if (n > room) {
                    rc = fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
                } else {
                    if (*kind != VK_NULL && n > 0) std::memcpy(dst, data, static_cast<std::size_t>(n));
                    *length = n;
                    *total += n;
                }
            }
            if (pool.head != nullptr) utPoolFree(pool.head);
            return rc;
        }
        // Text constants lie behind a pointer, other types directly in the payload.
        const unsigned char* bytes = dmlSdtIsText(v->sdt) ? dmlValuePtr(*v) : v->payload;
        if (isLongColumn(c->sdt)) {
            // A text for a long column becomes a long value like a
            // parameter's, never raw bytes under the long kind.
            int n = 0;
            const int rc = exCvtTextValue(st, c, dst, room, total, bytes, v->length, &n, tid, mode, 0);
            if (rc > 99) return rc;
            *kind = exSdtKind(c->sdt);
            *length = n;
            *total += n;
            return rc != 0 ? rc : v->warning;
        }
        // The constant is copied as it stands, so it must already be in the column's stored form.
        // The warning kept with it is returned on each use.
        if (room < v->length) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, v->length, room);
        if (v->length > 0) std::memcpy(dst, bytes, static_cast<std::size_t>(v->length));
        *kind = exSdtKind(c->sdt);
        *length = v->length;
        *total += v->length;
        return v->warning;
    }
    case VL_NULL:
        *kind = VK_NULL;
        *length = 0;
        return 0;
    case VL_HOSTV: {
        std::int32_t h = 0;
        // The payload holds the number of the host variable, not a value; the value is looked up
        // in the current execution's parameters.
        std::memcpy(&h, v->payload, 4);
        std::int16_t type = 0;
        const unsigned char* src = nullptr;
        std::int32_t n = 0;
        if (exHostValue(exParamsOf(st), static_cast<std::uint16_t>(h), &type, &src, &n) != 0)
            return fail(st, ERR_SQL_INTERNAL, __LINE__, h);
        if (exCvtParamDirect(type, src, n, c, dst, room, total, kind, length) == 0) return 0;
        return exCvtParamValue(st, type, src, n, c, tid, dst, room, total, kind, length, mode);
    }
    case VL_EXPR: {
        const auto* prog = reinterpret_cast<const PredBlock*>(dmlValuePtr(*v));
        // Rounds the start up to a multiple of 4: start 13 gives 3 bytes of padding, start 16
        // gives none. The alignment is relative to base, so base must be aligned itself.
        const int pad = ((start + 3) & ~3) - start;
        const int n = pad + prog->tlen;
        if (room < n) return fail(st, ERR_SQL_BUF_OVFL, __LINE__, n, room);
        // The alignment bytes are written too: the row is built in a work
        // area that still holds the statement's previous row.
        std::memset(dst, 0, static_cast<std::size_t>(pad));
        // The row holds the program, not its result. *length therefore counts padding and program
        // bytes, while *total grows by the length in the program's target type, the size expected
        // after evaluation.
        std::memcpy(dst + pad, prog, static_cast<std::size_t>(prog->tlen));
        *kind = EX_KIND_PROGRAM;
        *length = n;
        *total += tcNum(prog->tgcd);
        return 0;
    }
    default: return fail(st, ERR_SQL_INTERNAL, __LINE__, v->kind);
    }
}

// Makes a built row smaller by moving inline long values to blobs and closing the gaps. The values
// lie one behind the other from base, each as long as its dir entry says, and *offset is the end
// of the used bytes. ERR_NO_INLINE_BLOB means nothing could be moved, so trying again would gain
// no space.
int exMoveInlineLongs(SCMD* st, std::uint16_t* dir, int n, unsigned char* base, int* total, int* offset,
                      const CiTableId* tid) {
    int off = 0;
    bool moved = false;
    for (int i = 0; i < n; ++i) {
        const int len = tcNum(dir[i]);
        // An entry no longer than its header has no data to move out.
        if (tcKind(dir[i]) == VK_BLOB && len > EX_LONG_HEADER_LEN) {
            LongValueHeader h = exLongDecode(base + off);
            if (exLongIsInline(h) && h.length != 0) {
                const int rc = storeLong(st, tid, base + off + EX_LONG_HEADER_LEN, h.length, &h);
                // Entries moved before a failure stay moved; dir, *offset and *total already agree
                // with them.
                if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, i, 0, 0);
                exLongEncode(h, base + off);
                const int cut = len - EX_LONG_HEADER_LEN;
                // With a 20-byte header, off 10, len 120 and *offset 200, the 70 bytes from 130
                // move down to 30. The cut is 100, which leaves *offset at 100.
                std::memmove(base + off + EX_LONG_HEADER_LEN, base + off + len,
                             static_cast<std::size_t>(*offset - (off + len)));
                *offset -= cut;
                *total -= cut;
                dir[i] = tcMake(VK_BLOB, EX_LONG_HEADER_LEN);
                moved = true;
                // Steps by the new length, because the next value now starts right behind the
                // header; adding the old length would skip data.
                off += EX_LONG_HEADER_LEN;
                continue;
            }
        }
        off += len;
    }
    return moved ? 0 : ERR_NO_INLINE_BLOB;
}
