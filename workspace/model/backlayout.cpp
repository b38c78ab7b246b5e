// Background placement and picture types; see backlayout.h.
#include "workspace/model/backlayout.h"

#include <QFileInfo>

BackPlacement PlaceBackground(int clientW, int clientH, int w, int h, BackStyle style) {
    BackPlacement p;
    if (w <= 0 || h <= 0 || clientW <= 0 || clientH <= 0) return p;
    if (style == BackStyle::Centred) {
        p.left = (clientW - w) / 2;
        p.top = (clientH - h) / 2;
        p.columns = p.rows = 1;
        return p;
    }
    // The quotient counts whole copies and the 1 adds the cut one: 1920 / 500 + 1 = 4 columns.
    // With an exact fit, as in 1000 / 500 + 1 = 3, the last column lies just outside the area.
    p.columns = clientW / w + 1;
    p.rows = clientH / h + 1;
    return p;
}

int BackgroundTypeOfPath(const QString& path) {
    // suffix() takes what follows the last dot, so "a.b.gif" gives GIF. "JPEG" and "TIFF" are not
    // in the table and yield 0.
    const QString ext = QFileInfo(path).suffix().toUpper();
    static const struct {
        const char* ext;
        int type;
    } table[] = {{"BMP", 1}, {"GIF", 8}, {"JPG", 3}, {"PCX", 4}, {"PNG", 5}, {"TGA", 6}, {"TIF", 7}};
    for (const auto& e : table)
        if (ext == QLatin1String(e.ext)) return e.type;
    return 0;
}

ScanFormat ScanFormatOf(int scanImageType) {
    static const ScanFormat table[] = {{".jpg", 3}, {".bmp", 1}, {".pcx", 4}, {".png", 5},
                                       {".tga", 6}, {".tif", 7}, {".gif", 8}};
    // Keeps the index inside the seven entries.
    if (scanImageType < 0 || scanImageType > 6) scanImageType = 0;
    return table[scanImageType];
}
