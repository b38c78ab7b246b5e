// Diagnostic dumps of pages, slots, records, identifiers and the buffer pool
// through the trace output, and the check of a page's free-space
// bookkeeping. None of them changes anything; each reads a page defensively,
// since the page it is asked about may be the damaged one.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;
struct dbMain;
struct cdbBuf;

// 0 when the page's bookkeeping holds; -4 wrong mark, -5 a record crossing
// fsBeg, -3 free-space fields outside the page, -1 the byte count is off.
int smPageCheck(const unsigned char* page);
// Prints the header and every slot, then checks the page.
int smPageDump(const unsigned char* page);
// Prints one slot and its record: 0, -1 an unknown kind, -2 a length the
// kind cannot have.
int smSlotDump(const unsigned char* page, int slot);
// Prints a slot and its record, finding what is not given from what is.
int smShowSlot(db_act* act, const unsigned char* page, const unsigned char* slot, const unsigned char* hdr,
               const unsigned char* base);
void showtd(const char* label, const OID& oid);
void showDW(const char* label, std::int32_t i1, std::int32_t i2);
void smShowOid(const char* label, const OID& oid, int indent);
void bufDump(db_act* act, cdbBuf* frame, const char* label, int level, int which);
void bufDumpFrame(db_act* act, cdbBuf* frame, int level, int number);
void bufDumpHash(db_act* act, int bucket);
void bufDumpAllHash(db_act* act);
