// INSERT generation and the value entries that INSERT and UPDATE share.
#include "sql/cg/cgdml.h"

#include <cmath>
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/cg/cgpred.h"
#include "sql/ex/excvtstep.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exstorechk.h"
#include "sql/ex/exnarrow.h"
#include "sql/ex/exudf.h"
#include "sql/lx/lxsess.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

// Builds the execution node of an INSERT and turns each assigned or defaulted column into a
// DmlValue: a converted constant, a parameter number, a NULL or a compiled expression. cgInsert
// checks the column list, fills the descriptors and values of the listed columns, then adds the
// columns left out with their catalog defaults. A default is first made into a constant node, so
// it takes the same path through cgDmlValue and cgConvertConst as a constant written in the
// statement. The cvt functions below each handle one family of source constants and return a code,
// and their callers decide whether to raise it. Memory for the node and its texts comes zeroed
// from the session heap at command level.
constexpr const char* kSource = "sql/cg/cgdml";
constexpr int kBinDefOffset = 164;   // BIN_DEF of a SYSCOLUMN row

// Does not return, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void raise(SCMD* st, int code, int line, int v1 = 0, int v2 = 0, int v3 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, v3);
    svRaiseError(st, code);
}

void* allocExec(SCMD* st, std::size_t size, int line) { return cgDmlAlloc(st, size, line); }

const SysCatRow& colTable() { return SystemCatalogTable[SCA_SYSCOLUMN]; }
int colInt(const ColumnDesc* c, int field) { return scaGetInt(c->row, colTable(), field); }
// Only the low byte of CL_ORDER is the column number; the mask drops whatever the higher bits
// hold.
int colNumber(const ColumnDesc* c) { return colInt(c, sca::CL_ORDER) & 0xFF; }
int colFuncDefault(const ColumnDesc* c) { return cgColumnFuncDefault(c); }

void putPayloadI32(DmlValue* out, std::int32_t v) { lePut32(out->payload, static_cast<std::uint32_t>(v)); }
// A two-byte integer takes only the first two payload bytes. The caller must have checked the
// range, since the cast would silently cut a larger value.
void putPayloadInt(DmlValue* out, int len, std::int32_t v) {
    if (len == 2) lePut16(out->payload, static_cast<std::uint16_t>(v));
    else putPayloadI32(out, v);
}
void putPayloadDec(DmlValue* out, const PackedDecimal& d) {
    std::memcpy(out->payload, &d, sizeof d);
    // The stored length is the packed length of this value and replaces the column length set
    // earlier by cgConvertConst.
    out->length = static_cast<std::int16_t>(utDecLen(&d));
}
// check matters only for a four-byte target: with it exDblToFloat may refuse the value, without it
// the value is simply cast. An eight-byte target takes the double as it is.
int putPayloadFlt(DmlValue* out, int len, double v, bool check) {
    if (len == 4) {
        float f = static_cast<float>(v);
        if (check) {
            const int rc = exDblToFloat(v, &f);
            if (rc != 0) return rc;
        }
        std::memcpy(out->payload, &f, 4);
        return 0;
    }
    std::memcpy(out->payload, &v, 8);
    return 0;
}

// These are the types cvtText accepts as a source. VAR, LCHR and LBIN are absent, which is why
// cgDefaultConst renames them before a default gets here.
bool isTextConst(int sdt) { return sdt == SDT_BIN || sdt == SDT_CHR || sdt == SDT_TID; }
bool isCharOrBinColumn(int sdt) {
    return sdt == SDT_CHR || sdt == SDT_VAR || sdt == SDT_LCHR || sdt == SDT_LBIN || sdt == SDT_FILE ||
           sdt == SDT_BIN || sdt == SDT_TID;
}

// A column type that takes numbers; MON takes them as DEC does, SERIAL as INT.
int numericClass(int sdt) {
    if (sdt == SDT_MON) return SDT_DEC;
    if (sdt == SDT_SERIAL) return SDT_INT;
    return sdt;
}

// The three numbers that go with an error message. cgConvertConst hands them out only when the
// constant is refused.
struct Refusal {
    int v1 = 0, v2 = 0, v3 = 0;
};

