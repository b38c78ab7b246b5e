#include "eng/bt/btupd.h"

#include <cstring>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engkeep.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

// Index scan information is taken and given back by every index scan and
// every row insert, update or delete: the thread keeps a few blocks.
thread_local EngKeptBlocks t_infos(8);

// The level byte of the index's root; nothing to read without a root.
int readLevel(db_act* act, const ca_bt& row, BtScanInfo* info) {
    if (oidIsNull(row.oidRoot)) return 0;
    const BtStoreOps* ops = btStore();
    unsigned char* pg = nullptr;
    int rc = ops == nullptr ? ENG_ERRL(act, ERR_ENG_INTNL) : ops->pageGet(act, row.oidRoot.fno, row.oidRoot.pno, &pg, 2);
    if (rc != 0) return rc;
    info->level = static_cast<std::int16_t>(btPgLevel(pg));
    return ops->pageUnpin(act, pg);
}

// The scan information of the indexes a thread scanned last, each with the
// catalog row it was made from and one reference of its own. Everything in
// it but the level follows from the index id and the row, so a row equal
// byte for byte gives the same information, in any database; the level is
// a hint that every search checks against the root. The sanitizer builds
// keep none, so that they see every block made and freed.
class KeptScanInfos {
public:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int kKeep = 0;
#else
    static constexpr int kKeep = 4;
#endif
    KeptScanInfos() = default;
    KeptScanInfos(const KeptScanInfos&) = delete;
    KeptScanInfos& operator=(const KeptScanInfos&) = delete;
    ~KeptScanInfos() {
        // A scan still holding one at the thread's end frees it with its
        // last reference; the rest go now.
        for (Entry& e : kept_) {
            if (e.info == nullptr) continue;
            if (e.info->refCount < 2) {
                e.info->mark = 0;
                utFree(e.info);
            } else {
                --e.info->refCount;
            }
            e.info = nullptr;
        }
    }
    BtScanInfo* find(const OID& ixId, const unsigned char* image) {
        for (Entry& e : kept_)
            if (e.info != nullptr && oidEqual(e.ixId, ixId) &&
                std::memcmp(e.image, image, CA_BT_SIZE) == 0)
                return e.info;
        return nullptr;
    }
    // Keeps info (taking one more reference) in place of the oldest.
    void keep(db_act* act, const OID& ixId, const unsigned char* image, BtScanInfo* info) {
        if (kKeep == 0) return;
        Entry& e = kept_[next_];
        next_ = (next_ + 1) % (kKeep > 0 ? kKeep : 1);
        if (e.info != nullptr) btReleaseScan(act, e.info);
        ++info->refCount;
        e.info = info;
        e.ixId = ixId;
        std::memcpy(e.image, image, CA_BT_SIZE);
    }

private:
    struct Entry {
        OID ixId{};
        unsigned char image[CA_BT_SIZE] = {};
        BtScanInfo* info = nullptr;
    };
    Entry kept_[kKeep > 0 ? kKeep : 1];
    int next_ = 0;
};
thread_local KeptScanInfos t_scanInfos;

// A reference count this far up is not taken further: the next scan makes
// its own information.
constexpr std::uint16_t kMostRefs = 0xFF00;

}  // namespace

int btPrepScan(db_act* act, const OID& ixId, const ca_bt* row, BtScanInfo** out) {
    *out = nullptr;
    ca_bt fetched{};
    if (row == nullptr) {
        unsigned char buf[CA_BT_SIZE];
        unsigned char* r = buf;
        int rc = caGetTuple(act, CA_KIND_BT, ixId, &r, CA_MODE_READ);
        if (rc != 0) return rc;
        fetched = caBtDecode(r);
        row = &fetched;
    }
    void* p = t_infos.take();
    if (p == nullptr && (utMalloc(sizeof(BtScanInfo), &p) != 0 || p == nullptr))
        return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(sizeof(BtScanInfo)));
    BtScanInfo* info = static_cast<BtScanInfo*>(p);
    int rc = btInitScanInfo(info, ixId, *row);
    if (rc != 0) {
        t_infos.give(p);
        return ENG_ERRL(act, rc);
    }
    rc = readLevel(act, *row, info);
    if (rc != 0) {
        t_infos.give(p);
        return rc;
    }
    *out = info;
    return 0;
}

int btPrepIndexScan(db_act* act, const OID& ixId, const unsigned char* image, const ca_bt* row, bool readRoot,
                    BtScanInfo** out) {
    *out = nullptr;
    BtScanInfo* info = t_scanInfos.find(ixId, image);
    if (info != nullptr && info->mark == BT_INFO_MARK && info->refCount < kMostRefs) {
        if (readRoot) {
            int rc = readLevel(act, info->row, info);
            if (rc != 0) return rc;
        }
        ++info->refCount;
        *out = info;
        return 0;
    }
    int rc = btPrepScan(act, ixId, row, &info);
    if (rc != 0) return rc;
    if (info->refCount == 1) t_scanInfos.keep(act, ixId, image, info);
    *out = info;
    return 0;
}

