// The picture side of a media panel: the widget a folder window shows for
// one medium of the folder and media model. It is made when a window shows
// the medium and freed when the window closes (the model keeps only the
// record). It draws the medium's stored thumbnail, makes that thumbnail on
// first display (a picture scaled once, a clip's first frame) and stores it
// at once, draws the kind picture of text, audio, video and OLE media, the
// selection frame, and forwards the mouse to its window.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <functional>
#include <string>

#include "plat/qt/appservices.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/model/dbfolder.h"

class QLabel;

namespace tessarin {

// What every panel of the program shares: the platform services, the
// session its thumbnails are stored on, the media-kind pictures and the
// process-wide image error.
struct MediaPanelContext {
    const AppServices* services = nullptr;
    DbSession* session = nullptr;
    // Stores file as the medium's thumbnail and gives its stored path; by
    // default UpdateMediaNail on session. Tests count the stores here.
    std::function<bool(const std::string& oid, const std::string& file, std::string* stored)> storeNail;
    // The pictures of the media kinds; null ones are drawn at first use.
    QImage textPicture, audioPicture, videoPicture, olePicture;
    // Set when a picture cannot be turned into a thumbnail; read and cleared
    // by the folder windows.
    bool imageError = false;

    bool StoreNail(const std::string& oid, const std::string& file, std::string* stored);
};

// The kind label in front of a panel's title in its hint.
QString TypeLabel(int mediaType);
// The drawn picture of a media kind (99 text, 100-199 audio, 200-299
// video, 300 OLE); null for other types.
QImage DefaultTypePicture(int mediaType);

// The folder window as the panel sees it: where its mouse events go.
class MediaMouseTarget {
public:
    virtual ~MediaMouseTarget() = default;
    virtual void MediaMouseDown(TDbMedia& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos) = 0;
    virtual void MediaMouseUp(TDbMedia& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos) = 0;
    virtual void MediaMouseMove(TDbMedia& sender, Qt::KeyboardModifiers shift, QPoint pos) = 0;
    virtual void MediaDoubleClick(TDbMedia& sender) = 0;
};

class TDbMediaPanel : public QFrame {
    Q_OBJECT
public:
    // A hidden panel for media (which must outlive it or Detach it).
    static TDbMediaPanel* Create(QWidget* owner, TDbMedia& media, MediaPanelContext& context);
    ~TDbMediaPanel() override;

    // Gives the panel parent, loads its picture (making and storing the
    // thumbnail when none is stored) and shows it. target gets the mouse.
    void ShowPicture(QWidget* parent, MediaMouseTarget* target);
    // Scales picture to fit maxW x maxH, stores it as the medium's thumbnail
    // and answers the stored path; empty when the picture has no area or
    // the thumbnail could not be written or stored (the image error is set
    // for the last two).
    std::string MakeThumbnail(const QImage& picture, int maxW, int maxH);
    // The kind picture stretched over the whole panel.
    QImage DrawTypePicture() const;
    // Writes frame 0 of the clip into the temporary directory as a bitmap
    // and answers its path; empty when no frame can be read.
    QString SaveAviFirstFrame(const QString& clipPath);
    // Sizes and centres the picture control.
    void FitImage();
    void DrawSelectFrame();
    void EraseSelectFrame();

    // The model's record; null once the record is freed.
    TDbMedia* Media() const { return media_; }
    void Detach() { media_ = nullptr; }
    // The picture shown (null before ShowPicture or without one).
    const QImage& Picture() const { return picture_; }
    QLabel* ImageControl() const { return image_; }
    void SetBorderWidth(int b);
    int BorderWidth() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TDbMediaPanel(QWidget* owner, TDbMedia& media, MediaPanelContext& context);
    void LoadPicture();
    bool LoadThumbnail();
    QImage TypePicture(int type) const;

    TDbMedia* media_;
    MediaPanelContext& ctx_;
    MediaMouseTarget* target_ = nullptr;
    QLabel* image_ = nullptr;
    QImage picture_;
    bool fillsPanel_ = false;  // text, audio, OLE: the picture covers the panel
    bool icon_ = false;
    int border_ = 0;
};

// The model's handle on a shown panel: freeing it takes the widget away
// (later, so that a panel may be freed from inside its own event).
class MediaPanelHolder final : public MediaPanelView {
public:
    explicit MediaPanelHolder(TDbMediaPanel* panel) : panel_(panel) {}
    ~MediaPanelHolder() override;
    TDbMediaPanel* Panel() const { return panel_.data(); }

private:
    QPointer<TDbMediaPanel> panel_;
};

// The widget of a record, or null when no window shows it.
TDbMediaPanel* PanelOf(const TDbMedia& media);

}  // namespace tessarin
