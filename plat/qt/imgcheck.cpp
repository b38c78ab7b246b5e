// Completeness checks of the picture files that Qt decodes. Qt's readers
// give back a partly decoded picture for some cut-off files (JPEG, GIF);
// the program treats those as damaged.
#include <cstdint>

#include "plat/qt/imgcodec.h"
#include "plat/qt/imgformats.h"

namespace tessarin::img {

namespace {

// These readers do no bounds check of their own; the caller must have made sure that the bytes lie
// inside d. The cast to an unsigned byte keeps values from 0x80 up from turning negative, and the
// 32-bit result lets the top byte be shifted without touching a sign. The bytes 34 12 read as
// 0x1234 with le16 and as 0x3412 with be16.
std::uint32_t u8(const QByteArray& d, qint64 at) { return static_cast<std::uint8_t>(d[at]); }
std::uint32_t le16(const QByteArray& d, qint64 at) { return u8(d, at) | u8(d, at + 1) << 8; }
std::uint32_t le32(const QByteArray& d, qint64 at) { return le16(d, at) | le16(d, at + 2) << 16; }
std::uint32_t be16(const QByteArray& d, qint64 at) { return u8(d, at) << 8 | u8(d, at + 1); }
std::uint32_t be32(const QByteArray& d, qint64 at) { return be16(d, at) << 16 | be16(d, at + 2); }

// The sub-blocks of a GIF block up to their terminator; the offset after it,
// or -1 when the bytes end first.
qint64 skipSubBlocks(const QByteArray& d, qint64 at) {
    // With the bytes 02 AA BB 00 from offset 0, the length 2 leads to offset 3, where the zero
    // ends the block, and 4 is returned. A length that points past the end just ends the loop and
    // gives -1, so callers may pass an offset beyond the data.
    while (at < d.size()) {
        std::uint32_t n = u8(d, at);
        ++at;
        if (n == 0) return at;
        at += n;
    }
    return -1;
}

}  // namespace

int CheckSize(qint64 w, qint64 h) {
    if (w <= 0 || h <= 0) return IMG_E_FORMAT;
    // The sides are tested first, so w * h is only worked out for values within kMaxImageSide.
    // Values equal to the limits pass.
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) return IMG_E_TOO_LARGE;
    return IMG_OK;
}

int CheckBmp(const QByteArray& d) {
    // 54 bytes are the 14-byte file header and the smallest accepted info header of 40, so all
    // fixed fields read below are present.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return IMG_E_FORMAT;
    const qint64 off = le32(d, 10);
    const qint64 hdr = le32(d, 14);
    if (hdr < 40 || 14 + hdr > d.size()) return IMG_E_FORMAT;
    const qint64 w = static_cast<std::int32_t>(le32(d, 18));
    // Height is signed: a negative one means rows stored from the top down, and its absolute value
    // counts. Widening to 64 bits first keeps the negation from overflowing.
    const qint64 h = static_cast<std::int32_t>(le32(d, 22));
    const qint64 bpp = le16(d, 28);
    const std::uint32_t compression = le32(d, 30);
    if (int rc = CheckSize(w, h < 0 ? -h : h); rc != IMG_OK) return rc;
    if (off < 14 + hdr || off > d.size()) return IMG_E_FORMAT;
    if (compression == 0 || compression == 3) {  // plain rows (with bit fields)
        if (bpp == 0 || bpp > 32) return IMG_E_FORMAT;
        // Rows are padded to whole 4-byte units. For 3 pixels at 24 bits, (72 + 31) / 32 is 3, so
        // a row takes 12 bytes.
        const qint64 row = (w * bpp + 31) / 32 * 4;
        if (off + row * (h < 0 ? -h : h) > d.size()) return IMG_E_FORMAT;
    } else {
        // Run-length and embedded pictures: the header's image size, when
        // given, must be there; without one the whole file must be.
        const qint64 image = le32(d, 34);
        const qint64 whole = le32(d, 2);
        if (image > 0 ? off + image > d.size() : whole > d.size()) return IMG_E_FORMAT;
    }
    return IMG_OK;
}

