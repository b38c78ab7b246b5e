// Files with 64-bit offsets. All file work of the engines goes through the
// operations table, which a test may replace (a fault-injecting double), so
// calls go through plFileOps() rather than to the system directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plat/plapi.h"

using PlFile = int;  // a file descriptor; PL_NO_FILE when not open
constexpr PlFile PL_NO_FILE = -1;

enum PlOpenMode : unsigned {
    PL_OPEN_READ = 0x01,       // read only
    PL_OPEN_RW = 0x02,         // read and write
    PL_OPEN_CREATE = 0x04,     // create when missing
    PL_OPEN_EXCL = 0x08,       // with CREATE: fail when it exists
    PL_OPEN_TRUNC = 0x10,      // cut to length 0
};

// Every routine returns 0 or an errno value (never -1); read and write report
// the bytes moved through *done.
struct PlFileOps {
    int (*open)(const char* path, unsigned mode, PlFile* out);
    int (*close)(PlFile f);
    int (*pread)(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done);
    int (*pwrite)(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done);
    int (*size)(PlFile f, std::int64_t* out);
    int (*truncate)(PlFile f, std::int64_t len);
    int (*sync)(PlFile f);
    int (*remove)(const char* path);
    int (*rename)(const char* from, const char* to);
};

// The operations in force (the system's own unless a test installed others).
PL_API const PlFileOps* plFileOps();
// The system's own operations, for a double to call through.
PL_API const PlFileOps* plSystemFileOps();
// Installs ops (nullptr restores the system's); returns the previous table.
PL_API const PlFileOps* plSetFileOps(const PlFileOps* ops);

// Conveniences over plFileOps(): full reads and writes that loop over short
// transfers. A read that meets the end of the file stores the bytes read in
// *done (when given) and returns 0; without done it returns EIO when short.
PL_API int plFileOpen(const char* path, unsigned mode, PlFile* out);
PL_API int plFileClose(PlFile f);
PL_API int plFileRead(PlFile f, void* buf, std::size_t n, std::int64_t off, std::size_t* done = nullptr);
PL_API int plFileWrite(PlFile f, const void* buf, std::size_t n, std::int64_t off);
PL_API int plFileSize(PlFile f, std::int64_t* out);
PL_API int plFileTruncate(PlFile f, std::int64_t len);
PL_API int plFileSync(PlFile f);
PL_API int plFileRemove(const char* path);
PL_API int plFileRename(const char* from, const char* to);
PL_API bool plFileExists(const char* path);
PL_API bool plIsDirectory(const char* path);
