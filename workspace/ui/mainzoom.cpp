// The zoom box's text.
#include "workspace/ui/mainzoom.h"

namespace tessarin {

// Sorts typed zoom text into a kind and a percent, and filters single keys. "Fit" must match in
// case; outer spaces are ignored.
ZoomEntry ReadZoomText(const QString& text) {
    const QString t = text.trimmed();
    if (t == QLatin1String("Fit")) return {ZoomEntry::Fit, 0};
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) return {ZoomEntry::NotNumber, 0};
    // Tested on the 64-bit value, so the narrowing cast below cannot wrap.
    if (v < 5 || v > 1000) return {ZoomEntry::OutOfRange, 0};
    return {ZoomEntry::Percent, static_cast<int>(v)};
}

bool ZoomKeyAccepted(QChar c) { return !c.isPrint() || c.isDigit() || c == QLatin1Char('.'); }

}  // namespace tessarin
