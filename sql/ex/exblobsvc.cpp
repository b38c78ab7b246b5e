// File-object services of a statement through the engine's long-value reads.
#include "sql/ex/exblobsvc.h"

#include <cstring>

#include "eng/db/dbapi.h"
#include "sql/lx/lxsess.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

constexpr std::int16_t GET_OPEN = 1;       // opens the value, answers its size
constexpr std::int16_t GET_NAME = 4;       // a file object's file name
constexpr std::int16_t FREE_READ = 3;      // closes a read block
constexpr int NAME_ROOM = 260;             // the engine's name and its terminator fit

RB* requestBlock(void* context) {
    const SCMD* st = static_cast<const SCMD*>(context);
    return st != nullptr && st->session != nullptr ? st->session->rb : nullptr;
}

// A BlobId as the engine's exports take it: the page number, then the file
// number, slot and kind byte in one word.
void idWords(const unsigned char blobId[8], std::uint32_t* pno, std::uint32_t* rest) {
    OID id;
    std::memcpy(&id, blobId, sizeof id);
    *pno = id.pno;
    *rest = static_cast<std::uint32_t>(static_cast<std::uint16_t>(id.fno)) | static_cast<std::uint32_t>(id.slo) << 16 |
            static_cast<std::uint32_t>(id.ver) << 24;
}

}  // namespace

int exBlobEngineFileName(void* context, const unsigned char blobId[8], char* out, int cap, int* length) {
    auto* act = static_cast<db_act*>(context);
    if (act == nullptr || out == nullptr || cap < 0) return ERR_SQL_INTERNAL;
    std::uint32_t pno = 0, rest = 0;
    idWords(blobId, &pno, &rest);
    char name[NAME_ROOM] = {};
    std::int32_t got = 0;
    const int rc = bbGetFName(act, pno, rest, NAME_ROOM - 1, name, &got);
    if (rc != 0) return rc;
    int n = static_cast<int>(strnlen(name, NAME_ROOM - 1));
    if (n > cap) n = cap;
    std::memcpy(out, name, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

int exBlobEngineFileLength(void* context, const unsigned char blobId[8], std::int32_t* length) {
    auto* act = static_cast<db_act*>(context);
    if (act == nullptr) return ERR_SQL_INTERNAL;
    std::uint32_t pno = 0, rest = 0;
    idWords(blobId, &pno, &rest);
    unsigned char none[1];
    std::int32_t got = 0, ctlId = 0, avail = 0;
    // Nothing is read: the bytes from offset 0 on are the file's length.
    int rc = bbGetFIL(act, pno, rest, 0, 0, 0, none, &got, &ctlId, &avail);
    const int closed = bbClearId(act, ctlId);
    if (rc == 0) rc = closed;
    if (rc != 0) return rc;
    *length = avail;
    return 0;
}

int exBlobFileName(void* context, const unsigned char blobId[8], char* out, int cap, int* length) {
    RB* rb = requestBlock(context);
    if (rb == nullptr || out == nullptr || cap < 0) return ERR_SQL_INTERNAL;
    OID id;
    std::memcpy(&id, blobId, sizeof id);
    char name[NAME_ROOM] = {};
    std::int32_t got = 0, handle = 0;
    const int rc = ciGetBb(rb, nullptr, &id, 0, &got, NAME_ROOM - 1, name, GET_NAME, &handle, nullptr);
    if (rc != 0) return rc;
    int n = static_cast<int>(strnlen(name, NAME_ROOM - 1));
    if (n > cap) n = cap;
    std::memcpy(out, name, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

int exBlobFileLength(void* context, const unsigned char blobId[8], std::int32_t* length) {
    RB* rb = requestBlock(context);
    if (rb == nullptr) return ERR_SQL_INTERNAL;
    OID id;
    std::memcpy(&id, blobId, sizeof id);
    unsigned char none[1];
    std::int32_t got = 0, handle = 0, size = 0;
    int rc = ciGetBb(rb, nullptr, &id, 0, &got, 0, none, GET_OPEN, &handle, &size);
    if (handle > 0) {
        const int closed = ciFreeBbCb(rb, handle, FREE_READ);
        if (rc == 0) rc = closed;
    }
    if (rc != 0) return rc;
    *length = size;
    return 0;
}