// An INT, DATE or TIME constant's 4-byte value, a FLT's double, a DEC's or
// TIMESTAMP's decimal.
std::int32_t constI32(const CgConstIn& in) { return static_cast<std::int32_t>(leGet32(in.value)); }
double constDbl(const CgConstIn& in) {
    double d = 0;
    if (in.len == 4) {
        float f;
        std::memcpy(&f, in.value, 4);
        d = f;
    } else {
        std::memcpy(&d, in.value, 8);
    }
    return d;
}
// A length outside 1 to DEC_BUF_SIZE is replaced by DEC_BUF_SIZE, and bytes that utDecLoad does
// not accept become an internal error.
int constDec(const CgConstIn& in, PackedDecimal* d) {
    *d = PackedDecimal{};
    const int n = in.len > 0 && in.len <= DEC_BUF_SIZE ? in.len : DEC_BUF_SIZE;
    return utDecLoad({in.value, static_cast<std::size_t>(n)}, d) != 0 ? ERR_SQL_INTERNAL : 0;
}

// isDay says that the constant was a DATE and so is already a day number; a plain integer must
// pass exCheckDay before it goes into a DATE or TIMESTAMP column.
int cvtInteger(std::int32_t v, bool isDay, const CgColType& col, DmlValue* out, Refusal* r, int sdt) {
    int rc = 0;
    switch (numericClass(col.sdt)) {
    case SDT_INT:
        // The range check comes before the store: 40000 does not fit two bytes and is refused,
        // with the value, its type and the column length as message numbers.
        if (col.len == 2) {
            std::int16_t s = 0;
            if ((rc = exInt32ToInt16(v, &s)) != 0) {
                *r = {v, sdt, col.len};
                return rc;
            }
        }
        putPayloadInt(out, col.len, v);
        return 0;
    case SDT_DATE:
        if (!isDay && (rc = exCheckDay(v)) != 0) return rc;
        putPayloadI32(out, v);
        return 0;
    case SDT_FLT: return putPayloadFlt(out, col.len, v, col.len == 4);
    case SDT_TIMESTAMP:
        if (!isDay && (rc = exCheckDay(v)) != 0) return rc;
        // A timestamp is stored as a decimal whose integer part is the day number, so after the
        // day check the decimal code does the rest: 700000 at scale 10 becomes 700000.0000000000.
        [[fallthrough]];
    case SDT_DEC: {
        PackedDecimal d{};
        if ((rc = exIntToDec(v, col.prec, col.scale, &d)) != 0) {
            *r = {rc, v, col.prec};
            return rc;
        }
        putPayloadDec(out, d);
        return 0;
    }
    default: return ERR_TYPE_MISMATCH;
    }
}

int cvtFloat(double f, const CgColType& col, DmlValue* out) {
    int rc = 0;
    switch (numericClass(col.sdt)) {
    case SDT_INT: {
        std::int32_t v = 0;
        if (col.len == 2) {
            std::int16_t s = 0;
            rc = exDoubleToInt16(f, &s);
            v = s;
        } else {
            rc = exDoubleToInt32(f, &v);
        }
        if (rc != 0) return rc;
        putPayloadInt(out, col.len, v);
        // Converting the integer back shows whether a fraction was lost: 1.5 stored as 1 compares
        // unequal and warns, -2.0 stored as -2 does not. The value is already in the payload in
        // both cases.
        return static_cast<double>(v) != f ? ERR_DATA_CVT_TRUNCATED : 0;
    }
    case SDT_DATE: {
        std::int32_t v = 0;
        // The || keeps the order: exCheckDay sees v only if the conversion to an integer
        // succeeded, and rc holds the code of the step that failed.
        if ((rc = exDoubleToInt32(f, &v)) != 0 || (rc = exCheckDay(v)) != 0) return rc;
        putPayloadI32(out, v);
        return static_cast<double>(v) != f ? ERR_DATA_CVT_TRUNCATED : 0;
    }
    case SDT_FLT: return putPayloadFlt(out, col.len, f, true);
    case SDT_TIMESTAMP: {
        std::int32_t v = 0;
        // The integer serves only to test the day, and either failure is reported as an overflow.
        // The decimal below is made from f itself, so the time of day in the fraction is kept.
        if (exDoubleToInt32(f, &v) != 0 || exCheckDay(v) != 0) return ERR_DATA_CVT_OVERFLOW;
        [[fallthrough]];
    }
    case SDT_DEC: {
        PackedDecimal d{};
        if ((rc = exDblToDec(f, col.prec, col.scale, &d)) != 0) return rc;
        putPayloadDec(out, d);
        return 0;
    }
    default: return ERR_TYPE_MISMATCH;
    }
}

