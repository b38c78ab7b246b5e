// The database login from the program's settings.
#include <gtest/gtest.h>

#include <QSettings>

#include "testutil/tutempdir.h"
#include "workspace/db/wssettings.h"

namespace {

TEST(WsDbSettings, DefaultsAndGivenValues) {
    TuTempDir dir;
    const QString file = QString::fromStdString(dir.file("tessarin.ini"));
    {
        // Nothing has written the file yet, so no key exists and each field falls back to its
        // default.
        const QSettings empty(file, QSettings::IniFormat);
        const DbSettings d = LoadDbSettings(empty);
        EXPECT_EQ(d.Name, "ochrel");
        EXPECT_EQ(d.User, "SYSADM");
        EXPECT_EQ(d.Password, "");
    }
    {
        QSettings given(file, QSettings::IniFormat);
        given.setValue("Database/Name", "media2");
        given.setValue("Database/Password", "s3cret");
        // Reads through the same QSettings object that took the values, so no sync is needed. User
        // is left unset to show that each key falls back separately.
        const DbSettings d = LoadDbSettings(given);
        EXPECT_EQ(d.Name, "media2");
        EXPECT_EQ(d.User, "SYSADM");
        EXPECT_EQ(d.Password, "s3cret");
    }
}

}  // namespace
