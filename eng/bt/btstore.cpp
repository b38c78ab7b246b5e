/*
 * Keeps the installed table's address, not a copy, so the table must outlive its use.
 */
#include "eng/bt/btstore.h"

namespace {
const BtStoreOps* g_ops = nullptr;
}

const BtStoreOps* btStore() { return g_ops; }
void btSetStore(const BtStoreOps* ops) { g_ops = ops; }
