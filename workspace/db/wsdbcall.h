// The one call pattern of every table routine: open a cursor on the
// statement, hand over the parameters in the order of the question marks
// (a text, NULL or a whole file), finish the execution, fetch the rows,
// close on every path. Answers 0 and 1 are success, 99 asks for
// parameters, 100 ends the rows, anything else is a failure; the routines
// report failures through the message sink and answer false, never raise.
//
// Values reach SQL only as parameters. The one exception is a stored
// file-object path that a new row names to share the file (SqlQuote).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/db/wsdblib.h"
#include "workspace/db/wsmsg.h"

// The program's open-database entry (what MdbConnectDB made).
using DbHandle = OpenDatabase*;

// What every routine of the data layer takes: the bound library, the
// program's DbHandle, where messages go, and the temporary directory that
// long texts pass through.
struct DbSession {
    DbLibrary* lib = nullptr;
    DbHandle db = nullptr;
    MessageSink* sink = nullptr;
    // TempPath: a private directory of the program (a "/" is added when
    // it does not end in one). A long
    // text goes through the file TempPath followed by a row's OID, which
    // must fit the utility library's 80-byte target-file field: TempPath
    // may have at most kTempPathMax characters.
    std::string tempPath;

    HDBC connection() const { return db != nullptr ? db->connection : nullptr; }
};

// The longest TempPath: it, 16 OID digits and the NUL fill the field.
constexpr std::size_t kTempPathMax = QVUT_FILE_NAME_SIZE - 17;

// Result rule of the utility library.
constexpr RETCODE kDbNeedData = 99;
constexpr RETCODE kDbNoData = 100;
inline bool DbOk(RETCODE rc) { return rc == 0 || rc == 1; }
// An answer a parameter may give: success, or "more parameters wanted".
inline bool DbParamOk(RETCODE rc) { return DbOk(rc) || rc == kDbNeedData; }

// One parameter value.
struct DbParam {
    enum class Kind { Text, Null, File };
    Kind kind = Kind::Null;
    std::string value;  // the text, or the file's path

    static DbParam Text(std::string text) { return {Kind::Text, std::move(text)}; }
    static DbParam Null() { return {Kind::Null, {}}; }
    static DbParam File(std::string path) { return {Kind::File, std::move(path)}; }
    // Whole numbers as their decimal text, floating-point values with up to
    // 15 significant digits ("%.15g").
    static DbParam Int(long long v) { return Text(std::to_string(v)); }
    static DbParam Real(double v);
};

using DbRow = std::vector<std::string>;

// One cursor through the call pattern. The destructor closes it, so every
// path of a routine closes (the library commits there).
class DbCall {
public:
    explicit DbCall(DbSession& session) : s_(session) {}
    ~DbCall() { Close(); }
    DbCall(const DbCall&) = delete;
    DbCall& operator=(const DbCall&) = delete;

    // OpenSQL on the session's connection; the text goes whole. -1 without
    // a library or a connection.
    RETCODE Open(std::string_view text);
    // One SetParamValue (text: length -3; NULL: an empty text, length -1) or
    // SetParamFromFile.
    RETCODE Param(const DbParam& p);
    // The parameters in order; stops at the first answer outside 0, 1 and
    // 99, so that no later value lands in the wrong parameter, and answers
    // it; else the last answer (0 for none).
    RETCODE Params(std::initializer_list<DbParam> params);
    RETCODE Params(const std::vector<DbParam>& params);
    // SetParamEnd; with oid, the new row's OID text (upper case).
    RETCODE End(std::string* oid = nullptr);
    // RepeatSQL: a fresh execution of the prepared statement.
    RETCODE Repeat();
    // Has the next fetch write the first column's long value into path
    // (precision -1 and the target-file field). False, and nothing marked,
    // when there is no cursor or the path does not fit the field.
    bool FetchIntoFile(const std::string& path);
    // GetRowData with conversion; the row's texts into *row when given.
    RETCODE Fetch(DbRow* row = nullptr);
    // CloseSQL; 0 when nothing is open.
    RETCODE Close();

    bool IsOpen() const { return cursor_ != nullptr; }
    SqlCursor* cursor() const { return cursor_; }

private:
    DbSession& s_;
    SqlCursor* cursor_ = nullptr;
};

// ExecSQL on the session's connection (statements that need no cursor);
// with oid, the row's OID text (upper case). -1 without a connection.
RETCODE DbExec(DbSession& s, std::string_view text, std::string* oid = nullptr);

// Shows catalogue message id followed by suffix on the session's sink.
void DbReport(DbSession& s, int id, std::string_view suffix = {});

// A statement with parameters and no rows, judged at the end: the answer of
// OpenSQL is not examined, SetParamEnd (or a failing parameter) decides.
// On failure reports msgId + suffix and answers false; with oid, the
// written row's OID.
bool DbRunJudged(DbSession& s, std::string_view text, const std::vector<DbParam>& params, int msgId,
                 std::string_view suffix, std::string* oid = nullptr);
// The same with a strict open: OpenSQL must answer 99, else msgId + suffix
// is reported at once.
bool DbRunStrict(DbSession& s, std::string_view text, const std::vector<DbParam>& params, int msgId,
                 std::string_view suffix, std::string* oid = nullptr);

// A value text read as a whole decimal number (blanks around it allowed),
// or as a floating-point number; false, and *out unchanged, for anything
// else (an empty text included).
bool DbTextToInt(std::string_view text, std::int32_t* out);
bool DbTextToReal(std::string_view text, double* out);

// text as an SQL string literal: in single quotes, every single quote
// doubled. The only way a value enters a statement's text.
std::string SqlQuote(std::string_view text);

// An OID text as the layer hands it out: upper case, so that the OID a
// select returns (lower-case hexadecimal) equals the one SetParamEnd wrote.
std::string NormalizeOid(std::string_view oid);

// The file TempPath followed by the OID, or empty when the name would not
// fit the target-file field.
std::string TempFileOf(const DbSession& s, std::string_view oid);
