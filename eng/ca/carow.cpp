/*
 * Converts catalog rows between decoded records and fixed-size little-endian byte images, and maps
 * a catalog kind to its row size, first page and page owner. Each encoder clears the image and
 * writes at literal offsets that its decoder reads back, so the two must change together. The
 * decoders take the bytes as they come; for foreign keys caFkValid is the separate check on the
 * result.
 */
#include "eng/ca/carow.h"

#include <cstring>

#include "eng/engut/engle.h"
#include "ut/src/uterrno.h"

namespace {

// Indexed by CatalogKind, so the order is that of the enum; the 64 at position 3 is the index row.
constexpr std::size_t kSizes[CA_NKINDS] = {CA_TB_SIZE, CA_FL_SIZE, CA_TS_SIZE, 64, CA_FK_SIZE};

bool validKind(int kind) { return kind >= 0 && kind < CA_NKINDS; }

}  // namespace

std::size_t caRowSize(int kind) { return validKind(kind) ? kSizes[kind] : 0; }
// Kinds 0-4 start on pages 2-6, so the 0 for a kind out of range is none of them.
std::uint32_t caFirstPage(int kind) { return validKind(kind) ? static_cast<std::uint32_t>(kind + 2) : 0; }
// The page number is 2 for all kinds; only the slot byte tells them apart. The kind is narrowed
// unchecked, so it must be valid already.
OID caPageOwner(int kind) { return OID{2, 0, static_cast<std::uint8_t>(kind), 0}; }

// Bytes 1, 4-5 and 36-39 hold no field and stay zero from the memset.
void caFlEncode(const ca_fl& r, unsigned char out[CA_FL_SIZE]) {
    std::memset(out, 0, CA_FL_SIZE);
    out[0] = r.state;
    lePut16(out + 2, static_cast<std::uint16_t>(r.kind));
    lePut16(out + 6, static_cast<std::uint16_t>(r.fileNo));
    oidEncode(r.oidTs, out + 8);
    oidEncode(r.oidNext, out + 16);
    oidEncode(r.oidUser, out + 24);
    lePut32(out + 32, static_cast<std::uint32_t>(r.size));
    std::memcpy(out + 40, r.name, sizeof r.name);
}

void caFlDecode(const unsigned char in[CA_FL_SIZE], ca_fl* out) {
    std::memset(out, 0, sizeof *out);
    out->state = in[0];
    out->kind = static_cast<std::int16_t>(leGet16(in + 2));
    // The cast back to a signed type restores negative values: -2 is stored as FE FF and would
    // otherwise read as 65534.
    out->fileNo = static_cast<std::int16_t>(leGet16(in + 6));
    out->oidTs = oidDecode(in + 8);
    out->oidNext = oidDecode(in + 16);
    out->oidUser = oidDecode(in + 24);
    out->size = static_cast<std::int32_t>(leGet32(in + 32));
    std::memcpy(out->name, in + 40, sizeof out->name);
}

void caTsEncode(const ca_ts& r, unsigned char out[CA_TS_SIZE]) {
    std::memset(out, 0, CA_TS_SIZE);
    out[0] = r.state;
    lePut16(out + 2, static_cast<std::uint16_t>(r.autoExtend));
    lePut32(out + 4, static_cast<std::uint32_t>(r.nPage));
    oidEncode(r.oidFl, out + 8);
}

void caTsDecode(const unsigned char in[CA_TS_SIZE], ca_ts* out) {
    std::memset(out, 0, sizeof *out);
    out->state = in[0];
    out->autoExtend = static_cast<std::int16_t>(leGet16(in + 2));
    out->nPage = static_cast<std::int32_t>(leGet32(in + 4));
    out->oidFl = oidDecode(in + 8);
}

// Bytes 20-23 hold no field. caserial.cpp compares verTb at offset 48 directly in these images to
// tell whether a slot still holds the same table, so that offset is fixed there too.
void caTbEncode(const ca_tb& r, unsigned char out[CA_TB_SIZE]) {
    std::memset(out, 0, CA_TB_SIZE);
    out[0] = r.inUse;
    out[1] = r.system;
    out[2] = r.lkLvl;
    out[3] = r.tbFlags;
    oidEncode(r.oidTs, out + 4);
    oidEncode(r.oidBt, out + 12);
    lePut32(out + 24, static_cast<std::uint32_t>(r.nextSerial));
    out[28] = r.serialCol;
    out[29] = r.modified;
    out[30] = r.nCol;
    out[31] = r.noJnl;
    lePut32(out + 32, r.creator);
    oidEncode(r.lastInsOid, out + 36);
    lePut32(out + 44, static_cast<std::uint32_t>(r.freeReserve));
    utSerialEncode(r.verTb, out + 48);
    oidEncode(r.oidFk, out + 56);
    std::memcpy(out + 64, r.nullMap, sizeof r.nullMap);
}

