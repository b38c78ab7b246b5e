// The media-panel sizes the preferences dialog offers, and the rule by
// which its results reach the option values. Without widgets, so that the
// rules are tested on their own.
#pragma once

#include <cstdint>

namespace tessarin {

struct PanelPreset {
    const char* text;
    std::int32_t width;
    std::int32_t height;
};

inline constexpr int kPanelPresetCount = 6;
extern const PanelPreset kPanelPresets[kPanelPresetCount];
inline constexpr int kBorderChoices = 5;  // border widths 1 to 5
inline constexpr int kScanImageTypes = 7;  // .JPG .BMP .PCX .PNG .TGA .TIF .GIF

// The preset a panel size selects: the height decides, except that 120
// high is preset 1 only when 100 wide (else preset 5). -1 for a size no
// preset has.
int PresetIndexOf(std::int32_t width, std::int32_t height);
// The size of preset index; false (and the sizes untouched) outside 0-5.
bool PresetSize(int index, std::int32_t* width, std::int32_t* height);

// What the dialog hands back after OK.
struct PreferenceResult {
    bool settingsChanged = false;
    int sizeIndex = -1;   // -1: no preset selected
    int borderWidth = 0;  // 1 to 5
    int scanImageType = -1;
};

// The panel values and scan type a caller keeps.
struct PanelSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t borderWidth = 0;
    std::int32_t scanImageType = 0;
};

// Applies r to s. The size comes from the preset table only: with no
// preset selected the size stays as it was, so a panel never becomes 0 x 0.
// A border outside 1-5 or a scan type outside 0-6 leaves that value alone.
// True when any value of s changed.
bool ApplyPreferences(const PreferenceResult& r, PanelSettings& s);

}  // namespace tessarin
