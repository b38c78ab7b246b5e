// Whole-page images that protect data and index pages against torn writes.
// A page write that power cuts short can leave the page's two stamps intact
// around old middle sectors, so the page passes its check while committed
// changes are missing. Therefore the first journaled change of a page after
// each status write is preceded by an image of the whole page (PGJN), and
// the redo rebuilds the page from that image whatever the file holds.
#pragma once

#include "eng/jn/jnctl.h"
#include "eng/page/pagefmt.h"

// Whether the page has had no journaled change since the journal's last
// status write, so that its next change needs an image first: its journal
// stamp is older than the journal's. Inline: every journaled page change
// asks.
inline bool jnImageDue(const JournalControl* jc, const unsigned char* page) {
    if (jc == nullptr) return false;
    const std::uint32_t w0 = leGet32(page + PGO_JSTAMP);
    if (w0 != jc->stamp.w0) return w0 < jc->stamp.w0;
    return leGet32(page + PGO_JSTAMP + 4) < jc->stamp.w1;
}

// Body bytes of the page's image: the used parts of a record page, or
// everything up to the frame reference for any other page.
int jnImageBodyLen(const unsigned char* page);

// Journals the page's image for redo (PGJN) as it stands, without compacting
// it first (callers may hold addresses inside it). The record is ended.
int jnWritePageImage(db_act* act, unsigned char* page);

// Journals the page's image within the request's transaction when one is due
// (nothing without journal or transaction). For a page about to be written
// in place without a record of its own: its image must come before the
// transaction's end record, and the page is not written before the journal
// holds it.
int jnImageIfDue(db_act* act, unsigned char* page);

// Whether the page has had a journaled change, hence its image, since the
// redo start of the last status written: a write of it in place that a
// crash garbles is then rebuilt by the redo.
bool jnImagedSinceStatus(const JournalControl* jc, const unsigned char* page);
