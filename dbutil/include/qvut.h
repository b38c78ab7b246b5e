/* The database utility library libqvut32.so: the calls through which the
 * desktop program issues all its SQL, on top of the client API. One
 * last-error record for the process, connections and the registry of open
 * databases, cursors that hand out rows as texts, statements run directly,
 * parameters fed as data at execution from texts and files, long columns
 * written to files, and row identifiers as hexadecimal texts.
 *
 * Results are 16-bit codes: the client's codes pass through (0, 1, 99, 100,
 * -1, -2) and the library adds -1 for its own failures. Nothing is locked:
 * the library is called from one thread.
 *
 * Compiles as C and as C++. */
#ifndef QVUT_H
#define QVUT_H

#include "cli/include/qvapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVUT_EXPORT __attribute__((visibility("default")))

/* Longest database name, user name and password that a registered
 * connection keeps, and the most databases registered at once. */
#define QVUT_NAME_SIZE 19
#define QVUT_USER_SIZE 9
#define QVUT_PASSWORD_SIZE 12
#define QVUT_MAX_DATABASES 60
/* A row identifier as text: 16 hexadecimal digits and a NUL. */
#define QVUT_OID_TEXT_SIZE 17
/* The file name a long column is written to. */
#define QVUT_FILE_NAME_SIZE 80

/* One registered connection. Its first field is the connection itself, so
 * that the record's address serves as the address of a connection
 * variable. */
typedef struct OpenDatabase {
    HDBC connection;
    char name[QVUT_NAME_SIZE];
    char user[QVUT_USER_SIZE];
    char password[QVUT_PASSWORD_SIZE];
    SDWORD option1117;
    SDWORD referenceCount;
    UCHAR secured;
    struct OpenDatabase* previous;
    struct OpenDatabase* next;
} OpenDatabase;

/* One result column as described by the client. A caller that wants a long
 * column written to a file puts the file name into targetFile before the
 * fetch. */
typedef struct ColumnInfo {
    char name[QVUT_NAME_SIZE];
    SWORD nameLength;
    SWORD sqlType;
    SDWORD precision;
    SWORD scale;
    SWORD nullable;
    char targetFile[QVUT_FILE_NAME_SIZE];
} ColumnInfo;

/* One parameter as described by the client. */
typedef struct ParamInfo {
    SWORD sqlType;
    SDWORD precision;
    SWORD scale;
    SWORD nullable;
} ParamInfo;

/* A prepared and executed statement with its row texts. */
typedef struct SqlCursor {
    HDBC connection;
    HSTMT statement;
    SWORD columnCount;
    ColumnInfo* columns;
    char** values;
    char* rowText;
    char* keyTexts;
    SWORD paramCount;
    ParamInfo* params;
    SWORD autocommitWasOn;
    SDWORD dataAtExec;  /* -2; every parameter's length indicator points here */
    SDWORD rowTextSize; /* bytes of rowText, as the column descriptions need */
} SqlCursor;

/* ---------------------------------------------------- errors and messages */

/* The native code and the message of the last captured failure (0 and an
 * empty text before any). The text is the record's own and changes at the
 * next capture. */
QVUT_EXPORT SDWORD GetErrCode(void);
QVUT_EXPORT char* GetErrMsg(void);
/* The client API's text of an error code. */
QVUT_EXPORT const char* GetErrMsgWithCode(SDWORD code);
/* The administration message of a code (its low 16 bits count);
 * "No such error code !!!!" for a code without one. */
QVUT_EXPORT const char* GetKputError(SDWORD code);

/* ------------------------------------------------------------ connections */

QVUT_EXPORT RETCODE GetConnectOption(HDBC hdbc, UWORD option, PTR value);
QVUT_EXPORT RETCODE SetConnectOption(HDBC hdbc, UWORD option, UPTRWORD value);
/* Creates the database of the configuration section name and connects to
 * it. The environment is allocated when *henv is null. */
QVUT_EXPORT RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc);
QVUT_EXPORT RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv,
                              HDBC* hdbc);
QVUT_EXPORT RETCODE DisconnectDB(HENV* henv, HDBC* hdbc);
/* Shuts the database down at the disconnect. */
QVUT_EXPORT RETCODE TerminateDB(HENV* henv, HDBC* hdbc);

/* Connects and registers the connection; 0 or 1 (a warning, kept in the
 * last-error record) with *db set, else the failure and no record. user is
 * only read; the record holds the user name that the database reports. */
QVUT_EXPORT RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user,
                                 const char* password, HENV* henv);
/* Disconnects, removes the record and frees the environment with the last
 * record. */
QVUT_EXPORT RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv);
/* The record registered last under exactly this name, or null. */
QVUT_EXPORT OpenDatabase* FindDB(const char* name);
/* The registered names in sorted order, valid until the next registration
 * or removal; returns their count. */
QVUT_EXPORT SDWORD GetAllDB(SDWORD* count, char*** names);
QVUT_EXPORT SDWORD IncrementReferenceCount(OpenDatabase* db);
QVUT_EXPORT SDWORD DecrementReferenceCount(OpenDatabase* db);
QVUT_EXPORT SDWORD GetReferenceCount(OpenDatabase* db);

/* ---------------------------------------------------------------- cursors */

/* Prepares and executes text; 99 when parameters are awaited. On failure
 * *cursor is null. Autocommit stays off from here to CloseSQL when it was
 * on. */
QVUT_EXPORT RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor);
/* Runs text directly; with oid, the row identifier of the row it touched. */
QVUT_EXPORT RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid);
/* The next row, every column as a NUL-terminated text in the cursor's
 * buffers; 100 after the last row. convert 0 skips the row. */
