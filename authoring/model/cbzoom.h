// The arithmetic that every slide object shares: the zoom factor between
// the full-scale geometry and the pixels at the authoring window's zoom,
// font sizes at that zoom, an object's time window, and the colour a
// slide's Slide_BColor text names.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// f = sqrt(zoomPercent * 0.01); a zoom below 1 is taken as 1 so that no
// geometry collapses to nothing.
double ZoomFactor(int zoomPercent);
// trunc(value * f), toward zero, once a hundredth of a pixel is added to
// its size (the rounding a stored full-scale value went through).
std::int32_t ScaledToZoom(double value, double f);
// trunc(f * baseSize), at least 1.
std::int32_t FontSizeAtZoom(double f, std::int32_t baseSize);
// barLeft <= position <= barLeft + barWidth, both ends included.
bool InTimeWindow(std::int32_t barLeft, std::int32_t barWidth, std::int32_t position);
// One of the 16 standard colour names ("clBlack" ... "clWhite"), "$"
// followed by hexadecimal digits, or a decimal number; 0x00BBGGRR. Nothing
// for any other text.
std::optional<std::uint32_t> ColorFromName(std::string_view text);
