// The authoring state that every part of the authoring tool shares: the
// ClearBook list, the active ClearBook and slide, the slide being played,
// the play position and mode, the modified flag, and what the model needs
// around it (the database session, the windows' interface, the bodies'
// maker, the players and pictures of the platform). One record, so that a
// test makes its own and resets it.
#pragma once
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "workspace/db/wsdbcall.h"

namespace tessarin {
class MediaPlayer;
class ImageCodec;
class AviFrameReader;
}  // namespace tessarin
class TAuthoringViews;
class TObjectViewFactory;
class TObjectHandlesFactory;
class TDbClearBookList;
class TDbClearBook;
class TDbSlide;

struct TAuthoringState {
    TAuthoringState();
    ~TAuthoringState();
    TAuthoringState(const TAuthoringState&) = delete;
    TAuthoringState& operator=(const TAuthoringState&) = delete;

    // The globals of the authoring model.
    std::unique_ptr<TDbClearBookList> ClearBookList;
    TDbClearBook* ActiveClearBook = nullptr;
    TDbSlide* ActiveSlide = nullptr;
    TDbSlide* PlaySlide = nullptr;
    std::int32_t PlayPosition = 0;  // hundredths of a second
    bool PlayMode = false;
    bool SlideModified = false;
    // The authoring window's zoom in percent, and the highest object Index
    // handed out so far.
    int ZoomPercent = 100;
    double MaxObjectIndex = 0;

    // Around the model. session.tempPath is the program's private
    // temporary directory (TempPath).
    DbSession* session = nullptr;
    TAuthoringViews* views = nullptr;
    TObjectViewFactory* bodies = nullptr;
    // The selection handles' maker; none: selecting only marks the object.
    TObjectHandlesFactory* handles = nullptr;
    std::function<tessarin::MediaPlayer*(QObject* parent)> newPlayer;
    tessarin::ImageCodec* images = nullptr;
    tessarin::AviFrameReader* avi = nullptr;
    std::string fontName = "Sans Serif";  // the main window's font
    QImage audioBitmap;                   // the main window's AudioBitmap

    const std::string& TempPath() const;
    // Frees the tree and returns every global to its start value; the
    // surroundings stay.
    void Reset();
};
