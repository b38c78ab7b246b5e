/*
 * Builds, resets and tears down the shared authoring state, whose ClearBook list is constructed
 * with a reference back to it.
 */
#include "authoring/model/cbstate.h"

#include "authoring/model/cbdbslide.h"

TAuthoringState::TAuthoringState() : ClearBookList(std::make_unique<TDbClearBookList>(*this)) {}

TAuthoringState::~TAuthoringState() {
    // The objects reach back into the state while they are freed.
    ClearBookList.reset();
}

const std::string& TAuthoringState::TempPath() const {
    // The result is a reference, so the empty fallback must outlive the call.
    static const std::string kNone;
    return session != nullptr ? session->tempPath : kNone;
}

void TAuthoringState::Reset() {
    ClearBookList->FreeAll();
    ActiveClearBook = nullptr;
    ActiveSlide = nullptr;
    PlaySlide = nullptr;
    PlayPosition = 0;
    PlayMode = false;
    SlideModified = false;
    ZoomPercent = 100;
    MaxObjectIndex = 0;
}
