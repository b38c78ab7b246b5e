/*
 * Enforces foreign keys against the stored rows. For a child row, the key is built from its
 * columns and looked up in the parent index; for a parent key about to go, a matching child row is
 * sought through the recorded child index if that covers all the columns, otherwise by walking the
 * child table. Table walks call a visitor per row: 0 continues, anything else stops the walk and
 * is returned, and ERR_NO_MORE_REC is the normal end. The attach and detach routines keep the
 * recorded child index and its column count current, because the delete check chooses its path by
 * them.
 */
#include "eng/bt/fkchk.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkrow.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// RTN_OK never displaces another code, so a search's ERR_NO_MORE_REC survives a successful
// release.
int worst(int a, int b) { return std::max(a, b); }

FkWalkRowsFn g_walker = nullptr;

// A replacement walker has to keep the page walker's convention, ending with ERR_NO_MORE_REC when
// no visitor stopped it, since callers here read that code as "no row matched".
int walkRows(db_act* act, const OID& table, const ca_tb& tb, FkRowVisit visit, void* ctx) {
    return (g_walker != nullptr ? g_walker : fkWalkTablePages)(act, table, tb, visit, ctx);
}

// Column c (1-based) of a row: kind, start and end; false when the row does
// not store it.
struct ColRef {
    std::uint16_t kind;
    int start;
    int end;
};
bool rowCol(const unsigned char* dir, int c, ColRef* out, bool* damaged) {
    // The directory is a run of 16-bit words with an offset in the low 12 bits. Word 0 is the
    // directory's length and also where column 1 starts; word c holds column c's end and its kind
    // bits. A length of 8 therefore means (8 - 2) / 2 = 3 columns, and a column beyond them counts
    // as not stored, not as damage.
    const int hl = leGet16(dir) & 0x0FFF;
    *damaged = hl < 2 || (hl & 1) != 0;
    if (*damaged || c < 1 || c > (hl - 2) / 2) return false;
    const int start = c == 1 ? hl : (leGet16(dir + 2 * (c - 1)) & 0x0FFF);
    const std::uint16_t w = leGet16(dir + 2 * c);
    const int end = w & 0x0FFF;
    if (end < start || start < hl) {
        *damaged = true;
        return false;
    }
    *out = ColRef{static_cast<std::uint16_t>(w & VK_MASK), start, end};
    return true;
}

// A key of ncFk columns: its column i (0-based).
ColRef keyCol(const unsigned char* dir, int i) {
    // Nothing is checked here, unlike in rowCol, so the directory must already be known to hold i
    // + 1 columns, as keyShape establishes for fkChkDelete.
    const int start = i == 0 ? (leGet16(dir) & 0x0FFF) : (leGet16(dir + 2 * i) & 0x0FFF);
    const std::uint16_t w = leGet16(dir + 2 * (i + 1));
    return ColRef{static_cast<std::uint16_t>(w & VK_MASK), start, w & 0x0FFF};
}

// Whether the row's foreign-key columns equal the key: 1 equal, 0 not (or a
// NULL / missing column), above 1 an error code of the comparison.
int rowHoldsKey(const std::uint8_t* cols, int ncFk, const unsigned char* rowDir, const unsigned char* rowBase,
                const unsigned char* keyDir, const unsigned char* keyData) {
    for (int i = 0; i < ncFk; ++i) {
        ColRef r{}, k = keyCol(keyDir, i);
        bool damaged = false;
        if (!rowCol(rowDir, cols[i], &r, &damaged)) return damaged ? ERR_PG_INV_DATA : 0;
        // A NULL in any foreign-key column means the row refers to nothing, so it cannot match
        // even if the other columns do.
        if (r.kind == VK_NULL) return 0;
        int c = btCmpCol(r.kind, r.end - r.start, rowBase + r.start, k.kind, k.end - k.start, keyData + k.start);
        // Only results above 1 are errors; the remaining non-zero results just say that the
        // columns differ.
        if (c > 1) return c;
        if (c != 0) return 0;
    }
    return 1;
}

