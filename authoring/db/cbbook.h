// The statements on ClearBook and slide rows: insert with the read-back of
// the engine's serial number, the slide's update with its background
// picture, the read of one slide, deletes, the author, and the titles of a
// link's target. Titles and descriptions themselves go through the shared
// routines of the folder database (kind 2 a ClearBook, kind 3 a slide).
//
// A slide's BackgroundPath is in one of three states: a local picture
// (uploaded by the next UpdateSlideRow), the slide's own stored file object
// (extension ".FOB" in any letter case, left alone), or another slide's
// stored path followed by "_" (".FOB_": the file at the path without the
// "_" is uploaded as this slide's own copy).
#pragma once
#include <cstdint>
#include <string>

#include "authoring/db/cbrecords.h"
#include "workspace/db/wsdbcall.h"

// The title a link shows when its target row no longer exists.
inline constexpr const char* kLostTitle = "(Lost)";

// Inserts the row (strict open) and reads back CB_Id. The record takes the
// new OID as soon as the insert succeeded, even when the read-back then
// fails. 5005 + "ClearBook_Table"; 5004 + "CB_Id".
bool InsertClearBookRow(DbSession& s, TsClearBook& book);
// 5006 + "ClearBook_Table". A row that does not exist is no failure.
bool DeleteClearBookRow(DbSession& s, const std::string& oid);

// Inserts CB_Id, title, author and index and reads back Slide_Id; the
// background, its style, ratio, colour and gradient wait for UpdateSlideRow.
// The OID is taken as for a ClearBook. 5005 + "Slide_Table"; 5004 +
// "Slide_Id".
bool InsertSlideRow(DbSession& s, TsSlide& slide);
// Writes every slide column; uploads the background unless it is the
// slide's own file object (NULL for an empty path) and then sets
// BackgroundPath to the stored path. 5007 + "Slide_Table" (the record is
// left as it was); 5004 + "Slide_BGround".
bool UpdateSlideRow(DbSession& s, TsSlide& slide);
// Fills the record from the slide's row; without a row it stays as it was
// (true). 5003 + "Slide_Table". PendingDescription is not touched.
bool ReadSlideRow(DbSession& s, std::int32_t slideId, TsSlide& slide);
// 5006 + "Slide_Table".
bool DeleteSlideRow(DbSession& s, const std::string& oid);

// Kind 2 a ClearBook's author, kind 3 a slide's; any other kind answers
// false without a statement. 5007 + the table.
bool UpdateAuthor(DbSession& s, const std::string& oid, const std::string& author, int kind);

// The current title of a ClearBook or slide by number; "(Lost)" when there
// is no such row. A refused open shows 5011, a failed execution 5012.
std::string GetClearBookTitle(DbSession& s, std::int32_t cbId);
std::string GetSlideTitle(DbSession& s, std::int32_t slideId);

// The loads of the ClearBook model: every ClearBook, and the slides of one
// (its parameter the CB_Id), with the record of one row of each.
inline constexpr const char* kSelectClearBooks =
    "select OID, CB_Id, CB_Title, CB_Author, CB_Index from ClearBook_Table order by CB_Index";
inline constexpr const char* kSelectSlidesOfClearBook =
    "select OID,CB_Id,Slide_Id,Slide_Title,Slide_Author,Slide_Index,filename(Slide_BGround), Slide_BGroundX, "
    "Slide_Ratio, Slide_BColor,Slide_Gradient from Slide_Table where CB_Id = ? order by CB_Id, Slide_Id";
// From the five columns of kSelectClearBooks; false for a shorter row.
bool ClearBookFromRow(const DbRow& row, TsClearBook& book);
// From the eleven columns of a slide select; empty columns take their
// defaults (-1, "0", 1.0, "16777215", 0). False for a shorter row.
bool SlideFromRow(const DbRow& row, TsSlide& slide);
