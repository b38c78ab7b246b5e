// The engine's catalog records, read through the read-by-OID request and
// decoded field by field from their little-endian file images.
#include "sql/ex/exengrec.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasess.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

// Record sizes of the five catalogs, by kind.
constexpr int kSizes[] = {96, 120, 16, 64, 72};

// Field offsets of the records' file images.
// table record
constexpr int TB_INUSE = 0, TB_FLAGS = 3, TB_FIRST_INDEX = 12, TB_NCOL = 30, TB_FIRST_FK = 56;
// file record
constexpr int FL_STATE = 0, FL_KIND = 2, FL_NUMBER = 6, FL_TS = 8, FL_NEXT = 16;
// tablespace record
constexpr int TS_STATE = 0, TS_AUTOEXT = 2, TS_FIRST_FILE = 8;
// index record
constexpr int BT_INUSE = 0, BT_NCBT = 4, BT_NCKEY = 6, BT_TABLE = 8, BT_NEXT = 16, BT_COLS = 40;
// foreign-key record
constexpr int FK_INUSE = 0, FK_NCFK = 2, FK_CHILD = 4, FK_PARENT = 12, FK_NEXT = 36, FK_COLS = 56;

std::int16_t get16(const unsigned char* p) { return static_cast<std::int16_t>(leGet16(p)); }

}  // namespace

int exEngineRecordSize(int kind) { return kind >= 0 && kind <= EX_EREC_FK ? kSizes[kind] : 0; }

int exReadEngineRecord(SDCB* s, int kind, const OID& id, unsigned char* out) {
    std::memset(out, 0, EX_EREC_MAX);
    const int size = exEngineRecordSize(kind);
    if (size == 0) return ERR_SQL_INTERNAL;
    RB* rb = scaSessionRB(s);
    if (rb == nullptr) return SCA_NO_SESSION;
    // The catalog of a kind is the table whose id is that of the catalog's
    // pages' owner; one OID, no columns: the record's bytes come back whole.
    CiTableId tid{};
    tid.oid = OID{2, 0, static_cast<std::uint8_t>(kind), 0};
    unsigned char oid[OID_SIZE];
    oidEncode(id, oid);
    const int rc = ciReadByOid(rb, &tid, nullptr, nullptr, oid, out, size, 1, 0, nullptr, 0, 0);
    // Whatever the engine left in the buffer of a failed read is not a record.
    if (rc != 0) std::memset(out, 0, EX_EREC_MAX);
    return rc;
}

ExEngTable exDecodeEngineTable(const unsigned char* r) {
    ExEngTable t{};
    t.inUse = r[TB_INUSE];
    t.flags = r[TB_FLAGS];
    t.nCol = r[TB_NCOL];
    t.firstIndex = oidDecode(r + TB_FIRST_INDEX);
    t.firstFk = oidDecode(r + TB_FIRST_FK);
    return t;
}

ExEngFile exDecodeEngineFile(const unsigned char* r) {
    ExEngFile f{};
    f.state = r[FL_STATE];
    f.kind = get16(r + FL_KIND);
    f.fileNo = get16(r + FL_NUMBER);
    f.ts = oidDecode(r + FL_TS);
    f.next = oidDecode(r + FL_NEXT);
    return f;
}

ExEngTablespace exDecodeEngineTablespace(const unsigned char* r) {
    ExEngTablespace t{};
    t.state = r[TS_STATE];
    t.autoExtend = get16(r + TS_AUTOEXT);
    t.firstFile = oidDecode(r + TS_FIRST_FILE);
    return t;
}

ExEngIndex exDecodeEngineIndex(const unsigned char* r) {
    ExEngIndex x{};
    x.inUse = r[BT_INUSE];
    x.ncBt = get16(r + BT_NCBT);
    x.ncKey = get16(r + BT_NCKEY);
    x.table = oidDecode(r + BT_TABLE);
    x.next = oidDecode(r + BT_NEXT);
    std::memcpy(x.cols, r + BT_COLS, EX_EREC_MAX_COLS);
    return x;
}

ExEngForeignKey exDecodeEngineForeignKey(const unsigned char* r) {
    ExEngForeignKey f{};
    f.inUse = r[FK_INUSE];
    f.ncFk = get16(r + FK_NCFK);
    f.child = oidDecode(r + FK_CHILD);
    f.parent = oidDecode(r + FK_PARENT);
    f.next = oidDecode(r + FK_NEXT);
    std::memcpy(f.cols, r + FK_COLS, EX_EREC_MAX_COLS);
    return f;
}