// The first ncFk columns of a key (a leaf entry carries its row OID behind
// them) as a key of their own.
void subKey(const unsigned char* dir, const unsigned char* data, int n, unsigned char* out, int* len) {
    // Dropping the trailing columns shortens the directory, so the ends move. Two columns taken
    // from a key of three, with directory length 8 and ends 12 and 20, get length 6 and ends 10
    // and 18.
    const int newHl = 2 + 2 * n;
    lePut16(out, static_cast<std::uint16_t>(newHl));
    int end = newHl;
    for (int i = 0; i < n; ++i) {
        ColRef k = keyCol(dir, i);
        const int w = k.end - k.start;
        std::memcpy(out + end, data + k.start, static_cast<std::size_t>(w));
        end += w;
        lePut16(out + 2 * (i + 1), static_cast<std::uint16_t>(k.kind | end));
    }
    *len = end;
}

// Whether the first n columns of a key stay within the key's bounds and
// none is NULL: 0 valid without NULL, 1 with a NULL, 2 malformed.
int keyShape(const unsigned char* dir, int n) {
    const int hl = leGet16(dir) & 0x0FFF;
    // A longer directory is accepted, because a leaf entry has further words behind the n columns.
    if (hl < 2 + 2 * n || (hl & 1)) return 2;
    int prev = hl, nulls = 0;
    for (int i = 0; i < n; ++i) {
        ColRef k = keyCol(dir, i);
        // Ends must not run backwards, or subKey would copy a negative width. The upper limit is
        // the size of fkChkDelete's buffer, and subKey's result is never longer than the part
        // measured here, so it fits.
        if (k.end < prev || k.end > FK_MAX_KEY + 8) return 2;
        prev = k.end;
        if (k.kind == VK_NULL) nulls = 1;
    }
    return nulls;
}

// The key's presence in an index known by its id.
int keyInIndex(db_act* act, const OID& ixId, const unsigned char* key, int ncFk) {
    ca_bt row{};
    int rc = fkGetBt(act, ixId, &row);
    if (rc != RTN_OK) return rc;
    BtScanInfo* info = nullptr;
    rc = btPrepScan(act, ixId, &row, &info);
    if (rc != RTN_OK) return rc;
    // The key is one block whose offsets count from its own start, so the same pointer serves as
    // directory and as data.
    rc = fkKeyExists(act, info, 2, key, key, ncFk);
    return worst(rc, btReleaseScan(act, info));
}

struct FindCtx {
    const ca_fk* fk;
    const unsigned char* key;
};
int visitFind(db_act*, void* ctx, const unsigned char* dir, const unsigned char* base) {
    auto* c = static_cast<FindCtx*>(ctx);
    int r = rowHoldsKey(c->fk->fkCols, c->fk->ncFk, dir, base, c->key, c->key);
    // A match gives 1, which stops the walk and which childRowExists turns into RTN_OK; an error
    // code stops it too and passes through unchanged.
    return r == 0 ? 0 : r == 1 ? 1 : r;
}

// One child row holding the key: 0 found, 41 none.
int childRowExists(db_act* act, const ca_fk& fk, const unsigned char* key) {
    // An index on only some of the columns cannot prove that the whole key is present, so in that
    // case the rows themselves are compared.
    if (fk.ncFkIdx == fk.ncFk && !oidIsNull(fk.oidFkIdx)) return keyInIndex(act, fk.oidFkIdx, key, fk.ncFk);
    ca_tb child{};
    int rc = fkGetTb(act, fk.oidFkTbl, &child);
    if (rc != RTN_OK) return rc;
    FindCtx ctx{&fk, key};
    rc = walkRows(act, fk.oidFkTbl, child, visitFind, &ctx);
    return rc == 1 ? RTN_OK : rc;
}

int leadingMatch(const std::uint8_t* btCols, int ncBt, const std::uint8_t* cols, int n) {
    // The top bit of an index column byte is masked off before comparing. Index columns 0x83, 5, 1
    // against foreign-key columns 3, 5 give 2, while 5, 3 give 0, since order counts.
    int k = 0;
    while (k < n && k < ncBt && (btCols[k] & 0x7F) == cols[k]) ++k;
    return k;
}

// Journaled rewrite of a foreign key's child index and its count.
int writeFkIndex(db_act* act, const OID& fkId, const OID& ix, int count) {
    unsigned char* r = nullptr;
    int rc = caGetTuple(act, CA_KIND_FK, fkId, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    unsigned char img[12];
    oidEncode(ix, img);
    const PgCoreHooks* k = pgHooks();
    // Index and count are rewritten under the same pin, because childRowExists judges the index by
    // the count; a stale count would make it trust an index that lacks some columns.
    rc = k->smWriteBytes(act, r + FK_OFF_FKIDX, img, OID_SIZE);
    if (rc == RTN_OK) rc = k->smWriteLong(act, r + FK_OFF_NCFKIDX, static_cast<std::uint32_t>(count));
    return worst(rc, pageUnpin(act, r));
}

}  // namespace

