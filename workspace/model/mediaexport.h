// What "Export..." of a property window does with the file name the user
// chose, by the medium's type and the name's extension: a picture with one
// of the seven picture extensions (or none, then the save dialog's filter
// decides it) is converted from the displayed image; anything else copies
// the stored file unchanged. Pure decision, so the table is tested alone.
#pragma once
#include <string>

struct MediaExportPlan {
    enum Kind { Nothing, ConvertImage, CopyStored } kind = Nothing;
    std::string fileName;  // the name to write (an extension may be added)
    int imageType = 0;     // ConvertImage: the picture type code to write
    int failMessage = 0;   // CopyStored: the message on failure, 0 for none
};

// filterIndex is the save dialog's 1-based filter index.
MediaExportPlan PlanMediaExport(const std::string& fileName, int mediaType, int filterIndex);

// What the image and player menus prepare before they open, by the type
// of the medium shown: the export dialog's filter (the program's
// "desc|pattern|..." form) and its preset filter index (0: none), whether
// "Update Image" can write the picture back, and whether the video fit
// items show (not for a sound).
struct MediaExportDialog {
    std::string filter;
    int filterIndex = 0;
    bool updateImage = false;
    bool videoFits = true;
};
MediaExportDialog PrepareMediaExport(int mediaType);
