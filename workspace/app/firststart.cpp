/*
 * Sets up the folder database when the program starts for the first time. RunFirstStart checks the
 * directory, makes the folder for file objects, adds a section to qvconfig.ini, creates the
 * database, then connects as the given user to create two tables. The order matters for undoing:
 * the old configuration text is held in memory so that a failed creation can put it back. Failures
 * are reported through a message number and a detail text, and 0 means none occurred. It appends
 * its section without looking for an existing one, which ConfigHasSection can tell beforehand.
 */
#include "workspace/app/firststart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace tessarin {

namespace {

const char kCreateFolder[] =
    "create table Folder (FolderId serial,Title char(256),Description Long VarChar,LastModified TimeStamp,"
    "Width integer,Height integer,BorderWidth integer)";
const char kCreateMedia[] =
    "create table MediaData (FolderId Integer,title char(256),description Long VarChar,media file,index float,"
    "MediaType integer,MediaNail File)";

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves the old file whole.
bool writeWhole(const QString& path, const QByteArray& text) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

// Must run before the next database call, which could replace the error being reported.
QString errorText(const DbCalls& db) {
    const char* msg = db.GetErrMsg ? db.GetErrMsg() : nullptr;
    return QStringLiteral(" (%1 %2)").arg(db.GetErrCode ? db.GetErrCode() : 0).arg(QString::fromLocal8Bit(msg ? msg : ""));
}

}  // namespace

// Matches without regard to ASCII case, and only lines with '[' as their very first character
// count as sections.
bool ConfigHasSection(const QByteArray& config, const QString& name) {
    const QByteArray wanted = name.toUtf8().toUpper();
    for (QByteArray line : config.split('\n')) {
        if (!line.startsWith('[')) continue;
        line = line.mid(1);
        qsizetype end = line.size();
        // The earliest of these characters ends the name, so "[MyDb]\r" yields "MyDb" and "[my
        // db]" yields "my".
        for (char stop : {']', ' ', '\r', '\0'}) {
            const qsizetype at = line.indexOf(stop);
            if (at >= 0 && at < end) end = at;
        }
        if (line.left(end).toUpper() == wanted) return true;
    }
    return false;
}

QByteArray FirstStartSection(const QString& name, const QString& windir) {
    QByteArray s;
    s += "[" + name.toUtf8() + "]\n";
    s += "DB_DBDIR = " + QFile::encodeName(windir) + "\n";
    s += "DB_FODIR = " + QFile::encodeName(windir + QStringLiteral("/folder")) + "\n";
    s += "DB_USRFO = 1\n";
    return s;
}

FirstStart RunFirstStart(const DbCalls& db, const QString& windir, const QString& name, const QString& user,
                         const QString& password) {
    FirstStart r;
    // The engine wants the file-object directory absolute.
    const QString dir = QDir(windir).absolutePath();
    // Tested before anything is created, so a refused directory is left untouched.
    if (dir.size() > kMaxWinDirForDatabase || dir.contains(QLatin1Char(' ')) || dir.contains(QLatin1Char('\t'))) {
        r.message = 5014;
        r.detail = QStringLiteral(" The folder database needs a Windows directory of at most %1 characters without "
                                  "blanks: %2")
                       .arg(kMaxWinDirForDatabase)
                       .arg(dir);
        return r;
    }
    const QString folder = dir + QStringLiteral("/folder");
    if (!QFileInfo(folder).isDir()) {
        // Only the owner gets access. mkdir makes a single level, so the directory above must
        // already exist.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            r.message = 3003;
            r.detail = folder;
            return r;
        }
    }

    const QString ini = dir + QStringLiteral("/qvconfig.ini");
    QByteArray before;
    bool existed = false;
    {
        QFile f(ini);
        if (f.exists()) {
            existed = true;
            if (!f.open(QIODevice::ReadOnly)) {
                r.message = 5014;
                r.detail = QStringLiteral(" Cannot read %1").arg(ini);
                return r;
            }
            before = f.readAll();
        }
    }
    QByteArray after = before;
    // Ends an unfinished last line and adds a blank one, so that "A = 1" is followed by an empty
    // line and then the new section; an empty file gets neither.
    if (!after.isEmpty() && !after.endsWith('\n')) after += '\n';
    if (!after.isEmpty()) after += '\n';
    after += FirstStartSection(name, dir);
    if (!writeWhole(ini, after)) {
        r.message = 5014;
        r.detail = QStringLiteral(" Cannot write %1").arg(ini);
        return r;
    }

    const QByteArray dbName = name.toUtf8();
    HENV env = nullptr;
    HDBC dbc = nullptr;
    const RETCODE rc = db.CreateDB(dbName.constData(), &env, &dbc);
    if (rc != 0) {
        r.message = 5014;
        // The error text is taken before the clean-up calls below, so it describes the failed
        // creation.
        r.detail = errorText(db);
        if (dbc != nullptr) db.TerminateDB(&env, &dbc);
        if (env != nullptr) db.SQLFreeEnv(env);
        // No section of a database that is not there: the next start is a
        // first start again.
        if (existed) writeWhole(ini, before);
        else QFile::remove(ini);
        return r;
    }
    // The handles from the creation are released first; the connection below uses an environment
    // of its own.
    db.TerminateDB(&env, &dbc);
    db.SQLFreeEnv(env);

    OpenDatabase* handle = nullptr;
    HENV appEnv = nullptr;
    // Named copies keep the converted bytes alive while the connect call uses their pointers.
    const QByteArray u = user.toUtf8(), p = password.toUtf8();
    const RETCODE crc = db.MdbConnectDB(&handle, dbName.constData(), u.constData(), p.constData(), &appEnv);
    // Return code 1 also counts as connected, provided a handle came back. From here on a failure
    // leaves the database and its section in place.
    if ((crc != 0 && crc != 1) || handle == nullptr) {
        r.message = 5014;
        r.detail = errorText(db);
        return r;
    }
    const struct {
        const char* sql;
        const char* table;
    } tables[] = {{kCreateFolder, "Folder"}, {kCreateMedia, "MediaData"}};
    for (const auto& t : tables) {
        // Only the low byte is judged: 0 and 1 pass, and -1 becomes 255 and fails. The second
        // table is tried even when the first fails, but the first failure is the one reported.
        if ((db.ExecSQL(handle->connection, t.sql, nullptr) & 0xFF) >= 2 && r.message == 0) {
            r.message = 5010;
            r.detail = QString::fromLatin1(t.table) + errorText(db);
        }
    }
    // Reached after failed statements too, so the connection is closed either way.
    db.MdbDisconnectDB(handle, &appEnv);
    return r;
}

}  // namespace tessarin
