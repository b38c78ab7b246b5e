// The two table routines of the folder windows: the rows of a media search,
// and the copy of a medium into another folder. Both hand out media
// records; the folder and media model makes the panels.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"

// Runs a media query that selects OID, title, filename(media), MediaType
// and filename(MediaNail) of MediaData, in this order, with the given
// parameters (the search's values), and appends one record per row to
// *out, with the order keys 1000, 2000, ... in row order. A refused open
// shows 5003 + "MediaData" and answers false; a failing fetch shows 5016 +
// "MediaData", keeps the rows fetched before it and answers true.
bool FillSearchResult(DbSession& s, const std::string& statement, const std::vector<DbParam>& params,
                      std::vector<TsMedia>* out);
inline bool FillSearchResult(DbSession& s, const std::string& statement, std::vector<TsMedia>* out) {
    return FillSearchResult(s, statement, {}, out);
}

// Copies a stored medium into the folder targetFolderId: the new row shares
// the source's file objects, takes its type, order key and title, and gets
// a copy of its description. The new record (its OID and stored paths read
// back), or nothing after a failed insert (5005 + "MediaData").
std::optional<TsMedia> CopyMediaToFolder(DbSession& s, const TsMedia& source, const std::string& targetFolderId);
