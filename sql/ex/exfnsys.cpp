// The system built-in functions: the database and user of the session, the
// names and sizes of file objects, and the helpers of the catalog views that
// turn stored type texts into SQL type names and report lengths, precisions,
// scales and radixes. What the session and the storage engine know comes
// through the services of the frame's evaluation context (exfn.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/plunc.h"
#include "sql/ex/exfnint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

enum TypeForm { PLAIN, WITH_LENGTH, WITH_PRECISION };

struct SqlTypeName {
    const char* name;
    TypeForm form;
};

const SqlTypeName SqlTypeNames[16] = {
    {"INTEGER", PLAIN},      {"BINARY", WITH_LENGTH},      {"CHAR", WITH_LENGTH},
    {"VARCHAR", WITH_LENGTH}, {"FLOAT", PLAIN},            {"DECIMAL", WITH_PRECISION},
    {"OID", PLAIN},          {"TIMESTAMP", PLAIN},         {"DATE", PLAIN},
    {"MONEY", WITH_PRECISION}, {"LONG VARCHAR", PLAIN},    {"LONG VARBINARY", PLAIN},
    {"TIME", PLAIN},         {"NULL", PLAIN},              {"FILE", PLAIN},
    {"SERIAL", PLAIN},
};

constexpr int TYPE_TEXT_LENGTH = 14;   // "%2d %4d %2d %2d "
constexpr int FILE_REF_LENGTH = 20;    // BlobId, length, table id
constexpr int FILE_NAME_MAX = 80;
constexpr int DATABASE_NAME_LENGTH = 18;
constexpr int USER_NAME_LENGTH = 8;
constexpr unsigned char FILE_OBJECT_BITS = 0x43;  // blob flag 0x40 and kind 3

// The SQL type name of one type text (type code, length, precision, scale);
// 6104 for a type code outside 0-15.
int typeName(const char* text, std::int32_t length, std::string* out) {
    char buf[64];
    std::int32_t n = length < 0 ? 0 : (length > 63 ? 63 : length);
    std::memcpy(buf, text, static_cast<std::size_t>(n));
    buf[n] = '\0';
    int type, len, precision, scale;
    utScanInts(buf, &type, &len, &precision, &scale);
    if (type < 0 || type > 15) return ERR_SQL_INTERNAL;
    const SqlTypeName& t = SqlTypeNames[type];
    char name[64];
    if (t.form == PLAIN)
        std::snprintf(name, sizeof name, "%s", type == SDT_FLT && len == 8 ? "DOUBLE" : t.name);
    else if (t.form == WITH_LENGTH && type == SDT_VAR && len == 0)
        std::snprintf(name, sizeof name, "STRING");
    else if (t.form == WITH_LENGTH)
        std::snprintf(name, sizeof name, "%s(%d)", t.name, len);
    else
        std::snprintf(name, sizeof name, "%s(%d,%d)", t.name, precision, scale);
    *out = name;
    return 0;
}

// The BlobId of a file argument; 305 when the value is not a file object.
int fileObjectId(const ValueCell& c, unsigned char id[8]) {
    if (c.kind != VK_BLOB && c.kind != VK_BIN) return ERR_SQL_INTERNAL;
    const char* ref = reinterpret_cast<const char*>(vcPtr(c));
    if (ref == nullptr || c.length < FILE_REF_LENGTH) return ERR_BLOB_INV_BLOB;
    static const std::uint32_t emptyWords[4] = {0x0000FFFF, 0xFFFF, 0xFF, 0xFF};
    unsigned char empty[16];
    std::memcpy(empty, emptyWords, sizeof empty);  // little-endian words, as stored
    if (std::memcmp(ref, empty, sizeof empty) == 0) return ERR_BLOB_INV_BLOB;
    if ((static_cast<unsigned char>(ref[7]) & FILE_OBJECT_BITS) != FILE_OBJECT_BITS) return ERR_BLOB_INV_BLOB;
    std::memcpy(id, ref, 8);
    return 0;
}

// The file name the storage engine records for a file object, with the
// services and context that gave it.
struct FileName {
    char buf[FILE_NAME_MAX];
    int length = 0;
    void* context = nullptr;
    const ExFnServices* svc = nullptr;
};
int readFileName(ValueCell* args, FileName* f) {
    unsigned char id[8];
    int rc = fileObjectId(args[0], id);
    if (rc == 0) rc = exFnServicesOf(args, &f->svc, &f->context);
    if (rc == 0 && f->svc->fileName == nullptr) rc = ERR_SQL_INTERNAL;
    if (rc == 0) rc = f->svc->fileName(f->context, id, f->buf, FILE_NAME_MAX, &f->length);
    if (rc == 0 && (f->length < 0 || f->length > FILE_NAME_MAX)) rc = ERR_SQL_INTERNAL;
    return rc;
}

// SQLLENGTH, SQLPRECISION, SQLSCALE, SQLRADIX: the second argument unless the
// type asks for another answer. answer gets the type (or -1 for a NULL type)
// and sets *value and *null, or returns false to keep the argument.
template <typename F>
int reportValue(int count, ValueCell* args, F answer) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnCell(args, args[1]);
    std::int32_t type;
    if (!exArgInt(args[0], &type)) return ERR_SQL_INTERNAL;
    std::int32_t second = 0;
    bool secondNull = exIsNull(args[1]);
    if (!secondNull && !exArgInt(args[1], &second)) return ERR_SQL_INTERNAL;
    std::int32_t value = 0;
    bool null = false;
    if (!answer(type, second, secondNull, &value, &null)) return exReturnCell(args, args[1]);
    return null ? exReturnNull(args) : exReturnInt(args, value);
}

