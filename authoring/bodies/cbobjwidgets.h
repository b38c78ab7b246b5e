// The widget side of a slide object: the bodies of its class on the slide
// background, placed, shown and styled as the model says. TWidgetViewFactory
// is what the authoring window hands the model as its body maker.
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "authoring/bodies/cbbodies.h"
#include "authoring/model/cbobjview.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The dynamic property that marks a widget of the slide background that
// paints the slide itself and stays below every object.
inline constexpr const char* kBackdropProperty = "slideBackdrop";

class TWidgetObjectView final : public TObjectView {
public:
    TWidgetObjectView(ObjClass cls, QWidget* parent);
    ~TWidgetObjectView() override;

    void SetBounds(BodyRole role, const BodyRect& r) override;
    void SetVisible(BodyRole role, bool visible) override;
    bool IsVisible(BodyRole role) const override;
    void ApplyLook(const TObjectLook& look, int fontSize) override;
    void SetCaption(const std::string& caption) override;
    void SetHint(const std::string& hint) override;
    void SetDesignText(const std::string& text) override;
    std::string DesignText() const override;
    void SetPlayText(const std::string& text) override;
    std::string PlayText() const override;
    void SetPicture(const QImage& picture) override;
    void SetPlayMenus(bool play) override { playMenus_ = play; }
    void SetPlayCursor(int cursorId) override;
    void AttachVideo(tessarin::MediaPlayer* player) override;
    void Restack(bool toFront) override;

    QWidget* Body(BodyRole role) const;
    TLabelPanel* Labelpanel = nullptr;
    TImagePanel* Image = nullptr;  // image, the video's AVIImage, the AudioImage
    QFrame* Button = nullptr;
    QLabel* ButtonCaption = nullptr;
    QPushButton* PlayButton = nullptr;
    TDesignMemo* Memo = nullptr;
    QPlainTextEdit* PlayMemo = nullptr;

private:
    ObjClass cls_;
    bool playMenus_ = false;
    QPointer<QWidget> video_;
};

class TWidgetViewFactory final : public TObjectViewFactory {
public:
    std::unique_ptr<TObjectView> Create(TDbObject& object, ObjClass cls, QObject* parent) override;
};
