// The statistics answer: one row per matching table and one per key column
// of its indexes, written into a temporary table and read back sorted.
#include "sql/cg/prestat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/cg/preanswer.h"
#include "sql/ex/exkeyint.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scareq.h"
#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/prestat";
constexpr int kPredRoom = 4096;
constexpr int kItemRoom = 64;          // text per pattern item besides the item itself
constexpr int kAllRows = 1 << 30;      // the catalog scans take every row they select
constexpr int kOwnerLen = 8;
constexpr int kNameLen = 18;
constexpr int kKeyBytes = 16;

// The SYSTABLE columns of the three lists.
constexpr int kQualifierColumn = sca::TB_QUALIFIER;
constexpr int kOwnerColumn = sca::TB_OWNER;
constexpr int kNameColumn = sca::TB_NAME;
constexpr int kIndexDistinctKeys = 12;  // SYSINDEX DIST_KEY

// Stores the code with its source line and up to two values on the statement and session, and
// hands back svSetError's result so that callers can return it directly.
int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, st->session, code, line, kSource, v1, v2, 0);
}

// Appends printf output to text; 8332 when it does not fit.
__attribute__((format(printf, 3, 4))) int append(char* text, std::int32_t size, const char* format, ...) {
    const std::size_t used = std::strlen(text);
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text + used, static_cast<std::size_t>(size) - used, format, ap);
    va_end(ap);
    if (n < 0 || used + static_cast<std::size_t>(n) >= static_cast<std::size_t>(size)) {
        text[used] = '\0';
        return ERR_EXPR_TOO_LONG;
    }
    return 0;
}

// The comma-separated items of a text (the non-empty pieces between commas).
int countItems(const char* text) {
    int n = 0;
    bool inItem = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ',') {
            inItem = false;
        } else if (!inItem) {
            inItem = true;
            ++n;
        }
    }
    return n;
}

// Only the first character is looked at, so "%" and "%,A" both mean no condition at all.
bool restricts(const char* list) { return list[0] != '%'; }

const SysCatRow& cat(SCMD* st, int r) { return *scaSysRow(st->session, r); }

// Takes the column at its full catalog width, with no trimming. An unknown column gives an empty
// string instead of reading at a negative offset.
std::string fixedText(const unsigned char* row, const SysCatRow& t, int col) {
    const int off = scaColumnOffset(t, col);
    return off < 0 ? std::string() : std::string(reinterpret_cast<const char*>(row + off), static_cast<std::size_t>(scaColumnLen(t, col)));
}

// One catalog figure, or NULL where the catalog has none (-1) or the
// request asks for accuracy.
void figure(PreAnswerRow* r, std::int32_t v, bool accuracy) {
    if (accuracy || v == -1) r->null();
    else r->int32(v);
}

// The state of one statistics request. fill() selects the tables and, for each, calls tableRow()
// and then indexRows(), which asks columnName() for every key column. All rows go into the one
// answer table; the first error ends the work and is passed up, leaving cleanup to preStatistics.
struct Answer {
    SCMD* st;
    CiTableId table;
    bool accuracy;
    bool unique;
    alignas(8) unsigned char pred[kPredRoom];

    // The name of column number no of the table, by a one-row lookup.
    int columnName(const std::string& owner, const std::string& name, int no, std::string* out) {
        char text[SCA_PRED_TEXT] = {};
        int rc = scaAddCond(text, sca::CL_TABLE, name.c_str(), kNameLen);
        if (rc == 0) rc = scaAddCond(text, sca::CL_OWNER, owner.c_str(), kOwnerLen);
        if (rc == 0) rc = append(text, sizeof text, " && #%d == %d", sca::CL_ORDER, no);
        std::vector<exkey::SelectedRow> rows;
        if (rc == 0) rc = exkey::selectRows(st->session, SCA_SYSCOLUMN, text, kAllRows, &rows);
        if (rc != 0) return record(st, rc, __LINE__, no);
        // A key column without its column row: the catalog is damaged.
        if (rows.empty()) return record(st, ERR_NO_MORE_REC, __LINE__, no);
        *out = fixedText(rows[0].row.data(), cat(st, SCA_SYSCOLUMN), sca::CL_NAME);
        return 0;
    }

