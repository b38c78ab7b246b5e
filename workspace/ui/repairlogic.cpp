// The recovery wizard's database work and tables.
#include "workspace/ui/repairlogic.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <exception>

#include "workspace/db/wsprofile.h"
#include "workspace/db/wsschema.h"
#include "workspace/files/drivelist.h"
#include "workspace/files/fileiterator.h"

namespace tessarin {

namespace {

// The engine refuses a DB_FODIR of 67 characters or more.
constexpr std::size_t kFoDirLimit = 67;

struct PageRow {
    TRepairPage page;
    const char* name;
    TRepairButtons buttons;  // next, ok, back, cancel
    TRepairPage back;
};

const PageRow kPages[kRepairPageCount] = {
    {TRepairPage::Menu, "menu", {true, true, false, true}, TRepairPage::Menu},
    {TRepairPage::UserPath, "UserPath", {false, false, true, true}, TRepairPage::Menu},
    {TRepairPage::Fixed, "fixed", {false, true, false, false}, TRepairPage::Fixed},
    {TRepairPage::UserPathError, "UserPathError", {false, false, true, true}, TRepairPage::UserPath},
    {TRepairPage::NewPath, "NewPath", {false, true, true, true}, TRepairPage::Menu},
    {TRepairPage::SearchOK, "SearchOK", {false, true, false, false}, TRepairPage::SearchOK},
    {TRepairPage::SearchError, "SearchError", {false, false, true, true}, TRepairPage::Menu},
    {TRepairPage::WaitDataSearch, "WaitDataSearch", {false, true, true, true}, TRepairPage::Menu},
    {TRepairPage::GetSearchError, "GetSearchError", {false, false, true, true}, TRepairPage::SearchOK},
    {TRepairPage::NewDBError, "NewDBError", {false, false, true, true}, TRepairPage::NewPath},
};

const PageRow& rowOf(TRepairPage page) { return kPages[static_cast<int>(page)]; }

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A failed statement: its answer's low byte is 2 or more, which counts the
// engine's -1 as the failure it is.
bool failed(RETCODE rc) { return (rc & 0xFF) >= 2; }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether dir holds a file of that name in any letter case: the engine
// names its files in upper case ("OCHREL.DB"), the dialogs and users write
// them in lower case. regular: only a regular file counts; else any entry.
bool hasFileAnyCase(const std::string& dir, const std::string& fileName, bool regular) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    const std::string want = upper(fileName);
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (upper(e->d_name) != want) continue;
        if (!regular || isFile(dir + "/" + e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string withSlash(const std::string& dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + "/"; }

// A refused directory: said plainly, nothing written.
bool refuse(RepairTarget& t, const std::string& why) {
    if (t.session->sink != nullptr) t.session->sink->Show(0, why, MessageButtons::Ok);
    return false;
}

// The program's connection with its login; an existing one is kept.
// *made tells whether this call made it.
bool connectProgram(RepairTarget& t, bool* made) {
    *made = false;
    DbSession& s = *t.session;
    if (s.db != nullptr) return true;
    DbHandle db = nullptr;
    const RETCODE rc = s.lib->MdbConnectDB(&db, t.settings.Name.c_str(), t.settings.User.c_str(),
                                           t.settings.Password.c_str(), t.env);
    if (!DbOk(rc) || db == nullptr) {
        ShowMessageId(s.sink, 5014);
        return false;
    }
    s.db = db;
    *made = true;
    return true;
}

// Undoes a connection this routine made, and shuts down the database that
// it started: a started database stays up after its last disconnect, so
// the next try, with DB_DBDIR pointing elsewhere, would otherwise reach the
// files of this directory again. The shutdown goes through a plain
// connection of its own, which TerminateDB ends (or, when the login may not
// shut the database down, DisconnectDB).
void disconnectIfMade(RepairTarget& t, bool made) {
    DbSession& s = *t.session;
    if (!made || s.db == nullptr) return;
    s.lib->MdbDisconnectDB(s.db, t.env);
    s.db = nullptr;
    HENV env = nullptr;
    HDBC hdbc = nullptr;
    if (DbOk(s.lib->ConnectDB(t.settings.Name.c_str(), t.settings.User.c_str(), t.settings.Password.c_str(), &env,
                              &hdbc)) &&
        !DbOk(s.lib->TerminateDB(&env, &hdbc)))
        s.lib->DisconnectDB(&env, &hdbc);  // refused (no right to shut down): the connection still goes
    if (env != nullptr) s.lib->SQLFreeEnv(env);
}

}  // namespace

const char* RepairPageName(TRepairPage page) { return rowOf(page).name; }
TRepairButtons RepairButtonsOf(TRepairPage page) { return rowOf(page).buttons; }
TRepairPage RepairBackOf(TRepairPage page) { return rowOf(page).back; }

std::string RepairFoDir(const std::string& dir) { return withSlash(dir) + "folder"; }

std::string RepairDirectoryProblem(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return "The folder database needs an absolute directory: " + dir;
    for (const char c : dir) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']')
            return "The directory of the folder database may not hold blanks or the characters , ; = [ ]: " + dir;
        // The engine takes no file-object path with an apostrophe, so the
        // media could never be moved there.
        if (c == '\'')
            return "The directory of the folder database may not hold an apostrophe: " + dir;
    }
    const std::string fo = RepairFoDir(dir);
    if (fo.size() >= kFoDirLimit)
        return "The directory is too long for the folder database (its file-object directory " + fo + " has " +
               std::to_string(fo.size()) + " characters, at most " + std::to_string(kFoDirLimit - 1) +
               " are possible)";
    return {};
}

bool HasDatabaseFiles(const std::string& dir, const std::string& name) {
    for (const char* ext : {".db", ".bb", ".jnl"})
        if (!hasFileAnyCase(dir, name + ext, true)) return false;
    return true;
}

bool HasAnyDatabaseFile(const std::string& dir, const std::string& name) {
    for (const char* ext : {".db", ".bb", ".jnl"})
        if (hasFileAnyCase(dir, name + ext, false)) return true;
    return false;
}

bool WriteRepairKeys(RepairTarget& t, const std::string& dir, bool newDatabase) {
    const std::string ini = QvConfigPath();
    const std::string& section = t.settings.Name;
    const std::string fo = RepairFoDir(dir);
    auto write = [&](const char* key, const std::string& value) {
        if (WriteProfileKey(ini, section, key, value)) return true;
        ShowMessageId(t.session->sink, 5014, " " + ini);
        return false;
    };
    if (!write("DB_DBDIR", dir) || !write("DB_FODIR", fo)) return false;
    if (!isDir(fo) && ::mkdir(fo.c_str(), 0700) != 0) {
        ShowMessageId(t.session->sink, 3003, fo);
        return false;
    }
    if (!write("DB_USRFO", "1")) return false;
    if (!newDatabase) return true;
    if (!write("DB_JnlSz", "500")) return false;
    // An explicit security setting stays as it is.
    if (!ReadProfileKey(ini, section, "DB_SECUR") && !write("DB_SECUR", "0")) return false;
    return write("DB_USRID", t.settings.User);
}

bool RelinkMediaFiles(RepairTarget& t, const std::string& dir) {
    const std::string problem = RepairDirectoryProblem(dir);
    if (!problem.empty()) return refuse(t, problem);
    DbSession& s = *t.session;
    bool made = false;
    try {
        if (!WriteRepairKeys(t, dir, false)) return false;
        if (!connectProgram(t, &made)) return false;
        std::string stored;
        {
            DbCall call(s);
            if (failed(call.Open("select filename(media) from MediaData"))) {
                DbReport(s, 5008, "media");
                disconnectIfMade(t, made);
                return false;
            }
            // The first row that names a stored file (a row may have none).
            for (;;) {
                DbRow row;
                const RETCODE rc = call.Fetch(&row);
                if (rc == kDbNoData) break;
                if (failed(rc)) {
                    DbReport(s, 5008, "media");
                    call.Close();
                    disconnectIfMade(t, made);
                    return false;
                }
                if (!row.empty() && !row[0].empty() && row[0][0] == '/') {
                    stored = row[0];
                    break;
                }
            }
        }
        if (stored.empty()) return true;
        const std::string oldDir = stored.substr(0, stored.rfind('/') + 1);
        const std::string newDir = RepairFoDir(dir) + "/";
        if (oldDir == newDir) return true;
        if (failed(DbExec(s, "move file object " + SqlQuote(oldDir) + " to " + SqlQuote(newDir)))) {
            DbReport(s, 5009);
            disconnectIfMade(t, made);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        disconnectIfMade(t, made);
        ShowMessageId(s.sink, 5014);
        return false;
    }
}

bool RebuildDatabase(RepairTarget& t, const std::string& dir) {
    const std::string problem = RepairDirectoryProblem(dir);
    if (!problem.empty()) return refuse(t, problem);
    if (!isDir(dir)) return refuse(t, "There is no directory " + dir);
    if (HasAnyDatabaseFile(dir, t.settings.Name))
        return refuse(t, "The directory already holds a folder database; choose an empty one: " + dir);
    DbSession& s = *t.session;
    bool made = false;
    try {
        if (!WriteRepairKeys(t, dir, true)) return false;
        HENV env = nullptr;
        HDBC hdbc = nullptr;
        if (s.lib->CreateDB(t.settings.Name.c_str(), &env, &hdbc) != 0) {
            if (hdbc != nullptr) s.lib->TerminateDB(&env, &hdbc);
            if (env != nullptr) s.lib->SQLFreeEnv(env);
            return false;
        }
        s.lib->TerminateDB(&env, &hdbc);
        s.lib->SQLFreeEnv(env);
        if (!connectProgram(t, &made)) return false;
        const struct {
            const char* sql;
            const char* table;
        } tables[] = {{kCreateFolderTable, "Folder"}, {kCreateMediaDataTable, "MediaData"}};
        for (const auto& tb : tables) {
            if (failed(DbExec(s, tb.sql))) {
                DbReport(s, 5010, tb.table);
                disconnectIfMade(t, made);
                return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        disconnectIfMade(t, made);
        ShowMessageId(s.sink, 5014);
        return false;
    }
}

bool AcceptDatabaseFile(const QString& path, const std::string& name) {
    const QFileInfo fi(path);
    const QString want = QString::fromStdString(name + ".db").toUpper();
    if (fi.fileName().toUpper() != want) return false;
    const std::string dir = QFile::encodeName(fi.path()).toStdString();
    return hasFileAnyCase(dir, name + ".jnl", true) && hasFileAnyCase(dir, name + ".bb", true);
}

bool SearchDatabases(TDriveList& drives, const std::string& name, QStringList* found) {
    found->clear();
    TFileIterator it;
    it.SetOptions(fiPath | fiDetails | fiRecurseFolders);
    it.OnAddFileQuery = [&name](TFileIterator*, const QString& file, const TFileInfo&, bool& canAdd) {
        canAdd = AcceptDatabaseFile(file, name);
    };
    // Nested mounts are walked from both roots; each file counts once.
    it.OnAddFile = [found](TFileIterator*, const QString& file, const TFileInfo&) {
        if (!found->contains(file)) found->append(file);
    };
    try {
        const int n = drives.Count();
        for (int i = 0; i < n; ++i) {
            if (drives.DriveType(i) != dtFixed) continue;
            it.SetRootFolder(drives.Drive(i));
            it.Execute();
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string DirectoryOfFile(const QString& path) {
    const QString dir = QFileInfo(path).path();
    return QFile::encodeName(dir).toStdString();
}

}  // namespace tessarin
