// Long parameter values from outside the ParamBlock: the contents of a
// client file, read in pieces of 4096 bytes and stored with put-data
// requests, and a value held in memory stored as a file object in one
// piece. Both fill the LongDataRef that the parameter then travels as.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "ut/src/uterrno.h"

namespace {

// Reads up to n bytes, going on after a short read until the end of the
// file; the bytes read, or -1.
ssize_t readPiece(int fd, unsigned char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::read(fd, to + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return -1;
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

int fileError(CCMD* s, int code, const char* name, std::int32_t value) {
    apiSetErrorText(s, ": %.77s", name);
    return API_POST(s, code, value, 0, 0);
}

}  // namespace

int apiUploadFile(CCMD* s, const char* name, std::int32_t n, unsigned char* ref, int f) {
    // A name and its terminator fit the 80-byte field; a name ending in the
    // separator names a directory.
    if (n >= API_FILE_NAME_MAX) return fileError(s, ERR_FNAME_TOO_LONG, name, n);
    if (n < 0) n = 0;
    char path[API_FILE_NAME_MAX + 1] = {};
    if (n > 0) std::memcpy(path, name, static_cast<std::size_t>(n));
    if (n > 0 && path[n - 1] == '/') return fileError(s, ERR_FILENAME_END_WITH_SLASH, path, n);
    // An empty name names no file.
    struct stat st {};
    if (path[0] == '\0' || ::stat(path, &st) != 0) return fileError(s, ERR_CLIENT_FILE_NOT_EXIST, path, n);
    if (S_ISDIR(st.st_mode)) return fileError(s, ERR_CLIENT_FILE_IS_DIR, path, n);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileError(s, ERR_OPEN_CLIENT_FILE, path, n);
    apiSetLongRefLength(ref, 0);
    unsigned char piece[API_FILE_PIECE];
    int rc = RTN_OK;
    for (bool first = true, last = false; !last; first = false) {
        const ssize_t got = readPiece(fd, piece, sizeof piece);
        if (got < 0) {
            rc = fileError(s, ERR_READ_CLIENT_FILE, path, n);
            break;
        }
        last = got < API_FILE_PIECE;
        const int flags = (first ? API_PIECE_FIRST : API_PIECE_NEXT) | (last ? API_PIECE_LAST : 0) | f;
        rc = apiSendPutData(s, piece, static_cast<std::int32_t>(got), flags, ref);
        if (rc != RTN_OK) break;
        apiSetLongRefLength(ref, apiLongRefLength(ref) + static_cast<std::uint32_t>(got));
    }
    ::close(fd);
    return rc;
}

int apiUploadBuffer(CCMD* s, const void* d, std::int32_t n, unsigned char* ref) {
    apiSetLongRefLength(ref, 0);
    // One piece, or as many as the engine's piece maximum asks for.
    const auto* bytes = static_cast<const unsigned char*>(d);
    std::int32_t done = 0;
    do {
        const std::int32_t piece = n - done < API_PUT_PIECE_MAX ? n - done : API_PUT_PIECE_MAX;
        const int flags = (done == 0 ? API_PIECE_FIRST : API_PIECE_NEXT) | (done + piece >= n ? API_PIECE_LAST : 0) |
                          API_PIECE_FILE_OBJECT;
        const int rc = apiSendPutData(s, bytes + done, piece, flags, ref);
        if (rc != RTN_OK) return rc;
        done += piece;
    } while (done < n);
    apiSetLongRefLength(ref, static_cast<std::uint32_t>(n));
    return RTN_OK;
}
