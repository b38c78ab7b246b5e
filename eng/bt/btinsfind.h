// The descent of a key insertion: btFind's walk from the root down to the
// leaf, with the same checks, restarts and results, whose search within a
// page reads a first key column of a 4-byte integer in place wherever an
// entry uses the page's shared header (every entry of a leaf of a one-column
// integer index does), instead of resolving each probed entry. A key of any
// other form is searched as btFindPg searches it.
#pragma once
#include <cstdint>

struct db_act;
struct BtScanInfo;

// As btFind at level 0 without DiffCol: 0 with the slot of the equal entry,
// 41 with the slot before which the key belongs, or an error; the page is
// returned pinned (null when none).
int btInsFind(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
              const unsigned char* keyData, unsigned char** page, int* slot);

// As btFindPg without DiffCol.
int btInsFindPg(db_act* act, const unsigned char* page, const unsigned char* keyDir, const unsigned char* keyData,
                int n, const std::uint8_t* flags, int* slot);
