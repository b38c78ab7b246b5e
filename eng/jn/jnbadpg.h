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
};

// Adds a page at the head: 0, or 11314 (not recorded) when the list holds
// 100 pages already; 10105 when no memory is left. A page already listed is
// not listed twice.
int jnBadPageAdd(JournalControl* jc, std::int16_t fno, std::uint32_t pno);
bool jnBadPageFind(const JournalControl* jc, std::int16_t fno, std::uint32_t pno);
// Unlinks and frees the page's node; nothing when it is not listed.
void jnBadPageRemove(JournalControl* jc, std::int16_t fno, std::uint32_t pno);
// Empties the list.
void jnBadPageClear(JournalControl* jc);

// Writes one line "Bad page id (File,Page) ==> %2d,%3d" per listed page,
// newest first, into "ERRPAGE.LOG" in the database directory (DB_DBDIR of
// the database's section). 11206 when the file cannot be created.
int jnWriteErrPageLog(db_act* act);
