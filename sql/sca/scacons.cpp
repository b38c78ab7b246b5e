// The constraint record of a table descriptor: the compiled CHECK
// constraints of the table, its columns and their domains, read from their
// long values into one record behind a directory of offsets.
#include <cstring>

#include "eng/blob/dbblob.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"

namespace {

// Columns of SYSDOMAIN read here.
constexpr int DOM_COMPILED = 11;   // RESERVE1

// Reads long values of the catalog through one read control block, which
// end() releases.
struct LongReader {
    SDCB* s = nullptr;
    RB* rb = nullptr;
    std::int32_t control = 0;

    // The whole value lv (a row's long-value descriptor) of system table r
    // into at; its length must be len.
    int read(int r, const unsigned char* lv, unsigned char* at, int len) {
        const SysCatRow& t = *scaSysRow(s, r);
        const OID id = oidDecode(lv);
        int done = 0;
        while (done < len) {
            scaReqTable(rb, t);
            rb->oidRec = id;
            rb->iWord1 = 1;      // offset counted from the start
            rb->iWord2 = done;
            rb->iWord3 = control;
            rb->pRec = at + done;
            rb->szRec = len - done;
            const int rc = scaReqCall(rb, RQ_BLOB_GET);
            rb->pRec = nullptr;
            if (rc >= 100) return rc;
            control = rb->iWord3;
            const int got = rb->szUsed;
            // A value shorter than its descriptor says cannot fill its place.
            if (got <= 0 || got > len - done) return ERR_INV_NCOL;
            done += got;
        }
        return 0;
    }
    int end() {
        if (rb == nullptr || control <= 0) return 0;
        scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
        rb->iWord1 = control;
        rb->iWord2 = BB_CLOSE_READ;
        control = 0;
        const int rc = scaReqCall(rb, RQ_BLOB_CLOSE);
        return rc >= 100 ? rc : 0;
    }
};

int lvLength(const unsigned char* lv) { return static_cast<std::int32_t>(leGet32(lv + SCA_LV_LENGTH)); }

// Appends the value lv of table r at *pos; its offset in *off (0 when the
// value is empty).
int append(LongReader& lr, int r, const unsigned char* lv, unsigned char* rec, int size, int* pos, int* off) {
    *off = 0;
    const int len = lvLength(lv);
    if (len == 0) return 0;
    if (len < 0 || len > size - *pos) return ERR_INV_NCOL;
    const int rc = lr.read(r, lv, rec + *pos, len);
    if (rc != 0) return rc;
    *off = *pos;
    *pos += len;
    return 0;
}

// The domain's compiled constraint, read from its SYSDOMAIN row by OID.
int appendDomain(LongReader& lr, const OID& domain, unsigned char* rec, int size, int* pos, int* off) {
    *off = 0;
    const SysCatRow& t = *scaSysRow(lr.s, SCA_SYSDOMAIN);
    if (t.rowLen != SCA_DOMAIN_ROW_LEN || scaColumnLen(t, DOM_COMPILED) != SCA_LONG_DESC_LEN) return ERR_INV_NCOL;
    unsigned char row[SCA_DOMAIN_ROW_LEN] = {};
    const int rc = scaReadSysRow(lr.s, SCA_SYSDOMAIN, domain, row);
    if (rc != 0) return rc;
    return append(lr, SCA_SYSDOMAIN, row + scaColumnOffset(t, DOM_COMPILED), rec, size, pos, off);
}

}  // namespace

int scaLoadConstraints(SDCB* s, unsigned char* rec, int size, int nCol, const unsigned char* tbRow,
                       const ColumnDesc* cols) {
    const int dirLen = (2 * nCol + 3) & ~3;
    if (nCol <= 0 || dirLen > size) return ERR_INV_NCOL;
    std::memset(rec, 0, static_cast<std::size_t>(dirLen));
    LongReader lr;
    lr.s = s;
    lr.rb = scaSessionRB(s);
    if (lr.rb == nullptr) return SCA_NO_SESSION;
    int pos = dirLen;
    int off = 0;
    int rc = append(lr, SCA_SYSTABLE, tbRow + SCA_TBR_CONSTRAINT_LV, rec, size, &pos, &off);
    if (rc == 0) lePut16(rec, static_cast<std::uint16_t>(off));
    for (int i = 1; rc == 0 && i < nCol; ++i) {
        const unsigned char* c = cols[i].row;
        int own = 0;
        rc = append(lr, SCA_SYSCOLUMN, c + SCA_CLR_CONSTRAINT_LV, rec, size, &pos, &own);
        int entry = own;
        const OID domain = oidDecode(c + SCA_CLR_DOMAIN);
        if (rc == 0 && !oidIsNull(domain)) {
            int dom = 0;
            rc = appendDomain(lr, domain, rec, size, &pos, &dom);
            // With both, the column's own comes first and its entry is
            // negated to say that the domain's bytes follow.
            if (rc == 0 && dom != 0) entry = own != 0 ? -own : dom;
        }
        if (rc == 0) lePut16(rec + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(entry)));
    }
    return scaWorst(rc, lr.end());
}
