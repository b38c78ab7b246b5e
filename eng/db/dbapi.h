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

// The long-value entries of the SQL engine's built-in functions on file
// objects, for code that runs inside a storage-engine request (act is that
// request's). A BlobId travels as two 32-bit words: its page number, then
// its file number (low 16 bits), slot (bits 16-23) and kind byte (bits
// 24-31).
struct db_act;
// Reads from a file object (option 0x02: the offset counts from the
// block's position); *n the bytes read, *avail those from the offset on.
ENG_API int bbGetFIL(db_act* act, std::uint32_t idPno, std::uint32_t idRest, std::int32_t option,
                     std::int32_t offset, std::int32_t cap, unsigned char* buf, std::int32_t* n, std::int32_t* ctlId,
                     std::int32_t* avail);
// The file object's path, NUL-terminated, into buf (80 characters); *len
// its length.
ENG_API int bbGetFName(db_act* act, std::uint32_t idPno, std::uint32_t idRest, std::int32_t cap, char* buf,
                       std::int32_t* len);
// Releases a read block by its control id (closing its file).
ENG_API int bbClearId(db_act* act, std::int32_t ctlId);

}  // extern "C"
