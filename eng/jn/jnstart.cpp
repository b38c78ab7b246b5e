/*
 * Sets up a database's journal in its memory area, opens the journal files and later takes all of
 * it down. jnStart checks the sizes, carves out the ring, fills the control from its arguments and
 * attaches it to the database before it opens the files. Then the files are either written anew
 * with zero blocks, rolled over or recovered. An error after the attaching closes the files and
 * detaches the control, while a warning keeps both in place for the next step. jnStop closes the
 * files and detaches the control without taking a checkpoint.
 */
#include "eng/jn/jnstart.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnrecov.h"
#include "eng/jn/jnrol.h"
#include "ut/src/uterrno.h"

// The names stay null, and jnStart refuses null names, so the caller must at least fill those in.
// The sizes come to 2000 blocks per file and a ring of 256 blocks.
JnStartArgs jnDefaultStartArgs() {
    JnStartArgs a{};
    a.nFiles = 1;
    a.blocksPerFile = 250 * 8;
    a.ringBlocks = 32 * 8;
    a.gcChk = 40;
    a.gcMxt = 2;
    a.gcRat = 5;
    a.gcWtm = 50;
    a.gcMxw = 5;
    return a;
}

namespace {

// The ring serves as the source of zeros, so this may run only while the ring holds no journal
// blocks. With the default sizes a file takes seven writes of 256 blocks and a last one of 208;
// just that last one passes 1 as the third argument.
int formatFile(db_act* act, JournalControl* jc, int index) {
    std::memset(jc->ringStart, 0, static_cast<std::size_t>(jc->nRing) * JN_BLOCK);
    JnIo io{};
    io.file = index;
    io.buf = jc->ringStart;
    for (std::int32_t b = 0; b < jc->nBlocks;) {
        std::int32_t n = jc->nBlocks - b < jc->nRing ? jc->nBlocks - b : jc->nRing;
        io.first = static_cast<std::uint32_t>(b);
        io.count = static_cast<std::uint32_t>(n);
        int rc = jnWriteIo(act, &io, b + n >= jc->nBlocks ? 1 : 0, 0);
        if (rc != RTN_OK) return rc;
        b += n;
    }
    return RTN_OK;
}

}  // namespace

