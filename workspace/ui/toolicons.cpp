/*
 * Turns an action name into a 24 x 24 icon painted in code. ObjectToolIcon picks one of the
 * drawing functions by name, prepares a transparent, antialiased canvas and lets that function
 * paint on it. The functions share just the ink colour and the side length, and each sets the pen,
 * brush or font it needs, so none depends on another having run. Within a function later shapes
 * cover earlier ones, so the order of the calls matters.
 */
#include "workspace/ui/toolicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace tessarin {

namespace {

constexpr int kSide = 24;
const QColor kInk(40, 40, 40);

void arrow(QPainter& p) {
    const QPolygonF shape({{7, 3}, {7, 19}, {11, 15}, {14, 21}, {16.5, 20}, {13.5, 14}, {19, 14}});
    p.setBrush(Qt::white);
    p.setPen(QPen(kInk, 1.2));
    p.drawPolygon(shape);
}

void film(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(3, 5, 18, 14));
    p.setBrush(QColor(120, 170, 230));
    p.drawRect(QRectF(6, 8, 12, 8));
    p.setBrush(Qt::white);
    // The holes start at x = 4, 8.5, 13 and 17.5, so the last ends at 19.5, inside the strip's
    // right edge at 21. The two rows lie in the dark bands above and below the blue frame.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(4 + 4.5 * i, 5.8, 2, 1.4));
        p.drawRect(QRectF(4 + 4.5 * i, 16.8, 2, 1.4));
    }
}

void note(QPainter& p) {
    p.setPen(QPen(kInk, 1.8));
    p.drawLine(QPointF(10, 17), QPointF(10, 5));
    p.drawLine(QPointF(18, 15), QPointF(18, 3));
    p.setPen(QPen(kInk, 3));
    p.drawLine(QPointF(10, 5.5), QPointF(18, 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(7.5, 17.5), 3, 2.3);
    p.drawEllipse(QPointF(15.5, 15.5), 3, 2.3);
}

void button(QPainter& p) {
    const QRectF r(2.5, 6.5, 19, 11);
    // A one-unit pen centred on half coordinates covers whole pixels, which keeps the straight
    // edges sharp under antialiasing.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(r, 2.5, 2.5);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPointF(4, 8), QPointF(20, 8));
    p.setPen(QPen(kInk, 1.4));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
}

void letter(QPainter& p) {
    QFont f = p.font();
    // A size in pixels keeps the letter in proportion to the canvas whatever the screen's
    // resolution.
    f.setPixelSize(18);
    f.setBold(true);
    f.setFamily(QStringLiteral("Serif"));
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, QStringLiteral("A"));
}

void picture(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(190, 225, 250));
    p.drawRect(QRectF(2.5, 4.5, 19, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 200, 40));
    p.drawEllipse(QPointF(16.5, 9), 2.2, 2.2);
    p.setBrush(QColor(70, 140, 70));
    p.drawPolygon(QPolygonF({{3, 19}, {9, 10}, {13, 15}, {15, 13}, {21, 19}}));
}

void memo(QPainter& p) {
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(15, 2.5);
    page.lineTo(19.5, 7);
    page.lineTo(19.5, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(255, 250, 210));
    p.drawPath(page);
    p.setPen(QPen(QColor(110, 110, 110), 1));
    // The lines fall at y = 9 to 19.4, below the cut corner and above the page's lower edge at
    // 21.5.
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(7.5, 9 + 2.6 * i), QPointF(17, 9 + 2.6 * i));
}

}  // namespace

QIcon ObjectToolIcon(const QString& actionName) {
    void (*draw)(QPainter&) = nullptr;
    if (actionName == QLatin1String("ReleaseBtn")) draw = arrow;
    else if (actionName == QLatin1String("VideoObject")) draw = film;
    else if (actionName == QLatin1String("AudioObject")) draw = note;
    else if (actionName == QLatin1String("ButtonObject")) draw = button;
    else if (actionName == QLatin1String("TextObject")) draw = letter;
    else if (actionName == QLatin1String("ImageObject")) draw = picture;
    else if (actionName == QLatin1String("MemoObject")) draw = memo;
    if (draw == nullptr) return {};
    QPixmap pm(kSide, kSide);
    // A new pixmap's contents are undefined, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

}  // namespace tessarin
