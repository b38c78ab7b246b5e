// Stand-ins for the tests of the data layer and the layers above it: a
// scripted utility library that records every call, and a message sink
// that records every message.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsdblib.h"
#include "workspace/db/wsmsg.h"

// A value of a fetched long column that reads as NULL.
inline const std::string kFakeNull = "\x01NULL";

// What the calls on one statement answer: one entry per OpenSQL or ExecSQL,
// taken in order.
struct FakeStatement {
    // OpenSQL or ExecSQL; unset: 99 for an OpenSQL whose text holds "?",
    // else 0.
    std::optional<RETCODE> open{};
    // The parameter calls in order; missing entries answer 0.
    std::vector<RETCODE> params{};
    RETCODE end = 0;      // SetParamEnd
    std::string oid{};    // written by SetParamEnd and ExecSQL; unset: a new one
    std::vector<RETCODE> repeats{};  // RepeatSQL in order; missing entries answer 99
    std::vector<DbRow> rows{};     // the fetched rows
    RETCODE fetchEnd = kDbNoData;  // the fetch after the last row
};

// The fourteen calls, ConnectDB and SQLFreeEnv, scripted. Every call
// appends a line to log: "OpenSQL <text>", "ExecSQL <text>", "text <value>",
// "null", "file <path>", "SetParamEnd", "RepeatSQL", "GetRowData",
// "CloseSQL", "MdbConnectDB <name>", "MdbDisconnectDB", "CreateDB <name>",
// "ConnectDB <name>", "DisconnectDB", "TerminateDB", "SQLFreeEnv";
// TerminateDB answers terminate. A fetch whose first column is marked for a
// file writes that row's first value into the file.
class ScriptedDb final : public DbLibrary {
public:
    ScriptedDb();
    ~ScriptedDb() override;

    std::deque<FakeStatement> script;
    std::vector<std::string> log;
    SDWORD errCode = 0;
    RETCODE terminate = 0;
    std::string errMsg;

    // A session on the fake's own open database "ochrel".
    DbSession Session(MessageSink* sink, std::string tempPath = {});
    // The log without fetches and closes: what was sent.
    std::vector<std::string> Sent() const;
    // Cursors opened and not closed.
    int OpenCursors() const { return static_cast<int>(cursors_.size()); }

    RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc) override;
    RETCODE TerminateDB(HENV* henv, HDBC* hdbc) override;
    RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv, HDBC* hdbc) override;
    RETCODE DisconnectDB(HENV* henv, HDBC* hdbc) override;
    RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor) override;
    RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid) override;
    RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) override;
    RETCODE CloseSQL(SqlCursor** cursor) override;
    SDWORD GetErrCode() override { return errCode; }
    const char* GetErrMsg() override { return errMsg.c_str(); }
    RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) override;
    RETCODE SetParamEnd(SqlCursor* cursor, char* oid) override;
    RETCODE SetParamFromFile(SqlCursor* cursor, const char* path) override;
    RETCODE RepeatSQL(SqlCursor* cursor) override;
    RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user, const char* password,
                         HENV* henv) override;
    RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv) override;
    RETCODE SQLFreeEnv(HENV henv) override;

private:
    struct Cursor;
    FakeStatement Next(const char* text, bool prepared);
    std::string NewOid();
    Cursor* Find(SqlCursor* c);
    RETCODE ParamAnswer(Cursor* c);

    OpenDatabase db_{};
    int oids_ = 0;
    std::map<SqlCursor*, std::unique_ptr<Cursor>> cursors_;
};

// Passes every call on to another library (the real one) and keeps the
// statements sent: "OpenSQL <text>" and "ExecSQL <text>".
class StatementLog final : public DbLibrary {
public:
    explicit StatementLog(DbLibrary& inner) : inner_(inner) {}
    std::vector<std::string> statements;

    RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc) override { return inner_.CreateDB(name, henv, hdbc); }
    RETCODE TerminateDB(HENV* henv, HDBC* hdbc) override { return inner_.TerminateDB(henv, hdbc); }
    RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv, HDBC* hdbc) override {
        return inner_.ConnectDB(name, user, password, henv, hdbc);
    }
    RETCODE DisconnectDB(HENV* henv, HDBC* hdbc) override { return inner_.DisconnectDB(henv, hdbc); }
    RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor) override {
        statements.push_back(std::string("OpenSQL ") + text);
        return inner_.OpenSQL(hdbc, text, cursor);
    }
    RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid) override {
        statements.push_back(std::string("ExecSQL ") + text);
        return inner_.ExecSQL(hdbc, text, oid);
    }
    RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) override {
        return inner_.GetRowData(cursor, count, values, convert);
    }
    RETCODE CloseSQL(SqlCursor** cursor) override { return inner_.CloseSQL(cursor); }
    SDWORD GetErrCode() override { return inner_.GetErrCode(); }
    const char* GetErrMsg() override { return inner_.GetErrMsg(); }
    RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) override {
        return inner_.SetParamValue(cursor, value, length);
    }
    RETCODE SetParamEnd(SqlCursor* cursor, char* oid) override { return inner_.SetParamEnd(cursor, oid); }
    RETCODE SetParamFromFile(SqlCursor* cursor, const char* path) override {
        return inner_.SetParamFromFile(cursor, path);
    }
    RETCODE RepeatSQL(SqlCursor* cursor) override { return inner_.RepeatSQL(cursor); }
    RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user, const char* password,
                         HENV* henv) override {
        return inner_.MdbConnectDB(db, name, user, password, henv);
    }
    RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv) override { return inner_.MdbDisconnectDB(db, henv); }
    RETCODE SQLFreeEnv(HENV henv) override { return inner_.SQLFreeEnv(henv); }

private:
    DbLibrary& inner_;
};

// Records every message and answers from a queue (OK, or Yes for a
// question, when it is empty).
class RecordingSink final : public MessageSink {
public:
    struct Shown {
        int id;
        std::string text;
        MessageButtons buttons;
    };
    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;

    MessageAnswer Show(int id, const std::string& text, MessageButtons buttons) override;
    // The texts shown, in order.
    std::vector<std::string> Texts() const;
};
