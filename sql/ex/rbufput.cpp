// Filling row buffers from a child node and writing values into the row
// being built, converted to a target column where one is given.
#include "sql/ex/rbufput.h"

#include <cmath>
#include <cstring>

#include "sql/ex/excallbk.h"
#include "sql/ex/exmain.h"
#include "sql/ex/excvtstep.h"
#include "sql/ex/expbind.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// Pulls rows from a child node and lays each one into a row buffer as a directory of two-byte
// words, one per column, followed by the values. exFillRows drives the loop: it fetches, starts a
// row, copies the row id, then stores each value either unchanged through putPlain or converted to
// a target column through exPutValue, convert and checkRange. The buffer's cursor and nextRow
// advance together as values are added, and undoRow takes both back when a row cannot be finished.
// A row that does not fit is remembered through the carry flag, so the caller must pass the same
// flag to the next call.
constexpr const char* kSource = "sql/ex/rbufput";

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0, int v3 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, v2, v3);
}

// The work memory of one value, released on every path; a column's value
// takes none, so most rows never call the pool.
struct ValuePool {
    Pool pool{};
    // Runs at the end of each field's turn in exFillRows, so a value lying in the pool must have
    // been copied into the row by then. A null head means the pool was never used.
    ~ValuePool() {
        if (pool.head != nullptr) utPoolFree(pool.head);
    }
};

int overflow(SCMD* st, int line, int v = 0) { return record(st, ERR_DATA_CVT_OVERFLOW, line, v); }

int loadDec(const unsigned char* at, int length, PackedDecimal* out) {
    std::memset(out, 0, sizeof *out);
    return utDecLoad(std::span<const std::uint8_t>(at, static_cast<std::size_t>(length)), out);
}

// A decimal rescaled to the column's precision and scale, its length bytes
// written.
int storeDec(SCMD* st, const PackedDecimal* v, const ColMap& d, unsigned char* to, int line) {
    // Rescaling comes first, because a value with too many digits for the column must be refused
    // before a byte of the row is written.
    PackedDecimal r{};
    if (utDecRescale(v, static_cast<std::uint16_t>(d.precision), static_cast<std::uint16_t>(d.scale), &r) != 0)
        return overflow(st, line);
    // Zeroed beforehand, so bytes the encoding does not reach are stored as 0 rather than as
    // leftovers from the stack.
    unsigned char buf[DEC_BUF_SIZE] = {};
    utDecStore(&r, std::span<std::uint8_t>(buf, sizeof buf));
    std::memcpy(to, buf, std::min<std::size_t>(d.length, sizeof buf));
    return 0;
}

// Length 4 is a float, widened to double; any other length is read as 8 bytes. The bytes are
// copied because a value inside a row need not be aligned.
double readFlt(const unsigned char* at, int length) {
    if (length == 4) {
        float f = 0;
        std::memcpy(&f, at, 4);
        return f;
    }
    double v = 0;
    std::memcpy(&v, at, 8);
    return v;
}

// The 16-bit form goes through a signed type so that the sign survives: bytes FF FF give -1, not
// 65535.
std::int32_t readInt(const unsigned char* at, int length) {
    return length == 2 ? static_cast<std::int16_t>(leGet16(at)) : static_cast<std::int32_t>(leGet32(at));
}

