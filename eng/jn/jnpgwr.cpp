/*
 * Changes bytes of a page held in memory and journals the changes. A header goes to jnWrite
 * together with the page, the old bytes are logged while the page still holds them, the page is
 * changed, and the new bytes complete the record. Fixed-width and flag writes pass a whole record
 * at once and close it with jnEndWrite; longer writes stream the two images through jnWriteData,
 * whose last call closes the record. jnInstallPageWrites puts the main routines into the hook
 * table through which the page code reaches them.
 */
#include "eng/jn/jnpgwr.h"

#include <cstring>

#include "eng/engut/engerr.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pgcompact.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kPage = 4096;
// Header bytes of a JN_PGUD or JN_FLAG record; the old bytes start right behind them.
constexpr int kPgudHdr = 52;
constexpr int kImageEnd = 4092;   // the frame reference after it is not logged

unsigned char* pageOf(unsigned char* p) {
    return reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(kPage - 1));
}

bool inPage(unsigned char* target, int n) {
    // Zero and negative counts are refused first, as the cast below would turn a negative one into
    // a huge value. An end exactly at 4096 is accepted: offset 4092 with 4 bytes passes, 4093 with
    // 5 gives 4098 and fails.
    if (n < 1) return false;
    std::uintptr_t off = reinterpret_cast<std::uintptr_t>(target) & (kPage - 1);
    return off + static_cast<std::uintptr_t>(n) <= static_cast<std::uintptr_t>(kPage);
}

int fixedWrite(db_act* act, unsigned char* target, const void* value, int w) {
    if (!inPage(target, w)) return ENG_ERR1(act, ERR_ENG_INTNL, w);
    unsigned char* page = pageOf(target);
    // The 16 extra bytes hold the old and new images of the widest caller, the 8 bytes of
    // smWriteOid.
    unsigned char h[kPgudHdr + 16] = {};
    const int len = kPgudHdr + 2 * w;
    jnInitHead(h, static_cast<std::uint32_t>(len), JN_PGUD);
    lePut16(h + JNH_DATAOFF, static_cast<std::uint16_t>(target - page));
    lePut16(h + JNH_DATALEN, static_cast<std::uint16_t>(w));
    std::memcpy(h + kPgudHdr, target, static_cast<std::size_t>(w));
    std::memcpy(h + kPgudHdr + w, value, static_cast<std::size_t>(w));
    int rc = jnWrite(act, page, h, len);
    if (rc != RTN_OK) return rc;
    std::memcpy(target, value, static_cast<std::size_t>(w));
    return jnEndWrite(act);
}

void putWidth(unsigned char* p, std::uint32_t v, int w) {
    if (w == 1) p[0] = static_cast<unsigned char>(v);
    else if (w == 2) lePut16(p, static_cast<std::uint16_t>(v));
    else lePut32(p, v);
}
std::uint32_t getWidth(const unsigned char* p, int w) {
    return w == 1 ? p[0] : w == 2 ? leGet16(p) : leGet32(p);
}

}  // namespace

int smWriteByte(db_act* act, unsigned char* target, std::uint8_t value) { return fixedWrite(act, target, &value, 1); }

int smWriteShort(db_act* act, unsigned char* target, std::uint16_t value) {
    unsigned char b[2];
    // fixedWrite logs and copies raw bytes, so the value is put into the page's byte order first.
    lePut16(b, value);
    return fixedWrite(act, target, b, 2);
}

int smWriteLong(db_act* act, unsigned char* target, std::uint32_t value) {
    unsigned char b[4];
    lePut32(b, value);
    return fixedWrite(act, target, b, 4);
}

int smWriteOid(db_act* act, unsigned char* target, const unsigned char* oid) { return fixedWrite(act, target, oid, 8); }

