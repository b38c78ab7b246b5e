// Adding media to a folder window: the checks on each file, the batch that
// imports a list of files, the import dialog and the files and directories
// dropped from the shell. The commands are members of the folder window
// (declared in childwin.h, defined in addmedia.cpp); this header holds what
// callers and tests share with them.
#pragma once

#include <QString>

namespace tessarin {

// The import dialog's title and filter.
inline constexpr const char* kImportTitle = "Import Media";
inline constexpr const char* kImportFilter =
    "MultimediaFiles|*.AVI;*.MID;*.RMI;*.BMP;*.GIF;*.JPG;*.PCX;*.PNG;*.TGA;*.TIF;*.WAV|Windows Animation|*.AVI|"
    "Midi Sequencer|*.MID;*.RMI;*.WAV|Image Files|*.BMP;*.GIF;*.JPG;*.PCX;*.PNG;*.TGA;*.TIF|All Files|*.*";

}  // namespace tessarin