// isTs tells a TIMESTAMP constant from a DEC one. It changes the error for an INTEGER target and
// skips the day check for a TIMESTAMP target.
int cvtDecimal(const PackedDecimal& d, bool isTs, const CgColType& col, DmlValue* out, Refusal* r) {
    int rc = 0;
    switch (numericClass(col.sdt)) {
    case SDT_INT: {
        std::int32_t v = 0;
        if (col.len == 2) {
            std::int16_t s = 0;
            rc = utDecToI16(&d, &s) != 0 ? ERR_DATA_CVT_OVERFLOW : 0;
            v = s;
        } else if (utDecToI32(&d, &v) != 0) {
            // A failed conversion to four bytes has its own code when the source is a timestamp; a
            // two-byte target reports an overflow for both sources.
            rc = isTs ? ERR_CANNOT_CVT_DATA : ERR_DATA_CVT_OVERFLOW;
        }
        if (rc != 0) {
            *r = {rc, d.precision, d.scale};
            return rc;
        }
        putPayloadInt(out, col.len, v);
        // Comparing the decimal with the stored integer finds a lost fraction: -12.5 stored as -12
        // warns, 12.0 stored as 12 does not.
        return utDecCmpI32(&d, v) != 0 ? ERR_DATA_CVT_TRUNCATED : 0;
    }
    case SDT_DATE: {
        std::int32_t v = 0;
        if (utDecToI32(&d, &v) != 0) return ERR_DATA_CVT_OVERFLOW;
        if ((rc = exCheckDay(v)) != 0) return rc;
        putPayloadI32(out, v);
        return utDecCmpI32(&d, v) != 0 ? ERR_DATA_CVT_TRUNCATED : 0;
    }
    case SDT_FLT: {
        double v = 0;
        utDecToDbl(&d, &v);
        return putPayloadFlt(out, col.len, v, false);
    }
    case SDT_TIMESTAMP:
        // A constant that is already a timestamp goes straight to rescaling; a plain decimal must
        // first prove that its integer part is a day.
        if (!isTs) {
            std::int32_t v = 0;
            if (utDecToI32(&d, &v) != 0) return ERR_DATA_CVT_OVERFLOW;
            if ((rc = exCheckDay(v)) != 0) return rc;
        }
        [[fallthrough]];
    case SDT_DEC: {
        PackedDecimal o{};
        if ((rc = exRescale(&d, col.prec, col.scale, &o)) != 0) return rc;
        putPayloadDec(out, o);
        // The warning goes by the scales and not by the digits: a constant of scale 3 put into a
        // column of scale 2 warns whatever its last digit is.
        return col.scale < d.scale ? ERR_DATA_CVT_TRUNCATED : 0;
    }
    default: return ERR_TYPE_MISMATCH;
    }
}

// Date and time targets are parsed into the payload. Character and binary targets go into text,
// which must hold cgConstTextSize bytes, and the payload then keeps only the pointer.
int cvtText(const CgConstIn& in, const CgColType& col, int df, int tf, DmlValue* out, unsigned char* text) {
    const std::string_view sv(reinterpret_cast<const char*>(in.value), static_cast<std::size_t>(in.len));
    int rc = 0;
    switch (col.sdt) {
    case SDT_DATE: {
        PackedDecimal ts{};
        rc = utStrToTs(df, tf, sv, &ts, nullptr);
        // Codes up to 99 are warnings: the value is still stored, and the code is returned at the
        // end of the case.
        if (rc > 99) return rc;
        std::int32_t day = 0;
        if (utDecToI32(&ts, &day) != 0) return ERR_DATA_CVT_OVERFLOW;
        putPayloadI32(out, day);
        // A parser warning takes precedence. Otherwise a time of day in the text is what makes the
        // timestamp differ from its whole day, and a DATE column cannot keep it.
        return rc != 0 ? rc : (utDecCmpI32(&ts, day) != 0 ? ERR_DATA_CVT_TRUNCATED : 0);
    }
    case SDT_TIME: {
        std::int32_t t = 0;
        rc = utStrToTime(tf, sv, &t, nullptr);
        if (rc > 99) return rc;
        putPayloadI32(out, t);
        return rc;
    }
    case SDT_TIMESTAMP: {
        PackedDecimal ts{};
        rc = utStrToTs(df, tf, sv, &ts, nullptr);
        if (rc > 99) return rc;
        PackedDecimal o{};
        const int r2 = exRescale(&ts, col.prec, col.scale, &o);
        if (r2 != 0) return r2;
        putPayloadDec(out, o);
        // Warns when the parsed timestamp has more fraction digits than the column's scale keeps.
        return rc != 0 ? rc : (ts.scale > col.scale ? ERR_DATA_CVT_TRUNCATED : 0);
    }
    default: break;
    }
    if (!isCharOrBinColumn(col.sdt)) return ERR_TYPE_MISMATCH;
    // entryLen is the length recorded for the value and fillTo the length exPadText fills up to.
    // They start at the column length, which suits fixed-length columns.
    int entryLen = col.len;
    int fillTo = col.len;
    std::int16_t entrySdt = SDT_CHR;
    unsigned char fill = ' ';
    switch (col.sdt) {
    // A variable-length column gets no fill: 3 bytes into a length of 10 stay 3, while 12 bytes
    // are held to 10.
    case SDT_VAR: entryLen = fillTo = in.len < col.len ? in.len : col.len; break;
    case SDT_LCHR:
    case SDT_LBIN:
    // These types take the constant at its own length; the column length sets no limit here.
    case SDT_FILE: entryLen = fillTo = in.len; break;
    case SDT_BIN:
    case SDT_TID:
        entrySdt = SDT_BIN;
        fill = 0;
        break;
    default: break;
    }
    rc = exPadText(text, in.value, in.len, fillTo, fill);
    // The terminating zero lies one past the entry and is the extra byte that cgConstTextSize
    // adds.
    text[entryLen] = 0;
    out->sdt = entrySdt;
    out->length = static_cast<std::int16_t>(entryLen);
    dmlSetValuePtr(*out, text);
    return rc;
}

}  // namespace

