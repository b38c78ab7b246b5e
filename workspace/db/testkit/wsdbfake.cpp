// The scripted utility library and the recording message sink.
#include "workspace/db/testkit/wsdbfake.h"

#include <cstdio>
#include <cstring>
#include <fstream>

// Answers library calls from a queue of prepared statements instead of a database. OpenSQL and
// ExecSQL each take the front entry; OpenSQL moves it into a heap-held Cursor whose embedded
// SqlCursor becomes the caller's handle, and a map keyed by that handle's address leads later
// calls back to it. Parameters, repeats and rows advance by separate counters until CloseSQL
// destroys the cursor together with the texts its row pointers refer to. Calls are logged before
// their handle is looked up, so a rejected call is recorded too. The message sink likewise records
// first and then answers from its own queue.
struct ScriptedDb::Cursor {
    SqlCursor sc{};
    FakeStatement st;
    std::size_t nextRow = 0, nextParam = 0, nextRepeat = 0;
    std::vector<ColumnInfo> columns;
    std::vector<std::string> texts;
    std::vector<char*> values;
};

ScriptedDb::ScriptedDb() {
    std::snprintf(db_.name, sizeof db_.name, "%s", "ochrel");
    std::snprintf(db_.user, sizeof db_.user, "%s", "SYSADM");
    // Any non-null handle: the fake never follows it.
    db_.connection = reinterpret_cast<HDBC>(&db_);
}

// Defined here because destroying the map's unique_ptrs needs the complete Cursor, which the
// header only declares.
ScriptedDb::~ScriptedDb() = default;

// The session points at this object and its db_, so the fake must outlive it.
DbSession ScriptedDb::Session(MessageSink* sink, std::string tempPath) {
    DbSession s;
    s.lib = this;
    s.db = &db_;
    s.sink = sink;
    s.tempPath = std::move(tempPath);
    return s;
}

std::vector<std::string> ScriptedDb::Sent() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l != "GetRowData" && l != "CloseSQL") out.push_back(l);
    return out;
}

// An exhausted script is no error: the statement then has no rows and the default answer. open is
// set on every return, which lets both callers dereference it unchecked.
FakeStatement ScriptedDb::Next(const char* text, bool prepared) {
    FakeStatement st;
    if (!script.empty()) {
        st = std::move(script.front());
        script.pop_front();
    }
    if (!st.open) st.open = prepared && std::strchr(text, '?') != nullptr ? kDbNeedData : 0;
    return st;
}

// Counts per object, so ids are repeatable: the first is 0xA0 + 1, written as 00000000000000A1.
std::string ScriptedDb::NewOid() {
    char text[32];
    std::snprintf(text, sizeof text, "%016X", 0xA0 + ++oids_);
    return text;
}

ScriptedDb::Cursor* ScriptedDb::Find(SqlCursor* c) {
    auto it = cursors_.find(c);
    return it == cursors_.end() ? nullptr : it->second.get();
}

// Value and file parameters share this counter, so st.params lists both kinds in the order of the
// calls.
RETCODE ScriptedDb::ParamAnswer(Cursor* c) {
    const std::size_t i = c->nextParam++;
    return i < c->st.params.size() ? c->st.params[i] : 0;
}

RETCODE ScriptedDb::CreateDB(const char* name, HENV*, HDBC*) {
    log.push_back(std::string("CreateDB ") + name);
    return 0;
}

RETCODE ScriptedDb::ConnectDB(const char* name, const char*, const char*, HENV*, HDBC*) {
    log.push_back(std::string("ConnectDB ") + name);
    return 0;
}

RETCODE ScriptedDb::DisconnectDB(HENV*, HDBC*) {
    log.push_back("DisconnectDB");
    return 0;
}

RETCODE ScriptedDb::TerminateDB(HENV*, HDBC*) {
    log.push_back("TerminateDB");
    return terminate;
}

RETCODE ScriptedDb::OpenSQL(HDBC, const char* text, SqlCursor** cursor) {
    log.push_back(std::string("OpenSQL ") + text);
    FakeStatement st = Next(text, true);
    const RETCODE rc = *st.open;
    *cursor = nullptr;
    // The script entry is used up even here; the caller keeps a null cursor and has nothing to
    // close.
    if (!DbParamOk(rc)) return rc;
    auto c = std::make_unique<Cursor>();
    // Starts at 1 because GetRowData reads columns[0] even when no row exists. Rows of 2 and 3
    // values give 3 columns.
    std::size_t width = 1;
    for (const DbRow& r : st.rows) width = r.size() > width ? r.size() : width;
    c->columns.resize(width);
    c->sc.columnCount = static_cast<SWORD>(width);
    c->sc.columns = c->columns.data();
    c->st = std::move(st);
    *cursor = &c->sc;
    // Only the unique_ptr moves; the Cursor stays at its address, so the handle already given out
    // remains valid.
    cursors_[&c->sc] = std::move(c);
    return rc;
}

