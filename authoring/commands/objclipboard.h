// The object clipboard of the authoring window: hidden copies of the slide
// objects last cut or copied, in stacking order, kept until the next cut or
// copy so that they can be pasted again and again. Media travel with the
// copies as files of the private temporary directory, named by ClipCounter,
// so that a paste still finds its picture, sound, clip or memo text when
// the original object and its stored medium are gone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/model/cbdbobject.h"

struct TAuthoringState;

// Numbers the clipboard's media files: 0 at program start, never reset.
extern std::uint32_t ClipCounter;

class TObjectClipboard {
public:
    explicit TObjectClipboard(TAuthoringState& state) : st_(state) {}
    TObjectClipboard(const TObjectClipboard&) = delete;
    TObjectClipboard& operator=(const TObjectClipboard&) = delete;

    bool Empty() const { return copies_.empty(); }
    std::size_t Count() const { return copies_.size(); }
    TDbObject* operator[](std::size_t i) const { return copies_[i].get(); }
    // ClearObjectClipboard: frees every copy (their files stay, for
    // objects pasted from them).
    void Clear() { copies_.clear(); }
    // Appends a hidden copy of the object (OID "-1"); a memo's text, or an
    // image's, sound's or clip's medium, goes to TempPath + ClipCounter.
    // False when the medium could not be copied (the copy is kept and
    // refers to the original medium).
    bool Add(TDbObject& object);

private:
    TAuthoringState& st_;
    std::vector<std::unique_ptr<TDbObject>> copies_;
};
