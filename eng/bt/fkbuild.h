// Creating and dropping foreign keys: requests 33 and 34. A new foreign key
// is checked against its definition and the child table's rows before any
// byte is written, and is linked in right after the head of the child
// table's chain and of the parent index's chain.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

// Each column number must be 1..tableCols (102 for 0, 1902 above) and appear
// once (402).
int fkChkCols(db_act* act, int tableCols, int nCol, const std::uint8_t* cols);

// Creates a foreign key of the child table over nCol columns (the list, or
// 1..nCol without one) referring to the unique parent index; *out its id.
int fkBuild(db_act* act, const OID& childTb, const std::uint8_t version[8], const OID& parentIx, int nCol,
            const std::uint8_t* cols, std::uint8_t option, OID* out);

// Unlinks a foreign key of the table from both chains and frees its row;
// 404 for an id that is not in the table's chain.
int fkDrop(db_act* act, const OID& childTb, const std::uint8_t version[8], const OID& fkId);

// Request 33: oidTb, verTb, oidAux = the parent index, nCol, pCol (szCol
// bytes when given), iWord1 the option; oidAux returns the new id.
int dbBuildFk(db_act* act);
// Request 34: oidTb, verTb, oidAux = the foreign key.
int dbDropFk(db_act* act);

// Installs requests 33 and 34 in the dispatch table.
void fkInstall();
