#include "authoring/author/slideback.h"

#include <QPainter>
#include <QResizeEvent>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbzoom.h"
#include "authoring/ui/gfvcl.h"
#include "plat/qt/imgcodec.h"

namespace {
QColor FromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

TBackPaintBox::TBackPaintBox(TSlideBack* back) : QWidget(back), back_(back) {}

void TBackPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    back_->BackPaint(p);
}

TSlideBack::TSlideBack(TAuthoringState& state, QSize screen, QWidget* parent)
    : QWidget(parent), BackPaintBox(new TBackPaintBox(this)), st_(state) {
    setAutoFillBackground(true);
    setGeometry(0, 0, screen.width(), screen.height());
    SetColor(0xFFFFFF);
    BackPaintBox->setGeometry(rect());
}

void TSlideBack::AttachGradient(TGradientFill* fill) {
    gradient_ = fill;
    fill->setParent(this);
    fill->setGeometry(rect());
    fill->lower();  // behind the paint box and the objects
    fill->show();
}

void TSlideBack::SetColor(std::uint32_t color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FromBgr(color));
    setPalette(pal);
}

void TSlideBack::BackPaint(QPainter& p) const {
    if (BackBitmap.isNull()) return;
    const int W = width(), H = height(), w = BackBitmap.width(), h = BackBitmap.height();
    switch (BackgroundStyle) {
        case 1:
            p.drawImage(QRect(0, 0, W, H), BackBitmap);
            break;
        case 2:
            for (int r = 0; r <= H / h; ++r)
                for (int c = 0; c <= W / w; ++c) p.drawImage(c * w, r * h, BackBitmap);
            break;
        default:
            p.drawImage(QRect((W - w) / 2, (H - h) / 2, w, h), BackBitmap);
            break;
    }
}

void TSlideBack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitChildren();
    SlideBackResize();
}

void TSlideBack::FitChildren() {
    BackPaintBox->setGeometry(rect());
    if (gradient_ != nullptr) gradient_->setGeometry(rect());
}

void TSlideBack::SlideBackResize() {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    for (const auto& o : slide->ObjectList.Items())
        if (!o->Deleted) o->ShowObject(this);
    if (slide->BackgroundPath.empty()) return;
    // A picture that no longer loads keeps the last scaled one: the slide
    // itself reported it when it was shown.
    QImage picture;
    if (st_.images == nullptr ||
        st_.images->Load(QString::fromStdString(slide->BackgroundPath), 1, &picture) != 0 || picture.isNull())
        return;
    const double f = ZoomFactor(st_.ZoomPercent);
    const int w = ScaledToZoom(picture.width(), f), h = ScaledToZoom(picture.height(), f);
    if (w <= 0 || h <= 0) return;
    PictureWidth = picture.width();
    PictureHeight = picture.height();
    BackBitmap = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    BackPaintBox->update();
}