void caTbDecode(const unsigned char in[CA_TB_SIZE], ca_tb* out) {
    std::memset(out, 0, sizeof *out);
    out->inUse = in[0];
    out->system = in[1];
    out->lkLvl = in[2];
    out->tbFlags = in[3];
    out->oidTs = oidDecode(in + 4);
    out->oidBt = oidDecode(in + 12);
    out->nextSerial = static_cast<std::int32_t>(leGet32(in + 24));
    out->serialCol = in[28];
    out->modified = in[29];
    out->nCol = in[30];
    out->noJnl = in[31];
    out->creator = leGet32(in + 32);
    out->lastInsOid = oidDecode(in + 36);
    out->freeReserve = static_cast<std::int32_t>(leGet32(in + 44));
    out->verTb = utSerialDecode(in + 48);
    out->oidFk = oidDecode(in + 56);
    std::memcpy(out->nullMap, in + 64, sizeof out->nullMap);
}

bool caTbNotNull(const ca_tb& r, int col) { return caNotNullBit(r.nullMap, col); }
void caTbSetNotNull(ca_tb* r, int col) { caSetNotNullBit(r->nullMap, col); }

void caFkEncode(const ca_fk& r, unsigned char out[CA_FK_SIZE]) {
    std::memset(out, 0, CA_FK_SIZE);
    out[0] = r.inUse;
    out[1] = r.fkOpt;
    lePut16(out + 2, static_cast<std::uint16_t>(r.ncFk));
    oidEncode(r.oidFkTbl, out + 4);
    oidEncode(r.oidPkTbl, out + 12);
    oidEncode(r.oidFkIdx, out + 20);
    oidEncode(r.oidPkIdx, out + 28);
    oidEncode(r.oidNxFk, out + 36);
    oidEncode(r.oidNxSmPk, out + 44);
    lePut32(out + 52, static_cast<std::uint32_t>(r.ncFkIdx));
    std::memcpy(out + 56, r.fkCols, sizeof r.fkCols);
}

void caFkDecode(const unsigned char in[CA_FK_SIZE], ca_fk* out) {
    std::memset(out, 0, sizeof *out);
    out->inUse = in[0];
    out->fkOpt = in[1];
    out->ncFk = static_cast<std::int16_t>(leGet16(in + 2));
    out->oidFkTbl = oidDecode(in + 4);
    out->oidPkTbl = oidDecode(in + 12);
    out->oidFkIdx = oidDecode(in + 20);
    out->oidPkIdx = oidDecode(in + 28);
    out->oidNxFk = oidDecode(in + 36);
    out->oidNxSmPk = oidDecode(in + 44);
    out->ncFkIdx = static_cast<std::int32_t>(leGet32(in + 52));
    std::memcpy(out->fkCols, in + 56, sizeof out->fkCols);
}

bool caFkValid(const ca_fk& r) {
    // ncFk bounds the loop below, so it is checked before fkCols is read: a count of 17 would run
    // past the 16 entries. ncFkIdx may be 0 but not exceed the key's own columns.
    if (r.ncFk < 1 || r.ncFk > CA_FK_MAX_COLS || r.ncFkIdx < 0 || r.ncFkIdx > r.ncFk) return false;
    for (int i = 0; i < r.ncFk; ++i)
        if (r.fkCols[i] < 1 || r.fkCols[i] > CA_TB_MAX_COLS) return false;
    return true;
}

// Writes the image directly, at the offsets caTbEncode gives inUse, tbFlags and nCol.
void caMakeIttRow(int nCol, unsigned char out[CA_TB_SIZE]) {
    std::memset(out, 0, CA_TB_SIZE);
    out[0] = 1;
    out[3] = CA_TB_LIST;
    // The field is one byte, so the count is clamped: 300 becomes 255, where a plain cast would
    // give 44, and -1 becomes 0.
    out[30] = static_cast<std::uint8_t>(nCol < 0 ? 0 : nCol > 255 ? 255 : nCol);
}
