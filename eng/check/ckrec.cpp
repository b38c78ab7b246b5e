/*
 * Builds the records of findings and appends them to the caller's result buffer. ckFind fills a
 * copy of the template, leaves the source line in the request block's errLine and calls
 * ccAddError, which encodes the record into the next free place. ccMapErr reaches the same point
 * from an engine error code. ckStop and ckMapStop wrap these two and turn ERR_FOUND into
 * ERR_STOP_CHK, while a full buffer keeps its own code.
 */
#include <cstring>

#include "eng/check/ckchk.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "ut/src/uterrno.h"

void ckEncode(const CheckErrorRecord& r, unsigned char out[CK_RECORD_SIZE]) {
    // Bytes 22 and 23 are never set below, so clearing first keeps stray memory out of the
    // caller's buffer.
    std::memset(out, 0, CK_RECORD_SIZE);
    lePut32(out, static_cast<std::uint32_t>(r.code));
    oidEncode(r.place, out + 4);
    oidEncode(r.object, out + 12);
    out[20] = r.placeKind;
    out[21] = r.objKind;
    lePut32(out + 24, static_cast<std::uint32_t>(r.line));
}

CheckErrorRecord ckDecode(const unsigned char in[CK_RECORD_SIZE]) {
    CheckErrorRecord r{};
    r.code = static_cast<std::int32_t>(leGet32(in));
    r.place = oidDecode(in + 4);
    r.object = oidDecode(in + 12);
    r.placeKind = in[20];
    r.objKind = in[21];
    r.line = static_cast<std::int32_t>(leGet32(in + 24));
    return r;
}

int ccAddError(db_act* act, const CheckErrorRecord& rec) {
    RB* rb = act->rb;
    // The room is what the caller said it gave, in records and, when it
    // gave a byte size too, in bytes: a count larger than the buffer never
    // lets a finding be written past its end.
    std::int32_t room = rb->iRec;
    // The smaller limit wins: iRec of 10 with bytes for 5 records gives room for 5.
    if (rb->szRec > 0 && rb->szRec / CK_RECORD_SIZE < room) room = rb->szRec / CK_RECORD_SIZE;
    if (rb->pRec == nullptr || room < 0) room = 0;
    if (rb->nDone < 0) rb->nDone = 0;
    if (rb->nDone < room) {
        CheckErrorRecord r = rec;
        // The record's own line is replaced by errLine, which ckFind sets just before the call.
        r.line = rb->errLine;
        ckEncode(r, static_cast<unsigned char*>(rb->pRec) + static_cast<std::size_t>(rb->nDone) * CK_RECORD_SIZE);
        rb->nDone += 1;
        rb->szUsed += CK_RECORD_SIZE;
        return ERR_FOUND;
    }
    rb->szUsed = rb->nDone * CK_RECORD_SIZE;
    // Nothing was written; with a null buffer even the first finding ends here.
    return ERR_OUT_MSG_BUF;
}

int ckFind(db_act* act, CheckErrorRecord rec, int code, const OID& place, std::uint8_t placeKind, int line) {
    rec.code = code;
    rec.place = place;
    rec.placeKind = placeKind;
    act->rb->errLine = line;
    return ccAddError(act, rec);
}

int ckStop(db_act* act, const CheckErrorRecord& rec, int code, const OID& place, std::uint8_t placeKind, int line) {
    int rc = ckFind(act, rec, code, place, placeKind, line);
    return rc == ERR_FOUND ? ERR_STOP_CHK : rc;
}

int ccMapErr(db_act* act, int code, CheckErrorRecord rec) {
    int finding = 0;
    switch (code) {
    case ERR_BLOB_INV_UTIM2:
    case ERR_PG_INV_UTIM2:
        finding = ERR_DBCC_PG_UTIM2;
        break;
    case ERR_PG_NUM: finding = ERR_DBCC_PG_NUM; break;
    case ERR_FL_SZ_MATCH: finding = ERR_DBCC_PG_FL_SIZE; break;
    case ERR_BLOB_INV_FR_HDR:
    case ERR_PG_INV_DATA:
    case ERR_PG_INV_ECP: finding = ERR_DBCC_PG_INV_DATA; break;
    case ERR_FL_NOT_EXIST: finding = ERR_DBCC_PG_EXIST; break;
    // Codes without a finding, such as a lock timeout, go back unchanged and leave no record.
    default: return code;
    }
    rec.code = finding;
    return ccAddError(act, rec);
}

int ckMapStop(db_act* act, int code, const CheckErrorRecord& rec) {
    int rc = ccMapErr(act, code, rec);
    return rc == ERR_FOUND ? ERR_STOP_CHK : rc;
}
