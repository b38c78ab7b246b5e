/*
 * Builds the widgets for one slide object and carries the model's calls over to them. The factory
 * picks by class whether there is a view at all; the view's constructor then creates just the
 * bodies of that class and leaves the other pointers null. The later calls test those pointers, or
 * go through Body, so a call that does not concern the class does nothing. Button and memo have a
 * second body for play, while the other classes have only the design body. A video's picture is
 * borrowed from its player and sits inside the image panel.
 */
#include "authoring/bodies/cbobjwidgets.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/qt/mediaplayer.h"

namespace {
// The low byte is red: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ColorOf(std::int32_t bgr) {
    if (bgr < 0) return QColor(Qt::black);  // a system colour: the default text colour
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// An empty font name keeps the family of base. Sizes below 1 are raised to 1, because Qt does not
// accept a point size of zero or less, which a small zoom could produce.
QFont FontOf(const QFont& base, const TObjectLook& look, int size) {
    QFont f = base;
    if (!look.FontName.empty()) f.setFamily(QString::fromStdString(look.FontName));
    f.setPointSize(size < 1 ? 1 : size);
    f.setBold(look.FontStyle[TObjectLook::Bold]);
    f.setItalic(look.FontStyle[TObjectLook::Italic]);
    f.setUnderline(look.FontStyle[TObjectLook::Underline]);
    f.setStrikeOut(look.FontStyle[TObjectLook::StrikeOut]);
    return f;
}

// Labels and text editors read different palette roles, so text and background are each set in
// two. A null back leaves the background roles as they were.
void SetColors(QWidget* w, const QColor& text, const QColor* back) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    if (back != nullptr) {
        pal.setColor(QPalette::Window, *back);
        pal.setColor(QPalette::Base, *back);
    }
    w->setPalette(pal);
}
}  // namespace

TWidgetObjectView::TWidgetObjectView(ObjClass cls, QWidget* parent) : cls_(cls) {
    switch (cls) {
        case ObjClass::Image:
        case ObjClass::Audio:
        case ObjClass::Video:
            Image = new TImagePanel(parent);
            break;
        case ObjClass::Label:
            Labelpanel = new TLabelPanel(parent);
            break;
        case ObjClass::Button: {
            Button = new QFrame(parent);
            Button->setFrameStyle(QFrame::Panel | QFrame::Raised);
            Button->setLineWidth(2);
            Button->setAutoFillBackground(true);
            ButtonCaption = new QLabel(Button);
            ButtonCaption->setAlignment(Qt::AlignCenter);
            auto* lay = new QVBoxLayout(Button);
            lay->setContentsMargins(2, 2, 2, 2);
            lay->addWidget(ButtonCaption);
            PlayButton = new QPushButton(parent);
            // The play body stays hidden until SetVisible asks for it; the design body is hidden
            // at the end of the constructor.
            PlayButton->hide();
            break;
        }
        case ObjClass::Memo:
            Memo = new TDesignMemo(parent);
            PlayMemo = new QPlainTextEdit(parent);
            PlayMemo->setReadOnly(true);
            PlayMemo->setContextMenuPolicy(Qt::NoContextMenu);
            PlayMemo->move(2000, 0);  // outside the slide until it is placed
            PlayMemo->hide();
            break;
        default:
            break;
    }
    // A new body would otherwise appear with its parent before the model has given it bounds.
    if (QWidget* d = Body(BodyRole::Design)) d->hide();
}

TWidgetObjectView::~TWidgetObjectView() {
    // Taken out of the image panel first, since deleting the panel would delete its children too.
    if (video_) video_->setParent(nullptr);  // the player owns its picture
    delete Labelpanel;
    delete Image;
    delete Button;
    delete PlayButton;
    delete Memo;
    delete PlayMemo;
}

QWidget* TWidgetObjectView::Body(BodyRole role) const {
    if (role == BodyRole::Play) {
        if (PlayButton) return PlayButton;
        if (PlayMemo) return PlayMemo;
        return nullptr;
    }
    if (Labelpanel) return Labelpanel;
    if (Image) return Image;
    if (Button) return Button;
    // Also the answer for a class without bodies: Memo is then null, and callers have to test for
    // it.
    return Memo;
}

void TWidgetObjectView::SetBounds(BodyRole role, const BodyRect& r) {
    if (QWidget* w = Body(role)) w->setGeometry(r.left, r.top, r.width, r.height);
    // The video is a child of the image panel, so its position is (0, 0) whatever r.left and r.top
    // are.
    if (role == BodyRole::Design && video_) video_->setGeometry(0, 0, r.width, r.height);
}

void TWidgetObjectView::SetVisible(BodyRole role, bool visible) {
    if (QWidget* w = Body(role)) w->setVisible(visible);
}

bool TWidgetObjectView::IsVisible(BodyRole role) const {
    QWidget* w = Body(role);
    // isHidden tells the body's own flag, so a shown body counts as visible even while the slide
    // background is not on screen.
    return w != nullptr && !w->isHidden();
}

