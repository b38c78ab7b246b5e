// The statements on media rows and the media type codes.
#include "workspace/db/wsmedia.h"

#include <sys/stat.h>

#include <array>

namespace {

// Maps file extensions to media type codes and runs the statements that insert, change, delete and
// export media rows. Plain changes go through DbRunJudged in one step. Storing a file in the media
// or MediaNail column goes through UploadColumn, which then calls the matching Get routine, so
// that the caller ends up with the path under which the engine keeps the file. Both Get routines
// share ReadStoredPath and differ in the column and in the message for a missing row.
struct TypeRow {
    const char* extension;
    std::int32_t code;
};

// The extensions stand in capitals with their dot, because MediaTypeOfExtension compares them that
// way. The array size must match the number of rows: an unfilled row would hold a null extension,
// and the comparison would read through it.
constexpr std::array<TypeRow, 14> kTypes = {{
    {".BMP", 1},
    {".JPG", 3},
    {".PCX", 4},
    {".PNG", 5},
    {".TGA", 6},
    {".TIF", 7},
    {".GIF", 8},
    {".ICO", 9},
    {".WMF", 10},
    {".TXT", 99},
    {".WAV", 101},
    {".MID", 102},
    {".RMI", 103},
    {".AVI", 201},
}};

// True for a regular file, also one reached through a symbolic link, since stat follows links. A
// directory or a missing path gives false, and UploadColumn then stores NULL.
bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The upload of a file (or NULL) into one FILE column, then the stored path
// read back.
bool UploadColumn(DbSession& s, const char* column, const std::string& oid, const std::string& filePath,
                  std::string* storedPath, bool (*readBack)(DbSession&, const std::string&, std::string*)) {
    // Stays false when a parameter is refused, so a path that is read back afterwards cannot turn
    // the answer into true.
    bool stored = false;
    {
        // The block ends this call before readBack opens its own on the same session.
        DbCall c(s);
        if (c.Open(std::string("update MediaData set  ") + column + " = ?  where OID = ?") != kDbNeedData) {
            c.Close();
            DbReport(s, 5011, "MediaData");
            return false;
        }
        // The parameters follow the order of the question marks: first the file, then the OID.
        RETCODE rc = c.Param(IsFile(filePath) ? DbParam::File(filePath) : DbParam::Null());
        if (!DbParamOk(rc)) {
            c.Close();
            DbReport(s, 5007, "MediaData");
        } else {
            rc = c.Param(DbParam::Text(oid));
            if (DbParamOk(rc)) rc = c.End();
            stored = DbOk(rc);
            c.Close();
            if (!stored) DbReport(s, 5012, "MediaData");
        }
    }
    std::string path;
    const bool read = readBack(s, oid, &path);
    // Written even when the read failed; the caller then holds an empty path instead of an
    // outdated one.
    if (storedPath != nullptr) *storedPath = path;
    return stored && read;
}

// A stored path by OID: strict open, 5012 when the execution fails and the
// fetch still tried; only an answer of 0 is a row.
bool ReadStoredPath(DbSession& s, const char* column, const std::string& oid, std::string* path, int noRowId,
                    const char* noRowSuffix) {
    // Emptied before anything can fail, so each false answer leaves an empty path.
    if (path != nullptr) path->clear();
    DbCall c(s);
    if (c.Open(std::string("select filename(") + column + ") from MediaData where OID = ?") != kDbNeedData) {
        c.Close();
        DbReport(s, 5011, "MediaData");
        return false;
    }
    RETCODE rc = c.Param(DbParam::Text(oid));
    if (DbParamOk(rc)) rc = c.End();
    // A failed execution can show two messages: 5012 here, then noRowId when the fetch finds no
    // row either.
    if (!DbOk(rc)) DbReport(s, 5012, "MediaData");
    DbRow row;
    rc = c.Fetch(&row);
    if (rc != 0 || row.empty()) {
        c.Close();
        DbReport(s, noRowId, noRowSuffix);
        return false;
    }
    if (path != nullptr) *path = row[0];
    return true;
}

}  // namespace

std::int32_t MediaTypeOfExtension(std::string_view extension) {
    std::string upper(extension);
    // Changes ASCII letters only, whatever the locale. ".jpg" becomes ".JPG" and gives 3; ".jpeg"
    // becomes ".JPEG", has no row and gives 300.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    for (const TypeRow& t : kTypes)
        if (upper == t.extension) return t.code;
    return kMediaTypeOle;
}

