// The about window: a white panel with the logo, the drawing area of the
// dissolving pictures, the version mark, the two links and the "ok" label.
#include "workspace/ui/about.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QUrl>

#include "plat/qt/appservices.h"

namespace tessarin {

namespace {

// The drawing area: it shows the box's canvas, and lets mouse presses
// through to the logo beneath it.
class TPaintBox : public QWidget {
public:
    // The widget keeps a pointer, not a copy, and reads the image anew at each paint. The box can
    // therefore assign or dissolve its canvas_ after creating this widget, and has only to ask for
    // a repaint.
    TPaintBox(QWidget* parent, const QImage* canvas) : QWidget(parent), canvas_(canvas) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt then skips clearing the background before a paint, which would flicker during the
        // dissolve. This holds because the canvas is exactly as large as the widget, so each paint
        // covers all of it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, *canvas_);
    }

private:
    const QImage* canvas_;
};

QImage slide(int w, int h, QColor top, QColor bottom, const QString& line1, const QString& line2) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    // Five rings with radii 10, 24, 38, 52 and 66 share one centre. On a 188 x 162 slide that is
    // (150.4, 40.5), so the outer rings are cut off at the image's edge.
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(w * 0.8, h * 0.25), 10.0 + i * 14, 10.0 + i * 14);
    QFont f(QStringLiteral("Arial"), 20, QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, h / 2 - 30, w, 36), Qt::AlignCenter, line1);
    // Nine points is the starting size. The loop below stops at six points even if the line is
    // still wider than w - 12, which is 176 pixels on a 188 pixel slide.
    f.setPointSize(9);
    f.setBold(false);
    // The second line shrinks until it stands whole with a small margin.
    while (f.pointSize() > 6 && QFontMetrics(f).horizontalAdvance(line2) > w - 12) f.setPointSize(f.pointSize() - 1);
    // The painter holds its own copy of the font, so the reduced size counts only once it is set
    // again.
    p.setFont(f);
    p.drawText(QRect(0, h / 2 + 8, w, 24), Qt::AlignCenter, line2);
    return img;
}

// step is the index of the last tile drawn, from 0 to 2, because it indexes colours. Step 1, for
// instance, draws the tiles at x = 22 and x = 62.
QImage logo(int step) {
    const int w = 160, h = 110;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0, 64, 64));
    p.setRenderHint(QPainter::Antialiasing);
    // Three tiles that join one by one into the mark.
    const QColor colours[3] = {QColor(255, 215, 0), QColor(0, 170, 170), QColor(230, 90, 40)};
    for (int i = 0; i <= step; ++i) {
        p.setBrush(colours[i]);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(22 + i * 40, 24, 34, 34), 6, 6);
    }
    QFont f(QStringLiteral("Times New Roman"), 14, QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::yellow);
    p.drawText(QRect(0, 70, w, 30), Qt::AlignCenter, QStringLiteral("Tessarin"));
    return img;
}

QImage emblem() {
    QImage img(189, 162, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 128), 3));
    p.setBrush(QColor(224, 240, 240));
    p.drawRoundedRect(QRectF(4, 4, 181, 154), 10, 10);
    return img;
}

QImage globe() {
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Clearing them to transparent lets the white panel show
    // around the disc.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(12, 12, 16);
    g.setColorAt(0, QColor(140, 200, 255));
    g.setColorAt(1, QColor(0, 80, 160));
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 60, 120), 1));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 2, 12, 28));
    p.drawLine(2, 16, 30, 16);
    return img;
}

// The label is sized for the font it has at creation. A caller that sets another font afterwards
// must call adjustSize again, or the text may be cut off.
QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The value is used as a slot of pictures_, so the enum's order has to match the names table in
// the constructor.
int indexOf(TAboutPicture p) { return static_cast<int>(p); }

}  // namespace

QImage AboutArtwork(const QString& name) {
    if (name == QLatin1String("SLIDE1"))
        return slide(188, 162, QColor(0, 96, 96), QColor(0, 32, 48), QStringLiteral("Tessarin"),
                     QStringLiteral("folders of pictures, texts and sound"));
    if (name == QLatin1String("SLIDE2"))
        return slide(188, 162, QColor(96, 48, 0), QColor(24, 16, 48), QStringLiteral("ClearBooks"),
                     QStringLiteral("slides with timed objects"));
    if (name == QLatin1String("logo1")) return logo(0);
    if (name == QLatin1String("logo2")) return logo(1);
    if (name == QLatin1String("logo3")) return logo(2);
    if (name == QLatin1String("logo")) return emblem();
    // Names are compared exactly, including case. An unknown one gives a null image, which FadeTo
    // skips.
    return {};
}

