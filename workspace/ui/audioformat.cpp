// The audio format chooser; see audioformat.h.
#include "workspace/ui/audioformat.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMediaDevices>

namespace tessarin {

// Reads what the default sound input can do and lets the user pick a sample rate and a channel
// count from it. DefaultAudioInput fills the range, the constructor turns it into two combo boxes
// whose item data hold the plain numbers, and Result reads those numbers back. Result looks at the
// boxes alone, so the caller must check that the dialog was accepted before taking it.
AudioInputRange DefaultAudioInput() {
    AudioInputRange r;
    const QAudioDevice d = QMediaDevices::defaultAudioInput();
    if (d.isNull()) return r;
    r.present = true;
    r.device = d.description();
    r.minRate = d.minimumSampleRate();
    r.maxRate = d.maximumSampleRate();
    r.minChannels = d.minimumChannelCount();
    r.maxChannels = d.maximumChannelCount();
    return r;
}

TAudioFormat::TAudioFormat(QWidget* owner, const AudioInputRange& input, const CaptureAudioFormat& current)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("Audio Format"));
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(input.device, this));
    SampleRate = new QComboBox(this);
    for (int rate : OfferedSampleRates(input)) SampleRate->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
    Channels = new QComboBox(this);
    for (int c : OfferedChannels(input)) Channels->addItem(c == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"), c);
    form->addRow(QStringLiteral("Sample rate:"), SampleRate);
    form->addRow(QStringLiteral("Channels:"), Channels);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // findData gives -1 for a value not on offer, such as the 0 of a format not chosen yet. Both
    // lists rise, so the last index is the highest value: with 44100 and 48000 offered and 0
    // current, index 1 is set.
    const int rate = SampleRate->findData(current.sampleRate);
    SampleRate->setCurrentIndex(rate >= 0 ? rate : SampleRate->count() - 1);
    const int ch = Channels->findData(current.channels);
    Channels->setCurrentIndex(ch >= 0 ? ch : Channels->count() - 1);
}

CaptureAudioFormat TAudioFormat::Result() const {
    CaptureAudioFormat f;
    // With an empty box the data is an invalid variant, which toInt turns into 0.
    f.sampleRate = SampleRate->currentData().toInt();
    f.channels = Channels->currentData().toInt();
    return f;
}

}  // namespace tessarin