FkWalkRowsFn fkSetRowWalker(FkWalkRowsFn fn) {
    // The previous walker is handed back so that a caller can restore it; null selects the page
    // walker.
    FkWalkRowsFn old = g_walker;
    g_walker = fn;
    return old;
}

int fkMakeKey(const std::uint8_t* cols, int ncFk, const unsigned char* rowDir, const unsigned char* rowBase,
              unsigned char* out, int* len) {
    const int hl = 2 + 2 * ncFk;
    *len = hl;
    if (ncFk < 1 || ncFk > CA_FK_MAX_COLS) return ERR_ENG_INTNL;
    // The first pass looks only for NULL, missing or damaged columns. A NULL in the last column
    // thus yields 1, meaning no check is needed, even when the earlier columns alone would be too
    // long for a key.
    for (int i = 0; i < ncFk; ++i) {
        ColRef r{};
        bool damaged = false;
        if (!rowCol(rowDir, cols[i], &r, &damaged)) return damaged ? ERR_PG_INV_DATA : 1;
        if (r.kind == VK_NULL) return 1;
    }
    lePut16(out, static_cast<std::uint16_t>(hl));
    int end = hl;
    for (int i = 0; i < ncFk; ++i) {
        ColRef r{};
        bool damaged = false;
        // The result can be ignored, as the first pass has accepted this same column.
        rowCol(rowDir, cols[i], &r, &damaged);
        const int w = r.end - r.start;
        // Two columns of 4 and 10 bytes start behind a directory of 6 and end at 10 and 20. When a
        // column does not fit, len reports the length reached with it, for the caller's message.
        if (end + w > FK_MAX_KEY) {
            *len = end + w;
            return ERR_IDX_KEY_LONG;
        }
        std::memcpy(out + end, rowBase + r.start, static_cast<std::size_t>(w));
        end += w;
        lePut16(out + 2 * (i + 1), static_cast<std::uint16_t>(r.kind | end));
    }
    *len = end;
    return RTN_OK;
}

int fkKeyExists(db_act* act, BtScanInfo* info, int mode, const unsigned char* keyDir, const unsigned char* keyData,
                int ncFk) {
    unsigned char* pg = nullptr;
    int slot = 0, diff = 0;
    int rc = btFind(act, info, static_cast<std::uint8_t>(mode), keyDir, keyData, 0, &pg, &slot, &diff);
    if (pg != nullptr) {
        // The search may leave a page pinned even on a miss. A failed unpin replaces only a hit or
        // a plain miss, never a more serious search error.
        int r = btStore()->pageUnpin(act, pg);
        if (r != RTN_OK && rc <= ERR_NO_MORE_REC) return r;
    }
    // The index can have more columns than the key, or a row OID behind them, so an exact hit is
    // not required. With ncFk 2, a miss with diff 3 agrees in both columns and counts as found;
    // diff 2 does not.
    if (rc == ERR_NO_MORE_REC && diff > ncFk) return RTN_OK;
    return rc;
}

