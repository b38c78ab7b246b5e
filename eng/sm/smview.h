// The page-wide part of locating records: what smLocate checks of a page
// as a whole (its free-space bookkeeping and its shared header), taken once
// so that a caller reading many slots of one pinned page does not check it
// again for each slot. The view holds only while the page is unchanged: a
// caller takes a new one after anything could have written the page.
#pragma once

#include "eng/sm/sm.h"

struct SmPageView {
    int fsBeg;
    int fsEnd;
    bool shOk;       // the shared header (if any) is valid; then shHl, shLast
    int shHl;
    int shLast;
};

// Fills *view; false (30006 for smLocate) when the page's bookkeeping is
// not sane.
bool smPageView(const unsigned char* page, SmPageView* view);
// smLocate on a page whose view was taken: the same results and codes.
int smLocateIn(const unsigned char* page, const SmPageView& view, int slotOff, SmRec* out);
// smLocate on a page whose free-space bookkeeping the caller has just
// found sane (pgSpaceSane) and that has not changed since.
int smLocateSane(const unsigned char* page, int slotOff, SmRec* out);
