// Builders of the scan, row, sort and long-value requests.
#include <cstdlib>
#include <cstring>

#include "sql/sv/svciint.h"

namespace {

// Turns typed arguments into fields of the request block, sends the block through ciCall and
// returns rb->status. A builder usually starts with ciBegin, which waits for an idle block and
// clears the argument fields, so an argument left out reaches the engine as null with size 0;
// ciMarkScan alone skips that. putRows derives the row sizes, and scan opening, reading and
// fetching borrow a CiScratch directory when the caller gave none. That area lives until the
// builder returns, so ciCallForgetting takes its pointer out of the block first. Results are
// copied to the caller after the call, many of them only when the status is low enough.
bool upTo99(const RB* rb) { return rb->status <= 99; }
// Open and fetch use this wider limit, so a status from 100 to 9999 still hands out the scan id
// and the row count, which upTo99 would withhold.
bool below10000(const RB* rb) { return rb->status < 10000; }

// The row arguments and their sizes: projection 2 x nCol, directories
// 2 x rows x nCol, OIDs 8 x rows; each only when its pointer is given.
// -1 when a size does not fit.
int putRows(RB* rb, void* pPr, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t rows,
            std::int32_t nCol) {
    // The record area and its size are stored as given, even when null; only the three derived
    // sizes below are computed here.
    rb->pRec = pRec;
    rb->szRec = szRec;
    if (pPr != nullptr) {
        // Two bytes per column: nCol 5 gives 10. A negative nCol makes ciSize return -1, and the
        // caller then refuses the request.
        const std::int64_t n = ciSize(2, nCol);
        if (n < 0) return -1;
        rb->pPr = pPr;
        rb->szPr = static_cast<std::int32_t>(n);
    }
    if (pDh != nullptr) {
        // Ten rows of 5 columns give 100 bytes. Zero rows or columns give size 0, which is
        // accepted.
        const std::int64_t n = ciSize(2, rows, nCol);
        if (n < 0) return -1;
        rb->pDh = pDh;
        rb->szDh = static_cast<std::int32_t>(n);
    }
    if (pOid != nullptr) {
        // Up to 268435455 rows fit (2147483640 bytes); one more passes INT32_MAX and is refused.
        const std::int64_t n = ciSize(8, rows);
        if (n < 0) return -1;
        rb->pOid = pOid;
        rb->szOid = static_cast<std::int32_t>(n);
    }
    return 0;
}

// The column directories of rows x nCol when the caller gave none.
int scratchRows(RB* rb, CiScratch* s, std::int32_t rows, std::int32_t nCol) {
    // Callers come here only with rows and nCol above 0, so n is at least 2; CiScratch::take
    // refuses a size of 0.
    const std::int64_t n = ciSize(2, rows, nCol);
    if (n < 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    // ciScratchDirectory has already put its code into the status and, on success, the area into
    // rb->pDh, so only the size is left to set.
    if (ciScratchDirectory(rb, s, n) != 0) return rb->status;
    rb->szDh = static_cast<std::int32_t>(n);
    return 0;
}

// Common body of ciFetch and ciFetchEx. Here iRec is used as the row count without dropping a
// sign, unlike in ciOpenScan: a negative iRec gets no scratch directory, and with a directory or
// OID area given it is refused.
int fetch(RB* rb, std::int32_t scanId, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec,
          std::int32_t nCol, void* pPr, std::int32_t iWord2, std::int32_t iWord3, std::int32_t* outNDone) {
    ciBegin(rb, 41);
    rb->scanId = scanId;
    rb->iRec = iRec;
    rb->nCol = nCol;
    rb->iWord2 = iWord2;
    rb->iWord3 = iWord3;
    // ciBegin does not reset nDone; without this the count of an earlier request could be handed
    // out.
    rb->nDone = 0;
    // putRows may have filled some fields before it gave up. The engine is not called then, and
    // the next ciBegin clears them.
    if (putRows(rb, pPr, pDh, pOid, pRec, szRec, iRec, nCol) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    // Declared at function level so that the area outlives the engine call and is released on each
    // return.
    CiScratch s;
    if (pDh == nullptr && iRec > 0 && nCol > 0 && scratchRows(rb, &s, iRec, nCol) != 0) return rb->status;
    // s.get() is null when the caller brought its own directory; the call then leaves the block's
    // pointers alone.
    ciCallForgetting(rb, s.get());
    if (below10000(rb)) ciOut(outNDone, rb->nDone);
    return rb->status;
}

}  // namespace

// Opens a scan and can fetch the first rows in the same request. A null pDh means the caller gets
// no directory back: the scratch one is discarded on return.
int ciOpenScan(RB* rb, std::int16_t iWord2, const CiTableId* tableId, const OID* keyOid, void* pPr, void* pDh,
               void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec, std::int32_t nCol, void* pAux,
               std::int32_t szAux, void* pPred, std::int32_t szPred, std::int32_t iWord1, std::int32_t* outScanId,
               std::int32_t* outNDone) {
    ciBegin(rb, RQ_SCAN_OPEN);
    rb->iWord2 = iWord2;
    ciPutTable(rb, tableId);
    // A null keyOid writes nothing, and ciBegin does not clear oidAux, so the field keeps its
    // former value.
    ciPutOid(&rb->oidAux, keyOid);
    rb->iWord3 = 0;
    const std::int32_t rows = iRec < 0 ? -iRec : iRec;   // -1 asks for one row
    // The engine sees the sign, while the sizes use rows: iRec -1 with nCol 3 sends -1 and a
    // directory of 2 x 1 x 3 = 6 bytes.
    rb->iRec = iRec;
    rb->nCol = nCol;
    if (putRows(rb, pPr, pDh, pOid, pRec, szRec, rows, nCol) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    if (pAux != nullptr) {
        rb->pCol = pAux;
        // The size is the caller's own here; ciInsertRow and ciUpdateRow put nCol in this field
        // instead.
        rb->szCol = szAux;
    }
    rb->pPred = pPred;
    rb->szPred = szPred;
    rb->iWord1 = iWord1;
    rb->nDone = 0;
    CiScratch s;
    // With no rows or no columns asked for, no directory is made and the scan opens with a null
    // one.
    if (pDh == nullptr && rows > 0 && nCol > 0 && scratchRows(rb, &s, rows, nCol) != 0) return rb->status;
    ciCallForgetting(rb, s.get());
    if (below10000(rb)) {
        ciOut(outScanId, rb->scanId);
        ciOut(outNDone, rb->nDone);
    }
    return rb->status;
}

// Sizes its areas from the absolute value of iRec as ciOpenScan does, but has no row count to
// return: the outcome is the status and whatever lies in the caller's areas.
int ciReadByOid(RB* rb, const CiTableId* tableId, void* pPr, void* pDh, void* pOid, void* pRec, std::int32_t szRec,
                std::int32_t iRec, std::int32_t nCol, void* pAux, std::int32_t szAux, std::int32_t iWord2) {
    ciBegin(rb, 39);
    ciPutTable(rb, tableId);
    const std::int32_t rows = iRec < 0 ? -iRec : iRec;
    rb->iRec = iRec;
    rb->nCol = nCol;
    if (putRows(rb, pPr, pDh, pOid, pRec, szRec, rows, nCol) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = szAux;
    }
    rb->iWord2 = iWord2;
    CiScratch s;
    if (pDh == nullptr && rows > 0 && nCol > 0 && scratchRows(rb, &s, rows, nCol) != 0) return rb->status;
    ciCallForgetting(rb, s.get());
    return rb->status;
}

int ciFetch(RB* rb, std::int32_t scanId, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec,
            std::int32_t nCol, void* pPr, std::int32_t* outNDone) {
    // The plain fetch is the extended one with both extra words 0.
    return fetch(rb, scanId, pDh, pOid, pRec, szRec, iRec, nCol, pPr, 0, 0, outNDone);
}

int ciFetchEx(RB* rb, std::int32_t scanId, void* pDh, void* pOid, void* pRec, std::int32_t szRec, std::int32_t iRec,
              std::int32_t nCol, void* pPr, std::int32_t iWord2, std::int32_t iWord3, std::int32_t* outNDone) {
    return fetch(rb, scanId, pDh, pOid, pRec, szRec, iRec, nCol, pPr, iWord2, iWord3, outNDone);
}

int ciCloseScan(RB* rb, std::int32_t scanId) {
    ciBegin(rb, 42);
    rb->scanId = scanId;
    // The return value of ciCall can be dropped: for a wrong mark it also fills the status, which
    // is what the builder returns.
    ciCall(rb);
    return rb->status;
}

// Makes no scratch directory, so a null pDh goes to the engine as null. As iRec is used unchanged,
// a negative one is refused when pDh or pOid is given.
int ciInsertRow(RB* rb, const CiTableId* tableId, const OID* recOid, void* pPr, void* pDh, void* pOid, void* pRec,
                std::int32_t szRec, std::int32_t iRec, std::int32_t nCol, void* pAux, OID* outOid) {
    ciBegin(rb, RQ_INSERT);
    ciPutTable(rb, tableId);
    // oidRec serves both ways: recOid goes in here, and the same field is read for outOid after
    // the call.
    ciPutOid(&rb->oidRec, recOid);
    rb->iRec = iRec;
    rb->nCol = nCol;
    if (putRows(rb, pPr, pDh, pOid, pRec, szRec, iRec, nCol) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    if (pAux != nullptr) {
        rb->pCol = pAux;
        // The column count itself, not doubled as in ciUpdateByScan.
        rb->szCol = nCol;
    }
    ciCall(rb);
    if (upTo99(rb)) ciOut(outOid, rb->oidRec);
    return rb->status;
}

int ciUpdateRow(RB* rb, const CiTableId* tableId, void* pPr, void* pDh, void* pOid, void* pRec, std::int32_t szRec,
                std::int32_t iRec, std::int32_t nCol, void* pAux) {
    ciBegin(rb, RQ_UPDATE);
    ciPutTable(rb, tableId);
    rb->iRec = iRec;
    rb->nCol = nCol;
    if (putRows(rb, pPr, pDh, pOid, pRec, szRec, iRec, nCol) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = nCol;
    }
    ciCall(rb);
    return rb->status;
}

int ciDeleteByOid(RB* rb, const CiTableId* tableId, void* pOid, std::int32_t iRec) {
    ciBegin(rb, RQ_DELETE_OID);
    ciPutTable(rb, tableId);
    rb->iRec = iRec;
    // Only the OID part of putRows applies: three rows give szOid 24, and the other areas stay
    // null.
    if (putRows(rb, nullptr, nullptr, pOid, nullptr, 0, iRec, 0) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    ciCall(rb);
    return rb->status;
}

int ciDeleteByScan(RB* rb, const CiTableId* tableId, const OID* objOid, void* pPred, std::int32_t szPred,
                   std::int32_t iWord1, std::int32_t* outNDone) {
    ciBegin(rb, RQ_DELETE_SCAN);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidAux, objOid);
    rb->pPred = pPred;
    rb->szPred = szPred;
    rb->iWord1 = iWord1;
    rb->nDone = 0;
    ciCall(rb);
    // The count is handed out under the stricter limit here; at a status of 100 or more outNDone
    // stays untouched.
    if (upTo99(rb)) ciOut(outNDone, rb->nDone);
    return rb->status;
}

int ciSort(RB* rb, const OID* tsOid, std::int32_t scanId, std::int32_t iWord2, std::int32_t iWord1,
           std::int32_t szAux, void* pAux, void* pPred, CiTableId* outTableId) {
    ciBegin(rb, 47);
    // oidNew is a byte field, so the 8 bytes of the OID are copied rather than assigned.
    ciPut8(rb->oidNew, tsOid);
    rb->scanId = scanId;
    rb->iWord2 = iWord2;
    rb->iWord1 = iWord1;
    rb->pCol = pAux;
    rb->szCol = szAux;
    // No size goes with this pointer; szPred stays 0 from ciBegin.
    rb->pPred = pPred;
    rb->iRec = 0;
    ciCall(rb);
    // The resulting table id is read from oidTb and verTb, the fields that ciPutTable fills as
    // input in other builders.
    if (upTo99(rb)) ciGetTable(rb, outTableId);
    return rb->status;
}

int ciUpdateByScan(RB* rb, const CiTableId* tableId, const OID* objOid, void* pPr, void* pDh, void* pRec,
                   std::int32_t szRec, std::int32_t nCol, void* pAux, void* pPred, std::int32_t szPred,
                   std::int32_t iWord1, std::int32_t iWord2, std::int32_t* outNDone, void* pCons, std::int32_t szCons) {
    ciBegin(rb, RQ_UPDATE_SCAN);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidAux, objOid);
    // One size serves projection, directory and pAux: nCol 4 gives 8 bytes for each. It is checked
    // before the first area pointer is stored.
    const std::int64_t n = ciSize(2, nCol);
    if (n < 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    const auto sz = static_cast<std::int32_t>(n);
    if (pPr != nullptr) {
        rb->pPr = pPr;
        rb->szPr = sz;
    }
    if (pDh != nullptr) {
        rb->pDh = pDh;
        rb->szDh = sz;
    }
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = sz;
    }
    rb->pRec = pRec;
    rb->szRec = szRec;
    rb->nCol = nCol;
    rb->pPred = pPred;
    rb->szPred = szPred;
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    // Fixed at one row, which matches the directory size of 2 x nCol above.
    rb->iRec = 1;
    rb->nDone = 0;
    if (pCons != nullptr) {
        // pCons travels in the OID pair, so that pair cannot carry OIDs in this request.
        rb->pOid = pCons;
        rb->szOid = szCons;
    }
    ciCall(rb);
    if (upTo99(rb)) ciOut(outNDone, rb->nDone);
    return rb->status;
}

// Sets the code directly instead of using ciBegin: it neither waits for an idle block nor clears
// the argument fields, which go along as the previous request left them.
int ciMarkScan(RB* rb, std::int32_t scanId, std::int32_t iWord2) {
    rb->code = 58;
    rb->scanId = scanId;
    rb->iWord2 = iWord2;
    ciCall(rb);
    return rb->status;
}

int ciGetBb(RB* rb, const CiTableId* tableId, const OID* blobId, std::int32_t iWord2, std::int32_t* outNGot,
            std::int32_t szRec, void* pRec, std::int16_t iWord1, std::int32_t* inoutHandle, std::int32_t* outIWord1) {
    ciBegin(rb, 48);
    if (tableId != nullptr) rb->oidTb = tableId->oid;   // the table's OID alone
    ciPutOid(&rb->oidRec, blobId);
    rb->iWord2 = iWord2;
    rb->szRec = szRec;
    rb->pRec = pRec;
    rb->iWord1 = iWord1;
    // The handle goes in and comes back through iWord3; a null pointer sends 0.
    rb->iWord3 = inoutHandle != nullptr ? *inoutHandle : 0;
    ciCall(rb);
    // Handed out whatever the status is. ciBegin cleared szUsed, so it reads 0 if the engine set
    // nothing.
    ciOut(outNGot, rb->szUsed);
    ciOut(outIWord1, rb->iWord1);
    // On a status of 100 or more the caller keeps its old handle.
    if (upTo99(rb)) ciOut(inoutHandle, rb->iWord3);
    return rb->status;
}

int ciPutBb(RB* rb, const CiTableId* tableId, OID* inoutBlobId, std::int32_t szRec, void* pRec, std::int16_t iWord1,
            std::int32_t* inoutIWord2) {
    ciBegin(rb, 49);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidRec, inoutBlobId);
    rb->szRec = szRec;
    rb->pRec = pRec;
    rb->iWord1 = iWord1;
    rb->iWord2 = inoutIWord2 != nullptr ? *inoutIWord2 : 0;
    ciCall(rb);
    // Written back on failure too. oidRec was filled from the same variable, so the caller gets
    // its own value back unless the engine changed it.
    ciOut(inoutBlobId, rb->oidRec);
    if (upTo99(rb)) ciOut(inoutIWord2, rb->iWord2);
    return rb->status;
}

int ciDeleteBb(RB* rb, const CiTableId* tableId, const OID* blobId) {
    ciBegin(rb, 50);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidRec, blobId);
    ciCall(rb);
    return rb->status;
}

int ciAppendBb(RB* rb, const CiTableId* tableId, OID* inoutBlobId, std::int16_t iWord1, std::int32_t szRec,
               void* pRec, std::int32_t* outLength, std::int32_t* inoutIWord2) {
    ciBegin(rb, 51);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidRec, inoutBlobId);
    rb->iWord1 = iWord1;
    rb->szRec = szRec;
    rb->pRec = pRec;
    rb->iWord2 = inoutIWord2 != nullptr ? *inoutIWord2 : 0;
    ciCall(rb);
    ciOut(inoutBlobId, rb->oidRec);
    // The length comes back in errLine, whatever the status, so that field must be read before the
    // block is used again.
    ciOut(outLength, rb->errLine);
    if (upTo99(rb)) ciOut(inoutIWord2, rb->iWord2);
    return rb->status;
}