int btMakeKey(db_act* act, const ca_tb& child, const unsigned char* rowDir, const unsigned char* rowBase,
              const FkFindingSink* finding) {
    OID id = child.oidFk;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        // The chain limit turns a chain that loops into an internal error; the other chain walks
        // below do the same.
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        int rc = fkGetFk(act, id, &fk);
        if (rc != RTN_OK) return rc;
        const OID fkId = id;
        // The step to the next foreign key is taken before the checks, since the continue
        // statements below would otherwise repeat this one forever. The current id is kept for
        // messages and findings.
        id = fk.oidNxFk;
        unsigned char key[FK_MAX_KEY];
        int len = 0;
        rc = fkMakeKey(fk.fkCols, fk.ncFk, rowDir, rowBase, key, &len);
        // A row with a NULL or missing foreign-key column needs no parent.
        if (rc == 1) continue;
        if (rc == ERR_IDX_KEY_LONG) {
            // With a sink the problem is recorded rather than raised, and the sink's answer ends
            // the walk at this foreign key.
            if (finding != nullptr) return finding->add(act, finding->ctx, ERR_DBCC_FK_KEY_LONG, fkId, FK_PLACE_KIND);
            engSetMsg(act->rb, " key length is %d, maximum key length is %d", len, FK_MAX_KEY);
            return ENG_ERR2(act, ERR_IDX_KEY_LONG, len, FK_MAX_KEY);
        }
        if (rc != RTN_OK) return ENG_ERRL(act, rc);
        ca_bt pk{};
        BtScanInfo* info = nullptr;
        rc = fkGetBt(act, fk.oidPkIdx, &pk);
        if (rc == RTN_OK) rc = btPrepScan(act, fk.oidPkIdx, &pk, &info);
        if (rc != RTN_OK) {
            if (finding != nullptr) return finding->add(act, finding->ctx, ERR_DBCC_FK_NO_PKSC, fkId, FK_PLACE_KIND);
            return rc;
        }
        rc = fkKeyExists(act, info, 2, key, key, fk.ncFk);
        // The reference is dropped before the outcome is examined, so each exit below is free of
        // it.
        rc = worst(rc, btReleaseScan(act, info));
        if (rc == RTN_OK) continue;
        if (finding != nullptr) return finding->add(act, finding->ctx, ERR_DBCC_FK_NO_PKKEY, fkId, FK_PLACE_KIND);
        if (rc == ERR_NO_MORE_REC)
            return ENG_ERR2(act, ERR_NO_PKKEY, static_cast<std::int32_t>(fkId.pno), fkId.slo);
        return rc;
    }
    return RTN_OK;
}

int fkChkDelete(db_act* act, const ca_bt& parent, const unsigned char* keyDir, const unsigned char* keyData) {
    (void)keyData;
    const int n = parent.ncBt;
    if (n < 1 || n > CA_FK_MAX_COLS) return ENG_ERR1(act, ERR_ENG_INTNL, n);
    const int shape = keyShape(keyDir, n);
    // A parent key containing a NULL cannot be referenced, so no child table has to be searched.
    if (shape == 1) return RTN_OK;
    if (shape == 2) return ENG_ERR1(act, ERR_ENG_INTNL, n);
    unsigned char key[FK_MAX_KEY + 8];
    int len = 0;
    subKey(keyDir, keyDir == keyData ? keyDir : keyData, n, key, &len);
    // This chain starts at the parent index and links the foreign keys that refer to it, whichever
    // child table they belong to.
    OID id = parent.oidSmPk;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        int rc = fkGetFk(act, id, &fk);
        if (rc != RTN_OK) return rc;
        // The key was cut to the parent index's column count, so a foreign key of another width
        // could not be compared with it.
        if (fk.ncFk != n) return ENG_ERR2(act, ERR_ENG_INTNL, fk.ncFk, n);
        rc = childRowExists(act, fk, key);
        // Finding a child row is the failure here: the key is still referenced, and the message
        // names the foreign key that holds it.
        if (rc == RTN_OK) return ENG_ERR2(act, ERR_FK_VIOLATE, static_cast<std::int32_t>(id.pno), id.slo);
        if (rc != ERR_NO_MORE_REC) return rc;
        id = fk.oidNxSmPk;
    }
    return RTN_OK;
}

namespace {

struct RowsCtx {
    const std::uint8_t* cols;
    int ncFk;
    OID parentIx;
    ca_bt pk;
    BtScanInfo* info;
};
int visitRows(db_act* act, void* ctx, const unsigned char* dir, const unsigned char* base) {
    auto* c = static_cast<RowsCtx*>(ctx);
    unsigned char key[FK_MAX_KEY];
    int len = 0;
    int rc = fkMakeKey(c->cols, c->ncFk, dir, base, key, &len);
    if (rc == 1) return 0;
    if (rc == ERR_IDX_KEY_LONG) {
        engSetMsg(act->rb, " maximum key length is %d", FK_MAX_KEY);
        return ENG_ERR1(act, ERR_IDX_KEY_LONG, len);
    }
    if (rc != RTN_OK) return ENG_ERRL(act, rc);
    // The parent index is opened at the first row with a complete key and then reused, so a child
    // table that is empty or holds only NULL keys never opens it. fkChkRows drops the reference.
    if (c->info == nullptr) {
        rc = btPrepScan(act, c->parentIx, &c->pk, &c->info);
        if (rc != RTN_OK) return rc;
    }
    rc = fkKeyExists(act, c->info, 2, key, key, c->ncFk);
    // The miss must be translated: passed on as it is, ERR_NO_MORE_REC would look like the normal
    // end of the walk, and fkChkRows would accept the orphaned row.
    if (rc == ERR_NO_MORE_REC) return ENG_ERRL(act, ERR_NO_PKKEY);
    return rc;
}

struct RefsCtx {
    const ca_fk* fk;
};
int visitRefs(db_act* act, void* ctx, const unsigned char* dir, const unsigned char*) {
    auto* c = static_cast<RefsCtx*>(ctx);
    for (int i = 0; i < c->fk->ncFk; ++i) {
        ColRef r{};
        bool damaged = false;
        // One non-NULL column is enough to refuse here, even if another column of the same foreign
        // key is NULL and the row strictly refers to nothing.
        if (rowCol(dir, c->fk->fkCols[i], &r, &damaged) && r.kind != VK_NULL) return ENG_ERRL(act, ERR_FK_VIOLATE);
        if (damaged) return ENG_ERRL(act, ERR_PG_INV_DATA);
    }
    return 0;
}

}  // namespace

