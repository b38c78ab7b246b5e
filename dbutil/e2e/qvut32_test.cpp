// The shared utility library as the desktop program links it: the calls it
// exports by name and nothing of its inside, and its C header.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "dbutil/include/qvut.h"

namespace {

std::set<std::string> exportedNames() {
    std::set<std::string> names;
    FILE* p = popen("nm -D --defined-only " QVUT32_PATH, "r");
    if (p == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[64], kind[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", addr, kind, name) == 3) names.insert(name);
    }
    pclose(p);
    return names;
}

TEST(Qvut32, ExportsItsCallsOnly) {
    const std::set<std::string> expected = {
        "GetConnectOption", "SetConnectOption", "CreateDB", "ConnectDB", "DisconnectDB", "TerminateDB",
        "OpenSQL", "ExecSQL", "CloseSQL", "RepeatSQL", "CheckSQL", "GetRowOID", "MdbDisconnectDB", "FindDB",
        "GetAllDB", "MdbConnectDB", "GetRowData", "SetParamValue", "SetParamEnd", "SetParamFromFile",
        "GetBlobToFile", "IncrementReferenceCount", "DecrementReferenceCount", "GetReferenceCount", "GetErrCode",
        "GetErrMsg", "GetErrMsgWithCode", "GetKputError", "GetOption", "SetOption", "IniReadFile",
        "IniWriteFile", "GetSections", "GetTypeName", "GetSysinfoLabel", "GetTableStatLabel",
        "GetColumnStatLabel", "GetIndexStatLabel", "CvtITimeToString", "CvtStringToITime", "CvtIIntervalToString",
        "CvtStringToIInterval", "GetSYSINDEXData", "GetSYSFOREIGNData",
    };
    EXPECT_EQ(exportedNames(), expected);
}

TEST(Qvut32, ConnectionIsTheFirstWord) {
    // The desktop program reads the connection from the first word of an
    // open-database record, and the record serves as a connection variable.
    EXPECT_EQ(offsetof(OpenDatabase, connection), 0u);
    EXPECT_EQ(offsetof(SqlCursor, connection), 0u);
}

}  // namespace
