// GIF writing, which Qt lacks: one image, a global colour table of the
// picture's own colours when it has at most 256 (exact), else a 3-3-2
// colour cube; pixels whose alpha is below half become transparent.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plat/qt/imgformats.h"

namespace tessarin::img {

namespace {

// Low byte first, as GIF stores its numbers: 300 becomes 2C 01.
void put16(QByteArray& d, int v) {
    d.append(static_cast<char>(v & 0xFF));
    d.append(static_cast<char>(v >> 8 & 0xFF));
}

// Variable-width codes packed from the low bit, cut into sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : out_(out) {}
    // New bits go above those still waiting. Codes 4, 1 and 5 at 3 bits each make 4 + 8 + 320 =
    // 0x14C: byte 4C goes out and one bit stays for the next code. At most 7 bits wait between
    // calls, so a 12-bit code fits easily.
    void Put(std::uint32_t code, int width) {
        acc_ |= code << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            byte(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Sends the last partial byte with zero bits on top, then the zero-length block that ends the
    // image data. Call it once, after the last code.
    void Finish() {
        if (bits_ > 0) byte(static_cast<char>(acc_ & 0xFF));
        flush();
        out_.append('\0');
    }

private:
    void byte(char c) {
        block_.append(c);
        // A sub-block's length is a single byte, so 255 is the most it can hold.
        if (block_.size() == 255) flush();
    }
    void flush() {
        // An empty block would write a length of 0, which readers take as the end of the data.
        if (block_.isEmpty()) return;
        out_.append(static_cast<char>(block_.size()));
        out_.append(block_);
        block_.clear();
    }
    QByteArray& out_;
    QByteArray block_;
    std::uint32_t acc_ = 0;
    int bits_ = 0;
};

}  // namespace

// Works in two passes over the pixels: the first collects the palette, the second maps each pixel
// to an index and compresses the indexes with LZW. The header, colour table and image descriptor
// go out in between, since the palette must be final before they are written.
QByteArray WriteGif(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();

    // The palette: the exact colours when they fit, else the colour cube.
    std::unordered_map<QRgb, int> index;
    std::vector<QRgb> palette;
    bool transparent = false;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(px[x]) < 128) {
                transparent = true;
                continue;
            }
            // Alpha is forced to full so that one colour at different opacities takes a single
            // entry; the second pass must build its lookup key the same way.
            const QRgb c = px[x] | 0xFF000000u;
            if (index.count(c)) continue;
            if (palette.size() >= 255) {  // one slot stays free for transparency
                exact = false;
                break;
            }
            index[c] = static_cast<int>(palette.size());
            palette.push_back(c);
        }
    }
    if (!exact) {
        palette.clear();
        // Index bits are rrrgggbb, each level spread over 0-255: red level 5 gives 5 * 255 / 7 =
        // 182.
        for (int i = 0; i < 256; ++i) palette.push_back(qRgb((i >> 5) * 255 / 7, (i >> 2 & 7) * 255 / 7, (i & 3) * 255 / 3));
    }
    int transparentIndex = -1;
    if (transparent) {
        if (!exact) {
            transparentIndex = 0;  // black of the cube stands for transparent
        } else {
            // The scan admits at most 255 colours, so this index is at most 255 and still fits a
            // byte.
            transparentIndex = static_cast<int>(palette.size());
            palette.push_back(qRgb(0, 0, 0));
        }
    }
    // GIF tables hold a power of two entries, so the palette is padded with black: 5 colours give
    // depth 3 and 8 entries.
    int depth = 1;
    while ((1 << depth) < static_cast<int>(palette.size())) ++depth;
    palette.resize(static_cast<std::size_t>(1) << depth, qRgb(0, 0, 0));

    QByteArray d("GIF89a");
    put16(d, w);
    put16(d, h);
    // The top bit announces a global table, and the low three bits store depth - 1: depth 8 gives
    // F7 and 256 entries.
    d.append(static_cast<char>(0x80 | (depth - 1) << 4 | (depth - 1)));
    d.append('\0');
    d.append('\0');
    for (QRgb c : palette) {
        d.append(static_cast<char>(qRed(c)));
        d.append(static_cast<char>(qGreen(c)));
        d.append(static_cast<char>(qBlue(c)));
    }
    if (transparentIndex >= 0) {
        // The graphic control extension has to stand before the image it applies to; its flag 1
        // marks the transparent index as valid.
        d.append("\x21\xF9\x04\x01", 4);
        put16(d, 0);
        d.append(static_cast<char>(transparentIndex));
        d.append('\0');
    }
    d.append(',');
    put16(d, 0);
    put16(d, 0);
    put16(d, w);
    put16(d, h);
    d.append('\0');

    // GIF allows no code size below 2, even for two colours. Then clear is 4, the end code is 5
    // and codes start 3 bits wide.
    const int minCode = depth < 2 ? 2 : depth;
    d.append(static_cast<char>(minCode));
    const std::uint32_t clear = 1u << minCode;
    int width = minCode + 1;
    std::uint32_t maxCode = clear + 1;
    std::unordered_map<std::uint32_t, std::uint32_t> dict;
    // Holds a reference to d, so nothing else may append to d until Finish() has run.
    CodeWriter out(d);
    out.Put(clear, width);
    std::int64_t cur = -1;
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            if (qAlpha(px[x]) < 128) {
                v = static_cast<std::uint32_t>(transparentIndex);
            } else if (exact) {
                v = static_cast<std::uint32_t>(index[px[x] | 0xFF000000u]);
            } else {
                // The nearest level of each channel, not the one below it.
                const int r = (qRed(px[x]) * 7 + 127) / 255, g = (qGreen(px[x]) * 7 + 127) / 255;
                const int b = (qBlue(px[x]) * 3 + 127) / 255;
                v = static_cast<std::uint32_t>(r << 5 | g << 2 | b);
            }
            if (cur < 0) {
                cur = v;
                continue;
            }
            // Prefix code and next index share one key, the index in the low 8 bits.
            const std::uint32_t key = static_cast<std::uint32_t>(cur) << 8 | v;
            auto it = dict.find(key);
            if (it != dict.end()) {
                // The longer run is already known, so nothing is written until a run fails to
                // match.
                cur = it->second;
                continue;
            }
            out.Put(static_cast<std::uint32_t>(cur), width);
            dict[key] = ++maxCode;
            // Widening must happen exactly when the decoder does it, or all later codes are
            // misread. With clear at 256 the first new code is 258, and reaching 512 moves the
            // width from 9 to 10.
            if (maxCode >= (1u << width)) ++width;
            if (maxCode == 4095) {  // the table is full: start a new one
                // The clear code still goes out at the old width; only the codes after it are
                // short again.
                out.Put(clear, width);
                dict.clear();
                width = minCode + 1;
                maxCode = clear + 1;
            }
            cur = v;
        }
    }
    if (cur >= 0) out.Put(static_cast<std::uint32_t>(cur), width);
    out.Put(clear + 1, width);
    out.Finish();
    d.append(';');
    return d;
}

}  // namespace tessarin::img
