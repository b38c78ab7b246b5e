// File objects: long values whose content is a file outside the database,
// each named by one row of SYSFILEOBJ (found by its path through the name
// index) whose share count several values may hold. Engine-made files are
// "ZZxxxxxx.FOB" in DB_FODIR; user files are linked in place by their
// absolute path (DB_USRFO = 1). Paths are compared exactly, never folded.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"

struct db_act;

constexpr OID BB_FO_TABLE = {2, 0, 5, 0};   // SYSFILEOBJ
constexpr OID BB_FO_INDEX = {5, 0, 0, 0};   // its index on FILE_NAME
constexpr int BB_FO_ROW_DATA = 88;
constexpr int BB_FO_NAME = 80;
constexpr std::uint8_t BB_FO_SYSTEM = 0;
constexpr std::uint8_t BB_FO_USER = 1;

// The file name of a counter value: the directory (NUL-terminated, ending in
// a separator) then "ZZ", six base-36 digits and ".FOB", into 80 bytes.
void bbFoName(std::uint32_t counter, const char* dir, char out[BB_FO_NAME]);

// Reserves a free engine-made name and inserts its row (SHARE 1); the file
// itself is created by the caller. 322 without DB_FODIR.
int bbNewFo(db_act* act, char name[BB_FO_NAME], BlobId* out);
// Links an existing file as a user file object, or adds a reference to the
// row that names it already. 316 while user file objects are off.
int bbLinkUserFo(db_act* act, const char* path, BlobId* out);
// The row of a name (blank padded to 80) through the index; 41 when absent.
int bbFoFind(db_act* act, const char name[BB_FO_NAME], OID* out);
// The same through the index that the catalog row btRow (64 bytes, as the
// catalog holds it) describes, for a look-up before the start has copied it.
int bbFoFindIn(db_act* act, const unsigned char* btRow, const char name[BB_FO_NAME], OID* out);
// Whether path is an engine-made name ("ZZ", six base-36 digits, ".FOB")
// directly inside dir (absolute, ending in a separator): the only files the
// engine ever removes for a row.
bool bbFoEngineMade(const char* dir, const char* path);
// One reference more; one less: the last one deletes the row and its index
// entry and, for an engine-made file, queues the file's deletion for the
// commit.
int bbAddRefFo(db_act* act, const BlobId& id);
int bbDropFo(db_act* act, const BlobId& id);
// Whether an engine-made object at oldPath may be re-pointed to newPath: the
// same "ZZxxxxxx.FOB" name, directly inside the configured DB_FODIR.
bool bbFoFollowsDir(db_act* act, const char* oldPath, const char* newPath);
// Re-points a file object from an old path to a new one: a user file object
// to any file (DB_USRFO = 1), an engine-made one only as bbFoFollowsDir
// allows (317 otherwise).
int bbMoveFo(db_act* act, const char oldName[BB_FO_NAME], const char newName[BB_FO_NAME]);
// The path of a row (NUL-terminated, at most 79 characters) and its sort.
int bbFoPath(db_act* act, const BlobId& id, char path[BB_FO_NAME], std::uint8_t* sort);

// Stores a piece of an engine-made file object (first piece makes it).
int bbPutFil(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId);
// Appends a piece at the end of a file object's file.
int bbApdFil(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId);
// Links a user file by path (request 49 with the link flag).
int bbLinkFil(db_act* act, BlobId* id, std::int32_t len, const char* path, std::int32_t* putId);
// Opens a file object's file for reading into the block.
int bbOpenFil(db_act* act, const BlobId& id, BlobCb* cb, int strict);
// Reads from a file object (option 2: offset from the block's position).
int bbGetFIL(db_act* act, const BlobId& id, std::int32_t option, std::int32_t offset, std::int32_t cap,
             unsigned char* buf, std::int32_t* n, std::int32_t* ctlId, std::int32_t* avail);
// The path of a file object into 80 bytes and its length.
int bbGetFName(db_act* act, const BlobId& id, std::int32_t cap, char* buf, std::int32_t* len);

// Files the transaction made for file objects: at its end a file whose row
// did not survive (the transaction or its statement was rolled back) is
// removed.
int bbFoNoteCreated(db_act* act, const BlobId& id, const char* path);
void bbFoSweepCreated(db_act* act, BbTxn* x);
