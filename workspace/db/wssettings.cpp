// The database login from the program's settings.
#include "workspace/db/wssettings.h"

#include <QSettings>
#include <QString>

// The fallbacks for name and user are the member initialisers of DbSettings, read from the fresh
// d, so each default is stated only once.
DbSettings LoadDbSettings(const QSettings& settings) {
    DbSettings d;
    d.Name = settings.value("Database/Name", QString::fromStdString(d.Name)).toString().toStdString();
    d.User = settings.value("Database/User", QString::fromStdString(d.User)).toString().toStdString();
    d.Password = settings.value("Database/Password", QString()).toString().toStdString();
    return d;
}
