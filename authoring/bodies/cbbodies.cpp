/*
 * Draws the visible parts of slide objects: a see-through wrapped label, a stretched picture and a
 * framed memo. The picture and memo setters store their content and call update(), so drawing
 * happens later from the stored copy. The memo's wrap is worked out anew at each paint from the
 * current width and font, so no cached lines can go stale.
 */
#include "authoring/bodies/cbbodies.h"

#include <QPainter>
#include <QResizeEvent>

#include "authoring/model/cbpicture.h"

TLabelPanel::TLabelPanel(QWidget* parent) : QWidget(parent), TextLabel(new QLabel(this)) {
    // Neither the panel nor its label fill their background: the slide
    // shows through around and between the letters.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    TextLabel->setAutoFillBackground(false);
    TextLabel->setWordWrap(true);
    TextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextLabel->setGeometry(rect());
}

void TLabelPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    TextLabel->setGeometry(rect());
}

TImagePanel::TImagePanel(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

// The local picture starts null, so when nothing is decoded both sizes become 0 and the panel's
// earlier picture is replaced by an empty one.
void TImagePanel::LoadImage(tessarin::ImageCodec& codec, int mediaType, const QString& fileName) {
    QImage picture;
    LoadPicture(codec, mediaType, fileName, &picture);
    ImageWidth = picture.width();
    ImageHeight = picture.height();
    SetBitmap(picture);
}

void TImagePanel::SetBitmap(const QImage& bitmap) {
    bitmap_ = bitmap;
    update();
}

void TImagePanel::paintEvent(QPaintEvent*) {
    if (bitmap_.isNull()) return;  // an empty bitmap paints nothing
    QPainter p(this);
    p.drawImage(rect(), bitmap_);
}

TDesignMemo::TDesignMemo(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TDesignMemo::SetDesignText(const QString& text) {
    text_ = text;
    update();
}

QString TDesignMemo::WrappedText() const {
    const TFontMetric metric(font());
    // The width of one "i" is kept free: a 60 pixel memo with a 3 pixel "i" wraps at 57.
    const int limit = width() - QFontMetrics(font()).horizontalAdvance(QStringLiteral("i"));
    return QString::fromStdString(WrapMemoText(text_.toStdString(), limit, metric));
}

void TDesignMemo::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r(1, 1, width() - 2, height() - 2);
    // No word-wrap flag here: lines break just where WrappedText put line feeds.
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, WrappedText());
}

int TFontMetric::Width(const std::string& text) const {
    return QFontMetrics(font_).horizontalAdvance(QString::fromStdString(text));
}
