/*
 * Tessarin user-defined functions: the contract between the SQL engine and a
 * library of functions declared with CREATE FUNCTION.
 *
 * A library is a shared object named after the library of the declaration
 * (NAME.so), found in the directory DB_LBDIR of the database's section, else
 * in the system32 folder of the Windows directory. Each function is exported
 * under its own SQL name (upper case) with C linkage:
 *
 *     QV_UDF_EXPORT int NAME(int32_t count, QvValueCell* args);
 *
 * count is the number of arguments of the call, args the first of count
 * argument cells, each already converted to the type the declaration gives
 * its parameter (or NULL). The function writes its result into the result
 * cell, which lies directly before the first argument (qvUdfResult), and
 * returns 0; any other return is the statement's error code. The engine
 * converts the result to the declared result type. A function may overwrite
 * its own argument cells; there is always at least one, also for a function
 * without parameters.
 *
 * A text or binary result points at bytes that stay valid until the
 * statement ends: a part of an argument's bytes, or memory of the library's
 * own. This header is plain C, usable from C and C++.
 */
#ifndef QVUDF_H
#define QVUDF_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The version of this contract; a library may export
 * `QV_UDF_EXPORT int32_t qvUdfVersion(void)` returning the version it was
 * built against. */
#define QV_UDF_VERSION 1

#ifdef __cplusplus
#define QV_UDF_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QV_UDF_EXPORT __attribute__((visibility("default")))
#endif

/* Value kinds (the top four bits of the kind word). */
#define QV_KIND_BIN 0x0000
#define QV_KIND_CHAR 0x1000
#define QV_KIND_INT 0x2000
#define QV_KIND_FLT 0x3000
#define QV_KIND_OID 0x4000
#define QV_KIND_BLOB 0x5000
#define QV_KIND_DEC 0x6000
#define QV_KIND_NULL 0xF000

/* A value: 16 bytes. INT holds a 32-bit integer (length 4) or a 16-bit one
 * (length 2) at the start of the payload; FLT a double (length 8) or a float
 * (length 4); DEC a packed decimal (precision, scale, then digit nibbles
 * behind a sign nibble); CHAR, BIN, OID and BLOB a pointer to length bytes;
 * NULL nothing. The payload is not aligned: read and write it by copy. */
typedef struct QvValueCell {
    uint16_t kind;
    int16_t length;
    unsigned char payload[12];
} QvValueCell;

typedef int (*QvUdfFunction)(int32_t count, QvValueCell* args);

/* The frame before the first argument, from low to high addresses: the
 * evaluation context (pointer-wide), a reserved word (0), the engine's memory
 * pool (pointer-wide), the result cell, then the argument cells. */
static inline QvValueCell* qvUdfResult(QvValueCell* args) { return args - 1; }

static inline int32_t qvUdfInt(const QvValueCell* c) {
    if (c->length == 2) {
        int16_t s;
        memcpy(&s, c->payload, 2);
        return s;
    }
    int32_t v;
    memcpy(&v, c->payload, 4);
    return v;
}

static inline double qvUdfDouble(const QvValueCell* c) {
    if (c->length == 4) {
        float f;
        memcpy(&f, c->payload, 4);
        return f;
    }
    double d;
    memcpy(&d, c->payload, 8);
    return d;
}

static inline const void* qvUdfBytes(const QvValueCell* c) {
    const void* p;
    memcpy(&p, c->payload, sizeof p);
    return p;
}

static inline int qvUdfSetNull(QvValueCell* args) {
    QvValueCell* r = qvUdfResult(args);
    memset(r, 0, sizeof *r);
    r->kind = QV_KIND_NULL;
    return 0;
}

static inline int qvUdfSetInt(QvValueCell* args, int32_t v) {
    QvValueCell* r = qvUdfResult(args);
    memset(r, 0, sizeof *r);
    r->kind = QV_KIND_INT;
    r->length = 4;
    memcpy(r->payload, &v, 4);
    return 0;
}

static inline int qvUdfSetDouble(QvValueCell* args, double v) {
    QvValueCell* r = qvUdfResult(args);
    memset(r, 0, sizeof *r);
    r->kind = QV_KIND_FLT;
    r->length = 8;
    memcpy(r->payload, &v, 8);
    return 0;
}

/* A text result of length bytes (at most 32767) at text. */
static inline int qvUdfSetText(QvValueCell* args, const char* text, int16_t length) {
    QvValueCell* r = qvUdfResult(args);
    memset(r, 0, sizeof *r);
    r->kind = QV_KIND_CHAR;
    r->length = length;
    memcpy(r->payload, &text, sizeof text);
    return 0;
}

#endif /* QVUDF_H */