void TWidgetObjectView::ApplyLook(const TObjectLook& look, int fontSize) {
    const QColor text = ColorOf(look.FontColor);
    const QColor back = ColorOf(look.Color);
    if (Labelpanel) {
        Labelpanel->TextLabel->setFont(FontOf(Labelpanel->font(), look, fontSize));
        SetColors(Labelpanel->TextLabel, text, &back);
        // An opaque label fills its own background with its colour.
        Labelpanel->TextLabel->setAutoFillBackground(!look.Transparent);
    }
    if (Button) {
        ButtonCaption->setFont(FontOf(Button->font(), look, fontSize));
        SetColors(ButtonCaption, text, nullptr);
        PlayButton->setFont(FontOf(PlayButton->font(), look, fontSize));
    }
    if (Memo) {
        // The memo's wrap measures with this font, so a new font also changes where its lines
        // break.
        Memo->setFont(FontOf(Memo->font(), look, fontSize));
        SetColors(Memo, text, &back);
        PlayMemo->setFont(FontOf(PlayMemo->font(), look, fontSize));
        SetColors(PlayMemo, text, &back);
    }
}

void TWidgetObjectView::SetCaption(const std::string& caption) {
    const QString c = QString::fromStdString(caption);
    if (Labelpanel) Labelpanel->TextLabel->setText(c);
    if (ButtonCaption) ButtonCaption->setText(c);
    if (PlayButton) PlayButton->setText(c);
}

void TWidgetObjectView::SetHint(const std::string& hint) {
    const QString h = QString::fromStdString(hint);
    if (QWidget* d = Body(BodyRole::Design)) d->setToolTip(h);
    if (QWidget* p = Body(BodyRole::Play)) p->setToolTip(h);
}

void TWidgetObjectView::SetDesignText(const std::string& text) {
    if (Memo) Memo->SetDesignText(QString::fromStdString(text));
}

std::string TWidgetObjectView::DesignText() const { return Memo ? Memo->DesignText().toStdString() : std::string(); }

void TWidgetObjectView::SetPlayText(const std::string& text) {
    if (PlayMemo) PlayMemo->setPlainText(QString::fromStdString(text));
}

std::string TWidgetObjectView::PlayText() const {
    return PlayMemo ? PlayMemo->toPlainText().toStdString() : std::string();
}

void TWidgetObjectView::SetPicture(const QImage& picture) {
    if (Image) Image->SetBitmap(picture);
}

void TWidgetObjectView::SetPlayCursor(int cursorId) {
    for (QWidget* w : {Body(BodyRole::Design), Body(BodyRole::Play)}) {
        if (w == nullptr) continue;
        if (cursorId == 53)
            w->setCursor(Qt::PointingHandCursor);
        else
            w->unsetCursor();
    }
}

// A null player, or one without a video widget, detaches the present picture. A widget that is
// being replaced is hidden before it loses its parent, as it would otherwise be a window of its
// own.
void TWidgetObjectView::AttachVideo(tessarin::MediaPlayer* player) {
    QWidget* shown = player != nullptr ? player->VideoWidget() : nullptr;
    if (video_ && video_ != shown) {
        video_->hide();
        video_->setParent(nullptr);
    }
    video_ = shown;
    if (shown != nullptr && Image != nullptr) {
        shown->setParent(Image);
        shown->setGeometry(Image->rect());
        // Changing the parent hides a widget in Qt, so it has to be shown again.
        shown->show();
    }
    if (Image) Image->update();
}

// The design body goes first, so after raising, the play body lies above it, and after lowering,
// below it.
void TWidgetObjectView::Restack(bool toFront) {
    for (QWidget* w : {Body(BodyRole::Design), Body(BodyRole::Play)}) {
        if (w == nullptr) continue;
        if (toFront) {
            w->raise();
            continue;
        }
        w->lower();
        // The slide's own backdrops (its colour, its picture) stay below
        // every object: lowered again from the topmost down, they keep
        // their order among themselves.
        if (w->parentWidget() == nullptr) continue;
        // Collected before any is lowered, because lower() reorders the parent's child list. That
        // list runs from bottom to top: with colour then picture, the picture is lowered first and
        // the colour last, which leaves the colour lowest.
        QList<QWidget*> backdrops;
        for (QObject* c : w->parentWidget()->children())
            if (auto* cw = qobject_cast<QWidget*>(c); cw != nullptr && cw->property(kBackdropProperty).toBool())
                backdrops.push_back(cw);
        for (auto it = backdrops.rbegin(); it != backdrops.rend(); ++it) (*it)->lower();
    }
}

// Null tells the model that the object has no body on the slide. The parent must be a widget: for
// another QObject the cast gives null, and the bodies would have no parent.
std::unique_ptr<TObjectView> TWidgetViewFactory::Create(TDbObject&, ObjClass cls, QObject* parent) {
    if (cls == ObjClass::Text || cls == ObjClass::Ole || cls == ObjClass::Other) return nullptr;
    return std::make_unique<TWidgetObjectView>(cls, qobject_cast<QWidget*>(parent));
}