int fkChkRows(db_act* act, const OID& childTb, const OID& parentIx, int ncFk, const std::uint8_t* cols) {
    if (ncFk < 1 || ncFk > CA_FK_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, ncFk);
    ca_tb child{};
    RowsCtx ctx{cols, ncFk, parentIx, {}, nullptr};
    int rc = fkGetTb(act, childTb, &child);
    if (rc == RTN_OK) rc = fkGetBt(act, parentIx, &ctx.pk);
    if (rc != RTN_OK) return rc;
    rc = walkRows(act, childTb, child, visitRows, &ctx);
    // Reaching the end of the table means that every row visited passed.
    if (rc == ERR_NO_MORE_REC) rc = RTN_OK;
    if (ctx.info != nullptr) rc = worst(rc, btReleaseScan(act, ctx.info));
    return rc;
}

int fkChkNoRefs(db_act* act, const OID& firstFk) {
    OID id = firstFk;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        ca_tb child{};
        int rc = fkGetFk(act, id, &fk);
        if (rc == RTN_OK) rc = fkGetTb(act, fk.oidFkTbl, &child);
        if (rc != RTN_OK) return rc;
        RefsCtx ctx{&fk};
        rc = walkRows(act, fk.oidFkTbl, child, visitRefs, &ctx);
        // Only a completed walk leads on to the next foreign key; a referring row or an error ends
        // the check with its code.
        if (rc != ERR_NO_MORE_REC) return rc;
        id = fk.oidNxSmPk;
    }
    return RTN_OK;
}

int fkBestIndex(db_act* act, const ca_tb& tb, int n, const std::uint8_t* cols, OID* out, int* count) {
    *out = OID{};
    *count = 0;
    OID id = tb.oidBt;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_bt ix{};
        int rc = fkGetBt(act, id, &ix);
        if (rc != RTN_OK) return rc;
        int k = leadingMatch(ix.btCols, ix.ncBt, cols, n);
        // Only a longer match replaces the choice, so among equals the first index in the chain
        // stays, and an index that matches no leading column is never chosen.
        if (k > *count) {
            *count = k;
            *out = id;
        }
        id = ix.oidNxBt;
    }
    return RTN_OK;
}

int fkAttachIndex(db_act* act, const ca_tb& tb, const OID& ixId, const ca_bt& ix) {
    OID id = tb.oidFk;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        int rc = fkGetFk(act, id, &fk);
        if (rc != RTN_OK) return rc;
        int k = leadingMatch(ix.btCols, ix.ncBt, fk.fkCols, fk.ncFk);
        // A foreign key on columns 3, 5 served by an index on 3 alone has count 1, so a new index
        // on 3, 5 gives 2 and takes over. A tie keeps the present index and saves a write.
        if (k > fk.ncFkIdx) {
            rc = writeFkIndex(act, id, ixId, k);
            if (rc != RTN_OK) return rc;
        }
        id = fk.oidNxFk;
    }
    return RTN_OK;
}

int fkDetachIndex(db_act* act, const ca_tb& tb, const OID& ixId) {
    OID id = tb.oidFk;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        int rc = fkGetFk(act, id, &fk);
        if (rc != RTN_OK) return rc;
        if (oidEqual(fk.oidFkIdx, ixId)) {
            // The dropped index may still be in the chain the caller read.
            ca_tb rest = tb;
            OID best{};
            int k = 0;
            rc = fkBestIndexExcept(act, rest, ixId, fk.ncFk, fk.fkCols, &best, &k);
            // If no other index fits, a null id and count 0 are stored, and later delete checks
            // walk the child's rows.
            if (rc == RTN_OK) rc = writeFkIndex(act, id, best, k);
            if (rc != RTN_OK) return rc;
        }
        id = fk.oidNxFk;
    }
    return RTN_OK;
}

