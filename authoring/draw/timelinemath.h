// The timeline's arithmetic, without widgets: times (hundredths of a
// second) and pixels at the ruler's scale, the zoom steps, the rules by
// which a dragged outline, a typed time or an alignment changes a bar, the
// rows' geometry when they zoom and scroll, the play clock, and the text
// of a time. The timeline window (authoring/timeline) only applies what
// these answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ruler's scale: ScaleUnit, ScalePixelExtent and ScaleExtent.
struct TimeScale {
    int unit = 30;
    int pixelExtent = 120;
    int extent = 180;
};

// trunc(trunc(SU x t x SPE / SE) x 0.01), the product in 64 bits so that a
// long clip at a fine scale still lands on its pixel. A degenerate scale
// (an extent of 0) answers 0.
std::int32_t TimeToPixel(std::int32_t t, const TimeScale& s);
// trunc(100 x x / (SU x SPE / SE)), taken exactly as the fraction
// 100 x x x SE / (SU x SPE); 0 for a degenerate scale.
std::int32_t PixelToTime(std::int32_t x, const TimeScale& s);

// The horizontal zoom steps (values of ScaleUnit), finest first.
inline constexpr int kTimeScaleUnits[8] = {60, 30, 12, 6, 4, 3, 2, 1};
inline constexpr int kTimeScaleCount = 8;
// The index one step in (towards 60) or out (towards 1); the same index at
// either end.
int ZoomInIndex(int index);
int ZoomOutIndex(int index);

// A bar or an outline in pixels.
struct BarPixels {
    int left = 0;
    int width = 0;
    bool operator==(const BarPixels&) const = default;
};

// Within this many pixels of either end of a bar the mouse resizes.
inline constexpr int kBarEdge = 4;
// Whether a press at x on a bar of that width is on an edge (resize).
bool OnBarEdge(int x, int barWidth);
// Dragging by dx: mode 1 moves; mode 0 resizes, from the left edge when the
// press was at downX < 4, else from the right. The left end never goes below
// 0; a left edge dragged to or past the right end leaves 5 pixels ending at
// the old right end; a width never goes below 1.
BarPixels DragOutline(int mode, int downX, const BarPixels& bar, int dx);

// A bar's start and length in hundredths.
struct BarTimes {
    std::int32_t start = 0;
    std::int32_t length = 0;
    bool operator==(const BarTimes&) const = default;
};

// The shortest length a typed time leaves (half a second).
inline constexpr std::int32_t kMinTypedLength = 50;
// A typed start t keeps the bar's end (at least 50 long); a typed end sets
// the length from the start (at least 50).
BarTimes TypedStart(const BarTimes& bar, std::int32_t t);
BarTimes TypedEnd(const BarTimes& bar, std::int32_t t);

// Seconds as typed ("12.5", "0.29", "3", ".5") to hundredths, from the
// decimal digits themselves: digits after the second decimal are cut.
// Blanks around the number are allowed. Nothing for a text that is not a
// number (empty, "abc", "1.2.3", a sign) or one beyond 32 bits.
std::optional<std::int32_t> ParseTypedTime(std::string_view text);
// t x 0.01 in its shortest form: 500 "5", 1250 "12.5", 29 "0.29", -5
// "-0.05"; formed from the integer.
std::string TimeText(std::int32_t t);

// The pop-up menu's alignments over the selected bars in selection order;
// the first is the reference and keeps its times.
enum class BarAlign { SameStart, SameEnd, SameLength, SameAll, Series };
void AlignBars(BarAlign how, std::vector<BarTimes>& bars);

// The vertical zoom: only while the bar height stays within 4 to 20.
inline constexpr int kMinBarHeight = 4;
inline constexpr int kMaxBarHeight = 20;
inline constexpr int kVZoomStep = 4;
bool CanVZoom(int barHeight, bool zoomIn);
// Row i's new top when every row grows by d and the first visible row
// keeps its top (rows stay adjacent).
int VZoomTop(int top, int index, int firstVisible, int d);
// trunc((outer - inner) x 0.5): an inner extent centred in an outer one.
int Centred(int outer, int inner);

// The vertical bar's large change with count rows: the maximum for one row,
// else maximum div (count - 1); never below 1.
int VertLargeChange(int maximum, int count);
// The first row shown at a thumb position, at most the last row.
int FirstVisibleRow(int position, int largeChange, int count);

// The horizontal scroll codes of the class library's scroll bars.
enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, Position, Track, Top, Bottom, EndScroll };
// The position a scroll code leads to from pos (within 0 and maximum).
int HScrollTarget(ScrollCode code, int pos, int requested, int maximum, int smallChange, int largeChange);

// Where the horizontal bar goes so that a slider at sliderLeft is in view
// (the ruler panel's visible range is pos to pos + visibleWidth): pages of
// large change right or left; nothing when it is in view already.
std::optional<int> SliderScrollTarget(int sliderLeft, int pos, int visibleWidth, int largeChange);
// A slider dragged by dx stops at the longest bar's end and at 0.
int SliderDrag(int left, int dx, int barRight);

// One tick of the play clock: milliseconds since start on the 32-bit clock
// (differences modulo 2^32) to hundredths, plus the slide's start offset;
// at or beyond maxTime the position is maxTime and playing stops.
struct PlayTick {
    std::int32_t position = 0;
    bool stop = false;
};
PlayTick PlayTickAt(std::uint32_t now, std::uint32_t startTick, std::int32_t startOffset, std::int32_t maxTime);
// The 32-bit tick of a steady millisecond clock.
inline std::uint32_t Tick32(std::int64_t ms) { return static_cast<std::uint32_t>(ms); }

// Bar colours (0xRRGGBB) and type icons by object type code.
std::uint32_t BarColorOf(std::int32_t typeId);
struct TypeIcon {
    const char* name;  // "OBJECT_IMAGE" ...; null for a type without one
    int hintId;        // message of the hint; 0 without
};
TypeIcon TypeIconOf(std::int32_t typeId);
