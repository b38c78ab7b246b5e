// File-object services of a statement through the engine's long-value reads.
#include "sql/ex/exblobsvc.h"

#include <cstring>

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

}  // namespace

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
