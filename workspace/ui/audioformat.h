// The "Audio Format..." chooser of the video capture window: the sample
// rate and the channels a recording's sound takes, from what the sound
// input offers (Qt Multimedia's default audio input). The capture layer
// has no system chooser, so this small dialog stands in for it; Cancel
// changes nothing.
#pragma once

#include <QDialog>

#include "workspace/ui/capsetup.h"

class QComboBox;

namespace tessarin {

// The default sound input's range (present false without one). Asking
// starts the sound system, so the capture window asks only when the
// chooser is opened.
AudioInputRange DefaultAudioInput();

class TAudioFormat : public QDialog {
    Q_OBJECT
public:
    // Starts on current when the input offers it, else on the highest
    // rate and the most channels.
    TAudioFormat(QWidget* owner, const AudioInputRange& input, const CaptureAudioFormat& current);
    CaptureAudioFormat Result() const;

    QComboBox *SampleRate, *Channels;
};

}  // namespace tessarin
