/*
 * Records calls made to the authoring windows as lines of text, in call order, for tests to check.
 * The lines written here hold the call's name, a space and the title, with nil standing for a null
 * pointer.
 */
#include "authoring/model/cbviews.h"

#include "authoring/model/cbdbslide.h"

namespace {
std::string TitleOf(const TDbObject* o) { return o ? o->Title : std::string("nil"); }
}  // namespace

void RecordingViews::NewTimeObject(TDbObject* o) { calls.push_back("NewTimeObject " + TitleOf(o)); }
void RecordingViews::SelectObjectRow(TDbObject* o) { calls.push_back("SelectObjectRow " + TitleOf(o)); }
void RecordingViews::AddObjectRow(TDbObject* o) { calls.push_back("AddObjectRow " + TitleOf(o)); }
void RecordingViews::RemoveObjectRow(TDbObject* o) { calls.push_back("RemoveObjectRow " + TitleOf(o)); }
void RecordingViews::AddObject(TDbObject* o) { calls.push_back("AddObject " + TitleOf(o)); }
void RecordingViews::AddObjectNode(TDbObject* o) { calls.push_back("AddObjectNode " + TitleOf(o)); }

void RecordingViews::NewTimeLineSlide(TDbSlide* slide) {
    calls.push_back("NewTimeLineSlide " + (slide ? slide->Slide_Title : std::string("nil")));
}
void RecordingViews::RefreshSlideNode(TDbSlide* slide) {
    calls.push_back("RefreshSlideNode " + (slide ? slide->Slide_Title : std::string("nil")));
}
void RecordingViews::DeleteSlideNode(TDbSlide* slide) {
    calls.push_back("DeleteSlideNode " + (slide ? slide->Slide_Title : std::string("nil")));
}

// Here what may already carry an argument: SetDisable with true on an object titled A gives
// SetDisable 1 A.
void RecordingViews::Object(const char* what, TDbObject* o) {
    calls.push_back(std::string(what) + " " + (o ? o->Title : std::string("nil")));
}

std::size_t RecordingViews::Count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}
