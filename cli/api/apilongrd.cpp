// Fetched long values: a row carries a long column as its LongDataRef,
// followed by the data when they travel inline; a value stored in the
// engine is read piece by piece with the get-data request (kind 6), from the
// bytes already returned on, into the application's buffer or a client
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"

namespace {

bool allBytes(const unsigned char* p, unsigned char v) {
    for (int i = 0; i < API_BLOB_ID_SIZE; ++i)
        if (p[i] != v) return false;
    return true;
}

enum RefKind { REF_INLINE, REF_EMPTY, REF_STORED };

RefKind refKind(const unsigned char* ref) {
    if (allBytes(ref, 0xFF)) return REF_INLINE;
    if (allBytes(ref, 0)) return REF_EMPTY;
    return REF_STORED;
}

// The reference is read from the value on the first piece, afterwards from
// where the value lies in the row.
const unsigned char* refOf(const ColumnBinding* b, const unsigned char* value) {
    if (b != nullptr && b->returned > 0 && b->value != nullptr) return static_cast<const unsigned char*>(b->value);
    return value;
}

std::int32_t returnedOf(const ColumnBinding* b) { return b != nullptr && b->returned > 0 ? b->returned : 0; }

// Bytes of an inline value from returned on; the row reader made sure the
// length lies within the row.
std::int32_t inlineRest(const unsigned char* ref, std::int32_t returned) {
    const auto total = static_cast<std::int32_t>(apiLongRefLength(ref));
    return total > returned ? total - returned : 0;
}

struct GetTail {
    CCMD* stmt;
    void* target;
    std::int32_t wanted;
    std::int32_t received;
    std::int32_t remaining;
};

// The bytes of a get-data reply: never more than were asked for, so that
// a reply that says otherwise cannot write past the target; its bytes are
// passed over and the connection stays in step.
int readGetReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<GetTail*>(ctx);
    if (h.code >= NET_CODE_FAILURE) return RTN_OK;
    if (h.a < 0 || h.a > t->wanted) {
        if (h.a > 0) netSkip(mb, h.a);
        return API_POST(t->stmt, ERR_API_INTERNAL, h.a, t->wanted, 0);
    }
    if (h.a > 0) netGet(mb, t->target, nullptr, h.a);
    t->received = h.a;
    t->remaining = h.b;
    return RTN_OK;
}

}  // namespace

void apiInitLongRef(unsigned char* ref) {
    std::memset(ref, 0, API_LONGREF_SIZE);
    std::memset(ref, 0xFF, API_BLOB_ID_SIZE);
}

std::uint32_t apiLongRefLength(const unsigned char* ref) {
    std::uint32_t n = 0;
    std::memcpy(&n, ref + API_LONGREF_LENGTH, sizeof n);
    return n;
}

void apiSetLongRefLength(unsigned char* ref, std::uint32_t length) {
    std::memcpy(ref + API_LONGREF_LENGTH, &length, sizeof length);
}

int apiLongRequest(CCMD* s, const unsigned char* ref, void* target, std::int32_t wanted, std::int32_t offset,
                   std::int32_t* received, std::int32_t* remaining) {
    *received = 0;
    *remaining = 0;
    if (wanted < 0 || offset < 0 || (wanted > 0 && target == nullptr))
        return API_POST(s, ERR_API_INTERNAL, wanted, offset, 0);
    CDCB* c = s->conn;
    const ApiPiece body[] = {{ref, API_BLOB_ID_SIZE}, {ref + API_LONGREF_TABLE, API_BLOB_ID_SIZE}};
    const RequestHeader h =
        netRequestHeader(NET_REQ_GET_DATA, 1, netHighWord(offset), netLowWord(offset), s->stmtId, wanted);
    ReplyHeader reply{};
    GetTail tail{s, target, wanted, 0, 0};
    const int rc = apiExchange(c, s, h, body, &reply, readGetReply, &tail);
    if (rc >= NET_CODE_FAILURE) return apiClassCode(c, rc);
    *received = tail.received;
    *remaining = tail.remaining;
    return RTN_OK;
}

int apiGetLongPiece(CCMD* s, const unsigned char* ref, void* target, std::int32_t wanted, std::int32_t offset,
                    std::int32_t* received, std::int32_t* remaining) {
    return apiLongRequest(s, ref, target, wanted, offset, received, remaining);
}

