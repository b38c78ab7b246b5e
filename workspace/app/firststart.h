// The program's first start on a machine: qvconfig.ini of the Windows
// directory has no section for the folder database yet. The program then
// acts as the installer would: it writes the section (the database in the
// Windows directory, its file objects in "folder" beside it, the engine's
// defaults for every other key), creates the database and its Folder and
// MediaData tables, and shows no wizard.
#pragma once

#include <QByteArray>
#include <QString>

#include "workspace/app/dbload.h"

namespace tessarin {

// Whether the configuration text has a section of that name, compared the
// way the engine compares section names (letter case aside).
bool ConfigHasSection(const QByteArray& config, const QString& name);

// The lines of a first start's section.
QByteArray FirstStartSection(const QString& name, const QString& windir);

// The longest Windows directory a first start takes: the file-object
// directory (it + "/folder") must stay below 67 characters, and the section
// reads the directory as one word, so it holds no blank.
inline constexpr int kMaxWinDirForDatabase = 59;

struct FirstStart {
    // 0 on success; else the catalogue message to show (5014, 5010, 3003)
    // and detail the text to add behind it.
    int message = 0;
    QString detail;
};

// The whole first start on windir (qvconfig.ini there): section, folder,
// database and tables. The configuration file is left as it was when the
// database cannot be created, so that the next start tries again.
FirstStart RunFirstStart(const DbCalls& db, const QString& windir, const QString& name, const QString& user,
                         const QString& password);

}  // namespace tessarin