RETCODE ScriptedDb::ExecSQL(HDBC, const char* text, char* oid) {
    log.push_back(std::string("ExecSQL ") + text);
    FakeStatement st = Next(text, false);
    const RETCODE rc = *st.open;
    if (DbOk(rc) && oid != nullptr) {
        const std::string o = st.oid.empty() ? NewOid() : st.oid;
        std::snprintf(oid, QVUT_OID_TEXT_SIZE, "%s", o.c_str());
    }
    return rc;
}

RETCODE ScriptedDb::GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR) {
    log.push_back("GetRowData");
    *count = 0;
    Cursor* c = Find(cursor);
    if (c == nullptr) return -2;
    // nextRow stays put here, so further fetches keep answering fetchEnd with a count of 0.
    if (c->nextRow >= c->st.rows.size()) return c->st.fetchEnd;
    const DbRow& row = c->st.rows[c->nextRow++];
    c->texts.assign(row.begin(), row.end());
    for (std::string& t : c->texts)
        if (t == kFakeNull) t = "<BLOB>:NULL";
    ColumnInfo& first = c->columns[0];
    // The caller asks for a file with precision -1 and a path in targetFile. The file gets the
    // untranslated row[0], and the path is returned as the value; for a NULL no file is written
    // and targetFile itself takes the null text.
    if (!row.empty() && first.precision == -1 && first.targetFile[0] != '\0') {
        if (row[0] == kFakeNull) {
            std::snprintf(first.targetFile, sizeof first.targetFile, "%s", "<BLOB>:NULL");
        } else {
            std::ofstream out(first.targetFile, std::ios::binary | std::ios::trunc);
            if (!out) return -1;
            out << row[0];
        }
        c->texts[0] = first.targetFile;
    }
    // Collected last, since assigning texts[0] may move that string's buffer. The pointers hold
    // until this cursor's next fetch or its close.
    c->values.clear();
    for (std::string& t : c->texts) c->values.push_back(t.data());
    *count = static_cast<SWORD>(c->values.size());
    *values = c->values.data();
    return 0;
}

RETCODE ScriptedDb::CloseSQL(SqlCursor** cursor) {
    log.push_back("CloseSQL");
    if (cursor == nullptr || *cursor == nullptr) return 0;
    cursors_.erase(*cursor);
    *cursor = nullptr;
    return 0;
}

RETCODE ScriptedDb::SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) {
    // value is read as NUL-terminated text; length only tells NULL apart, and then value is not
    // touched.
    log.push_back(length == SQL_NULL_DATA ? std::string("null") : "text " + std::string(static_cast<const char*>(value)));
    Cursor* c = Find(cursor);
    return c != nullptr ? ParamAnswer(c) : -2;
}

RETCODE ScriptedDb::SetParamFromFile(SqlCursor* cursor, const char* path) {
    log.push_back(std::string("file ") + path);
    Cursor* c = Find(cursor);
    if (c == nullptr) return -2;
    // Opening only checks that the file is readable. A failure answers -1 without using up an
    // entry of st.params.
    if (std::FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
        return ParamAnswer(c);
    }
    return -1;
}

RETCODE ScriptedDb::SetParamEnd(SqlCursor* cursor, char* oid) {
    log.push_back("SetParamEnd");
    Cursor* c = Find(cursor);
    if (c == nullptr) return -2;
    if (DbOk(c->st.end) && oid != nullptr) {
        const std::string o = c->st.oid.empty() ? NewOid() : c->st.oid;
        std::snprintf(oid, QVUT_OID_TEXT_SIZE, "%s", o.c_str());
    }
    return c->st.end;
}

RETCODE ScriptedDb::RepeatSQL(SqlCursor* cursor) {
    log.push_back("RepeatSQL");
    Cursor* c = Find(cursor);
    if (c == nullptr) return -2;
    // The new round reads st.params from the start again, while nextRepeat and nextRow carry on.
    // With repeats {0} the first call answers 0 and later ones kDbNeedData.
    c->nextParam = 0;
    const std::size_t i = c->nextRepeat++;
    return i < c->st.repeats.size() ? c->st.repeats[i] : kDbNeedData;
}

RETCODE ScriptedDb::MdbConnectDB(OpenDatabase** db, const char* name, const char*, const char*, HENV*) {
    log.push_back(std::string("MdbConnectDB ") + name);
    *db = &db_;
    return 0;
}

RETCODE ScriptedDb::MdbDisconnectDB(OpenDatabase*, HENV*) {
    log.push_back("MdbDisconnectDB");
    return 0;
}

RETCODE ScriptedDb::SQLFreeEnv(HENV) {
    log.push_back("SQLFreeEnv");
    return 0;
}

MessageAnswer RecordingSink::Show(int id, const std::string& text, MessageButtons buttons) {
    shown.push_back({id, text, buttons});
    // A queued answer is returned whatever the buttons are.
    if (!answers.empty()) {
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

std::vector<std::string> RecordingSink::Texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) out.push_back(s.text);
    return out;
}
