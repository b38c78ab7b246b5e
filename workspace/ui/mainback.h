// The main window's background picture and the wallpaper commands: the
// picture behind the folder windows (BackImage: the built-in picture or the
// user's own, tiled or centred, painted on the MDI client by
// ClientWndProc), the background at start, "Tessarin &WallPaper...",
// media put on the background or the desktop (SetMediaAsWallpaper, also
// by dropping a medium on the background) and "&Clear Desktop Wallpaper".
//
// The user's background picture is "Tessarin_MWallPaper.bmp" and the
// desktop's picture from a medium "Tessarin_WallPaper.bmp", both in the
// Windows directory. The desktop goes through the platform's
// WallpaperService; where the desktop cannot be set the commands say so
// with 1023 and change nothing. Clearing gives the desktop back the
// picture the service reported before the program first put one there
// (kept in TWinIni).
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include "workspace/db/wsrecords.h"
#include "workspace/ui/winini.h"

class QMdiArea;
class QMimeData;
class QPaintEvent;
class QWidget;

namespace tessarin {

class TMainForm;

inline constexpr const char* kCustomWallPaperFile = "Tessarin_MWallPaper.bmp";
inline constexpr const char* kDesktopWallPaperFile = "Tessarin_WallPaper.bmp";
// The open dialog of "Tessarin &WallPaper...".
inline constexpr const char* kWallPaperTitle = "Import Wallpaper";
inline constexpr const char* kWallPaperFilter =
    "BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|PCX( *.pcx)|*.pcx|PNG( *.png)|*.png|TGA( *.tga)|*.tga| "
    "TIF( *.tif)|*.tif|GIF( *.gif)|*.gif ";

class TMainBackground : public QObject {
    Q_OBJECT
public:
    // Paints on client's viewport and takes the drops there.
    TMainBackground(TMainForm& main, QMdiArea* client);
    ~TMainBackground() override;

    // BackImage: the picture and whether it is shown.
    const QImage& BackImage() const { return image_; }
    bool BackImageVisible() const { return visible_; }
    void SetBackImage(const QImage& picture);
    void SetBackImageVisible(bool visible);
    // The program's own background picture (a tile drawn once).
    static QImage BuiltInPicture();

    // The background for the option WallPaperChecked: 0 none, 1 the
    // built-in picture, 2 the user's picture; a user's picture that is
    // missing (or cannot be read) shows 1031, the built-in picture and sets
    // WallPaperChecked to 1. Repaints.
    void ShowForChecked();
    // Repaints the background.
    void Repaint();

    // The commands.
    void WallPaperClick();
    void SetMediaAsWallpaper(const TsMedia& media);
    void ClearDesktopWallpaperClick();
    // A drag over the background is taken when it carries the program's
    // media and the background is shown; a drop puts the medium on the
    // background and sets WallPaperChecked to 2.
    bool FormDragOver(const QMimeData* data) const;
    void FormDragDrop(const QMimeData* data);

    // The files in the Windows directory.
    static QString CustomPicturePath();
    static QString DesktopPicturePath();

    // The save-as-default flag of the preferences dialog, for the run.
    bool SaveAsDefault = false;
    TWinIni& WinIni() { return winIni_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The MDI client's erase: true when the background was painted.
    bool ClientWndProc(QPaintEvent* event);
    void Notice(int id);
    // The picture of a file by type code (0: by extension); null on failure.
    QImage LoadPicture(const QString& path, int type) const;
    bool SavePicture(const QString& path, const QImage& picture) const;

    TMainForm& main_;
    QMdiArea* client_;
    QWidget* viewport_;
    QImage image_;
    QPixmap tile_;  // image_ as the painter draws it
    bool visible_ = false;
    TWinIni winIni_;
};

}  // namespace tessarin