// Writes the value of kind src (length bytes at from) into the column d's
// form at to, stored bytes long.
int convert(SCMD* st, std::uint16_t src, const unsigned char* from, int length, const ColMap& d, unsigned char* to, int stored) {
    // The column's kind word also carries flags such as COLMAP_VARIABLE, so it is masked before it
    // is compared with value kinds.
    const std::uint16_t dst = d.kind & VK_MASK;
    const int dlen = static_cast<int>(d.length);
    const bool variable = (d.kind & COLMAP_VARIABLE) != 0;
    switch (src) {
        case VK_CHAR:
        case VK_BIN:
            if (variable) {
                // stored was worked out by exPutValue from the trimmed source length and the
                // column's limit, so it never exceeds the bytes available at from.
                std::memcpy(to, from, static_cast<std::size_t>(stored));
            } else {
                // Too long a value is cut without an error here, and a shorter one is padded:
                // 'abc' into CHAR(5) becomes 'abc' and two blanks, 'xyzxyz' becomes 'xyzxy'.
                // Targets other than CHAR are padded with zero bytes.
                const int n = std::min(length, dlen);
                std::memcpy(to, from, static_cast<std::size_t>(n));
                std::memset(to + n, dst == VK_CHAR ? ' ' : 0, static_cast<std::size_t>(dlen - n));
            }
            return 0;
        case VK_FLT: {
            const double v = readFlt(from, length);
            if (dst == VK_FLT) {
                if (dlen == 8) {
                    std::memcpy(to, &v, 8);
                } else {
                    // Written as a negated comparison so that NaN, for which every comparison is
                    // false, is refused along with infinity and values beyond the float range.
                    if (!(std::fabs(v) <= 3.4028234663852886e38)) return overflow(st, __LINE__);
                    const float f = static_cast<float>(v);
                    std::memcpy(to, &f, 4);
                }
                return 0;
            }
            if (dst == VK_INT) {
                // Compared in double whatever the source's width, so a float
                // just past the range is refused rather than wrapped.
                const double lo = dlen == 2 ? -32768.0 : -2147483648.0;
                // The bounds are tested before the fraction is dropped, so for a two-byte column
                // 32767.5 is refused although it would truncate to 32767. NaN fails the test as
                // well.
                const double hi = dlen == 2 ? 32767.0 : 2147483647.0;
                if (!(v >= lo && v <= hi)) return overflow(st, __LINE__);
                // Drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
                const double t = std::trunc(v);
                if (dlen == 2) lePut16(to, static_cast<std::uint16_t>(static_cast<std::int16_t>(t)));
                else lePut32(to, static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
                return 0;
            }
            if (dst == VK_DEC) {
                PackedDecimal p{};
                if (utDblToDec(v, &p) != 0) return overflow(st, __LINE__);
                return storeDec(st, &p, d, to, __LINE__);
            }
            break;
        }
        case VK_INT: {
            const std::int32_t v = readInt(from, length);
            if (dst == VK_INT) {
                if (dlen == 2) {
                    if (v < -32768 || v > 32767) return overflow(st, __LINE__);
                    lePut16(to, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
                } else {
                    lePut32(to, static_cast<std::uint32_t>(v));
                }
                return 0;
            }
            if (dst == VK_FLT) {
                if (dlen == 4) {
                    // A float holds 24 significant bits, so a large integer may be rounded without
                    // an error: 16777217 is stored as 16777216.
                    const float f = static_cast<float>(v);
                    std::memcpy(to, &f, 4);
                } else {
                    const double f = v;
                    std::memcpy(to, &f, 8);
                }
                return 0;
            }
            if (dst == VK_DEC) {
                PackedDecimal p{};
                utI32ToDec(v, &p);
                PackedDecimal q{};
                // Gives the integer the precision of its own type before the column's: 32767 has 5
                // digits and 2147483647 has 10, so any value of either width fits. Only storeDec
                // then applies the column's limits.
                if (utDecRescale(&p, length == 2 ? 5 : 10, 0, &q) != 0) return overflow(st, __LINE__);
                return storeDec(st, &q, d, to, __LINE__);
            }
            break;
        }
        case VK_DEC: {
            PackedDecimal p{};
            // A packed decimal that cannot be loaded is reported with the same overflow code as
            // one that is too large.
            if (loadDec(from, length, &p) != 0) return overflow(st, __LINE__);
            if (dst == VK_INT) {
                std::int32_t v = 0;
                // utDecToI32 guards only the 32-bit range, so a two-byte column needs its own
                // test: 40000 passes the first and fails the second.
                if (utDecToI32(&p, &v) != 0 || (dlen == 2 && (v < -32768 || v > 32767))) return overflow(st, __LINE__);
                if (dlen == 2) lePut16(to, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
                else lePut32(to, static_cast<std::uint32_t>(v));
                return 0;
            }
            if (dst == VK_FLT) {
                double v = 0;
                utDecToDbl(&p, &v);
                if (dlen == 4) {
                    if (!(std::fabs(v) <= 3.4028234663852886e38)) return overflow(st, __LINE__);
                    const float f = static_cast<float>(v);
                    std::memcpy(to, &f, 4);
                } else {
                    std::memcpy(to, &v, 8);
                }
                return 0;
            }
            // Even between decimals the value is unpacked and rescaled, since source and column
            // may differ in precision and scale.
            if (dst == VK_DEC) return storeDec(st, &p, d, to, __LINE__);
            break;
        }
        case VK_BLOB:
            // A BLOB value goes only into a BLOB column; another target is an internal error, not
            // a data error.
            if (dst != VK_BLOB) return record(st, ERR_SQL_INTERNAL, __LINE__, length, dlen, dst);
            std::memcpy(to, from, static_cast<std::size_t>(std::min(length, stored)));
            return 0;
        case VK_OID:
            if (dst != VK_BIN && dst != VK_OID) return record(st, ERR_SQL_INTERNAL, __LINE__, length, dlen, dst);
            // An OID is never cut or padded: its length must equal the column's, as a partial one
            // would name no row.
            if (dlen != length) return record(st, ERR_CANNOT_CVT_DATA, __LINE__, length, dlen);
            std::memcpy(to, from, static_cast<std::size_t>(length));
            return 0;
        default: break;
    }
    // Reached by each pair of kinds without a rule above, such as FLT into a CHAR column. Source
    // and target kind are recorded with the error.
    return record(st, ERR_CANNOT_CVT_DATA, __LINE__, src, dst);
}

// A DATE, TIME or TIMESTAMP column's value, already in the column's form at
// at: 0, or 5002 recorded for a day or time beyond the type's range, as the
// conversion of a number into such a column refuses it.
int checkRange(SCMD* st, const ColMap& d, const unsigned char* at, int stored) {
    // Dates and times are four-byte integers in the column, so another stored length is refused
    // before readInt is used on it.
    if ((d.kind & COLMAP_DATE) != 0 && (stored != 4 || utCheckDays(readInt(at, 4)) != 0)) return overflow(st, __LINE__);
    if ((d.kind & COLMAP_TIME) != 0 && (stored != 4 || utCheckTime(readInt(at, 4)) != 0)) return overflow(st, __LINE__);
    // A timestamp is stored as a packed decimal. The day it yields is not used; only whether the
    // conversion succeeds matters.
    if ((d.kind & COLMAP_TIMESTAMP) != 0) {
        PackedDecimal p{};
        std::int32_t day = 0;
        if (loadDec(at, stored, &p) != 0 || exDecToDay(&p, &day) != 0) return overflow(st, __LINE__);
    }
    return 0;
}

// Undoes the row being started: the buffer ends before it.
void undoRow(RowBuffer* b, std::int32_t used) {
    // Expects the row to have been counted already by exStartRow. used is the cursor from before
    // that call, so the row's directory goes together with its values.
    --b->count;
    b->cursor = used;
    b->nextRow = b->data + used;
}

// A value appended as it is (no target column): kind and length into the
// column's directory word, the bytes behind the row's last value.
inline int putPlain(RowBuffer* b, int column, std::uint16_t typeCode, const unsigned char* address) {
    const std::uint16_t kind = typeCode & VK_MASK;
    // A null address means NULL whatever the type code says, and its length becomes 0, so only the
    // directory word is written.
    const bool isNull = kind == VK_NULL || address == nullptr;
    const int length = isNull ? 0 : (typeCode & 0x0FFF);
    // The comparison leaves at least one byte free: with capacity 100 and the cursor at 96, a
    // 4-byte value is already refused. Nothing has been changed at this point.
    if (b->cursor + length >= b->capacity) return ERR_RBUF_FULL;
    b->cursor += length;
    // Columns count from 1, so the word of column 3 lies 4 bytes into the row. The kind takes the
    // high bits and the length the low 12.
    lePut16(b->current + 2 * (column - 1), static_cast<std::uint16_t>((isNull ? static_cast<std::uint16_t>(VK_NULL) : kind) | length));
    if (length > 0) std::memcpy(b->nextRow, address, static_cast<std::size_t>(length));
    b->nextRow += length;
    return 0;
}

}  // namespace

// Stores one value and returns 0, ERR_RBUF_FULL without recording it, or an error already recorded
// on the statement. Callers must tell the two failures apart, since a full buffer only ends the
// batch.
int exPutValue(SCMD* st, RowBuffer* b, int column, std::uint16_t typeCode, const unsigned char* address, const ColMap* targets) {
    if (targets == nullptr) return putPlain(b, column, typeCode, address);
    const std::uint16_t kind = typeCode & VK_MASK;
    const bool isNull = kind == VK_NULL || address == nullptr;
    unsigned char* entry = b->current + 2 * (column - 1);
    const ColMap& d = targets[column - 1];
    if (isNull) {
        // Checked before any space is claimed; the column number is recorded with the error.
        if (d.nullable == 0) return record(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, column);
        lePut16(entry, VK_NULL);
        return 0;
    }
    const int length = typeCode & 0x0FFF;
    int stored = static_cast<int>(d.length);
    // A variable column stores only the significant bytes: 'ab' with three trailing blanks takes 2
    // bytes, and a value of blanks alone takes 0. Binary values lose trailing zero bytes instead.
    // The column's length still caps the result.
    if ((d.kind & COLMAP_VARIABLE) != 0) {
        const unsigned char pad = kind == VK_BIN ? 0 : ' ';
        int n = length;
        if (kind == VK_CHAR || kind == VK_BIN)
            while (n > 0 && address[n - 1] == pad) --n;
        stored = std::min(n, stored);
    }
    if (stored < 0 || stored > EX_ROW_MAX || b->cursor + stored >= b->capacity) return ERR_RBUF_FULL;
    // The cursor and the directory word change before the conversion is known to succeed. After an
    // error the row is therefore unusable and the caller has to drop it, as exFillRows does with
    // undoRow.
    b->cursor += stored;
    lePut16(entry, static_cast<std::uint16_t>((d.kind & VK_MASK) | stored));
    int rc = convert(st, kind, address, length, d, b->nextRow, stored);
    // Runs after the conversion because it reads the value in the column's own form, whatever kind
    // it came from.
    if (rc == 0 && (d.kind & (COLMAP_DATE | COLMAP_TIME | COLMAP_TIMESTAMP)) != 0) rc = checkRange(st, d, b->nextRow, stored);
    if (rc != 0) return rc;
    b->nextRow += stored;
    return 0;
}

// Fills b until the child ends, a row no longer fits or an error occurs. A return of 0 covers both
// the end of input and a full buffer; status tells them apart, holding the child's end code for
// the first and 0 for the second.
int exFillRows(SCMD* st, RowBuffer* b, int idSource, std::int16_t* status, std::int16_t* carry, int nFld,
               const std::uint8_t* pairs, ProjField* fields, ex_t* child, const ColMap* targets) {
    SourceTable* sources = st->execRecord != nullptr ? st->execRecord->sources : nullptr;
    // The cursor is derived again from nextRow, so new rows are appended behind whatever the
    // buffer already holds.
    b->cursor = static_cast<std::int32_t>(b->nextRow - b->data);
    b->nCols = static_cast<std::int16_t>(nFld);
    std::int32_t idBytes = 0;
    // The short loop is allowed only when no value needs conversion or evaluation; one expression
    // among the fields sends all rows through the general loop.
    bool columnsOnly = pairs == nullptr && targets == nullptr && fields != nullptr;
    for (int i = 0; columnsOnly && i < nFld; ++i) columnsOnly = fields[i].kind == PF_COLUMN;
    // A full buffer: the started row goes, and the same input row starts the
    // next call.
    auto full = [&](std::int32_t used, int line) {
        int rc = 0;
        undoRow(b, used);
        // If no row is left after the undo, the row is too big for the whole buffer. Without this
        // error the carried row would come back on each call and never make progress.
        if (b->count == 0) rc = record(st, ERR_RECORD_TOO_BIG, line, used);
        if (b->ids != nullptr && idBytes > 0 && idBytes > 8 * b->count) idBytes = 8 * b->count;
        *carry = 1;
        b->status = static_cast<std::int16_t>(rc);
        *status = static_cast<std::int16_t>(rc);
        return rc;
    };
    for (;;) {
        // A carried row is still the child's current one, so fetching here would skip it.
        if (*carry != 0) {
            *carry = 0;
        } else {
            const int rc = exFetchNode(st, child);
            // Both codes end the batch normally: they are handed over in the status while the call
            // itself succeeds. Other child errors are returned as they are.
            if (rc == ERR_NO_MORE_REC || rc == ERR_REC_BUF_OVFL) {
                *status = static_cast<std::int16_t>(rc);
                b->status = static_cast<std::int16_t>(rc);
                return 0;
            }
            if (rc != 0) return rc;
        }
        // Taken before exStartRow, because that call already claims space that an undo has to give
        // back.
        const std::int32_t used = b->cursor;
        int rc = exStartRow(b);
        if (rc == 0) rc = exCopyRowId(st, b, idSource, &idBytes);
        // The row ids count against the same capacity as the rows: with capacity 100 and 16 bytes
        // of ids, the rows may reach byte 84 but not 85.
        if (rc == 0 && b->cursor + idBytes > b->capacity) rc = ERR_RBUF_FULL;
        if (rc == ERR_RBUF_FULL) return full(used, __LINE__);
        // A row that fails half-way is never delivered: the rows before it
        // are, with the error.
        auto abandon = [&](int code) {
            undoRow(b, used);
            return code;
        };
        if (rc != 0) return abandon(record(st, rc, __LINE__));
        if (columnsOnly) {
            // Each value as it lies in its source's row: the general loop's
            // column case without its choices.
            for (int i = 1; i <= nFld; ++i) {
                const ProjField& f = fields[i - 1];
                std::uint16_t tc = VK_NULL;
                const unsigned char* at = nullptr;
                if ((rc = exGetColumn(sources, f.rtSource, f.rtColumn, &tc, &at)) != 0) {
                    record(st, rc, __LINE__, f.rtSource, f.rtColumn);
                    return full(used, __LINE__);
                }
                // putPlain fails only for lack of room, so any nonzero result can be treated as a
                // full buffer. Its own test ignores the ids, hence the second condition.
                if (putPlain(b, i, tc, at) != 0 || b->cursor + idBytes > b->capacity) return full(used, __LINE__);
            }
            continue;
        }
        for (int i = 1; i <= nFld; ++i) {
            std::uint16_t tc = VK_NULL;
            const unsigned char* at = nullptr;
            ValuePool work;
            if (pairs != nullptr) {
                // pairs holds two bytes per field, source then column, so field 2 reads entries 2
                // and 3.
                rc = exGetColumn(sources, pairs[2 * (i - 1)], pairs[2 * (i - 1) + 1], &tc, &at);
                if (rc != 0) {
                    record(st, rc, __LINE__, pairs[2 * (i - 1)], pairs[2 * (i - 1) + 1]);
                    return full(used, __LINE__);
                }
            } else {
                ProjField& f = fields[i - 1];
                if (f.kind == PF_COLUMN) {
                    rc = exGetColumn(sources, f.rtSource, f.rtColumn, &tc, &at);
                    if (rc != 0) {
                        record(st, rc, __LINE__, f.rtSource, f.rtColumn);
                        return full(used, __LINE__);
                    }
                } else if (f.kind == PF_EXPR) {
                    // Host values and source columns are bound before the program runs, since the
                    // expression takes its operands from them.
                    rc = exBindPredHosts(&f.expr, exParamsOf(st), sources, st->session->heap, &st->exhp);
                    if (rc != 0) return abandon(record(st, rc, __LINE__, i));
                    std::int16_t len = 0;
                    rc = utCvtNewValue(f.expr, &work.pool, st, nullptr, 1, sources, nullptr, nullptr, &at, &tc, &len);
                    if (rc != 0) return abandon(record(st, rc, __LINE__, i));
                    if ((tc & VK_MASK) == VK_NULL) {
                        at = nullptr;
                    } else {
                        // The program fills the declared length; a VARCHAR
                        // result keeps only its own text, as a VARCHAR
                        // column's value does.
                        if (f.sdt == SDT_VAR && (tc & VK_MASK) == VK_CHAR)
                            while (len > 0 && at[len - 1] == ' ') --len;
                        // Rebuilt because len may have shrunk: a VARCHAR result of 5 characters
                        // ending in three blanks is passed on with length 2.
                        tc = static_cast<std::uint16_t>((tc & VK_MASK) | (len & 0x0FFF));
                    }
                }
            }
            rc = targets == nullptr ? putPlain(b, i, tc, at) : exPutValue(st, b, i, tc, at, targets);
            if (rc == 0 && b->cursor + idBytes > b->capacity) rc = ERR_RBUF_FULL;
            if (rc == ERR_RBUF_FULL) return full(used, __LINE__);
            // The error is already recorded by exPutValue, so unlike the cases above it is
            // returned without recording it again.
            if (rc != 0) return abandon(rc);
        }
    }
}
