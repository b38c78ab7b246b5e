// The statements on folder rows. Each routine takes the session first,
// reports a failure with its catalogue message followed by the table or
// column name, and answers false (or an empty output); none raises.
#pragma once
#include <cstdint>
#include <string>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"

// Inserts a folder (the engine gives FolderId; description and modification
// time stay NULL) and fills out's OID, FolderId, Title, Width, Height and
// BorderWidth; out's Index is left alone. False after 5005 + "Folder". The
// FolderId is read back by the new OID; when that fails (5004 +
// "FolderId") it stays empty and the answer is still true: the row exists.
bool InsertFolderRow(DbSession& s, const std::string& title, TsFolder& out, std::int32_t width,
                     std::int32_t height, std::int32_t borderWidth);
// 5007 + "Folder" on failure.
bool UpdateFolderIndex(DbSession& s, const std::string& oid, double index);
bool UpdateFolderLayout(DbSession& s, const std::string& oid, std::int32_t width, std::int32_t height,
                        std::int32_t borderWidth);
// Deletes the folder's media, then the folder row. A failure on the media
// (5006 + "MediaData") leaves the folder row in place.
bool DeleteFolderRows(DbSession& s, const std::string& oid, const std::string& folderId);
// The largest order key of the folders: 0 when there are none, -1 after a
// failure (5003 + "Folder").
double GetMaxFolderIndex(DbSession& s);
