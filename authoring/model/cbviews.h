// What the ClearBook model asks of the windows around it: the timeline,
// the slide explorer, the main window's zoom box and the slide background.
// The authoring window implements it; tests use the recording fake, which
// keeps every call as one line of text.
#pragma once
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

class TDbSlide;
class TDbObject;

class TAuthoringViews {
public:
    virtual ~TAuthoringViews() = default;
    // Timeline.
    virtual void NewTimeLineSlide(TDbSlide* slide) = 0;
    virtual void ClearTimeObject() = 0;
    virtual void SetTimeEditReadOnly(bool readOnly) = 0;
    // Whether the timeline's object pop-up menu opens by itself.
    virtual void SetObjectPopupAuto(bool automatic) = 0;
    // The timeline's rows of objects and its selection (TimeObjSel), which
    // follows the slide's: a row for a new object; the object's row
    // selected alone, added, removed; all rows unselected; a row added to
    // the selection without showing its times.
    virtual void NewTimeObject(TDbObject* object) { (void)object; }
    virtual void SelectObjectRow(TDbObject* object) { (void)object; }
    virtual void AddObjectRow(TDbObject* object) { (void)object; }
    virtual void RemoveObjectRow(TDbObject* object) { (void)object; }
    virtual void ClearRows() {}
    virtual void AddObject(TDbObject* object) { (void)object; }
    // The slide explorer: a node for a new object under its slide.
    virtual void AddObjectNode(TDbObject* object) { (void)object; }
    // Slide explorer.
    virtual void RefreshSlideNode(TDbSlide* slide) = 0;
    virtual void DeleteSlideNode(TDbSlide* slide) = 0;
    // The main window's zoom box, its "%" label and separator.
    virtual void SetZoomBoxVisible(bool visible) = 0;
    // The slide background and the authoring window's GradientFill.
    virtual void SetBackVisible(bool visible) = 0;
    virtual void SetBackColor(std::uint32_t color) = 0;
    virtual void SetGradientColors(std::uint32_t begin, std::uint32_t end) = 0;
    virtual void SetBackgroundStyle(int style) = 0;
    virtual void SetBackBitmap(const QImage& bitmap) = 0;

    // The object commands' further calls of the timeline and the slide
    // explorer; a window without them drops them.
    // The row of a cut object (it is selected), and that of a deleted one.
    virtual void DeleteTimeObject(TDbObject*) {}
    virtual void DeleteDbTimeObject(TDbObject*) {}
    virtual void ModifyTitle(TDbObject*) {}
    virtual void SetDisable(TDbObject*, bool) {}
    // The selected rows greyed or not.
    virtual void Grayed() {}
    virtual void UnGrayed() {}
    virtual void UpdateTimeRange() {}
    // The object's node under its slide: deleted, retitled.
    virtual void DeleteObjectNode(TDbObject*) {}
    virtual void RetitleObjectNode(TDbObject*) {}
};

class RecordingViews final : public TAuthoringViews {
public:
    std::vector<std::string> calls;
    QImage backBitmap;

    void NewTimeLineSlide(TDbSlide* slide) override;
    void ClearTimeObject() override { calls.push_back("ClearTimeObject"); }
    void SetTimeEditReadOnly(bool r) override { calls.push_back(std::string("SetTimeEditReadOnly ") + (r ? "1" : "0")); }
    void SetObjectPopupAuto(bool a) override { calls.push_back(std::string("SetObjectPopupAuto ") + (a ? "1" : "0")); }
    void NewTimeObject(TDbObject* object) override;
    void SelectObjectRow(TDbObject* object) override;
    void AddObjectRow(TDbObject* object) override;
    void RemoveObjectRow(TDbObject* object) override;
    void ClearRows() override { calls.push_back("ClearRows"); }
    void AddObject(TDbObject* object) override;
    void AddObjectNode(TDbObject* object) override;
    void RefreshSlideNode(TDbSlide* slide) override;
    void DeleteSlideNode(TDbSlide* slide) override;
    void SetZoomBoxVisible(bool v) override { calls.push_back(std::string("SetZoomBoxVisible ") + (v ? "1" : "0")); }
    void SetBackVisible(bool v) override { calls.push_back(std::string("SetBackVisible ") + (v ? "1" : "0")); }
    void SetBackColor(std::uint32_t c) override { calls.push_back("SetBackColor " + std::to_string(c)); }
    void SetGradientColors(std::uint32_t b, std::uint32_t e) override {
        calls.push_back("SetGradientColors " + std::to_string(b) + " " + std::to_string(e));
    }
    void SetBackgroundStyle(int s) override { calls.push_back("SetBackgroundStyle " + std::to_string(s)); }
    void SetBackBitmap(const QImage& b) override {
        backBitmap = b;
        calls.push_back("SetBackBitmap " + std::to_string(b.width()) + "x" + std::to_string(b.height()));
    }
    // The object commands' calls, each with the object's title.
    void DeleteTimeObject(TDbObject* o) override { Object("DeleteTimeObject", o); }
    void DeleteDbTimeObject(TDbObject* o) override { Object("DeleteDbTimeObject", o); }
    void ModifyTitle(TDbObject* o) override { Object("ModifyTitle", o); }
    void SetDisable(TDbObject* o, bool d) override { Object(d ? "SetDisable 1" : "SetDisable 0", o); }
    void Grayed() override { calls.push_back("Grayed"); }
    void UnGrayed() override { calls.push_back("UnGrayed"); }
    void UpdateTimeRange() override { calls.push_back("UpdateTimeRange"); }
    void DeleteObjectNode(TDbObject* o) override { Object("DeleteObjectNode", o); }
    void RetitleObjectNode(TDbObject* o) override { Object("RetitleObjectNode", o); }
    // The calls that start with prefix.
    std::size_t Count(const std::string& prefix) const;

private:
    void Object(const char* what, TDbObject* o);
};
