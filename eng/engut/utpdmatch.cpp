// The BLOB match of mode 0: one linear search over a long value, read piece
// by piece from wherever it is stored, whose state crosses the pieces, so a
// value is never read into memory whole.
#include <algorithm>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "ut/src/uterrno.h"
#include "ut/src/utkmp.h"
#include "ut/src/utstr.h"

namespace {

int noReader(db_act* act, const unsigned char*, std::int64_t, char*, int, int* got) {
    *got = 0;
    return ENG_ERRL(act, ERR_BLOB_INV_BLOB);
}

const UtpdBlobReaders kNone = {noReader, noReader, noReader};
const UtpdBlobReaders* g_readers = &kNone;

// Searches one piece; 1 when the pattern is complete.
int searchPiece(UtpdSearch* s, const char* text, int n) {
    return utKmpSearch(text, n, s->pattern, s->alternate, s->length, s->mode, &s->position, &s->dbcs, s->next);
}

// Reads pieces of at most pieceSize bytes from offset 0 while bytes remain
// (total >= 0) or until a short piece (total < 0).
int matchPieces(db_act* act, UtpdBlobReadFn read, const unsigned char* id, std::int64_t total, int pieceSize,
                UtpdSearch* s, std::int32_t* found) {
    *found = 0;
    std::int64_t off = 0;
    // A reader that keeps answering full pieces of a value without end is
    // stopped at the largest value the engine stores.
    const std::int64_t limit = total >= 0 ? total : (std::int64_t{1} << 31);
    while (off < limit) {
        int want = static_cast<int>(std::min<std::int64_t>(pieceSize, limit - off));
        int got = 0;
        int rc = read(act, id, off, s->piece, want, &got);
        if (rc != 0) return rc;
        if (got < 0 || got > want) return ENG_ERR1(act, ERR_FL_READ, got);
        if (got > 0 && searchPiece(s, s->piece, got)) {
            *found = 1;
            return 0;
        }
        off += got;
        if (got < want || got == 0) break;
    }
    return 0;
}

}  // namespace

const UtpdBlobReaders* utpdSetBlobReaders(const UtpdBlobReaders* readers) {
    const UtpdBlobReaders* old = g_readers;
    g_readers = readers != nullptr ? readers : &kNone;
    return old;
}

int utpdMatchHuge(db_act* act, const unsigned char* id, std::int64_t total, UtpdSearch* s, std::int32_t* found) {
    return matchPieces(act, g_readers->huge, id, total, UTPD_PIECE, s, found);
}

int utpdMatchSmall(db_act* act, const unsigned char* id, std::int64_t total, UtpdSearch* s, std::int32_t* found) {
    // A small blob is one record: one piece.
    return matchPieces(act, g_readers->small, id, std::min<std::int64_t>(total < 0 ? UTPD_PIECE : total, UTPD_PIECE),
                       UTPD_PIECE, s, found);
}

int utpdMatchFile(db_act* act, const unsigned char* id, std::int64_t, UtpdSearch* s, std::int32_t* found) {
    // A file object's length is that of its file, known only by reading it.
    return matchPieces(act, g_readers->file, id, -1, UTPD_PIECE, s, found);
}

int utpdBlobMatch(void* ctx, Pool* work, const ValueCell* blob, const char* pattern, std::int32_t n,
                  std::int32_t mode, std::int32_t* found) {
    db_act* act = static_cast<db_act*>(ctx);
    *found = 0;
    if (n <= 0) return 0;
    if (blob->length < UTPD_BLOB_OPERAND) return ENG_ERR1(act, ERR_BLOB_INV_BLOB, blob->length);
    const unsigned char* op = vcPtr(*blob);
    static const unsigned char kInline[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const bool inlineValue = std::memcmp(op, kInline, 8) == 0;
    const std::uint32_t count = leGet32(op + 8);
    const int kind = op[7] & 0x0F;
    if (!inlineValue && count == 0 && (op[7] & 0x03) == 0) return 0;
    if (inlineValue && count > static_cast<std::uint32_t>(blob->length - UTPD_BLOB_OPERAND))
        return ENG_ERR1(act, ERR_BLOB_INV_BLOB, static_cast<std::int32_t>(count));

    // Work memory: the failure table, the pattern in both cases, the piece.
    void* mem = nullptr;
    const std::size_t need = 4 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(n) +
                             (inlineValue ? 0 : UTPD_PIECE) + 16;
    if (utPoolAlloc(work, &mem, need, 1) != 0) return ENG_ERRL(act, ERR_OUT_OF_MEM);
    auto* next = static_cast<std::int32_t*>(mem);
    char* upper = reinterpret_cast<char*>(next + n);
    char* lower = upper + n;
    char* piece = lower + n;
    // The pattern is folded in a copy: the caller's bytes may be a row on a page.
    std::memcpy(upper, pattern, static_cast<std::size_t>(n));
    UtpdSearch s{};
    s.pattern = upper;
    s.length = n;
    s.mode = mode;
    s.next = next;
    s.piece = piece;
    if (mode == 0) {
        utStrLower(pattern, lower, n);
        utStrUpper(upper, upper, n);
        s.alternate = lower;
    }
    utKmpTable(s.pattern, n, next);

    int rc = 0;
    if (inlineValue) {
        *found = searchPiece(&s, reinterpret_cast<const char*>(op + UTPD_BLOB_OPERAND), static_cast<int>(count));
    } else if (kind == 1) {
        rc = utpdMatchHuge(act, op, count, &s, found);
    } else if (kind == 2) {
        rc = utpdMatchSmall(act, op, count, &s, found);
    } else if (kind == 3) {
        rc = utpdMatchFile(act, op, count, &s, found);
    } else {
        return ENG_ERR1(act, ERR_BLOB_INV_BLOB, kind);
    }
    if (rc != 0) {
        *found = 0;
        return rc;
    }
    // A fixed-width pattern's blank padding need not be in the value.
    if (!*found && s.position > 0) *found = utIsBlankTail(s.pattern, n, s.position);
    return 0;
}
