// GetBlobToFile: a long column of the current row copied into the file
// named in its column description.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"

extern "C" RETCODE GetBlobToFile(SqlCursor* cursor, SWORD column) {
    HSTMT st = cursor->statement;
    SDWORD total = 0;
    RETCODE rc = CaptureError(SQLGetData(st, static_cast<UWORD>(column), SQL_C_BINARY, TransferBuffer, 0, &total),
                              SQL_NULL_HENV, SQL_NULL_HDBC, st);
    if (!InSuccessSet(rc)) return rc;
    // The client has checked the column number; the description is read
    // only within the cursor's columns all the same.
    if (column < 1 || column > cursor->columnCount) return SQL_ERROR;
    char* name = cursor->columns[column - 1].targetFile;
    if (total == SQL_NULL_DATA) {
        std::snprintf(name, QVUT_FILE_NAME_SIZE, "%s", "<BLOB>:NULL");
        return rc;
    }
    // A name that fills its whole field without a terminator opens nothing.
    std::FILE* f = std::memchr(name, '\0', QVUT_FILE_NAME_SIZE) != nullptr ? std::fopen(name, "wb") : nullptr;
    if (f == nullptr) {
        SetOwnError("Can not open blob file %.*s", QVUT_FILE_NAME_SIZE, name);
        return SQL_ERROR;
    }
    SDWORD remaining = total;
    while (remaining > 0) {
        SDWORD ind = 0;
        rc = CaptureError(SQLGetData(st, static_cast<UWORD>(column), SQL_C_BINARY, TransferBuffer,
                                     TRANSFER_BUFFER_SIZE, &ind),
                          SQL_NULL_HENV, SQL_NULL_HDBC, st);
        if (!InSuccessSet(rc)) break;
        // The indicator tells the bytes still to come before this piece;
        // without a total the piece is what the buffer holds.
        SDWORD piece = ind < 0 ? TRANSFER_BUFFER_SIZE : std::min<SDWORD>(ind, TRANSFER_BUFFER_SIZE);
        piece = std::min(piece, remaining);
        if (std::fwrite(TransferBuffer, 1, static_cast<std::size_t>(piece), f) != static_cast<std::size_t>(piece)) {
            std::fclose(f);
            SetOwnError("Can not write blob file %s", name);
            return SQL_ERROR;
        }
        remaining -= piece;
    }
    if (std::fclose(f) != 0 && InSuccessSet(rc)) {
        SetOwnError("Can not write blob file %s", name);
        return SQL_ERROR;
    }
    return rc;
}
