#include "authoring/edit/rubbercanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

TRubberOverlay::TRubberOverlay(QWidget* host) : QWidget(host != nullptr ? host->window() : nullptr), host_(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void TRubberOverlay::Renew() {
    // The host may have moved into another window (docked, undocked) or the
    // window may have changed its size since the last drag.
    if (host_ && parentWidget() != host_->window()) setParent(host_->window());
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
}

void TRubberOverlay::SetBand(const void* owner, const BandBox& b) {
    bands_[owner] = b;
    if (parentWidget() != nullptr && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
}

void TRubberOverlay::ClearBand(const void* owner) {
    if (bands_.erase(owner) == 0) return;
    if (bands_.empty()) hide();
    update();
}

void TRubberOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setBrush(Qt::NoBrush);
    for (const auto& [owner, b] : bands_) {
        (void)owner;
        // Like the screen's rectangles, the right and bottom edges are
        // one past the outline.
        const QPoint at = mapFromGlobal(QPoint(std::min(b.left, b.right), std::min(b.top, b.bottom)));
        const QRect r(at.x(), at.y(), std::max(std::abs(b.right - b.left) - 1, 0),
                      std::max(std::abs(b.bottom - b.top) - 1, 0));
        // Light under dark dots, so that the band shows on any colour.
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        p.drawRect(r);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(r);
    }
}
