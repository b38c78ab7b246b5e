// The exported entry points of the storage engine library (qveng32). Nothing
// else of the engine is visible outside it.
#pragma once
#include <cstdint>

#include "eng/db/dbrb.h"
#include "eng/engut/engtime.h"

#define ENG_API __attribute__((visibility("default")))

extern "C" {

// The single entry for all work. -1 when the block itself is refused
// (status 801 for a block that is no RB, 20912 for an RB of another version,
// 908 for a request other than start or connect without a connection);
// otherwise 0, and the request's outcome is in rb->status. A block whose
// request is still inside the engine is refused with -1 and left untouched.
ENG_API std::int32_t db_call1(RB* rb);

// The time of day and zone for the SQL engine's current-time functions.
// Named with the engine's prefix so as not to take the place of the C
// library's function of the common name. Always 0.
ENG_API int engGettimeofday(EngTimeVal* tv, EngTimeZone* tz);

// Writes a new database name into the system page of the data file that the
// configuration names for the old one. 0; -1 read or write failure, -2 no
// system page, -3 the recorded name is not the old one, -4 the file cannot
// be opened; a configuration error code; 5337 for a name that is empty or
// longer than 18 characters.
ENG_API std::int32_t setDbName(const char* oldName, const char* newName);

}  // extern "C"
