// The session's table-descriptor cache: the descriptors a session has
// loaded, kept across statements, and the marks that let a roll-back forget
// what it undid. One circular, doubly linked list from a head node whose
// value is null; new nodes go to the front (right after the head) and every
// walk starts there, so the newest entries are met first.
//
// Besides descriptors the list holds the transaction mark (exactly one per
// session): descriptors behind it were cached before the current
// transaction began, those in front of it were loaded or touched during it.
// A savepoint mark carries the engine number of a savepoint and stands where
// the cache was when the savepoint was defined.
#pragma once
#include <cstdint>

#include "sql/sca/scadesc.h"

struct SDCB;

// The first word of a savepoint mark's record (a descriptor's is 0).
constexpr std::uint32_t TDC_SAVEPOINT_WORD = 1;
struct TdcSavepoint {
    std::uint32_t word;    // TDC_SAVEPOINT_WORD
    std::uint32_t id;      // the savepoint's engine number
};

constexpr int TDC_SAVEPOINT_SLOTS = 32;

// The head and the transaction mark, from the session level of the heap.
int tdcInit(SDCB* s);
// 0 and the descriptor (and its node) of owner.name, 1 when none is cached.
int tdcFind(SDCB* s, const char* owner, const char* name, TableDesc** out, TdcNode** node);
// The descriptor of owner.name (the current user when owner is null),
// cached or loaded; when the session's own table is missing, a synonym of
// that name leads to its target (and the session's synonym word is set).
// 6521 when none exists.
int tdcGet(SDCB* s, const char* owner, const char* name, TableDesc** out);
// The descriptor of exactly owner.name, cached or loaded; no synonyms.
int tdcGetExact(SDCB* s, const char* owner, const char* name, TableDesc** out);
// Links d at the front (its cache word set to 0).
int tdcInsert(SDCB* s, TableDesc* d);
// Unlinks d (when cached) and releases its memory.
int tdcRemove(SDCB* s, TableDesc* d);
// Moves the first node of value (a descriptor, or TDC_TRAN_MARK) to the
// front; nothing when there is none.
constexpr std::uintptr_t TDC_TRAN_MARK = 1;
void tdcTouch(SDCB* s, const void* value);
// Removes every cached descriptor but those of temporary tables; the marks
// stay.
int tdcFlush(SDCB* s);
// Removes every cached temporary-table descriptor of d's table name.
int tdcDropTemp(SDCB* s, const TableDesc* d);
// Removes every node in front of the transaction mark.
int tdcEndTransaction(SDCB* s);
// Links a mark of the savepoint in the session's slot at the front.
int tdcMarkSavepoint(SDCB* s, int slot);
// Forgets what was cached after the savepoint in the session's slot was
// marked (the mark itself stays).
int tdcRollbackToSavepoint(SDCB* s, int slot);
// Unlinks every savepoint mark.
int tdcClearMarks(SDCB* s);