// Names no table: only the long value's id, the two words and the handle are set, and oidTb keeps
// its former value.
int ciSeekBb(RB* rb, const OID* blobId, std::int32_t iWord2, std::int16_t iWord1, std::int32_t* inoutHandle) {
    ciBegin(rb, 52);
    ciPutOid(&rb->oidRec, blobId);
    rb->iWord2 = iWord2;
    rb->iWord1 = iWord1;
    rb->iWord3 = inoutHandle != nullptr ? *inoutHandle : 0;
    ciCall(rb);
    if (upTo99(rb)) ciOut(inoutHandle, rb->iWord3);
    return rb->status;
}

int ciAddRefBb(RB* rb, const CiTableId* tableId, const OID* blobId) {
    ciBegin(rb, 53);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidRec, blobId);
    ciCall(rb);
    return rb->status;
}

int ciCopyBb(RB* rb, const CiTableId* tableId, const OID* blobId, OID* outNewId) {
    ciBegin(rb, 54);
    ciPutTable(rb, tableId);
    ciPutOid(&rb->oidRec, blobId);
    // Cleared first because outNewId is written whatever the status: if the engine stores no new
    // id, the caller receives a zero OID and not a leftover.
    rb->oidAux = OID{};
    ciCall(rb);
    ciOut(outNewId, rb->oidAux);
    return rb->status;
}

int ciFreeBbCb(RB* rb, std::int32_t iWord1, std::int16_t iWord2) {
    ciBegin(rb, 55);
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    ciCall(rb);
    return rb->status;
}

int ciRenameFileObj(RB* rb, const char* name1, const char* name2) {
    ciBegin(rb, 56);
    if (name1 != nullptr) {
        rb->pCol = const_cast<char*>(name1);
        // The size counts the closing zero byte: "ab" gives 3. The engine gets the caller's own
        // string, which must stay valid during the call.
        rb->szCol = static_cast<std::int32_t>(std::strlen(name1)) + 1;
    }
    if (name2 != nullptr) {
        rb->pRec = const_cast<char*>(name2);
        rb->szRec = static_cast<std::int32_t>(std::strlen(name2)) + 1;
    }
    ciCall(rb);
    return rb->status;
}