int btReleaseScan(db_act* act, BtScanInfo* info) {
    if (info == nullptr) return 0;
    if (info->mark != BT_INFO_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    if (info->refCount < 2) {
        info->mark = 0;
        t_infos.give(info);
        return 0;
    }
    --info->refCount;
    return 0;
}

bool btTouches(const BtScanInfo* info, const std::uint8_t* mask, int maskLen) {
    if (mask == nullptr) return true;
    for (int i = 0; i < info->row.ncBt; ++i) {
        int c = info->row.btCols[i] & 0x7F;
        if (c <= maskLen && mask[c - 1] != 0) return true;
    }
    return false;
}

int btAddUpdList(db_act* act, BU** head, BU** tail, BtScanInfo* info, std::uint8_t lockMode,
                 const unsigned char* rowDir, Pool* pool) {
    void* p = nullptr;
    int rc = utPoolAlloc(pool, &p, sizeof(BU), 1);
    if (rc != 0) return ENG_ERR1(act, rc, static_cast<std::int32_t>(sizeof(BU)));
    BU* bu = static_cast<BU*>(p);
    bu->mark = BU_MARK;
    bu->info = info;
    bu->lockMode = (info->ixId.ver & OID_KIND_NOJNL) ? 0 : lockMode;
    // Linked before the directory is built, so a failure leaves the reference
    // with the list, for btFreeUpdList.
    if (*tail == nullptr) *head = bu;
    else (*tail)->next = bu;
    *tail = bu;
    if (rowDir != nullptr) {
        std::size_t n = static_cast<std::size_t>(2 * info->row.ncBt + 4);
        rc = utPoolAlloc(pool, &p, n, 0);
        if (rc != 0) return ENG_ERR1(act, rc, static_cast<std::int32_t>(n));
        bu->keyDir = static_cast<unsigned char*>(p);
        int len = 0;
        rc = btMakeKeyDir(act, info, rowDir, bu->keyDir, &len);
        if (rc != 0) return rc;
        bu->keyLen = len;
    }
    return 0;
}

int btUpdKeys(db_act* act, BU* list, int insert, const unsigned char* rowDir, const unsigned char* rowData,
              const OID& rowOid, Pool* pool) {
    for (BU* bu = list; bu != nullptr; bu = bu->next) {
        if (bu->mark != BU_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
        BtScanInfo* info = bu->info;
        unsigned char dirBuf[2 * BT_MAX_COLS + 4];
        const unsigned char* dir = bu->keyDir;
        int len = bu->keyLen;
        if (dir == nullptr) {
            int rc = btMakeKeyDir(act, info, rowDir, dirBuf, &len);
            if (rc != 0) return rc;
            dir = dirBuf;
        }
        // One contiguous entry: the directory, then the key bytes and the OID.
        void* p = nullptr;
        int rc = utPoolAlloc(pool, &p, static_cast<std::size_t>(len), 0);
        if (rc != 0) return ENG_ERR1(act, rc, len);
        unsigned char* key = static_cast<unsigned char*>(p);
        std::memcpy(key, dir, static_cast<std::size_t>(btDirEnd(dir, 0)));
        btFillKey(info, rowDir, rowData, rowOid, key, len);
        rc = insert ? btInsKey(act, info, bu->lockMode, key, key) : btDelKey(act, info, bu->lockMode, key, key);
        if (rc != 0) return rc;
    }
    return 0;
}

int btFreeUpdList(db_act* act, BU* list) {
    int rc = 0;
    for (BU* bu = list; bu != nullptr; bu = bu->next) {
        int r = btReleaseScan(act, bu->info);
        if (r > rc) rc = r;
        bu->info = nullptr;
    }
    return rc;
}

int btStep(db_act* act, BtScanInfo* info, int, unsigned char** page, int* slot, int forward) {
    unsigned char* pg = *page;
    int s = *slot + (forward ? -2 : 2);
    if (s >= btPgFsEnd(pg) && s <= BT_SLOT0) {
        *slot = s;
        return 0;
    }
    OID link = forward ? btPgNext(pg) : btPgPrev(pg);
    if (oidIsNull(link)) return ERR_NO_MORE_REC;
    const BtStoreOps* ops = btStore();
    unsigned char* nb = nullptr;
    int rc = ops->pageGet(act, link.fno, link.pno, &nb, 2);
    if (rc != 0) return rc;
    // A leaf of the chain is never empty and belongs to the index.
    if (btPgCheck(nb) != 0 || btPgFsEnd(nb) > BT_SLOT0 || !oidEqual(btPgOwner(nb), info->ixId) ||
        !(btPgFlags(nb) & BT_PF_LEAF)) {
        ops->pageUnpin(act, nb);
        return ENG_ERR2(act, ERR_PG_INV_DATA, link.fno, static_cast<std::int32_t>(link.pno));
    }
    rc = ops->pageUnpin(act, pg);
    *page = nb;
    *slot = forward ? BT_SLOT0 : btPgFsEnd(nb);
    return rc;
}
