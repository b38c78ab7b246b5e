// Texts for the administration screens: SQL type names, the labels of the
// statistics screens, and time and interval texts through the client's
// converters.
#include <cstring>

#include "cli/include/qvapiut.h"
#include "dbutil/include/qvut.h"

namespace {

// A label is found by its position, so the order is part of the interface: a row inserted in the
// middle shifts every later label. The 22 rows answer indexes 0 to 21.
const char* const SysinfoLabels[] = {
    "Total Share Memory Space",
    "Free Share Memory Space",
    "Maximum Number of Transactions",
    "Number of Active Transactions",
    "Number of Page Buffers",
    "Number of Started Transactions",
    "Number of Commited Transactions",
    "Number of Aborted Transactions",
    "Number of Checkpoints",
    "Number of Lock Requests",
    "Number of Share Semaphores",
    "Number of Exclusive Semaphores",
    "Number of Deadlocks",
    "Number of Physical Reads",
    "Number of Physical Writes",
    "Number of Logical Reads",
    "Number of Logical Writes",
    "Number of Journal Block Reads",
    "Number of Journal Block Writes",
    "Number of Journal Record Writes",
    "Number of Journal Force Writes",
    "Number of Commit Waiters",
};
const char* const TableStatLabels[] = {
    "Number of pages", "Number of rows", "Average Tuple Length", "Create Time", "Update Time",
};
const char* const ColumnStatLabels[] = {
    "Number of Distinct Value", "Average Column Length", "Low Value", "High Value",
};
const char* const IndexStatLabels[] = {
    "Number of Index Pages",  "Number of Level in B-Tree",    "Number of Leaf Pages",   "Number of Distinct Key",
    "Number of Distinct First Key", "Number of Pages per Key", "Cluster Count", "Create Time",
};
constexpr const char* SYSINFO_OUT = "SysInfo index out of range";
// Serves the column labels as well as the table labels.
constexpr const char* STAT_OUT = "Table statistics index out of range";
constexpr const char* INDEX_OUT = "Index statistics index out of range";

// N comes from the table itself, so a row added there widens the range without a change here. With
// five labels, index 4 gives the last one, and 5 or -1 gives the out-of-range text; the result is
// never null.
template <std::size_t N>
const char* Label(const char* const (&table)[N], SWORD index, const char* outOfRange) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : outOfRange;
}

const char* TypeName(SWORD type) {
    switch (type) {
        case -7: return "BIT";
        case -6: return "FILE";
        case -5: return "BIGINT";
        case -4: return "LONG VARBINARY";
        case -3: return "VARBINARY";
        case -2: return "BINARY";
        case -1: return "LONG VARCHAR";
        case 1: return "CHAR";
        case 2: return "NUMERIC";
        case 3: return "DECIMAL";
        case 4: return "INTEGER";
        case 5: return "SMALLINT";
        // Two codes share this name, so the text cannot be turned back into one code.
        case 6:
        case 7: return "FLOAT";
        case 8: return "DOUBLE";
        case 9: return "DATE";
        case 10: return "TIME";
        case 11: return "TIMESTAMP";
        case 12: return "VARCHAR";
        default: return "UNKNOWN";
    }
}

// Answers null arguments before a converter is called; otherwise the converter's own result is
// passed on.
constexpr SWORD CVT_FAILED = -1;

}  // namespace

char* GetTypeName(SWORD type, char* out) {
    // The longest name, "LONG VARBINARY", takes 14 characters and a terminator. A longer name
    // added to TypeName would need more room from every caller.
    if (out != nullptr) std::strcpy(out, TypeName(type));  // at most 15 bytes
    return out;
}

const char* GetSysinfoLabel(SWORD index) { return Label(SysinfoLabels, index, SYSINFO_OUT); }
const char* GetTableStatLabel(SWORD index) { return Label(TableStatLabels, index, STAT_OUT); }
const char* GetColumnStatLabel(SWORD index) { return Label(ColumnStatLabels, index, STAT_OUT); }
const char* GetIndexStatLabel(SWORD index) { return Label(IndexStatLabels, index, INDEX_OUT); }

SWORD CvtITimeToString(SDWORD seconds, char* text, SWORD flag) {
    if (text == nullptr) return CVT_FAILED;
    // No buffer size is passed on, so the caller must provide room for the whole text.
    return static_cast<SWORD>(proc_time_to_str(QvTimeVal{seconds, 0}, text, flag));
}

SWORD CvtStringToITime(SDWORD* seconds, const char* text, SWORD flag) {
    if (seconds == nullptr || text == nullptr) return CVT_FAILED;
    QvTimeVal t = {};
    // The seconds are stored whatever the result, so a failed conversion overwrites the caller's
    // value too; check the result before using it.
    const int rc = proc_str_to_time(&t, text, flag);
    *seconds = t.sec;
    return static_cast<SWORD>(rc);
}

SWORD CvtIIntervalToString(SDWORD seconds, char* text) {
    if (text == nullptr) return CVT_FAILED;
    // As with the time text, the converter is not told how much room there is.
    return static_cast<SWORD>(proc_intervl_to_str(seconds, text));
}

SWORD CvtStringToIInterval(SDWORD* seconds, const char* text) {
    if (seconds == nullptr || text == nullptr) return CVT_FAILED;
    // The converter writes to the caller's variable directly, with no local in between.
    return static_cast<SWORD>(proc_str_to_intervl(seconds, text));
}
