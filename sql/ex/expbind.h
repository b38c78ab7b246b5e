// Binding run-time values into compiled predicates before each use: host
// parameters from the execute request's parameter area and columns of other
// sources' current rows are written into the key slots and data-area slots
// that the code generator left open, growing the block when its free room is
// short. The parameter area comes from the client and is checked whole
// before anything is read from it.
#pragma once
#include <cstdint>

#include "sql/ex/srcpool.h"
#include "sql/lx/lxsess.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

// SQL data type code (0-15) -> value kind.
extern const std::uint16_t SdtKindTable[16];

// The parameter area of one execution: 8-byte entries {i16 type, 2 bytes,
// i32 end offset from the area's start}, entry 0 giving the first value's
// offset (the end of the directory), then the values back to back.
struct ExParamArea {
    const unsigned char* data;
    std::int32_t length;
};
constexpr int EX_PARAM_ENTRY = 8;

// The parameter area of the statement's execution record, else the one
// that the values of an EXECUTE of a stored command made (empty when none).
ExParamArea exParamsOf(const SCMD* stmt);

// An OID taken from a host value (hid != 0) or fixed at compile time.
constexpr char EX_OIDREF_MARK[4] = {'D', 'O', 'D', 'O'};
struct OidHostRef {
    char mark[4];             // "DODO"
    std::uint8_t oid[8];
    std::int16_t hid;         // host value number, 0 for a constant
};

// Binds the block *holder points to (a PredBlock or an OidHostRef, told by
// its mark; null answers 0). A PredBlock may be replaced by a grown copy in
// chain, and *holder then points to the copy. 0; 8324 for a malformed
// parameter area or a value of a type or kind a slot cannot take; 8342 and
// 8344 for a NULL or DEFAULT host value where none is allowed; 25 for a NULL
// column in a key; 8334 past a data area's 4095 bytes; the key conversion's
// or the heap's code; 6104 for another mark or a malformed block.
int exBindPredHosts(void** holder, const ExParamArea& params, const SourceTable* sources, Heap* heap,
                    HeapCmdList** chain);
inline int exBindPredHosts(PredBlock** holder, const ExParamArea& params, const SourceTable* sources, Heap* heap,
                           HeapCmdList** chain) {
    return exBindPredHosts(reinterpret_cast<void**>(holder), params, sources, heap, chain);
}

// What the bind of a block with one description, a key slot's, finds out
// from the block's layout (where the slot lies), kept with the statement so
// that binding the same block again (each outer row of a nested loop, each
// execution of a look-up) only resolves and writes the value. Beside it the
// layout it came from: the header, the description and the directory words
// it read, compared before it is used; a block that differs in any of them
// is bound the long way and remembered anew. A zeroed memo is empty.
struct ExBindMemo {
    const void* block;          // the block it was found for, null when empty
    PredBlock header;
    PredHostDesc desc;
    std::uint16_t words[4];     // length bits: the section's directory length, the words before and at
                                // the entry, the data area's directory length (0 without one)
    std::int16_t section;       // of the key section, from byte 28
    std::int16_t entry;         // of the slot's directory word, from the section
    std::int16_t start;         // of the slot's value, from the section
    std::int16_t width;
};
constexpr int EX_BIND_MEMOS = 4;

// exBindPredHosts with the memo for *holder's block: the same answers and
// bytes. A null memo binds the long way.
int exBindPredHostsMemo(ExBindMemo* memo, void** holder, const ExParamArea& params, const SourceTable* sources,
                        Heap* heap, HeapCmdList** chain);
// The statement's memo for block: the one kept for it, else the next of its
// EX_BIND_MEMOS in turn, emptied. Null before the statement keeps anything or
// when its memory is short (then the bind goes the long way).
ExBindMemo* exBindMemoOf(SCMD* stmt, const void* block);

// Replaces *holder by a copy of (tlen2 + needed) bytes rounded up to 8,
// allocated at the command level in chain; the old block stays in its chain.
int exGrowPredBlock(PredBlock** holder, int needed, Heap* heap, HeapCmdList** chain);
