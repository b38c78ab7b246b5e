// Whether Qt Multimedia's GStreamer back end can build its pipelines here.
// Qt 6.4 does not check the GStreamer elements it needs and crashes in
// QMediaPlayer's constructor when one is missing (a machine without
// gstreamer1.0-plugins-base or -good); the program asks first.
#pragma once

#include <QString>

namespace tessarin {

// The names of the elements that playback needs and this machine lacks,
// joined by ", " (empty: playback can be set up). Asked once per process.
QString MissingPlaybackElements();

}  // namespace tessarin
