// What the binder's name scopes read of a table descriptor: the table's
// owner, name and kind, its serial column and, per column in descriptor
// order, the name, column order, type and nullability. For a base table
// entry 0 is the pseudo column "OID" (column order 0, type OID, length 8,
// not nullable) and the catalog's columns follow; a view has exactly its
// catalog columns.
//
// The session's table-descriptor cache hands out the full descriptor; this
// record is the binder's view of it, so name binding can be built and
// tested on its own.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"

enum BiTableKind : std::int16_t {
    BI_TABLE_BASE = 1,
    BI_TABLE_VIEW = 2,
};

struct BiColumnDesc {
    char name[QT_NAME_LEN];       // blank-padded, no terminator
    std::int16_t order;           // the column's number in its table; 0 is OID
    TypeDesc tl;                  // SDT code, length, precision, scale
    std::int16_t nullable;        // non-zero: the column accepts NULL
};

struct BiTableDesc {
    std::int16_t kind;            // BiTableKind
    char owner[QT_OWNER_LEN];     // blank-padded
    char name[QT_NAME_LEN];       // blank-padded
    std::int16_t serialCol;       // column order of the serial column; 0 none
    std::int16_t nCol;            // entries of cols (OID included for a table)
    const BiColumnDesc* cols;
};
