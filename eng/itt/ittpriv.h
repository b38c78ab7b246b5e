// Helpers shared by the temporary-table files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/itt/itt.h"

// Formats an empty page.
void ittEmptyPage(unsigned char* page, std::int32_t number, const OID& table);
// The file page of page index i (file mode); false past the list.
bool ittListGet(const IttCb* cb, std::int32_t i, std::uint16_t* page);
// Reads file page fp into buf and checks it is page index i of the table.
int ittReadFilePage(db_act* act, IttCb* cb, std::int32_t i, unsigned char* buf);
// The length of a record's directory (*hl) and the end of its last column
// (*end), checked against avail bytes; false for a malformed directory.
bool ittRecLen(const unsigned char* dir, std::size_t avail, int* hl, int* end);
// Checks a page's header words against the page's bounds.
bool ittPageSane(const unsigned char* page);
// The row of slot s of a sane page: directory and record base; false when
// the slot or its row lies outside the page.
bool ittRowAt(const unsigned char* page, std::int32_t s, const unsigned char** dir, const unsigned char** base);
