// The main window's list of stored folders as the main window needs it:
// filled at start-up, counted by the menu states, grown by "New Folder".
// It stands in for the folder and media model's TDbFolderList until that
// model joins the program; then Fill and NewFolder hand over to
// TDbFolderList.FillList and TDbFolderList.NewFolder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"

namespace tessarin {

class MainFolderList {
public:
    // Every stored folder in the order of its key; false after 5003 +
    // "Folder" (the list then holds the rows read before the failure).
    bool Fill(DbSession& s);
    // Inserts the folder row after the last key and appends it; null after
    // a failure (reported by the table routines).
    const TsFolder* NewFolder(DbSession& s, const std::string& title, int width, int height, int border);
    int Count() const { return static_cast<int>(folders_.size()); }
    const TsFolder& At(int i) const { return *folders_[static_cast<std::size_t>(i)]; }
    void Clear() { folders_.clear(); }

private:
    std::vector<std::unique_ptr<TsFolder>> folders_;
};

}  // namespace tessarin
