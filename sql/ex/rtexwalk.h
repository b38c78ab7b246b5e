// The walk over a compiled executor tree by node kind, shared by the writer
// and the reader of stored trees (sql/ex/rtextree): every node, array,
// compiled program, constraint record and text the tree holds, and every
// pointer slot that links them. The writer's visitor collects the memory
// and the slots; the reader's turns each slot back into an address inside
// the loaded copy and checks every object against the copy's bounds, so the
// walk is the one place that knows the nodes' layouts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/cg/exnode.h"

struct PredBlock;

// A fault met by the walk: the code (6104 for a damaged tree or image, 6105
// for a statement a stored command cannot keep) and the source line.
struct RtFault {
    int code;
    int line;
};

class RtVisitor {
public:
    virtual ~RtVisitor() = default;
    // The bytes [p, p + size) belong to the tree (p is never null), read as
    // a type of the given alignment. The reader throws RtFault when they do
    // not lie inside the loaded copy or p is not so aligned.
    virtual void object(const void* p, std::size_t size, std::size_t align) = 0;
    // The pointer stored at slot (which may be unaligned): the writer notes
    // the slot and answers the pointer; the reader turns the stored offset
    // into an address, writes it back and answers it.
    virtual void* pointer(void* slot) = 0;
    // A pointer that only an execution sets: stored and loaded as null.
    virtual void clear(void* slot) = 0;
    // Whether the node at p is seen for the first time (shared nodes are
    // walked once).
    virtual bool enter(const void* p) = 0;
    // The length of the NUL-terminated text at p without its NUL; the
    // reader throws when the NUL does not lie inside the copy.
    virtual std::size_t textLength(const char* p) = 0;
    // A compiled program already passed to object(): the reader binds its
    // function calls to the executing session.
    virtual void program(PredBlock* block) = 0;
    // A table's constraint record of len bytes already passed to object().
    virtual void constraints(unsigned char* record, std::int32_t len) = 0;
};

// Walks the tree under root (null: nothing). RtFault is thrown for an
// unknown node kind, a negative count, a tree deeper than RT_MAX_DEPTH and
// a statement that carries a password.
void rtWalkTree(RtVisitor& v, ex_t* root);

constexpr int RT_MAX_DEPTH = 200;
