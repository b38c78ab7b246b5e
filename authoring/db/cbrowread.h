// What the ClearBook table routines share: the read-back of a row just
// written, found again by its OID, and the conversion of the texts a select
// gives back into the records' types.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "workspace/db/wsdbcall.h"

// Opens text (one parameter: the OID), ends it and fetches one row, which
// must be answered 0 and hold at least `columns` values. On any failure
// reports msgId + suffix and answers false.
bool CbReadBack(DbSession& s, std::string_view text, const std::string& oid, int msgId, std::string_view suffix,
                std::size_t columns, DbRow* row);

// A column's text as a whole number; fallback for an empty text or one that
// does not convert (a FLOAT column gives "1.000000e+003", which is whole).
std::int32_t CbIntOf(std::string_view text, std::int32_t fallback);
// A column's text as a floating-point number; fallback when empty or not a
// number.
double CbRealOf(std::string_view text, double fallback);
