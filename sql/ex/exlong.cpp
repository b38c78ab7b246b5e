// Storing, reading and releasing the blobs of long values.
#include "sql/ex/exlong.h"

#include <cstring>

#include "eng/blob/dbblob.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

// Moves long values between a statement and the engine's blob store. A store sends the whole value
// in one request and fills the header that the row keeps; a read goes from that header back to the
// blob, piece by piece through an open handle. Stored blobs gather in a group that the statement's
// result later settles, while a read handle is released on its own.
constexpr std::int16_t kWholeValue = EX_PIECE_FIRST | EX_PIECE_LAST;
constexpr std::int16_t kReadMode = 1;

// The engine's view of a 16-byte table id as nodes and rows keep it.
CiTableId tableIdOf(const unsigned char* id) {
    CiTableId t{};
    t.oid = oidDecode(id);
    std::memcpy(t.ver, id + OID_SIZE, sizeof t.ver);
    return t;
}

}  // namespace

// Bytes 0 to 7 hold the blob id, 8 to 11 the length and 12 to 19 the table's OID.
LongValueHeader exLongDecode(const unsigned char* stored) {
    LongValueHeader h{};
    h.blobId = oidDecode(stored);
    h.length = static_cast<std::int32_t>(leGet32(stored + EX_LH_LENGTH));
    h.tableId = oidDecode(stored + EX_LH_TABLE);
    return h;
}

void exLongEncode(const LongValueHeader& h, unsigned char* stored) {
    oidEncode(h.blobId, stored);
    lePut32(stored + EX_LH_LENGTH, static_cast<std::uint32_t>(h.length));
    oidEncode(h.tableId, stored + EX_LH_TABLE);
}

OID exLongInlineId() {
    OID o;
    o.pno = 0xFFFFFFFFu;
    o.fno = -1;
    o.slo = 0xFF;
    o.ver = 0xFF;
    return o;
}

bool exLongIsInline(const LongValueHeader& h) { return oidEqual(h.blobId, exLongInlineId()); }

int exPutLong(SDCB* s, const unsigned char* tableId, const void* data, LongValueHeader* header, std::int32_t* group) {
    if (header->length < 0) return ERR_SQL_INTERNAL;
    RB* rb = s->rb;
    if (rb == nullptr) return ERR_SQL_INTERNAL;
    // The store is a request of the statement's own bracket: the engine
    // keeps it inside the statement savepoint when it is the first.
    rb->putDepth = static_cast<std::uint16_t>(rb->putDepth + 1);
    // Only the outermost store, at depth 1, begins the bracket; the matching end flag is set below
    // when the depth is back at 0, after a failed request too.
    if (rb->putDepth == 1) rb->stmtFlags = static_cast<std::uint8_t>(rb->stmtFlags | RB_BRACKET_BEGIN);
    const CiTableId t = tableIdOf(tableId);
    OID id = header->blobId;
    const int rc = ciPutBb(rb, &t, &id, header->length, const_cast<void*>(data), kWholeValue, group);
    header->blobId = id;
    header->tableId = t.oid;
    // With the group at 0, a later exFreeLongs finds nothing to settle.
    if (rc != 0) *group = 0;
    if (rb->putDepth != 0) rb->putDepth = static_cast<std::uint16_t>(rb->putDepth - 1);
    if (rb->putDepth == 0) rb->stmtFlags = static_cast<std::uint8_t>(rb->stmtFlags | RB_BRACKET_END);
    return rc;
}

int exGetLong(SDCB* s, const LongValueHeader& header, void* buffer, std::int32_t wanted, std::int32_t* received,
              std::int32_t position, std::int32_t* blobHandle) {
    // These refusals come before the empty-value test, so a null buffer is an error even for a
    // null blob, and they leave *received untouched.
    if (wanted < 0 || buffer == nullptr || header.length < 0 || s->rb == nullptr) return ERR_SQL_INTERNAL;
    *received = 0;
    if (oidIsNull(header.blobId) || header.length == 0) return 0;
    CiTableId t{};
    t.oid = header.tableId;
    std::int32_t got = 0, word = 0;
    const int rc = ciGetBb(s->rb, &t, &header.blobId, position, &got, wanted, buffer, kReadMode, blobHandle, &word);
    *received = got < 0 ? 0 : (got > wanted ? wanted : got);
    return rc;
}

int exFreeLongs(SDCB* s, int result, std::int32_t* group) {
    const int code = static_cast<std::int16_t>(result);
    if (*group <= 0) return 0;
    // Has to precede the range test, which would otherwise discard the group; the repeated
    // statement goes on using it.
    if (code == ERR_INV_RID_VER) return 0;
    // For example, 63 keeps the blobs and 6521 discards them, while 10001 sends no request and
    // only forgets the group.
    if (code <= 9999) return exCloseLongs(s, code < 99, group);
    *group = 0;
    return 0;
}

int exCloseLongs(SDCB* s, bool keep, std::int32_t* group) {
    if (*group <= 0) return 0;
    // The group is forgotten even when this request fails, so a second call does not release it
    // again.
    const int rc = ciFreeBbCb(s->rb, *group, keep ? BB_CLOSE_KEEP : BB_CLOSE_DISCARD);
    *group = 0;
    return rc;
}

int exFreeLong(SDCB* s, std::int32_t* blobHandle) {
    if (*blobHandle <= 0) return 0;
    const int rc = ciFreeBbCb(s->rb, *blobHandle, BB_CLOSE_READ);
    *blobHandle = 0;
    return rc;
}
