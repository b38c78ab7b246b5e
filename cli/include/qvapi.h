/* The client API of the Tessarin database engine, for applications and the
 * database utility library: the ODBC 2.0 calls with their types, return
 * values and constants, as libqvapi32.so provides them.
 *
 * Widths are those of ODBC 2.0: SWORD and UWORD are 16 bits, SDWORD and
 * UDWORD 32 bits, also for lengths and length indicators. Handles are
 * pointers. The value argument of SQLSetConnectOption is an unsigned integer
 * as wide as a pointer, so that options which pass a reference can do so.
 *
 * The library takes no locks: an application calls it from one thread at a
 * time.
 *
 * This header is complete in itself; it includes no other ODBC header and
 * compiles as C and as C++. */
#ifndef QVAPI_H
#define QVAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Default visibility keeps the calls exported even when the library is built with hidden
   visibility. The attribute is GCC and Clang syntax, so the header needs a compiler that accepts
   it. */
#define QVAPI_EXPORT __attribute__((visibility("default")))

/* ------------------------------------------------------------------ types */
typedef unsigned char UCHAR;
/* Signed is spelled out because plain char is signed on some platforms and unsigned on others. */
typedef signed char SCHAR;
/* Signed, because lengths of this type also carry negative codes such as SQL_NTS. A buffer size
   passed in one ends at 32767, so a larger size would be cut to another value on the way in. */
typedef int16_t SWORD;
typedef uint16_t UWORD;
/* Four bytes on 64-bit systems as well. A length indicator declared as long or size_t there has
   eight bytes, and a call that stores four leaves the other half as it was. */
typedef int32_t SDWORD;
typedef uint32_t UDWORD;
typedef double SDOUBLE;
typedef float SFLOAT;
typedef void* PTR;
/* Keep results in a signed variable: SQL_ERROR held in a UWORD reads as 65535 and no longer
   compares equal to -1. */
typedef SWORD RETCODE;
typedef uintptr_t UPTRWORD; /* an unsigned integer as wide as a pointer */

/* The three handle types are the same type to the compiler, so a connection passed where a
   statement belongs compiles without a warning. */
typedef void* HENV;
typedef void* HDBC;
typedef void* HSTMT;

/* In ODBC, SQLError picks its error queue by the handles given. Null for the statement asks for
   the connection's errors, and null for both statement and connection asks for the environment's. */
#define SQL_NULL_HENV ((HENV)0)
#define SQL_NULL_HDBC ((HDBC)0)
#define SQL_NULL_HSTMT ((HSTMT)0)

/* ---------------------------------------------------------- return values */
#define SQL_SUCCESS 0
/* Also a success, with a message waiting in SQLError. A test for SQL_SUCCESS alone takes it for a
   failure; a caller that accepts warnings has to test for both 0 and 1. */
#define SQL_SUCCESS_WITH_INFO 1
/* The normal end of a fetch loop, not an error. It is positive, so a test for negative results
   lets it through. */
#define SQL_NO_DATA_FOUND 100
/* The execute has stopped half way to wait for parameter values. SQLParamData and SQLPutData
   supply them, and the statement runs only after the last one. */
#define SQL_NEED_DATA 99
#define SQL_ERROR (-1)
/* The handle itself was refused, so there is no queue behind it from which SQLError could read a
   reason. */
#define SQL_INVALID_HANDLE (-2)

/* ------------------------------------------------------- lengths and sizes */
#define SQL_NTS (-3)
/* Stands in the length indicator, not in the data buffer. Test the indicator for this value before
   using it as a length: turned into size_t, -1 becomes the largest size there is. */
#define SQL_NULL_DATA (-1)
/* Put in a parameter's length indicator before the execute, it announces that the value follows
   through SQLPutData. */
#define SQL_DATA_AT_EXEC (-2)
/* Says that more data remains but its total length is not known, so this indicator cannot be used
   to size a buffer either. */
#define SQL_NO_TOTAL (-4)
/* Leaves out the terminating zero: a buffer for the state needs 6 bytes. */
#define SQL_SQLSTATE_SIZE 5
#define SQL_MAX_MESSAGE_LENGTH 512
#define SQL_MAX_DSN_LENGTH 32

