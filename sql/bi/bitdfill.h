// The binder's view of a loaded table descriptor: fills a BiTableDesc and
// its column array from the catalog row images a TableDesc keeps, so name
// binding reads the real descriptors the session's cache hands out.
#pragma once

#include "sql/bi/biscope.h"

struct TableDesc;

// Fills *out from d: kind (view or base table), owner and name from the
// table row, the serial column, and one BiColumnDesc per descriptor column
// in descriptor order (entry 0 of a table is its pseudo column "OID"). The
// column array comes from the statement's command memory and goes with the
// statement; *out points into it and into nothing of d. A precision or
// scale the catalog gives as none (negative) is 0. A descriptor whose
// column count is out of range, or a column length or precision beyond the
// 16-bit fields, is 809 (nothing is returned half-filled).
void biTableDescFromSca(BiBind* b, const TableDesc* d, BiTableDesc* out);
