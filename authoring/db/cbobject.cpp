// Slide object rows.
#include "authoring/db/cbobject.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "authoring/db/cbrowread.h"

namespace {

// Inserts, updates, deletes and loads slide objects as rows of Object_Table. A record starts with
// InsertObjectRow, which gives it the OID that the later statements use to find its row, and the
// number and stored media path read back from the engine. Loading goes the other way:
// ObjectsOfSlideStatement supplies the select and ObjectFromRow turns each row into a record by
// column position. This head holds the first 20 of 26 values; InsertObjectRow appends the medium
// and the five real numbers.
constexpr const char* kInsertHead =
    "Insert into Object_Table (CB_Id,Slide_Id,Obj_Flag,Obj_TypeId,Db_FolderId,Db_OID,Db_Title,Obj_Link_CBId,"
    "Obj_Link_SlideId,Bar_Left,Bar_Width,Hint,Caption,Height,Left,Top,Width,Tag,Title,Spec_Property,Obj_Media,"
    "Index,Left_S,Top_S,Width_S,Height_S) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,";

DbParam MediaParam(const std::string& path) { return path.empty() ? DbParam::Null() : DbParam::File(path); }

// Resolves links and ".." parts. A path that does not exist gives an empty string, which InTempDir
// takes as not inside.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Whether the file lies inside the program's private temporary directory,
// both resolved, so that no stored or user file is ever removed.
bool InTempDir(const DbSession& s, const std::string& path) {
    if (s.tempPath.empty() || path.empty()) return false;
    const std::string dir = RealPath(s.tempPath);
    const std::string file = RealPath(path);
    // The slash test keeps a sibling with the same beginning out: for the directory /tmp/a, the
    // file /tmp/ab/x has "b" at position 6, while /tmp/a/x has "/". The length test comes first so
    // that this position exists, and it also rules out the directory itself.
    return !dir.empty() && file.size() > dir.size() + 1 && file.compare(0, dir.size(), dir) == 0 &&
           file[dir.size()] == '/';
}

}  // namespace

bool InsertObjectRow(DbSession& s, TsObject& o) {
    std::string text = kInsertHead;
    // The order must match the column list in kInsertHead. The flag travels as the text "1" or
    // "0", and ObjectFromRow compares with "1" when it reads it back.
    std::vector<DbParam> params = {
        DbParam::Int(o.CB_Id),         DbParam::Int(o.Slide_Id),         DbParam::Text(o.Obj_Flag ? "1" : "0"),
        DbParam::Int(o.Obj_TypeId),    DbParam::Int(o.Db_FolderId),      DbParam::Text(o.Db_OID),
        DbParam::Text(o.Db_Title),     DbParam::Int(o.Obj_Link_CBId),    DbParam::Int(o.Obj_Link_SlideId),
        DbParam::Int(o.Bar_Left),      DbParam::Int(o.Bar_Width),        DbParam::Text(o.Hint),
        DbParam::Text(o.Caption),      DbParam::Int(o.Height),           DbParam::Int(o.Left),
        DbParam::Int(o.Top),           DbParam::Int(o.Width),            DbParam::Int(o.Tag),
        DbParam::Text(o.Title),        DbParam::Text(o.Spec_Property),
    };
    // The two branches differ in their number of parameters. A shared medium is part of the text
    // and leaves 25 parameters; an own medium takes a question mark and makes 26.
    if (o.Obj_Flag) {
        // A second reference to the stored file object: as a parameter the
        // path would be uploaded as a new file.
        text += SqlQuote(o.MediaPath) + ",?,?,?,?,?)";
    } else {
        text += "?,?,?,?,?,?)";
        // This has to be added before the five real numbers, because Obj_Media comes before Index
        // in the column list.
        params.push_back(MediaParam(o.MediaPath));
    }
    for (double v : {o.Index, o.Left_S, o.Top_S, o.Width_S, o.Height_S}) params.push_back(DbParam::Real(v));

    std::string oid;
    if (!DbRunStrict(s, text, params, 5005, "Object_Table", &oid)) return false;
    // Taken before the read-back, so that a record whose read-back fails can still be updated or
    // deleted by its OID.
    o.OID = oid;
    DbRow row;
    if (!CbReadBack(s, "Select Id,FileName(Obj_Media) from Object_Table where OID = ?", oid, 5004, "Object_Id", 2,
                    &row))
        return false;
    o.Id = CbIntOf(row[0], o.Id);
    // An uploaded local path is replaced by the path of the stored file.
    o.MediaPath = row[1];
    return true;
}

