// Table serial numbers: a table's next serial value and insert position hint
// change in its cached catalog row on every insert; the row on its catalog
// page is brought up to date only now and then (at transaction end and
// before every journal status write). The changes themselves are journaled
// when they are made, so this write-back needs no journal record.
#pragma once
#include <cstdint>

struct db_act;
struct ca_tb;

// Writes desc's nextSerial and lastInsOid into the table's row: page pno of
// the file in the low 16 bits of fileSlot, the slot in bits 16-23. Clears
// desc's modified byte. 601 (with file, page and the inner code) for a file
// or page that does not exist.
int lkSnWrite(db_act* act, std::uint32_t pno, std::uint32_t fileSlot, ca_tb* desc);
