// The file-object services that FILENAME, UNCNAME and FILELEN reach through
// a statement's evaluation context: the storage engine's file name and size
// of a file object, asked through the statement's session.
#pragma once
#include <cstdint>

// The file name recorded for the file object (at most cap bytes, no
// terminator) and its length. context is the statement (SCMD). 0, 6104 for
// a statement without a session, or the engine's code.
int exBlobFileName(void* context, const unsigned char blobId[8], char* out, int cap, int* length);
// The size of the file object's file in bytes; its read block is released.
int exBlobFileLength(void* context, const unsigned char blobId[8], std::int32_t* length);

// The same two inside a storage-engine request, where FILENAME, UNCNAME and
// FILELEN are computed for a scan's projection (a sorted or DISTINCT query
// computes its expressions there): context is that request's db_act, and
// the engine's exports answer directly.
int exBlobEngineFileName(void* context, const unsigned char blobId[8], char* out, int cap, int* length);
int exBlobEngineFileLength(void* context, const unsigned char blobId[8], std::int32_t* length);
