// ClearBook and slide rows.
#include "authoring/db/cbbook.h"

#include "authoring/db/cbrowread.h"
#include "workspace/db/wsmedia.h"

namespace {

// Runs the statements on ClearBook_Table and Slide_Table and moves values between result rows and
// the TsClearBook and TsSlide records. An insert first puts the new OID into the record and then
// uses it to read back the number the engine assigned; updates and deletes find their row by that
// OID. A new slide needs InsertSlideRow and then UpdateSlideRow, since only the update writes the
// background and its settings. The row converters go by column position, so a select and its
// converter must change together.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The title of one row by its number, through a strict open; "(Lost)" for
// any failure or no row.
std::string TitleOf(DbSession& s, const char* text, std::int32_t id) {
    DbCall c(s);
    // An answer other than kDbNeedData is reported, but the title is given up only if the call is
    // not open; otherwise the parameter is still tried.
    if (c.Open(text) != kDbNeedData) {
        DbReport(s, 5011);
        if (!c.IsOpen()) return kLostTitle;
    }
    RETCODE rc = c.Params({DbParam::Int(id)});
    if (DbParamOk(rc)) rc = c.End();
    // A failed execution is reported without returning, and the fetch below then decides between a
    // title and the lost text.
    if (!DbOk(rc)) DbReport(s, 5012);
    DbRow row;
    if (c.Fetch(&row) != 0 || row.empty()) return kLostTitle;
    return row[0];
}

}  // namespace

bool InsertClearBookRow(DbSession& s, TsClearBook& book) {
    std::string oid;
    if (!DbRunStrict(s, "Insert into ClearBook_Table(CB_Title,CB_Author,CB_Index,CB_DateTime) values(?,?,?,now())",
                     {DbParam::Text(book.CB_Title), DbParam::Text(book.CB_Author), DbParam::Int(book.CB_Index)},
                     5005, "ClearBook_Table", &oid))
        return false;
    // The row exists from here on: a later save must update it, not insert
    // a second one.
    book.OID = oid;
    DbRow row;
    if (!CbReadBack(s, "Select CB_Id from ClearBook_Table where OID = ?", oid, 5004, "CB_Id", 1, &row)) return false;
    // The number already in the record is the fallback for a column that holds no number.
    book.CB_Id = CbIntOf(row[0], book.CB_Id);
    return true;
}

bool DeleteClearBookRow(DbSession& s, const std::string& oid) {
    return DbRunJudged(s, "Delete from ClearBook_Table where OID=?", {DbParam::Text(oid)}, 5006, "ClearBook_Table");
}

bool InsertSlideRow(DbSession& s, TsSlide& slide) {
    std::string oid;
    if (!DbRunJudged(s,
                     "Insert into Slide_Table(CB_Id,Slide_Title,Slide_DateTime,Slide_Author,Slide_Index)"
                     "values(?,?,now(),?,?)",
                     {DbParam::Int(slide.CB_Id), DbParam::Text(slide.Slide_Title), DbParam::Text(slide.Slide_Author),
                      DbParam::Int(slide.Slide_Index)},
                     5005, "Slide_Table", &oid))
        return false;
    slide.OID = oid;
    DbRow row;
    if (!CbReadBack(s, "Select Slide_Id from Slide_Table where OID = ?", oid, 5004, "Slide_Id", 1, &row))
        return false;
    slide.Slide_Id = CbIntOf(row[0], slide.Slide_Id);
    return true;
}

bool UpdateSlideRow(DbSession& s, TsSlide& slide) {
    // Upper case lets one comparison cover each spelling. A path ending in ".jpg" is uploaded as
    // it is, one in ".fob" is not sent, and one in ".fob_" is sent without its last character.
    const std::string ext = Upper(ExtensionOf(slide.BackgroundPath));
    const bool send = ext != ".FOB";
    // A copied stored path loses its "_"; the record changes only once the
    // copy is stored, so that a failed update is tried again by the next save.
    std::string upload = slide.BackgroundPath;
    if (ext == ".FOB_") upload.pop_back();

    // The parameters must follow the question marks of the chosen statement: these four, the
    // background if it is sent, then five more with the OID last. That makes 10 with a background
    // and 9 without.
    std::vector<DbParam> params = {DbParam::Int(slide.CB_Id), DbParam::Text(slide.Slide_Title),
                                   DbParam::Text(slide.Slide_Author), DbParam::Int(slide.Slide_Index)};
    // An empty path sends NULL, which clears a picture stored earlier, whereas leaving the column
    // out keeps it.
    if (send) params.push_back(upload.empty() ? DbParam::Null() : DbParam::File(upload));
    // The loop takes each parameter by value because the elements of an initializer list are
    // constant and could not be moved from.
    for (DbParam p : {DbParam::Text(slide.Slide_BGroundX), DbParam::Real(slide.Slide_Ratio),
                      DbParam::Text(slide.Slide_BColor), DbParam::Int(slide.Slide_Gradient), DbParam::Text(slide.OID)})
        params.push_back(std::move(p));
    const char* text =
        send ? "Update Slide_Table set CB_Id=?,Slide_Title=?,Slide_Author=?,Slide_Index=?,Slide_BGround=?,"
               "Slide_BGroundX=?,Slide_Ratio=?,Slide_BColor=?,Slide_Gradient=? where OID = ?"
             : "Update Slide_Table set CB_Id=?,Slide_Title=?,Slide_Author=?,Slide_Index=?,Slide_BGroundX=?,"
               "Slide_Ratio=?,Slide_BColor=?,Slide_Gradient=? where OID = ?";
    if (!DbRunJudged(s, text, params, 5007, "Slide_Table")) return false;
    // Without an upload the stored path has not changed, so there is nothing to read back.
    if (!send) return true;
    DbRow row;
    if (!CbReadBack(s, "Select FileName(Slide_BGround) from Slide_Table where OID = ?", slide.OID, 5004,
                    "Slide_BGround", 1, &row))
        return false;
    // From here the record names the slide's own stored file, so the next save leaves the picture
    // alone instead of uploading it again.
    slide.BackgroundPath = row[0];
    return true;
}

