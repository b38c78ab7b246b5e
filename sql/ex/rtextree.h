// Stored executor trees: the image of a compiled tree that a stored command
// keeps in the catalog, and its loading into a statement's memory in any
// process. The image holds no address: the tree's memory is copied as
// blocks, and every pointer of the tree is stored as its target's offset in
// the image (0 for null), so loading is the copy of the image plus one
// translation per pointer.
//
// Image layout (little-endian):
//   0   4  mark "XTRI"
//   4   4  format version (RT_IMAGE_VERSION)
//   8   2  block count n (i16), then 2 bytes of zeros
//   12  4  the root node's offset
//   16  8n the blocks' ranges {u32 start, u32 end}: image offsets, ascending,
//          end exclusive; each block's bytes lie in its range
//   ..     the blocks' bytes, in range order
//   then   u32 slot count, and the image offset of every pointer slot in
//          ascending order (at a multiple of 4)
// A block keeps its memory's alignment modulo 8, so the loaded copy of an
// 8-aligned image lays every field out as the compiler did.
#pragma once
#include <cstdint>
#include <vector>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

constexpr std::uint32_t RT_IMAGE_VERSION = 1;
constexpr int RT_IMAGE_HEAD = 16;
constexpr int RT_LOCAL_BASES = 32;       // new bases kept without an allocation

// One block's range as the image gives it.
struct RtRange {
    std::uint32_t start;
    std::uint32_t end;
};

// The pointer in slot (8 bytes, possibly unaligned) names an image offset:
// null stays null; otherwise the first range with start <= p < end gives
// p + (newBase - start). A pointer in no range records 6104 with where as
// its value and raises it.
void exRelocatePointer(SCMD* stmt, void* slot, const RtRange* ranges, unsigned char* const* newBases, int n,
                       int where);

// Relocates every pointer of the loaded tree under node by node kind,
// checking each node, array, program and text against the blocks and
// binding the programs' function calls to the statement's session. Errors
// are recorded and raised (6104 for a damaged image). When relocated is
// given it receives the image offset of every slot translated.
void rtRelocHook(SCMD* stmt, ex_t* node, const RtRange* ranges, unsigned char* const* newBases, int n);
void rtRelocTree(SCMD* stmt, ex_t* node, const RtRange* ranges, unsigned char* const* newBases, int n,
                 std::vector<std::uint32_t>* relocated);

// The image of the tree under root into out. 0; 6104 for a tree the walk
// does not know or whose pointers leave its memory; 6105 for a statement
// that a stored command cannot keep (one that carries a password). The
// code is recorded in the statement.
int rtWriteImage(SCMD* stmt, ex_t* root, std::vector<unsigned char>* out);

// Loads length bytes of image into a new block of the statement's executor
// chain (exhp) and answers its root. Every part of the image is checked
// before it is used: 6104 for a damaged image, 5001 when memory runs out.
// Errors are recorded and raised.
ex_t* rtLoadImage(SCMD* stmt, const unsigned char* image, std::int32_t length);
