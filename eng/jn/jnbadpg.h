// The pages that a recovery could neither read nor repair: a short list kept
// in the journal control (newest first, at most 100 pages), consulted by the
// redo and undo passes, and written out as "ERRPAGE.LOG" in the database
// directory when the recovery ends with pages in it.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

constexpr int JN_MAX_BAD_PAGES = 100;

struct JnBadPage {
    JnBadPage* next;
    std::int16_t fno;
    std::uint32_t pno;
    std::int16_t slot;            // on the list of pages made anew
};

// Adds a page at the head: 0, or 11314 (not recorded) when the list holds
// 100 pages already; 10105 when no memory is left. A page already listed is
// not listed twice.
int jnBadPageAdd(JournalControl* jc, std::int16_t fno, std::uint32_t pno);
bool jnBadPageFind(const JournalControl* jc, std::int16_t fno, std::uint32_t pno);
// Unlinks and frees the page's node; nothing when it is not listed.
void jnBadPageRemove(JournalControl* jc, std::int16_t fno, std::uint32_t pno);
// Empties the list, and the list of pages made anew.
void jnBadPageClear(JournalControl* jc);

// Damaged pages that the redo of their allocation made anew, by the
// transaction slot that allocated them. Their content mattered only if that
// transaction committed: at its commit they join the damaged pages (and
// wait, like them, for a later image); when it aborts or is never finished
// they are forgotten, its undo frees them. jnRemadeAdd: 0, or 11314 when 100
// pages are listed already (the caller then treats the page as damaged).
int jnRemadeAdd(JournalControl* jc, std::int16_t fno, std::uint32_t pno, int slot);
int jnRemadeCommitted(JournalControl* jc, int slot);
// An image rebuilt the page: what it held no longer matters.
void jnRemadeRemove(JournalControl* jc, std::int16_t fno, std::uint32_t pno);
void jnRemadeForget(JournalControl* jc, int slot);

// Writes one line "Bad page id (File,Page) ==> %2d,%3d" per listed page,
// newest first, into "ERRPAGE.LOG" in the database directory (DB_DBDIR of
// the database's section). 11206 when the file cannot be created.
int jnWriteErrPageLog(db_act* act);