QVUT_EXPORT RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert);
/* Releases the cursor (committing when OpenSQL switched autocommit off) and
 * clears *cursor; the first failing step's result, the release going on
 * past it. */
QVUT_EXPORT RETCODE CloseSQL(SqlCursor** cursor);
/* Executes the prepared statement again; 99 when parameters are awaited. */
QVUT_EXPORT RETCODE RepeatSQL(SqlCursor* cursor);
/* Whether text may run through these calls (no session or database
 * commands). */
QVUT_EXPORT UCHAR CheckSQL(const char* text);

/* ------------------------------------------------ parameters and long data */

/* The next awaited parameter's value: length -3 a NUL-terminated text, -1
 * NULL, 0 and more that many bytes. */
QVUT_EXPORT RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length);
/* The whole file as the next awaited parameter's value. */
QVUT_EXPORT RETCODE SetParamFromFile(SqlCursor* cursor, const char* path);
/* Finishes the execution; with oid, the row identifier of the row written. */
QVUT_EXPORT RETCODE SetParamEnd(SqlCursor* cursor, char* oid);
/* The row identifier of hstmt as 16 upper-case hexadecimal digits. */
QVUT_EXPORT RETCODE GetRowOID(HSTMT hstmt, char* oid);
/* Writes long column column (from 1) of the current row into the file named
 * in its targetFile. */
QVUT_EXPORT RETCODE GetBlobToFile(SqlCursor* cursor, SWORD column);

/* ------------------------------------------------ options and ini files */

/* Option types of GetOption and SetOption: a 32-bit integer, no value, an
 * 80-byte text. The results add -2 (type out of range) and -4 (a missing
 * file, section or key, or a failed read or write). */
#define QVUT_OPTION_INTEGER 0
#define QVUT_OPTION_NONE 1
#define QVUT_OPTION_TEXT 2

/* One option of the database section of qvdba.ini. The connect options
 * (DBMode, JnlMode, AutoCmt, BwsMode, TimeOut, CTimeOut) are read from the
 * connection db and need it; any other key comes from the file, else from
 * its built-in default. */
QVUT_EXPORT RETCODE GetOption(OpenDatabase* db, const char* section, const char* key, SWORD type,
                              void* out);
/* Keeps the option in the section (made when missing); a connect option is
 * set on the connection first. */
QVUT_EXPORT RETCODE SetOption(OpenDatabase* db, const char* section, const char* key, SWORD type,
                              const void* value);
/* One "KEY = text number" key of an ini file of the Windows directory
 * (file null: qvconfig.ini). 0, 1 when an output was cut, -1 when the key
 * could not be read (the defaults are then copied). */
QVUT_EXPORT RETCODE IniReadFile(const char* file, const char* section, const char* key,
                                const char* defaultText, char* text, SDWORD textSize,
                                const char* defaultNumber, char* number, SDWORD numberSize);
/* Writes such a key into an existing section: 0 or -1 (a text of 80
 * characters or more, a number not above 0, a missing section). */
QVUT_EXPORT RETCODE IniWriteFile(const char* file, const char* section, const char* key, const char* text,
                                 const char* number);
/* The section names of qvconfig.ini, equal names in other letter cases
 * once; with two or more every name is upper-cased. The list is the
 * process's one and changes with the next call. 8009 without the file,
 * 8010 when it fails to close, -1 when the names need 1020 bytes or more. */
QVUT_EXPORT RETCODE GetSections(SWORD* count, char*** names);

/* -------------------------------------------------------- catalog readers */

/* The next row of a cursor on SYSTEM.SYSINDEX (first column INDEX_NAME),
 * and behind its own values, for each key column (at most 16), its
 * direction "ASC" or "DES" and its name; the count covers both. convert 0
 * skips the row. -1 with native code 5601 for a cursor on another table. */
QVUT_EXPORT RETCODE GetSYSINDEXData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert);
/* The same for SYSTEM.SYSFOREIGNKEY (first column FK_TBL_NAME): the names
 * of the foreign-key columns, then those of the referenced columns. */
QVUT_EXPORT RETCODE GetSYSFOREIGNData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert);

/* ---------------------------------------------------- labels and conversions */

/* The name of an SQL type ("UNKNOWN" for a code without one) into out (at
 * least 15 bytes); returns out. */
QVUT_EXPORT char* GetTypeName(SWORD type, char* out);
/* The labels of the statistics screens; an index out of range gives the
 * table's out-of-range text. */
QVUT_EXPORT const char* GetSysinfoLabel(SWORD index);
QVUT_EXPORT const char* GetTableStatLabel(SWORD index);
QVUT_EXPORT const char* GetColumnStatLabel(SWORD index);
QVUT_EXPORT const char* GetIndexStatLabel(SWORD index);
/* Seconds since 1970 as local time "yy/mm/dd hh:mm:ss" (text of 32 bytes),
 * and such a text (read as universal time) back to seconds. */
QVUT_EXPORT SWORD CvtITimeToString(SDWORD seconds, char* text, SWORD flag);
QVUT_EXPORT SWORD CvtStringToITime(SDWORD* seconds, const char* text, SWORD flag);
/* An interval of seconds as "days-hours:minutes:seconds" (text of 24
 * bytes), and back. */
QVUT_EXPORT SWORD CvtIIntervalToString(SDWORD seconds, char* text);
QVUT_EXPORT SWORD CvtStringToIInterval(SDWORD* seconds, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* QVUT_H */
