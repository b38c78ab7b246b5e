// Parameters bound as data at execution, fed in order from texts and
// files, and the end of the execution with the row identifier.
#include <cstdio>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"

namespace {

// Moves the client to the next parameter that awaits data (99), or
// completes the execution.
RETCODE paramData(HSTMT st) {
    PTR token = nullptr;
    return CaptureError(SQLParamData(st, &token), SQL_NULL_HENV, SQL_NULL_HDBC, st);
}

}  // namespace

extern "C" {

RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) {
    HSTMT st = cursor->statement;
    RETCODE rc = paramData(st);
    if (!InSuccessSet(rc)) return rc;
    // The length goes whole: -3 a terminated text, -1 NULL, else bytes;
    // the client refuses the other negative values.
    return CaptureError(SQLPutData(st, const_cast<void*>(value), length), SQL_NULL_HENV, SQL_NULL_HDBC, st);
}

RETCODE SetParamFromFile(SqlCursor* cursor, const char* path) {
    HSTMT st = cursor->statement;
    std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        SetOwnError("File %s open error", path != nullptr ? path : "");
        return SQL_ERROR;
    }
    RETCODE rc = paramData(st);
    if (!InSuccessSet(rc)) {
        std::fclose(f);
        return rc;
    }
    // Pieces of 4096 bytes until the end has been met: an empty file, and a
    // file whose size is a multiple of 4096, end with a piece of 0 bytes.
    for (;;) {
        std::size_t n = std::fread(TransferBuffer, 1, sizeof TransferBuffer, f);
        if (std::ferror(f) != 0) {
            // A half-read file must not go out as the whole value.
            std::fclose(f);
            SetOwnError("File %s read error", path);
            return SQL_ERROR;
        }
        rc = CaptureError(SQLPutData(st, TransferBuffer, static_cast<SDWORD>(n)), SQL_NULL_HENV, SQL_NULL_HDBC, st);
        if (!InSuccessSet(rc) || std::feof(f) != 0) break;
    }
    std::fclose(f);
    return rc;
}

RETCODE SetParamEnd(SqlCursor* cursor, char* oid) {
    HSTMT st = cursor->statement;
    RETCODE rc = paramData(st);
    if (!InSuccessSet(rc) || oid == nullptr) return rc;
    return GetRowOID(st, oid);
}

}  // extern "C"