/* --------------------------------------------------------------- SQL types */
#define SQL_CHAR 1
#define SQL_NUMERIC 2
#define SQL_DECIMAL 3
#define SQL_INTEGER 4
#define SQL_SMALLINT 5
#define SQL_FLOAT 6
#define SQL_REAL 7
#define SQL_DOUBLE 8
#define SQL_DATE 9
#define SQL_TIME 10
#define SQL_TIMESTAMP 11
#define SQL_VARCHAR 12
/* From here the type numbers are negative and overlap the length codes above: -1 is also
   SQL_NULL_DATA and -3 also SQL_NTS. Only the argument in which a value stands tells them apart,
   and a type kept in a UWORD loses its sign. */
#define SQL_LONGVARCHAR (-1)
#define SQL_BINARY (-2)
#define SQL_VARBINARY (-3)
#define SQL_LONGVARBINARY (-4)
#define SQL_BIGINT (-5)
/* Has the value of SQL_FILE below, so a switch with a case for each does not compile, and a type
   of -6 from this engine means a file column. */
#define SQL_TINYINT (-6)
#define SQL_BIT (-7)
/* In this engine SQL type -6 declares a FILE column (a file object). */
#define SQL_FILE (-6)

/* ----------------------------------------------------------------- C types */
#define SQL_C_CHAR SQL_CHAR
/* Names a 32-bit buffer, an SDWORD. A C long has 8 bytes on 64-bit Linux and is the wrong variable
   to bind with it. */
#define SQL_C_LONG SQL_INTEGER
#define SQL_C_SHORT SQL_SMALLINT
/* Single precision follows SQL_REAL (7), not SQL_FLOAT (6), which is a double precision type in
   ODBC. Binding an SFLOAT as SQL_FLOAT would therefore name the wrong width. */
#define SQL_C_FLOAT SQL_REAL
#define SQL_C_DOUBLE SQL_DOUBLE
#define SQL_C_DATE SQL_DATE
#define SQL_C_TIME SQL_TIME
#define SQL_C_TIMESTAMP SQL_TIMESTAMP
#define SQL_C_BINARY SQL_BINARY
#define SQL_C_BIT SQL_BIT
/* Same number as SQL_C_FILE below: bound to this engine, -6 makes the buffer a file name, not a
   one-byte integer. */
#define SQL_C_TINYINT SQL_TINYINT
/* In this engine C type -6 says that the bound variable names a client file. */
#define SQL_C_FILE (-6)
/* Leaves the C type to be derived from the SQL type of the column or parameter, so the buffer must
   match a type that the call does not show. The number equals SQL_NEED_DATA, which is a return
   value and never meets it. */
#define SQL_C_DEFAULT 99

/* The buffer for SQL_C_DATE: three 16-bit fields, 6 bytes without padding. Order and widths are
   part of the binary interface and must stay. */
typedef struct tagDATE_STRUCT {
    SWORD year;
    UWORD month;
    UWORD day;
} DATE_STRUCT;

/* The buffer for SQL_C_TIME, also 6 bytes. It has no part for fractions of a second; those need
   TIMESTAMP_STRUCT. */
typedef struct tagTIME_STRUCT {
    UWORD hour;
    UWORD minute;
    UWORD second;
} TIME_STRUCT;

/* The buffer for SQL_C_TIMESTAMP. Six 16-bit fields take 12 bytes, which puts fraction on a 4-byte
   boundary, so the whole is 16 bytes without padding. */
typedef struct tagTIMESTAMP_STRUCT {
    SWORD year;
    UWORD month;
    UWORD day;
    UWORD hour;
    UWORD minute;
    UWORD second;
    /* Billionths of a second in ODBC: half a second is 500000000. A microsecond count has to be
       multiplied by 1000 first. */
    UDWORD fraction;
} TIMESTAMP_STRUCT;

/* ------------------------------------------------- nullability and options */
#define SQL_NO_NULLS 0
#define SQL_NULLABLE 1
#define SQL_NULLABLE_UNKNOWN 2

/* Closes the cursor and drops its unread rows but keeps the statement, so the same handle can run
   the next text. Bindings and a prepared text stay. */
