// The scripted client of the unit tests (see dbfake.h).
#include "dbutil/dbfake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

// A function-local static, built on first use, serves the whole process. Every fake call and every
// test works on this one object, so a script or row left by one test reaches the next unless
// reset() runs in between.
State& state() {
    static State s;
    return s;
}

// The assignment replaces scripts, log, rows and live counters together but keeps the object, so a
// reference obtained from state() stays valid. The position in the handle pool lies outside State
// and runs on.
void reset() { state() = State(); }

bool called(const std::string& prefix) { return countCalls(prefix) > 0; }

// rfind from position 0 can match only at the start of a line. "SQLExec" therefore counts both
// SQLExecute and SQLExecDirect, and an empty prefix counts the whole log.
int countCalls(const std::string& prefix) {
    return static_cast<int>(std::count_if(state().log.begin(), state().log.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

}  // namespace fake

namespace {

using fake::state;

// The scripted answer of a call, or 0; true when the call should do its work.
bool script(const char* name, RETCODE* rc) {
    // An unscripted name gets an empty queue here, which means plain success. The key must equal
    // the name exactly, or the script is never used.
    auto& q = state().results[name];
    *rc = SQL_SUCCESS;
    if (!q.empty()) {
        *rc = q.front();
        // Each answer serves one call: after a queue of SQL_ERROR alone, the first call fails and
        // the following ones succeed.
        q.pop_front();
    }
    return *rc == SQL_SUCCESS || *rc == SQL_SUCCESS_WITH_INFO || *rc == SQL_NEED_DATA;
}

void log(const std::string& line) { state().log.push_back(line); }

// Handles are distinct addresses that need no freeing, so that a test whose
// scripted drop fails leaves nothing behind.
void* newHandle() {
    // Only the addresses matter. The index wraps, so handle 16385 equals the first one again; no
    // handle is null.
    static int pool[1 << 14];
    static std::size_t next = 0;
    return &pool[next++ % (sizeof pool / sizeof pool[0])];
}

// A std::string must not be built from a null pointer, so null gets a text of its own.
std::string str(const UCHAR* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : "(null)"; }

// A statement with parameters waits for their data after its execution.
RETCODE execute(RETCODE rc) {
    // Only a plain success turns into the wait. A scripted SQL_SUCCESS_WITH_INFO or SQL_NEED_DATA
    // is returned as it stands and leaves pending alone.
    if (rc == SQL_SUCCESS && !state().params.empty()) {
        // 0 means that data is awaited but no parameter has been asked for yet; the first
        // SQLParamData makes it 1.
        state().pending = 0;
        return SQL_NEED_DATA;
    }
    // One before the first row, so that the next SQLFetch lands on row 0.
    state().row = -1;
    return rc;
}

}  // namespace

extern "C" {

RETCODE SQLAllocEnv(HENV* phenv) {
    RETCODE rc;
    log("SQLAllocEnv");
    // Logging comes before the script, here and in the calls below, so a call scripted to fail is
    // still recorded while its output and the live counter stay untouched.
    if (!script("SQLAllocEnv", &rc)) return rc;
    *phenv = newHandle();
    ++state().liveEnvs;
    return rc;
}

RETCODE SQLFreeEnv(HENV) {
    RETCODE rc;
    log("SQLFreeEnv");
    if (!script("SQLFreeEnv", &rc)) return rc;
    // The count covers the connections of all environments, and only SQLFreeConnect lowers it;
    // SQLDisconnect does not.
    if (state().liveConnections > 0) return SQL_ERROR;  // still holds a connection
    --state().liveEnvs;
    return rc;
}

RETCODE SQLAllocConnect(HENV, HDBC* phdbc) {
    RETCODE rc;
    log("SQLAllocConnect");
    if (!script("SQLAllocConnect", &rc)) return rc;
    *phdbc = newHandle();
    ++state().liveConnections;
    return rc;
}

RETCODE SQLFreeConnect(HDBC) {
    RETCODE rc;
    log("SQLFreeConnect");
    // A scripted failure leaves the count up, so the handle still counts as live and keeps
    // SQLFreeEnv from succeeding.
    if (!script("SQLFreeConnect", &rc)) return rc;
    --state().liveConnections;
    return rc;
}

RETCODE SQLConnect(HDBC, UCHAR* dsn, SWORD, UCHAR* uid, SWORD, UCHAR*, SWORD) {
    RETCODE rc;
    log("SQLConnect(" + str(dsn) + "," + str(uid) + ")");
    // The returned bool is not needed, as there is no work to skip; the scripted code itself is
    // the answer.
    script("SQLConnect", &rc);
    return rc;
}

RETCODE SQLDisconnect(HDBC) {
    RETCODE rc;
    log("SQLDisconnect");
    script("SQLDisconnect", &rc);
    return rc;
}

RETCODE SQLError(HENV henv, HDBC hdbc, HSTMT hstmt, UCHAR* state_, SDWORD* native, UCHAR* msg, SWORD max,
                 SWORD* len) {
    // Shows which handles were given: a null environment with a connection and a statement is
    // logged as "SQLError(0DS)".
    std::string who = std::string(henv ? "E" : "0") + (hdbc ? "D" : "0") + (hstmt ? "S" : "0");
    log("SQLError(" + who + ")");
    auto& s = state();
    // The answer comes from errorResult, not from the queues, and is not used up: each call
    // repeats it until the test changes it.
    if (s.errorResult != SQL_SUCCESS && s.errorResult != SQL_SUCCESS_WITH_INFO) return s.errorResult;
    // Five characters of state and the terminator.
    std::snprintf(reinterpret_cast<char*>(state_), 6, "%s", s.sqlState.c_str());
    *native = s.native;
    std::snprintf(reinterpret_cast<char*>(msg), static_cast<std::size_t>(max), "%s", s.message.c_str());
    // The full length, even when the text was cut: "fake failure" with max 5 gives "fake" and
    // length 12.
    if (len != nullptr) *len = static_cast<SWORD>(s.message.size());
    return s.errorResult;
}

RETCODE SQLSetConnectOption(HDBC, UWORD opt, UPTRWORD value) {
    RETCODE rc;
    log("SQLSetConnectOption(" + std::to_string(opt) + "," + std::to_string(value) + ")");
    if (!script("SQLSetConnectOption", &rc)) return rc;
    // Stored by option number alone, so all connections share the value.
    state().connectOptions[opt] = static_cast<SDWORD>(value);
    return rc;
}

RETCODE SQLGetConnectOption(HDBC, UWORD opt, PTR value) {
    RETCODE rc;
    log("SQLGetConnectOption(" + std::to_string(opt) + ")");
    if (!script("SQLGetConnectOption", &rc)) return rc;
    auto& s = state();
    // connectReads wins, which lets a test make a read differ from what was set. An option in
    // neither map reads as 0.
    SDWORD v = s.connectReads.count(opt) != 0 ? s.connectReads[opt] : s.connectOptions[opt];
    std::memcpy(value, &v, sizeof v);
    return rc;
}

RETCODE SQLAllocStmt(HDBC, HSTMT* phstmt) {
    RETCODE rc;
    log("SQLAllocStmt");
    if (!script("SQLAllocStmt", &rc)) return rc;
    *phstmt = newHandle();
    ++state().liveStatements;
    return rc;
}

RETCODE SQLFreeStmt(HSTMT, UWORD option) {
    RETCODE rc;
    log("SQLFreeStmt(" + std::to_string(option) + ")");
    // Every option other than SQL_DROP shares the script key "SQLFreeStmt(0)", while the log shows
    // the real number.
    if (!script(option == SQL_DROP ? "SQLFreeStmt(1)" : "SQLFreeStmt(0)", &rc)) return rc;
    if (option == SQL_DROP) {
        --state().liveStatements;
    }
    return rc;
}

RETCODE SQLCancel(HSTMT) {
    RETCODE rc;
    log("SQLCancel");
    script("SQLCancel", &rc);
    // Ends the wait for parameter data; SQLParamData then answers SQL_ERROR until another
    // execution starts a wait.
    state().pending = -1;
    return rc;
}

RETCODE SQLPrepare(HSTMT, UCHAR* text, SDWORD) {
    RETCODE rc;
    log("SQLPrepare(" + str(text) + ")");
    script("SQLPrepare", &rc);
    return rc;
}

RETCODE SQLExecute(HSTMT) {
    RETCODE rc;
    log("SQLExecute");
    if (!script("SQLExecute", &rc)) return rc;
    return execute(rc);
}

RETCODE SQLExecDirect(HSTMT, UCHAR* text, SDWORD) {
    RETCODE rc;
    log("SQLExecDirect(" + str(text) + ")");
    if (!script("SQLExecDirect", &rc)) return rc;
    // Does not go through execute(), so scripted parameters never make a direct statement wait for
    // data.
    state().row = -1;
    return rc;
}

RETCODE SQLNumParams(HSTMT, SWORD* n) {
    RETCODE rc;
    log("SQLNumParams");
    if (!script("SQLNumParams", &rc)) return rc;
    *n = static_cast<SWORD>(state().params.size());
    return rc;
}

RETCODE SQLDescribeParam(HSTMT, UWORD i, SWORD* type, UDWORD* precision, SWORD* scale, SWORD* nullable) {
    RETCODE rc;
    log("SQLDescribeParam(" + std::to_string(i) + ")");
    if (!script("SQLDescribeParam", &rc)) return rc;
    // Parameters count from 1. A number of 0 or past the end raises std::out_of_range instead of
    // reading outside the vector.
    const fake::Column& p = state().params.at(i - 1);
    *type = p.type;
    *precision = p.precision;
    *scale = p.scale;
    *nullable = 1;
    return rc;
}

RETCODE SQLSetParam(HSTMT, UWORD i, SWORD cType, SWORD sqlType, UDWORD precision, SWORD, PTR value, SDWORD* ind) {
    RETCODE rc;
    // The indicator is read now, so the log holds its value at the time of binding. The scale is
    // not logged.
    log("SQLSetParam(" + std::to_string(i) + "," + std::to_string(cType) + "," + std::to_string(sqlType) + "," +
        std::to_string(precision) + "," + (value == nullptr ? "null" : "value") + "," +
        (ind != nullptr ? std::to_string(*ind) : "null") + ")");
    script("SQLSetParam", &rc);
    return rc;
}

RETCODE SQLNumResultCols(HSTMT, SWORD* n) {
    RETCODE rc;
    log("SQLNumResultCols");
    if (!script("SQLNumResultCols", &rc)) return rc;
    *n = static_cast<SWORD>(state().columns.size());
    return rc;
}

RETCODE SQLDescribeCol(HSTMT, UWORD i, UCHAR* name, SWORD max, SWORD* len, SWORD* type, UDWORD* precision,
                       SWORD* scale, SWORD* nullable) {
    RETCODE rc;
    log("SQLDescribeCol(" + std::to_string(i) + ")");
    if (!script("SQLDescribeCol", &rc)) return rc;
    const fake::Column& c = state().columns.at(i - 1);
    std::snprintf(reinterpret_cast<char*>(name), static_cast<std::size_t>(max), "%s", c.name.c_str());
    *len = static_cast<SWORD>(c.name.size());
    *type = c.type;
    *precision = c.precision;
    *scale = c.scale;
    *nullable = 1;
    return rc;
}

RETCODE SQLFetch(HSTMT) {
    RETCODE rc;
    log("SQLFetch");
    if (!script("SQLFetch", &rc)) return rc;
    auto& s = state();
    // At the end row stays on the last row, so further fetches give the same answer. With two rows
    // it goes from -1 to 0 to 1, and the third fetch finds no data.
    if (s.row + 1 >= static_cast<int>(s.rows.size())) return SQL_NO_DATA_FOUND;
    ++s.row;
    // Piecewise reading starts again at byte 0 of every column in the new row.
    s.offsets.assign(s.columns.size(), 0);
    return rc;
}

RETCODE SQLGetData(HSTMT, UWORD icol, SWORD cType, PTR out, SDWORD max, SDWORD* ind) {
    RETCODE rc;
    log("SQLGetData(" + std::to_string(icol) + "," + std::to_string(cType) + "," + std::to_string(max) + ")");
    if (!script("SQLGetData", &rc)) return rc;
    auto& s = state();
    if (s.row < 0 || s.row >= static_cast<int>(s.rows.size())) return SQL_ERROR;  // no current row
    if (icol < 1 || icol > s.rows[s.row].size()) return SQL_ERROR;               // no such column
    const fake::Value& v = s.rows[s.row][icol - 1];
    if (!v) {
        *ind = SQL_NULL_DATA;
        return rc;
    }
    // Numbers are converted from the stored text and ignore the offsets, so reading one twice
    // gives the same value.
    if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE) {
        double d = std::strtod(v->c_str(), nullptr);
        if (cType == SQL_C_FLOAT) {
            float f = static_cast<float>(d);
            std::memcpy(out, &f, sizeof f);
        } else {
            std::memcpy(out, &d, sizeof d);
        }
        *ind = cType == SQL_C_FLOAT ? 4 : 8;
        return rc;
    }
    // A reference, so that the advance below is still there at the next call for this column.
    std::size_t& off = s.offsets.at(icol - 1);
    const std::size_t remaining = v->size() - off;
    // The test of off keeps an empty value readable: it has nothing remaining either, but answers
    // success with length 0.
    if (off > 0 && remaining == 0) return SQL_NO_DATA_FOUND;
    // Text gives up one byte to the terminator: max 5 takes 4 characters, but 5 bytes of binary
    // data.
    const std::size_t room = cType == SQL_C_CHAR ? (max > 0 ? static_cast<std::size_t>(max) - 1 : 0)
                                                 : static_cast<std::size_t>(std::max<SDWORD>(max, 0));
    const std::size_t n = std::min(remaining, room);
    // With max 0 nothing is written, not even a terminator, so a caller can ask for the length
    // alone.
    if (max > 0) {
        std::memcpy(out, v->data() + off, n);
        if (cType == SQL_C_CHAR) static_cast<char*>(out)[n] = '\0';
        off += n;
    }
    *ind = static_cast<SDWORD>(remaining);
    // The indicator holds the length before this piece. "abcdef" read as text with max 5 gives
    // "abcd" and 6 with SQL_SUCCESS_WITH_INFO, then "ef" and 2, then SQL_NO_DATA_FOUND.
    return n < remaining ? SQL_SUCCESS_WITH_INFO : rc;
}

RETCODE SQLParamData(HSTMT, PTR* token) {
    RETCODE rc;
    log("SQLParamData");
    if (!script("SQLParamData", &rc)) return rc;
    auto& s = state();
    if (s.pending < 0) return SQL_ERROR;  // no execution awaits data
    *token = nullptr;
    // With two parameters, two calls ask for data and raise pending to 1 and 2; the third ends the
    // exchange.
    if (s.pending < static_cast<int>(s.params.size())) {
        ++s.pending;
        return SQL_NEED_DATA;
    }
    s.pending = -1;
    return rc;
}

RETCODE SQLPutData(HSTMT, PTR value, SDWORD len) {
    RETCODE rc;
    log("SQLPutData(" + std::to_string(len) + ")");
    if (!script("SQLPutData", &rc)) return rc;
    auto& s = state();
    // pending is now the number of the parameter being fed, from 1. Data sent in several pieces
    // gives several entries with the same number.
    std::string head = std::to_string(s.pending) + ":";
    // SQL_NULL_DATA and SQL_NTS are negative themselves, so both must be tested before the general
    // refusal of negative lengths.
    if (len == SQL_NULL_DATA) {
        s.puts.push_back(head + "NULL");
    } else if (len == SQL_NTS) {
        s.puts.push_back(head + static_cast<const char*>(value));
    } else if (len < 0) {
        return SQL_ERROR;
    } else {
        // Built with its length, so zero bytes within the data are kept.
        s.puts.push_back(head + std::string(static_cast<const char*>(value), static_cast<std::size_t>(len)));
    }
    return rc;
}

RETCODE SQLGetStmtOption(HSTMT, UWORD opt, PTR value) {
    RETCODE rc;
    log("SQLGetStmtOption(" + std::to_string(opt) + ")");
    if (!script("SQLGetStmtOption", &rc)) return rc;
    // The same 8 bytes answer every option number, so value needs room for 8.
    std::memcpy(value, state().oid, sizeof state().oid);
    return rc;
}

}  // extern "C"
