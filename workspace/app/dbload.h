// The database calls of the program's start, bound at run time by name from
// the program's own library folder (<program>/../lib): the database utility
// library libqvut32.so and, for one call, the client API libqvapi32.so.
#pragma once

#include <QString>

#include "dbutil/include/qvut.h"

namespace tessarin {

struct DbCalls {
    RETCODE (*CreateDB)(const char*, HENV*, HDBC*) = nullptr;
    RETCODE (*TerminateDB)(HENV*, HDBC*) = nullptr;
    RETCODE (*MdbConnectDB)(OpenDatabase**, const char*, const char*, const char*, HENV*) = nullptr;
    RETCODE (*MdbDisconnectDB)(OpenDatabase*, HENV*) = nullptr;
    RETCODE (*ExecSQL)(HDBC, const char*, char*) = nullptr;
    SDWORD (*GetErrCode)() = nullptr;
    char* (*GetErrMsg)() = nullptr;
    RETCODE (*SQLFreeEnv)(HENV) = nullptr;
};

// Loads both libraries and binds the calls; false with the reason in error.
// The libraries stay loaded for the rest of the process.
bool LoadDbCalls(DbCalls* calls, QString* error);

// The folder the program's shared libraries are in.
QString ProgramLibDir();

}  // namespace tessarin
