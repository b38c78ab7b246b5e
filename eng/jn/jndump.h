// Diagnostic dumps of journal records through the trace output: one record,
// a transaction's chain, a page's chain, or a stretch of the journal in
// order. Nothing in the engine calls them; they are entry points for
// debugging. They change nothing but their own settings and the journal's
// read buffer. Negative results are the dump's own: -901 a page chain that
// meets a record of no page, -903 to -905 the end of the journal reached by
// a forward dump, -906 a flag record of an unsupported width, -907 a record
// of an unknown type, -908 a slot without records.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// The page filter (a negative value: any) and the detail level (1-4).
int jnDumpSetPage(std::int16_t file, std::int32_t page);
int jnDumpSetLevel(int level);

// One record whose header (its type's length) was read at (block, offset).
int jnDumpRecord(db_act* act, int level, int lead, const unsigned char* hdr, JournalAddress block, int offset,
                 std::int32_t length);
// A slot's chain from its newest record backwards; most below 1 means 100.
int jnDumpTx(db_act* act, int slot, int most);
int jnDumpCurTx(db_act* act, int most);
int jnDumpAllTx(db_act* act, int most);
// A transaction chain, or a page's chain, backwards from a record.
int jnDumpChain(db_act* act, JournalAddress block, int offset, int most);
int jnDumpPageChain(db_act* act, JournalAddress block, int offset, int most);
// Records in journal order from a record.
int jnDumpForward(db_act* act, JournalAddress block, int offset, int most);
