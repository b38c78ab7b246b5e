// Small blobs: a value that arrives whole and is short lives in one record
// of its own in the owning table's pages: a directory of two columns, an
// INT share count and the value's bytes. The owning table is the request's
// tbId and tbVer.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"

struct db_act;

// Longest value a small blob record holds (record and directory within the
// record limit).
constexpr std::int32_t BB_SML_MAX = 3986;
// Longest value request 49 stores small when it arrives whole.
constexpr std::int32_t BB_SML_PUT_MAX = 3950;

// Stores a new small blob with share count 1 and records it under *putId
// (0: a new id).
int bbPutSml(db_act* act, BlobId* id, std::int32_t n, const unsigned char* data, std::int32_t* total,
             std::int32_t* putId);
// Copies up to cap bytes from offset; *avail the bytes from offset to the
// end. 303 for an offset beyond the value, 84 for a vanished or damaged
// record in a tolerant read (305 otherwise).
int bbGetSml(db_act* act, const BlobId& id, std::int32_t offset, std::int32_t cap, unsigned char* buf,
             std::int32_t* n, std::int32_t* avail);
// Appends a piece; a value that outgrows the small store becomes a huge blob.
int bbApdSml(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId);
// A byte-for-byte copy of the record near the source.
int bbCopySml(db_act* act, const BlobId& id, BlobId* out);
// One reference more; one less (the record goes with the last).
int bbAddRefSml(db_act* act, const BlobId& id);
int bbDelSml(db_act* act, const BlobId& id);
