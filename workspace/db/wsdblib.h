// The desktop program's binding of the database utility library: the
// fourteen calls through which it issues all its SQL, ConnectDB and
// DisconnectDB, and the
// client API's SQLFreeEnv, which the data-recovery wizard calls on the
// environments that CreateDB and ConnectDB allocated. The real binding loads libqvut32.so and libqvapi32.so
// by name at run time; tests put a scripted stand-in in its place, so every
// routine of the data layer reaches the library through this interface.
#pragma once
#include <string>

#include "dbutil/include/qvut.h"

class DbLibrary {
public:
    virtual ~DbLibrary() = default;

    // Creates the database of a configuration section and connects to it
    // (the data-recovery wizard); TerminateDB shuts it down at the
    // disconnect and frees the connection, not the environment.
    virtual RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc) = 0;
    virtual RETCODE TerminateDB(HENV* henv, HDBC* hdbc) = 0;
    // A plain connection of its own (the environment allocated when *henv
    // is null), not registered: the wizard connects so to shut down with
    // TerminateDB a database that the program's connection started, since
    // a started database stays up after its last disconnect.
    virtual RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv,
                              HDBC* hdbc) = 0;
    // Ends and frees such a connection without a shutdown (a user who may
    // not shut the database down).
    virtual RETCODE DisconnectDB(HENV* henv, HDBC* hdbc) = 0;
    // Prepares and executes a statement; 99 when it waits for parameters.
    virtual RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor) = 0;
    // Runs a statement directly; with oid (17 bytes), the row it touched.
    virtual RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid) = 0;
    // The next row as texts; 100 after the last one.
    virtual RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) = 0;
    // Commits when OpenSQL switched autocommit off, frees, clears *cursor.
    virtual RETCODE CloseSQL(SqlCursor** cursor) = 0;
    // The native code and the text of the last failed call.
    virtual SDWORD GetErrCode() = 0;
    virtual const char* GetErrMsg() = 0;
    // The next awaited parameter: a NUL-terminated text (length -3) or
    // NULL (-1).
    virtual RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) = 0;
    // Finishes the execution; with oid (17 bytes), the row it wrote.
    virtual RETCODE SetParamEnd(SqlCursor* cursor, char* oid) = 0;
    // The whole file as the next awaited parameter.
    virtual RETCODE SetParamFromFile(SqlCursor* cursor, const char* path) = 0;
    // Executes the prepared statement again; 99 when it waits for
    // parameters.
    virtual RETCODE RepeatSQL(SqlCursor* cursor) = 0;
    // Connects and registers the connection (*db is the program's
    // DbHandle); MdbDisconnectDB frees the environment with the last one.
    virtual RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user, const char* password,
                                 HENV* henv) = 0;
    virtual RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv) = 0;
    // The client API's own call (not one of the utility library's).
    virtual RETCODE SQLFreeEnv(HENV henv) = 0;
};

// The process's binding of libqvut32.so and libqvapi32.so, made at the first
// call and kept until the process ends. Null when a library or one of the
// calls cannot be found; *error (when given) then says which.
DbLibrary* BoundDbLibrary(std::string* error = nullptr);
