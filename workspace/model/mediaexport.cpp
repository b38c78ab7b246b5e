// The export decision of the property windows (see mediaexport.h).
#include "workspace/model/mediaexport.h"

#include <cctype>

namespace {

// The extension of the file name part, from its last "." on, upper-cased;
// empty when the name has none.
std::string UpperExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.b/pic" has no extension. A name
    // ending in a dot yields ".", which is not empty, so no extension is added to it later.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    // The cast to unsigned char matters because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

MediaExportPlan PlanMediaExport(const std::string& fileName, int mediaType, int filterIndex) {
    // The three arrays run in parallel and follow the order of the picture filter in
    // PrepareMediaExport; change them together.
    static const char* const kExt[7] = {".BMP", ".JPG", ".PCX", ".PNG", ".TGA", ".TIF", ".GIF"};
    static const char* const kLower[7] = {".bmp", ".jpg", ".pcx", ".png", ".tga", ".tif", ".gif"};
    static const int kType[7] = {1, 3, 4, 5, 6, 7, 8};
    MediaExportPlan p;
    p.fileName = fileName;
    if (fileName.empty()) return p;
    const std::string e = UpperExtension(fileName);
    if (mediaType >= 0 && mediaType < 9) {
        if (e.empty()) {
            // The filter index is 1-based, and one outside 1 to 7 falls back to the first entry.
            // With "pic" and index 4 the plan is "pic.png" with image type 5.
            const int i = filterIndex >= 1 && filterIndex <= 7 ? filterIndex - 1 : 0;
            p.fileName += kLower[i];
            p.kind = MediaExportPlan::ConvertImage;
            p.imageType = kType[i];
            return p;
        }
        for (int i = 0; i < 7; ++i)
            if (e == kExt[i]) {
                p.kind = MediaExportPlan::ConvertImage;
                p.imageType = kType[i];
                return p;
            }
        // An extension outside the table cannot be converted to, so the stored file is copied
        // under the name exactly as typed.
        p.kind = MediaExportPlan::CopyStored;
        p.failMessage = 1005;
        return p;
    }
    if (mediaType == 9 || mediaType == 10) {
        if (e.empty()) p.fileName += mediaType == 9 ? ".ico" : ".wmf";
        p.kind = MediaExportPlan::CopyStored;
        return p;
    }
    if (mediaType >= 100) {
        // Set before the branches so that both copy plans below carry it.
        p.failMessage = 1006;
        if (!e.empty()) {
            p.kind = MediaExportPlan::CopyStored;
            return p;
        }
        const char* add = mediaType == 101 ? ".wav" : mediaType == 102 ? ".mid" : mediaType == 103 ? ".rmi"
                          : mediaType == 201                           ? ".avi"
                                                                       : nullptr;
        if (add == nullptr) return p;  // a type without a known extension: nothing
        p.fileName += add;
        p.kind = MediaExportPlan::CopyStored;
        return p;
    }
    // Negative types and 11 to 99 end here with kind Nothing.
    return p;
}

MediaExportDialog PrepareMediaExport(int mediaType) {
    MediaExportDialog d;
    d.videoFits = !(mediaType >= 100 && mediaType < 200);
    // Negative types come in here too: they get the picture filter and updateImage, but no preset
    // index.
    if (mediaType < 9) {
        d.filter =
            "BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|PCX( *.pcx)|*.pcx|PNG( *.png)|*.png|TGA( *.tga)|*.tga|"
            "TIF( *.tif)|*.tif|GIF( *.gif)|*.gif ";
        d.updateImage = true;
        // Maps a type to its 1-based place in the filter, the reverse of kType: type 5 gives 4,
        // the PNG entry. Types 0 and 2 have no entry and give 0.
        static const int kIndex[9] = {0, 1, 0, 2, 3, 4, 5, 6, 7};
        // The test keeps a negative type from reading before the array.
        if (mediaType >= 0) d.filterIndex = kIndex[mediaType];
    } else if (mediaType == 9) {
        d.filter = "Icon( *.ico)";
        d.filterIndex = 1;
    } else if (mediaType == 10) {
        d.filter = "Metafile( *.wmf)";
        d.filterIndex = 1;
    } else if (mediaType >= 100 && mediaType < 200) {
        d.filter = "WAV( *.wav)|*.wav|MIDI( *.mid)|*.mid|RMI( *.rmi)|*.rmi";
        // 101, 102 and 103 become 1, 2 and 3, matching the WAV, MIDI and RMI entries; other sound
        // types keep 0.
        if (mediaType >= 101 && mediaType <= 103) d.filterIndex = mediaType - 100;
    } else if (mediaType >= 200) {
        d.filter = "AVI(*.avi)|*.avi";
        if (mediaType == 201) d.filterIndex = 1;
    }
    return d;
}
