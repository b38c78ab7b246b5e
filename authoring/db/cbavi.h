// The first picture of a video clip, for the body of a video object.
#pragma once
#include <QImage>
#include <string>

#include "plat/qt/avireader.h"

// Puts frame 0 of the AVI clip into bitmap, through the platform layer's
// frame reader (the program hands in its own, tests a fake or the file
// reader). A file that is no AVI clip, a clip without a video stream, or a
// frame the reader cannot decode answers false and leaves bitmap as it was.
bool GrabAviFirstFrame(const std::string& clipFile, QImage& bitmap, tessarin::AviFrameReader& reader);
