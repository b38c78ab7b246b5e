/*
 * Answers the blob requests 48 to 56 and plugs the blob code into the engine. Most handlers check
 * the id and the numbers in the request block, then pick the huge, small or file store by bbKind;
 * results go back into the same block, where one word may carry an input before the call and an
 * output after it. Separate readers let the predicate matcher fetch a stored value in pieces.
 * bbInstall connects it all: handlers, readers and the transaction hook that frees the blob state.
 */
#include "eng/blob/dbblob.h"

#include <cstring>

#include "eng/blob/bb.h"
#include "eng/blob/bbfo.h"
#include "eng/blob/bbfoorph.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/blob/bbsml.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtab.h"
#include "eng/engut/engerr.h"
#include "eng/engut/utpdeng.h"
#include "eng/tran/tranops.h"
#include "ut/src/uterrno.h"

namespace {

int checkId(db_act* act, const BlobId& id) {
    return bbIdValid(id) ? RTN_OK : ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
}

// The request's tolerant-read mark, removed when the request ends.
struct TolerantMark {
    db_act* act;
    bool set = false;
    TolerantMark(db_act* a, bool on) : act(a) {
        // Only the object that switched the bit on switches it off again; one made while the bit
        // is already set leaves it alone, so an outer tolerant read keeps its mode.
        if (on && !(a->mode & ACT_TOLERANT)) {
            a->mode |= ACT_TOLERANT;
            set = true;
        }
    }
    // As a destructor this runs on each way out of dbBlobGet, so an early return cannot leave
    // later requests tolerant.
    ~TolerantMark() {
        if (set) act->mode &= static_cast<std::uint8_t>(~ACT_TOLERANT);
    }
};

// The connection's isolation byte at its dirty-read value makes every blob
// read of the connection tolerant, as it makes its scans read dirty.
bool conReadsDirty(const db_act* act) { return act->con != nullptr && act->con->isolation == BB_ISO_DIRTY; }

unsigned char* bytesOf(RB* rb) { return static_cast<unsigned char*>(rb->pRec); }

int moreBytes(db_act* act, RB* rb) {
    // A length that promises bytes needs them.
    if (rb->szRec > 0 && rb->pRec == nullptr) return ENG_ERR1(act, ERR_BLOB_INV_BUF_SIZE, rb->szRec);
    return RTN_OK;
}

// Copies a path argument of request 56 into a zeroed 80-byte area; a path
// whose length with its NUL passes 80 bytes is refused.
int pathArg(db_act* act, const void* p, std::int32_t sz, char out[BB_FO_NAME]) {
    std::memset(out, 0, BB_FO_NAME);
    if (p == nullptr || sz <= 0) return ENG_ERRL(act, ERR_FO_INV_PATH);
    const char* s = static_cast<const char*>(p);
    // strnlen stays within sz, so an argument without a NUL is not read past its length. 79
    // characters are the longest that pass: the zeroed area supplies the NUL in byte 80.
    const std::size_t n = strnlen(s, static_cast<std::size_t>(sz));
    if (n == 0) return ENG_ERRL(act, ERR_FO_INV_PATH);
    if (n >= BB_FO_NAME) {
        engSetMsg(act->rb, ": %.60s...", s);
        return ENG_ERR1(act, ERR_FO_NAME_TOO_LONG, static_cast<std::int32_t>(n));
    }
    std::memcpy(out, s, n);
    return RTN_OK;
}

int releaseBlobs(db_act* act, tran* t) { return bbReleaseTxn(act, t); }

// The predicate matcher reads a stored value piece by piece through one
// read block of the transaction, kept between its pieces.
int matchCtl(db_act* act, std::int32_t** out) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc == RTN_OK) *out = &x->matchCtl;
    return rc;
}

