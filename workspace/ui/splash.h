// TSplashForm: the borderless window that stays on top, centred, while the
// main window starts: 276 x 218, taking no input, a lowered panel with the
// program's picture.
#pragma once

#include <QWidget>

namespace tessarin {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
    // Shows the window and paints it at once.
    void ShowNow();

    static constexpr int kWidth = 276;
    static constexpr int kHeight = 218;
};

// The splash picture, drawn rather than loaded, so the program carries no
// picture file.
QPixmap SplashPicture(int width, int height);

}  // namespace tessarin
