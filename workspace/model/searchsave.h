// "Save As" of a search result: the result folder, which exists only in
// memory, becomes a stored folder. Its row is inserted with the result's
// panel sizes, and each medium gets a row of its own in the new folder
// that shares the stored files and copies the description; the panels
// then name the new rows, so editing or deleting one never touches the
// folder the search found it in.
#pragma once
#include <string>

#include "workspace/db/wsdbcall.h"
#include "workspace/model/dbfolder.h"

// False, and nothing changed, for a folder that is not a search result or
// when the folder row cannot be inserted (1010 "Create folder failed!").
// A medium whose row cannot be inserted (5005 shown) leaves the folder:
// a panel must not go on naming the row of another folder.
bool SaveSearchResultAs(DbSession& s, TDbFolder& result, const std::string& title);