// Raises when the heap has no room, so callers use the result without a test. The block is zeroed,
// and cgInsert relies on that for the fields it does not set.
void* cgDmlAlloc(SCMD* st, std::size_t size, int line) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->exhp);
    if (rc != 0) raise(st, ERR_OUT_OF_MEMORY, line, 0, static_cast<int>(size), rc);
    std::memset(p, 0, size);
    return p;
}

int cgColumnFuncDefault(const ColumnDesc* c) { return colInt(c, sca::CL_RESERVE3); }

// The column's name without trailing blanks or zero bytes, for ": name".
void cgColumnNameText(SCMD* st, const ColumnDesc* c) {
    int n = QT_NAME_LEN;
    const char* name = reinterpret_cast<const char*>(c->row + SCA_CLR_NAME);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
    svFormatErrorText(st, ": %.*s", n, name);
}

// Checks that the pair assigns a value to a real column and marks that column in given, which the
// caller must have zeroed and sized for the table's columns. Column numbers run from 1 to
// scaDescNumCol - 1; a pair of the wrong shape yields -1 and fails the same range test.
const ColumnDesc* cgAssignedColumn(SCMD* st, const TableDesc* t, const qnPair* pair, std::uint8_t* given, int* colNo) {
    const int c = pair != nullptr && pair->a != nullptr && pair->a->nTyp == q_SC && pair->b != nullptr
                      ? static_cast<const qnSc*>(pair->a)->column
                      : -1;
    if (c < 1 || c >= scaDescNumCol(t)) raise(st, ERR_SQL_INTERNAL, __LINE__, c);
    const ColumnDesc* cd = &t->cols[c];
    if (given[c] != 0) {
        // The name must be added to the error text before raise, which does not come back.
        cgColumnNameText(st, cd);
        raise(st, ERR_DUP_COL_ON_INSUPD, __LINE__);
    }
    given[c] = 1;
    *colNo = c;
    return cd;
}

// Uses its own marks, so the caller's given array stays clear for the pass that fills the entries.
void cgCheckAssignedOnce(SCMD* st, const TableDesc* t, qn_t* const* items, int n) {
    std::uint8_t seen[SCA_DESC_MAX_COLS + 1] = {};
    for (int i = 0; i < n; ++i) {
        int c = 0;
        cgAssignedColumn(st, t, static_cast<const qnPair*>(items[i]), seen, &c);
    }
}

// The size is read from the table row only if the descriptor holds constraints, so a result of 0
// means there is nothing to copy.
std::int32_t cgConstraintSize(const TableDesc* t) {
    if (t->constraints == nullptr) return 0;
    return scaGetInt(t->tbRow, SystemCatalogTable[SCA_SYSTABLE], sca::TB_CONSTRAINT_SIZE);
}

// The destination must hold cgConstraintSize bytes. The program is bound in the copy, which leaves
// the table descriptor's own bytes as they were.
void cgCopyConstraints(SCMD* st, const TableDesc* t, unsigned char* to) {
    const std::int32_t n = cgConstraintSize(t);
    if (n <= 0) return;
    std::memcpy(to, t->constraints, static_cast<std::size_t>(n));
    udfBindProgram(st->session, reinterpret_cast<std::int16_t*>(to), scaDescNumCol(t) - 1);
}

