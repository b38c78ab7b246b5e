/*
 * Matches a packed colour against a fixed table of names and converts between that packing and
 * QColor. Red sits in the low byte, so 0x0000FF is clRed and 0xFF0000 is clBlue.
 */
#include "authoring/model/cbcolortext.h"

#include <cstdio>

namespace {
struct NamedColor {
    const char* name;
    std::uint32_t value;
};
// The names ColorFromName reads, in the class library's order.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clWhite", 0xFFFFFF},
};
}  // namespace

std::string ColorToText(std::uint32_t bgr) {
    // The whole value must match: 0x0000FF gives "clRed", while 0x123456 finds no name and becomes
    // "$00123456".
    for (const NamedColor& c : kColors)
        if (c.value == bgr) return c.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(bgr));
    return buf;
}

std::uint32_t BgrOf(const QColor& color) {
    // Alpha has no place in the packed value and is dropped.
    const QColor c = color.toRgb();
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

QColor ColorOfBgr(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
