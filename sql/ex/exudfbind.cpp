// Rebinding compiled expression programs to the session's functions. A
// program names each function twice: by its name, which holds in every
// process, and by a 4-byte reference, the index of the function's call
// descriptor in the process that compiled it. Before a stored program runs
// in a session, each reference is rewritten from the name.
#include "sql/ex/exudf.h"

#include <cstring>

#include "sql/ex/exstorechk.h"
#include "ut/src/utpdblk.h"

namespace {

// The bytes of the data-area value whose directory entry lies at offset od
// (from byte 28), with its kind; false when the entry or its bytes lie
// outside the block's data area.
bool dataItem(const PredBlock* b, std::uint16_t od, std::uint16_t* kind, unsigned char** bytes, int* length) {
    const int areaEnd = b->tlen2 - PD_HDR_LEN;
    if (b->doff < 0 || areaEnd <= b->doff || od < b->doff + 2 || od + 2 > areaEnd) return false;
    const unsigned char* base = pdBase(b);
    const std::uint16_t entry = pdGetU16(base + od);
    const std::uint16_t prev = pdGetU16(base + od - 2);
    const int begin = prev & 0x0FFF;
    const int end = entry & 0x0FFF;
    if (begin > end || b->doff + end > areaEnd) return false;
    *kind = entry & 0xF000;
    *bytes = const_cast<unsigned char*>(base) + b->doff + begin;
    *length = end - begin;
    return true;
}

}  // namespace

int udfBindCalls(SDCB* s, PredBlock* program) {
    if (program == nullptr || !pdHasMark(program)) return 0;
    const int begin = program->ooff;
    const int end = program->hoff;
    if (begin < 0 || end < begin || end > program->tlen2 - PD_HDR_LEN) return 0;
    const unsigned char* ops = pdBase(program) + begin;
    const int words = (end - begin) / 2;
    for (int i = 0; i < words; ++i) {
        const std::uint16_t w = pdGetU16(ops + 2 * i);
        if ((w & PD_WORD_CLASS) == PD_W_OS) {
            ++i;   // a source operand's second word is a column number
            continue;
        }
        if (w != (PD_W_OP | PDOP_UDFE) || i < 2) continue;
        const std::uint16_t nameWord = pdGetU16(ops + 2 * (i - 2));
        const std::uint16_t refWord = pdGetU16(ops + 2 * (i - 1));
        if ((nameWord & PD_WORD_CLASS) != PD_W_OD || (refWord & PD_WORD_CLASS) != PD_W_OD) continue;
        std::uint16_t kind = 0;
        unsigned char* nameBytes = nullptr;
        unsigned char* refBytes = nullptr;
        int nameLen = 0, refLen = 0;
        if (!dataItem(program, nameWord & PD_WORD_VALUE, &kind, &nameBytes, &nameLen) || nameLen < 2) continue;
        if (!dataItem(program, refWord & PD_WORD_VALUE, &kind, &refBytes, &refLen) || refLen < 6) continue;
        // A text item: its 2-byte length, then the name.
        int n = pdGetU16(nameBytes);
        if (n > nameLen - 2) n = nameLen - 2;
        if (n > UDF_NAME_LEN) n = UDF_NAME_LEN;
        char name[UDF_NAME_LEN + 1] = {};
        std::memcpy(name, nameBytes + 2, static_cast<std::size_t>(n));
        if (pdGetU16(refBytes) != 4) continue;
        // The range check that a date, time or timestamp column's value
        // program ends in is no function of the catalog.
        std::int32_t index = -1;
        if (!exStoreCheckNamed(name, n, &index)) {
            UdfEntry* e = nullptr;
            if (udfResolve(s, name, &e) != 0 || e == nullptr || e->desc.index < 0) continue;
            index = e->desc.index;
        }
        std::memcpy(refBytes + 2, &index, sizeof index);
    }
    return 0;
}

void udfBindProgram(SDCB* s, std::int16_t* list, int count) {
    if (list == nullptr) return;
    auto* base = reinterpret_cast<unsigned char*>(list);
    for (int k = 0; k <= count; ++k) {
        std::int16_t off;
        std::memcpy(&off, base + 2 * k, sizeof off);
        if (off == 0) continue;
        const bool pair = off < 0 && k > 0;
        const int at = off < 0 ? -off : off;
        auto* first = reinterpret_cast<PredBlock*>(base + at);
        udfBindCalls(s, first);
        if (pair && pdHasMark(first) && first->tlen > 0)
            udfBindCalls(s, reinterpret_cast<PredBlock*>(base + at + first->tlen));
    }
}
