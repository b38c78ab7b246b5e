// What the check routines share among themselves.
#pragma once
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "eng/engut/engoid.h"

struct db_act;

// The longest catalog chain a walk follows: a chain that runs longer has a
// loop that does not pass its first row.
constexpr int CK_MAX_CHAIN = 4096;

// Two ids name the same row (or page) whatever their kind bytes.
inline bool ckSameRow(const OID& a, const OID& b) { return a.pno == b.pno && a.fno == b.fno && a.slo == b.slo; }

// Copies a catalog row (its kind's size) into out; the catalog's codes.
int ckFetchRow(db_act* act, int kind, const OID& id, unsigned char* out);

// Records of a table's pages: those whose ids the table's rows name as
// small blobs are values, not rows, so they are kept apart from the count.
using CkRecKey = std::tuple<std::uint32_t, std::int16_t, std::uint8_t>;
inline CkRecKey ckRecKey(const OID& o) { return CkRecKey{o.pno, o.fno, o.slo}; }
struct CkSmallRefs {
    std::set<CkRecKey> live;      // live records seen
    std::set<CkRecKey> named;     // small blobs named by a row
};

struct CheckErrorRecord;
// The checks of a table's row: its foreign-key values must be keys of their
// parent indexes (3601-3603, the foreign key's id as the place); with keys,
// the key every index of the table gives the row must fit an entry (3505)
// and be in the index (3506).
int ckRowChecks(db_act* act, const OID& table, const unsigned char* hdr, const unsigned char* base, const OID& rid,
                const CheckErrorRecord& tmpl, bool keys);