    int tableRow(const std::string& owner, const std::string& name, const unsigned char* tb) {
        const SysCatRow& t = cat(st, SCA_SYSTABLE);
        PreAnswerRow r;
        r.null();                     // TABLE_QUALIFIER
        r.chars(owner);
        r.chars(name);
        r.null();                     // NON_UNIQUE
        r.null();                     // INDEX_QUALIFIER
        r.null();                     // INDEX_NAME
        r.int16(0);                   // TYPE: the table's own row
        r.null();                     // SEQ_IN_INDEX
        r.null();                     // COLUMN_NAME
        r.null();                     // COLLATION
        // For the table's own row CARDINALITY is its row count and PAGES its page count. The calls
        // fill preStatColumns by position, so the order and number of calls must match that list.
        figure(&r, scaGetInt(tb, t, sca::TB_NUM_ROW), accuracy);
        figure(&r, scaGetInt(tb, t, sca::TB_NUM_PAGE), accuracy);
        r.null();                     // FILTER_CONDITION
        return preInsertAnswerRow(st, &table, r, kSource);
    }

    int indexRows(const std::string& owner, const std::string& name) {
        char text[SCA_PRED_TEXT] = {};
        int rc = scaAddCond(text, sca::IX_TABLE, name.c_str(), kNameLen);
        if (rc == 0) rc = scaAddCond(text, sca::IX_OWNER, owner.c_str(), kOwnerLen);
        std::vector<exkey::SelectedRow> rows;
        if (rc == 0) rc = exkey::selectRows(st->session, SCA_SYSINDEX, text, kAllRows, &rows);
        if (rc != 0) return record(st, rc, __LINE__);
        const SysCatRow& ix = cat(st, SCA_SYSINDEX);
        for (const exkey::SelectedRow& x : rows) {
            const unsigned char* row = x.row.data();
            const bool isUnique = scaGetInt(row, ix, sca::IX_UNIQUE) != 0;
            // unique is fUnique != 0 and, despite its name, admits the non-unique indexes as well;
            // with 0 they are passed over here.
            if (!isUnique && !unique) continue;
            const std::string index = fixedText(row, ix, sca::IX_NAME);
            const int off = scaColumnOffset(ix, sca::IX_KEYS);
            if (off < 0) return record(st, ERR_SQL_INTERNAL, __LINE__);
            // The key column is read as one byte per key part, at most 16 and never beyond the
            // column's catalog length. p counts from 1 because it is also written as SEQ_IN_INDEX.
            for (int p = 1; p <= kKeyBytes && p <= scaColumnLen(ix, sca::IX_KEYS); ++p) {
                const std::uint8_t key = row[off + p - 1];
                // A zero byte names no column. It is skipped, not taken as the end, so later parts
                // keep their own position number.
                if (key == 0) continue;
                std::string column;
                // The low seven bits are the column number and the high bit the direction: 0x82 is
                // column 2, descending ("D"); 0x02 is column 2, ascending ("A").
                if ((rc = columnName(owner, name, key & 0x7F, &column)) != 0) return rc;
                PreAnswerRow r;
                r.null();
                r.chars(owner);
                r.chars(name);
                // NON_UNIQUE is the reverse of the catalog's flag: 0 for a unique index, 1 for
                // another.
                r.int16(isUnique ? 0 : 1);
                r.null();
                r.chars(index);
                r.int16(3);           // TYPE: an index column
                r.int16(static_cast<std::int16_t>(p));
                r.chars(column);
                r.chars((key & 0x80) != 0 ? "D" : "A");
                // These figures belong to the whole index, so they repeat on each of its key
                // column rows.
                figure(&r, scaGetInt(row, ix, kIndexDistinctKeys), accuracy);
                figure(&r, scaGetInt(row, ix, sca::IX_NUM_PAGE), accuracy);
                r.null();
                if ((rc = preInsertAnswerRow(st, &table, r, kSource)) != 0) return rc;
            }
        }
        return 0;
    }

