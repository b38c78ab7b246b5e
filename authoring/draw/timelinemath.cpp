/*
 * Does the integer arithmetic of a timeline: it converts between times in hundredths of a second
 * and pixels, drags and aligns bars, reads and writes typed times, and works out scroll positions
 * and the playing position. No state is kept between calls; results are returned, except that
 * AlignBars edits its vector in place. Limits are applied here, so most results come back already
 * held to their range.
 */
#include "authoring/draw/timelinemath.h"

#include <algorithm>
#include <cctype>
#include <limits>

// With unit 60, extent 180 and pixelExtent 120, time 300 gives 2160000 / 180 / 100 = 120 pixels.
std::int32_t TimeToPixel(std::int32_t t, const TimeScale& s) {
    if (s.extent == 0) return 0;
    // A 50-minute clip (300000) at ScaleUnit 60 times 120 passes 2^31: the
    // product is taken in 64 bits. Both divisions truncate toward zero.
    const std::int64_t product = std::int64_t{s.unit} * t * s.pixelExtent;
    const std::int64_t hundredfold = product / s.extent;
    return static_cast<std::int32_t>(hundredfold / 100);
}

// The inverse of TimeToPixel, also truncating, so a round trip can lose time: at the scale 60,
// 180, 120 both 300 and 301 map to pixel 120, which comes back as 300.
std::int32_t PixelToTime(std::int32_t x, const TimeScale& s) {
    const std::int64_t den = std::int64_t{s.unit} * s.pixelExtent;
    if (den == 0) return 0;
    const std::int64_t num = std::int64_t{100} * x * s.extent;
    const std::int64_t t = num / den;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Zooming in moves toward index 0. An index outside the table is first taken as its nearest end,
// then stepped.
int ZoomInIndex(int index) { return index <= 0 ? 0 : std::min(index, kTimeScaleCount - 1) - 1; }
int ZoomOutIndex(int index) {
    return index >= kTimeScaleCount - 1 ? kTimeScaleCount - 1 : std::max(index, 0) + 1;
}

// A bar narrower than two edges has no middle: every x on it counts as an edge.
bool OnBarEdge(int x, int barWidth) { return x < kBarEdge || x > barWidth - kBarEdge; }

// Mode 1 moves the bar and keeps its width. Otherwise the place of the press picks the side: near
// the left edge the right end stays put, anywhere else the left end does.
BarPixels DragOutline(int mode, int downX, const BarPixels& bar, int dx) {
    BarPixels o = bar;
    const int right = bar.left + bar.width;
    if (mode == 1) {
        o.left = std::max(bar.left + dx, 0);
    } else if (downX < kBarEdge) {
        o.left = std::max(bar.left + dx, 0);
        // A left edge dragged past the right end stops 5 pixels short of it: a bar at 100, 40
        // wide, dragged by 60 becomes 135, 5 wide.
        if (o.left >= right) o.left = std::max(right - 5, 0);
        o.width = std::max(right - o.left, 1);
    } else {
        o.width = std::max(bar.width + dx, 1);
    }
    return o;
}

// Keeps the bar's end and changes its length. Only when the new start leaves less than
// kMinTypedLength does the end move too.
BarTimes TypedStart(const BarTimes& bar, std::int32_t t) {
    const std::int64_t end = std::int64_t{bar.start} + bar.length;
    const std::int64_t len = std::max<std::int64_t>(end - t, kMinTypedLength);
    return {t, static_cast<std::int32_t>(std::min<std::int64_t>(len, std::numeric_limits<std::int32_t>::max()))};
}

BarTimes TypedEnd(const BarTimes& bar, std::int32_t t) {
    const std::int64_t len = std::max<std::int64_t>(std::int64_t{t} - bar.start, kMinTypedLength);
    return {bar.start,
            static_cast<std::int32_t>(std::min<std::int64_t>(len, std::numeric_limits<std::int32_t>::max()))};
}

// Accepts digits with at most one point and no sign, and returns hundredths: "12.5" gives 1250,
// ".5" gives 50, and "1.239" gives 123 because further decimals are checked but dropped. Blank
// text or a lone point gives no value.
std::optional<std::int32_t> ParseTypedTime(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::int64_t whole = 0;
    int fraction = 0, fractionDigits = 0, digits = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        if (!point) {
            whole = whole * 10 + (c - '0');
            // Checked at each digit, so that a long number cannot overflow the sum.
            if (whole > std::numeric_limits<std::int32_t>::max() / 100) return std::nullopt;
        } else if (fractionDigits < 2) {
            fraction = fraction * 10 + (c - '0');
            ++fractionDigits;
        }
    }
    if (digits == 0) return std::nullopt;
    if (fractionDigits == 1) fraction *= 10;
    const std::int64_t t = whole * 100 + fraction;
    // The whole part may pass its own limit and still be too large with the fraction: 21474836.48
    // is one hundredth over.
    if (t > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(t);
}

// Drops trailing zeros: 1250 gives "12.5", 1205 "12.05" and 1200 "12". Negating in 64 bits keeps
// the lowest 32-bit value valid.
std::string TimeText(std::int32_t t) {
    const bool negative = t < 0;
    const std::int64_t a = negative ? -std::int64_t{t} : std::int64_t{t};
    std::string s = std::to_string(a / 100);
    const int cents = static_cast<int>(a % 100);
    if (cents != 0) {
        s += '.';
        s += static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) s += static_cast<char>('0' + cents % 10);
    }
    return negative ? "-" + s : s;
}

