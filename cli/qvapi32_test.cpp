// The shared client library as an application links it: the names it
// exports, and a C program built against the public header.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

// Checks the shared library from outside: one test compares the dynamic symbols that nm lists with
// a fixed set, the other runs a probe written in C and checks its result and the texts it hands
// back. C linkage is needed here to match the probe's unmangled name.
extern "C" int qvapiHeaderProbe(char* version, int size, char* state);

namespace {

// Keeps the third field of each nm line, the name. If the pipe cannot be opened the set is empty,
// so the comparison fails instead of passing.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    FILE* p = popen("nm -D --defined-only " QVAPI32_PATH, "r");
    if (p == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[64], kind[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", addr, kind, name) == 3) names.insert(name);
    }
    pclose(p);
    return names;
}

// The sets must be equal, so a new export fails this test just as a missing one does.
TEST(Qvapi32, ExportsTheCallsAndUtilitiesOnly) {
    const std::set<std::string> expected = {
        "SQLAllocConnect",  "SQLAllocEnv",      "SQLAllocStmt",      "SQLCancel",
        "SQLConnect",       "SQLDisconnect",    "SQLError",          "SQLFreeConnect",
        "SQLFreeEnv",       "SQLFreeStmt",      "SQLGetConnectOption", "SQLGetFunctions",
        "SQLGetInfo",       "SQLMoreResults",   "SQLRowCount",       "SQLSetConnectOption",
        "SQLTransact",      "SQLPrepare",       "SQLExecDirect",     "SQLNumResultCols",
        "SQLNumParams",     "SQLDescribeCol",   "SQLDescribeParam",  "SQLColAttributes",
        "SQLBindCol",       "SQLFetch",         "SQLSetParam",       "SQLBindParameter",
        "SQLExecute",       "SQLSetCursorName", "SQLGetCursorName",  "SQLSetStmtOption",
        "SQLGetStmtOption",
        "proc_file_open",
        "proc_file_close",  "proc_get_para",    "proc_insert",       "proc_time_to_str",
        "proc_str_to_time", "proc_intervl_to_str", "proc_str_to_intervl", "utGenIdStr",
        "utStrUpper",       "utStrLower",       "utRetCode",
    };
    EXPECT_EQ(exportedNames(), expected);
}

TEST(Qvapi32, CProgramUsesThePublicHeader) {
    char version[16] = {};
    char state[6] = {};
    // A nonzero result is the number of the probe's first failed step.
    EXPECT_EQ(qvapiHeaderProbe(version, sizeof version, state), 0);
    EXPECT_STREQ(version, "02.10");
    EXPECT_STREQ(state, "08003");
}

}  // namespace