bool UpdateObjectRow(DbSession& s, TsObject& o, bool withMedia) {
    // Sixteen values come first, then the medium if wanted, five real numbers and the OID for the
    // where clause: 23 parameters with the medium, 22 without. Both statement texts below rely on
    // this order.
    std::vector<DbParam> params = {
        DbParam::Int(o.Id),        DbParam::Int(o.CB_Id),    DbParam::Int(o.Slide_Id),
        DbParam::Int(o.Obj_Link_CBId), DbParam::Int(o.Obj_Link_SlideId), DbParam::Int(o.Bar_Left),
        DbParam::Int(o.Bar_Width), DbParam::Text(o.Hint),    DbParam::Text(o.Caption),
        DbParam::Int(o.Height),    DbParam::Int(o.Left),     DbParam::Int(o.Top),
        DbParam::Int(o.Width),     DbParam::Int(o.Tag),      DbParam::Text(o.Title),
        DbParam::Text(o.Spec_Property),
    };
    // The file at MediaPath is sent as an upload here whatever Obj_Flag says; unlike the insert,
    // the update has no branch for sharing a stored file.
    if (withMedia) params.push_back(MediaParam(o.MediaPath));
    for (double v : {o.Index, o.Left_S, o.Top_S, o.Width_S, o.Height_S}) params.push_back(DbParam::Real(v));
    params.push_back(DbParam::Text(o.OID));
    const char* text =
        withMedia
            ? "Update Object_Table set Obj_Id=?,CB_Id=?,Slide_Id=?,Obj_Link_CBId=?,Obj_Link_SlideId=?,Bar_Left=?,"
              "Bar_Width=?,Hint=?,Caption=?,Height=?,Left=?,Top=?,Width=?,Tag=?,Title=?,Spec_Property=?,Obj_Media=?,"
              "Index=?,Left_S=?,Top_S=?,Width_S=?,Height_S=? where OID=?"
            : "Update Object_Table set Obj_Id=?,CB_Id=?,Slide_Id=?,Obj_Link_CBId=?,Obj_Link_SlideId=?,Bar_Left=?,"
              "Bar_Width=?,Hint=?,Caption=?,Height=?,Left=?,Top=?,Width=?,Tag=?,Title=?,Spec_Property=? ,Index=?,"
              "Left_S=?,Top_S=?,Width_S=?,Height_S=? where OID=?";
    // A failed update returns before the temporary file is removed, so its content is still there
    // for another try.
    if (!DbRunJudged(s, text, params, 5007, "Object_Table")) return false;
    if (!withMedia) return true;
    // The uploaded file is a temporary copy (a memo's text); anything
    // outside the temporary directory is the user's and stays.
    if (InTempDir(s, o.MediaPath)) unlink(o.MediaPath.c_str());
    DbRow row;
    if (!CbReadBack(s, "Select filename(Obj_Media) from Object_Table where OID = ?", o.OID, 5004, "Obj_Media", 1,
                    &row))
        return false;
    o.MediaPath = row[0];
    return true;
}

bool DeleteObjectRow(DbSession& s, const std::string& oid) {
    return DbRunJudged(s, "Delete from Object_Table where OID=?", {DbParam::Text(oid)}, 5006, "Object_Table");
}

bool UpdateObjectIndex(DbSession& s, const std::string& oid, double index) {
    return DbRunJudged(s, "update Object_Table set Index=?  where OID = ?", {DbParam::Real(index), DbParam::Text(oid)},
                       5007, "Object_Table");
}

std::string ObjectsOfSlideStatement(std::int32_t slideId) {
    // ObjectFromRow reads these 25 columns by position, from CB_Id at 0 to oid at 24. A new column
    // needs a change in both places.
    return "select CB_Id,Slide_Id ,Id,Obj_Flag,Obj_TypeId,Obj_Link_CBId,Obj_Link_SlideId,Bar_Left,Bar_Width,Hint,"
           "Caption,Height,Left,Top,Width,Tag,Title,Spec_Property,filename(Obj_Media),Index,Left_S, Top_S, Width_S, "
           "Height_S,oid from Object_Table where Slide_Id=" +
           std::to_string(slideId) + " Order By Index";
}

bool ObjectFromRow(const DbRow& row, TsObject& o, bool* indexEmpty) {
    // Checked before anything is assigned, so a short row changes neither the record nor
    // indexEmpty.
    if (row.size() < 25) return false;
    o.CB_Id = CbIntOf(row[0], 0);
    o.Slide_Id = CbIntOf(row[1], 0);
    o.Id = CbIntOf(row[2], -1);
    o.Obj_Flag = row[3] == "1";
    o.Obj_TypeId = CbIntOf(row[4], -1);
    o.Obj_Link_CBId = CbIntOf(row[5], -1);
    o.Obj_Link_SlideId = CbIntOf(row[6], -1);
    o.Bar_Left = CbIntOf(row[7], -1);
    o.Bar_Width = CbIntOf(row[8], -1);
    o.Hint = row[9];
    o.Caption = row[10];
    o.Height = CbIntOf(row[11], -1);
    o.Left = CbIntOf(row[12], -1);
    o.Top = CbIntOf(row[13], -1);
    o.Width = CbIntOf(row[14], -1);
    o.Tag = CbIntOf(row[15], -1);
    o.Title = row[16];
    o.Spec_Property = row[17];
    o.MediaPath = row[18];
    // Noted from the text itself, because after the conversion an empty Index and a stored 0 are
    // both 0.
    if (indexEmpty != nullptr) *indexEmpty = row[19].empty();
    o.Index = CbRealOf(row[19], 0);
    o.Left_S = CbRealOf(row[20], 0);
    o.Top_S = CbRealOf(row[21], 0);
    o.Width_S = CbRealOf(row[22], 0);
    o.Height_S = CbRealOf(row[23], 0);
    o.OID = NormalizeOid(row[24]);
    // Cleared explicitly, so that a record used before does not carry its deleted mark over to the
    // loaded row.
    o.Deleted = false;
    return true;
}
