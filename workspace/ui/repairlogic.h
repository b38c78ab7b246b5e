// The data-recovery wizard's work without its window: the page and button
// tables, the checks on a chosen directory, the two database routines
// (relinking the program to a database that was moved, and making a new
// empty one) and the search of the fixed drives for database files.
//
// The routines write the database's section of qvconfig.ini (named by the
// program's database setting) and leave the program's one connection
// (the DbHandle of its DbSession and its environment handle) connected when
// they succeed. A routine that fails disconnects what it connected and
// shuts down the database that connection started, so that the next try
// starts from no connection and no database left running on the files it
// gave up on; the keys it wrote stay written.
#pragma once

#include <QStringList>
#include <string>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wssettings.h"

namespace tessarin {

class TDriveList;

// The ten pages in notebook order.
enum class TRepairPage {
    Menu,
    UserPath,
    Fixed,
    UserPathError,
    NewPath,
    SearchOK,
    SearchError,
    WaitDataSearch,
    GetSearchError,
    NewDBError,
};
inline constexpr int kRepairPageCount = 10;

// The page's name as the notebook knows it ("menu", "UserPath", ...).
const char* RepairPageName(TRepairPage page);

// Which buttons a page enables when it becomes active.
struct TRepairButtons {
    bool next;
    bool ok;
    bool back;
    bool cancel;
};
TRepairButtons RepairButtonsOf(TRepairPage page);
// Where Back leads from a page; the page itself where Back does nothing.
TRepairPage RepairBackOf(TRepairPage page);

// The program's connection that the wizard repairs: the session (library,
// the program's DbHandle, message sink), the program's environment handle
// and the login settings (database name, user, password).
struct RepairTarget {
    DbSession* session = nullptr;
    HENV* env = nullptr;
    DbSettings settings;
};

// The file-object directory of a database directory: directory + "folder"
// when it ends with "/", else directory + "/folder".
std::string RepairFoDir(const std::string& dir);

// Why the directory cannot hold the folder database, or "" when it can: it
// must be absolute, a single word to qvconfig.ini's reader (no blank, tab,
// comma, ";", "=", "[", "]" or control character), free of apostrophes
// (the engine refuses them in file-object paths), and short enough that
// its file-object directory stays below the engine's 67 characters.
std::string RepairDirectoryProblem(const std::string& dir);

// Whether the directory holds all three database files (name.db, name.bb,
// name.jnl, in any letter case: the engine writes them in upper case), or
// any one of them.
bool HasDatabaseFiles(const std::string& dir, const std::string& name);
bool HasAnyDatabaseFile(const std::string& dir, const std::string& name);

// The section's keys for a database in dir, in this order: DB_DBDIR,
// DB_FODIR (the directory made when missing; 3003 + its path when that
// fails), DB_USRFO "1"; for a new database also DB_JnlSz "500", DB_SECUR
// "0" when the section has no DB_SECUR yet, and DB_USRID the login user.
bool WriteRepairKeys(RepairTarget& t, const std::string& dir, bool newDatabase);

// Points the program at the database files in dir: the keys, the
// connection (5014 when it fails; an existing connection is used as it
// is), then one MOVE FILE OBJECT from the directory of the first stored
// medium to DB_FODIR (5008 + "media" when the paths cannot be read, 5009
// when the move fails; a statement fails when the low byte of its answer
// is 2 or more, the engine's -1 included). A database without media needs no move. A
// directory that RepairDirectoryProblem refuses is reported and nothing is
// written.
bool RelinkMediaFiles(RepairTarget& t, const std::string& dir);

// Makes a new empty folder database in dir: the keys, CreateDB (5014 when it
// raises), the connection, the tables Folder and MediaData (5010 + the
// table). Refuses, with a message and before writing anything, a
// directory that RepairDirectoryProblem refuses or that already holds one
// of the database files, so that it never creates over a database.
bool RebuildDatabase(RepairTarget& t, const std::string& dir);

// Whether a file found by the search is a database: its name, upper-cased,
// is NAME.DB and its directory holds name.jnl and name.bb (in any letter
// case).
bool AcceptDatabaseFile(const QString& path, const std::string& name);

// Full paths of every database file on the fixed drives of the list, each
// once, in the order found. False when the walk failed.
bool SearchDatabases(TDriveList& drives, const std::string& name, QStringList* found);

// The directory of a found file, without a trailing "/" (but "/" itself).
std::string DirectoryOfFile(const QString& path);

}  // namespace tessarin
