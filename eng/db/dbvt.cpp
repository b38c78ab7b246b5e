/*
 * Turns a scan of a virtual table into a scan of a temporary one filled from live engine memory.
 * dbVtOpen uses the slot in the RB's table id to pick a column count and a builder, creates the
 * table, points the RB at it and runs the builder. The builders that have rows lay each one out in
 * a RowImage and append it with ittInsRec. The rows are therefore a snapshot that does not follow
 * later changes.
 */
#include "eng/db/dbvt.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/itt/itt.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

using Builder = int (*)(db_act*, IttCb*);
// Both arrays are indexed by slot and must stay in step with DB_VT_COUNT and the slot range in
// dbIsVirtualTable. That range check keeps the null builder of slot 0 from being called.
constexpr Builder kBuilders[DB_VT_COUNT] = {nullptr, dbVtSysInfo, dbVtSysUser, dbVtSysLock, dbVtSysWait};
constexpr int kColumns[DB_VT_COUNT] = {0, 22, 10, 7, 2};

// These must equal the kColumns entries of slots 1 and 2, because the temporary table is created
// with those counts.
constexpr int kInfoCols = 22;
constexpr int kUserCols = 10;

// A record under construction: directory then values, each column's end
// offset counted from the record's start.
class RowImage {
public:
    // The header is one word for its own length plus one per column, so 10 columns take 22 bytes
    // and the first value starts at 22.
    explicit RowImage(int nCol) : nCol_(nCol), end_(2 * (nCol + 1)) {
        std::memset(buf_, 0, sizeof buf_);
        lePut16(buf_, static_cast<std::uint16_t>(end_));
    }
    void addInt(std::int32_t v) {
        lePut32(buf_ + end_, static_cast<std::uint32_t>(v));
        close(VK_INT, 4);
    }
    // A text of exactly width bytes, zero padded.
    void addText(const char* s, int width) {
        // The source may fill the width without a terminator. The padding is already there from
        // the constructor's memset: "local" in 16 bytes leaves 11 zeros.
        std::size_t n = strnlen(s, static_cast<std::size_t>(width));
        std::memcpy(buf_ + end_, s, n);
        close(VK_CHAR, width);
    }
    const unsigned char* bytes() const { return buf_; }

private:
    // The end moves before the entry is written, since an entry holds where its column stops: a
    // first INT after a 22-byte header gives VK_INT | 26. Columns must be added in table order.
    void close(std::uint16_t kind, int width) {
        end_ += width;
        ++col_;
        lePut16(buf_ + 2 * col_, static_cast<std::uint16_t>(kind | end_));
    }
    int nCol_;
    int end_;
    int col_ = 0;
    // Must hold the header and all values; a SYSUSER row takes 22 + 114 = 136 bytes.
    unsigned char buf_[512];
};

std::int32_t clampSize(std::ptrdiff_t n) {
    return n > INT32_MAX ? INT32_MAX : n < 0 ? 0 : static_cast<std::int32_t>(n);
}

// Journal blocks of 512 bytes as 4096-byte units, rounded up.
std::int32_t jnUnits(std::int32_t blocks) {
    // 8 blocks give 1 unit and 9 give 2. The 64-bit sum keeps the added 7 from overflowing.
    return blocks <= 0 ? 0 : static_cast<std::int32_t>((static_cast<std::int64_t>(blocks) + 7) / 8);
}

}  // namespace

bool dbIsVirtualTable(const OID& id) {
    return id.pno == 0 && id.fno == 0 && id.ver == 0 && id.slo >= DB_VT_SYSINFO && id.slo <= DB_VT_SYSWAIT;
}

int dbVtColumns(int slot) { return slot > 0 && slot < DB_VT_COUNT ? kColumns[slot] : 0; }

int dbVtOpen(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    RB* rb = act->rb;
    // The slot indexes the builders: one beyond them names no table.
    if (!dbIsVirtualTable(rb->oidTb)) return ENG_ERR2(act, ERR_INV_TB_ID, rb->oidTb.slo, static_cast<std::int32_t>(rb->oidTb.pno));
    // Saved first, because oidTb is overwritten before the builder is looked up.
    const int kind = rb->oidTb.slo;
    OID id{};
    IttCb* cb = nullptr;
    int rc = ittCreate(act, &id, &cb, kColumns[kind]);
    if (rc != RTN_OK) return rc;
    rb->oidTb = id;
    std::memset(rb->verTb, 0, sizeof rb->verTb);
    return kBuilders[kind](act, cb);
}

int dbVtSysInfo(db_act* act, IttCb* cb) {
    const dbMain* d = act->dbm;
    const TranTable* tt = tranTable(act);
    const BufPool* pool = bufPoolOf(act);
    RowImage row(kInfoCols);
    row.addInt(clampSize(d->dccaEnd - d->dccaBase));
    row.addInt(clampSize(d->dccaLimit - d->dccaNext));
    row.addInt(tt != nullptr ? tt->n : 0);
    row.addInt(tt != nullptr ? tt->active : 0);
    row.addInt(pool != nullptr ? static_cast<std::int32_t>(pool->nBufs) : 0);
    // The add order is the column order: stats 15 and 16 come before 10 to 14, and the calls must
    // add up to kInfoCols.
    for (int i = 0; i < 10; ++i) row.addInt(d->stats[i]);
    row.addInt(d->stats[15]);
    row.addInt(d->stats[16]);
    row.addInt(jnUnits(d->stats[10]));
    row.addInt(jnUnits(d->stats[11]));
    row.addInt(d->stats[12]);
    row.addInt(d->stats[13]);
    row.addInt(d->stats[14]);
    OID oid{};
    return ittInsRec(act, cb, row.bytes(), &oid, nullptr, nullptr);
}

int dbVtSysUser(db_act* act, IttCb* cb) {
    int rc = RTN_OK;
    // A damaged list ends at the first block that is no connection.
    for (const CON* c = act->dbm->conList; c != nullptr && c->mark == CON_MARK && rc == RTN_OK; c = c->next) {
        RowImage row(kUserCols);
        // Each copy is zeroed and one byte wider than its column, so a field that fills its width
        // still ends in a zero.
        char user[9] = {};
        std::memcpy(user, c->user, sizeof c->user);
        char login[27] = {};
        std::memcpy(login, c->loginTime, sizeof c->loginTime);
        char addr[17] = {};
        std::memcpy(addr, c->loginAddr, sizeof c->loginAddr);
        char host[41] = {};
        std::memcpy(host, c->loginHost, sizeof c->loginHost);
        row.addInt(c->connNo);
        row.addText(user, 8);
        row.addText(login, 26);
        row.addText(addr[0] != '\0' ? addr : "local", 16);
        row.addText(host[0] != '\0' ? host : "local", 40);
        for (int i = 0; i < 5; ++i) row.addInt(c->counters[i]);
        OID oid{};
        rc = ittInsRec(act, cb, row.bytes(), &oid, nullptr, nullptr);
    }
    return rc < 0 ? RTN_OK : rc;
}

int dbVtSysLock(db_act*, IttCb*) { return RTN_OK; }
int dbVtSysWait(db_act*, IttCb*) { return RTN_OK; }