// The payload is a byte array, so the pointer is copied in and out with memcpy and not read
// through a cast. It is meaningful only for values that dmlSetValuePtr filled.
const unsigned char* dmlValuePtr(const DmlValue& v) {
    const unsigned char* p = nullptr;
    std::memcpy(&p, v.payload, sizeof p);
    return p;
}
void dmlSetValuePtr(DmlValue& v, const void* p) { std::memcpy(v.payload, &p, sizeof p); }

// Returns 0 when the conversion writes no text, and the caller then allocates nothing. A 3-byte
// constant needs 11 bytes for a CHR column of length 10 but 4 for a VAR column.
int cgConstTextSize(const CgConstIn& in, const CgColType& col) {
    if (!isTextConst(in.sdt) || !isCharOrBinColumn(col.sdt)) return 0;
    const bool own = col.sdt == SDT_LCHR || col.sdt == SDT_LBIN || col.sdt == SDT_FILE || col.sdt == SDT_VAR;
    return (own ? in.len : col.len) + 1;
}

// Sets the column's type and length as defaults, then lets the function for the source type
// overwrite what differs. The message numbers are written on success and on refusal but left alone
// on truncation, where out->warning is set instead.
int cgConvertConst(const CgConstIn& in, const CgColType& col, int df, int tf, DmlValue* out, unsigned char* text,
                   int* v1, int* v2, int* v3) {
    out->kind = VL_CONST;
    out->warning = 0;
    out->sdt = static_cast<std::int16_t>(col.sdt);
    out->length = static_cast<std::int16_t>(col.len);
    std::memset(out->payload, 0, sizeof out->payload);
    Refusal r{col.sdt, in.sdt, 0};
    int rc = 0;
    const int target = col.sdt;
    if (in.sdt == SDT_TIME) {
        // A time fits a time column only.
        if (target != SDT_TIME) rc = ERR_TYPE_MISMATCH;
        else putPayloadI32(out, constI32(in));
        out->length = 4;
    } else if (isTextConst(in.sdt)) {
        rc = cvtText(in, col, df, tf, out, text);
    } else if (in.sdt == SDT_INT || in.sdt == SDT_DATE || in.sdt == SDT_FLT || in.sdt == SDT_DEC ||
               in.sdt == SDT_TIMESTAMP) {
        // Numbers and dates never go into character, binary or time columns, so these pairs are
        // refused before the cvt functions see them.
        if (target == SDT_TIME || isCharOrBinColumn(target)) {
            rc = ERR_TYPE_MISMATCH;
        } else if (in.sdt == SDT_FLT) {
            rc = cvtFloat(constDbl(in), col, out);
        } else if (in.sdt == SDT_DEC || in.sdt == SDT_TIMESTAMP) {
            PackedDecimal d{};
            rc = constDec(in, &d);
            if (rc == 0) rc = cvtDecimal(d, in.sdt == SDT_TIMESTAMP, col, out, &r);
        } else {
            rc = cvtInteger(constI32(in), in.sdt == SDT_DATE, col, out, &r, in.sdt);
        }
    } else {
        r = {in.sdt, 0, 0};
        rc = ERR_SQL_INTERNAL;
    }
    // A mismatch is reported with the column's type and the constant's type, whatever the cvt
    // function left in r.
    if (rc == ERR_TYPE_MISMATCH) r = {col.sdt, in.sdt, 0};
    if (rc == ERR_DATA_CVT_TRUNCATED) {
        out->warning = ERR_DATA_CVT_TRUNCATED;
        return rc;
    }
    *v1 = r.v1;
    *v2 = r.v2;
    *v3 = r.v3;
    return rc;
}

// Copies what the node needs from the catalog row into an entry. A negative defLen passes through
// unchanged: to cgDefaultConst it means that the default is NULL.
int cgFillDmlColumn(const ColumnDesc* col, DmlColumn* out) {
    *out = DmlColumn{};
    out->colNo = static_cast<std::int16_t>(colNumber(col));
    out->sdt = static_cast<std::uint16_t>(colInt(col, sca::CL_SDT));
    out->length = static_cast<std::uint32_t>(colInt(col, sca::CL_LENGTH));
    out->precision = static_cast<std::uint32_t>(colInt(col, sca::CL_PRECISION));
    out->scale = static_cast<std::uint16_t>(colInt(col, sca::CL_SCALE));
    out->nullable = static_cast<std::uint16_t>(colInt(col, sca::CL_NULLABLE));
    out->defLen = static_cast<std::int16_t>(colInt(col, sca::CL_BIN_DEF_LEN));
    // The catalog keeps at most 32 default bytes: a longer length is a
    // damaged row, never a reason to copy past the entry.
    if (out->defLen > DML_DEFAULT_MAX) return ERR_SQL_INTERNAL;
    if (out->defLen > 0) std::memcpy(out->defBytes, col->row + kBinDefOffset, static_cast<std::size_t>(out->defLen));
    return 0;
}