std::string ExtensionOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The dot is looked for only after the last slash, so "/a.b/photo" has no extension, while
    // "/a/x.tar.gz" gives ".gz".
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool InsertMediaFromFile(DbSession& s, const std::string& folderId, const std::string& fileName,
                         const std::string& title, double index, std::string* oid) {
    // The type comes from the file name alone; the contents are not looked at.
    return DbRunJudged(s, "Insert into MediaData(FolderId,media,MediaType,index,title) values (?,?,?,?,?)",
                       {DbParam::Text(folderId), DbParam::File(fileName),
                        DbParam::Int(MediaTypeOfExtension(ExtensionOf(fileName))), DbParam::Real(index),
                        DbParam::Text(title)},
                       5005, "MediaData", oid);
}

bool InsertMediaByPath(DbSession& s, const std::string& folderId, const std::string& mediaPath,
                       const std::string& nailPath, const std::string& title, std::int32_t mediaType, double index,
                       std::string* oid) {
    // The stored paths go as literals: a parameter's text would become the
    // contents of a new file object, not a second reference to the stored
    // one.
    std::string text = "insert into MediaData(FolderId,media,MediaType,index,title";
    // An empty nailPath leaves the column out of both lists. The thumbnail is a literal too, so
    // the statement has four question marks either way and one parameter list fits both forms.
    if (!nailPath.empty()) text += ",MediaNail";
    text += ") values (?," + SqlQuote(mediaPath) + ",?,?,?";
    if (!nailPath.empty()) text += "," + SqlQuote(nailPath);
    text += ")";
    return DbRunJudged(s, text,
                       {DbParam::Text(folderId), DbParam::Int(mediaType), DbParam::Real(index), DbParam::Text(title)},
                       5005, "MediaData", oid);
}

bool DeleteMediaRow(DbSession& s, const std::string& oid) {
    return DbRunJudged(s, "delete from MediaData where OID = ?", {DbParam::Text(oid)}, 5006, "MediaData");
}

bool MoveMediaToFolder(DbSession& s, const std::string& oid, const std::string& folderId) {
    return DbRunJudged(s, "update MediaData set FolderId= ? where OID = ?",
                       {DbParam::Text(folderId), DbParam::Text(oid)}, 5007, "MediaData");
}

bool UpdateMediaIndex(DbSession& s, const std::string& oid, double index) {
    return DbRunJudged(s, "update MediaData set index=?  where OID = ?", {DbParam::Real(index), DbParam::Text(oid)},
                       5007, "MediaData");
}

bool UpdateMediaType(DbSession& s, const std::string& oid, std::int32_t mediaType) {
    return DbRunJudged(s, "update MediaData set MediaType=? where OID = ?",
                       {DbParam::Int(mediaType), DbParam::Text(oid)}, 5007, "MediaData");
}

bool UpdateMediaFile(DbSession& s, const std::string& oid, const std::string& filePath, std::string* storedPath) {
    return UploadColumn(s, "media", oid, filePath, storedPath, GetMediaFileName);
}

bool UpdateMediaNail(DbSession& s, const std::string& oid, const std::string& filePath, std::string* storedPath) {
    return UploadColumn(s, "MediaNail", oid, filePath, storedPath, GetMediaNailFileName);
}

bool ReplaceMediaFile(DbSession& s, const std::string& filePath, TsMedia& media) {
    // A refused open leaves media.MediaPath as it was. Past that point it is overwritten, with an
    // empty path when the read back fails.
    return UpdateMediaFile(s, media.OID, filePath, &media.MediaPath);
}

bool GetMediaFileName(DbSession& s, const std::string& oid, std::string* path) {
    return ReadStoredPath(s, "media", oid, path, 5008, "media");
}

bool GetMediaNailFileName(DbSession& s, const std::string& oid, std::string* path) {
    return ReadStoredPath(s, "MediaNail", oid, path, 5003, "MediaData");
}

bool ReadMediaToFile(DbSession& s, const std::string& fileName, const std::string& oid) {
    DbCall c(s);
    c.Open("select media from MediaData where OID = ?");
    RETCODE rc = c.Params({DbParam::Text(oid)});
    if (DbParamOk(rc)) rc = c.End();
    DbRow row;
    // The target file is bound after the execution and before the fetch that fills it. A refused
    // binding is turned into -1, so that the good code from End does not stand for it.
    if (DbOk(rc) && c.FetchIntoFile(fileName)) rc = c.Fetch(&row);
    else if (DbOk(rc)) rc = -1;
    // A NULL medium leaves the library's marker in place of the file name
    // and writes no file: that is no export.
    if (DbOk(rc) && !row.empty() && row[0] == fileName) return true;
    c.Close();
    DbReport(s, 5004, "media");
    return false;
}