// The first bar is the reference and is not changed; fewer than two bars leave nothing to align.
void AlignBars(BarAlign how, std::vector<BarTimes>& bars) {
    if (bars.size() < 2) return;
    const BarTimes ref = bars[0];
    for (std::size_t i = 1; i < bars.size(); ++i) {
        BarTimes& b = bars[i];
        switch (how) {
            case BarAlign::SameStart: b.start = ref.start; break;
            // A bar longer than the reference's end time starts at 0, and then ends later than the
            // reference.
            case BarAlign::SameEnd: b.start = std::max(ref.start + ref.length - b.length, 0); break;
            case BarAlign::SameLength: b.length = ref.length; break;
            case BarAlign::SameAll: b = ref; break;
            // Reads the previous bar after it was moved, so the order of the vector matters:
            // lengths 50, 30 and 20 from 10 start at 10, 60 and 90.
            case BarAlign::Series: b.start = bars[i - 1].start + bars[i - 1].length; break;
        }
    }
}

bool CanVZoom(int barHeight, bool zoomIn) { return zoomIn ? barHeight < kMaxBarHeight : barHeight > kMinBarHeight; }

// The first visible row stays in place and each row below it moves by d more than the one above.
int VZoomTop(int top, int index, int firstVisible, int d) { return top + (index - firstVisible) * d; }

int Centred(int outer, int inner) { return (outer - inner) / 2; }

// Spreads the scroll range over count - 1 steps, so that its end reaches the last row: maximum 100
// with 5 rows gives 25, and FirstVisibleRow turns position 100 into row 4.
int VertLargeChange(int maximum, int count) {
    const int lc = count <= 1 ? maximum : maximum / (count - 1);
    return std::max(lc, 1);
}

int FirstVisibleRow(int position, int largeChange, int count) {
    if (count <= 0) return 0;
    const int first = position / std::max(largeChange, 1);
    // Truncated steps can run past the last row: maximum 10 with 8 rows gives step 1, and position
    // 10 must become row 7.
    return std::clamp(first, 0, count - 1);
}

int HScrollTarget(ScrollCode code, int pos, int requested, int maximum, int smallChange, int largeChange) {
    // std::clamp below needs its upper bound to be no less than 0.
    maximum = std::max(maximum, 0);
    switch (code) {
        case ScrollCode::LineRight: return std::min(pos + smallChange, maximum);
        case ScrollCode::PageRight: return std::min(pos + largeChange, maximum);
        case ScrollCode::LineLeft: return std::max(pos - smallChange, 0);
        case ScrollCode::PageLeft: return std::max(pos - largeChange, 0);
        case ScrollCode::Position:
        case ScrollCode::Track: return std::clamp(requested, 0, maximum);
        case ScrollCode::Top: return 0;
        case ScrollCode::Bottom: return maximum;
        case ScrollCode::EndScroll: return std::clamp(pos, 0, maximum);
    }
    return pos;
}

// Gives no value while the slider is in view; otherwise pages by whole steps until it is. Slider
// 950 from position 0, with width 400 and step 300, gives 900.
std::optional<int> SliderScrollTarget(int sliderLeft, int pos, int visibleWidth, int largeChange) {
    // A zero step would page forever.
    const int step = std::max(largeChange, 1);
    if (sliderLeft > pos + visibleWidth) {
        int p = pos + step;
        while (sliderLeft - step > p) p += step;
        return p;
    }
    if (sliderLeft < pos) {
        int p = pos - step;
        while (sliderLeft <= p) p -= step;
        return std::max(p, 0);
    }
    return std::nullopt;
}

int SliderDrag(int left, int dx, int barRight) {
    if (left + dx >= barRight) return barRight;
    return std::max(left + dx, 0);
}

// Ticks are milliseconds, divided by 10 to give hundredths; the flag turns true once maxTime is
// reached.
PlayTick PlayTickAt(std::uint32_t now, std::uint32_t startTick, std::int32_t startOffset, std::int32_t maxTime) {
    const std::uint32_t elapsed = now - startTick;  // modulo 2^32: the clock may wrap
    const std::int64_t pos = std::int64_t{elapsed / 10} + startOffset;
    if (pos >= maxTime) return {maxTime, true};
    return {static_cast<std::int32_t>(pos), false};
}

// TypeIconOf makes the same tests, so a new type needs a branch in both.
std::uint32_t BarColorOf(std::int32_t typeId) {
    if (typeId < 99) return 0x808080;
    if (typeId >= 100 && typeId < 200) return 0x008000;
    if (typeId >= 200 && typeId < 300) return 0x008080;
    if (typeId == 410) return 0xFF00FF;
    if (typeId == 420) return 0x00FF00;
    if (typeId == 430) return 0x00FFFF;
    return 0xC0C0C0;  // text files, OLE objects and the rest: silver
}

TypeIcon TypeIconOf(std::int32_t typeId) {
    if (typeId < 99) return {"OBJECT_IMAGE", 9504};
    if (typeId >= 100 && typeId < 200) return {"OBJECT_AUDIO", 9505};
    if (typeId >= 200 && typeId < 300) return {"OBJECT_VIDEO", 9506};
    if (typeId == 410) return {"OBJECT_TEXT", 9508};
    if (typeId == 420) return {"OBJECT_BUTTON", 9507};
    if (typeId == 430) return {"OBJECT_MEMO", 9509};
    // Types without an icon return a null name, which callers must check for.
    return {nullptr, 0};
}