// Makes a constant node from the column's stored default and puts it in holder, in the form a
// constant written in the statement would have.
void cgDefaultConst(SCMD* st, const ColumnDesc* col, qn_t** holder) {
    DmlColumn c{};
    if (cgFillDmlColumn(col, &c) != 0) raise(st, ERR_SQL_INTERNAL, __LINE__, c.defLen, c.colNo);
    const int n = c.defLen > 0 ? c.defLen : 0;
    qnConst* k = nullptr;
    // At least 8 bytes are reserved because a short or four-byte float default is widened in place
    // below and then needs more room than it has in the catalog.
    qtNewConst(st, &k, n < 8 ? 8 : n);
    if (c.defLen < 0) {
        k->nTyp = q_NULL;
        k->tl = TypeDesc{SDT_NULL, 0, 0, 0};
        *holder = k;
        return;
    }
    k->nTyp = q_CONST;
    k->tl.type = static_cast<std::int16_t>(c.sdt);
    k->tl.len = c.defLen;
    k->tl.prec = static_cast<std::int16_t>(c.precision);
    k->tl.scale = static_cast<std::int16_t>(c.scale);
    std::memcpy(k->value, c.defBytes, static_cast<std::size_t>(n));
    switch (c.sdt) {
    case SDT_INT:
        // constI32 reads four bytes, so a two-byte default is sign-extended: the bytes of -5
        // become a four-byte -5 and the length becomes 4.
        if (c.defLen == 2) {
            lePut32(k->value, static_cast<std::uint32_t>(static_cast<std::int16_t>(leGet16(c.defBytes))));
            k->tl.len = 4;
        }
        break;
    case SDT_FLT:
        // A four-byte float is widened to a double, and the length is set to 8 so that constDbl
        // reads it as one.
        if (c.defLen == 4) {
            float f;
            std::memcpy(&f, c.defBytes, 4);
            const double d = f;
            std::memcpy(k->value, &d, 8);
            k->tl.len = 8;
        }
        break;
    // cgConvertConst knows only CHR, BIN and TID as text sources; left as VAR or LCHR, the default
    // would end in an internal error.
    case SDT_VAR:
    case SDT_LCHR: k->tl.type = SDT_CHR; break;
    case SDT_LBIN: k->tl.type = SDT_BIN; break;
    default: break;
    }
    *holder = k;
}

