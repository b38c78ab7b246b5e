// TAboutBox: the program's about window. Its left corner shows the two
// slide pictures, dissolving into each other every 1.5 s; Ctrl+Alt+left
// click on the logo plays the three logo pictures once, 3 s apart. The
// timers run on the services' Clock, so a test moves time by hand.
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <memory>

#include "workspace/ui/aboutfade.h"

class QFrame;
class QLabel;
class QTimer;

namespace tessarin {

struct AppServices;
class Clock;

// Creates the about box, shows it modally and frees it (the main window's
// "About" command).
void ShowAboutBox(QWidget* parent, AppServices& services);

// The product's home page and the maker's mail address behind the links.
inline constexpr const char* kHomePageUrl = "https://www.corvenna.example/tessarin/";
inline constexpr const char* kMailAddress = "tessarin@corvenna.example";

// The program's own artwork for the about box: "SLIDE1", "SLIDE2" (188 x
// 162), "logo1" to "logo3" (160 x 110) and the logo image (189 x 162).
QImage AboutArtwork(const QString& name);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(QWidget* parent, AppServices& services);
    ~TAboutBox() override;

    // The size of the drawing area.
    static constexpr int kPaintWidth = 167;
    static constexpr int kPaintHeight = 112;

    TAboutPicture Shown() const { return sequence_.Shown(); }
    const TAboutSequence& Sequence() const { return sequence_; }
    // The drawing area as it stands, and a prepared picture (stretched to
    // the drawing area).
    const QImage& Canvas() const { return canvas_; }
    const QImage& Picture(TAboutPicture p) const;
    // Dissolve steps drawn so far (eight per change).
    int FadeSteps() const { return steps_; }

    // The components.
    QFrame* Panel2 = nullptr;
    QLabel* imgLogo = nullptr;
    QWidget* PaintBox = nullptr;
    QLabel* ReleaseMark = nullptr;
    QLabel* OKLabel = nullptr;
    QLabel* HyperLinkImage = nullptr;
    QLabel* MailToLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fires the due timers at the clock's time and draws their pictures.
    void PollTimers();
    void FadeTo(TAboutPicture p);

    AppServices& services_;
    // The services' clock, or one of the box's own when there is none.
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_ = nullptr;
    TAboutSequence sequence_;
    TFadeEffect fade_;
    std::array<QImage, 6> pictures_;
    QImage canvas_;
    QTimer* poll_ = nullptr;
    int steps_ = 0;
};

}  // namespace tessarin
