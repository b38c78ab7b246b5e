// The call pattern over the bound utility library.
#include "workspace/db/wsdbcall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps the utility library's cursor calls in one sequence: Open, a Param for each question mark,
// End, Fetch until the answer is no longer a success, then Close. DbCall keeps the cursor between
// these steps, and the steps that need one answer -1 without reaching the library when there is
// none, so a failed Open may be followed by the others. DbRunJudged and DbRunStrict run the
// sequence for statements without rows and turn a bad answer into one message. The remaining
// functions convert texts on their way into and out of statements.
DbParam DbParam::Real(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return Text(text);
}

RETCODE DbCall::Open(std::string_view text) {
    // Closes the cursor of an earlier statement first: cursor_ is its only handle, and OpenSQL is
    // about to write to it.
    Close();
    if (s_.lib == nullptr || s_.connection() == nullptr) return -1;
    const std::string statement(text);
    return s_.lib->OpenSQL(s_.connection(), statement.c_str(), &cursor_);
}

RETCODE DbCall::Param(const DbParam& p) {
    if (cursor_ == nullptr) return -1;
    switch (p.kind) {
    case DbParam::Kind::Text:
        return s_.lib->SetParamValue(cursor_, p.value.c_str(), SQL_NTS);
    case DbParam::Kind::Null:
        return s_.lib->SetParamValue(cursor_, "", SQL_NULL_DATA);
    case DbParam::Kind::File:
        return s_.lib->SetParamFromFile(cursor_, p.value.c_str());
    }
    return -1;
}

RETCODE DbCall::Params(std::initializer_list<DbParam> params) {
    RETCODE rc = 0;
    for (const DbParam& p : params) {
        rc = Param(p);
        if (!DbParamOk(rc)) return rc;
    }
    return rc;
}

RETCODE DbCall::Params(const std::vector<DbParam>& params) {
    RETCODE rc = 0;
    for (const DbParam& p : params) {
        rc = Param(p);
        if (!DbParamOk(rc)) return rc;
    }
    return rc;
}

RETCODE DbCall::End(std::string* oid) {
    if (cursor_ == nullptr) return -1;
    // The library writes 16 digits and a NUL; one byte more keeps a
    // misbehaving writer inside the buffer.
    char text[QVUT_OID_TEXT_SIZE + 1] = {};
    const RETCODE rc = s_.lib->SetParamEnd(cursor_, oid != nullptr ? text : nullptr);
    // The buffer starts zeroed, so if the library writes nothing *oid becomes empty, also on
    // failure. strnlen keeps the view inside the buffer when no NUL is found.
    if (oid != nullptr) *oid = NormalizeOid(std::string_view(text, strnlen(text, QVUT_OID_TEXT_SIZE)));
    return rc;
}

RETCODE DbCall::Repeat() { return cursor_ != nullptr ? s_.lib->RepeatSQL(cursor_) : -1; }

bool DbCall::FetchIntoFile(const std::string& path) {
    if (cursor_ == nullptr || cursor_->columnCount < 1 || cursor_->columns == nullptr) return false;
    // The path and its NUL must both fit: with an 80-byte field, 79 characters pass and 80 are
    // refused.
    if (path.empty() || path.size() >= QVUT_FILE_NAME_SIZE) return false;
    ColumnInfo& c = cursor_->columns[0];
    c.precision = -1;
    std::memcpy(c.targetFile, path.c_str(), path.size() + 1);
    return true;
}

RETCODE DbCall::Fetch(DbRow* row) {
    // Cleared before anything can fail, so after the last row or an error the caller does not see
    // the previous row again.
    if (row != nullptr) row->clear();
    if (cursor_ == nullptr) return -1;
    SWORD count = 0;
    char** values = nullptr;
    const RETCODE rc = s_.lib->GetRowData(cursor_, &count, &values, 1);
    if (row != nullptr && DbOk(rc) && values != nullptr) {
        for (SWORD i = 0; i < count; ++i) row->emplace_back(values[i] != nullptr ? values[i] : "");
    }
    return rc;
}

RETCODE DbCall::Close() {
    if (cursor_ == nullptr) return 0;
    // CloseSQL clears the pointer whatever it answers.
    const RETCODE rc = s_.lib->CloseSQL(&cursor_);
    cursor_ = nullptr;
    return rc;
}

RETCODE DbExec(DbSession& s, std::string_view text, std::string* oid) {
    if (s.lib == nullptr || s.connection() == nullptr) return -1;
    const std::string statement(text);
    char buf[QVUT_OID_TEXT_SIZE + 1] = {};
    const RETCODE rc = s.lib->ExecSQL(s.connection(), statement.c_str(), oid != nullptr ? buf : nullptr);
    if (oid != nullptr) *oid = NormalizeOid(std::string_view(buf, strnlen(buf, QVUT_OID_TEXT_SIZE)));
    return rc;
}

void DbReport(DbSession& s, int id, std::string_view suffix) { ShowMessageId(s.sink, id, suffix); }

bool DbRunJudged(DbSession& s, std::string_view text, const std::vector<DbParam>& params, int msgId,
                 std::string_view suffix, std::string* oid) {
    DbCall c(s);
    c.Open(text);
    RETCODE rc = c.Params(params);
    // If the open left no cursor, the first Param answers -1, and with no parameters End does, so
    // the failure still arrives here.
    if (DbParamOk(rc)) rc = c.End(oid);
    if (DbOk(rc)) return true;
    // The destructor would close as well, but only after the message; this ends the cursor before
    // the sink runs.
    c.Close();
    DbReport(s, msgId, suffix);
    return false;
}

bool DbRunStrict(DbSession& s, std::string_view text, const std::vector<DbParam>& params, int msgId,
                 std::string_view suffix, std::string* oid) {
    DbCall c(s);
    RETCODE rc = c.Open(text);
    // An open that answers 0 is refused too and falls through to the report, so this suits only
    // statements that have parameters.
    if (rc == kDbNeedData) {
        rc = c.Params(params);
        if (DbParamOk(rc)) rc = c.End(oid);
        if (DbOk(rc)) return true;
    }
    c.Close();
    DbReport(s, msgId, suffix);
    return false;
}

namespace {

std::string_view Trimmed(std::string_view t) {
    const std::size_t b = t.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    // For " 12 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return t.substr(b, t.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool DbTextToInt(std::string_view text, std::int32_t* out) {
    const std::string t(Trimmed(text));
    if (t.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never resets it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // "12x" stops at the x and is refused; 2147483648 fits a long long but not 32 bits, so the
    // range test refuses it.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

bool DbTextToReal(std::string_view text, double* out) {
    const std::string t(Trimmed(text));
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno == ERANGE || *end != '\0') return false;
    *out = v;
    return true;
}

std::string SqlQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string NormalizeOid(std::string_view oid) {
    std::string out(oid);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string TempFileOf(const DbSession& s, std::string_view oid) {
    if (s.tempPath.empty() || oid.empty()) return {};
    std::string path = s.tempPath;
    if (path.back() != '/') path += '/';
    path.append(oid);
    // The same bound as in FetchIntoFile, so a name returned here also fits there.
    return path.size() < QVUT_FILE_NAME_SIZE ? path : std::string();
}