// Chooses the kind of value by the node type on the right of the pair. The left side must be a
// column expression, whose type descriptor is the conversion's target. funcFlag matters only for a
// constant.
void cgDmlValue(SCMD* st, const qnPair* colval, DmlValue* out, int funcFlag) {
    *out = DmlValue{};
    const auto* column = static_cast<const qnExpr*>(colval->a);
    const qn_t* value = colval->b;
    switch (value->nTyp) {
    case q_FUNCREF: {
        auto* name = static_cast<unsigned char*>(allocExec(st, QT_NAME_LEN, __LINE__));
        std::memcpy(name, static_cast<const qnFuncRef*>(value)->name, QT_NAME_LEN);
        out->kind = VL_CONST;
        out->sdt = SDT_CHR;
        out->length = QT_NAME_LEN;
        dmlSetValuePtr(*out, name);
        return;
    }
    case q_CONST: {
        const auto* k = static_cast<const qnConst*>(value);
        // With the flag set the constant is the name of a default function and not a value, so it
        // is not converted to the column's type. It is cut or blank-filled to QT_NAME_LEN, the
        // length a q_FUNCREF name has.
        if (funcFlag != 0) {
            auto* name = static_cast<unsigned char*>(allocExec(st, QT_NAME_LEN, __LINE__));
            std::memset(name, ' ', QT_NAME_LEN);
            const int n = k->tl.len < QT_NAME_LEN ? k->tl.len : QT_NAME_LEN;
            if (n > 0) std::memcpy(name, k->value, static_cast<std::size_t>(n));
            out->kind = VL_CONST;
            out->sdt = SDT_CHR;
            out->length = QT_NAME_LEN;
            dmlSetValuePtr(*out, name);
            return;
        }
        const CgConstIn in{k->tl.type, k->tl.len, k->tl.prec, k->tl.scale, k->value};
        const CgColType col{column->tl.type, column->tl.len, column->tl.prec, column->tl.scale};
        unsigned char* text = nullptr;
        const int size = cgConstTextSize(in, col);
        if (size > 0) text = static_cast<unsigned char*>(allocExec(st, static_cast<std::size_t>(size), __LINE__));
        int v1 = 0, v2 = 0, v3 = 0;
        const int rc = cgConvertConst(in, col, st->session->formats[0], st->session->formats[2], out, text, &v1,
                                      &v2, &v3);
        // Only codes above 99 stop the compilation. After a truncation the value is complete and
        // the warning travels in out->warning.
        if (rc > 99) raise(st, rc, __LINE__, v1, v2, v3);
        return;
    }
    case q_PARM: {
        // Only the parameter's number is stored; no conversion to the column's type is made here.
        const std::int32_t h = static_cast<const qnParm*>(value)->parmNo;
        out->kind = VL_HOSTV;
        std::memcpy(out->payload, &h, 4);
        return;
    }
    case q_NULL: out->kind = VL_NULL; return;
    default: {
        // Any other expression becomes a program whose result has the
        // column's type; its columns are those of the row it is computed for.
        PredBlock* prog = nullptr;
        const int sdt = column->tl.type;
        // The table is indexed only for types 0 to 15; another type compiles with VK_NULL as its
        // kind.
        const std::uint16_t kind = sdt >= 0 && sdt < 16 ? SdtKindTable[sdt] : static_cast<std::uint16_t>(VK_NULL);
        // A date, time or timestamp column takes the value through its range
        // check: a date function's result beyond the range (its overflow
        // value) must fail here, and the storage engine that computes an
        // UPDATE's value knows only that it is an INT or a DEC. The call
        // lives only while the program is compiled.
        qn_t* expr = const_cast<qn_t*>(value);
        QtFuncDesc check{};
        std::int16_t checkSdt[1] = {static_cast<std::int16_t>(sdt)};
        qn_t* checkArgs[1] = {expr};
        qnUdf call{};
        // For a type without a check function the expression is compiled as it stands.
        if (exStoreCheckFunction(sdt) != nullptr) {
            const int rc = exStoreCheckIndex(sdt, &check.index);
            if (rc != 0) raise(st, rc, __LINE__, sdt);
            check.resultSdt = static_cast<std::int16_t>(sdt);
            check.argc = 1;
            check.argSdt = checkSdt;
            call.nTyp = q_UDF;
            call.tl = column->tl;
            call.nul = BI_NUL_NULLABLE;
            call.desc = &check;
            call.name = exStoreCheckName(sdt);
            call.argc = 1;
            call.args = checkArgs;
            expr = &call;
        }
        cgCompileExpr(st, expr, nullptr, -1, &prog, st->session->heap, &st->exhp, kind, column->tl.len,
                      static_cast<std::uint8_t>(column->tl.prec), static_cast<std::uint8_t>(column->tl.scale));
        out->kind = VL_EXPR;
        dmlSetValuePtr(*out, prog);
        return;
    }
    }
}

// Dresses the default up as an assignment to the column and hands it to cgDmlValue. The column and
// pair nodes may live on the stack, because for a constant or a NULL the result keeps no pointer
// to them.
void cgDefaultValue(SCMD* st, const ColumnDesc* col, DmlValue* out) {
    DmlColumn c{};
    if (cgFillDmlColumn(col, &c) != 0) raise(st, ERR_SQL_INTERNAL, __LINE__, c.defLen, c.colNo);
    qnSc column{};
    column.nTyp = q_SC;
    column.tl = TypeDesc{static_cast<std::int16_t>(c.sdt), static_cast<std::int16_t>(c.length),
                         static_cast<std::int16_t>(c.precision), static_cast<std::int16_t>(c.scale)};
    column.column = static_cast<std::uint16_t>(c.colNo);
    qn_t* value = nullptr;
    cgDefaultConst(st, col, &value);
    qnPair pair{};
    pair.nTyp = q_COLVAL;
    pair.a = &column;
    pair.b = value;
    cgDmlValue(st, &pair, out, colFuncDefault(col));
}

