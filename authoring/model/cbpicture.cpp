/*
 * Decodes a picture file through the codec, as one given type or by trying types in turn.
 */
#include "authoring/model/cbpicture.h"

#include "plat/qt/imgcodec.h"

bool LoadPicture(tessarin::ImageCodec& codec, int mediaType, const QString& path, QImage* out) {
    using namespace tessarin;
    *out = QImage();
    if (path.isEmpty()) return false;
    // Decodes into a local image, so a failed attempt leaves out as the empty image set above.
    auto tryType = [&](int type) {
        QImage img;
        if (codec.Load(path, type, &img) == IMG_OK && !img.isNull()) {
            *out = img;
            return true;
        }
        return false;
    };
    if (mediaType == IMG_BMP || (mediaType >= IMG_JPG && mediaType <= IMG_GIF)) return tryType(mediaType);
    // The codec's own checks refuse a file that is not of the type asked.
    for (int type : {IMG_BMP, IMG_JPG, IMG_PNG, IMG_GIF, IMG_TIF, IMG_ICO, IMG_PCX, IMG_TGA})
        if (tryType(type)) return true;
    return false;
}
