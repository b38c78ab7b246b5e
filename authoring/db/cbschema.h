// The schema of the authoring tool's tables in the folder database
// (Folder_Table, ClearBook_Table, Slide_Table, Object_Table), their creation
// when the authoring window first opens on a database, and the upgrade that
// gives an older Object_Table its full-scale geometry columns.
#pragma once

#include "workspace/db/wsdbcall.h"

inline constexpr const char* kCreateFolderTableCb =
    "create table Folder_Table(FolderId integer, Title VarChar(255), Description Long varchar)";
inline constexpr const char* kCreateClearBookTable =
    "create table ClearBook_Table(CB_Id serial,CB_Title VarChar(255),CB_DateTime TimeStamp,"
    "CB_Author VarChar(255),CB_Describe Long VarChar,CB_Index Integer)";
inline constexpr const char* kCreateSlideTable =
    "create table Slide_Table(CB_Id integer,Slide_Id Serial,Slide_Title VarChar(255),Slide_DateTime TimeStamp,"
    "Slide_Author VarChar(255),Slide_Describe Long VarChar,Slide_BGround File,Slide_Index Integer,"
    "Slide_BGroundX char(1),Slide_Ratio float,Slide_BColor char(30),Slide_Gradient Integer)";
// 491 characters: the whole text goes to the library.
inline constexpr const char* kCreateObjectTable =
    "create table Object_Table(CB_Id integer,Slide_Id Integer,Obj_Id Integer,Obj_Flag Char(1),"
    "Obj_TypeId integer,Db_FolderId Integer,Db_OID char(18),Db_Title VarChar(255),Obj_Link_CBId Integer,"
    "Obj_Link_SlideId integer,Obj_Media File,Bar_Left Integer,Bar_Width Integer,Hint VarChar(255),"
    "Caption VarChar(255),Height Integer,Left Integer,Top Integer,Width Integer,Tag Integer,Title VarChar(255),"
    "Spec_Property char(345),Id Serial,Index Float, Left_S Float, Top_S Float, Width_S Float, Height_S Float)";

// Creates whichever of the four tables is missing, in the order Folder_Table,
// ClearBook_Table, Slide_Table, Object_Table, then upgrades an Object_Table
// without the scaled columns. An unreadable catalogue (5003 + "SYSTABLE")
// or a failed create (5010 + the table) stops it.
void CreateClearBookTables(DbSession& s);
// Whether Object_Table has the column "Left_S", letter case counting.
// 5003 + "SYSCOLUMN" when the column list cannot be read (false) or a
// fetch fails (the names seen so far count).
bool ObjectTableHasScaledColumns(DbSession& s);
// Adds Left_S, Top_S, Width_S and Height_S and fills them from Left, Top,
// Width and Height in every row. A failed alter shows 5015 +
// "Object_Table", a failed fill 5007 + "Object_Table"; both answer false.
bool UpgradeObjectTable(DbSession& s);
