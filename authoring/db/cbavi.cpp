// The first video frame through the platform's frame reader.
#include "authoring/db/cbavi.h"

#include <QFile>

bool GrabAviFirstFrame(const std::string& clipFile, QImage& bitmap, tessarin::AviFrameReader& reader) {
    if (clipFile.empty()) return false;
    QImage frame;
    if (reader.FirstFrame(QFile::decodeName(clipFile.c_str()), &frame) != tessarin::AVI_OK || frame.isNull())
        return false;
    bitmap = frame;
    return true;
}