#define SQL_CLOSE 0
/* Frees the statement itself; the handle must not be used afterwards. */
#define SQL_DROP 1
/* Releases only the column buffers, SQL_RESET_PARAMS only the parameter buffers. Do so before
   memory that is still bound goes out of scope. */
#define SQL_UNBIND 2
#define SQL_RESET_PARAMS 3

/* Commit is the zero value, so an SQLTransact whose type was left at 0 commits and does not roll
   back. */
#define SQL_COMMIT 0
#define SQL_ROLLBACK 1

#define SQL_PARAM_INPUT 1

/* connection options */
#define SQL_ACCESS_MODE 101
/* While it is on, each statement is committed by itself, and a later SQL_ROLLBACK finds nothing to
   undo. Turn it off before work that must succeed or fail as a whole. */
#define SQL_AUTOCOMMIT 102
#define SQL_LOGIN_TIMEOUT 103
#define SQL_OPT_TRACE 104
#define SQL_OPT_TRACEFILE 105
#define SQL_TRANSLATE_DLL 106
#define SQL_TRANSLATE_OPTION 107
#define SQL_TXN_ISOLATION 108
#define SQL_CURRENT_QUALIFIER 109
#define SQL_ODBC_CURSORS 110
#define SQL_QUIET_MODE 111
#define SQL_PACKET_SIZE 112
/* These are values for SQL_AUTOCOMMIT, not options. The UL suffix makes them as wide as UPTRWORD
   where long has the width of a pointer. */
#define SQL_AUTOCOMMIT_OFF 0UL
#define SQL_AUTOCOMMIT_ON 1UL

/* statement options */
#define SQL_QUERY_TIMEOUT 0
/* Statement options count from 0 and connection options from 101, but other groups reuse the low
   numbers: 1 is also SQL_DROP and SQL_ROLLBACK. The compiler sees plain integers and cannot notice
   a mix-up. */
#define SQL_MAX_ROWS 1
#define SQL_NOSCAN 2
#define SQL_MAX_LENGTH 3
#define SQL_ASYNC_ENABLE 4
#define SQL_BIND_TYPE 5
#define SQL_CURSOR_TYPE 6
#define SQL_CONCURRENCY 7
#define SQL_KEYSET_SIZE 8
#define SQL_ROWSET_SIZE 9
#define SQL_SIMULATE_CURSOR 10
#define SQL_RETRIEVE_DATA 11
#define SQL_USE_BOOKMARKS 12
#define SQL_GET_BOOKMARK 13
#define SQL_ROW_NUMBER 14

/* SQLColAttributes */
#define SQL_COLUMN_COUNT 0
/* SQLColAttributes answers in two places: texts such as this name go to rgbDesc with their length
   in pcbDesc, numbers such as SQL_COLUMN_LENGTH go to pfDesc. */
#define SQL_COLUMN_NAME 1
#define SQL_COLUMN_TYPE 2
#define SQL_COLUMN_LENGTH 3
#define SQL_COLUMN_PRECISION 4
#define SQL_COLUMN_SCALE 5
#define SQL_COLUMN_DISPLAY_SIZE 6
#define SQL_COLUMN_NULLABLE 7
#define SQL_COLUMN_UNSIGNED 8
#define SQL_COLUMN_MONEY 9
#define SQL_COLUMN_UPDATABLE 10
#define SQL_COLUMN_AUTO_INCREMENT 11
#define SQL_COLUMN_CASE_SENSITIVE 12
#define SQL_COLUMN_SEARCHABLE 13
#define SQL_COLUMN_TYPE_NAME 14
#define SQL_COLUMN_TABLE_NAME 15
#define SQL_COLUMN_OWNER_NAME 16
#define SQL_COLUMN_QUALIFIER_NAME 17
#define SQL_COLUMN_LABEL 18

/* SQLSpecialColumns and SQLStatistics */
#define SQL_BEST_ROWID 1
#define SQL_ROWVER 2
#define SQL_SCOPE_CURROW 0
#define SQL_SCOPE_TRANSACTION 1
#define SQL_SCOPE_SESSION 2
#define SQL_INDEX_UNIQUE 0
/* SQLStatistics takes this group in fUnique and the next in fAccuracy, both UWORD. Swapping
   SQL_INDEX_ALL and SQL_QUICK turns 1, 0 into 0, 1, which asks for unique indexes with exact
   figures and still compiles. */
