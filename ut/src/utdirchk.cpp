// The directory check of database start-up and file objects, and the
// 80-character blank-padded name fields.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ut/src/utcvt.h"
#include "ut/src/uterrno.h"

namespace {

// Checks that a path is a usable directory, and converts names to and from blank-padded fields
// without a NUL. Failures of utCheckDir leave through dirFail, which cuts the message to its
// buffer size and accepts a null msg or arg.
int dirFail(int code, char* msg, const char* arg) {
    if (msg != nullptr) std::snprintf(msg, UT_CHECKDIR_MSG_SIZE, " : %s", arg != nullptr ? arg : "");
    return code;
}

}  // namespace

int utCheckDir(const char* path, std::int32_t mode, char* msg, const char* arg) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) {
        int e = path == nullptr ? ENOENT : errno;
        // Other errno values are shifted by 9000, so errno 13 becomes 9013.
        return dirFail(e == ENOENT ? ERR_DIR_NOT_EXIST : 9000 + e, msg, arg);
    }
    if (!S_ISDIR(st.st_mode)) return dirFail(ERR_DIR_IS_NOT_DIR, msg, arg);
    // Write is tested before read, so a directory lacking both reports the write error.
    if (mode == UT_CHECKDIR_READ_WRITE && ::access(path, W_OK) != 0)
        return dirFail(ERR_DIR_NO_WRITE_RIGHT, msg, arg);
    if ((mode == UT_CHECKDIR_READ || mode == UT_CHECKDIR_READ_WRITE) && ::access(path, R_OK) != 0)
        return dirFail(ERR_DIR_NO_READ_RIGHT, msg, arg);
    return 0;
}

int utPad80(const char* text, char field[UT_FIELD80]) {
    std::size_t n = text != nullptr ? ::strnlen(text, UT_FIELD80) : 0;
    if (n > 0) std::memcpy(field, text, n);
    std::memset(field + n, ' ', UT_FIELD80 - n);
    return 0;
}

int utTrim80(const char field[UT_FIELD80], char* out) {
    // Stops at index 0, so an all-blank field yields one blank; out needs UT_FIELD80 + 1 bytes.
    std::size_t last = UT_FIELD80 - 1;
    while (last > 0 && field[last] == ' ') --last;
    std::memcpy(out, field, last + 1);
    out[last + 1] = '\0';
    return 0;
}
