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