void cgInsert(SCMD* st, qn_t* tree, ex_t** outNode) {
    auto* ins = static_cast<qnList*>(tree);
    BiBind* b = &st->compileArea->bi;
    // The target table is the first bound source; an INSERT without one, or with an empty list, is
    // an internal error.
    TableDesc* td = b->sourceCount > 0 ? b->sources[0].tdesc : nullptr;
    if (td == nullptr || ins->count <= 0 || ins->items == nullptr) raise(st, ERR_SQL_INTERNAL, __LINE__, q_INSERT);
    const int nCol = scaDescNumCol(td);
    const int serialCol = scaGetInt(td->tbRow, SystemCatalogTable[SCA_SYSTABLE], sca::TB_SERIAL_COL);
    // Runs before the count check on the next line. A list longer than the table's columns must
    // repeat one, and the user should see the duplicate column and not an internal error.
    if (nCol >= 2) cgCheckAssignedOnce(st, td, ins->items, ins->count);
    if (nCol < 2 || ins->count > nCol - 1) raise(st, ERR_SQL_INTERNAL, __LINE__, nCol, ins->count);

    const auto cnstrLen = static_cast<std::size_t>(cgConstraintSize(td));
    // One block holds the node, nCol descriptors, nCol values and the constraint bytes, in that
    // order. At most nCol - 1 entries are filled, since column numbers start at 1, so a table with
    // nCol 4 has three.
    const std::size_t size = sizeof(ExInsertNode) + sizeof(DmlColumn) * static_cast<std::size_t>(nCol) +
                             sizeof(DmlValue) * static_cast<std::size_t>(nCol) + cnstrLen;
    auto* node = static_cast<ExInsertNode*>(allocExec(st, size, __LINE__));
    node->exTyp = EX_INSERT;
    node->nProj = ins->count;
    node->proj = reinterpret_cast<DmlColumn*>(node + 1);
    node->valArr = reinterpret_cast<DmlValue*>(node->proj + nCol);

    std::uint8_t given[SCA_DESC_MAX_COLS + 1];
    std::memset(given, 0, sizeof given);
    // This pass fills the descriptors and replaces each DEFAULT by a constant or NULL node. It
    // must finish before the values are made, because cgDmlValue has no case for q_DEFAULT and
    // would compile it as an expression.
    for (int i = 0; i < ins->count; ++i) {
        auto* pair = static_cast<qnPair*>(ins->items[i]);
        int c = 0;
        const ColumnDesc* cd = cgAssignedColumn(st, td, pair, given, &c);
        DmlColumn& e = node->proj[i];
        if (cgFillDmlColumn(cd, &e) != 0) raise(st, ERR_SQL_INTERNAL, __LINE__, e.defLen, c);
        switch (pair->b->nTyp) {
        case q_FUNCREF: e.funcDefault = 1; break;
        case q_PARM: e.funcDefault = static_cast<std::int16_t>(colFuncDefault(cd)); break;
        case q_DEFAULT:
            cgDefaultConst(st, cd, &pair->b);
            // The serial column may be given a NULL default although it is not nullable; for any
            // other such column the statement is refused at compile time.
            if (pair->b->nTyp == q_NULL && e.nullable == 0 && c != serialCol)
                raise(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, c);
            e.funcDefault = static_cast<std::int16_t>(colFuncDefault(cd));
            break;
        default: e.funcDefault = 0; break;
        }
    }
    std::memcpy(&node->tid, td->tbRow + SCA_TBR_OID, sizeof node->tid);
    if (cnstrLen > 0) {
        node->cnstr = reinterpret_cast<unsigned char*>(node->valArr + nCol);
        node->cnstrLen = static_cast<std::int32_t>(cnstrLen);
        cgCopyConstraints(st, td, node->cnstr);
    }
    for (int i = 0; i < ins->count; ++i)
        cgDmlValue(st, static_cast<qnPair*>(ins->items[i]), &node->valArr[i], node->proj[i].funcDefault);
    // Columns the statement leaves out follow the listed ones in column order. With columns 1 to 3
    // and a list of 3 and 1, the entries end up as 3, 1, 2.
    int n = ins->count;
    for (int c = 1; c < nCol; ++c) {
        if (given[c] != 0) continue;
        const ColumnDesc* cd = &td->cols[c];
        cgDefaultValue(st, cd, &node->valArr[n]);
        DmlColumn& e = node->proj[n];
        if (cgFillDmlColumn(cd, &e) != 0) raise(st, ERR_SQL_INTERNAL, __LINE__, e.defLen, c);
        // The default has already been turned into a value, so a missing one shows as VL_NULL
        // here. The serial column is exempt as above.
        if (node->valArr[n].kind == VL_NULL && e.nullable == 0 && c != serialCol)
            raise(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, c);
        e.funcDefault = static_cast<std::int16_t>(colFuncDefault(cd));
        ++n;
    }
    // Replaces the count of listed columns set earlier, so that the entries added for the omitted
    // columns are included.
    node->nProj = static_cast<std::int16_t>(n);
    *outNode = node;
}

