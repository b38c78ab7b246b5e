// Where the main window's background picture goes on the client area, and
// which picture files the program takes as its background. Pure
// arithmetic: the window paints what it answers.
#pragma once
#include <QString>

// The two background styles of the options.
enum class BackStyle : int { Tiled = 0, Centred = 1 };

// The copies of a w x h picture on a clientW x clientH area: one at
// (left + c * w, top + r * h) for every c below columns and r below rows.
// Tiled: rows 0 to clientH / h and columns 0 to clientW / w from the
// corner, so that the last row and column may be cut by the edge; centred:
// one copy at ((clientW - w) / 2, (clientH - h) / 2), each half truncated
// toward zero (negative when the picture is larger). A picture without
// area, or an area without size, gets no copy. Kept as a grid rather than
// a list, so that a tiny picture on a large screen costs no memory.
struct BackPlacement {
    int left = 0, top = 0;
    int columns = 0, rows = 0;
    int Copies() const { return columns * rows; }
    bool operator==(const BackPlacement&) const = default;
};
BackPlacement PlaceBackground(int clientW, int clientH, int w, int h, BackStyle style);

// The picture type code (the media type codes 1 BMP, 3 JPG, 4 PCX, 5 PNG,
// 6 TGA, 7 TIF, 8 GIF) of a chosen background file by its extension in
// any letter case; 0 for every other extension, which the program
// refuses for a background.
int BackgroundTypeOfPath(const QString& path);

// The extension and picture type code a saved scan or still takes for the
// option ScanImageType (0 ".jpg", 1 ".bmp", 2 ".pcx", 3 ".png", 4 ".tga",
// 5 ".tif", 6 ".gif"); a value outside 0-6 is taken as 0.
struct ScanFormat {
    const char* extension;
    int type;
};
ScanFormat ScanFormatOf(int scanImageType);
