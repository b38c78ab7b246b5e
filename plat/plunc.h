// The universal name of a file: on this platform its canonical absolute path
// (symbolic links, "." and ".." resolved), which names the file the same way
// from any working directory.
#pragma once
#include <cstddef>

#include "plat/plapi.h"

// The universal name of the first length bytes of path into out (cap bytes,
// NUL-terminated), its length into *outLength. 0, or the system's error
// number: ENOENT and the like when the path does not resolve, ENAMETOOLONG
// when the name with its terminator does not fit cap, EINVAL for an empty path
// or a NUL inside it.
PL_API int plUniversalName(const char* path, std::size_t length, char* out, std::size_t cap,
                           std::size_t* outLength);