// Follows the chunks from the signature to IEND. Each takes 12 bytes (length, type and checksum)
// plus its data, so an IHDR of 13 bytes at offset 8 puts the next chunk at 33. Checksums are not
// compared, and bytes after IEND do not matter.
int CheckPng(const QByteArray& d) {
    static const char sig[] = "\x89PNG\r\n\x1a\n";
    if (d.size() < 8 || !d.startsWith(QByteArray(sig, 8))) return IMG_E_FORMAT;
    qint64 at = 8;
    bool first = true;
    while (at + 12 <= d.size()) {
        const qint64 len = be32(d, at);
        if (len > 0x7FFFFFFF || at + 12 + len > d.size()) return IMG_E_FORMAT;
        const QByteArray type = d.mid(at + 4, 4);
        if (first) {
            // The size must come first, and the 8 bytes asked for here cover the width and height
            // read next.
            if (type != "IHDR" || len < 8) return IMG_E_FORMAT;
            if (int rc = CheckSize(be32(d, at + 8), be32(d, at + 12)); rc != IMG_OK) return rc;
            first = false;
        }
        if (type == "IEND") return IMG_OK;
        at += 12 + len;
    }
    return IMG_E_FORMAT;
}

// Steps from marker to marker and accepts the file only when the end marker (D9) is reached after
// a frame header has given a valid size. Running out of bytes anywhere means a cut-off file.
int CheckJpeg(const QByteArray& d) {
    if (d.size() < 4 || u8(d, 0) != 0xFF || u8(d, 1) != 0xD8) return IMG_E_FORMAT;
    qint64 at = 2;
    bool sized = false;
    while (at + 1 < d.size()) {
        if (u8(d, at) != 0xFF) return IMG_E_FORMAT;
        std::uint32_t m = u8(d, at + 1);
        if (m == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        at += 2;
        if (m == 0xD9) return sized ? IMG_OK : IMG_E_FORMAT;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a length
        if (at + 2 > d.size()) return IMG_E_FORMAT;
        // The length counts its own two bytes, so less than 2 is impossible, and adding it to at
        // lands on the next marker.
        const qint64 len = be16(d, at);
        if (len < 2 || at + len > d.size()) return IMG_E_FORMAT;
        // C4, C8 and CC lie in the same range but are not frame headers. In a real one the height
        // is at offset 3 and the width at 5, after the length and the sample precision.
        if ((m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC) {  // a frame header
            if (len < 8) return IMG_E_FORMAT;
            if (int rc = CheckSize(be16(d, at + 5), be16(d, at + 3)); rc != IMG_OK) return rc;
            sized = true;
        }
        at += len;
        if (m == 0xDA) {
            // Entropy-coded data up to the next marker that is neither a
            // stuffed zero nor a restart.
            while (at + 1 < d.size()) {
                if (u8(d, at) == 0xFF) {
                    std::uint32_t n = u8(d, at + 1);
                    // FF 00 and FF D3 are passed over as data, while FF D9 stops the scan with at
                    // still on the FF, so the outer loop reads the marker. After FF FF only one
                    // byte is skipped, as the second FF may begin a marker.
                    if (n != 0x00 && n != 0xFF && !(n >= 0xD0 && n <= 0xD7)) break;
                }
                ++at;
            }
            if (at + 1 >= d.size()) return IMG_E_FORMAT;
        }
    }
    return IMG_E_FORMAT;
}

int CheckGif(const QByteArray& d) {
    if (d.size() < 13 || !(d.startsWith("GIF87a") || d.startsWith("GIF89a"))) return IMG_E_FORMAT;
    if (int rc = CheckSize(le16(d, 6), le16(d, 8)); rc != IMG_OK) return rc;
    qint64 at = 13;
    // The low three bits give the size of the global colour table, three bytes an entry: a value
    // of 7 means 3 << 8, or 768 bytes for 256 colours. The local table below is worked out the
    // same way.
    if (u8(d, 10) & 0x80) at += 3LL << ((u8(d, 10) & 7) + 1);
    bool image = false;
    while (at < d.size()) {
        std::uint32_t b = u8(d, at++);
        if (b == 0x3B) return image ? IMG_OK : IMG_E_FORMAT;
        if (b == 0x21) {
            if (at >= d.size()) return IMG_E_FORMAT;
            // The byte skipped by the + 1 is the extension's label; its sub-blocks begin after it.
            at = skipSubBlocks(d, at + 1);
        } else if (b == 0x2C) {
            // Nine bytes of image descriptor and at least one more are needed. Should a local
            // table then reach past the end, skipSubBlocks answers -1 and the test below rejects
            // the file.
            if (at + 10 > d.size()) return IMG_E_FORMAT;
            std::uint32_t flags = u8(d, at + 8);
            at += 9;
            if (flags & 0x80) at += 3LL << ((flags & 7) + 1);
            at = skipSubBlocks(d, at + 1);  // after the LZW code size
            image = true;
        } else {
            return IMG_E_FORMAT;
        }
        if (at < 0) return IMG_E_FORMAT;
    }
    return IMG_E_FORMAT;
}

// Reads the first directory in the file's own byte order, notes where the strips or tiles and
// their lengths are listed, and then checks that each piece ends inside the file. Missing size
// tags leave w or h at 0, which CheckSize rejects.
int CheckTiff(const QByteArray& d) {
    if (d.size() < 8) return IMG_E_FORMAT;
    const bool le = d.startsWith(QByteArray("II*\0", 4));
    if (!le && !d.startsWith(QByteArray("MM\0*", 4))) return IMG_E_FORMAT;
    auto r16 = [&](qint64 at) { return le ? le16(d, at) : be16(d, at); };
    auto r32 = [&](qint64 at) { return le ? le32(d, at) : be32(d, at); };
    const qint64 ifd = r32(4);
    if (ifd < 8 || ifd + 2 > d.size()) return IMG_E_FORMAT;
    const qint64 n = r16(ifd);
    if (ifd + 2 + n * 12 > d.size()) return IMG_E_FORMAT;
    // A tag's values: count, element size and where they lie.
    struct Tag {
        qint64 count = 0, size = 0, at = -1;
    };
    Tag offsets, counts;
    qint64 w = 0, h = 0;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 e = ifd + 2 + i * 12;
        const std::uint32_t tag = r16(e), type = r16(e + 2);
        const qint64 count = r32(e + 4);
        const qint64 size = type == 3 ? 2 : type == 4 ? 4 : 0;
        auto value = [&]() -> qint64 { return size == 2 ? r16(e + 8) : r32(e + 8); };
        if (tag == 256) w = value();
        if (tag == 257) h = value();
        if (tag == 273 || tag == 279 || tag == 324 || tag == 325) {
            // Only 2-byte and 4-byte values are taken for these lists. Limiting count by the file
            // size keeps count * size small before it is used.
            if (size == 0 || count <= 0 || count > d.size()) return IMG_E_FORMAT;
            // Values that fit in four bytes stand in the entry itself, otherwise the entry holds
            // their offset. One 4-byte value is read at e + 8, but three 2-byte values need 6
            // bytes and lie elsewhere.
            Tag t{count, size, count * size <= 4 ? e + 8 : r32(e + 8)};
            if (t.at + count * size > d.size()) return IMG_E_FORMAT;
            (tag == 273 || tag == 324 ? offsets : counts) = t;
        }
    }
    if (int rc = CheckSize(w, h); rc != IMG_OK) return rc;
    // An at of -1 means the tag never came up. Offsets and lengths are read as pairs below, so
    // both lists must be equally long.
    if (offsets.at < 0 || counts.at < 0 || offsets.count != counts.count) return IMG_E_FORMAT;
    for (qint64 i = 0; i < offsets.count; ++i) {
        auto elem = [&](const Tag& t) -> qint64 { return t.size == 2 ? r16(t.at + i * 2) : r32(t.at + i * 4); };
        if (elem(offsets) + elem(counts) > d.size()) return IMG_E_FORMAT;
    }
    return IMG_OK;
}

// Checks the directory and that each listed picture lies wholly behind it and inside the file; the
// pictures themselves are not looked into. With two entries of 16 bytes, no picture may begin
// before offset 38.
int CheckIco(const QByteArray& d) {
    if (d.size() < 6 || le16(d, 0) != 0 || (le16(d, 2) != 1 && le16(d, 2) != 2)) return IMG_E_FORMAT;
    const qint64 n = le16(d, 4);
    if (n == 0 || 6 + n * 16 > d.size()) return IMG_E_FORMAT;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 e = 6 + i * 16;
        const qint64 size = le32(d, e + 8), off = le32(d, e + 12);
        if (size == 0 || off < 6 + n * 16 || off + size > d.size()) return IMG_E_FORMAT;
    }
    return IMG_OK;
}

}  // namespace tessarin::img
