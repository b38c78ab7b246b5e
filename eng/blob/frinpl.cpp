// Writing a committed frame in place (an append to a value that is not
// shared, and the taking back of a failed one). A loss of power during the
// write may garble every sector it touches, committed bytes included, and a
// transaction that never commits must find its value as it was. So the
// sectors that change, and only those, are written, after the journal holds
// their committed bytes: an image of the frame's first bytes, then updates
// (the file's bytes as old, the buffer's as new) of every changed sector's
// part below the frame's used end as the file records it. Bytes above that
// end were free before the write and matter only once the transaction
// commits, by which time the blob file is on disk. The redo puts the new
// bytes back and the undo the old ones, over whatever the loss left.
#include <algorithm>
#include <cstring>
#include <vector>

#include "eng/blob/bbfr.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnctl.h"
#include "ut/src/uterrno.h"

namespace {

// One update record per sector: each fits the journal's ring of blocks.
constexpr int kSector = 512;

bool journaled(db_act* act, const BbFrameBuf* fb) {
    return act->tr != nullptr && act->dbm != nullptr && !act->dbm->noJournal && jnCtl(act) != nullptr &&
           !(act->mode & (ACT_NO_JOURNAL | ACT_NOJNL_TABLE)) && !(fb->data[FRO_OWNER + 7] & BB_NOJNL);
}

// Where the frame's used bytes end as the file holds them: its header and
// child lists, then the data area up to its free count.
int usedEnd(db_act* act, const unsigned char* d, std::int32_t F, std::uint32_t pno, int* end) {
    const std::uint16_t type = leGet16(d + FRO_TYPE);
    const int level = (type & FR_ROOT) ? FR_LVL_ROOT : (type & FR_INDEX) ? FR_LVL_INDEX : FR_LVL_DATA;
    const auto freeBytes = static_cast<std::int32_t>(leGet32(d + FRO_FREE));
    if (leGet32(d + FRO_MARK) != FR_MARK || leGet32(d + FRO_PNO) != pno ||
        std::memcmp(d + FRO_UTIM, d + F - FR_TRAILER, FR_TRAILER) != 0 || freeBytes < 0 ||
        freeBytes > frCapacity(F, level))
        return ENG_ERR2(act, ERR_BLOB_INV_FR_HDR, static_cast<std::int32_t>(pno), freeBytes);
    *end = F - FR_TRAILER - freeBytes;
    return RTN_OK;
}

// One update of n bytes at off whose old bytes are the file's; the buffer
// keeps its own bytes whatever the outcome.
int journalSpan(db_act* act, BbFrameBuf* fb, const unsigned char* disk, int off, int n) {
    std::vector<unsigned char> now(fb->data + off, fb->data + off + n);
    std::memcpy(fb->data + off, disk + off, static_cast<std::size_t>(n));
    const int rc = bbJnFrUpd(act, fb, off, now.data(), n);
    if (rc != RTN_OK) std::memcpy(fb->data + off, now.data(), static_cast<std::size_t>(n));
    return rc;
}

}  // namespace

int frPutInPlace(db_act* act, BbFrameBuf* fb) {
    if (fb == nullptr || fb->mark != BBFRAME_MARK || fb->io.file == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (!fb->inFile || !journaled(act, fb)) return frPut(act, fb, 0);
    const std::int32_t F = fb->size;
    std::vector<unsigned char> disk(static_cast<std::size_t>(F));
    IoBlock io = fb->io;
    io.buf = disk.data();
    io.count = 1;
    int rc = filRead(act, &io);
    int end = 0;
    if (rc == RTN_OK) rc = usedEnd(act, disk.data(), F, fb->io.unit, &end);
    if (rc != RTN_OK) return rc;

    // The head and the tail change with every record (stamp, journal link,
    // trailer); other sectors when their bytes do.
    const int nSec = F / kSector;
    std::vector<char> changed(static_cast<std::size_t>(nSec), 0);
    changed[0] = changed[static_cast<std::size_t>(nSec - 1)] = 1;
    for (int s = 1; s < nSec - 1; ++s)
        changed[static_cast<std::size_t>(s)] =
            std::memcmp(disk.data() + s * kSector, fb->data + s * kSector, kSector) != 0 ? 1 : 0;

    rc = bbJnFrImagePart(act, fb, FRO_FREE + 4);
    for (int s = 0; s < nSec && rc == RTN_OK; ++s) {
        if (!changed[static_cast<std::size_t>(s)]) continue;
        const int from = s == 0 ? FRO_FREE : s * kSector;
        const int to = std::min((s + 1) * kSector, end);
        if (from < to) rc = journalSpan(act, fb, disk.data(), from, to - from);
    }
    // Each file the frames went to is forced before the commit.
    if (rc == RTN_OK) rc = flistAdd(act, fb->io.file);
    if (rc != RTN_OK) return rc;
    rc = frPrepare(act, fb, 1);
    for (int s = 0; s < nSec && rc == RTN_OK; ++s) {
        if (!changed[static_cast<std::size_t>(s)]) continue;
        int e = s + 1;
        while (e < nSec && changed[static_cast<std::size_t>(e)]) ++e;
        rc = filWritePart(act, &fb->io, static_cast<std::int64_t>(s) * kSector, static_cast<std::int64_t>(e - s) * kSector);
        s = e - 1;
    }
    return rc;
}