    // Works in three steps: the pattern lists become condition text, utGetPred compiles it into
    // pred, and the SYSTABLE scan runs with that. The matched tables are collected before any
    // answer row is written.
    int fill(const char* qualifier, const char* owner, const char* tableName, std::int32_t textSize) {
        std::vector<char> text(static_cast<std::size_t>(textSize), '\0');
        int rc = preStatPredicate(st, qualifier, owner, tableName, text.data(), textSize);
        if (rc != 0) return rc;
        std::int16_t len = 0;
        // No text means that no list restricts. len then stays 0 and the scan gets a null
        // predicate, which selects every table.
        if (text[0] != '\0') {
            rc = utGetPred(text.data(), pred, sizeof pred, &len, 0, 0, nullptr, SCA_PRED_SCAN);
            if (rc != 0) return record(st, rc, __LINE__);
        }
        std::vector<exkey::SelectedRow> tables;
        rc = exkey::selectCompiled(st->session, SCA_SYSTABLE, len > 0 ? pred : nullptr, len, kAllRows, &tables);
        if (rc != 0) return record(st, rc, __LINE__);
        const SysCatRow& t = cat(st, SCA_SYSTABLE);
        for (const exkey::SelectedRow& tb : tables) {
            const std::string o = fixedText(tb.row.data(), t, sca::TB_OWNER);
            const std::string n = fixedText(tb.row.data(), t, sca::TB_NAME);
            if ((rc = tableRow(o, n, tb.row.data())) != 0) return rc;
            if ((rc = indexRows(o, n)) != 0) return rc;
        }
        return 0;
    }
};

}  // namespace

const ResultColumnDesc preStatColumns[PRE_STAT_COLUMNS] = {
    {"TABLE_QUALIFIER", 1, 128, SDT_VAR, 0}, {"TABLE_OWNER", 1, 128, SDT_VAR, 0},
    {"TABLE_NAME", 0, 128, SDT_VAR, 0},      {"NON_UNIQUE", 1, 2, SDT_INT, 0},
    {"INDEX_QUALIFIER", 1, 128, SDT_VAR, 0}, {"INDEX_NAME", 1, 128, SDT_VAR, 0},
    {"TYPE", 0, 2, SDT_INT, 0},              {"SEQ_IN_INDEX", 1, 2, SDT_INT, 0},
    {"COLUMN_NAME", 1, 128, SDT_VAR, 0},     {"COLLATION", 1, 1, SDT_CHR, 0},
    {"CARDINALITY", 1, 4, SDT_INT, 0},       {"PAGES", 1, 4, SDT_INT, 0},
    {"FILTER_CONDITION", 1, 128, SDT_VAR, 0},
};

// Builds one bracketed group of LIKE conditions joined by "||". For the list "T1,T2" each item
// gives its own #column LIKE '...' term, and the brackets keep the alternatives together when
// preStatPredicate joins groups with "&&". Without them the "&&" could bind to a single
// alternative.
int preLikeList(const char* list, char* text, std::int32_t textSize, char* scratch, int column) {
    int rc = append(text, textSize, "( ");
    if (rc != 0) return rc;
    if (list[0] == '\0') {
        // An empty list matches only empty values.
        rc = append(text, textSize, " #%d LIKE ''  ESCAPE  '\\'           ", column);
        return rc != 0 ? rc : append(text, textSize, " )");
    }
    // The list is cut into items in place, so the work is done on a copy and the caller's text
    // stays whole. scratch has as many bytes as text.
    std::snprintf(scratch, static_cast<std::size_t>(textSize), "%s", list);
    char* cursor = scratch;
    bool first = true;
    for (;;) {
        char* item = nullptr;
        if ((rc = utNextListItem(&cursor, &item)) != 0) return rc;
        if (item == nullptr) break;
        // A literal of the predicate text has no escape for a quote: such a
        // pattern would end the literal and change the condition.
        if (std::strchr(item, '\'') != nullptr) return ERR_PD_SYNTAX_ERROR;
        rc = append(text, textSize, "%s #%d LIKE '%s' ESCAPE             '\\'             ", first ? "" : " ||", column, item);
        if (rc != 0) return rc;
        first = false;
    }
    // A list of separators alone names no pattern: nothing matches.
    if (first && (rc = append(text, textSize, " #%d LIKE ''  ESCAPE  '\\'           ", column)) != 0) return rc;
    return append(text, textSize, " )");
}

