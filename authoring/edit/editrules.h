// The geometry of editing objects on the slide background, without
// widgets: where the eight handles stand around a body, the limits a
// rubber band is kept inside, the band a handle or a move draws, and the
// rectangle a released band leaves.
#pragma once
#include <QPoint>
#include <QRect>
#include <qnamespace.h>
#include <array>

#include "authoring/draw/bandrect.h"
#include "authoring/model/cbobjview.h"

// Handle indexes: 0 top-left, then clockwise; 8 is a move of the bodies.
inline constexpr int kHandleCount = 8;
inline constexpr int kBandMove = 8;
inline constexpr int kHandleSize = 5;

// The top-left corner of handle index around the body (L, T, W, H),
// halves cut toward zero.
QPoint HandlePlace(int index, const BodyRect& body);
std::array<QPoint, kHandleCount> HandlePlaces(const BodyRect& body);

// The cursor of a handle: 0 and 4 north-west/south-east, 1 and 5
// north/south, 2 and 6 north-east/south-west, 3 and 7 west/east.
Qt::CursorShape HandleCursor(int index);

// The limits of a band: the larger left and top and the smaller right and
// bottom edge (left plus width, top plus height) of the two client areas,
// the authoring window's and the main window's, on the screen.
BandBox BandLimits(const QRect& authorClient, const QRect& mainClient);
QPoint ClampToLimits(QPoint p, const BandBox& limits);

// The band of a resize by handle mode (0-7): the body's corners tl, br and
// the (clamped) pointer p, all on the screen.
BandBox ResizeBand(int mode, QPoint tl, QPoint br, QPoint p);
// The band of a move by (dx, dy), its edges cut at the limits.
BandBox MoveBand(QPoint tl, QPoint br, int dx, int dy, const BandBox& limits);

// A released resize band's corners (x1, y1), (x2, y2) in the background's
// coordinates give the body: the smaller coordinates and the absolute
// differences, whichever corner was dragged past the other.
BodyRect ResizedBody(int x1, int y1, int x2, int y2);

// A drag begins once the pointer moved more than 2 pixels from the press
// on a body, or 2 pixels or more from the press on a handle.
bool BodyDragStarted(QPoint origin, QPoint p);
bool HandleDragStarted(QPoint origin, QPoint p);