int apiLongToBuffer(CCMD* s, ColumnBinding* b, const unsigned char* value, void* target, std::int32_t tl, int cType,
                    bool* more, std::int32_t* out) {
    *more = false;
    *out = 0;
    std::int32_t room = cType == SQL_C_CHAR ? tl - 1 : tl;
    if (tl <= 0) room = 0;
    const unsigned char* ref = refOf(b, value);
    const std::int32_t returned = returnedOf(b);
    std::int32_t n = 0;
    switch (refKind(ref)) {
    case REF_INLINE:
        *out = inlineRest(ref, returned);
        n = room < *out ? room : *out;
        if (n > 0) std::memcpy(target, ref + API_LONGREF_SIZE + returned, static_cast<std::size_t>(n));
        break;
    case REF_EMPTY:
        break;
    case REF_STORED: {
        std::int32_t received = 0, remaining = 0;
        const int rc = apiLongRequest(s, ref, target, room, returned, &received, &remaining);
        if (rc >= NET_CODE_FAILURE) return rc;
        // The engine answers with the smaller of the room and the bytes
        // that remain; anything else leaves the piece state as it was.
        if ((room <= remaining && received != room) || (remaining < room && received != remaining) ||
            remaining < 0)
            return API_POST(s, ERR_API_INTERNAL, room, remaining, received);
        *out = remaining;
        n = received;
        break;
    }
    }
    if (room < *out) {
        *more = true;
    } else if (b != nullptr) {
        b->value = nullptr;
    }
    if (b != nullptr) b->returned += n;
    if (cType == SQL_C_CHAR && tl > 0) static_cast<char*>(target)[n] = '\0';
    return RTN_OK;
}

int apiLongToFile(CCMD* s, ColumnBinding* b, const unsigned char* value, const char* name, std::int32_t nameLength,
                  std::int32_t* out) {
    *out = 0;
    const unsigned char* ref = refOf(b, value);
    const std::int32_t returned = returnedOf(b);
    int fd = -1;
    char path[API_FILE_NAME_MAX + 1] = {};
    int rc = RTN_OK;
    if (nameLength > 0) {
        if (nameLength >= API_FILE_NAME_MAX) {
            apiSetErrorText(s, ": %.77s", name);
            rc = API_POST(s, ERR_FNAME_TOO_LONG, nameLength, 0, 0);
        } else if (name[nameLength - 1] == '/') {
            apiSetErrorText(s, ": %.77s", name);
            rc = API_POST(s, ERR_FILENAME_END_WITH_SLASH, nameLength, 0, 0);
        } else {
            std::memcpy(path, name, static_cast<std::size_t>(nameLength));
            fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) {
                apiSetErrorText(s, ": %s", path);
                rc = API_POST(s, ERR_OPEN_CLIENT_FILE, nameLength, 0, 0);
            }
        }
    }
    off_t written = 0;
    if (rc == RTN_OK) {
        switch (refKind(ref)) {
        case REF_INLINE:
            *out = inlineRest(ref, returned);
            if (fd >= 0 && *out > 0) {
                const ssize_t w = ::pwrite(fd, ref + API_LONGREF_SIZE + returned, static_cast<std::size_t>(*out), 0);
                if (w != *out) {
                    apiSetErrorText(s, ": %s", path);
                    rc = API_POST(s, ERR_WRITE_CLIENT_FILE, *out, static_cast<std::int32_t>(w), 0);
                } else {
                    written = w;
                }
            }
            break;
        case REF_EMPTY:
            break;
        case REF_STORED: {
            unsigned char piece[API_FILE_PIECE];
            const std::int32_t size = fd >= 0 ? API_FILE_PIECE : 0;
            std::int32_t offset = returned;
            for (bool firstReply = true;; firstReply = false) {
                std::int32_t received = 0, remaining = 0;
                rc = apiLongRequest(s, ref, piece, size, offset, &received, &remaining);
                if (rc != RTN_OK) break;
                if (firstReply) *out = remaining;
                if (fd < 0) break;
                if (received > 0) {
                    const ssize_t w = ::pwrite(fd, piece, static_cast<std::size_t>(received), written);
                    if (w != received) {
                        apiSetErrorText(s, ": %s", path);
                        rc = API_POST(s, ERR_WRITE_CLIENT_FILE, received, static_cast<std::int32_t>(w), 0);
                        break;
                    }
                    written += received;
                    offset += received;
                    if (b != nullptr) b->returned += received;
                }
                // A short piece is the last; so is the piece that completes
                // what the first reply said remained.
                if (received < size || written >= *out) break;
            }
            break;
        }
        }
    }
    // The file holds the value alone: bytes of an older, longer content
    // beyond it would read as part of it.
    if (fd >= 0) {
        if (rc == RTN_OK && ::ftruncate(fd, written) != 0) {
            apiSetErrorText(s, ": %s", path);
            rc = API_POST(s, ERR_WRITE_CLIENT_FILE, static_cast<std::int32_t>(written), 0, 0);
        }
        ::close(fd);
    }
    if (b != nullptr) b->value = nullptr;
    return rc;
}
