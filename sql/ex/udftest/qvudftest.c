/* A small library of user-defined functions written against qvudf.h, for the
 * tests of the calling contract. */
#include "sql/ex/qvudf.h"

QV_UDF_EXPORT int32_t qvUdfVersion(void) { return QV_UDF_VERSION; }

/* TWICE(INT) RETURNS INT */
QV_UDF_EXPORT int TWICE(int32_t count, QvValueCell* args) {
    if (count != 1) return 6536;
    if (args[0].kind == QV_KIND_NULL) return qvUdfSetNull(args);
    return qvUdfSetInt(args, 2 * qvUdfInt(&args[0]));
}

/* HALF(DOUBLE) RETURNS DOUBLE */
QV_UDF_EXPORT int HALF(int32_t count, QvValueCell* args) {
    if (count != 1) return 6536;
    if (args[0].kind == QV_KIND_NULL) return qvUdfSetNull(args);
    return qvUdfSetDouble(args, qvUdfDouble(&args[0]) / 2);
}

/* INITIAL(STRING) RETURNS STRING: the first character, a part of the argument. */
QV_UDF_EXPORT int INITIAL(int32_t count, QvValueCell* args) {
    if (count != 1) return 6536;
    if (args[0].kind == QV_KIND_NULL) return qvUdfSetNull(args);
    return qvUdfSetText(args, (const char*)qvUdfBytes(&args[0]), args[0].length > 0 ? 1 : 0);
}

/* ARGCOUNT(...) RETURNS INT: the number of arguments, with no parameters too. */
QV_UDF_EXPORT int ARGCOUNT(int32_t count, QvValueCell* args) { return qvUdfSetInt(args, count); }

/* REFUSE() RETURNS INT: always fails with its own code. */
QV_UDF_EXPORT int REFUSE(int32_t count, QvValueCell* args) {
    (void)count;
    (void)args;
    return 7777;
}
