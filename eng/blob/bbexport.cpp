// The exported forms of the file-object entries, whose BlobId arrives as two
// words (eng/db/dbapi.h). They belong to the engine's modules, so that code
// linked with the engine directly (the SQL engine's built-in functions that
// run inside a storage-engine request) reaches the same entries the library
// exports.
#include "eng/blob/bbfo.h"
#include "eng/db/dbapi.h"

namespace {

BlobId idOf(std::uint32_t pno, std::uint32_t rest) {
    return BlobId{pno, static_cast<std::int16_t>(rest & 0xFFFFu), static_cast<std::uint8_t>((rest >> 16) & 0xFFu),
                  static_cast<std::uint8_t>(rest >> 24)};
}

}  // namespace

int bbGetFIL(db_act* act, std::uint32_t idPno, std::uint32_t idRest, std::int32_t option, std::int32_t offset,
             std::int32_t cap, unsigned char* buf, std::int32_t* n, std::int32_t* ctlId, std::int32_t* avail) {
    return bbGetFIL(act, idOf(idPno, idRest), option, offset, cap, buf, n, ctlId, avail);
}

int bbGetFName(db_act* act, std::uint32_t idPno, std::uint32_t idRest, std::int32_t cap, char* buf, std::int32_t* len) {
    return bbGetFName(act, idOf(idPno, idRest), cap, buf, len);
}
