// Creation of a new database's files: the data file (file 0) with its
// system page, the first page of each engine catalog, the rows that
// describe the catalogs, the data file and the system tablespace, and the
// path index of the file-object table; then the blob file (file 1) joined
// to the system tablespace. Nothing of the creation is journaled: it runs
// with journaling off in a transaction that is rolled back.
#pragma once
#include <cstdint>

struct db_act;

// The six engine tables described at creation, and the one whose fifth
// column gets the path index.
constexpr int DB_NSYS_TABLES = 6;
constexpr int DB_FILEOBJ_TABLE_SLOT = 5;

// Lays out file 0 at path (length bytes) with pages pages, and writes its
// system page with the journal count and size (512-byte blocks). 46 when the
// path is a raw device ("/dev/..."), whose tablespace cannot grow.
int dbCreateDataFile(db_act* act, const char* path, int length, std::int32_t pages, std::int32_t jnCount,
                     std::int32_t jnSize);
// Creates file 1 at path with frames frames, formats its frame groups, and
// closes the ring of the system tablespace's files through it.
int dbCreateBlobFile(db_act* act, const char* path, int length, std::int32_t frames);
