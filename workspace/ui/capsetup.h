// The capture settings the video window edits, and the checks of its
// settings dialog, without widgets: the frame rate shown for a frame time
// and back, and which entries keep the dialog open.
#pragma once

#include <cstdint>
#include <QString>

namespace tessarin {

// The sequence settings of one capture window.
struct CaptureParms {
    std::uint32_t microSecPerFrame = 66667;  // 15 frames a second
    bool usingDosMemory = false;
    bool disableWriteCache = false;
    bool captureAudio = true;
    bool limitEnabled = false;
    std::uint32_t timeLimit = 0;  // seconds
    std::uint32_t numVideoRequested = 5;
};

// 1 000 000 / v rounded to the nearest integer, halves up; 0 for v 0 (a
// frame time of zero shows as no rate rather than dividing by it).
std::uint32_t RoundedMillionOver(std::uint32_t v);

// The entries of the settings dialog as typed.
struct CapSetupEntries {
    QString frameRate, videoBuffer, timeSec;
    bool dosMemory = false, disableWriteCache = false, captureAudio = false, timeLimit = false;
};

// Checks e in the dialog's order. Text that is not an integer becomes "0"
// in e; a frame rate outside 1-100, or with the limit on a time outside
// 1-3600, is invalid too. The buffer count need only be an integer. On
// success p gets the entries (the time limit only while it is enabled, the
// frame time from the rate); other fields of p keep their values. False
// leaves p unchanged.
bool CheckCapSetup(CapSetupEntries& e, CaptureParms& p);

}  // namespace tessarin