#define SQL_INDEX_ALL 1
#define SQL_ENSURE 1
#define SQL_QUICK 0
/* An argument of SQLGetTypeInfo: it asks for a row for every type instead of one type. */
#define SQL_ALL_TYPES 0

/* SQLDriverConnect */
#define SQL_DRIVER_NOPROMPT 0
#define SQL_DRIVER_COMPLETE 1
#define SQL_DRIVER_PROMPT 2
#define SQL_DRIVER_COMPLETE_REQUIRED 3

/* ------------------------------------------------- SQLGetFunctions numbers */
#define SQL_API_ALL_FUNCTIONS 0
/* Numbers 1 to 23 are the core calls and 40 to 72 the extensions; 24 to 39 are not named here.
   Some of the named calls, such as SQLExtendedFetch, have no declaration below, so a number here
   does not promise that the call exists. */
#define SQL_API_SQLALLOCCONNECT 1
#define SQL_API_SQLALLOCENV 2
#define SQL_API_SQLALLOCSTMT 3
#define SQL_API_SQLBINDCOL 4
#define SQL_API_SQLCANCEL 5
#define SQL_API_SQLCOLATTRIBUTES 6
#define SQL_API_SQLCONNECT 7
#define SQL_API_SQLDESCRIBECOL 8
#define SQL_API_SQLDISCONNECT 9
#define SQL_API_SQLERROR 10
#define SQL_API_SQLEXECDIRECT 11
#define SQL_API_SQLEXECUTE 12
#define SQL_API_SQLFETCH 13
#define SQL_API_SQLFREECONNECT 14
#define SQL_API_SQLFREEENV 15
#define SQL_API_SQLFREESTMT 16
#define SQL_API_SQLGETCURSORNAME 17
#define SQL_API_SQLNUMRESULTCOLS 18
#define SQL_API_SQLPREPARE 19
#define SQL_API_SQLROWCOUNT 20
#define SQL_API_SQLSETCURSORNAME 21
#define SQL_API_SQLSETPARAM 22
#define SQL_API_SQLTRANSACT 23
#define SQL_API_SQLCOLUMNS 40
#define SQL_API_SQLDRIVERCONNECT 41
#define SQL_API_SQLGETCONNECTOPTION 42
#define SQL_API_SQLGETDATA 43
#define SQL_API_SQLGETFUNCTIONS 44
#define SQL_API_SQLGETINFO 45
#define SQL_API_SQLGETSTMTOPTION 46
#define SQL_API_SQLGETTYPEINFO 47
#define SQL_API_SQLPARAMDATA 48
#define SQL_API_SQLPUTDATA 49
#define SQL_API_SQLSETCONNECTOPTION 50
#define SQL_API_SQLSETSTMTOPTION 51
#define SQL_API_SQLSPECIALCOLUMNS 52
#define SQL_API_SQLSTATISTICS 53
#define SQL_API_SQLTABLES 54
#define SQL_API_SQLBROWSECONNECT 55
#define SQL_API_SQLCOLUMNPRIVILEGES 56
#define SQL_API_SQLDATASOURCES 57
#define SQL_API_SQLDESCRIBEPARAM 58
#define SQL_API_SQLEXTENDEDFETCH 59
#define SQL_API_SQLFOREIGNKEYS 60
#define SQL_API_SQLMORERESULTS 61
#define SQL_API_SQLNATIVESQL 62
#define SQL_API_SQLNUMPARAMS 63
#define SQL_API_SQLPARAMOPTIONS 64
#define SQL_API_SQLPRIMARYKEYS 65
#define SQL_API_SQLPROCEDURECOLUMNS 66
#define SQL_API_SQLPROCEDURES 67
#define SQL_API_SQLSETPOS 68
#define SQL_API_SQLSETSCROLLOPTIONS 69
#define SQL_API_SQLTABLEPRIVILEGES 70
#define SQL_API_SQLDRIVERS 71
#define SQL_API_SQLBINDPARAMETER 72
/* SQLGetFunctions with SQL_API_ALL_FUNCTIONS fills this many flags */
#define SQL_API_ALL_FUNCTIONS_SIZE 100

