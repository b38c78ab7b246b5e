// Capture settings and their checks; see capsetup.h.
#include "workspace/ui/capsetup.h"

namespace tessarin {

std::uint32_t RoundedMillionOver(std::uint32_t v) {
    if (v == 0) return 0;
    return static_cast<std::uint32_t>((2000000ull + v) / (2ull * v));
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
    if (!IntegerOf(e.videoBuffer, &buffers)) valid = false;
    if (!IntegerOf(e.frameRate, &rate)) valid = false;
    if (rate < 1 || rate > 100) valid = false;
    if (e.timeLimit) {
        if (!IntegerOf(e.timeSec, &seconds)) valid = false;
        if (seconds < 1 || seconds > 3600) valid = false;
    }
    // A negative or huge count would wrap in the record: refused as well.
    if (buffers < 0 || buffers > 0xFFFF) valid = false;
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
