// The program's database login: which database (also the section of
// qvconfig.ini it reads and writes), as which user, with which password.
// They are settings of the program (group "Database" of its QSettings) whose
// defaults are ochrel, SYSADM and the empty password. The password is never
// written to a log or shown.
#pragma once
#include <string>

class QSettings;

struct DbSettings {
    std::string Name = "ochrel";
    std::string User = "SYSADM";
    std::string Password;
};

// The settings "Database/Name", "Database/User" and "Database/Password",
// each with its default when it is missing.
DbSettings LoadDbSettings(const QSettings& settings);