/* ---------------------------------------------------- SQLGetInfo types */
#define SQL_ACTIVE_CONNECTIONS 0
/* The type asked for decides the form of SQLGetInfo's answer: a text, a 16-bit number or a 32-bit
   number or mask. The buffer has to suit it. */
#define SQL_ACTIVE_STATEMENTS 1
#define SQL_DATA_SOURCE_NAME 2
#define SQL_DRIVER_HDBC 3
#define SQL_DRIVER_HENV 4
#define SQL_DRIVER_HSTMT 5
#define SQL_DRIVER_NAME 6
#define SQL_DRIVER_VER 7
#define SQL_FETCH_DIRECTION 8
#define SQL_ODBC_API_CONFORMANCE 9
#define SQL_ODBC_VER 10
#define SQL_ROW_UPDATES 11
#define SQL_ODBC_SAG_CLI_CONFORMANCE 12
#define SQL_SERVER_NAME 13
#define SQL_SEARCH_PATTERN_ESCAPE 14
#define SQL_ODBC_SQL_CONFORMANCE 15
#define SQL_DATABASE_NAME 16
#define SQL_DBMS_NAME 17
#define SQL_DBMS_VER 18
#define SQL_ACCESSIBLE_TABLES 19
#define SQL_ACCESSIBLE_PROCEDURES 20
#define SQL_PROCEDURES 21
#define SQL_CONCAT_NULL_BEHAVIOR 22
/* This one and the next are answered with one of the SQL_CB values below. They tell whether open
   cursors and prepared statements outlive the end of a transaction. */
#define SQL_CURSOR_COMMIT_BEHAVIOR 23
#define SQL_CURSOR_ROLLBACK_BEHAVIOR 24
#define SQL_DATA_SOURCE_READ_ONLY 25
#define SQL_DEFAULT_TXN_ISOLATION 26
#define SQL_EXPRESSIONS_IN_ORDERBY 27
#define SQL_IDENTIFIER_CASE 28
#define SQL_IDENTIFIER_QUOTE_CHAR 29
#define SQL_MAX_COLUMN_NAME_LEN 30
#define SQL_MAX_CURSOR_NAME_LEN 31
#define SQL_MAX_OWNER_NAME_LEN 32
#define SQL_MAX_PROCEDURE_NAME_LEN 33
#define SQL_MAX_QUALIFIER_NAME_LEN 34
#define SQL_MAX_TABLE_NAME_LEN 35
#define SQL_MULT_RESULT_SETS 36
#define SQL_MULTIPLE_ACTIVE_TXN 37
#define SQL_OUTER_JOINS 38
#define SQL_OWNER_TERM 39
#define SQL_PROCEDURE_TERM 40
#define SQL_QUALIFIER_NAME_SEPARATOR 41
#define SQL_QUALIFIER_TERM 42
#define SQL_SCROLL_CONCURRENCY 43
#define SQL_SCROLL_OPTIONS 44
#define SQL_TABLE_TERM 45
#define SQL_TXN_CAPABLE 46
#define SQL_USER_NAME 47
#define SQL_CONVERT_FUNCTIONS 48
#define SQL_NUMERIC_FUNCTIONS 49
#define SQL_STRING_FUNCTIONS 50
#define SQL_SYSTEM_FUNCTIONS 51
#define SQL_TIMEDATE_FUNCTIONS 52
/* The SQL_CONVERT types each name a source type; the answer is a mask of the target types it can
   be converted to, and 0 means none. */