int smWriteBytes(db_act* act, unsigned char* target, const void* src, int n) {
    if (!inPage(target, n)) return ENG_ERR1(act, ERR_ENG_INTNL, n);
    unsigned char* page = pageOf(target);
    unsigned char h[kPgudHdr] = {};
    jnInitHead(h, static_cast<std::uint32_t>(kPgudHdr + 2 * n), JN_PGUD);
    lePut16(h + JNH_DATAOFF, static_cast<std::uint16_t>(target - page));
    lePut16(h + JNH_DATALEN, static_cast<std::uint16_t>(n));
    int rc = jnWrite(act, page, h, kPgudHdr);
    // The header already announces 52 + 2n bytes, so two parts of n bytes must follow it. This one
    // has to be logged before the memmove overwrites it.
    if (rc == RTN_OK) rc = jnWriteData(act, target, n, 0);
    if (rc != RTN_OK || src == nullptr) return rc;
    // memmove lets src overlap the target. The new image is then logged from the page itself, so
    // it matches what the page holds.
    std::memmove(target, src, static_cast<std::size_t>(n));
    return jnWriteData(act, target, n, 1);
}

int smWriteFlag(db_act* act, unsigned char* target, std::uint32_t clear, std::uint32_t set, int width) {
    unsigned char* page = pageOf(target);
    // getWidth and putWidth treat every width but 1 and 2 as 4, so odd widths have to be stopped
    // here.
    if (width != 1 && width != 2 && width != 4)
        return ENG_ERR2(act, ERR_PAR_LST_ECP, static_cast<std::int16_t>(leGet16(page + PG_FN)),
                        static_cast<std::int32_t>(leGet32(page + PG_PN)));
    if (!inPage(target, width)) return ENG_ERR1(act, ERR_ENG_INTNL, width);
    unsigned char h[kPgudHdr + 12] = {};
    const int len = kPgudHdr + 3 * width;
    jnInitHead(h, static_cast<std::uint32_t>(len), JN_FLAG);
    lePut16(h + JNH_DATAOFF, static_cast<std::uint16_t>(target - page));
    lePut16(h + JNH_DATALEN, static_cast<std::uint16_t>(width));
    const std::uint32_t old = getWidth(target, width);
    putWidth(h + kPgudHdr, old, width);
    putWidth(h + kPgudHdr + width, clear, width);
    putWidth(h + kPgudHdr + 2 * width, set, width);
    int rc = jnWrite(act, page, h, len);
    if (rc != RTN_OK) return rc;
    // Clearing comes before setting, so a bit in both masks ends up set. An old value of 0x4020
    // with clear 0x20 and set 0 gives 0x4000.
    putWidth(target, (old & ~clear) | set, width);
    return jnEndWrite(act);
}

int smUpdateRec(db_act* act, unsigned char* page, unsigned char* slot, int offset, int* length, unsigned char** src) {
    if (slot < page || slot + 2 > page + kPage) return ENG_ERR1(act, ERR_ENG_INTNL, -1);
    const int slotOff = static_cast<int>(slot - page);
    SmRec r{};
    int rc = smLocate(page, slotOff, &r);
    if (rc != RTN_OK) return ENG_ERR1(act, rc, slotOff);
    // The record's own header takes its first len - dataLen bytes; the caller's offset counts from
    // behind it.
    const int dataStart = r.off + (r.len - r.dataLen);
    // With 20 data bytes, -8 becomes 12, while -21 becomes -1 and is refused below.
    int off = offset < 0 ? r.dataLen + offset : offset;
    int len = *length;
    if (off < 0 || off > r.dataLen || len < 0) return ENG_ERR2(act, ERR_ENG_INTNL, offset, len);
    if (len == 0) {
        len = r.dataLen - off;
        // An offset at the very end of the data passes the check above but leaves nothing to
        // replace.
        if (len <= 0) return ENG_ERR2(act, ERR_ENG_INTNL, offset, len);
    } else if (off + len > r.dataLen) {
        return ENG_ERR2(act, ERR_ENG_INTNL, offset, len);
    }
    *length = len;
    unsigned char* at = page + dataStart + off;
    unsigned char h[54] = {};
    jnInitHead(h, static_cast<std::uint32_t>(54 + 2 * len), JN_TUPUD);
    lePut16(h + 48, static_cast<std::uint16_t>(slotOff));
    lePut16(h + 50, static_cast<std::uint16_t>(off));
    lePut16(h + 52, static_cast<std::uint16_t>(len));
    rc = jnWrite(act, page, h, 54);
    if (rc == RTN_OK) rc = jnWriteData(act, at, len, 0);
    if (rc != RTN_OK) return rc;
    // The record stays open here: its length already counts the len new bytes that the caller has
    // to append.
    if (*src == nullptr) {
        *src = at;
        return RTN_OK;
    }
    std::memmove(at, *src, static_cast<std::size_t>(len));
    return jnWriteData(act, at, len, 1);
}

