// Journal record heads written by the record layer.
#pragma once
#include <cstdint>
#include <cstring>

#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"

// Record types.
constexpr int JT_SHA = 10;
constexpr int JT_TUPA = 17;
constexpr int JT_TUPF = 18;
constexpr int JT_PGCMP = 20;
constexpr int JNH_TUP = 58;   // header of TUPA and TUPF
constexpr int JNH_SHA = 50;

// Flag of a TUPA/TUPF record whose row belongs to the file-object table.
constexpr int SM_JN_FILEOBJ = 0x10;

// The file-object table's rows name files outside the database; the journal
// marks their inserts and deletes so that recovery can tell (a committed
// drop found at recovery takes the file with it).
inline bool smOwnedByFileObjects(const unsigned char* pg) {
    OID o = pgOwner(pg);
    return o.pno == 2 && o.fno == 0 && o.slo == 5 && o.ver == 0;
}

// Clears a head of n bytes and sets its length and type.
inline void smJnHead(unsigned char* h, int n, std::uint32_t jnLen, int type) {
    std::memset(h, 0, static_cast<std::size_t>(n));
    lePut32(h, jnLen);
    lePut16(h + 8, static_cast<std::uint16_t>(type));
}

// The fields of TUPA and TUPF after the page part.
inline void smJnTupFields(unsigned char* h, int flag, int slotOff, int hl, int dataLen, int bodyOff) {
    lePut16(h + 48, static_cast<std::uint16_t>(flag));
    lePut16(h + 50, static_cast<std::uint16_t>(slotOff));
    lePut16(h + 52, static_cast<std::uint16_t>(hl));
    lePut16(h + 54, static_cast<std::uint16_t>(dataLen));
    lePut16(h + 56, static_cast<std::uint16_t>(bodyOff));
}
