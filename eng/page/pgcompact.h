// Compaction of a page's record area: the holes left by deleted records are
// squeezed out, the free slots rebuilt into the free-slot chain.
#pragma once

struct db_act;

// Compacts a page image in place: 0, or 30006 (the page left unchanged) when
// a live slot or its record does not fit the page's bookkeeping.
int pageCompactImage(unsigned char* page);
// Compacts a pinned page under a hold of its frame and marks it changed. The
// caller journals the page's image first.
int pageCompact(db_act* act, unsigned char* page);
