// TGA pictures: read colour-mapped, true-colour and grey kinds, plain or
// run-length, in either row order; write plain true colour (32 bits with
// an alpha channel, else 24), rows from the top.
#include <cstdint>

#include "plat/qt/imgcodec.h"
#include "plat/qt/imgformats.h"

namespace tessarin::img {

namespace {

// The cast to an unsigned byte comes before widening, since a plain char may be signed and 0xFF
// would then spread to 0xFFFFFFFF. Bounds are left to the caller: ReadTga tests the size before it
// reads.
std::uint32_t u8(const QByteArray& d, qint64 at) { return static_cast<std::uint8_t>(d[at]); }
std::uint32_t le16(const QByteArray& d, qint64 at) { return u8(d, at) | u8(d, at + 1) << 8; }

// One pixel of bpp bits at p as a colour (8 bits: a grey level).
QRgb pixelAt(const QByteArray& d, qint64 p, int bpp) {
    switch (bpp) {
        case 8: {
            const int v = static_cast<int>(u8(d, p));
            return qRgb(v, v, v);
        }
        case 15:
        case 16: {
            const std::uint32_t v = le16(d, p);
            // Each five-bit channel is stretched to 0..255, so 31 gives 255 and 16 gives 16 * 255
            // / 31 = 131. Bit 15 is ignored and the pixel is opaque.
            return qRgb(static_cast<int>((v >> 10 & 31) * 255 / 31), static_cast<int>((v >> 5 & 31) * 255 / 31),
                        static_cast<int>((v & 31) * 255 / 31));
        }
        case 24: return qRgb(static_cast<int>(u8(d, p + 2)), static_cast<int>(u8(d, p + 1)), static_cast<int>(u8(d, p)));
        default:
            return qRgba(static_cast<int>(u8(d, p + 2)), static_cast<int>(u8(d, p + 1)), static_cast<int>(u8(d, p)),
                         static_cast<int>(u8(d, p + 3)));
    }
}

}  // namespace

// Answers IMG_OK or an error code; out is written only on success.
int ReadTga(const QByteArray& d, QImage* out) {
    if (d.size() < 18) return IMG_E_FORMAT;
    const qint64 idLen = u8(d, 0);
    const std::uint32_t mapType = u8(d, 1), kind = u8(d, 2);
    const qint64 mapFirst = le16(d, 3), mapLen = le16(d, 5);
    const int mapBits = static_cast<int>(u8(d, 7));
    const qint64 w = le16(d, 12), h = le16(d, 14);
    const int bpp = static_cast<int>(u8(d, 16));
    const std::uint32_t desc = u8(d, 17);
    const bool rle = kind >= 9;
    // Run-length kinds are the plain ones plus 8, so 10 becomes 2, true colour; 0, 8 and 12 end up
    // outside 1..3 and are refused.
    const std::uint32_t base = rle ? kind - 8 : kind;
    if (base < 1 || base > 3 || mapType > 1) return IMG_E_FORMAT;
    if (int rc = CheckSize(w, h); rc != IMG_OK) return rc;
    if (base == 1 && (mapType != 1 || bpp != 8 || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)))
        return IMG_E_FORMAT;
    if (base == 2 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return IMG_E_FORMAT;
    if (base == 3 && bpp != 8) return IMG_E_FORMAT;
    qint64 at = 18 + idLen;
    const qint64 mapAt = at;
    // A map is skipped even when the pixels do not use it. Entries take whole bytes: 256 entries
    // of 15 bits fill 256 * 2 = 512, so with no ID the pixels start at 530.
    if (mapType == 1) at += mapLen * ((mapBits + 7) / 8);
    if (at > d.size()) return IMG_E_FORMAT;
    const int bytes = (bpp + 7) / 8;
    const bool alpha = base == 2 && bpp == 32;
    QImage img(static_cast<int>(w), static_cast<int>(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull()) return IMG_E_TOO_LARGE;
    auto colour = [&](qint64 p) -> QRgb {
        if (base != 1) return pixelAt(d, p, bpp);
        // The map holds entries from index mapFirst on: with mapFirst 16, index 18 reads entry 2.
        // An index outside the map gives black and reading goes on.
        const qint64 i = static_cast<qint64>(u8(d, p)) - mapFirst;
        if (i < 0 || i >= mapLen) return qRgb(0, 0, 0);
        return pixelAt(d, mapAt + i * ((mapBits + 7) / 8), mapBits);
    };
    const qint64 total = w * h;
    qint64 n = 0;
    // n counts pixels in file order. In a 4 by 3 picture n = 9 is x 1, row 2; without bit 0x20
    // rows come from the bottom, so it lands in y 0. Bit 0x10 mirrors x to 2.
    auto put = [&](QRgb c) {
        const qint64 x = n % w, row = n / w;
        const qint64 y = (desc & 0x20) ? row : h - 1 - row;
        const qint64 xx = (desc & 0x10) ? w - 1 - x : x;
        reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)))[xx] = c;
        ++n;
    };
    while (n < total) {
        if (!rle) {
            if (at + bytes > d.size()) return IMG_E_FORMAT;
            put(colour(at));
            at += bytes;
            continue;
        }
        if (at >= d.size()) return IMG_E_FORMAT;
        const std::uint32_t head = u8(d, at++);
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats one
        // stored pixel four times, 0x03 is followed by four pixels.
        qint64 count = (head & 0x7F) + 1;
        // A packet may cross rows, but a count past the last pixel is cut so that put stays inside
        // the image.
        if (count > total - n) count = total - n;
        if (head & 0x80) {
            if (at + bytes > d.size()) return IMG_E_FORMAT;
            const QRgb c = colour(at);
            at += bytes;
            for (qint64 k = 0; k < count; ++k) put(c);
        } else {
            if (at + count * bytes > d.size()) return IMG_E_FORMAT;
            for (qint64 k = 0; k < count; ++k, at += bytes) put(colour(at));
        }
    }
    *out = img;
    return IMG_OK;
}

QByteArray WriteTga(const QImage& image) {
    const bool alpha = image.hasAlphaChannel();
    // Either format holds a row as QRgb values, not premultiplied, which the cast below relies on.
    const QImage img = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    QByteArray d(18, '\0');
    d[2] = 2;
    d[12] = static_cast<char>(w & 0xFF);
    d[13] = static_cast<char>(w >> 8);
    d[14] = static_cast<char>(h & 0xFF);
    d[15] = static_cast<char>(h >> 8);
    d[16] = static_cast<char>(alpha ? 32 : 24);
    d[17] = static_cast<char>(0x20 | (alpha ? 8 : 0));  // rows from the top
    d.reserve(18 + w * h * (alpha ? 4 : 3));
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            d.append(static_cast<char>(qBlue(px[x])));
            d.append(static_cast<char>(qGreen(px[x])));
            d.append(static_cast<char>(qRed(px[x])));
            if (alpha) d.append(static_cast<char>(qAlpha(px[x])));
        }
    }
    return d;
}

}  // namespace tessarin::img
