/*
 * Keeps the one current table of scan functions; replacing it frees nothing.
 */
#include "eng/sort/sortsrc.h"

namespace {
const SortScanOps* g_ops = nullptr;
}

const SortScanOps* sortScanOps() { return g_ops; }

const SortScanOps* sortSetScanOps(const SortScanOps* ops) {
    const SortScanOps* old = g_ops;
    g_ops = ops;
    return old;
}
