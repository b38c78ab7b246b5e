// Process-wide tables of fixed-size entries. The utility library is linked
// into every deliverable as a copy of its own, so state that must be the
// same for all of them in one process (the descriptors that compiled
// programs name by index) lives here, in the one platform library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plat/plapi.h"

// Table 0: function call descriptors.
constexpr int PL_TABLE_FN_DESCS = 0;
constexpr int PL_TABLES = 1;
constexpr int PL_TABLE_ENTRIES = 1024;
constexpr std::size_t PL_TABLE_ENTRY_MAX = 256;

// Appends an entry of size bytes to table t, or finds an equal one (same
// bytes) already there; *index receives its place. 0; -1 for a bad table or
// size; -2 when the table is full. Every entry of a table has the size of
// its first entry: another size answers -1. Safe from several threads.
PL_API int plTableAdd(int t, const void* entry, std::size_t size, std::int32_t* index);

// Copies entry index of table t (size bytes) into out. 0; -1 for an index
// that names no entry or a size that is not the table's.
PL_API int plTableGet(int t, std::int32_t index, void* out, std::size_t size);
