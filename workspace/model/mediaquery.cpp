// The media search's statement (see mediaquery.h).
#include "workspace/model/mediaquery.h"

#include <cstdint>

#include "workspace/db/wsdbcall.h"

namespace {

// The engine's UCase folds ASCII letters only; the title pattern must be
// folded the same way or a case-blind search would miss its own rows.
std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The parentheses matter once another condition follows: "and" binds tighter than "or", so without
// them folders 2 and 5 with Audio would bring everything in folder 2.
std::string FolderCondition(const std::vector<std::string>& ids) {
    std::string out = "(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::int32_t id = -1;
        // What gets appended is the parsed number printed again, not the caller's text; a failed
        // parse resets the id, whatever the call left in it.
        if (!DbTextToInt(ids[i], &id)) id = -1;
        if (i > 0) out += " or ";
        out += "FolderId=" + std::to_string(id);
    }
    return out + ")";
}

// Both bounds are exclusive: Audio takes 101 to 198, and types such as 98, 100 or 300 turn up only
// under All, whose empty text adds no condition.
std::string TypeCondition(MediaClass c) {
    switch (c) {
        case MediaClass::Image: return "(MediaType<98)";
        case MediaClass::Audio: return "(MediaType>100 and MediaType<199)";
        case MediaClass::Video: return "(MediaType>200 and MediaType<299)";
        case MediaClass::Text: return "(MediaType=99)";
        case MediaClass::All: break;
    }
    return {};
}

std::string TextCondition(const std::string& keyword, bool caseSensitive) {
    if (caseSensitive)
        return "(description case match " + SqlQuote(keyword) + " or title like " + SqlQuote("%" + keyword + "%") +
               ")";
    // Only the title side is folded here; the description gets the keyword as typed.
    return "(description match " + SqlQuote(keyword) + " or UCase(title) like " +
           SqlQuote("%" + AsciiUpper(keyword) + "%") + ")";
}

}  // namespace

std::string BuildMediaSearchStatement(const MediaQueryChoice& choice) {
    std::vector<std::string> conds;
    if (!choice.allFolders) conds.push_back(FolderCondition(choice.folderIds));
    if (std::string t = TypeCondition(choice.mediaClass); !t.empty()) conds.push_back(std::move(t));
    if (!choice.keyword.empty()) conds.push_back(TextCondition(choice.keyword, choice.caseSensitive));
    std::string sql = "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData";
    // The first condition present takes " where ", whichever it is; with none the bare select
    // returns every row.
    for (std::size_t i = 0; i < conds.size(); ++i) sql += (i == 0 ? " where " : " and ") + conds[i];
    return sql;
}