#define SQL_CONVERT_BIGINT 53
#define SQL_CONVERT_BINARY 54
#define SQL_CONVERT_BIT 55
#define SQL_CONVERT_CHAR 56
#define SQL_CONVERT_DATE 57
#define SQL_CONVERT_DECIMAL 58
#define SQL_CONVERT_DOUBLE 59
#define SQL_CONVERT_FLOAT 60
#define SQL_CONVERT_INTEGER 61
#define SQL_CONVERT_LONGVARCHAR 62
#define SQL_CONVERT_NUMERIC 63
#define SQL_CONVERT_REAL 64
#define SQL_CONVERT_SMALLINT 65
#define SQL_CONVERT_TIME 66
#define SQL_CONVERT_TIMESTAMP 67
#define SQL_CONVERT_TINYINT 68
#define SQL_CONVERT_VARBINARY 69
#define SQL_CONVERT_VARCHAR 70
#define SQL_CONVERT_LONGVARBINARY 71
#define SQL_TXN_ISOLATION_OPTION 72
#define SQL_ODBC_SQL_OPT_IEF 73
#define SQL_CORRELATION_NAME 74
#define SQL_NON_NULLABLE_COLUMNS 75
#define SQL_DRIVER_HLIB 76
#define SQL_DRIVER_ODBC_VER 77
#define SQL_LOCK_TYPES 78
#define SQL_POS_OPERATIONS 79
#define SQL_POSITIONED_STATEMENTS 80
#define SQL_GETDATA_EXTENSIONS 81
#define SQL_BOOKMARK_PERSISTENCE 82
#define SQL_STATIC_SENSITIVITY 83
#define SQL_FILE_USAGE 84
#define SQL_NULL_COLLATION 85
#define SQL_ALTER_TABLE 86
/* Despite its prefix this belongs to SQLGetInfo, not to SQLColAttributes, whose numbers end at 18. */
#define SQL_COLUMN_ALIAS 87
#define SQL_GROUP_BY 88
#define SQL_KEYWORDS 89
#define SQL_ORDER_BY_COLUMNS_IN_SELECT 90
#define SQL_OWNER_USAGE 91
#define SQL_QUALIFIER_USAGE 92
#define SQL_QUOTED_IDENTIFIER_CASE 93
#define SQL_SPECIAL_CHARACTERS 94
#define SQL_SUBQUERIES 95
#define SQL_UNION 96
#define SQL_MAX_COLUMNS_IN_GROUP_BY 97
#define SQL_MAX_COLUMNS_IN_INDEX 98
#define SQL_MAX_COLUMNS_IN_ORDER_BY 99
#define SQL_MAX_COLUMNS_IN_SELECT 100
#define SQL_MAX_COLUMNS_IN_TABLE 101
#define SQL_MAX_INDEX_SIZE 102
#define SQL_MAX_ROW_SIZE_INCLUDES_LONG 103
#define SQL_MAX_ROW_SIZE 104
#define SQL_MAX_STATEMENT_LEN 105
#define SQL_MAX_TABLES_IN_SELECT 106
#define SQL_MAX_USER_NAME_LEN 107
#define SQL_MAX_CHAR_LITERAL_LEN 108
#define SQL_TIMEDATE_ADD_INTERVALS 109
#define SQL_TIMEDATE_DIFF_INTERVALS 110
#define SQL_NEED_LONG_DATA_LEN 111
#define SQL_MAX_BINARY_LITERAL_LEN 112
#define SQL_LIKE_ESCAPE_CLAUSE 113
#define SQL_QUALIFIER_LOCATION 114

/* SQL_CURSOR_COMMIT_BEHAVIOR and SQL_CURSOR_ROLLBACK_BEHAVIOR answers */
#define SQL_CB_DELETE 0
/* The cursor is gone but the prepared text remains, so SQLExecute can follow at once. After
   SQL_CB_DELETE the text must be prepared again, and with SQL_CB_PRESERVE fetching goes on where
   it stood. */
#define SQL_CB_CLOSE 1
#define SQL_CB_PRESERVE 2

/* ------------------------------------------------------------------ calls */
QVAPI_EXPORT RETCODE SQLAllocEnv(HENV* phenv);
/* Comes last: first the statements, then SQLDisconnect and SQLFreeConnect for every connection of
   the environment. */
QVAPI_EXPORT RETCODE SQLFreeEnv(HENV henv);
QVAPI_EXPORT RETCODE SQLAllocConnect(HENV henv, HDBC* phdbc);
QVAPI_EXPORT RETCODE SQLFreeConnect(HDBC hdbc);
/* Each text has its own length, which may be SQL_NTS for a zero-terminated one. The pointers are
   not const, so a string literal needs a cast. */
QVAPI_EXPORT RETCODE SQLConnect(HDBC hdbc, UCHAR* szDSN, SWORD cbDSN, UCHAR* szUID, SWORD cbUID,
                                UCHAR* szAuthStr, SWORD cbAuthStr);