// exec blocks until the window closes; the box lives on the stack, so its timer and child widgets
// go with it on return.
void ShowAboutBox(QWidget* parent, AppServices& services) {
    TAboutBox box(parent, services);
    box.exec();
}

// The initialisers depend on the order of the fields in the class: ownClock_ first, then clock_,
// which may point to it, then sequence_, which reads the time from clock_. Moving those fields
// would read a pointer that is not yet set.
TAboutBox::TAboutBox(QWidget* parent, AppServices& services)
    : QDialog(parent),
      services_(services),
      ownClock_(services.clock != nullptr ? nullptr : std::make_unique<SystemClock>()),
      clock_(services.clock != nullptr ? services.clock : ownClock_.get()),
      sequence_(clock_->Milliseconds()) {
    // The two characters that say "about" in the program's Japanese
    // edition.
    setWindowTitle(QStringLiteral("\u6982\u8981"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setAutoFillBackground(true);
    QPalette pal = Panel2->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel2->setPalette(pal);
    Panel2->setGeometry(2, 2, 420, 190);

    imgLogo = new QLabel(Panel2);
    imgLogo->setPixmap(QPixmap::fromImage(AboutArtwork(QStringLiteral("logo"))));
    imgLogo->move(8, 14);
    imgLogo->adjustSize();
    imgLogo->installEventFilter(this);

    // The drawing area lies on the logo.
    const QPoint at(19, 39);
    // A child created later is stacked above its earlier siblings, so this must follow imgLogo.
    // The area spans x 19 to 185 and y 39 to 150, wholly inside the 189 x 162 logo at (8, 14), and
    // presses on it reach the logo.
    PaintBox = new TPaintBox(Panel2, &canvas_);
    PaintBox->setGeometry(at.x(), at.y(), kPaintWidth, kPaintHeight);

    QLabel* title = label(Panel2, QStringLiteral("Tessarin"), 212, 14);
    QFont tf(QStringLiteral("Times New Roman"), 20, QFont::Bold);
    title->setFont(tf);
    title->adjustSize();

    ReleaseMark = label(Panel2, QStringLiteral("Version 1.1"), 212, 56);
    QFont rf(QStringLiteral("Arial Black"), 12, QFont::Bold);
    rf.setItalic(true);
    ReleaseMark->setFont(rf);
    ReleaseMark->setStyleSheet(QStringLiteral("color: silver;"));
    ReleaseMark->adjustSize();

    label(Panel2, QStringLiteral("E-mail:"), 212, 120);
    MailToLabel = label(Panel2, QString::fromLatin1(kMailAddress), 262, 120);
    MailToLabel->setStyleSheet(QStringLiteral("color: olive;"));
    MailToLabel->setCursor(Qt::PointingHandCursor);
    MailToLabel->installEventFilter(this);

    HyperLinkImage = new QLabel(Panel2);
    HyperLinkImage->setPixmap(QPixmap::fromImage(globe()));
    HyperLinkImage->setGeometry(380, 8, 32, 32);
    HyperLinkImage->setToolTip(QStringLiteral("HomePage of Tessarin"));
    HyperLinkImage->setCursor(Qt::PointingHandCursor);
    HyperLinkImage->installEventFilter(this);

    OKLabel = label(Panel2, QStringLiteral("  ok  "), 350, 156);
    QFont of(QStringLiteral("Times New Roman"), 12, QFont::Bold);
    of.setUnderline(true);
    OKLabel->setFont(of);
    OKLabel->setStyleSheet(QStringLiteral("color: teal;"));
    OKLabel->adjustSize();
    // The program's pointing cursor.
    OKLabel->setCursor(Qt::PointingHandCursor);
    OKLabel->installEventFilter(this);

    // The address must stand whole whatever the font's width: the panel
    // grows to it, and the globe and "ok" keep their place at the right.
    const int grow = MailToLabel->geometry().right() + 9 - Panel2->width();
    // With an address 170 pixels wide, right() is 262 + 170 - 1 = 431 and grow is 431 + 9 - 420 =
    // 20: the panel becomes 440 wide, the globe moves to x = 400 and "ok" to 370. At 140 pixels
    // grow is -10 and nothing moves, so the panel never gets narrower than 420.
    if (grow > 0) {
        Panel2->resize(Panel2->width() + grow, Panel2->height());
        HyperLinkImage->move(HyperLinkImage->x() + grow, HyperLinkImage->y());
        OKLabel->move(OKLabel->x() + grow, OKLabel->y());
    }

    // The panel keeps a margin of 2 pixels all round.
    setFixedSize(Panel2->width() + 4, Panel2->height() + 4);

    // Slot 0 is a blank that shifts the pictures to 1 to 5. The loop starts at 1, so pictures_[0]
    // stays null.
    const char* names[] = {"", "SLIDE1", "SLIDE2", "logo1", "logo2", "logo3"};
    for (int i = 1; i < 6; ++i)
        pictures_[i] = AboutArtwork(QString::fromLatin1(names[i]))
                           .scaled(kPaintWidth, kPaintHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    // The first dissolve starts from what the panel shows there: the logo.
    canvas_ = QImage(kPaintWidth, kPaintHeight, QImage::Format_RGB32);
    canvas_.fill(Qt::white);
    {
        QPainter p(&canvas_);
        // The offset is (8, 14) - (19, 39) = (-11, -25), which puts the part of the logo beneath
        // the drawing area at the canvas origin. The canvas then matches what the panel shows
        // there, and the first dissolve starts without a jump.
        p.drawPixmap(imgLogo->pos() - at, imgLogo->pixmap());
    }

    // Window timers on the clock: a short poll for the real one, every
    // move of a test's clock at once.
    poll_ = new QTimer(this);
    // A due change is noticed up to about 10 ms late on the real clock.
    poll_->setInterval(10);
    connect(poll_, &QTimer::timeout, this, &TAboutBox::PollTimers);
    poll_->start();
    connect(clock_, &Clock::Advanced, this, &TAboutBox::PollTimers);
}

TAboutBox::~TAboutBox() = default;

const QImage& TAboutBox::Picture(TAboutPicture p) const { return pictures_[indexOf(p)]; }

// The sequence has already moved on when its pictures arrive here; this only draws them, in order.
// After a long gap each timer fires once, so missed changes are not replayed.
void TAboutBox::PollTimers() {
    for (TAboutPicture p : sequence_.Poll(clock_->Milliseconds())) FadeTo(p);
}

void TAboutBox::FadeTo(TAboutPicture p) {
    const QImage& next = pictures_[indexOf(p)];
    if (next.isNull()) return;
    // The picture was scaled to the canvas size, so at (0, 0) it replaces the whole canvas. The
    // callback runs inside Fade, before the next step is computed.
    fade_.Fade(canvas_, 0, 0, next, [this](int, const QImage&) {
        // Counted even while the window is hidden, when no repaint takes place.
        ++steps_;
        // Each step shows at once: the dissolve lasts as long as eight
        // copies take.
        if (PaintBox->isVisible()) PaintBox->repaint();
    });
    // Fade copies the remaining pixels after its last callback, so the finished picture needs this
    // one more paint.
    PaintBox->update();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imgLogo && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers m = me->modifiers();
        // buttons() gives all buttons held at the press, not just the one that caused it. A left
        // press with the right button already down is therefore refused by the sequence.
        const Qt::MouseButtons b = me->buttons();
        // The Meta key is passed as shift, so holding either one spoils the combination.
        sequence_.LogoMouseDown(m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                                m.testFlag(Qt::ShiftModifier) || m.testFlag(Qt::MetaModifier),
                                b.testFlag(Qt::LeftButton), b.testFlag(Qt::RightButton),
                                b.testFlag(Qt::MiddleButton), clock_->Milliseconds());
        // Each press on the logo is consumed, whether or not the combination was accepted.
        return true;
    }
    // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == OKLabel) {
            // Ends exec with the result Accepted.
            accept();
            return true;
        }
        // Both links go through the desktop's handler; a failure shows
        // nothing.
        if (watched == HyperLinkImage && services_.shell != nullptr) {
            services_.shell->OpenUrl(QUrl(QString::fromLatin1(kHomePageUrl)));
            return true;
        }
        if (watched == MailToLabel && services_.shell != nullptr) {
            services_.shell->OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kMailAddress)));
            return true;
        }
    }
    // Anything not handled above, including a link click when there is no shell, goes on to the
    // base class.
    return QDialog::eventFilter(watched, event);
}

}  // namespace tessarin
