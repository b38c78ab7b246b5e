// Capture settings and their checks; see capsetup.h.
#include "workspace/ui/capsetup.h"

#include <algorithm>

namespace tessarin {

// Converts and checks the capture settings without touching a widget. RoundedMillionOver serves
// both directions, frame time to rate and rate to frame time. CheckCapSetup turns typed entries
// into a CaptureParms, and SequenceOf turns that record plus the sound format into what the
// capture device takes. The two Offered functions list the choices a sound input leaves.
std::uint32_t RoundedMillionOver(std::uint32_t v) {
    if (v == 0) return 0;
    // Adding half the divisor before dividing rounds to nearest, here with both sides doubled to
    // stay in integers. 15 gives 2000015 / 30 = 66667, and 66667 gives 2066667 / 133334 = 15
    // again. The 64-bit literals keep 2 * v from overflowing.
    return static_cast<std::uint32_t>((2000000ull + v) / (2ull * v));
}

QList<int> OfferedSampleRates(const AudioInputRange& r) {
    QList<int> out;
    if (!r.present || r.maxRate <= 0 || r.minRate > r.maxRate) return out;
    for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000})
        if (rate >= r.minRate && rate <= r.maxRate) out.append(rate);
    // A range of 12000 to 15000 holds none of the usual rates and offers its two ends; equal ends
    // are listed once.
    if (out.isEmpty()) {
        out.append(r.minRate);
        if (r.maxRate != r.minRate) out.append(r.maxRate);
    }
    return out;
}

QList<int> OfferedChannels(const AudioInputRange& r) {
    QList<int> out;
    if (!r.present) return out;
    // An input with 1 to 6 channels offers 1 and 2; one whose minimum is above 2 offers nothing.
    for (int c = std::max(1, r.minChannels); c <= std::min(2, r.maxChannels); ++c) out.append(c);
    return out;
}

CaptureSequence SequenceOf(const CaptureParms& p, const CaptureAudioFormat& audio) {
    CaptureSequence s;
    s.framesPerSecond = static_cast<int>(RoundedMillionOver(p.microSecPerFrame));
    s.captureAudio = p.captureAudio;
    s.audioSampleRate = audio.sampleRate;
    s.audioChannels = audio.channels;
    s.timeLimitSeconds = p.limitEnabled ? static_cast<int>(p.timeLimit) : 0;
    return s;
}

namespace {

// The integer in text, or "0" put in its place and false.
bool IntegerOf(QString& text, long long* out) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok) {
        text = QStringLiteral("0");
        *out = 0;
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

bool CheckCapSetup(CapSetupEntries& e, CaptureParms& p) {
    bool valid = true;
    long long buffers = 0, rate = 0, seconds = 0;
    // The checks run on after a failure, so one pass puts "0" in place of every unreadable text it
    // covers.
    if (!IntegerOf(e.videoBuffer, &buffers)) valid = false;
    if (!IntegerOf(e.frameRate, &rate)) valid = false;
    if (rate < 1 || rate > 100) valid = false;
    if (e.timeLimit) {
        if (!IntegerOf(e.timeSec, &seconds)) valid = false;
        if (seconds < 1 || seconds > 3600) valid = false;
    }
    // A negative or huge count would wrap in the record: refused as well.
    if (buffers < 0 || buffers > 0xFFFF) valid = false;
    // Nothing is written to p before this point, which is what keeps it whole on failure.
    if (!valid) return false;
    p.usingDosMemory = e.dosMemory;
    p.disableWriteCache = e.disableWriteCache;
    p.captureAudio = e.captureAudio;
    p.numVideoRequested = static_cast<std::uint32_t>(buffers);
    p.limitEnabled = e.timeLimit;
    if (e.timeLimit) p.timeLimit = static_cast<std::uint32_t>(seconds);
    p.microSecPerFrame = RoundedMillionOver(static_cast<std::uint32_t>(rate));
    return true;
}

}  // namespace tessarin