int smJnPageImage(db_act* act, unsigned char* page, int type) {
    if (type != JN_PGJN && type != JN_PGSP && type != JN_PGCMP) return ENG_ERR1(act, ERR_ENG_INTNL, type);
    int fsBeg = leGet16(page + 42), fsEnd = leGet16(page + 44), nbFree = leGet16(page + 40);
    if (fsBeg < 72 || fsBeg > fsEnd || fsEnd > kImageEnd) return ENG_ERR2(act, ERR_PG_INV_ECP, fsBeg, fsEnd);
    // More free bytes than the gap between fsBeg and fsEnd holds means that some lie in holes
    // elsewhere. Compaction may move both bounds, so they are read and checked again.
    if (type != JN_PGCMP && nbFree > fsEnd - fsBeg) {
        int rc = pageCompact(act, page);
        if (rc != RTN_OK) return rc;
        fsBeg = leGet16(page + 42);
        fsEnd = leGet16(page + 44);
        if (fsBeg < 72 || fsBeg > fsEnd || fsEnd > kImageEnd) return ENG_ERR2(act, ERR_PG_INV_ECP, fsBeg, fsEnd);
    }
    // Bytes between the bounds are left out: with 1000 and 3900 the parts are bytes 0 to 999 and
    // 3900 to 4091, the second 192 long.
    const int len2 = kImageEnd - fsEnd;
    unsigned char h[54] = {};
    jnInitHead(h, static_cast<std::uint32_t>(54 + fsBeg + len2), static_cast<JournalRecordType>(type));
    lePut16(h + 48, static_cast<std::uint16_t>(fsBeg));
    lePut16(h + 50, static_cast<std::uint16_t>(fsEnd));
    lePut16(h + 52, static_cast<std::uint16_t>(len2));
    int rc = jnWrite(act, page, h, 54);
    if (rc == RTN_OK) rc = jnWriteData(act, page, fsBeg, 0);
    // This call is made even when len2 is 0, because the last part ends the record.
    if (rc == RTN_OK) rc = jnWriteData(act, page + fsEnd, len2, 1);
    return rc;
}

namespace {

int hookWriteBytes(db_act* act, unsigned char* target, const void* src, int n) {
    return smWriteBytes(act, target, src, n);
}

// Static storage keeps the table alive after its address has been given to pgSetHooks.
PgCoreHooks g_hooks{};

}  // namespace

void jnInstallPageWrites() {
    // Starting from the current table keeps entries set earlier, such as catalog look-ups. Hooks
    // of other kinds therefore have to be set before this call.
    g_hooks = *pgHooks();
    g_hooks.smWriteFlag = smWriteFlag;
    g_hooks.smWriteLong = smWriteLong;
    g_hooks.smWriteBytes = hookWriteBytes;
    g_hooks.smJnPageImage = smJnPageImage;
    g_hooks.jnWriteExtend = jnWriteExtend;
    pgSetHooks(&g_hooks);
}
