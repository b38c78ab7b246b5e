// What the generators of the index, key and storage statements share: the
// raise of a refusal, a zeroed node in the statement's executor chain, and
// names copied into their blank-padded fields. A name longer than its field
// is refused rather than cut into another object's name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/lx/lxsess.h"

struct pn_t;

namespace cgkey {

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0);
// size zeroed bytes chained to the statement's executor mark; the node's
// exTyp is set to code.
void* allocNode(SCMD* st, std::size_t size, int code);
// size zeroed bytes of an array beside a node.
void* allocArray(SCMD* st, std::size_t size);
// The text of a name leaf into an n-byte blank-padded field; a missing leaf
// leaves blanks (zero bytes with zeroFill). 6171 for a longer name.
void copyName(SCMD* st, char* field, const pn_t* leaf, int n, bool zeroFill = false);
// The current user into an 8-byte owner field.
void currentUser(SCMD* st, char* field);
// The length of a list chained through next.
int listLength(const pn_t* head);

}  // namespace cgkey
