// The statements that make the folder database's tables: the data-recovery
// wizard and the first start create Folder and MediaData with them (the
// start-up adds Folder's index column afterwards), the options create
// OptionTable when it is missing.
#pragma once

inline constexpr const char* kCreateFolderTable =
    "create table Folder (FolderId serial,Title char(256),Description Long VarChar,LastModified TimeStamp,"
    "Width integer,Height integer,BorderWidth integer)";
inline constexpr const char* kCreateMediaDataTable =
    "create table MediaData (FolderId Integer,title char(256),description Long VarChar,media file,index float,"
    "MediaType integer,MediaNail File)";
inline constexpr const char* kCreateOptionTable = "create table OptionTable( Option char(64),OptionValue char(64)) ";
