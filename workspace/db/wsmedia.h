// The statements on media rows, the media type codes and two small helpers.
// A medium and its thumbnail are file objects of the engine, known to the
// program by the paths that filename() gives. New media are uploaded from
// files; a copy of a stored medium names the stored path, so that the new
// row shares the same file object (the engine needs DB_USRFO = 1 for that)
// instead of storing the path's text as a new file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"

// Media type codes: below 99 pictures, 99 text, 100-199 audio, 200-299
// video, 300 an OLE object.
constexpr std::int32_t kMediaTypeText = 99;
constexpr std::int32_t kMediaTypeOle = 300;

// The type code of a file extension (".JPG" in any letter case); 300 for
// an extension outside the table and for none.
std::int32_t MediaTypeOfExtension(std::string_view extension);
// The extension of a path's file name, from its last "." on; empty when the
// name has none.
std::string ExtensionOf(std::string_view path);
inline int IntMin(int a, int b) { return a < b ? a : b; }
inline int IntMax(int a, int b) { return a > b ? a : b; }

// Uploads the file as a new medium of the folder (its type from its
// extension); *oid the new row's OID. 5005 + "MediaData" on failure.
bool InsertMediaFromFile(DbSession& s, const std::string& folderId, const std::string& fileName,
                         const std::string& title, double index, std::string* oid);
// A new row that shares the stored medium (and thumbnail, when nailPath is
// not empty) named by its stored paths. 5005 + "MediaData" on failure.
bool InsertMediaByPath(DbSession& s, const std::string& folderId, const std::string& mediaPath,
                       const std::string& nailPath, const std::string& title, std::int32_t mediaType, double index,
                       std::string* oid);
// 5006 + "MediaData".
bool DeleteMediaRow(DbSession& s, const std::string& oid);
// 5007 + "MediaData".
bool MoveMediaToFolder(DbSession& s, const std::string& oid, const std::string& folderId);
bool UpdateMediaIndex(DbSession& s, const std::string& oid, double index);
// A file of unknown type imported as text: its row says so. 5007 + "MediaData".
bool UpdateMediaType(DbSession& s, const std::string& oid, std::int32_t mediaType);

// Stores the file as the medium (NULL when the file does not exist) and
// reads the stored path back into *storedPath. A refused open (5011 +
// "MediaData") stops; a refused file parameter shows 5007 + "MediaData", a
// failed execution 5012 + "MediaData", and the path is read back after
// either. True when the medium was stored and its path read.
bool UpdateMediaFile(DbSession& s, const std::string& oid, const std::string& filePath, std::string* storedPath);
// The same for the thumbnail.
bool UpdateMediaNail(DbSession& s, const std::string& oid, const std::string& filePath, std::string* storedPath);
// UpdateMediaFile on media.OID; the stored path goes into media.MediaPath.
bool ReplaceMediaFile(DbSession& s, const std::string& filePath, TsMedia& media);

// The stored path of a medium (filename(media)); empty for NULL. A refused
// open (5011 + "MediaData") stops; a failed execution shows 5012 +
// "MediaData" and the fetch is still tried; no row shows 5008 + "media".
bool GetMediaFileName(DbSession& s, const std::string& oid, std::string* path);
// The same for the thumbnail; no row shows 5003 + "MediaData".
bool GetMediaNailFileName(DbSession& s, const std::string& oid, std::string* path);
// Writes the stored medium into the file (at most 79 characters of name).
// 5004 + "media" on failure, a NULL medium included.
bool ReadMediaToFile(DbSession& s, const std::string& fileName, const std::string& oid);