QVAPI_EXPORT RETCODE SQLDriverConnect(HDBC hdbc, void* hwnd, UCHAR* szConnStrIn, SWORD cbConnStrIn,
                                      UCHAR* szConnStrOut, SWORD cbConnStrOutMax,
                                      SWORD* pcbConnStrOut, UWORD fDriverCompletion);
QVAPI_EXPORT RETCODE SQLDisconnect(HDBC hdbc);
/* Reading an error removes it in ODBC, so a loop until SQL_NO_DATA_FOUND collects them all. Read
   it before the next call on the same handle, which discards what the last one left. */
QVAPI_EXPORT RETCODE SQLError(HENV henv, HDBC hdbc, HSTMT hstmt, UCHAR* szSqlState,
                              SDWORD* pfNativeError, UCHAR* szErrorMsg, SWORD cbErrorMsgMax,
                              SWORD* pcbErrorMsg);
QVAPI_EXPORT RETCODE SQLGetInfo(HDBC hdbc, UWORD fInfoType, PTR rgbInfoValue, SWORD cbInfoValueMax,
                                SWORD* pcbInfoValue);
/* With SQL_API_ALL_FUNCTIONS, pfExists must point to 100 UWORDs, 200 bytes; with the number of a
   single call, one UWORD is enough. */
QVAPI_EXPORT RETCODE SQLGetFunctions(HDBC hdbc, UWORD fFunction, UWORD* pfExists);
/* vParam is a number (its low 32 bits count) or, for option 1123, the
 * address of a zero-terminated text of at most 79 characters and, for 1124,
 * of two 32-bit values. SQLGetConnectOption writes 4 bytes, or 80 bytes of
 * text for 1123, or two 32-bit values for 1124. */
QVAPI_EXPORT RETCODE SQLSetConnectOption(HDBC hdbc, UWORD fOption, UPTRWORD vParam);
/* No buffer size is passed, so the caller has to know what the option writes before choosing the
   buffer. */
QVAPI_EXPORT RETCODE SQLGetConnectOption(HDBC hdbc, UWORD fOption, PTR pvParam);
/* With a null hdbc, ODBC applies the commit or rollback to all connections of henv. */
QVAPI_EXPORT RETCODE SQLTransact(HENV henv, HDBC hdbc, UWORD fType);

QVAPI_EXPORT RETCODE SQLAllocStmt(HDBC hdbc, HSTMT* phstmt);
QVAPI_EXPORT RETCODE SQLFreeStmt(HSTMT hstmt, UWORD fOption);
QVAPI_EXPORT RETCODE SQLCancel(HSTMT hstmt);
QVAPI_EXPORT RETCODE SQLMoreResults(HSTMT hstmt);
QVAPI_EXPORT RETCODE SQLRowCount(HSTMT hstmt, SDWORD* pcrow);
/* Checks the text once for any number of SQLExecute calls. SQLExecDirect does both steps and suits
   a text that runs once. */
QVAPI_EXPORT RETCODE SQLPrepare(HSTMT hstmt, UCHAR* szSqlStr, SDWORD cbSqlStr);
QVAPI_EXPORT RETCODE SQLExecute(HSTMT hstmt);
QVAPI_EXPORT RETCODE SQLExecDirect(HSTMT hstmt, UCHAR* szSqlStr, SDWORD cbSqlStr);
QVAPI_EXPORT RETCODE SQLNumResultCols(HSTMT hstmt, SWORD* pccol);
/* Columns count from 1. The room given in cbColNameMax includes the terminating zero. */
QVAPI_EXPORT RETCODE SQLDescribeCol(HSTMT hstmt, UWORD icol, UCHAR* szColName, SWORD cbColNameMax,
                                    SWORD* pcbColName, SWORD* pfSqlType, UDWORD* pcbColDef,
                                    SWORD* pibScale, SWORD* pfNullable);
QVAPI_EXPORT RETCODE SQLColAttributes(HSTMT hstmt, UWORD icol, UWORD fDescType, PTR rgbDesc,
                                      SWORD cbDescMax, SWORD* pcbDesc, SDWORD* pfDesc);
QVAPI_EXPORT RETCODE SQLNumParams(HSTMT hstmt, SWORD* pcpar);
QVAPI_EXPORT RETCODE SQLDescribeParam(HSTMT hstmt, UWORD ipar, SWORD* pfSqlType, UDWORD* pcbColDef,
                                      SWORD* pibScale, SWORD* pfNullable);
