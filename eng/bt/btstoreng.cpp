/*
 * Binds the B-tree's store table to the engine's buffer, record, page and journal services. Most
 * entries are thin adapters that turn slot offsets into addresses, join a key's directory and
 * data, or drop arguments the engine does not take. Overwrites inside a page go through pgHooks,
 * which the caller must have in place. The table is a constant, so its address stays valid once
 * given to btSetStore.
 */
#include "eng/bt/btstoreng.h"

#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/bt/btkey.h"
#include "eng/buf/buf.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "eng/sm/smfill.h"
#include "ut/src/uterrno.h"

namespace {

// Index pages live in data files.
constexpr std::int16_t FILE_KIND_DATA = 0;

int getPage(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** page, int mode) {
    return pageGet(act, fno, pno, page, mode);
}
int unpinPage(db_act* act, unsigned char* page) { return pageUnpin(act, page); }

int insRec(db_act* act, unsigned char* page, int slot, const unsigned char* dir, const unsigned char* base) {
    int hl = btDirEnd(dir, 0), len = btDirEnd(dir, btDirCols(dir));
    // hl is the directory's length and len that of the whole record. A directory with one column
    // takes 4 bytes, and the upper bound keeps the copy below inside img.
    if (hl < 4 || len < hl || len > BT_MAX_KEY + 16) return ENG_ERR1(act, ERR_ENG_INTNL, len);
    // The record layer takes one contiguous image of directory and data.
    unsigned char img[BT_MAX_KEY + 16];
    const unsigned char* image = dir;
    // When base equals dir the record is already contiguous. Otherwise the data is taken from base
    // + hl, since offsets count the directory: with hl 6 and len 18, 6 bytes come from dir and 12
    // from base + 6.
    if (base != dir) {
        std::memcpy(img, dir, static_cast<std::size_t>(hl));
        std::memcpy(img + hl, base + hl, static_cast<std::size_t>(len - hl));
        image = img;
    }
    unsigned char* at = page + slot;
    return smInsRec(act, page, &at, SM_INS_PLAIN, 0, 0, image, image, nullptr, nullptr);
}
int fillRec(db_act* act, unsigned char* page, const unsigned char* dir, const unsigned char* base) {
    // smFillRec wants the data's own start, so the directory's length is skipped in base. It gets
    // no act, so the error is raised here with the page's address.
    const int rc = smFillRec(page, dir, base + btDirEnd(dir, 0));
    return rc == RTN_OK ? RTN_OK : ENG_ERR2(act, rc, static_cast<std::int32_t>(pgFno(page)), static_cast<std::int32_t>(pgPno(page)));
}
int delRec(db_act* act, unsigned char* page, int slot, int mode) { return smDelRec(act, page, page + slot, mode); }

int updRec(db_act* act, unsigned char* page, int slot, int offset, int len, const unsigned char* bytes) {
    SmRec r;
    int rc = smLocate(page, slot, &r);
    if (rc != 0 || r.hdrOff < 0) return ENG_ERR2(act, ERR_PG_INV_ECP, slot, rc);
    int end = r.hl + r.dataLen;
    // Positions count from the record's start, directory included. With hl 6 and 12 data bytes,
    // end is 18, and offset -8 gives 10, the start of the last eight bytes.
    int pos = offset < 0 ? end + offset : offset;
    // The write must stay within the data: reaching into the directory would change the column
    // layout, and passing end would hit the neighbouring bytes.
    if (pos < r.hl || pos + len > end) return ENG_ERR2(act, ERR_ENG_INTNL, offset, len);
    return pgHooks()->smWriteBytes(act, page + r.baseOff + pos, bytes, len);
}
int writeOid(db_act* act, unsigned char* addr, const OID& v) {
    unsigned char b[8];
    oidEncode(v, b);
    return pgHooks()->smWriteBytes(act, addr, b, 8);
}
int writeByte(db_act* act, unsigned char* addr, std::uint8_t v) { return pgHooks()->smWriteBytes(act, addr, &v, 1); }
int writeShort(db_act* act, unsigned char* addr, std::uint16_t v) {
    unsigned char b[2];
    lePut16(b, v);
    return pgHooks()->smWriteBytes(act, addr, b, 2);
}
int pageImage(db_act* act, unsigned char* page, int type) { return pgHooks()->smJnPageImage(act, page, type); }
int getNewPage(db_act* act, const OID& ts, const OID& owner, const OID&, int, int, std::int16_t* fno,
               std::uint32_t* pno) {
    // peGetPage takes the owner through a pointer that is not const, so it is handed a copy.
    OID o = owner;
    return peGetPage(act, ts, &o, 1, fno, pno, FILE_KIND_DATA);
}
int freePage(db_act* act, std::int16_t fno, std::uint32_t pno, int) { return peFreePage(act, fno, pno, PE_OP_FREE); }
int pgAlloc(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next, int kind,
            int linkFlag, int initFlag) {
    int rc = pgHooks()->jnWritePgAlloc(act, page, owner, prev, next, kind, linkFlag, initFlag);
    // The level byte is the B-tree's own: a reused page must not bring an old one along.
    if (rc == 0 && page[BTP_LEVEL] != 0) rc = writeByte(act, page + BTP_LEVEL, 0);
    return rc;
}

// The order is that of the members of BtStoreOps. Leaving out the last entry would still compile,
// but it would be null and splits would fill pages through smInsRec.
const BtStoreOps kEngineOps = {getPage,    unpinPage, insRec,     delRec,    updRec,   writeOid, writeByte,
                               writeShort, pageImage, getNewPage, freePage, pgAlloc,   fillRec};

}  // namespace

const BtStoreOps* btEngineStore() { return &kEngineOps; }
