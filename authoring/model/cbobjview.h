// The visible side of one slide object, as the model sees it: a design
// body and, for buttons and memos, a separate play body, placed, shown and
// hidden by the model. The widget side (authoring/bodies) makes the real
// panels; the recording fake keeps the state for tests of the model.
#pragma once
#include <QImage>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "authoring/db/cbproperty.h"
#include "authoring/db/cbrecords.h"

namespace tessarin {
class MediaPlayer;
}
class TDbObject;

enum class BodyRole { Design, Play };

struct BodyRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const BodyRect&) const = default;
};

class TObjectView {
public:
    virtual ~TObjectView() = default;
    virtual void SetBounds(BodyRole role, const BodyRect& r) = 0;
    virtual void SetVisible(BodyRole role, bool visible) = 0;
    virtual bool IsVisible(BodyRole role) const = 0;
    // Font, colours and the text size at the current zoom.
    virtual void ApplyLook(const TObjectLook& look, int fontSize) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetHint(const std::string& hint) = 0;
    // A memo's text: DesignText of the design body, the play body's text.
    virtual void SetDesignText(const std::string& text) = 0;
    virtual std::string DesignText() const = 0;
    virtual void SetPlayText(const std::string& text) = 0;
    virtual std::string PlayText() const = 0;
    // The picture of an image, the video's first frame, the audio icon.
    virtual void SetPicture(const QImage& picture) = 0;
    // The design-time menus, or the play-time ones.
    virtual void SetPlayMenus(bool play) = 0;
    // The pointer over the bodies: cursor 53 (the program's pointing hand)
    // over an object that links to a slide at play time, 0 the default.
    virtual void SetPlayCursor(int cursorId) = 0;
    // A playing video shows in the design body; null detaches it.
    virtual void AttachVideo(tessarin::MediaPlayer* player) = 0;
    // The design body goes to the top (or the bottom) of the slide's
    // objects; a button's or memo's play body goes along.
    virtual void Restack(bool toFront) { (void)toFront; }
};

// The eight handles of a selected object: small squares around its design
// body, index 0 top-left and then clockwise (1 top, 2 top-right, 3 right,
// 4 bottom-right, 5 bottom, 6 bottom-left, 7 left). Made when the object
// is selected and freed when it is unselected.
class TObjectHandles {
public:
    virtual ~TObjectHandles() = default;
    // Places the handles around the body's rectangle (slide background
    // coordinates); their visibility is not changed.
    virtual void Attach(const BodyRect& body) = 0;
    // Shows every handle (or hides all eight).
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
};

class TObjectHandlesFactory {
public:
    virtual ~TObjectHandlesFactory() = default;
    // Hidden handles for the object, on the slide background.
    virtual std::unique_ptr<TObjectHandles> Create(TDbObject& object) = 0;
};

// Makes the bodies of an object of that class on parent (the slide
// background); nothing for a class without bodies.
class TObjectViewFactory {
public:
    virtual ~TObjectViewFactory() = default;
    virtual std::unique_ptr<TObjectView> Create(TDbObject& object, ObjClass cls, QObject* parent) = 0;
};

class RecordingObjectView final : public TObjectView {
public:
    BodyRect bounds[2];
    bool visible[2] = {false, false};
    TObjectLook look;
    int fontSize = 0;
    std::string caption, hint, designText, playText;
    QImage picture;
    bool playMenus = false;
    int cursor = 0;
    tessarin::MediaPlayer* video = nullptr;

    void SetBounds(BodyRole r, const BodyRect& b) override { bounds[int(r)] = b; }
    void SetVisible(BodyRole r, bool v) override { visible[int(r)] = v; }
    bool IsVisible(BodyRole r) const override { return visible[int(r)]; }
    void ApplyLook(const TObjectLook& l, int size) override {
        look = l;
        fontSize = size;
    }
    void SetCaption(const std::string& c) override { caption = c; }
    void SetHint(const std::string& h) override { hint = h; }
    void SetDesignText(const std::string& t) override { designText = t; }
    std::string DesignText() const override { return designText; }
    void SetPlayText(const std::string& t) override { playText = t; }
    std::string PlayText() const override { return playText; }
    void SetPicture(const QImage& p) override { picture = p; }
    void SetPlayMenus(bool p) override { playMenus = p; }
    void SetPlayCursor(int c) override { cursor = c; }
    void AttachVideo(tessarin::MediaPlayer* p) override { video = p; }
    void Restack(bool toFront) override { restacked.push_back(toFront ? 1 : -1); }
    std::vector<int> restacked;  // 1 to the front, -1 to the back, in call order
};

class RecordingHandles final : public TObjectHandles {
public:
    BodyRect body;
    int attached = 0;
    bool visible = false;
    void Attach(const BodyRect& b) override {
        body = b;
        ++attached;
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
};

class RecordingHandlesFactory final : public TObjectHandlesFactory {
public:
    int made = 0;
    std::unique_ptr<TObjectHandles> Create(TDbObject&) override {
        ++made;
        return std::make_unique<RecordingHandles>();
    }
};

// Hands out RecordingObjectViews and remembers the last one made.
class RecordingViewFactory final : public TObjectViewFactory {
public:
    RecordingObjectView* last = nullptr;
    int made = 0;
    std::unique_ptr<TObjectView> Create(TDbObject&, ObjClass cls, QObject*) override {
        if (cls == ObjClass::Text || cls == ObjClass::Ole || cls == ObjClass::Other) return nullptr;
        auto v = std::make_unique<RecordingObjectView>();
        last = v.get();
        ++made;
        return v;
    }
};
