// The bulk build of an index: the levels above a chain of sorted leaves,
// built bottom-up, each level's pages filled to the fill factor.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"

struct db_act;

// Builds the levels above the leaf chain that starts at firstLeaf (null: an
// index without keys, which gets one empty leaf root), with k key columns
// in every non-leaf entry. The top page becomes the root with ROOT and its
// level byte; *root gets its address. A non-leaf page is closed when the
// next entry would leave less than the fill factor's reserve free, unless it
// holds fewer than two entries.
int btLoad(db_act* act, const OID& tbId, const OID& ixId, const OID& ts, int k, const std::uint8_t* btCols,
           int ncBt, const OID& firstLeaf, OID* root, int fill);
