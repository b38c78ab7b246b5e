#include "authoring/model/cbviews.h"

#include "authoring/model/cbdbslide.h"

void RecordingViews::NewTimeLineSlide(TDbSlide* slide) {
    calls.push_back("NewTimeLineSlide " + (slide ? slide->Slide_Title : std::string("nil")));
}
void RecordingViews::RefreshSlideNode(TDbSlide* slide) {
    calls.push_back("RefreshSlideNode " + (slide ? slide->Slide_Title : std::string("nil")));
}
void RecordingViews::DeleteSlideNode(TDbSlide* slide) {
    calls.push_back("DeleteSlideNode " + (slide ? slide->Slide_Title : std::string("nil")));
}

void RecordingViews::Object(const char* what, TDbObject* o) {
    calls.push_back(std::string(what) + " " + (o ? o->Title : std::string("nil")));
}

std::size_t RecordingViews::Count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}
