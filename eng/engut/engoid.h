// The 8-byte object identifier of rows, tables, indexes, files, tablespaces,
// blobs and catalog rows: page number, file number, slot, kind byte. In memory
// a plain record; on a page always the 8-byte image of oidEncode.
#pragma once
#include <cstdint>
#include <cstring>

#include "eng/engut/engle.h"

struct OID {
    std::uint32_t pno;  // page number
    std::int16_t fno;   // file number
    std::uint8_t slo;   // slot on the page
    std::uint8_t ver;   // kind byte
};
static_assert(sizeof(OID) == 8, "an OID is 8 bytes");

constexpr int OID_SIZE = 8;
// Kind bytes of table ids.
constexpr std::uint8_t OID_KIND_ITT = 0x20;     // internal temporary table
constexpr std::uint8_t OID_KIND_NOJNL = 0x80;   // changes not journaled

inline bool oidIsNull(const OID& o) { return o.pno == 0 && o.fno == 0 && o.slo == 0 && o.ver == 0; }
inline bool oidEqual(const OID& a, const OID& b) {
    return a.pno == b.pno && a.fno == b.fno && a.slo == b.slo && a.ver == b.ver;
}

inline void oidEncode(const OID& o, unsigned char* out) {
    lePut32(out, o.pno);
    lePut16(out + 4, static_cast<std::uint16_t>(o.fno));
    out[6] = o.slo;
    out[7] = o.ver;
}
inline OID oidDecode(const unsigned char* in) {
    OID o;
    o.pno = leGet32(in);
    o.fno = static_cast<std::int16_t>(leGet16(in + 4));
    o.slo = in[6];
    o.ver = in[7];
    return o;
}
