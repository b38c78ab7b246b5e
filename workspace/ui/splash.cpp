// The splash window and its picture.
#include "workspace/ui/splash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace tessarin {

// Needs a running QGuiApplication, as any QPixmap does.
QPixmap SplashPicture(int width, int height) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0x5a, 0x8f, 0xc0));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    // The two text boxes overlap, but their centres do not: at a height of 210 the name is centred
    // near 70 and the lower lines near 157.
    p.drawText(QRect(0, 0, width, height * 2 / 3), Qt::AlignCenter, QStringLiteral("Tessarin"));
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, height / 2, width, height / 2), Qt::AlignCenter, QStringLiteral("Workspace\nCorvenna"));
    return pm;
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(kWidth, kHeight);
    // A disabled widget gets no mouse or keyboard input.
    setEnabled(false);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(2, 2, 2, 2);
    auto* picture = new QLabel(panel);
    picture->setScaledContents(true);
    // The 8 is the 2-pixel frame plus the 2-pixel margin on both sides, so the picture is drawn at
    // 268 x 210 and needs no scaling.
    picture->setPixmap(SplashPicture(kWidth - 8, kHeight - 8));
    inner->addWidget(picture);
    // Without a screen the window keeps its default position.
    if (QScreen* s = QApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - QPoint(kWidth / 2, kHeight / 2));
    }
}

// For use before the event loop runs: repaint() draws without waiting for a paint event, and
// processEvents() handles what the window system has queued by then.
void TSplashForm::ShowNow() {
    show();
    repaint();
    QApplication::processEvents();
}

}  // namespace tessarin
