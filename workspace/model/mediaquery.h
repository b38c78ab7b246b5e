// The media search's statement: the search dialog's choices (folders, class
// of media, text to find, case switch) turned into one query over MediaData
// whose columns are the ones FillSearchResult reads. Pure text work, so the
// dialog's whole decision table is tested without a window or a database.
#pragma once
#include <string>
#include <vector>

// The media classes of the dialog's "Media type" list, by item index.
enum class MediaClass { All = 0, Image = 1, Audio = 2, Video = 3, Text = 4 };

struct MediaQueryChoice {
    // FolderId texts of the selected folders, in list order; ignored when
    // allFolders is set (then no folder condition is written).
    std::vector<std::string> folderIds;
    bool allFolders = true;
    MediaClass mediaClass = MediaClass::All;
    // The text to find as typed; empty writes no text condition.
    std::string keyword;
    bool caseSensitive = false;
};

// "select OID,title,filename(media),MediaType,filename(MediaNail) from
// MediaData" followed, when any condition exists, by " where " and the
// conditions folder, media type, text, each parenthesised, joined by
// " and ". The keyword enters only as a quoted literal (SqlQuote), so no
// typed character can end it; '%' and '_' keep their like meaning. A folder
// id that is not a whole number stands for no folder (-1), never for text.
std::string BuildMediaSearchStatement(const MediaQueryChoice& choice);
