// PCX pictures: read 1-bit, 8-bit paletted, 24-bit and 32-bit kinds with
// run-length rows; write 24-bit (three planes), which every reader knows.
#include <cstdint>

#include "plat/qt/imgcodec.h"
#include "plat/qt/imgformats.h"

namespace tessarin::img {

namespace {

// The cast stops bytes from 0x80 up turning negative where char is signed. Neither reader checks
// bounds, so callers must have done so.
std::uint32_t u8(const QByteArray& d, qint64 at) { return static_cast<std::uint8_t>(d[at]); }
std::uint32_t le16(const QByteArray& d, qint64 at) { return u8(d, at) | u8(d, at + 1) << 8; }
// Overwrites two bytes in place, low byte first; d must already reach at + 1.
void put16(QByteArray& d, int at, int v) {
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

constexpr int kHeader = 128;

}  // namespace

// Checks the header, then unpacks one row at a time into a buffer holding its planes one after
// another, and builds the pixels from that. out is set only after the last row, so a failure
// leaves the caller's picture as it was.
int ReadPcx(const QByteArray& d, QImage* out) {
    // The length is tested first, which makes all header offsets read below valid.
    if (d.size() < kHeader || u8(d, 0) != 0x0A || u8(d, 2) != 1) return IMG_E_FORMAT;
    const int bits = static_cast<int>(u8(d, 3));
    // Both corners are inclusive: 0 and 3 make a width of 4. The sum is signed and 64 bits wide,
    // so swapped corners give a negative number, not a huge one.
    const qint64 w = static_cast<qint64>(le16(d, 8)) - le16(d, 4) + 1;
    const qint64 h = static_cast<qint64>(le16(d, 10)) - le16(d, 6) + 1;
    const int planes = static_cast<int>(u8(d, 65));
    const qint64 bpl = le16(d, 66);
    if (int rc = CheckSize(w, h); rc != IMG_OK) return rc;
    const bool mono = bits == 1 && planes == 1;
    const bool paletted = bits == 8 && planes == 1;
    const bool rgb = bits == 8 && (planes == 3 || planes == 4);
    if (!mono && !paletted && !rgb) return IMG_E_FORMAT;
    // A row must hold all its pixels, since the loops below index by x without further checks: 10
    // one-bit pixels need (10 + 7) / 8 = 2 bytes.
    if (bpl < (w * bits + 7) / 8) return IMG_E_FORMAT;

    qint64 at = kHeader;
    // The 256-colour palette follows the rows behind a 0x0C byte.
    qint64 end = d.size();
    if (paletted) {
        if (d.size() < kHeader + 769 || u8(d, d.size() - 769) != 0x0C) return IMG_E_FORMAT;
        // 769 is the marker byte plus 256 colours of 3 bytes. Row data must stop here, or a short
        // file would read its palette as pixels.
        end = d.size() - 769;
    }
    const qint64 lineBytes = bpl * planes;
    QByteArray line(lineBytes, '\0');
    QImage img(static_cast<int>(w), static_cast<int>(h), planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull()) return IMG_E_TOO_LARGE;
    for (qint64 y = 0; y < h; ++y) {
        // One run may cross into the next plane of the row, never into the
        // next row.
        qint64 n = 0;
        while (n < lineBytes) {
            if (at >= end) return IMG_E_FORMAT;
            std::uint32_t c = u8(d, at++);
            qint64 count = 1;
            // Two set top bits mark a run whose length is in the low six: C4 03 means four 3s. A
            // run of length 0 adds nothing but still uses up input, so the loop ends.
            if ((c & 0xC0) == 0xC0) {
                count = c & 0x3F;
                if (at >= end) return IMG_E_FORMAT;
                c = u8(d, at++);
            }
            // A run that overshoots the row is cut and its rest dropped; the next row starts with
            // fresh input.
            if (n + count > lineBytes) count = lineBytes - n;
            for (qint64 k = 0; k < count; ++k) line[n++] = static_cast<char>(c);
        }
        auto* px = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
        for (qint64 x = 0; x < w; ++x) {
            if (mono) {
                // The highest bit is the leftmost pixel: x = 10 tests 0x20 of byte 1.
                const bool on = u8(line, x / 8) & (0x80 >> (x % 8));
                px[x] = on ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            } else if (paletted) {
                // end is the marker's position, so colours start one byte later; index 255 reaches
                // the file's last byte.
                const qint64 p = end + 1 + u8(line, x) * 3;
                px[x] = qRgb(static_cast<int>(u8(d, p)), static_cast<int>(u8(d, p + 1)), static_cast<int>(u8(d, p + 2)));
            } else {
                const int a = planes == 4 ? static_cast<int>(u8(line, x + 3 * bpl)) : 255;
                px[x] = qRgba(static_cast<int>(u8(line, x)), static_cast<int>(u8(line, x + bpl)),
                              static_cast<int>(u8(line, x + 2 * bpl)), a);
            }
        }
    }
    *out = img;
    return IMG_OK;
}

// Writes each row as its red, green and blue planes, each compressed by itself. Alpha is lost in
// the conversion to RGB32.
QByteArray WritePcx(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    const int bpl = (w + 1) / 2 * 2;  // rows are an even number of bytes
    QByteArray d(kHeader, '\0');
    d[0] = 0x0A;
    d[1] = 5;
    d[2] = 1;
    d[3] = 8;
    // The header stores the last column and row, not the size: 64 pixels wide is written as 63.
    put16(d, 8, w - 1);
    put16(d, 10, h - 1);
    put16(d, 12, 72);
    put16(d, 14, 72);
    d[65] = 3;
    put16(d, 66, bpl);
    put16(d, 68, 1);
    // Only the first w bytes are ever filled, so the padding byte of an odd width stays 0.
    QByteArray plane(bpl, '\0');
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int p = 0; p < 3; ++p) {
            for (int x = 0; x < w; ++x) {
                const QRgb c = px[x];
                plane[x] = static_cast<char>(p == 0 ? qRed(c) : p == 1 ? qGreen(c) : qBlue(c));
            }
            for (int x = 0; x < bpl;) {
                const char c = plane[x];
                int run = 1;
                while (x + run < bpl && run < 63 && plane[x + run] == c) ++run;
                // A lone byte from 0xC0 up would look like a run marker, so it gets a count of 1:
                // C8 is written as C1 C8, while a single 1E stays as it is.
                if (run > 1 || (static_cast<std::uint8_t>(c) & 0xC0) == 0xC0) d.append(static_cast<char>(0xC0 | run));
                d.append(c);
                x += run;
            }
        }
    }
    return d;
}

}  // namespace tessarin::img
