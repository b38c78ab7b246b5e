// The SQL engine's long values: the 20-byte header a row keeps in place of
// a LONG VARCHAR, LONG VARBINARY or FILE value, and the routines that store,
// read and release the blobs behind it. Every blob a statement stores joins
// the statement's blob group (SCMD::longValueCbId), which the statement's
// result settles: kept when it succeeds, deleted when it fails.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/cg/exnode.h"
#include "sql/ex/exput.h"
#include "sql/lx/lxsess.h"

constexpr int EX_LONG_HEADER_LEN = 20;
constexpr int EX_LH_LENGTH = 8;      // byte offsets in the stored header
constexpr int EX_LH_TABLE = 12;

// Blob kinds in the low 4 bits of a BlobId's last byte.
constexpr int EX_BLOB_SMALL = 1, EX_BLOB_HUGE = 2, EX_BLOB_FILE = 3;

// The header in memory; exLongDecode/exLongEncode convert the stored
// little-endian 20 bytes. A BlobId of eight 0xFF bytes marks data that
// follows the header inside the row; the null OID marks no blob.
struct LongValueHeader {
    OID blobId;
    std::int32_t length;
    OID tableId;
};
LongValueHeader exLongDecode(const unsigned char* stored);
void exLongEncode(const LongValueHeader& h, unsigned char* stored);
bool exLongIsInline(const LongValueHeader& h);
// The inline marker as a BlobId.
OID exLongInlineId();

// Stores header->length bytes of data as a new blob of the table whose
// 16-byte id (TABLE_OID, TABLE_VERSION) tableId points to: header->blobId
// gets the blob, header->tableId the table's OID; *group is the statement's
// blob group (0 starts one; set to 0 when the store fails). 6104 for a
// negative length, without a request.
int exPutLong(SDCB* session, const unsigned char* tableId, const void* data, LongValueHeader* header,
              std::int32_t* group);
// Reads up to wanted bytes of the value from byte position on into buffer;
// *received the bytes placed. *blobHandle is 0 on the first read and keeps
// the engine's open blob for the next; release it with exFreeLong. A null
// blob or an empty value reads nothing without a request.
int exGetLong(SDCB* session, const LongValueHeader& header, void* buffer, std::int32_t wanted,
              std::int32_t* received, std::int32_t position, std::int32_t* blobHandle);
// Settles the statement's blob group by its result: kept below 99, deleted
// from 99 to 9999, left to the transaction's roll-back from 10000 on and
// left open at 1008 (the statement is prepared again and repeated).
int exFreeLongs(SDCB* session, int result, std::int32_t* group);
// Closes the group as its caller decides, whatever a result says: its
// blobs kept (keep) or deleted now; *group becomes 0. 0 for no group.
int exCloseLongs(SDCB* session, bool keep, std::int32_t* group);
// Closes an open blob of exGetLong; *blobHandle becomes 0.
int exFreeLong(SDCB* session, std::int32_t* blobHandle);