int readHuge(db_act* act, const unsigned char* blobId, std::int64_t offset, char* buf, int cap, int* got) {
    *got = 0;
    std::int32_t* ctl = nullptr;
    int rc = matchCtl(act, &ctl);
    if (rc != RTN_OK) return rc;
    // Offsets come as 64 bits but the store takes 32, so anything past 0x7FFFFFFF is refused
    // before the cast could change it.
    if (offset < 0 || offset > 0x7FFFFFFF) return ENG_ERR1(act, ERR_BLOB_INV_POS, -1);
    std::int32_t n = 0, avail = 0;
    rc = bbGetHuge(act, oidDecode(blobId), BB_SEEK_SET, static_cast<std::int32_t>(offset), cap,
                   reinterpret_cast<unsigned char*>(buf), &n, ctl, &avail);
    *got = n;
    return rc;
}

// Needs no control block: a small value lies in one record, and each piece is read from it afresh.
int readSmall(db_act* act, const unsigned char* blobId, std::int64_t offset, char* buf, int cap, int* got) {
    *got = 0;
    if (offset < 0 || offset > 0x7FFFFFFF) return ENG_ERR1(act, ERR_BLOB_INV_POS, -1);
    std::int32_t n = 0, avail = 0;
    int rc = bbGetSml(act, oidDecode(blobId), static_cast<std::int32_t>(offset), cap,
                      reinterpret_cast<unsigned char*>(buf), &n, &avail);
    *got = n;
    return rc;
}

int readFile(db_act* act, const unsigned char* blobId, std::int64_t offset, char* buf, int cap, int* got) {
    *got = 0;
    std::int32_t* ctl = nullptr;
    int rc = matchCtl(act, &ctl);
    if (rc != RTN_OK) return rc;
    if (offset < 0 || offset > 0x7FFFFFFF) return ENG_ERR1(act, ERR_BLOB_INV_POS, -1);
    std::int32_t n = 0, avail = 0;
    rc = bbGetFIL(act, oidDecode(blobId), 0, static_cast<std::int32_t>(offset), cap,
                  reinterpret_cast<unsigned char*>(buf), &n, ctl, &avail);
    *got = n;
    return rc;
}

const UtpdBlobReaders kReaders = {readHuge, readSmall, readFile};

TranOps g_tranOps{};

}  // namespace

