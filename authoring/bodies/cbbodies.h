// The three panels that are the visible bodies of slide objects on the
// slide background: TLabelPanel shows a label's text and paints no
// background of its own, TImagePanel shows a picture stretched over its
// whole area, TDesignMemo shows a memo's text word-wrapped while the slide
// is edited.
#pragma once
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "authoring/model/cbmemowrap.h"

namespace tessarin {
class ImageCodec;
}

class TLabelPanel : public QWidget {
    Q_OBJECT
public:
    explicit TLabelPanel(QWidget* parent = nullptr);
    // Aligned to the whole panel; transparent and word-wrapped.
    QLabel* TextLabel;

protected:
    void resizeEvent(QResizeEvent* e) override;
};

class TImagePanel : public QWidget {
    Q_OBJECT
public:
    explicit TImagePanel(QWidget* parent = nullptr);
    // Decodes the file through the platform's codec straight into Bitmap;
    // an unreadable file leaves Bitmap empty. Types 9 and 10 (and any code
    // the codec does not know) are read by the file's content.
    void LoadImage(tessarin::ImageCodec& codec, int mediaType, const QString& fileName);
    void SetBitmap(const QImage& bitmap);
    const QImage& Bitmap() const { return bitmap_; }
    int ImageWidth = 0;
    int ImageHeight = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage bitmap_;
};

class TDesignMemo : public QFrame {
    Q_OBJECT
public:
    explicit TDesignMemo(QWidget* parent = nullptr);
    void SetDesignText(const QString& text);
    const QString& DesignText() const { return text_; }
    // The text as painted, with the line feeds of the wrap.
    QString WrappedText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
};

// The widths of a Qt font, for the memo's wrap.
class TFontMetric final : public TTextMetric {
public:
    explicit TFontMetric(const QFont& font) : font_(font) {}
    int Width(const std::string& text) const override;

private:
    QFont font_;
};
