// The about box's pictures and timing without its window: TFadeEffect,
// which dissolves a picture into a new one in eight dithered steps, and
// TAboutSequence, which decides which picture comes next (the two slides
// every 1.5 s, the three logos every 3 s after the hidden gesture) from
// timers that run on the program's Clock, so that tests move time by hand.
#pragma once

#include <QImage>
#include <QPoint>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessarin {

// The eight 8 x 8 patterns: bit x of row y set is a white pixel, which
// keeps the old picture; a black pixel lets the new one through. Each
// pattern's white pixels are a subset of the previous one's.
using TFadePattern = std::array<std::uint8_t, 8>;
const std::array<TFadePattern, 8>& FadePatterns();
// Whether pattern i keeps the old picture at (x, y) (the pattern repeats
// every 8 pixels from the canvas's origin).
bool FadeKeepsOld(int pattern, int x, int y);

class TFadeEffect {
public:
    // Called after each of the eight steps, with the canvas as it stands.
    using StepEvent = std::function<void(int step, const QImage& canvas)>;

    TFadeEffect();
    // Dissolves the area of canvas at (x, y) of the bitmap's size into
    // bitmap: each step keeps the picture shown where the pattern is white
    // and takes bitmap where it is black; afterwards bitmap is drawn whole,
    // so the final picture is exactly bitmap. The parts outside the
    // canvas are left out.
    void Fade(QImage& canvas, int x, int y, const QImage& bitmap, const StepEvent& onStep = {}) const;

private:
    // The patterns as 8 x 8 masks, and the same with every pixel inverted.
    std::array<QImage, 8> brushes_;
    std::array<QImage, 8> inverted_;
};

// The pictures the about box shows in its drawing area.
enum class TAboutPicture { None, Slide1, Slide2, Logo1, Logo2, Logo3 };

// A timer on a clock: due when interval milliseconds have passed since it
// was started or last fired.
struct TClockTimer {
    std::int64_t interval = 0;
    bool enabled = false;
    std::int64_t since = 0;

    void Start(std::int64_t now) {
        enabled = true;
        since = now;
    }
    void Stop() { enabled = false; }
    bool Due(std::int64_t now) const { return enabled && now - since >= interval; }
};

class TAboutSequence {
public:
    // Timer1 (100 ms) runs from now; Timer2 (3000 ms) is stopped; slide 1
    // is the picture shown.
    explicit TAboutSequence(std::int64_t now);

    TAboutPicture Shown() const { return shown_; }
    const TClockTimer& Timer1() const { return timer1_; }
    const TClockTimer& Timer2() const { return timer2_; }

    // A press on the logo: with exactly Ctrl, Alt and the left button it
    // stops Timer1, starts Timer2 and marks the logos to start; true then.
    bool LogoMouseDown(bool ctrl, bool alt, bool shift, bool left, bool right, bool middle, std::int64_t now);

    // Fires the timers that are due at now, each once, and answers the
    // pictures to fade to in order (empty when none is due). A long gap
    // fires a timer only once, as a window timer does.
    std::vector<TAboutPicture> Poll(std::int64_t now);

private:
    TAboutPicture Timer1Timer(std::int64_t now);
    TAboutPicture Timer2Timer(std::int64_t now);

    TAboutPicture shown_ = TAboutPicture::Slide1;
    TClockTimer timer1_;
    TClockTimer timer2_;
    bool logoStart_ = false;
};

}  // namespace tessarin