bool ReadSlideRow(DbSession& s, std::int32_t slideId, TsSlide& slide) {
    DbCall c(s);
    // These eleven columns stand in the order SlideFromRow expects, the same as in
    // kSelectSlidesOfClearBook.
    c.Open("select OID,CB_Id,Slide_Id,Slide_Title,Slide_Author,Slide_Index,filename(Slide_BGround), "
           "Slide_BGroundX, Slide_Ratio, Slide_BColor,Slide_Gradient from Slide_Table where Slide_Id = ? ");
    RETCODE rc = c.Params({DbParam::Int(slideId)});
    if (DbParamOk(rc)) rc = c.End();
    if (!DbOk(rc)) {
        c.Close();
        DbReport(s, 5003, "Slide_Table");
        return false;
    }
    DbRow row;
    if (DbOk(c.Fetch(&row))) SlideFromRow(row, slide);
    return true;
}

bool DeleteSlideRow(DbSession& s, const std::string& oid) {
    return DbRunJudged(s, "Delete from Slide_Table where OID=?", {DbParam::Text(oid)}, 5006, "Slide_Table");
}

bool UpdateAuthor(DbSession& s, const std::string& oid, const std::string& author, int kind) {
    if (kind == 2)
        return DbRunJudged(s, "update ClearBook_Table set CB_Author= ?  where OID = ?",
                           {DbParam::Text(author), DbParam::Text(oid)}, 5007, "ClearBook_Table");
    if (kind == 3)
        return DbRunJudged(s, "update Slide_Table set Slide_Author= ?  where OID = ?",
                           {DbParam::Text(author), DbParam::Text(oid)}, 5007, "Slide_Table");
    return false;
}

std::string GetClearBookTitle(DbSession& s, std::int32_t cbId) {
    return TitleOf(s, "select CB_Title from ClearBook_Table where CB_Id = ?", cbId);
}

std::string GetSlideTitle(DbSession& s, std::int32_t slideId) {
    return TitleOf(s, "select Slide_Title from Slide_Table where Slide_Id = ?", slideId);
}

bool ClearBookFromRow(const DbRow& row, TsClearBook& book) {
    // The length is checked before the first assignment, so a short row leaves the record
    // untouched.
    if (row.size() < 5) return false;
    book.OID = NormalizeOid(row[0]);
    book.CB_Id = CbIntOf(row[1], 0);
    book.CB_Title = row[2];
    book.CB_Author = row[3];
    // A missing index becomes -1, which stays distinct from a real index of 0.
    book.CB_Index = CbIntOf(row[4], -1);
    return true;
}

bool SlideFromRow(const DbRow& row, TsSlide& slide) {
    if (row.size() < 11) return false;
    slide.OID = NormalizeOid(row[0]);
    slide.CB_Id = CbIntOf(row[1], 0);
    slide.Slide_Id = CbIntOf(row[2], 0);
    slide.Slide_Title = row[3];
    slide.Slide_Author = row[4];
    slide.Slide_Index = CbIntOf(row[5], -1);
    slide.BackgroundPath = row[6];
    slide.Slide_BGroundX = row[7].empty() ? "0" : row[7];
    slide.Slide_Ratio = CbRealOf(row[8], 1.0);
    // The colour is kept as decimal text; 16777215 is hexadecimal FFFFFF, white.
    slide.Slide_BColor = row[9].empty() ? "16777215" : row[9];
    slide.Slide_Gradient = CbIntOf(row[10], 0);
    return true;
}
