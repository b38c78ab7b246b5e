// The zoom box of the media-object toolbar: what a typed text means.
#pragma once

#include <QString>

namespace tessarin {

struct ZoomEntry {
    enum Kind { Fit, Percent, NotNumber, OutOfRange } kind = NotNumber;
    int percent = 0;
};

// "Fit", a whole number from 5 to 1000, or what is wrong with the text
// (1024, or 1024 followed by "(5..1000)").
ZoomEntry ReadZoomText(const QString& text);

// The keys the box lets through: digits, "." and the non-printable ones.
bool ZoomKeyAccepted(QChar c);

}  // namespace tessarin
