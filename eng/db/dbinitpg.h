// The pages of a new data file, written straight to the file: a page-extent
// page at the head of every group of 252 pages, the rest empty pages.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"

struct db_act;

// Writes pages 0 to n - 1 of file fno, which must be attached: page-extent
// pages owned by the file's catalog row owner, stamped with stamp, and
// empty pages that keep the stamp as their journal stamp. The file is
// closed afterwards (dropping any of its pages the pool held). The first
// write failure ends it; the largest status is the answer.
int dbInitFilePages(db_act* act, std::int16_t fno, const OID& owner, std::uint32_t n, const Serial& stamp);
