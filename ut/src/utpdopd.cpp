// The program word and data-area constants of a block, read within its bounds.
#include "ut/src/utpdopd.h"

#include <cstring>

#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {
// Reads two things out of a predicate block: the next word of its program and a single constant of
// its data area. Both functions compare the block's stored offsets and lengths with each other
// first, and return an error code when something does not fit. A caller walks the program by
// passing the same position again, because a successful read moves it on by one word.
constexpr int BLOB_HEADER = 20;
}  // namespace

int utPdProgramWord(const PredBlock* b, std::int32_t* pos, std::uint16_t* word) {
    const int room = b->tlen - PD_HDR_LEN;
    if (b->ooff < 0 || b->hoff < b->ooff || b->hoff > room) return ERR_PD_INVALID_OPR;
    // With a 6-byte program, position 2 passes (2 * 2 + 2 = 6) while position 3 would need 8 bytes
    // and is refused. On failure the position stays where it was.
    if (*pos < 0 || 2 * *pos + 2 > b->hoff - b->ooff) return ERR_PD_INVALID_OPR;
    *word = leGet16(pdBase(b) + b->ooff + 2 * *pos);
    ++*pos;
    return 0;
}

int utPdConstant(const PredBlock* b, int v, ValueCell* c) {
    const unsigned char* base = pdBase(b);
    if (b->doff < 0 || b->tlen2 > b->tlen || b->doff > b->tlen2 - PD_HDR_LEN) return ERR_PD_INVALID_OPD;
    const int dataLen = b->tlen2 - PD_HDR_LEN - b->doff;
    const int rel = v - b->doff;
    if (dataLen < 4 || rel < 2 || rel % 2 != 0) return ERR_PD_INVALID_OPD;
    const unsigned char* data = base + b->doff;
    // The low 12 bits of the first entry say where the values begin, which is also where the
    // directory ends. Offset 0 therefore names no constant.
    const int dirLen = leGet16(data) & 0x0FFF;
    if (rel >= dirLen || dirLen > dataLen) return ERR_PD_INVALID_OPD;
    const std::uint16_t ent = leGet16(data + rel);
    // An entry holds its kind and the end of its value; the start is the end stored in the entry
    // before it, so directory and values must keep the same order.
    const int start = leGet16(data + rel - 2) & 0x0FFF;
    const int end = ent & 0x0FFF;
    if (start < dirLen || end < start || end > dataLen) return ERR_PD_INVALID_OPD;
    const unsigned char* p = data + start;
    const int n = end - start;
    switch (ent & VK_MASK) {
    case VK_INT:
        if (n < 4) return ERR_PD_INVALID_OPD;
        vcSetInt(*c, static_cast<std::int32_t>(leGet32(p)));
        return 0;
    case VK_FLT: {
        if (n < 8) return ERR_PD_INVALID_OPD;
        double d;
        std::memcpy(&d, p, 8);
        vcSetDouble(*c, d);
        return 0;
    }
    case VK_DEC: {
        if (n < 12) return ERR_PD_INVALID_OPD;
        PackedDecimal x;
        std::memcpy(&x, p, 12);
        c->kind = VK_DEC;
        c->length = static_cast<std::int16_t>(utDecLen(&x));
        std::memcpy(c->payload, &x, 12);
        return 0;
    }
    case VK_CHAR:
    case VK_BIN: {
        if (n < 2) return ERR_PD_INVALID_OPD;
        int len = leGet16(p);
        if (len > n - 2) return ERR_PD_INVALID_OPD;
        vcSetPtr(*c, ent & VK_MASK, p + 2, static_cast<std::int16_t>(len));
        return 0;
    }
    case VK_OID:
        if (n < 8) return ERR_PD_INVALID_OPD;
        vcSetPtr(*c, VK_OID, p, 8);
        return 0;
    case VK_BLOB:
        if (n < BLOB_HEADER) return ERR_PD_INVALID_OPD;
        vcSetPtr(*c, VK_BLOB, p, static_cast<std::int16_t>(n));
        return 0;
    case VK_NULL: vcSetNull(*c); return 0;
    default: return ERR_PD_INVALID_OPD;
    }
}