// A table must satisfy each restricting list, hence "&&" between groups and "||" within one. With
// "%" for the qualifier, "SYSTEM" for the owner and "T1,T2" for the name, the text has two groups:
// the owner's and the name's.
int preStatPredicate(SCMD* st, const char* qualifier, const char* owner, const char* tableName, char* text,
                     std::int32_t textSize) {
    text[0] = '\0';
    std::vector<char> scratch(static_cast<std::size_t>(textSize), '\0');
    const struct {
        const char* list;
        int column;
    } groups[] = {{qualifier, kQualifierColumn}, {owner, kOwnerColumn}, {tableName, kNameColumn}};
    bool any = false;
    for (const auto& g : groups) {
        if (!restricts(g.list)) continue;
        int rc = any ? append(text, textSize, " && ") : 0;
        if (rc == 0) rc = preLikeList(g.list, text, textSize, scratch.data(), g.column);
        if (rc != 0) {
            // A text cut off half way would be a different condition, so it is emptied; the column
            // number is recorded to tell which list failed.
            text[0] = '\0';
            return record(st, rc, __LINE__, g.column);
        }
        any = true;
    }
    return 0;
}

// Releases the statement's old tree, sizes the condition text, fills a new temporary table and
// puts a sorting tree over it. The three length arguments are ignored: the lists are read up to
// their NUL.
int preStatistics(SCMD* st, const char* qualifier, std::int16_t, const char* owner, std::int16_t, const char* tableName,
                  std::int16_t, std::uint16_t fUnique, std::uint16_t fAccuracy) {
    if (st == nullptr || st->session == nullptr || qualifier == nullptr || owner == nullptr || tableName == nullptr)
        return ERR_SQL_INTERNAL;
    int rc = preReleaseTree(st, kSource);
    if (rc != 0) return rc;
    // The text area: room for each item's condition and the texts
    // themselves, counted in 32 bits; the compiler refuses what is too long.
    const std::int64_t size = static_cast<std::int64_t>(kItemRoom) *
                                  (countItems(qualifier) + countItems(owner) + countItems(tableName)) +
                              static_cast<std::int64_t>(std::strlen(qualifier) + std::strlen(owner) + std::strlen(tableName)) +
                              16;
    // Caps the area at 16 MiB, which also keeps the later cast to 32 bits exact. The error value
    // is the size in KiB, so it fits an int.
    if (size > (1 << 24)) return record(st, ERR_EXPR_TOO_LONG, __LINE__, static_cast<int>(size >> 10));
    // Zeroed because the failure path hands a.table to preDropAnswerTable even when
    // preNewAnswerTable was the call that failed.
    Answer a{};
    a.st = st;
    a.accuracy = fAccuracy != 0;
    a.unique = fUnique != 0;
    OID ts{};
    rc = preNewAnswerTable(st, PRE_STAT_COLUMNS, &ts, &a.table, kSource);
    if (rc == 0) rc = a.fill(qualifier, owner, tableName, static_cast<std::int32_t>((size + 7) & ~7));
    // Places in preStatColumns counted from 1: NON_UNIQUE, TYPE, INDEX_QUALIFIER, INDEX_NAME,
    // SEQ_IN_INDEX. Inserting a column there means changing these numbers, and the 5 below is
    // their count.
    static const std::uint8_t kSort[] = {4, 7, 5, 6, 8};
    if (rc == 0) rc = preBuildResultTree(st, &ts, &a.table, preStatColumns, kSort, PRE_STAT_COLUMNS, 5);
    // A failed answer leaves no table behind.
    if (rc != 0) preDropAnswerTable(st, &a.table, kSource);
    return rc;
}
