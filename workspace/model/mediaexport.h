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
