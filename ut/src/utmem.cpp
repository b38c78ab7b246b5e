#include "ut/src/utmem.h"

#include <cstdlib>

#include "ut/src/uterrno.h"

int utMalloc(std::size_t size, void** out) {
    void* p = std::malloc(size);
    if (p == nullptr) p = std::malloc(size);
    *out = p;
    return p ? 0 : ERR_OUT_OF_MEM;
}

int utFree(void* p) {
    std::free(p);
    return 0;
}
