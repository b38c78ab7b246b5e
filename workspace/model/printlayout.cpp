// The print window's placement arithmetic (see printlayout.h). Floating
// point values become whole dots by truncation toward zero, as the window
// always did, so a layout shown once prints the same rectangle again.
#include "workspace/model/printlayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes printed sizes, and from a size, the margins and an anchor the part of the image to
// print and its rectangle on the page. PrintScaledSide and PrintFullPage yield sizes in dots of
// the kind PlacePrintImage takes, which turns margins into dots through MarginDots, crops and then
// anchors. Doubles become integers through Clamp32, because casting a NaN or an out-of-range
// double to an integer is undefined in C++. No state is kept between calls.
std::int32_t Clamp32(double v) {
    if (!(v == v)) return 0;  // NaN
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483647.0) return -2147483647;
    return static_cast<std::int32_t>(v);
}

// The product is formed in 64 bits, so a large side times 283 cannot overflow. The integer
// division drops the fraction: 500 * 100 / 283 gives 176. div must not be 0.
std::int32_t MulDiv(std::int32_t v, std::int64_t mul, std::int64_t div) {
    return Clamp32(static_cast<double>(static_cast<std::int64_t>(v) * mul / div));
}

}  // namespace

int PrintScaledSide(std::int32_t base, PrintScale scale, int item, int n, std::int32_t* out) {
    static const std::int64_t kNum[4] = {14, 2, 245, 283};
    static const std::int64_t kDen[4] = {10, 1, 100, 100};
    if (scale == PrintScale::Actual) {
        *out = base;
        return 0;
    }
    const bool in = scale == PrintScale::ZoomIn;
    if (item >= 0 && item < 4) {
        *out = in ? MulDiv(base, kNum[item], kDen[item]) : MulDiv(base, kDen[item], kNum[item]);
        return 0;
    }
    // The side factor is the square root of n: 0 would print nothing or
    // divide by zero, a negative n has no root.
    if (n <= 0) return kPrintBadNumber;
    const double root = std::sqrt(static_cast<double>(n));
    *out = Clamp32(in ? base * root : base / root);
    return 0;
}

std::int32_t MarginDots(double cm, double dotsPerCm) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.5.
    if (!(cm >= 0.5)) cm = 0.5;
    return Clamp32((cm - 0.5) * dotsPerCm);
}

int PlacePrintImage(std::int32_t imageW, std::int32_t imageH, std::int32_t imgW, std::int32_t imgH,
                    const PrintPage& page, const PrintMargins& margins, PrintAnchor anchor, PrintPlacement* out) {
    if (imageW <= 0 || imageH <= 0 || imgW <= 0 || imgH <= 0) return kPrintNoImage;
    if (page.pageW <= 0 || page.pageH <= 0 || !(page.dotsPerCm > 0)) return kPrintNoPrinter;
    const double dpc = page.dotsPerCm;
    const std::int32_t lm = MarginDots(margins.left, dpc), rm = MarginDots(margins.right, dpc);
    const std::int32_t tm = MarginDots(margins.top, dpc), bm = MarginDots(margins.bottom, dpc);
    const std::int32_t areaW = std::max(page.pageW - lm - rm, 0);
    const std::int32_t areaH = std::max(page.pageH - tm - bm, 0);

    // The part beyond the margins, in image pixels of the printed scale.
    std::int32_t cropX = 0, cropY = 0;
    // 2000 dots on an area of 850 for an image 200 pixels wide: 1150 * 200 / 2000 crops 115
    // pixels.
    if (imgW > areaW) cropX = MulDiv(imgW - areaW, imageW, imgW);
    if (imgH > areaH) cropY = MulDiv(imgH - areaH, imageH, imgH);

    PrintPlacement p;
    p.src = {0, 0, imageW, imageH};
    PrintRect& d = p.dest;
    const bool right = anchor == PrintAnchor::RightTop || anchor == PrintAnchor::RightBottom;
    const bool bottom = anchor == PrintAnchor::LeftBottom || anchor == PrintAnchor::RightBottom;
    if (anchor == PrintAnchor::Center) {
        const double l = margins.left < 0.5 ? 0.5 : margins.left, r = margins.right < 0.5 ? 0.5 : margins.right;
        const double t = margins.top < 0.5 ? 0.5 : margins.top, b = margins.bottom < 0.5 ? 0.5 : margins.bottom;
        // The margins are subtracted unrounded here, unlike lm and rm. With 1.5 cm at 100 dpi, 850
        // - 78.74 - 500 truncates to 271, half is 135, plus lm 39 gives 174; whole-dot margins
        // would give 175.
        d.left = std::max(Clamp32(page.pageW - (l + r - 1.0) * dpc - imgW), 0) / 2 + lm;
        d.top = std::max(Clamp32(page.pageH - (t + b - 1.0) * dpc - imgH), 0) / 2 + tm;
        // A crop of 115 takes 57 from each side, so the source runs from 57 to 143.
        p.src = {cropX / 2, cropY / 2, imageW - cropX / 2, imageH - cropY / 2};
    } else {
        // An image wider than the area would start left of the margin (850 - 2000); max holds it
        // at lm.
        d.left = right ? std::max(page.pageW - rm - imgW, lm) : lm;
        d.top = bottom ? std::max(page.pageH - bm - imgH, tm) : tm;
        if (right) p.src.left = cropX; else p.src.right = imageW - cropX;
        if (bottom) p.src.top = cropY; else p.src.bottom = imageH - cropY;
    }
    d.right = std::min(d.left + imgW, page.pageW - rm);
    d.bottom = std::min(d.top + imgH, page.pageH - bm);
    *out = p;
    return 0;
}

void PrintFullPage(std::int32_t areaW, std::int32_t areaH, double ratio, bool preserveRatio, std::int32_t* imgW,
                   std::int32_t* imgH) {
    // Both sides are compared before either is overwritten; equal sides count as wide. Ratio 0.8
    // turns width 850 into height 680, and ratio 1.25 turns height 1100 into width 880.
    if (*imgW >= *imgH) {
        *imgW = areaW;
        *imgH = preserveRatio ? Clamp32(areaW * ratio) : areaH;
    } else {
        *imgH = areaH;
        *imgW = preserveRatio ? (ratio > 0 ? Clamp32(areaH / ratio) : areaW) : areaW;
    }
}
