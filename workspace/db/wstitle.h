// Titles and descriptions of folders, media, ClearBooks, slides and slide
// objects, changed through shared routines chosen by a kind number:
// 0 Folder, 1 MediaData, 2 ClearBook_Table, 3 Slide_Table, 4 Object_Table
// (titles only). A kind outside a routine's range answers false without a
// statement and without a message. Failures show 5007 + the table.
#pragma once
#include <string>

#include "workspace/db/wsdbcall.h"

bool UpdateTitle(DbSession& s, const std::string& oid, const std::string& title, int kind);
// Kinds 0 to 3. The text goes whole, however long.
bool UpdateDescription(DbSession& s, const std::string& oid, const std::string& text, int kind);
// Kinds 0 to 3; the description is the whole file.
bool UpdateDescriptionFromFile(DbSession& s, const std::string& oid, const std::string& fileName, int kind);
// Kinds 0 and 1.
bool UpdateTitleAndDescription(DbSession& s, const std::string& oid, const std::string& title,
                               const std::string& description, int kind);
// Kinds 0 to 3: the description is written into the file TempPath followed
// by the OID (DescriptionFileOf), which is removed first, so that after a
// NULL description no file exists. 5004 + "description" on failure, also
// when TempPath is not set or the name does not fit.
bool ReadDescriptionToFile(DbSession& s, const std::string& oid, int kind);
// The file ReadDescriptionToFile writes for that OID (empty when none fits).
std::string DescriptionFileOf(const DbSession& s, const std::string& oid);