int jnStart(db_act* act, const JnStartArgs& a, std::int32_t* actualBlocks) {
    if (act == nullptr || !dbMainValid(act->dbm)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    dbMain* dbm = act->dbm;
    if (a.nFiles < 1 || a.nFiles > JN_MAX_FILES || a.names == nullptr || a.blocksPerFile <= JN_RESERVED_BLOCKS ||
        a.blocksPerFile > static_cast<std::int32_t>(JN_BLOCK_MASK) || a.ringBlocks < 1)
        return ENG_ERR2(act, ERR_ENG_INTNL, a.nFiles, a.blocksPerFile);
    // All files together, without their reserved blocks, must hold at least one full ring. The
    // defaults give 2000 - 12 = 1988 blocks against 256. The product is taken in 64 bits because
    // blocks times files could overflow 32.
    if (static_cast<std::int64_t>(a.blocksPerFile - JN_RESERVED_BLOCKS) * a.nFiles < a.ringBlocks) {
        engSetMsg(act->rb, " %ld", static_cast<long>(a.nFiles * 12 / 8));
        return ENG_ERR2(act, ERR_LOG_PG_G12, a.blocksPerFile, a.ringBlocks);
    }
    // The ring comes from the top of the memory area, 512-aligned.
    std::uintptr_t top = reinterpret_cast<std::uintptr_t>(dbm->dccaLimit) & ~static_cast<std::uintptr_t>(JN_BLOCK - 1);
    std::uintptr_t need = static_cast<std::uintptr_t>(a.ringBlocks) * JN_BLOCK;
    std::uintptr_t low = reinterpret_cast<std::uintptr_t>(dbm->dccaNext);
    // Comparing top with low first keeps the unsigned subtraction from wrapping round when the
    // rounded-down top already lies below the free space. The default ring needs 256 * 512 =
    // 131072 bytes.
    if (top < low || top - low < need) return ENG_ERR1(act, ERR_EXC_SHM, static_cast<std::int32_t>(need));
    unsigned char* ring = reinterpret_cast<unsigned char*>(top - need);

    void* mem = nullptr;
    int rc = utcbAlloc(act, sizeof(JournalControl), &mem);
    if (rc != RTN_OK) return rc;
    JournalControl* jc = static_cast<JournalControl*>(mem);
    std::memset(jc, 0, sizeof *jc);
    void* txMem = nullptr;
    void* stsMem = nullptr;
    void* rdMem = nullptr;
    if ((rc = utcbAlloc(act, sizeof(JournalTxEntry) * JN_MAX_SLOTS, &txMem)) != RTN_OK) return rc;
    if ((rc = utcbAlloc(act, JN_STS_BLOCKS * JN_BLOCK, &stsMem)) != RTN_OK) return rc;
    if ((rc = utcbAlloc(act, JN_BLOCK, &rdMem)) != RTN_OK) return rc;
    dbm->dccaLimit = ring;

    jc->mark = JN_CTL_MARK;
    jc->nFiles = a.nFiles;
    jc->nBlocks = a.blocksPerFile;
    // The position starts on block 11 of file 0, the last reserved one, just before the first
    // usable block 12. With curClosed set and curRing on the last slot, no journal block counts as
    // open yet.
    jc->cur = jnMakeAddr(0, JN_RESERVED_BLOCKS - 1);
    jc->tx = static_cast<JournalTxEntry*>(txMem);
    std::memset(jc->tx, 0, sizeof(JournalTxEntry) * JN_MAX_SLOTS);
    jc->stsBuf = static_cast<unsigned char*>(stsMem);
    std::memset(jc->stsBuf, 0, JN_STS_BLOCKS * JN_BLOCK);
    jc->ringStart = ring;
    jc->ringEnd = ring + need;
    jc->nRing = a.ringBlocks;
    jc->curClosed = 1;
    jc->curRing = a.ringBlocks - 1;
    jc->pending = 0;
    jc->emptySlots = a.ringBlocks;
    jc->readIo = JnIo{0, 0, 0, 1, static_cast<unsigned char*>(rdMem)};
    jc->stsIo = JnIo{0, 0, JN_STS_BLOCKS, JN_STS_BLOCKS, jc->stsBuf};
    jc->dataIo = JnIo{};
    // No file index is negative, so this value matches none of the files.
    jc->readFile = -2;
    jc->gcChk = a.gcChk;
    jc->gcMxt = a.gcMxt;
    jc->gcRat = a.gcRat;
    jc->gcWtm = a.gcWtm;
    jc->gcMxw = a.gcMxw;
    Serial now = utClockSerial();
    jc->gcSec = now.w0;
    jc->gcUsec = now.w1 >> 12;
    jc->forcs = a.forcs ? 1 : 0;
    jc->fullThreshold = a.fullThreshold;
    jc->spare.fd = PL_NO_FILE;
    // A zeroed descriptor would read as the valid descriptor 0. The clean-up at the end hands
    // every configured file to jnCloseFile, also those the loop below never reached, so each must
    // be marked as not open first.
    for (JnFile& f : jc->files) f.fd = PL_NO_FILE;
    // Journal stamps must read as drawn from a clock, whatever the counter
    // held before.
    if (!utSerialValid(dbm->serial)) utTouchSerial(act, &dbm->serial);
    utNextSerial(act, &jc->stamp, &dbm->serial);
    // Attached before the first file is opened, because other journal code finds the control
    // through the database (jnCtl). A start that fails detaches it again below.
    jnSetCtl(dbm, jc);

    for (int i = 0; i < a.nFiles; ++i) {
        char name[JN_NAME_MAX + 1] = {};
        // A name may fill all 80 bytes without a NUL. strnlen stops at the area's end, and the
        // extra zeroed byte of the buffer ends the string.
        std::memcpy(name, a.names[i], strnlen(a.names[i], JN_NAME_MAX));
        rc = jnOpenFile(act, &jc->files[i], i, name, a.format);
        if (rc != RTN_OK) break;
        if (!a.format) {
            std::int64_t size = 0;
            int e = plFileSize(jc->files[i].fd, &size);
            // The division drops a partial block at the end: 1024100 bytes count as 2000 blocks.
            // When the size cannot be read, -1 stands in for it and ends as a mismatch too, since
            // the configured size is positive.
            std::int64_t blocks = e == 0 ? size / JN_BLOCK : -1;
            if (blocks != a.blocksPerFile) {
                if (actualBlocks != nullptr) *actualBlocks = static_cast<std::int32_t>(blocks);
                engSetMsg(act->rb, "physical file size = %ld, setting in qvconfig.ini= %ld", static_cast<long>(blocks),
                          static_cast<long>(a.blocksPerFile));
                rc = ENG_ERR1(act, ERR_JN_SZ_MISMATCH_PHY, static_cast<std::int32_t>(blocks));
                break;
            }
        }
    }
    jc->freeBlocks = jnUsable(jc) - 1;
    if (rc == RTN_OK && a.format) {
        for (int i = 0; i < a.nFiles && rc == RTN_OK; ++i) rc = formatFile(act, jc, i);
        // The ring is left zeroed over its whole length before normal use.
        std::memset(jc->ringStart, 0, need);
    } else if (rc == RTN_OK && (act->mode & ACT_ROLLOVER) != 0) {
        int undone = 0;
        std::int32_t bkid = 0;
        rc = jnRollover(act, a.rollTime, &undone, a.rollMode, a.rollNames, a.rollCount, &bkid);
        // The results are handed on whatever the return code is, so a caller also gets them with a
        // warning.
        if (a.undone != nullptr) *a.undone = undone;
        if (a.rollBackupId != nullptr) *a.rollBackupId = bkid;
    } else if (rc == RTN_OK) {
        int undone = 0, limitInForce = 0;
        rc = jnRecover(act, a.rollTime, &undone, &limitInForce);
        if (a.undone != nullptr) *a.undone = undone;
    }
    // Codes from 1 to 99 are warnings and leave the journal attached: 53 asks for more saved files
    // and needs the open journal, while 1301 closes everything. Results of the closing are dropped
    // so that the first error reaches the caller.
    if (rc >= 100 || rc < 0) {
        for (int i = 0; i < a.nFiles; ++i) jnCloseFile(act, &jc->files[i]);
        jnSetCtl(dbm, nullptr);
        jc->mark = 0;
    }
    return rc;
}

// Without an attached journal there is nothing to do, so a second call does no harm. A failed
// close does not stop the others; the highest code seen is returned.
int jnStop(db_act* act) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return RTN_OK;
    int rc = RTN_OK;
    for (int i = 0; i < jc->nFiles; ++i) {
        int r = jnCloseFile(act, &jc->files[i]);
        if (r > rc) rc = r;
    }
    int r = jnCloseFile(act, &jc->spare);
    if (r > rc) rc = r;
    jnSetCtl(act->dbm, nullptr);
    jc->mark = 0;
    return rc;
}
