// The dissolve and the about box's picture sequence.
#include "workspace/ui/aboutfade.h"

#include <algorithm>

namespace tessarin {

namespace {

// Rows from top to bottom, '#' white (keeps the old picture).
const char* const kPatternRows[8][8] = {
    {"########", "#.###.##", "########", "########", "########", "#.###.##", "########", "########"},
    {"########", "#.###.##", "########", "###.###.", "########", "#.###.##", "########", "###.###."},
    {"########", "#.#.#.#.", "########", "#.#.#.#.", "########", "#.#.#.#.", "########", "#.#.#.#."},
    {".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#."},
    {".#.#.#.#", "#...#...", ".#.#.#.#", "..#...#.", ".#.#.#.#", "#...#...", ".#.#.#.#", "..#...#."},
    {".#.#.#.#", "........", ".#.#.#.#", "........", ".#.#.#.#", "........", ".#.#.#.#", "........"},
    {".#...#..", "........", "...#...#", "........", ".#...#..", "........", "...#...#", "........"},
    {"........", "........", ".......#", "........", "........", "........", "...#....", "........"},
};

// Bit x of a row's byte stands for column x, with the leftmost column in the lowest bit.
// "#.###.##" sets bits 0, 2, 3, 4, 6 and 7, which is 0xDD. FadeKeepsOld shifts by x and relies on
// this order.
std::array<TFadePattern, 8> buildPatterns() {
    std::array<TFadePattern, 8> out{};
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < 8; ++y) {
            std::uint8_t bits = 0;
            for (int x = 0; x < 8; ++x)
                if (kPatternRows[i][y][x] == '#') bits = static_cast<std::uint8_t>(bits | (1u << x));
            out[i][y] = bits;
        }
    return out;
}

// An 8 x 8 mask: white pixels all ones, black ones zero.
QImage maskOf(int pattern, bool invert) {
    QImage m(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Comparing with invert flips the result when it is true. Each pixel is thus white in
            // exactly one of a pattern's two masks, which lets Fade combine old and new with AND
            // and OR.
            const bool white = FadeKeepsOld(pattern, x, y) != invert;
            m.setPixel(x, y, white ? 0xFFFFFFFFu : 0xFF000000u);
        }
    return m;
}

}  // namespace

// The table is built on the first call and then shared, so it is ready whenever a caller needs it,
// even during static initialisation.
const std::array<TFadePattern, 8>& FadePatterns() {
    static const std::array<TFadePattern, 8> patterns = buildPatterns();
    return patterns;
}

// The masks with 7 repeat the 8 x 8 tile without end: x = 9 reads column 1. A pattern number of 8
// wraps to 0 as well.
bool FadeKeepsOld(int pattern, int x, int y) {
    return ((FadePatterns()[pattern & 7][y & 7] >> (x & 7)) & 1u) != 0;
}

TFadeEffect::TFadeEffect() {
    for (int i = 0; i < 8; ++i) {
        brushes_[i] = maskOf(i, false);
        inverted_[i] = maskOf(i, true);
    }
}

