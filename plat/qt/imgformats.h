// The codec's own format work: completeness checks of the files Qt decodes,
// and the PCX, TGA and GIF readers and writers. Every length and offset is
// checked against the bytes at hand.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tessarin::img {

// IMG_OK when the file's structure is whole: every segment, chunk, strip or
// entry lies inside the bytes and the end marker is there.
int CheckBmp(const QByteArray& d);
int CheckPng(const QByteArray& d);
int CheckJpeg(const QByteArray& d);
int CheckGif(const QByteArray& d);
int CheckTiff(const QByteArray& d);
int CheckIco(const QByteArray& d);

// IMG_OK or IMG_E_TOO_LARGE for a picture of w x h.
int CheckSize(qint64 w, qint64 h);

int ReadPcx(const QByteArray& d, QImage* out);
QByteArray WritePcx(const QImage& image);
int ReadTga(const QByteArray& d, QImage* out);
QByteArray WriteTga(const QImage& image);
QByteArray WriteGif(const QImage& image);

}  // namespace tessarin::img
