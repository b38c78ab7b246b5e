// What the option and ini-file calls share inside the library: the stored
// options of qvdba.ini, the built-in defaults, the copy into a sized buffer
// and the block that GetSections hands out.
#pragma once
#include <cstddef>

#include "dbutil/include/qvut.h"

// Option types: a 32-bit integer, a type that reads and writes no value, an
// 80-byte text.
constexpr int OPTION_TYPE_INTEGER = 0;
constexpr int OPTION_TYPE_NONE = 1;
constexpr int OPTION_TYPE_TEXT = 2;
constexpr int OPTION_TEXT_SIZE = 80;
// A type out of range; a missing file, section or key, or a failed read,
// write or close.
constexpr int ERR_OPTION_RANGE = -2;
constexpr int ERR_OPTION = -4;

// One key of the database's section of qvdba.ini into out (type 0 four
// bytes, type 2 eighty, type 1 nothing): 0, -2 or -4.
int ReadDbaOption(const char* section, const char* key, int type, void* out);
// The connect option of a key, or 0 when the key names none (compared byte
// for byte).
UWORD IsConnectOptionName(const char* key);
// A connect-option key's current value on the connection, else the key's
// built-in default of the type: 0, the client's result, or -4.
RETCODE GetOptionValue(OpenDatabase* db, const char* key, int type, void* out);
// Zero-fills dst (size bytes) and copies at most size - 1 characters of src
// into it; 1 when src was cut, else 0.
int CopyTruncated(char* dst, const char* src, std::size_t size);
// The process's one block of GetSections when size bytes are below its
// 1020, else null.
void* GetSectionBuffer(std::size_t size);
constexpr std::size_t SECTION_BUFFER_SIZE = 1020;
