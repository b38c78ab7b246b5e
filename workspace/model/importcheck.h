// The checks a folder window applies to a file before it becomes a medium,
// and the walk over files and directories dropped from the shell. Plain
// file-system code without widgets: the window asks the questions and
// shows the messages, these routines only decide.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A text medium is held in one piece by the text viewer; larger files are
// refused. The limit is 33000 bytes, a little above 32k.
inline constexpr std::uintmax_t kMaxTextImportBytes = 33000;

enum class ImportCheck {
    Ok,            // import it
    Unreadable,    // not a regular file, or it cannot be opened for reading
    Empty,         // size 0: skipped, the batch goes on
    TextTooLarge,  // a text file over kMaxTextImportBytes: the batch stops
    UnknownType,   // no known extension: the shell's association decides
};

// The verdict on one file by its size and its extension's type.
ImportCheck CheckImportFile(const std::string& path);

// The key of a medium appended after the last key of a folder (none: an
// empty folder): 1000 apart, the first one 1000.
double NextAppendKey(bool hasLast, double lastKey);

// The answer to "insert all the files from" a dropped directory.
enum class DropAnswer { Yes, No, Cancel };

// Sorts the dropped paths into files and directories and walks the
// directories in order, asking about each (its subdirectories are asked
// about in their turn, after the directories already listed). Only a Yes
// directory gives its files; entries whose name begins with "." and
// symbolic links to directories are passed over, so a walk always ends;
// so are entries that are no regular file (pipes, sockets, dangling links).
// Entries of a directory come in name order. *files gets the dropped files
// first, then those of the directories; false (and *files empty) when an
// answer was Cancel: nothing of the drop is imported.
bool CollectDroppedFiles(const std::vector<std::string>& dropped,
                         const std::function<DropAnswer(const std::string& directory)>& ask,
                         std::vector<std::string>* files);
