/*
 * Converts an index catalog row between its 64-byte image and ca_bt, and turns a decoded row into
 * the in-memory scan descriptor. Encode and decode share one set of offsets, so a field moved in
 * one must move in the other. Decoding accepts whatever bytes it gets; btInitScanInfo therefore
 * runs caBtValid before it uses the counts and column numbers as array positions.
 */
#include "eng/bt/btfmt.h"

#include <cstring>

#include "ut/src/uterrno.h"

void caBtEncode(const ca_bt& row, unsigned char* out) {
    // Byte 1 belongs to no field, so clearing first keeps it zero in every image.
    std::memset(out, 0, CA_BT_SIZE);
    out[0] = row.inUse;
    lePut16(out + 2, row.ncTb);
    lePut16(out + 4, static_cast<std::uint16_t>(row.ncBt));
    lePut16(out + 6, static_cast<std::uint16_t>(row.ncKey));
    oidEncode(row.oidTb, out + 8);
    oidEncode(row.oidNxBt, out + 16);
    oidEncode(row.oidRoot, out + 24);
    oidEncode(row.oidTs, out + 32);
    std::memcpy(out + 40, row.btCols, BT_MAX_COLS);
    oidEncode(row.oidSmPk, out + 56);
}

ca_bt caBtDecode(const unsigned char* in) {
    ca_bt row;
    row.inUse = in[0];
    row.ncTb = leGet16(in + 2);
    row.ncBt = static_cast<std::int16_t>(leGet16(in + 4));
    row.ncKey = static_cast<std::int16_t>(leGet16(in + 6));
    row.oidTb = oidDecode(in + 8);
    row.oidNxBt = oidDecode(in + 16);
    row.oidRoot = oidDecode(in + 24);
    row.oidTs = oidDecode(in + 32);
    std::memcpy(row.btCols, in + 40, BT_MAX_COLS);
    row.oidSmPk = oidDecode(in + 56);
    return row;
}

bool caBtValid(const ca_bt& row) {
    if (row.ncBt < 1 || row.ncBt > BT_MAX_COLS) return false;
    if (row.ncKey != row.ncBt && row.ncKey != row.ncBt + 1) return false;
    for (int i = 0; i < row.ncBt; ++i) {
        // Bit 0x80 is the descending flag. Column 0 must fail, since btInitScanInfo indexes colMap
        // with the column minus 1.
        int c = row.btCols[i] & 0x7F;
        if (c < 1 || c > BT_MAX_TBCOLS) return false;
    }
    return true;
}

int btInitScanInfo(BtScanInfo* info, const OID& ixId, const ca_bt& row) {
    if (!caBtValid(row)) return ERR_PG_INV_DATA;
    std::memset(info, 0, sizeof *info);
    info->mark = BT_INFO_MARK;
    info->refCount = 1;
    info->nUnique = row.ncKey;
    info->ixId = ixId;
    info->tbId = row.oidTb;
    info->row = row;
    std::memcpy(info->colFlags, row.btCols, BT_MAX_COLS);
    // Columns {3, 0x81} give colMap[2] = 1 and colMap[0] = 2.
    for (int k = 1; k <= row.ncBt; ++k) info->colMap[(row.btCols[k - 1] & 0x7F) - 1] = static_cast<std::uint8_t>(k);
    return 0;
}
