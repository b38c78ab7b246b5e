// The capture settings the video window edits, and the checks of its
// settings dialog, without widgets: the frame rate shown for a frame time
// and back, and which entries keep the dialog open.
#pragma once

#include <cstdint>
#include <QList>
#include <QString>

#include "plat/qt/capture.h"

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

// The sound format chosen for a recording (0: the input's own).
struct CaptureAudioFormat {
    int sampleRate = 0;
    int channels = 0;
};

// The sound input's range of formats (present false: no input).
struct AudioInputRange {
    bool present = false;
    QString device;
    int minRate = 0, maxRate = 0;
    int minChannels = 0, maxChannels = 0;
};

// The usual sample rates (8000 to 96000) that lie inside the range, in
// increasing order; the range's own ends when none of them does.
QList<int> OfferedSampleRates(const AudioInputRange& r);
// The channel counts offered: from the minimum to the maximum, at most 2.
QList<int> OfferedChannels(const AudioInputRange& r);

// What of the settings the camera layer takes: the frame rate, the sound
// and its format, the time limit (0 while it is off). The buffers, DOS
// memory and write cache have no counterpart there.
CaptureSequence SequenceOf(const CaptureParms& p, const CaptureAudioFormat& audio);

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
