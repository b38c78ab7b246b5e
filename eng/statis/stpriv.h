// What the statistics requests share among themselves.
#pragma once
#include <cstdint>

#include "eng/ca/carow.h"
#include "eng/engut/engoid.h"

struct db_act;

// 2301 for a sample percentage outside 1-100.
int stCheckPercentage(db_act* act, std::int32_t percentage);
// The table's decoded catalog row; with ver, 1008 when its version stamp
// differs. Internal temporary tables are refused (601).
int stGetTable(db_act* act, const OID& id, const std::uint8_t* ver, ca_tb* out);
