// A picture file of one of the program's image media types decoded
// straight into a bitmap through the platform's codec, for image objects
// and their panels (no temporary bitmap file is written).
#pragma once
#include <QImage>
#include <QString>

namespace tessarin {
class ImageCodec;
}

// Types 1 and 3 to 8 are read as that type; any other code (ICO 9, WMF 10
// among them) is read by the file's content, trying each picture type in
// turn. False, and out emptied, for a file none of them reads.
bool LoadPicture(tessarin::ImageCodec& codec, int mediaType, const QString& path, QImage* out);
