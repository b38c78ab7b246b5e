// The statements on slide object rows. An object's medium is a file object
// of the engine: uploaded from a local file for the object itself
// (Obj_Flag clear), or, for an object made from a folder medium (Obj_Flag
// set), the medium's stored file object named by its path, which the new
// row shares instead of copying.
#pragma once
#include <cstdint>
#include <string>

#include "authoring/db/cbrecords.h"
#include "workspace/db/wsdbcall.h"

// Inserts the row (strict open) and reads back Id and MediaPath. With
// Obj_Flag clear the file at MediaPath is uploaded (NULL for an empty path);
// with it set, the stored path is named in the statement so that the row
// shares that file. The record takes the new OID as soon as the insert
// succeeded. 5005 + "Object_Table" (a path the engine refuses to link
// included); 5004 + "Object_Id".
bool InsertObjectRow(DbSession& s, TsObject& object);
// Writes every column but Obj_Flag, Obj_TypeId and the Db_ columns (Id goes
// into Obj_Id). withMedia uploads the file at MediaPath (NULL for an empty
// path), deletes that file when it lies inside the program's temporary
// directory, and reads the stored path back into MediaPath. 5007 +
// "Object_Table"; 5004 + "Obj_Media".
bool UpdateObjectRow(DbSession& s, TsObject& object, bool withMedia);
// 5006 + "Object_Table".
bool DeleteObjectRow(DbSession& s, const std::string& oid);
// 5007 + "Object_Table".
bool UpdateObjectIndex(DbSession& s, const std::string& oid, double index);

// The load of a slide's objects, in Index order: the slide's number is part
// of the text (an integer, never outside text).
std::string ObjectsOfSlideStatement(std::int32_t slideId);
// The record of one row of that select (25 columns): empty whole numbers
// read as -1, empty scaled values as 0, an empty Index as 0 (indexEmpty
// set, when given, so that the caller can hand out one). False for a
// shorter row.
bool ObjectFromRow(const DbRow& row, TsObject& object, bool* indexEmpty = nullptr);
