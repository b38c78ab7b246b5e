// A scripted stand-in for the client API, linked into the library's unit
// tests in place of libqvapi32.so: it answers from a result set and a
// script of results per call, and records every call, so that the tests
// reach the failures a real client gives rarely (a failing SQLError, a
// commit refused at close, a full registry).
#pragma once
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/include/qvapi.h"

namespace fake {

struct Column {
    std::string name;
    SWORD type = SQL_CHAR;
    UDWORD precision = 10;
    SWORD scale = 0;
};

using Value = std::optional<std::string>;  // nullopt: NULL

struct State {
    // Results to answer, per call name, in order. A result in the success
    // set still does the call's work; any other answers alone.
    std::map<std::string, std::deque<RETCODE>> results;
    // Every call, as "SQLName(arguments)".
    std::vector<std::string> log;

    // What SQLError answers and reports.
    RETCODE errorResult = SQL_SUCCESS;
    std::string sqlState = "S1000";
    SDWORD native = 4711;
    std::string message = "fake failure";

    std::map<UWORD, SDWORD> connectOptions;  // read and written by the option calls
    std::map<UWORD, SDWORD> connectReads;    // answers that reads prefer, written by nobody

    std::vector<Column> params;   // the statement's parameters
    std::vector<Column> columns;  // its result columns
    std::vector<std::vector<Value>> rows;
    unsigned char oid[8] = {};    // statement option 1102

    // The data-at-execution exchange: which parameter is fed, and what.
    int pending = -1;  // -1: no execution awaits data
    std::vector<std::string> puts;  // "<n>:<bytes>" per SQLPutData, "<n>:NULL" for NULL

    int row = -1;
    std::vector<std::size_t> offsets;  // bytes of each column handed out
    int liveEnvs = 0, liveConnections = 0, liveStatements = 0;
};

State& state();
// A fresh state.
void reset();
// Whether the log holds a call starting with this text.
bool called(const std::string& prefix);
int countCalls(const std::string& prefix);

}  // namespace fake