int nullOfWidth(ValueCell* args, std::int16_t width) {
    ValueCell* r = utFnResultCell(args);
    vcSetNull(*r);
    r->length = width;
    return 0;
}

}  // namespace

int exFnDatabase(int, ValueCell* args) {
    const ExFnServices* svc;
    void* ctx;
    int rc = exFnServicesOf(args, &svc, &ctx);
    if (rc != 0) return rc;
    if (svc->databaseName == nullptr) return ERR_SQL_INTERNAL;
    char* buf;
    rc = exTextAlloc(args, DATABASE_NAME_LENGTH + 1, &buf);
    if (rc != 0) return rc;
    int len = 0;
    rc = svc->databaseName(ctx, buf, DATABASE_NAME_LENGTH, &len);
    if (rc != 0) return rc;
    if (len < 0 || len > DATABASE_NAME_LENGTH) return ERR_SQL_INTERNAL;
    std::memset(buf + len, ' ', static_cast<std::size_t>(DATABASE_NAME_LENGTH - len));
    return exReturnText(args, buf, DATABASE_NAME_LENGTH);
}

int exFnUser(int, ValueCell* args) {
    const ExFnServices* svc;
    void* ctx;
    int rc = exFnServicesOf(args, &svc, &ctx);
    if (rc != 0) return rc;
    if (svc->userName == nullptr) return ERR_SQL_INTERNAL;
    char user[USER_NAME_LENGTH];
    std::memset(user, ' ', sizeof user);
    rc = svc->userName(ctx, user);
    return rc != 0 ? rc : exReturnText(args, user, USER_NAME_LENGTH);
}

int exFnFilename(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    FileName f;
    int rc = readFileName(args, &f);
    return rc != 0 ? rc : exReturnText(args, f.buf, f.length);
}

// The universal name is the canonical absolute path of the file; when it
// cannot be formed the error carries the system's error number.
int exFnUncname(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    FileName f;
    int rc = readFileName(args, &f);
    if (rc != 0) return rc;
    char unc[FILE_NAME_MAX + 1];
    std::size_t n = 0;
    int err = plUniversalName(f.buf, static_cast<std::size_t>(f.length), unc, sizeof unc, &n);
    if (err != 0) {
        char param[32];
        std::snprintf(param, sizeof param, ": %d", err);
        if (f.svc->errorParam != nullptr) f.svc->errorParam(f.context, param);
        return ERR_MSWINDOWS_API;
    }
    return exReturnText(args, unc, static_cast<std::int64_t>(n));
}

int exFnFilelen(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    unsigned char id[8];
    int rc = fileObjectId(args[0], id);
    if (rc != 0) return rc;
    const ExFnServices* svc;
    void* ctx;
    rc = exFnServicesOf(args, &svc, &ctx);
    if (rc != 0) return rc;
    if (svc->fileLength == nullptr) return ERR_SQL_INTERNAL;
    std::int32_t len = 0;
    rc = svc->fileLength(ctx, id, &len);
    return rc != 0 ? rc : exReturnInt(args, len);
}

int exFnSqlsdt2name(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    const char* text;
    std::int32_t len;
    if (!exArgText(args[0], &text, &len)) return ERR_SQL_INTERNAL;
    std::string name;
    int rc = typeName(text, len, &name);
    return rc != 0 ? rc : exReturnText(args, name.data(), static_cast<std::int64_t>(name.size()));
}

int exFnSqludfparam(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    const char* text;
    std::int32_t len, n;
    if (!exArgText(args[0], &text, &len) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (n < 0 || n > UT_FN_MAX_ARGS) return ERR_SQL_INTERNAL;
    std::string out;
    for (std::int32_t i = 1; i <= n; ++i) {
        // The i-th type text; the part beyond the argument's end reads as blanks.
        std::int32_t from = (i - 1) * TYPE_TEXT_LENGTH;
        std::int32_t avail = len - from;
        avail = avail < 0 ? 0 : (avail > TYPE_TEXT_LENGTH ? TYPE_TEXT_LENGTH : avail);
        std::string name;
        if (typeName(text + (avail > 0 ? from : 0), avail, &name) != 0) return exReturnNull(args);
        if (i > 1) out += ", ";
        out += std::to_string(i) + " " + name;
    }
    return exReturnText(args, out.data(), static_cast<std::int64_t>(out.size()));
}

int exFnSqllength(int count, ValueCell* args) {
    return reportValue(count, args, [](std::int32_t type, std::int32_t, bool, std::int32_t* v, bool*) {
        if (type == SDT_TIMESTAMP) *v = 16;
        else if (type == SDT_DATE || type == SDT_TIME) *v = 6;
        else return false;
        return true;
    });
}

int exFnSqlprecision(int count, ValueCell* args) {
    return reportValue(count, args, [](std::int32_t type, std::int32_t, bool, std::int32_t* v, bool*) {
        if (type != SDT_TIMESTAMP) return false;
        *v = 23;
        return true;
    });
}

int exFnSqlscale(int count, ValueCell* args) {
    return reportValue(count, args, [](std::int32_t type, std::int32_t scale, bool scaleNull, std::int32_t* v,
                                       bool* null) {
        if (type == SDT_TIMESTAMP) *v = 3;
        else if (!scaleNull && scale == -1) *null = true;
        else return false;
        return true;
    });
}

int exFnSqlradix(int count, ValueCell* args) {
    return reportValue(count, args, [](std::int32_t, std::int32_t radix, bool radixNull, std::int32_t*, bool* null) {
        if (radixNull || radix != -1) return false;
        *null = true;
        return true;
    });
}

int exFnSqlch8null(int, ValueCell* args) { return nullOfWidth(args, 8); }
int exFnSqlch18null(int, ValueCell* args) { return nullOfWidth(args, 18); }