// A null canvas or bitmap returns at once, with no step reported. A canvas in another format is
// converted in place, so the caller's image is RGB32 afterwards.
void TFadeEffect::Fade(QImage& canvas, int x, int y, const QImage& bitmap, const StepEvent& onStep) const {
    if (canvas.isNull() || bitmap.isNull()) return;
    if (canvas.format() != QImage::Format_RGB32) canvas = canvas.convertToFormat(QImage::Format_RGB32);
    const QImage b = bitmap.convertToFormat(QImage::Format_RGB32);
    // The part of the bitmap's rectangle that lies on the canvas.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // A 16 x 16 bitmap at (6, -4) on a 10 x 10 canvas gives x 6 to 9 and y 0 to 9, so 40 pixels
    // change. Without any overlap the loops do nothing, but onStep is still called eight times.
    const int x1 = std::min(canvas.width(), x + b.width()), y1 = std::min(canvas.height(), y + b.height());
    // Each pass works on the result of the one before, so a replaced pixel stays new. The patterns
    // are nested, so after step i exactly the pixels kept by pattern i are still old: 60 of 64
    // after the first, 2 after the last.
    for (int i = 0; i < 8; ++i) {
        const QImage& keep = brushes_[i];
        const QImage& take = inverted_[i];
        for (int cy = y0; cy < y1; ++cy) {
            // The row pointer is fetched again in every pass, because onStep may have copied the
            // canvas and scanLine then detaches the shared data.
            auto* w = reinterpret_cast<QRgb*>(canvas.scanLine(cy));
            const auto* n = reinterpret_cast<const QRgb*>(b.constScanLine(cy - y));
            // The pattern is aligned to the canvas's coordinates, not to the bitmap's corner.
            const auto* kp = reinterpret_cast<const QRgb*>(keep.constScanLine(cy & 7));
            const auto* tp = reinterpret_cast<const QRgb*>(take.constScanLine(cy & 7));
            for (int cx = x0; cx < x1; ++cx) {
                // W := (W AND pattern) OR (B AND inverted pattern); the
                // alpha byte stays opaque.
                const QRgb v = (w[cx] & kp[cx & 7]) | (n[cx - x] & tp[cx & 7]);
                w[cx] = v | 0xFF000000u;
            }
        }
        if (onStep) onStep(i, canvas);
    }
    // The last pattern still keeps 2 pixels in 64, and this copy replaces them. No onStep follows,
    // so the caller has to show the final state itself.
    for (int cy = y0; cy < y1; ++cy) {
        auto* w = reinterpret_cast<QRgb*>(canvas.scanLine(cy));
        const auto* n = reinterpret_cast<const QRgb*>(b.constScanLine(cy - y));
        for (int cx = x0; cx < x1; ++cx) w[cx] = n[cx - x];
    }
}

TAboutSequence::TAboutSequence(std::int64_t now) {
    timer1_.interval = 100;
    timer1_.Start(now);
    // The logo timer gets its interval here but starts only with an accepted click.
    timer2_.interval = 3000;
}

bool TAboutSequence::LogoMouseDown(bool ctrl, bool alt, bool shift, bool left, bool right, bool middle,
                                   std::int64_t now) {
    if (!(ctrl && alt && left) || shift || right || middle) return false;
    // The slide on show stays until the logo timer fires. Setting logoStart_ makes that tick show
    // Logo1 whatever is showing, so a click during the logos starts them over.
    timer1_.Stop();
    timer2_.Start(now);
    logoStart_ = true;
    return true;
}

std::vector<TAboutPicture> TAboutSequence::Poll(std::int64_t now) {
    std::vector<TAboutPicture> out;
    if (timer1_.Due(now)) out.push_back(Timer1Timer(now));
    if (timer2_.Due(now)) out.push_back(Timer2Timer(now));
    return out;
}

TAboutPicture TAboutSequence::Timer1Timer(std::int64_t now) {
    // The first change comes 100 ms after opening, the next every 1.5 s.
    timer1_.interval = 1500;
    // Counting restarts from the time of the poll, not from when the change was due. A poll 30 ms
    // late pushes the next change back by the same 30 ms.
    timer1_.since = now;
    // Anything other than Slide1 leads to Slide1, so the slides resume there after Logo3.
    shown_ = shown_ == TAboutPicture::Slide1 ? TAboutPicture::Slide2 : TAboutPicture::Slide1;
    return shown_;
}

TAboutPicture TAboutSequence::Timer2Timer(std::int64_t now) {
    timer2_.since = now;
    if (logoStart_) {
        shown_ = TAboutPicture::Logo1;
        logoStart_ = false;
    } else if (shown_ == TAboutPicture::Logo1) {
        shown_ = TAboutPicture::Logo2;
    } else if (shown_ == TAboutPicture::Logo2) {
        shown_ = TAboutPicture::Logo3;
        // The third logo ends the run. The slide timer starts again from this tick, so Logo3 stays
        // for one interval of timer1_.
        timer2_.Stop();
        timer1_.Start(now);
    }
    return shown_;
}

}  // namespace tessarin
