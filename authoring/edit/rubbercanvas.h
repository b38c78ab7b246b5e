// The rubber bands drawn while objects are moved or resized: dotted
// rectangles in screen coordinates above the authoring and main windows,
// one per object. Drawing a band again at the same place takes it away, so
// a band is set and cleared by its owner. TRubberOverlay shows the bands in
// a transparent layer over the window; the recording canvas keeps them for
// tests.
#pragma once
#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "authoring/draw/bandrect.h"

class RubberCanvas {
public:
    virtual ~RubberCanvas() = default;
    // A fresh canvas over the whole screen, at the press that may start a
    // band; bands still set stay.
    virtual void Renew() = 0;
    // The owner's band, replacing the one it had.
    virtual void SetBand(const void* owner, const BandBox& screen) = 0;
    virtual void ClearBand(const void* owner) = 0;
};

class RecordingRubberCanvas final : public RubberCanvas {
public:
    void Renew() override { ++renewals; }
    void SetBand(const void* owner, const BandBox& b) override {
        bands[owner] = b;
        ++drawn;
    }
    void ClearBand(const void* owner) override { bands.erase(owner); }

    std::map<const void*, BandBox> bands;  // shown now
    int drawn = 0;
    int renewals = 0;
};

// A layer over the whole of the top-level window of host that takes no
// mouse input and paints the bands dotted.
class TRubberOverlay final : public QWidget, public RubberCanvas {
    Q_OBJECT
public:
    explicit TRubberOverlay(QWidget* host);

    void Renew() override;
    void SetBand(const void* owner, const BandBox& screen) override;
    void ClearBand(const void* owner) override;
    std::size_t BandCount() const { return bands_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> host_;
    std::map<const void*, BandBox> bands_;
};
