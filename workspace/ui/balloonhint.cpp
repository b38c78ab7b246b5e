// The main window's hint window (see balloonhint.h).
#include "workspace/ui/balloonhint.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <algorithm>

namespace tessarin {

// Shows a widget's tool tip text in a label window of its own, after a pause, and keeps Qt from
// showing its usual tip. An event filter on the application catches the tool tip request, stores
// widget, text and position as pending, and starts the timer; the timer's end calls ShowPending,
// which places the label. Leaving the widget, a click, a key or a deactivated window goes through
// HideHint, which also cancels a pause still running.
QPoint BalloonHintPosition(QPoint cursor, QSize size, QRect screen) {
    // Below the pointer's arrow and to its right.
    int x = cursor.x() + 12, y = cursor.y() + 20;
    // QRect's right is left + width - 1, hence the + 1. On a screen 1920 wide, a hint 100 wide for
    // a pointer at x 1900 would end at 2012, so it starts at 1820.
    if (x + size.width() > screen.right() + 1) x = screen.right() + 1 - size.width();
    // At the bottom the hint flips above the pointer instead of sliding up, which would put it
    // under the pointer.
    if (y + size.height() > screen.bottom() + 1) y = cursor.y() - 4 - size.height();
    return QPoint(std::max(screen.left(), x), std::max(screen.top(), y));
}

TBalloonHint::TBalloonHint(QWidget* window) : QObject(window), window_(window) {
    // The label has no parent, so the destructor deletes it.
    label_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label_->setObjectName(QStringLiteral("HintWindow"));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    f.setBold(true);
    label_->setFont(f);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    label_->setPalette(pal);
    label_->setAutoFillBackground(true);
    label_->setMargin(3);
    label_->setFrameStyle(QFrame::Box | QFrame::Plain);
    label_->hide();
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kPauseMs);
    // An exception must not travel out of a slot into Qt's event loop, so it ends here and the
    // hint fails to appear.
    connect(pause_, &QTimer::timeout, this, [this] {
        try {
            ShowPending();
        } catch (...) {
        }
    });
    qApp->installEventFilter(this);
}

TBalloonHint::~TBalloonHint() {
    // The application object may already be gone when this one is destroyed.
    if (QCoreApplication::instance() != nullptr) qApp->removeEventFilter(this);
    delete label_;
}

void TBalloonHint::HideHint() {
    pause_->stop();
    label_->hide();
    pendingWidget_ = nullptr;
}

void TBalloonHint::ShowPending() {
    // During the pause the widget may have been hidden or deleted; the QPointer reads as null in
    // the second case.
    if (pendingWidget_ == nullptr || pendingText_.isEmpty() || !pendingWidget_->isVisible()) return;
    label_->setText(pendingText_);
    label_->adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(pendingPos_);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    label_->move(BalloonHintPosition(pendingPos_, label_->size(), area));
    label_->show();
    label_->raise();
}

bool TBalloonHint::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr || w == label_) return QObject::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::ToolTip: {
            // Only the watched window's own widgets.
            if (w->window() != window_) break;
            QString text = w->toolTip();
            if (text.isEmpty()) break;
            pendingWidget_ = w;
            pendingText_ = text;
            pendingPos_ = static_cast<QHelpEvent*>(e)->globalPos();
            // While a hint is up, the next one replaces it at once, without a new pause.
            if (label_->isVisible()) ShowPending();
            else pause_->start();
            return true;
        }
        case QEvent::Leave:
            if (w == pendingWidget_) HideHint();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::WindowDeactivate:
            if (label_->isVisible() || pause_->isActive()) HideHint();
            break;
        default: break;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace tessarin
