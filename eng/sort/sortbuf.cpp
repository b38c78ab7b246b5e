#include <cstring>

#include "eng/sort/sort.h"

void sortBufInit(SortBuffer* buf, unsigned char* mem, std::uint32_t size) {
    buf->mem = mem;
    buf->size = size & ~3u;
    buf->next = SORT_BUF_HDR;
    buf->count = 0;
}

int sortBufAdd(SortBuffer* buf, const unsigned char* rec, int len) {
    std::uint32_t need = (static_cast<std::uint32_t>(len) + 1) & ~1u;
    std::uint32_t dirLow = buf->size - 4 * buf->count;
    // Records start on an even byte; the offset word is written on a 4-byte boundary.
    std::uint32_t at = buf->next;
    if (at + need + 4 > dirLow) return 1;
    std::memcpy(buf->mem + at, rec, static_cast<std::size_t>(len));
    buf->next = at + need;
    ++buf->count;
    sortBufDir(buf)[0] = at;
    return 0;
}
