// Whole-page images that protect data and index pages against torn writes.
// A page write that power cuts short can leave the page's two stamps intact
// around old middle sectors, so the page passes its check while committed
// changes are missing. Therefore the first journaled change of a page after
// each status write is preceded by an image of the whole page (PGJN), and
// the redo rebuilds the page from that image whatever the file holds.
#pragma once

#include "eng/jn/jnctl.h"

// Whether the page has had no journaled change since the journal's last
// status write, so that its next change needs an image first.
bool jnImageDue(const JournalControl* jc, const unsigned char* page);

// Body bytes of the page's image: the used parts of a record page, or
// everything up to the frame reference for any other page.
int jnImageBodyLen(const unsigned char* page);

// Journals the page's image for redo (PGJN) as it stands, without compacting
// it first (callers may hold addresses inside it). The record is ended.
int jnWritePageImage(db_act* act, unsigned char* page);