int fkBestIndexExcept(db_act* act, const ca_tb& tb, const OID& skip, int n, const std::uint8_t* cols, OID* out,
                      int* count) {
    *out = OID{};
    *count = 0;
    OID id = tb.oidBt;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_bt ix{};
        int rc = fkGetBt(act, id, &ix);
        if (rc != RTN_OK) return rc;
        // The skipped index counts as matching nothing but is still read, since its row holds the
        // link to the rest of the chain.
        int k = oidEqual(id, skip) ? 0 : leadingMatch(ix.btCols, ix.ncBt, cols, n);
        if (k > *count) {
            *count = k;
            *out = id;
        }
        id = ix.oidNxBt;
    }
    return RTN_OK;
}

int fkWalkTablePages(db_act* act, const OID& table, const ca_tb& tb, FkRowVisit visit, void* ctx) {
    PS ps{};
    ps.mark = PS_MARK;
    ps.ts = tb.oidTs;
    ps.owner = table;
    ps.kind = FK_DATA;
    ps.mode = 0;
    int rc = peGetObjRow(act, &ps);
    if (rc == ERR_TS_NO_FL) {
        // A tablespace without files holds no rows; the code recorded by the
        // walk is not the request's outcome.
        if (act->rb != nullptr) act->rb->status = 0;
        return ERR_NO_MORE_REC;
    }
    while (rc == RTN_OK) {
        rc = peNext(act, &ps);
        if (rc != RTN_OK) break;
        for (std::int32_t p = ps.first; p <= ps.last && rc == RTN_OK; ++p) {
            PeEntry v = peDecode(ps.pePage + peEntryOff(static_cast<std::uint32_t>(p)));
            // The page entry is tested first, so pages that are unallocated, given up or owned by
            // another object are never fetched.
            if (!(v.state & PE_ALLOC) || (v.state & (PE_FREED | PE_RELEASED)) || !oidEqual(v.owner, table)) continue;
            unsigned char* pg = nullptr;
            rc = pageGet(act, ps.curFno, static_cast<std::uint32_t>(p), &pg, PG_READ);
            if (rc != RTN_OK) break;
            // The page's own header has to agree with its entry; a page that is not a data page of
            // this table is passed over without an error.
            if (!(pgFlags(pg) & PGF_DATA) || !oidEqual(pgOwner(pg), table)) {
                rc = pageUnpin(act, pg);
                continue;
            }
            if (!pgSpaceSane(pg)) {
                rc = ENG_ERR2(act, ERR_PG_INV_DATA, ps.curFno, p);
                // This unpin's result is dropped so that the damage code remains the outcome.
                pageUnpin(act, pg);
                break;
            }
            const int fsEnd = pgFsEnd(pg);
            // Slots are two-byte words lying from fsEnd up to PGO_SLOT0, so a row offset at or
            // beyond fsEnd would point into the slot area and is skipped.
            for (int s = fsEnd; s <= PGO_SLOT0 && rc == RTN_OK; s += 2) {
                std::uint16_t w = pgGet16(pg, s);
                // Deleted slots, free-chain links and forward stubs hold no row;
                // a moved row is met where it lives now.
                if ((w & (SL_DEL | SL_FTH)) || (w & SL_OFF) >= fsEnd) continue;
                const unsigned char* hdr = nullptr;
                unsigned char* base = nullptr;
                rc = smOptr(act, pg, pg + s, &hdr, &base);
                // A slot may resolve to no row, or hold a small value instead of one; neither
                // reaches the visitor.
                if (rc == RTN_OK && hdr != nullptr && !smSlotIsSmallValue(pg, pg + s)) rc = visit(act, ctx, hdr, base);
            }
            // The page stays pinned until its last slot has been visited, and is unpinned as well
            // when a visitor stops the walk midway.
            rc = worst(rc, pageUnpin(act, pg));
        }
    }
    // Reached at the normal end, on an error and after a visitor's stop alike, so the walk is
    // closed in each case and rc still carries the reason.
    peEndWalk(act, &ps);
    return rc;
}
