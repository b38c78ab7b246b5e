// Where the print window puts one image on the page: the printed size at a
// scale ("Actual" prints each image pixel 5 printer dots wide, the zoom
// ratios grow or shrink the image's area n times), the part of the image
// that fits inside the margins and the destination rectangle for the five
// anchors. All sizes are printer dots except the source rectangle, which is
// in image pixels. Pure arithmetic: the window only shows what it answers.
#pragma once
#include <cstdint>

enum class PrintScale { Actual = 0, ZoomIn = 1, ZoomOut = 2 };
enum class PrintAnchor { LeftTop = 0, RightTop = 1, LeftBottom = 2, RightBottom = 3, Center = 4 };

// Message numbers the layout answers instead of dividing by zero.
inline constexpr int kPrintBadNumber = 1024;   // a zoom number that is not a whole number above 0
inline constexpr int kPrintNoPrinter = 1025;   // no page size or resolution to lay out on
inline constexpr int kPrintNoImage = 1027;     // nothing to print (an image of 0 x 0)

// Image pixels to dots at "Actual".
inline constexpr int kDotsPerPixel = 5;

struct PrintRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const PrintRect&) const = default;
};

// The printed length of one side whose "Actual" length is base dots: the
// presets 0-3 of a zoom use the fixed factors 1.4, 2, 2.45, 2.83 (their
// inverses for zoom out), item 4 ("Others") the square root of n. 0, or
// kPrintBadNumber for n <= 0 under "Others" (the side stays unchanged).
int PrintScaledSide(std::int32_t base, PrintScale scale, int item, int n, std::int32_t* out);

// Margins in centimetres from the paper's edge; the paper is the printable
// area plus 0.5 cm on every side, so 0.5 is the smallest and puts the image
// at the printable area's corner.
struct PrintMargins {
    double left = 0.5, right = 0.5, top = 0.5, bottom = 0.5;
};

struct PrintPage {
    std::int32_t pageW = 0, pageH = 0;  // printable area in dots
    double dotsPerCm = 0;
};

// The dots printer resolution dpi gives per centimetre.
inline double DotsPerCmOf(int dpi) { return dpi * 0.3937007874015748; }

// A margin's distance inside the printable area in whole dots (a margin
// below 0.5 cm counts as 0.5).
std::int32_t MarginDots(double cm, double dotsPerCm);

struct PrintPlacement {
    PrintRect src;   // image pixels
    PrintRect dest;  // dots on the page
};

// Places an image of imageW x imageH pixels printed imgW x imgH dots large.
// What does not fit inside the margins is cut off the side away from the
// anchor (for Center half on each side); the destination never reaches
// beyond the right and bottom margins. 0, or kPrintNoImage / kPrintNoPrinter
// with *out unchanged.
int PlacePrintImage(std::int32_t imageW, std::int32_t imageH, std::int32_t imgW, std::int32_t imgH,
                    const PrintPage& page, const PrintMargins& margins, PrintAnchor anchor, PrintPlacement* out);

// "Full Page": the longer printed side fills the area inside the margins
// (areaW x areaH dots); the other side follows the ratio height/width when
// preserveRatio is set, else fills its side too.
void PrintFullPage(std::int32_t areaW, std::int32_t areaH, double ratio, bool preserveRatio, std::int32_t* imgW,
                   std::int32_t* imgH);
