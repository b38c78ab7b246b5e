// The executor's side of the put-data request: one piece of a long
// parameter of an INSERT or UPDATE, checked before the engine sees it.
#include <cstring>

#include "eng/db/dbrb.h"
#include "sql/ex/exput.h"
#include "sql/sca/scacache.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/exput";
constexpr std::int32_t kPieceBits = EX_PIECE_FIRST | EX_PIECE_NEXT | EX_PIECE_LAST;
constexpr std::int32_t kKnownBits = kPieceBits | EX_PIECE_SERVER_FILE | EX_PIECE_NEW_FILE;

ExDmlTableIdFn gTableId = nullptr;

bool isPutRoot(int kind) {
    return kind == EX_INSERT || kind == EX_UPDATE || kind == EX_UPDCUR || kind == EX_UPDOBJ || kind == EX_UPHVOBJ;
}

// Flags the blob store can make sense of: one piece position (a first and a
// next piece exclude each other), at most one of the file forms, and a
// server path only as a whole value of its own.
bool validFlags(std::int32_t f) {
    if ((f & ~kKnownBits) != 0) return false;
    if ((f & (kPieceBits | EX_PIECE_SERVER_FILE)) == 0) return false;
    if ((f & EX_PIECE_FIRST) != 0 && (f & EX_PIECE_NEXT) != 0) return false;
    if ((f & EX_PIECE_SERVER_FILE) != 0 && (f & (EX_PIECE_NEW_FILE | EX_PIECE_NEXT)) != 0) return false;
    return true;
}

int fail(SCMD* st, int code, int line, int v1, int v2 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
}

// Notes a value that a first piece made, so that the execution may name it
// beside the others of the same control; there is room for one value per
// parameter the statement can have.
int notePutValue(SCMD* st, const unsigned char* id) {
    if (st->putValueCount < 0 || st->putValueCount >= SV_MAX_PUT_VALUES)
        return fail(st, ERR_SQL_INTERNAL, __LINE__, st->putValueCount);
    std::memcpy(st->putValueIds[st->putValueCount], id, 8);
    ++st->putValueCount;
    return 0;
}

}  // namespace

ExDmlTableIdFn exSetDmlTableId(ExDmlTableIdFn fn) {
    const ExDmlTableIdFn old = gTableId;
    gTableId = fn;
    return old;
}

int exPutData(SCMD* st, ex_t* root, std::int32_t length, const void* data, std::int32_t* group, void* blobId,
              std::int32_t flags) {
    SDCB* s = st->session;
    const int kind = root != nullptr ? root->exTyp : -1;
    if (!isPutRoot(kind) || gTableId == nullptr) return fail(st, ERR_SQL_INTERNAL, __LINE__, kind);
    if (!validFlags(flags)) return fail(st, ERR_BLOB_INV_OPT, __LINE__, flags);
    const bool server = (flags & EX_PIECE_SERVER_FILE) != 0;
    if (length < 0 || (length > 0 && data == nullptr) || (server && length == 0))
        return fail(st, ERR_BLOB_INV_BUF_SIZE, __LINE__, length, flags);
    auto* idBytes = static_cast<unsigned char*>(blobId);
    OID id{};
    const bool first = (flags & EX_PIECE_FIRST) != 0 || server;
    if (!first) {
        // Only the blob this statement's earlier pieces made may grow.
        const OID ours = oidDecode(st->longValueId);
        if (oidIsNull(ours) || !oidEqual(oidDecode(idBytes), ours)) return fail(st, ERR_BLOB_INV_ID, __LINE__, flags);
        id = ours;
    }
    // A new control starts a new list of the values it holds.
    if (first && *group == 0) st->putValueCount = 0;
    const unsigned char* tid = gTableId(root);
    CiTableId t{};
    t.oid = oidDecode(tid);
    std::memcpy(t.ver, tid + OID_SIZE, sizeof t.ver);
    int rc = ciPutBb(s->rb, &t, &id, length, const_cast<void*>(data), static_cast<std::int16_t>(flags), group);
    if (rc < 100) {
        oidEncode(id, st->longValueId);
        oidEncode(id, idBytes);
        if (first && *group > 0) {
            const int noted = notePutValue(st, idBytes);
            if (noted != 0) return noted;
        }
    }
    if (rc == 0) return 0;
    *group = 0;
    if (rc == ERR_INV_RID_VER) {
        // The table changed since the prepare: its descriptor is stale.
        tdcFlush(s);
        rc = ERR_INV_TABLE_WHEN_PUT;
        return fail(st, rc, __LINE__, flags);
    }
    return svSetError(st, s, rc, __LINE__, kSource, flags, length, 0);
}
