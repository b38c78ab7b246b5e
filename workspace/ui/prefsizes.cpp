// Panel presets and applying the preferences; see prefsizes.h.
#include "workspace/ui/prefsizes.h"

namespace tessarin {

// Turns a panel size into a preset index and back, and merges a dialog result into the kept
// settings field by field. The order of the rows is fixed: PresetIndexOf() returns their positions
// as literals, and the dialog lists its size buttons in the same order.
const PanelPreset kPanelPresets[kPanelPresetCount] = {
    {"80 * 100", 80, 100}, {"100 * 120", 100, 120}, {"120 * 140", 120, 140},
    {"75 * 60", 75, 60},   {"120 * 94", 120, 94},   {"90 * 120", 90, 120},
};

int PresetIndexOf(std::int32_t width, std::int32_t height) {
    switch (height) {
        case 100: return 0;
        case 120: return width == 100 ? 1 : 5;
        case 140: return 2;
        case 60: return 3;
        case 94: return 4;
        default: return -1;
    }
}

bool PresetSize(int index, std::int32_t* width, std::int32_t* height) {
    if (index < 0 || index >= kPanelPresetCount) return false;
    *width = kPanelPresets[index].width;
    *height = kPanelPresets[index].height;
    return true;
}

bool ApplyPreferences(const PreferenceResult& r, PanelSettings& s) {
    const PanelSettings before = s;
    // The return value can be ignored, as a refused index leaves width and height untouched; the
    // comparison with the earlier copy then sees no change.
    PresetSize(r.sizeIndex, &s.width, &s.height);
    if (r.borderWidth >= 1 && r.borderWidth <= kBorderChoices) s.borderWidth = r.borderWidth;
    if (r.scanImageType >= 0 && r.scanImageType < kScanImageTypes) s.scanImageType = r.scanImageType;
    return s.width != before.width || s.height != before.height || s.borderWidth != before.borderWidth ||
           s.scanImageType != before.scanImageType;
}

}  // namespace tessarin
