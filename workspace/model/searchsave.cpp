// "Save As" of a search result (see searchsave.h).
#include "workspace/model/searchsave.h"

#include <vector>

#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmsg.h"

bool SaveSearchResultAs(DbSession& s, TDbFolder& result, const std::string& title) {
    if (!result.IsSearchResult() || !result.MediaList) return false;
    TDbMediaList& list = *result.MediaList;
    TsFolder row;
    // Without its FolderId read back the new folder cannot be given media.
    if (!InsertFolderRow(s, title, row, list.PanelWidth, list.PanelHeight, list.PanelBorder) || row.FolderId.empty()) {
        ShowMessageId(s.sink, 1010);
        return false;
    }
    std::vector<const TDbMedia*> failed;
    for (const TDbMediaRef& p : list.Items()) {
        if (auto copy = CopyMediaToFolder(s, p->Media, row.FolderId)) p->Media = *copy;
        else failed.push_back(p.get());
    }
    for (const TDbMedia* p : failed) list.RemoveMedia(p);
    result.Folder = row;
    return true;
}
