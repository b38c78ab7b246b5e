// Journal records: the record types, their header lengths and classes, and
// the byte layout of the common header (24 bytes) and of the page part that
// page and frame records add (bytes 24-47).
#pragma once
#include <cstdint>

#include "eng/engut/engle.h"
#include "eng/engut/engtime.h"

enum JournalRecordType : std::int16_t {
    JN_CTXN = 0,
    JN_ATXN = 1,
    JN_RSV = 2,
    JN_CFILE = 3,
    JN_DFILE = 4,
    JN_EXTPG = 5,
    JN_SERN = 6,
    JN_FRMARK = 7,
    JN_PGA = 8,
    JN_PGF = 9,
    JN_SHA = 10,
    JN_SHF = 11,
    JN_PGUD = 12,
    JN_FLAG = 13,
    JN_PGJN = 14,
    JN_PGSP = 15,
    JN_TUPUD = 16,
    JN_TUPA = 17,
    JN_TUPF = 18,
    JN_TUPDUD = 19,
    JN_PGCMP = 20,
    JN_FRUD = 21,
    JN_FRJN = 22,
};
constexpr int JN_NTYPES = 23;

enum JnRecClass : int { JN_CLASS_TRAN, JN_CLASS_OTHER, JN_CLASS_PAGE, JN_CLASS_FRAME };

// Header length by type, the one table every reader of records uses.
extern const std::int16_t JnHeaderLen[JN_NTYPES];
// Dump name by type (type 7 has none: "FrMark" is shown).
extern const char* const JnTypeName[JN_NTYPES];

inline bool jnTypeValid(int type) { return type >= 0 && type < JN_NTYPES; }
inline JnRecClass jnTypeClass(int type) {
    if (type <= JN_ATXN) return JN_CLASS_TRAN;
    if (type <= JN_FRMARK) return JN_CLASS_OTHER;
    if (type <= JN_PGCMP) return JN_CLASS_PAGE;
    return JN_CLASS_FRAME;
}

constexpr int JN_BASE_HDR = 24;
constexpr int JN_PAGE_HDR = 48;

// Offsets of the common header and of the page part.
constexpr int JNH_LEN = 0;
constexpr int JNH_TXIDX = 6;
constexpr int JNH_TYPE = 8;
constexpr int JNH_PVO = 10;
constexpr int JNH_PVB = 12;
constexpr int JNH_NTIM = 16;
constexpr int JNH_OTIM = 24;
constexpr int JNH_FN = 34;
constexpr int JNH_PN = 36;
constexpr int JNH_PVJPB = 40;
constexpr int JNH_PVJPO = 44;
constexpr int JNH_FLAG = 46;
// RSV: the record rolled back to.
constexpr int JNH_RSVB = 24;
constexpr int JNH_RSVO = 28;
// SERN: the table and its new serial.
constexpr int JNH_SERN_OID = 24;
constexpr int JNH_SERN_NEW = 32;
// PGUD: the changed bytes.
constexpr int JNH_DATAOFF = 48;
constexpr int JNH_DATALEN = 50;

// Header fields that every record carries, as the readers see them.
struct JnRecHead {
    std::uint32_t len;
    std::int16_t txIdx;
    std::int16_t type;
    std::int16_t pvO;
    std::uint32_t pvB;
    Serial nTim;
};

inline JnRecHead jnDecodeHead(const unsigned char* h) {
    JnRecHead r;
    r.len = leGet32(h + JNH_LEN);
    r.txIdx = static_cast<std::int16_t>(leGet16(h + JNH_TXIDX));
    r.type = static_cast<std::int16_t>(leGet16(h + JNH_TYPE));
    r.pvO = static_cast<std::int16_t>(leGet16(h + JNH_PVO));
    r.pvB = leGet32(h + JNH_PVB);
    r.nTim = utSerialDecode(h + JNH_NTIM);
    return r;
}

// Starts a header image: length and type; jnWrite fills the rest.
inline void jnInitHead(unsigned char* h, std::uint32_t len, JournalRecordType type) {
    lePut32(h + JNH_LEN, len);
    lePut16(h + JNH_TYPE, static_cast<std::uint16_t>(type));
}

inline std::uint32_t jnRound4(std::uint32_t n) { return (n + 3u) & ~3u; }