int dbBlobGet(db_act* act) {
    RB* rb = act->rb;
    const BlobId id = rb->oidRec;
    // Zeroed before the first check, so a refused request does not show a byte count left from an
    // earlier one.
    rb->szUsed = 0;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    if (rb->szRec < 0) return ENG_ERR1(act, ERR_BLOB_INV_BUF_SIZE, rb->szRec);
    if (rb->iWord3 < 0) return ENG_ERR1(act, ERR_BLOB_INV_ID, rb->iWord3);
    rc = moreBytes(act, rb);
    if (rc != RTN_OK) return rc;
    const std::int32_t option = rb->iWord1;
    TolerantMark tm(act, (option & BB_GET_TOLERANT) != 0 || conReadsDirty(act));
    std::int32_t n = 0, avail = 0;
    switch (bbKind(id)) {
    case BB_HUGE:
        // The tolerant bit has become a mode by now and is taken out of the option: 0x801 reaches
        // the store as 1.
        rc = bbGetHuge(act, id, option & 0xFFFF & ~BB_GET_TOLERANT, rb->iWord2, rb->szRec, bytesOf(rb), &n, &rb->iWord3,
                       &avail);
        break;
    case BB_SMALL: rc = bbGetSml(act, id, rb->iWord2, rb->szRec, bytesOf(rb), &n, &avail); break;
    case BB_FILE:
        // A name request has no rest to report, so iWord1 keeps the caller's option; a read of the
        // file's bytes puts avail there.
        if ((option & 0xFFFF & ~BB_GET_TOLERANT) == BB_GET_NAME) {
            rc = bbGetFName(act, id, rb->szRec, static_cast<char*>(rb->pRec), &n);
        } else {
            rc = bbGetFIL(act, id, option & 0xFFFF & ~BB_GET_TOLERANT, rb->iWord2, rb->szRec, bytesOf(rb), &n,
                          &rb->iWord3, &avail);
            rb->iWord1 = avail;
        }
        rb->szUsed = n;
        return rc;
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
    rb->szUsed = n;
    rb->iWord1 = avail;
    return rc;
}

int dbBlobPut(db_act* act) {
    RB* rb = act->rb;
    const std::int32_t flags = rb->iWord1 & 0xFFFF;
    // At least one piece or link flag is required. BB_PIECE_FILE alone is not enough: it picks the
    // store but does not say which piece this is.
    if (!(flags & (BB_PIECE_FIRST | BB_PIECE_NEXT | BB_PIECE_LAST | BB_PIECE_LINK)))
        return ENG_ERR1(act, ERR_BLOB_INV_OPT, flags);
    int rc = RTN_OK;
    // A first piece or a link starts a new value, so oidRec need not hold an id yet; a later piece
    // must name the value it continues.
    if (!(flags & (BB_PIECE_FIRST | BB_PIECE_LINK))) rc = checkId(act, rb->oidRec);
    if (rc != RTN_OK) return rc;
    if (rb->szRec < 0) return ENG_ERR1(act, ERR_BLOB_INV_BUF_SIZE, rb->szRec);
    if (rb->iWord2 < 0) return ENG_ERR1(act, ERR_BLOB_INV_ID, rb->iWord2);
    rc = moreBytes(act, rb);
    if (rc != RTN_OK) return rc;
    BlobId id = rb->oidRec;
    std::int32_t total = 0;
    // The order matters: link and file flags win over size. Of the rest, only a value that comes
    // whole with at most 3950 bytes goes small. 3951 bytes go huge, and so do 100 bytes flagged as
    // first but not last, since more may follow.
    if (flags & BB_PIECE_LINK) {
        rc = bbLinkFil(act, &id, rb->szRec, static_cast<const char*>(rb->pRec), &rb->iWord2);
    } else if (flags & BB_PIECE_FILE) {
        rc = bbPutFil(act, &id, flags, rb->szRec, bytesOf(rb), &total, &rb->iWord2);
    } else if ((flags & BB_PIECE_FIRST) && (flags & BB_PIECE_LAST) && rb->szRec <= BB_SML_PUT_MAX) {
        rc = bbPutSml(act, &id, rb->szRec, bytesOf(rb), &total, &rb->iWord2);
    } else {
        rc = bbPutHuge(act, &id, flags, rb->szRec, bytesOf(rb), &total, &rb->iWord2);
    }
    rb->oidRec = id;
    // Codes below 100 are success or a warning; errLine then carries the total the store reported,
    // which stays 0 for a link.
    if (rc < 100) rb->errLine = total;
    return rc;
}

int dbBlobDelete(db_act* act) {
    const BlobId id = act->rb->oidRec;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    switch (bbKind(id)) {
    case BB_HUGE: return bbDelHug(act, id);
    case BB_SMALL: return bbDelSml(act, id);
    case BB_FILE: return bbDropFo(act, id);
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
}

int dbBlobAppend(db_act* act) {
    RB* rb = act->rb;
    BlobId id = rb->oidRec;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    if (rb->szRec < 0) return ENG_ERR1(act, ERR_BLOB_INV_BUF_SIZE, rb->szRec);
    if (rb->iWord2 < 0) return ENG_ERR1(act, ERR_BLOB_INV_ID, rb->iWord2);
    rc = moreBytes(act, rb);
    if (rc != RTN_OK) return rc;
    const std::int32_t flags = rb->iWord1 & 0xFFFF;
    std::int32_t total = 0;
    switch (bbKind(id)) {
    case BB_HUGE: rc = bbApdHug(act, &id, flags, rb->szRec, bytesOf(rb), &total, &rb->iWord2); break;
    case BB_SMALL: rc = bbApdSml(act, &id, flags, rb->szRec, bytesOf(rb), &total, &rb->iWord2); break;
    case BB_FILE: rc = bbApdFil(act, &id, flags, rb->szRec, bytesOf(rb), &total, &rb->iWord2); break;
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
    // An append may answer with another id, as when a small value turns huge or a shared one is
    // copied, so the caller has to keep the id it gets back.
    rb->oidRec = id;
    if (rc < 100) rb->errLine = total;
    return rc;
}

int dbBlobSeek(db_act* act) {
    RB* rb = act->rb;
    const BlobId id = rb->oidRec;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    if (rb->iWord3 < 0) return ENG_ERR1(act, ERR_BLOB_INV_ID, rb->iWord3);
    // Only a huge value has something to open ahead of reading; small values and files answer
    // success and leave iWord3 as it came.
    switch (bbKind(id)) {
    case BB_HUGE: return bbSeekOpen(act, id, rb->iWord1, rb->iWord2 & 0xFF, &rb->iWord3);
    case BB_SMALL:
    case BB_FILE: return RTN_OK;
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
}

int dbBlobAddRef(db_act* act) {
    const BlobId id = act->rb->oidRec;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    switch (bbKind(id)) {
    case BB_HUGE: return bbAddRefHuge(act, id);
    case BB_SMALL: return bbAddRefSml(act, id);
    case BB_FILE: return bbAddRefFo(act, id);
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
}

int dbBlobCopy(db_act* act) {
    RB* rb = act->rb;
    const BlobId id = rb->oidRec;
    int rc = checkId(act, id);
    if (rc != RTN_OK) return rc;
    BlobId out{};
    switch (bbKind(id)) {
    case BB_HUGE: rc = bbCopyHuge(act, id, &out); break;
    case BB_SMALL: rc = bbCopySml(act, id, &out); break;
    case BB_FILE: return RTN_OK;
    default: return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    }
    // The source id stays in oidRec. The new id goes to oidAux, for huge and small values only,
    // and an error leaves oidAux untouched.
    if (rc < 100) rb->oidAux = out;
    return rc;
}

int dbBlobClose(db_act* act) {
    RB* rb = act->rb;
    // Elsewhere 0 asks for a new id, but a close needs an existing one to act on.
    if (rb->iWord1 < 1) return ENG_ERR1(act, ERR_BLOB_INV_ID, rb->iWord1);
    const int type = rb->iWord2 & 0xFFFF;
    // Keep and discard take the put id of a write; the read type takes the control id of a single
    // block.
    switch (type) {
    case BB_CLOSE_KEEP: return bbGroupKeep(act, rb->iWord1);
    case BB_CLOSE_DISCARD: return bbGroupDiscard(act, rb->iWord1);
    case BB_CLOSE_READ: return bbClearId(act, rb->iWord1);
    default: return ENG_ERR1(act, ERR_BLOB_INV_OPT, type);
    }
}

int dbBlobRenameFo(db_act* act) {
    RB* rb = act->rb;
    char oldName[BB_FO_NAME], newName[BB_FO_NAME];
    // Both paths are copied and checked before the move starts, so a bad new name is refused with
    // the file still under its old one.
    int rc = pathArg(act, rb->pCol, rb->szCol, oldName);
    if (rc == RTN_OK) rc = pathArg(act, rb->pRec, rb->szRec, newName);
    if (rc != RTN_OK) return rc;
    return bbMoveFo(act, oldName, newName);
}

void bbInstall() {
    // The current table is copied first so that the other hooks stay in force; only releaseBlobs
    // is replaced. The copy has static storage because its address is handed over.
    g_tranOps = *tranOps();
    g_tranOps.releaseBlobs = releaseBlobs;
    tranSetOps(&g_tranOps);
    utpdSetBlobReaders(&kReaders);
    // The position gives the request code: entry i serves RQ_BLOB_GET + i, so get is 48 and rename
    // is 56. A new handler has to go in at its code's place, with the loop's count raised to
    // match.
    const DbActHandler handlers[] = {dbBlobGet,    dbBlobPut,  dbBlobDelete, dbBlobAppend,  dbBlobSeek,
                                     dbBlobAddRef, dbBlobCopy, dbBlobClose,  dbBlobRenameFo};
    for (int i = 0; i < 9; ++i) dbSetHandler(RQ_BLOB_GET + i, EngineDispatchEntry{handlers[i], nullptr});
    // Dropping or truncating a table gives up its rows' file-object references.
    dbSetFoDropper(bbDropFo);
    bbFoInstallJournaling();
}
