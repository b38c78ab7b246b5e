// Memory: the allocator with one retry, arena pools of chained blocks, and the
// level heaps (session, transaction, command) of the SQL engine.
#pragma once
#include <cstddef>

// The standard allocator; when it fails, one more request of the same size.
// 10105 (ERR_OUT_OF_MEM) when both fail.
int utMalloc(std::size_t size, void** out);

// Returns memory from utMalloc to the standard allocator; returns 0.
int utFree(void* p);
