// The predicate compiler: query-tree predicates and expressions into
// PredBlocks through three passes (size, allocate, generate), and the
// rewrite of IN lists into OR chains.
//
// A caller that wants keys or given host descriptions runs the passes itself:
// utPredSize with a mode, utPredAlloc, then utPredGenOps with the matching
// flag (mode > 0 with the flag set, else clear) and the run-time value
// numbers utPredAlloc returned; it sets necol afterwards.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

// Limits of the fixed areas of a block.
constexpr int PD_STACK = 1024;           // pending nodes of a walk
constexpr int PD_DATA_MAX = 4096;        // offsets of a value image
constexpr int PD_MAX_HOSTS = 256;        // distinct host parameters / outer columns
constexpr int PD_BLOCK_MAX = 32760;      // a block's length must fit its i16 fields

// Compiles a single-row predicate or expression without keys. With a Heap
// the block comes from the command level (*command names the list); without
// one, *block is the caller's buffer of room bytes. A non-zero target length
// sets tgcd = kind | length, tgpre and tgsca.
int utPredCompile(qn_t* tree, PredBlock** block, Heap* heap, HeapCmdList** command,
                  std::uint16_t targetKind, std::int16_t targetLen, std::uint8_t prec,
                  std::uint8_t scale, int room);

// Size pass. mode < 0: every column belongs to the row under evaluation (q_SC
// sources are overwritten with -1); 0: outer columns become "OS" pairs; > 0:
// outer columns become host values. given: host descriptions the caller
// already has. 8301 unknown node, 8302 bad value type, 8332 a walk deeper
// than 1024 pending nodes or counts beyond the block's limits, 8324 a host
// parameter or outer column number that does not fit a host description.
int utPredSize(qn_t* tree, int mode, std::int16_t* progBytes, std::int16_t* hostBytes,
               std::int16_t* dataBytes, std::int16_t* rtBytes, std::int16_t* dirEntries,
               int given);

// Allocation and layout. Keys (any may be null with length 0) are copied in;
// the given host descriptions are copied to hoff with their offsets rebased
// from their own key to the block. room: bytes of the caller's *block when
// heap is null. The whole block is zero-filled. 8332 when the block would
// not fit its i16 fields or the caller's room; the heap's own codes.
int utPredAlloc(Heap* heap, HeapCmdList** command, const void* startKey, int startLen,
                const void* stopKey, int stopLen, const void* xStartKey, int xStartLen,
                const void* xStopKey, int xStopLen, int progBytes, int hostBytes, int dataBytes,
                int rtBytes, int dirEntries, PredBlock** block, int given,
                const PredHostDesc* givenDesc, std::int16_t* firstRt, std::int16_t* nextRt,
                int room);

// Generation: writes the program at ooff, the constants into the data area
// and the host descriptions of run-time values. outerAsHost: outer columns as
// host values. 8301, 8302, 8332, 8333 (data area beyond 4096 bytes), 8340
// (a BLOB host argument to a function), 10105.
int utPredGenOps(qn_t* tree, PredBlock* block, int outerAsHost, int firstHost,
                 std::int16_t firstRt, std::int16_t* nextRt);

// Writes constant number valueNo into the data area; *off = doff + 2 x valueNo
// (its directory entry). 8302, 8333.
int utPredAddConst(PredBlock* block, const qnConst* c, int valueNo, std::int16_t* off);

// Finds or adds the host description of a run-time value: source -2 for a
// host parameter (hidOrCol its number), else an outer (source, column).
// *off = its directory entry. 8332 when the block has no room for another.
int utPredHostRef(PredBlock* block, int source, int hidOrCol, std::int16_t* off, int firstHost,
                  std::int16_t firstRt, std::int16_t* nextRt);

// Data-area bytes of one value of the SDT, its directory entry included.
int utPredValueSize(int sdt, int length, std::int16_t* bytes);

// A zeroed operator node {kind, left, right} from the pool; null when the
// pool has no memory.
qn_t* utPredNode(std::int16_t kind, qn_t* left, qn_t* right, Pool* pool);

// Replaces every q_IN in the tree by a right-nested OR chain of its elements'
// tests. 8331 bad element, 8301 a list that is no list, 8332 a tree too deep,
// 10105.
int utPredExpandIn(qn_t** tree, Pool* pool);
int utPredExpandInItem(qn_t* element, qn_t* tested, qn_t** out, Pool* pool);

// A constant's value for comparisons.
struct PredConstVal {
    std::uint16_t kind;         // ValueKind
    std::int32_t i;             // INT
    double f;                   // FLT
    const unsigned char* p;     // CHAR, BIN, OID, DEC bytes
    int len;
};
int utPredConstValue(const qnConst* c, PredConstVal* out);

// Orders two constants: *out -1, 0, 1. 8302, 8307-8310 for incomparable pairs.
int utPredCmpConst(const qnConst* a, const qnConst* b, std::int32_t* out);

// Kind of an SDT for function results and arguments (0x2000 INT, 0x1000
// CHAR, ...), as the function-call bracket carries it.
std::uint16_t utPredSdtKind(int sdt);