/* The addresses are kept, not the values: both buffers must stay valid through each later SQLFetch
   until they are unbound or the statement is dropped. */
QVAPI_EXPORT RETCODE SQLBindCol(HSTMT hstmt, UWORD icol, SWORD fCType, PTR rgbValue,
                                SDWORD cbValueMax, SDWORD* pcbValue);
QVAPI_EXPORT RETCODE SQLFetch(HSTMT hstmt);
/* Reads from the row last fetched, so an SQLFetch must have succeeded first. It needs no earlier
   binding, which suits a single value. */
QVAPI_EXPORT RETCODE SQLGetData(HSTMT hstmt, UWORD icol, SWORD fCType, PTR rgbValue,
                                SDWORD cbValueMax, SDWORD* pcbValue);
QVAPI_EXPORT RETCODE SQLSetParam(HSTMT hstmt, UWORD ipar, SWORD fCType, SWORD fSqlType,
                                 UDWORD cbColDef, SWORD ibScale, PTR rgbValue, SDWORD* pcbValue);
/* The variables are read at the execute, not here, so they can change between executions but must
   still exist then. Unlike SQLSetParam, this call also takes a direction and a buffer size. */
QVAPI_EXPORT RETCODE SQLBindParameter(HSTMT hstmt, UWORD ipar, SWORD fParamType, SWORD fCType,
                                      SWORD fSqlType, UDWORD cbColDef, SWORD ibScale,
                                      PTR rgbValue, SDWORD cbValueMax, SDWORD* pcbValue);
/* Hands back the rgbValue given at the binding, which tells the caller which parameter is wanted
   next. */
QVAPI_EXPORT RETCODE SQLParamData(HSTMT hstmt, PTR* prgbValue);
QVAPI_EXPORT RETCODE SQLPutData(HSTMT hstmt, PTR rgbValue, SDWORD cbValue);
QVAPI_EXPORT RETCODE SQLGetCursorName(HSTMT hstmt, UCHAR* szCursor, SWORD cbCursorMax,
                                      SWORD* pcbCursor);
QVAPI_EXPORT RETCODE SQLSetCursorName(HSTMT hstmt, UCHAR* szCursor, SWORD cbCursor);
/* vParam has 32 bits here, unlike in SQLSetConnectOption, so a statement option cannot carry an
   address on a 64-bit system. */
QVAPI_EXPORT RETCODE SQLSetStmtOption(HSTMT hstmt, UWORD fOption, UDWORD vParam);
QVAPI_EXPORT RETCODE SQLGetStmtOption(HSTMT hstmt, UWORD fOption, PTR pvParam);

/* The catalog calls answer with a result set on hstmt: fetch it like a query's and close it before
   the statement is used again. */
QVAPI_EXPORT RETCODE SQLTables(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier,
                               UCHAR* szTableOwner, SWORD cbTableOwner, UCHAR* szTableName,
                               SWORD cbTableName, UCHAR* szTableType, SWORD cbTableType);
QVAPI_EXPORT RETCODE SQLColumns(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier,
                                UCHAR* szTableOwner, SWORD cbTableOwner, UCHAR* szTableName,
                                SWORD cbTableName, UCHAR* szColumnName, SWORD cbColumnName);
QVAPI_EXPORT RETCODE SQLStatistics(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier,
                                   UCHAR* szTableOwner, SWORD cbTableOwner, UCHAR* szTableName,
                                   SWORD cbTableName, UWORD fUnique, UWORD fAccuracy);
QVAPI_EXPORT RETCODE SQLSpecialColumns(HSTMT hstmt, UWORD fColType, UCHAR* szTableQualifier,
                                       SWORD cbTableQualifier, UCHAR* szTableOwner,
                                       SWORD cbTableOwner, UCHAR* szTableName, SWORD cbTableName,
                                       UWORD fScope, UWORD fNullable);
QVAPI_EXPORT RETCODE SQLGetTypeInfo(HSTMT hstmt, SWORD fSqlType);

#ifdef __cplusplus
}
#endif

#endif /* QVAPI_H */
