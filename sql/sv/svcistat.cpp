// Builders of the statistics, consistency-check and option requests, and the
// shell sorts kept with this layer.
#include <cstring>
#include <utility>

#include "sql/sv/svciint.h"

namespace {

// Builds the statistics, space, consistency-check and option requests on the same request block as
// the row builders, and adds two shell sorts that use no block. The statistics and check builders
// test their arguments after ciBegin, so a refusal lands in the status of an idle block and the
// engine is not called. Results come back in the block's general words, which may have carried
// arguments on the way in, and are copied out after the call. Areas owned by a builder go through
// ciCallForgetting, so the block keeps no pointer to them.
bool upTo99(const RB* rb) { return rb->status <= 99; }
// Both ends are allowed: 1 and 100 pass, 0 and 101 do not.
bool badPercent(std::int32_t p) { return p < 1 || p > 100; }

// The consistency checks' projection: the seven words that describe one
// 28-byte finding.
constexpr std::uint16_t kCheckWords[7] = {0x2004, 0x4008, 0x4008, 0x2001, 0x2001, 0x2002, 0x2004};

// Body of both consistency checks, which differ in the request code and in iWord3. A refused
// request leaves outCount untouched.
int check(RB* rb, int code, const CiTableId* tableId, std::int32_t iWord2, void* pRec, std::int32_t szRec,
          std::int32_t iWord1, std::int32_t* outCount, std::int32_t iWord3) {
    ciBegin(rb, code);
    if (pRec == nullptr || szRec <= 0 || tableId == nullptr) return ciRefuse(rb, ERR_CC_INV_PAR);
    CiScratch list;
    if (list.take(sizeof kCheckWords) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    // The block takes a writable pointer, so the constant words are copied into an owned area: 7
    // words of 2 bytes, 14 bytes in all.
    std::memcpy(list.get(), kCheckWords, sizeof kCheckWords);
    ciPutTable(rb, tableId);
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    // Only request 63 sends this word; for 67 the field is not set.
    if (code == 63) rb->iWord3 = iWord3;
    rb->pPr = list.get();
    rb->szPr = sizeof kCheckWords;
    rb->nCol = 7;
    rb->pRec = pRec;
    rb->szRec = szRec;
    // The number of whole findings that fit: with 28-byte findings a 100-byte area takes 3, and
    // one below 28 bytes takes 0.
    rb->iRec = szRec / CI_CHECK_RECORD;
    rb->nDone = 0;
    ciCallForgetting(rb, list.get());
    // Given for each status after the call; nDone was zeroed above, so an untouched count reads 0.
    ciOut(outCount, rb->nDone);
    return rb->status;
}

}  // namespace

// outValues needs room for five values. They are written only when the status is at most 99.
int ciTsSpace(RB* rb, const OID* objOid, std::int32_t* outValues) {
    ciBegin(rb, 59);
    ciPutOid(&rb->oidAux, objOid);
    if (outValues == nullptr) return ciRefuse(rb, ERR_ST_INV_PAR);
    ciCall(rb);
    if (upTo99(rb)) {
        outValues[0] = rb->nCol;
        outValues[1] = rb->iRec;
        outValues[2] = rb->nDone;
        outValues[3] = rb->iWord1;
        outValues[4] = rb->iWord2;
    }
    return rb->status;
}

int ciUpdateTableStats(RB* rb, const CiTableId* tableId, std::int32_t percent, std::int32_t* outValues) {
    ciBegin(rb, 60);
    ciPutTable(rb, tableId);
    // The percentage travels in nCol for this request, but in iWord1 for the index and column
    // statistics.
    rb->nCol = percent;
    // The percentage is judged first: 0 together with a null outValues gives ERR_INV_SAMPLE.
    if (badPercent(percent)) return ciRefuse(rb, ERR_INV_SAMPLE);
    if (outValues == nullptr) return ciRefuse(rb, ERR_ST_INV_PAR);
    ciCall(rb);
    if (upTo99(rb)) {
        outValues[0] = rb->iWord1;
        outValues[1] = rb->iWord2;
        outValues[2] = rb->iWord3;
    }
    return rb->status;
}

int ciUpdateIndexStats(RB* rb, const OID* objOid, std::int32_t percent, std::int32_t buffers,
                       std::int32_t* outValues) {
    ciBegin(rb, 61);
    ciPutOid(&rb->oidAux, objOid);
    rb->iWord1 = percent;
    rb->iWord2 = buffers;
    if (badPercent(percent)) return ciRefuse(rb, ERR_INV_SAMPLE);
    if (buffers < 1) return ciRefuse(rb, ERR_INV_NBUF);
    if (outValues == nullptr) return ciRefuse(rb, ERR_ST_INV_PAR);
    ciCall(rb);
    if (upTo99(rb)) {
        // iWord1 and iWord2 took percent and buffers in and now hold results. outValues needs room
        // for six values.
        outValues[0] = rb->iWord1;
        outValues[1] = rb->iWord2;
        outValues[2] = rb->iWord3;
        outValues[3] = rb->nCol;
        outValues[4] = rb->iRec;
        outValues[5] = rb->nDone;
    }
    return rb->status;
}

int ciUpdateColumnStats(RB* rb, const CiTableId* tableId, std::int32_t percent, std::int32_t count, void* pAux,
                        void* pDh, void* pRec, std::int32_t szRec) {
    ciBegin(rb, 62);
    ciPutTable(rb, tableId);
    rb->iWord1 = percent;
    rb->iRec = count;
    rb->nCol = 4;
    if (count <= 0) return ciRefuse(rb, ERR_INV_NCOL);
    if (badPercent(percent)) return ciRefuse(rb, ERR_INV_SAMPLE);
    if (pRec == nullptr) return ciRefuse(rb, ERR_ST_INV_PAR);
    // Four directory words of 2 bytes for each column, matching nCol 4 above: count 3 gives 24
    // bytes.
    const std::int64_t dh = ciSize(8, count);
    if (dh < 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    if (pAux != nullptr) {
        rb->pCol = pAux;
        rb->szCol = count;
    }
    rb->pRec = pRec;
    rb->szRec = szRec;
    CiScratch s;
    if (pDh != nullptr)
        rb->pDh = pDh;
    else if (ciScratchDirectory(rb, &s, dh) != 0)
        return rb->status;
    // Set for the caller's directory and the scratch one alike, so a caller's pDh must have room
    // for 8 x count bytes.
    rb->szDh = static_cast<std::int32_t>(dh);
    ciCallForgetting(rb, s.get());
    return rb->status;
}

int ciCheckDb(RB* rb, const CiTableId* tableId, std::int32_t iWord2, void* pRec, std::int32_t szRec,
              std::int32_t iWord1, std::int32_t* outCount, std::int32_t iWord3) {
    return check(rb, 63, tableId, iWord2, pRec, szRec, iWord1, outCount, iWord3);
}

int ciCheckDb2(RB* rb, const CiTableId* tableId, std::int32_t iWord2, void* pRec, std::int32_t szRec,
               std::int32_t iWord1, std::int32_t* outCount) {
    return check(rb, 67, tableId, iWord2, pRec, szRec, iWord1, outCount, 0);
}

int cishow(RB* rb, std::int32_t iWord1, std::int32_t* outIWord2, std::int32_t* outIWord3, char* textBuffer) {
    // Tested before ciBegin, which would already read the block. With no block to hold a status,
    // the code is only returned.
    if (rb == nullptr) return ERR_INV_RB_MARK;
    ciBegin(rb, 64);
    rb->iWord1 = iWord1;
    CiScratch word;
    if (textBuffer != nullptr) {
        // A directory of one 2-byte word for the single text; it is discarded on return, so the
        // caller learns no length from it.
        if (word.take(2) != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
        rb->pRec = textBuffer;
        rb->szRec = CI_SHOW_TEXT;   // the engine checks the room before it writes
        rb->pDh = word.get();
        rb->szDh = 2;
    }
    ciCallForgetting(rb, word.get());
    ciOut(outIWord2, rb->iWord2);
    ciOut(outIWord3, rb->iWord3);
    return rb->status;
}

// Sets its fields without ciBegin, so it does not wait for an idle block, and with a null text the
// area fields go along as they stand.
int ciset(RB* rb, std::int32_t iWord1, std::int32_t iWord2, std::int32_t iWord3, const char* text) {
    if (rb == nullptr) return ERR_INV_RB_MARK;
    rb->code = 65;
    rb->iWord1 = iWord1;
    rb->iWord2 = iWord2;
    rb->iWord3 = iWord3;
    std::uint16_t word = 0;
    if (text != nullptr) {
        // A CHAR word holds its length in 12 bits.
        const std::size_t n = strnlen(text, 0xFFF);
        // 0x1000 is added to the length: "abc" gives 0x1003, and a text of 4095 bytes or more is
        // sent as 0x1FFF with its first 4095 bytes.
        word = static_cast<std::uint16_t>(0x1000 + n);
        rb->pRec = const_cast<char*>(text);
        rb->szRec = static_cast<std::int32_t>(n);
        rb->pDh = &word;
        rb->szDh = 2;
        rb->nCol = 1;
    }
    // word lives on the stack, so rb->pDh has to be forgotten before the return.
    ciCallForgetting(rb, &word);
    return rb->status;
}

// Sorts an array of pointers in place. compare receives the addresses of two slots, not the
// pointers in them, so it must dereference once more.
void svShellSort(void** array, int count, int /*ignored*/, int (*compare)(const void*, const void*)) {
    if (array == nullptr || count < 2) return;
    // The gaps are 1, 4, 13 and so on: for count 10, h climbs to 13, and the passes run with 4 and
    // then 1.
    int h = 1;
    while (h <= count) h = 3 * h + 1;
    for (h /= 3; h >= 1; h /= 3)
        for (int i = h; i < count; ++i)
            for (int j = i - h; j >= 0; j -= h) {
                // Equal elements are not swapped, but passes with a gap above 1 can still change
                // their order.
                if (compare(&array[j], &array[j + h]) <= 0) break;
                std::swap(array[j], array[j + h]);
            }
}

void svShellSortRecords(void* base, int count, int size, int (*compare)(const void*, const void*)) {
    if (base == nullptr || count < 2 || size <= 0) return;
    auto* top = static_cast<unsigned char*>(base);
    // Records lie downwards from base: with size 28, record 2 starts at base - 56. The caller
    // passes the address of the topmost record, and the smallest one ends up there.
    auto at = [&](int k) { return top - static_cast<std::ptrdiff_t>(k) * size; };
    int h = 1;
    while (h <= count) h = 3 * h + 1;
    for (h /= 3; h >= 1; h /= 3)
        for (int i = h; i < count; ++i)
            for (int j = i - h; j >= 0; j -= h) {
                unsigned char* a = at(j);
                unsigned char* b = at(j + h);
                if (compare(a, b) <= 0) break;
                // Swapping byte by byte works for any record size without a spare buffer.
                for (int k = 0; k < size; ++k) std::swap(a[k], b[k]);
            }
}
