// Linear query trees: the stored form of a view's query tree in the
// catalog. The block is the preorder concatenation of the node images
// (little-endian, the stored node sizes), each followed by its own arrays
// and strings and the images of the nodes they point to. A 4-byte pointer
// slot holds the offset in the block of what it points to (0: absent), so
// the block holds no address and can be read back anywhere. Binder fields
// that hold addresses are stored as 0; a view's tree is stored unbound.
#pragma once
#include <cstdint>

struct SCMD;
struct qn_t;
struct HeapCmdList;

// Deepest nesting written or read; deeper trees end with 6163
// ERR_PARSER_STACK_OVERFLOW and ": %d" with this limit.
constexpr int QT_LINEAR_MAX_DEPTH = 8000;

// Bytes of the linear form of tree (0 for a null tree). Raises 6104
// ERR_SQL_INTERNAL with the kind for a node without a linear form.
std::int32_t qtLinearSize(SCMD* stmt, const qn_t* tree);

// The linear form of tree in a block of command memory allocated under
// *mark (the executor's command list, so that it outlives the compile step;
// the statement's own list when mark is null). Raises 6104 for a node
// without a linear form, the heap's code when memory runs out.
void qtLinearize(SCMD* stmt, const qn_t* tree, HeapCmdList** mark, std::uint8_t** block, std::int32_t* length);

// Reads a linear block of length bytes back as a new tree in the
// statement's command memory (the block itself is not changed). A damaged
// block (bad kind, offset or count, or running past its length) raises
// 6104 ERR_SQL_INTERNAL with the kind and the offset as values.
void qtDelinearize(SCMD* stmt, const std::uint8_t* block, std::int32_t length, qn_t** tree);
