#include "authoring/model/cbzoom.h"

#include <charconv>
#include <cmath>
#include <string>

double ZoomFactor(int zoomPercent) { return std::sqrt((zoomPercent < 1 ? 1 : zoomPercent) * 0.01); }

std::int32_t ScaledToZoom(double value, double f) {
    // The full-scale values are pixels divided by f, kept by the table in
    // single precision: 80 / f read back and multiplied by f again gives
    // 79.9999..., which a plain cut would turn into 79, so that an object
    // crept a pixel up and left at every save and load. A hundredth of a
    // pixel toward the next whole one absorbs that; real fractions are cut
    // as before.
    constexpr double kSlack = 0.01;
    const double v = value * f;
    return static_cast<std::int32_t>(std::trunc(v + (v < 0 ? -kSlack : kSlack)));
}

std::int32_t FontSizeAtZoom(double f, std::int32_t baseSize) {
    const auto size = static_cast<std::int32_t>(std::trunc(f * baseSize));
    return size < 1 ? 1 : size;
}

bool InTimeWindow(std::int32_t barLeft, std::int32_t barWidth, std::int32_t position) {
    // In 64 bits: a bar near the end of the range must not wrap around.
    return barLeft <= position && static_cast<std::int64_t>(position) <= static_cast<std::int64_t>(barLeft) + barWidth;
}

namespace {
struct NamedColor {
    const char* name;
    std::uint32_t value;
};
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clWhite", 0xFFFFFF},
};

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

std::optional<std::uint32_t> ColorFromName(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    for (const NamedColor& c : kColors)
        if (SameNoCase(text, c.name)) return c.value;
    int base = 10;
    if (text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    bool negative = false;
    if (base == 10 && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > 0xFFFFFFFFu) return std::nullopt;
    // A negative number is a system colour; the slide shows none of those,
    // so it is kept as its two's complement, which the caller may refuse.
    const auto u = static_cast<std::uint32_t>(v);
    return negative ? static_cast<std::uint32_t>(0u - u) : u;
}
