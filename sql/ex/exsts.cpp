// UPDATE, UNLOAD and LOAD STATISTICS.
#include "sql/ex/exsts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exstsfile.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "sql/sv/svci.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utstr.h"
#include "ut/src/uttrim.h"
#include "ut/src/utval.h"

namespace {

// Passed to svSetError with __LINE__, so a recorded error names the place that raised it.
constexpr const char* kSource = "sql/ex/exsts";
// The row limit handed to selectRows, 65536, both for the tables and for the tablespaces.
constexpr int kAllTablesLimit = 1 << 16;
constexpr int kIndexBuffers = 16;
// Every table but views (TABLE_VIEW 2) and temporary tables (LOCKMODE 'e');
// every tablespace (each has a file count).
constexpr const char* kTablesNoViews = "#2 != 2 && #4 != 'e'";
constexpr const char* kAllTablespaces = "#4 >= 0";
using namespace sca;

const SysCatRow& cat(int r) { return SystemCatalogTable[r]; }

// Records rc with the session's error text and v1; an engine code keeps the
// engine's own values.
int rec(SCMD* st, int rc, int line, int v1 = 0) {
    // Zero passes straight through and leaves the statement's error area alone. Helpers that
    // return a bare code are wrapped in this call once by their caller; functions that have
    // already recorded their failure have their code returned as it is.
    if (rc == 0) return 0;
    SDCB* s = st->session;
    if (s->errText[0] != '\0') {
        // The copy takes the whole fixed-size buffer, so the last byte is set to zero to keep the
        // text terminated whatever the session held.
        std::memcpy(st->err.text, s->errText, SV_ERROR_TEXT);
        st->err.text[SV_ERROR_TEXT - 1] = '\0';
    }
    return svSetError(st, s, rc, line, kSource, v1, 0, 0);
}

CiTableId tableId(const TableDesc* d) {
    // The engine identifies the table by its OID together with the version bytes of its SYSTABLE
    // row, so the id has to be built from the descriptor in use.
    CiTableId id{};
    id.oid = scaGetOid(d->tbRow, cat(SCA_SYSTABLE), TB_OID);
    std::memcpy(id.ver, d->tbRow + SCA_TBR_VERSION, sizeof id.ver);
    return id;
}

// The built-in virtual tables have a table id of a slot number only.
bool isVirtual(const TableDesc* d) {
    const OID o = scaGetOid(d->tbRow, cat(SCA_SYSTABLE), TB_OID);
    return o.pno == 0 && o.fno == 0 && o.ver == 0 && o.slo != 0;
}

// The OID of column no's SYSCOLUMN row: the table row holds column 1's,
// each column row the next one's.
OID columnRowOid(const TableDesc* d, int no) {
    OID at = scaGetOid(d->tbRow, cat(SCA_SYSTABLE), TB_FIRST_COLUMN);
    for (int k = 1; k < no; ++k) at = scaGetOid(d->cols[k].row, cat(SCA_SYSCOLUMN), CL_NEXT);
    return at;
}
OID indexRowOid(const TableDesc* d, int no) {
    // Indexes count from 0 and columns from 1, hence the different loop start: for index 2 the
    // chain is followed through the rows of indexes 0 and 1, and for index 0 the table row's own
    // link is the answer.
    OID at = scaGetOid(d->tbRow, cat(SCA_SYSTABLE), TB_FIRST_INDEX);
    for (int k = 0; k < no; ++k) at = scaGetOid(d->indexes[k].row, cat(SCA_SYSINDEX), IX_NEXT);
    return at;
}

// One bit per catalog column number, telling scaUpdateSysRow which columns of the row to write:
// columns 3 and 5 give 0x28. The number must stay below 32, the width of the mask.
constexpr std::uint32_t bit(int col) { return 1u << col; }
// UPDATE and LOAD share these masks, so a figure added to a row by either one reaches the catalog
// only if its column is in the mask as well.
constexpr std::uint32_t kTableMask = bit(TB_NUM_PAGE) | bit(TB_NUM_ROW) | bit(TB_AVERAGE_LENGTH);
constexpr std::uint32_t kColumnMask = bit(CL_DISTINCT) | bit(CL_AVERAGE_LENGTH) | bit(CL_LOW) | bit(CL_HIGH);
// These numbers are counted on from IX_NUM_PAGE and hold only while the catalog keeps the five
// columns directly behind it in this order.
constexpr int IX_NUM_LEVEL = IX_NUM_PAGE + 1, IX_NUM_LEAF = IX_NUM_PAGE + 2, IX_DIST_KEY = IX_NUM_PAGE + 3,
              IX_RESERVE4 = IX_NUM_PAGE + 4, IX_NUM_PAGE_KEY = IX_NUM_PAGE + 5;
constexpr std::uint32_t kIndexMask = bit(IX_NUM_PAGE) | bit(IX_NUM_LEVEL) | bit(IX_NUM_LEAF) | bit(IX_DIST_KEY) |
                                     bit(IX_RESERVE4) | bit(IX_CLSTR_COUNT);

// The column number is the index into d->cols, where the table's own columns start at 1.
int columnSdt(const TableDesc* d, int no) { return scaGetInt(d->cols[no].row, cat(SCA_SYSCOLUMN), CL_SDT); }
int columnLen(const TableDesc* d, int no) { return scaGetInt(d->cols[no].row, cat(SCA_SYSCOLUMN), CL_LENGTH); }

// The table of an item, with the refusals every statistics statement
// shares. *skip is set for a virtual table when skipVirtual.
int tableOf(SCMD* st, const char* owner8, const char* name18, bool skipVirtual, TableDesc** d, bool* skip) {
    // The order of the tests matters. Views are refused first; a virtual table that may be skipped
    // then leaves with success before the temporary-table and ownership tests, so the caller must
    // look at *skip before it works on *d. The codes returned here are not recorded yet.
    char owner[SCA_OWNER_LEN + 1], name[SCA_NAME_LEN + 1];
    // Item names are fixed-width fields without a terminator; tdcGet is given terminated copies.
    exkey::fieldText(owner8, SCA_OWNER_LEN, owner);
    exkey::fieldText(name18, SCA_NAME_LEN, name);
    *skip = false;
    int rc = tdcGet(st->session, owner, name, d);
    if (rc != 0) return rc;
    if (scaDescIsView(*d)) return ERR_STS_VIEW;
    if (skipVirtual && isVirtual(*d)) {
        *skip = true;
        return 0;
    }
    if (scaDescIsTemp(*d)) return ERR_STS_TMPTAB;
    return secCheckPrivilege(st->session, *d, nullptr, 0, 0, PRIV_TABLE_OWNER);
}

// Every refusal of the statement's tables, before the file is opened or a
// row written.
int precheck(SCMD* st, const StatNode* n, bool skipVirtual) {
    // With all tables no single table is looked at here: the DBA privilege stands for them all,
    // and it is asked for only while security is on.
    if (n->allTables) return secSecurityOn(st->session) ? exkey::checkUser(st, PRIV_DBA) : 0;
    // The descriptors found here are dropped and each table is looked up again when its turn
    // comes. The pass exists so that a refusal of the third table in a list arrives before the
    // first two have been changed.
    for (const StatTableItem* it = n->items; it != nullptr; it = it->next) {
        TableDesc* d = nullptr;
        bool skip = false;
        if (const int rc = tableOf(st, it->owner, it->name, skipVirtual, &d, &skip); rc != 0) return rc;
    }
    return 0;
}

// Turns the item's column list into column numbers for measuring or unloading. With
// STS_ALL_COLUMNS the names are not consulted and the count in the item is filled in. A name given
// twice is chosen twice, and the first unknown name ends the statement's work on the table.
int chooseColumns(SCMD* st, const TableDesc* d, StatTableItem* item, std::vector<int>* out) {
    out->clear();
    const int n = scaDescNumCol(d);
    if ((item->options & STS_ALL_COLUMNS) != 0) {
        // Entry 0 of d->cols is not a column of the user's, so a descriptor count of 5 gives
        // columns 1 to 4 and nColumns 4.
        item->nColumns = static_cast<std::int16_t>(n - 1);
        for (int k = 1; k < n; ++k) out->push_back(k);
        return 0;
    }
    for (int j = 0; j < item->nColumns; ++j) {
        // The names lie back to back in fixed-width fields: the third one starts at 2 *
        // SCA_NAME_LEN. The comparison covers the full width, so both sides must carry the same
        // padding.
        const char* want = item->columnNames + j * SCA_NAME_LEN;
        int no = 0;
        for (int k = 1; k < n && no == 0; ++k)
            if (std::memcmp(d->cols[k].row + SCA_CLR_NAME, want, SCA_NAME_LEN) == 0) no = k;
        if (no == 0) {
            char z[SCA_NAME_LEN + 1];
            exkey::fieldText(want, SCA_NAME_LEN, z);
            // Puts the name into the error text before the code is returned; the caller's rec then
            // records the two together.
            svFormatErrorText2(st, ": %s ", z);
            return ERR_INVALID_COLUMN;
        }
        out->push_back(no);
    }
    return 0;
}

// Works as chooseColumns does, but index numbers start at 0, so three indexes give 0, 1 and 2 and
// "not found" has to be -1. A table without indexes gives an empty list and success.
int chooseIndexes(SCMD* st, const TableDesc* d, StatTableItem* item, std::vector<int>* out) {
    out->clear();
    const int n = scaDescNumIndex(d);
    if ((item->options & STS_ALL_INDEXES) != 0) {
        item->nIndexes = static_cast<std::int16_t>(n);
        for (int k = 0; k < n; ++k) out->push_back(k);
        return 0;
    }
    for (int j = 0; j < item->nIndexes; ++j) {
        const char* want = item->indexNames + j * SCA_NAME_LEN;
        int no = -1;
        for (int k = 0; k < n && no < 0; ++k)
            if (std::memcmp(d->indexes[k].row + SCA_IXR_NAME, want, SCA_NAME_LEN) == 0) no = k;
        if (no < 0) {
            char z[SCA_NAME_LEN + 1];
            exkey::fieldText(want, SCA_NAME_LEN, z);
            svFormatErrorText2(st, ": %s", z);
            return ERR_INVALID_INDEX;
        }
        out->push_back(no);
    }
    return 0;
}

// The 8-byte catalog image of a measured value in its stored form.
int valueImage(int sdt, const unsigned char* value, std::uint16_t word, unsigned char* image) {
    // The image is cleared first, so a short value is followed by zero bytes and a missing value
    // is all zeros.
    std::memset(image, 0, EX_STS_IMAGE);
    if ((word & 0xF000) == EX_STS_NO_VALUE) return 0;
    // A directory word holds the length in its low 12 bits and flags in the top four: 0x2005 is a
    // value of 5 bytes with flag 0x2000.
    const int len = word & 0xFFF;
    // Packed decimals are not stored as they come: a DEC becomes a float in the first 4 bytes of
    // the image and a TIMESTAMP a double in all 8. Only positive conversion codes count as
    // failures; a negative one lets the converted value stand.
    if (sdt == SDT_DEC || sdt == SDT_TIMESTAMP) {
        PackedDecimal dec{};
        if (utDecLoad(std::span<const std::uint8_t>(value, static_cast<std::size_t>(len)), &dec) != 0) return ERR_INVALID_DATE;
        if (sdt == SDT_DEC) {
            float f = 0;
            if (const int rc = utDecToFlt(&dec, &f); rc > 0) return rc;
            std::memcpy(image, &f, sizeof f);
        } else {
            double v = 0;
            if (const int rc = utDecToDbl(&dec, &v); rc > 0) return rc;
            std::memcpy(image, &v, sizeof v);
        }
        return 0;
    }
    // Other types keep their leading bytes: a 12-byte value is cut to its first 8, and a 2-byte
    // value fills the first two and leaves six zeros.
    std::memcpy(image, value, static_cast<std::size_t>(len < EX_STS_IMAGE ? len : EX_STS_IMAGE));
    return 0;
}

// Measures all chosen columns in one engine call, then writes one SYSCOLUMN row for each. The
// figures go into the cached descriptor row first and from there to the catalog, which is why a
// failure halfway leaves the cache ahead of the catalog until run flushes it. Failures are
// recorded here, so the caller returns the code unchanged.
int measureColumns(SCMD* st, TableDesc* d, const CiTableId& id, std::int32_t percent, const std::vector<int>& cols) {
    const int n = static_cast<int>(cols.size());
    if (n == 0) return 0;
    // The engine takes the column numbers as one byte each.
    std::vector<unsigned char> numbers(cols.begin(), cols.end());
    // Four directory words per column, for average length, distinct count, low and high value, and
    // 32 bytes of data per column: three columns need 12 words and 96 bytes.
    std::vector<std::uint16_t> directory(static_cast<std::size_t>(4 * n));
    std::vector<unsigned char> data(static_cast<std::size_t>(32 * n));
    RB* rb = st->session->rb;
    int rc = ciUpdateColumnStats(rb, &id, percent, n, numbers.data(), directory.data(), data.data(),
                                 static_cast<std::int32_t>(data.size()));
    if (rc != 0) return rec(st, rc, __LINE__, n);
    std::vector<ColumnStat> stats(static_cast<std::size_t>(n));
    exStatUnpackColumns(n, directory.data(), data.data(), stats.data());
    const SysCatRow& c = cat(SCA_SYSCOLUMN);
    for (int k = 0; k < n; ++k) {
        const int no = cols[static_cast<std::size_t>(k)];
        unsigned char* row = d->cols[no].row;
        const ColumnStat& cs = stats[static_cast<std::size_t>(k)];
        unsigned char low[EX_STS_IMAGE], high[EX_STS_IMAGE];
        const int sdt = columnSdt(d, no);
        if ((rc = valueImage(sdt, cs.low, cs.lowWord, low)) != 0) return rec(st, rc, __LINE__);
        // Without a low value there is no high one either, so the high image is cleared and its
        // directory word is not looked at.
        if ((cs.lowWord & 0xF000) == EX_STS_NO_VALUE) std::memset(high, 0, sizeof high);
        else if ((rc = valueImage(sdt, cs.high, cs.highWord, high)) != 0) return rec(st, rc, __LINE__);
        scaPutInt(row, c, CL_DISTINCT, cs.distinct);
        scaPutInt(row, c, CL_AVERAGE_LENGTH, cs.avgLength);
        scaPutBytes(row, c, CL_LOW, low, EX_STS_IMAGE);
        scaPutBytes(row, c, CL_HIGH, high, EX_STS_IMAGE);
        if ((rc = scaUpdateSysRow(st->session, SCA_SYSCOLUMN, columnRowOid(d, no), row, kColumnMask)) != 0)
            return rec(st, rc, __LINE__);
    }
    return 0;
}

// Unlike the columns, indexes are measured one engine call at a time, and each row is written
// before the next index is measured.
int measureIndexes(SCMD* st, TableDesc* d, std::int32_t percent, const std::vector<int>& ixs) {
    const SysCatRow& x = cat(SCA_SYSINDEX);
    for (const int k : ixs) {
        unsigned char* row = d->indexes[k].row;
        // Two different OIDs are in play: IX_ID names the index to the engine, while indexRowOid
        // finds the SYSINDEX row that receives the figures.
        const OID id = scaGetOid(row, x, IX_ID);
        std::int32_t v[6] = {};
        int rc = ciUpdateIndexStats(st->session->rb, &id, percent, kIndexBuffers, v);
        if (rc != 0) return rec(st, rc, __LINE__);
        scaPutInt(row, x, IX_NUM_PAGE, v[0]);
        scaPutInt(row, x, IX_NUM_LEVEL, v[1]);
        scaPutInt(row, x, IX_NUM_LEAF, v[2]);
        scaPutInt(row, x, IX_CLSTR_COUNT, v[3]);
        scaPutInt(row, x, IX_DIST_KEY, v[5]);
        scaPutInt(row, x, IX_RESERVE4, v[5]);
        scaPutInt(row, x, IX_NUM_PAGE_KEY, kIndexBuffers);
        if ((rc = scaUpdateSysRow(st->session, SCA_SYSINDEX, indexRowOid(d, k), row, kIndexMask)) != 0)
            return rec(st, rc, __LINE__);
    }
    return 0;
}

// Writes with every failure noticed: a file that could not be written
// whole is no statistics file.
template <typename... A>
int out(std::FILE* f, const char* format, A... args) {
    // A negative fprintf result is the failure seen at once. Output still held in the stream's
    // buffer can fail later, so unloadStatistics checks fclose as well.
    return std::fprintf(f, format, args...) < 0 ? ERR_STS_OPEN_FILE : 0;
}
int keyText(std::FILE* f, int key, int width, const void* field) {
    // The precision bounds the read: catalog fields are not terminated, and without it the output
    // would run on into the next field.
    return out(f, "%s= %.*s\n", exStatKeyField(key), width, static_cast<const char*>(field));
}
int keyInt(std::FILE* f, int key, std::int32_t v) { return out(f, "%s= %d\n", exStatKeyField(key), static_cast<int>(v)); }

std::string fileNameOf(const StatNode* n) {
    char z[SCA_NAME_LEN + 1] = {};
    // The name fills its field without a terminator. The zeroed extra byte ends it, and the trim
    // removes the padding that would otherwise become part of the file name.
    std::memcpy(z, n->fileName, SCA_NAME_LEN);
    exTrimRight(z, 0);
    return z;
}

// The engine's database name.
int databaseName(SCMD* st, char* text) {
    std::int32_t word = 0;
    // The buffer is cleared before the call and its last byte is zeroed after it, so the text is
    // terminated whatever the engine wrote.
    std::memset(text, 0, CI_SHOW_TEXT);
    const int rc = cishow(st->session->rb, 13, &word, nullptr, text);
    text[CI_SHOW_TEXT - 1] = 0;
    return rc;
}

// ---- LOAD ----

enum LoadState { LD_NONE, LD_OWNER, LD_TABLE, LD_COLUMN, LD_INDEX };

// Reads a statistics file as a small state machine. An owner line leads to a table line, and a
// table to its columns and indexes in any order. Figures are collected in the cached descriptor
// row that the state points at, and that row is written when the next owner, column or index line
// arrives or the file ends, so a table line with three figures costs one catalog write.
struct Loader {
    SCMD* st;
    LoadState state = LD_NONE;
    char owner[SCA_NAME_LEN + 1] = {};
    TableDesc* d = nullptr;
    int colNo = 0;
    // The OID of the current column's row is found when the column line is read and kept for
    // flush, as ixOid is for an index.
    OID colOid{};
    int ixNo = 0;
    OID ixOid{};
    std::uint32_t line = 0;

    // Records the failure with the current line number of the statistics file; where is the line
    // in this source.
    int fail(int rc, int where) { return rec(st, rc, where, static_cast<int>(line)); }

    int flush() {
        SDCB* s = st->session;
        int rc = 0;
        // Nothing is pending before a table line has been accepted, so LD_NONE and LD_OWNER write
        // nothing. The state is left as it is: the caller must move on to a new one, or the same
        // row would be written again by the next flush.
        if (state == LD_TABLE) rc = scaUpdateSysRow(s, SCA_SYSTABLE, d->rowId, d->tbRow, kTableMask);
        else if (state == LD_COLUMN) rc = scaUpdateSysRow(s, SCA_SYSCOLUMN, colOid, d->cols[colNo].row, kColumnMask);
        else if (state == LD_INDEX) rc = scaUpdateSysRow(s, SCA_SYSINDEX, ixOid, d->indexes[ixNo].row, kIndexMask);
        return rc != 0 ? rec(st, rc, __LINE__) : 0;
    }

    int count(const char* value, unsigned char* row, const SysCatRow& t, int col) {
        std::int32_t v = 0;
        // The row is changed only after the text has been parsed, so a bad number leaves the old
        // figure in place.
        if (exStatParseCount(value, &v) != 0) return fail(ERR_STS_INVALID_INT, __LINE__);
        scaPutInt(row, t, col, v);
        return 0;
    }

    int table(const char* value) {
        // Each table needs an owner line of its own, directly before it. That line has already
        // flushed the previous row, so no flush is needed here.
        if (state != LD_OWNER) return fail(ERR_STS_LACK_OWNER, __LINE__);
        if (std::strlen(value) > SCA_NAME_LEN) return fail(ERR_STS_TABLE_NAME, __LINE__);
        // An owner longer than an owner field names no table; cut to the
        // field it could name another user's.
        if (std::strlen(owner) > SCA_OWNER_LEN) {
            svFormatErrorText2(st, ": %.18s.%.18s", owner, value);
            return fail(ERR_INVALID_TABLE, __LINE__);
        }
        char name[SCA_NAME_LEN] = {};
        // tableOf expects blank-padded fixed-width fields, so the terminated text from the file is
        // brought into that form. The length tests above keep both copies inside their buffers.
        std::memset(name, ' ', sizeof name);
        std::memcpy(name, value, std::strlen(value));
        char owner8[SCA_OWNER_LEN];
        std::memset(owner8, ' ', sizeof owner8);
        std::memcpy(owner8, owner, strnlen(owner, SCA_OWNER_LEN));
        bool skip = false;
        // LOAD has no precheck pass, so views, temporary tables and missing ownership are refused
        // here, as each table is reached. Virtual tables are not skipped.
        if (const int rc = tableOf(st, owner8, name, false, &d, &skip); rc != 0) return fail(rc, __LINE__);
        state = LD_TABLE;
        return 0;
    }

    int column(const char* value) {
        // The flush must come before the state and colNo change, since it uses them to find the
        // row that is still pending.
        if (int rc = flush(); rc != 0) return rc;
        if (state == LD_NONE || state == LD_OWNER) return fail(ERR_STS_LACK_TABLE, __LINE__);
        if (std::strlen(value) > SCA_NAME_LEN) return fail(ERR_STS_COL_NAME, __LINE__);
        const int n = scaDescNumCol(d);
        int no = 0;
        for (int k = 1; k < n && no == 0; ++k)
            if (utStrCmpPad(value, reinterpret_cast<const char*>(d->cols[k].row + SCA_CLR_NAME), SCA_NAME_LEN) == 0) no = k;
        if (no == 0) return fail(ERR_STS_COL_NAME, __LINE__);
        colNo = no;
        colOid = columnRowOid(d, no);
        state = LD_COLUMN;
        return 0;
    }

    int index(const char* value) {
        // As in column, the pending row goes out while the state still describes it. An index may
        // follow the table line directly or come after any column.
        if (int rc = flush(); rc != 0) return rc;
        if (state == LD_NONE || state == LD_OWNER) return fail(ERR_STS_LACK_TABLE, __LINE__);
        if (std::strlen(value) > SCA_NAME_LEN) return fail(ERR_STS_IDX_NAME, __LINE__);
        const int n = scaDescNumIndex(d);
        int no = -1;
        for (int k = 0; k < n && no < 0; ++k)
            if (utStrCmpPad(value, reinterpret_cast<const char*>(d->indexes[k].row + SCA_IXR_NAME), SCA_NAME_LEN) == 0) no = k;
        if (no < 0) return fail(ERR_STS_IDX_NAME, __LINE__);
        ixNo = no;
        ixOid = indexRowOid(d, no);
        state = LD_INDEX;
        return 0;
    }

    int handle(int key, const char* value) {
        // An empty name is an error, but an empty figure or value is passed over, and the catalog
        // keeps what it had.
        if (*value == 0) {
            switch (key) {
                case STK_TBOWNER: return fail(ERR_STS_OWNER_NAME, __LINE__);
                case STK_TBNAME: return fail(ERR_STS_TABLE_NAME, __LINE__);
                case STK_CONAME: return fail(ERR_STS_COL_NAME, __LINE__);
                case STK_IXNAME: return fail(ERR_STS_IDX_NAME, __LINE__);
                default: return 0;
            }
        }
        const SysCatRow& tb = cat(SCA_SYSTABLE);
        const SysCatRow& cl = cat(SCA_SYSCOLUMN);
        const SysCatRow& ix = cat(SCA_SYSINDEX);
        switch (key) {
            // The database line is valid only as the first line, which load reads itself; one that
            // reaches this point is out of place.
            case STK_DBNAME: return fail(ERR_STS_INTERNAL, __LINE__);
            case STK_TBOWNER: {
                // Ends the previous table: its last row is written while d still points at it, and
                // d is cleared only below.
                if (int rc = flush(); rc != 0) return rc;
                if (state == LD_OWNER) return fail(ERR_STS_DUP_OWNER, __LINE__);
                if (std::strlen(value) > SCA_NAME_LEN) return fail(ERR_STS_OWNER_NAME, __LINE__);
                // Cleared in full, because a shorter owner would otherwise keep the tail of the
                // last one: HR after SYSTEM would read HRSTEM. The buffer takes more than an owner
                // field holds, so that table can refuse the long name instead of cutting it.
                std::memset(owner, 0, sizeof owner);
                std::memcpy(owner, value, std::strlen(value));
                state = LD_OWNER;
                d = nullptr;
                return 0;
            }
            case STK_TBNAME: return table(value);
            case STK_TBPAGES:
            case STK_TBROWS:
            case STK_TBAVLEN:
                // Table figures must stand before the first column or index line; after that the
                // state has moved on and they are refused.
                if (state != LD_TABLE) return fail(ERR_STS_LACK_TABLE, __LINE__);
                return count(value, d->tbRow, tb, key == STK_TBPAGES ? TB_NUM_PAGE : key == STK_TBROWS ? TB_NUM_ROW : TB_AVERAGE_LENGTH);
            case STK_CONAME: return column(value);
            // The type line is informative only. Values are read by the type the catalog has for
            // the column now.
            case STK_COTYPE: return 0;
            case STK_CODIST:
            case STK_COAVLEN:
                if (state != LD_COLUMN) return fail(ERR_STS_LACK_COL, __LINE__);
                return count(value, d->cols[colNo].row, cl, key == STK_CODIST ? CL_DISTINCT : CL_AVERAGE_LENGTH);
            case STK_COLOW:
            case STK_COHIGH: {
                if (state != LD_COLUMN) return fail(ERR_STS_LACK_COL, __LINE__);
                unsigned char image[EX_STS_IMAGE];
                // Parsed by the column's present type and length into a local image, so text that
                // does not fit the type fails before the row is touched.
                if (const int rc = exStatParseValue(columnSdt(d, colNo), columnLen(d, colNo), image, value); rc != 0)
                    return fail(rc, __LINE__);
                scaPutBytes(d->cols[colNo].row, cl, key == STK_COLOW ? CL_LOW : CL_HIGH, image, EX_STS_IMAGE);
                return 0;
            }
            case STK_IXNAME: return index(value);
            default: {
                if (state != LD_INDEX) return fail(ERR_STS_LACK_IDX, __LINE__);
                // Indexed by the distance from STK_IXPAGES, so the six index keys must be
                // consecutive and in this order: the fourth, at distance 3, sets IX_DIST_KEY.
                // exUnloadTableStats writes its lines from a list in the same order.
                static constexpr int kCols[] = {IX_NUM_PAGE, IX_NUM_LEVEL, IX_NUM_LEAF, IX_DIST_KEY, IX_RESERVE4, IX_CLSTR_COUNT};
                return count(value, d->indexes[ixNo].row, ix, kCols[key - STK_IXPAGES]);
            }
        }
    }
};

int load(SCMD* st, std::FILE* f) {
    Loader ld{st};
    char value[EX_STS_LINE];
    int key = 0;
    // The first line must name the database the session is connected to; a file from another
    // database is refused before any row is written.
    int rc = exStatReadLine(f, &ld.line, &key, value);
    if (rc != 0) return ld.fail(rc, __LINE__);
    char db[CI_SHOW_TEXT];
    if (key != STK_DBNAME || databaseName(st, db) != 0 || std::strlen(value) > SCA_NAME_LEN ||
        utStrCmpPad(value, db, SCA_NAME_LEN) != 0)
        return ld.fail(ERR_STS_DB_NAME, __LINE__);
    for (;;) {
        rc = exStatReadLine(f, &ld.line, &key, value);
        // The end of the file is the normal way out, and the last table, column or index is still
        // pending then. Without this flush its figures would stay in the cached row only.
        if (rc == ERR_STS_END_FILE) return ld.flush();
        if (rc != 0) return ld.fail(rc, __LINE__);
        if ((rc = ld.handle(key, value)) != 0) return rc;
    }
}

// The statement's work inside its bracket; a failure flushes the cached
// descriptors, which may hold figures the undone rows no longer do.
template <int (*Work)(SCMD*, const StatNode*)>
int run(SCMD* st, ex_t* node) {
    exkey::begin(st);
    // Work is a template argument, so each statement gets its own function with the handler
    // signature. The node must be a StatNode, since the cast does not check it.
    const int rc = Work(st, reinterpret_cast<const StatNode*>(node));
    if (rc != 0) tdcFlush(st->session);
    return rc;
}

int updateStatistics(SCMD* st, const StatNode* n) {
    // Refusals are returned before the bracket is opened. Virtual tables are let through here and
    // skipped later, whereas UNLOAD puts them through the remaining tests.
    if (const int rc = precheck(st, n, true); rc != 0) return rec(st, rc, __LINE__);
    ExStmtBracket bracket(st);
    // Passed on by address through the void pointer, which for EX_UPDSTS has to point at a 32-bit
    // integer and for EX_ULDSTS at the open file.
    std::int32_t percent = n->samplePercent;
    const int rc = n->allTables ? exStatAllTables(st, EX_UPDSTS, &percent) : exStatTableList(st, n->items, EX_UPDSTS, &percent);
    return bracket.close(rc);
}

int unloadStatistics(SCMD* st, const StatNode* n) {
    if (const int rc = precheck(st, n, false); rc != 0) return rec(st, rc, __LINE__);
    const std::string name = fileNameOf(n);
    // Opening for writing empties an existing file, so the tables are checked first and a refused
    // statement leaves the old file as it was.
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr) return rec(st, ERR_STS_OPEN_FILE, __LINE__);
    ExStmtBracket bracket(st);
    char db[CI_SHOW_TEXT];
    int rc = databaseName(st, db);
    if (rc != 0) rc = rec(st, rc, __LINE__);
    if (rc == 0 && (rc = keyText(f, STK_DBNAME, SCA_NAME_LEN, db)) != 0) rc = rec(st, rc, __LINE__);
    if (rc == 0) rc = n->allTables ? exStatAllTables(st, EX_ULDSTS, f) : exStatTableList(st, n->items, EX_ULDSTS, f);
    // Closing writes out the remaining buffer, so its result decides whether the file is whole. It
    // is recorded only when nothing failed earlier, which keeps the first error.
    const bool closed = std::fclose(f) == 0;
    if (rc == 0 && !closed) rc = rec(st, ERR_STS_OPEN_FILE, __LINE__);
    // A partial file is removed, so that a later LOAD cannot take it for a complete one.
    if (rc != 0) std::remove(name.c_str());
    return bracket.close(rc);
}

int loadStatistics(SCMD* st, const StatNode* n) {
    const std::string name = fileNameOf(n);
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr) return rec(st, ERR_STS_OPEN_FILE, __LINE__);
    // Opened only once the file is there; a missing file ends the statement without a bracket.
    ExStmtBracket bracket(st);
    const int rc = load(st, f);
    std::fclose(f);
    return bracket.close(rc);
}

}  // namespace

void exStatUnpackColumns(int n, const std::uint16_t* directory, const unsigned char* data, ColumnStat* entries) {
    // Fields of length zero stay zero because of this. A negative n is taken as 0 here, since
    // converted to an unsigned size it would be enormous.
    std::memset(entries, 0, sizeof(ColumnStat) * static_cast<std::size_t>(n < 0 ? 0 : n));
    const unsigned char* p = data;
    for (int i = 0; i < n; ++i) {
        ColumnStat& e = entries[i];
        // The values lie in data without gaps, in this order, and only the directory tells where
        // each ends. Lengths 4, 4, 2 and 2 put a column's fields at offsets 0, 4, 8 and 10, and
        // the next column starts at 12.
        unsigned char* fields[4] = {reinterpret_cast<unsigned char*>(&e.avgLength), reinterpret_cast<unsigned char*>(&e.distinct),
                                    e.low, e.high};
        const std::size_t widths[4] = {4, 4, sizeof e.low, sizeof e.high};
        for (int j = 0; j < 4; ++j) {
            const std::uint16_t word = directory[4 * i + j];
            std::size_t len = word & 0xFFF;
            if (len > widths[j]) len = widths[j];
            std::memcpy(fields[j], p, len);
            p += len;
            // The low and high words are kept whole, flags included, because valueImage needs both
            // the length and the no-value flag.
            if (j == 2) e.lowWord = word;
            if (j == 3) e.highWord = word;
        }
    }
}

// Walks the item chain and stops at the first failure, which the called function has already
// recorded. Every code other than EX_UPDSTS unloads, and an empty chain is a success.
int exStatTableList(SCMD* st, StatTableItem* items, int code, void* arg) {
    for (StatTableItem* it = items; it != nullptr; it = it->next) {
        const int rc = code == EX_UPDSTS ? exUpdateTableStats(st, it, *static_cast<std::int32_t*>(arg))
                                         : exUnloadTableStats(st, it, arg);
        if (rc != 0) return rc;
    }
    return 0;
}

int exStatAllTables(SCMD* st, int code, void* arg) {
    if (secSecurityOn(st->session)) {
        if (const int rc = exkey::checkUser(st, PRIV_DBA); rc != 0) return rec(st, rc, __LINE__);
    }
    // A failing refresh ends the refresh and nothing else.
    if (code == EX_UPDSTS) (void)exStatTablespaces(st);
    // The table rows are collected before the first table is worked on, so the loop runs over
    // copies while exUpdateTableStats rewrites SYSTABLE.
    std::vector<exkey::SelectedRow> rows;
    int rc = exkey::selectRows(st->session, SCA_SYSTABLE, kTablesNoViews, kAllTablesLimit, &rows);
    if (rc != 0) return rec(st, rc, __LINE__);
    const SysCatRow& tb = cat(SCA_SYSTABLE);
    for (const exkey::SelectedRow& r : rows) {
        if (scaGetInt(r.row.data(), tb, TB_VIEW) == 2 || r.row[SCA_TBR_LOCKMODE] == 'e') continue;
        // A fresh item for each table, since choosing columns and indexes writes the counts into
        // it. The name lists stay null, which is allowed only because both "all" options are set.
        // With next null the list function handles just this one table.
        StatTableItem item{};
        std::memcpy(item.owner, r.row.data() + SCA_TBR_OWNER, SCA_OWNER_LEN);
        std::memcpy(item.name, r.row.data() + SCA_TBR_NAME, SCA_NAME_LEN);
        item.options = STS_TABLE | STS_ALL_COLUMNS | STS_ALL_INDEXES;
        item.next = nullptr;
        if ((rc = exStatTableList(st, &item, code, arg)) != 0) return rc;
    }
    return 0;
}

int exStatTablespaces(SCMD* st) {
    std::vector<exkey::SelectedRow> rows;
    // A failed selection is answered as success, so there is simply nothing to refresh.
    if (exkey::selectRows(st->session, SCA_SYSTABLESPACE, kAllTablespaces, kAllTablesLimit, &rows) != 0) return 0;
    const SysCatRow& t = cat(SCA_SYSTABLESPACE);
    for (exkey::SelectedRow& r : rows) {
        const OID id = scaGetOid(r.row.data(), t, TS_ID);
        std::int32_t v[5] = {};
        int rc = ciTsSpace(st->session->rb, &id, v);
        if (rc != 0) return rec(st, rc, __LINE__);
        scaPutInt(r.row.data(), t, TS_NUM_PAGES, v[0]);
        scaPutInt(r.row.data(), t, TS_NUM_FREE, v[1]);
        scaPutInt(r.row.data(), t, TS_RESERVE3, v[3]);
        // Only the three figures are written; the mask leaves the other columns of the selected
        // copy out of the update.
        rc = scaUpdateSysRow(st->session, SCA_SYSTABLESPACE, r.oid, r.row.data(), bit(TS_NUM_PAGES) | bit(TS_NUM_FREE) | bit(TS_RESERVE3));
        if (rc != 0) return rec(st, rc, __LINE__);
    }
    return 0;
}

// Measures one table in the order table, columns, indexes, each part writing its own catalog rows
// as it goes. A virtual table is a success with nothing done.
int exUpdateTableStats(SCMD* st, StatTableItem* item, std::int32_t percent) {
    TableDesc* d = nullptr;
    bool skip = false;
    int rc = tableOf(st, item->owner, item->name, true, &d, &skip);
    if (rc != 0) return rec(st, rc, __LINE__);
    if (skip) return 0;
    char ts[SCA_NAME_LEN + 1];
    exkey::fieldText(reinterpret_cast<const char*>(d->tbRow + SCA_TBR_TS_NAME), SCA_NAME_LEN, ts);
    OID tsAt{};
    unsigned char tsRow[SCA_TABLESPACE_ROW_LEN];
    int found = 0;
    // Only the existence of the tablespace matters here: it is tested before the engine is asked
    // to measure anything, and the row that was read is not used further.
    if ((rc = scaFindTablespace(st->session, ts, &tsAt, tsRow, &found)) != 0) return rec(st, rc, __LINE__);
    if (!found) return rec(st, ERR_INVALID_TABLESPACE, __LINE__);
    const CiTableId id = tableId(d);
    if ((item->options & STS_TABLE) != 0) {
        std::int32_t v[3] = {};
        if ((rc = ciUpdateTableStats(st->session->rb, &id, percent, v)) != 0) return rec(st, rc, __LINE__);
        const SysCatRow& tb = cat(SCA_SYSTABLE);
        scaPutInt(d->tbRow, tb, TB_NUM_PAGE, v[0]);
        scaPutInt(d->tbRow, tb, TB_NUM_ROW, v[1]);
        scaPutInt(d->tbRow, tb, TB_AVERAGE_LENGTH, v[2]);
        if ((rc = scaUpdateSysRow(st->session, SCA_SYSTABLE, d->rowId, d->tbRow, kTableMask | bit(TB_VERSION))) != 0)
            return rec(st, rc, __LINE__);
    }
    std::vector<int> chosen;
    // The vector is shared by both choices, as each one clears it first. An empty choice makes the
    // measuring step return without work.
    if ((rc = chooseColumns(st, d, item, &chosen)) != 0) return rec(st, rc, __LINE__);
    if ((rc = measureColumns(st, d, id, percent, chosen)) != 0) return rc;
    if ((rc = chooseIndexes(st, d, item, &chosen)) != 0) return rec(st, rc, __LINE__);
    return measureIndexes(st, d, percent, chosen);
}

// Writes the figures the catalog holds now and measures nothing. The order of the lines is the one
// Loader demands: owner, table, the table's figures, and only then columns and indexes.
int exUnloadTableStats(SCMD* st, StatTableItem* item, void* file) {
    auto* f = static_cast<std::FILE*>(file);
    TableDesc* d = nullptr;
    bool skip = false;
    int rc = tableOf(st, item->owner, item->name, false, &d, &skip);
    if (rc != 0) return rec(st, rc, __LINE__);
    const SysCatRow& tb = cat(SCA_SYSTABLE);
    const SysCatRow& cl = cat(SCA_SYSCOLUMN);
    const SysCatRow& ix = cat(SCA_SYSINDEX);
    rc = out(f, "\n");
    // Owner and name are written even when the table's own figures were not asked for, because the
    // column and index lines that follow cannot be loaded without them.
    if (rc == 0) rc = keyText(f, STK_TBOWNER, SCA_OWNER_LEN, item->owner);
    if (rc == 0) rc = keyText(f, STK_TBNAME, SCA_NAME_LEN, item->name);
    if (rc == 0 && (item->options & STS_TABLE) != 0) {
        rc = keyInt(f, STK_TBPAGES, scaGetInt(d->tbRow, tb, TB_NUM_PAGE));
        if (rc == 0) rc = keyInt(f, STK_TBROWS, scaGetInt(d->tbRow, tb, TB_NUM_ROW));
        if (rc == 0) rc = keyInt(f, STK_TBAVLEN, scaGetInt(d->tbRow, tb, TB_AVERAGE_LENGTH));
    }
    if (rc != 0) return rec(st, rc, __LINE__);
    std::vector<int> chosen;
    if ((rc = chooseColumns(st, d, item, &chosen)) != 0) return rec(st, rc, __LINE__);
    for (const int no : chosen) {
        const unsigned char* row = d->cols[no].row;
        char low[EX_STS_VALUE_TEXT], high[EX_STS_VALUE_TEXT];
        const int sdt = columnSdt(d, no), len = columnLen(d, no);
        const int prec = scaGetInt(row, cl, CL_PRECISION), scale = scaGetInt(row, cl, CL_SCALE);
        // Both values are formatted before the column's first line is written, from the stored
        // image and by the column's type, length, precision and scale.
        if ((rc = exStatFormatValue(sdt, len, prec, scale, row + scaColumnOffset(cl, CL_LOW), low)) != 0 ||
            (rc = exStatFormatValue(sdt, len, prec, scale, row + scaColumnOffset(cl, CL_HIGH), high)) != 0)
            return rec(st, rc, __LINE__);
        rc = out(f, "\n");
        if (rc == 0) rc = keyText(f, STK_CONAME, SCA_NAME_LEN, row + SCA_CLR_NAME);
        if (rc == 0) rc = keyText(f, STK_COTYPE, SCA_NAME_LEN, row + SCA_CLR_TYPE_NAME);
        if (rc == 0) rc = keyInt(f, STK_CODIST, scaGetInt(row, cl, CL_DISTINCT));
        if (rc == 0) rc = keyInt(f, STK_COAVLEN, scaGetInt(row, cl, CL_AVERAGE_LENGTH));
        if (rc == 0) rc = out(f, "%s= %s\n", exStatKeyField(STK_COLOW), low);
        if (rc == 0) rc = out(f, "%s= %s\n", exStatKeyField(STK_COHIGH), high);
        if (rc != 0) return rec(st, rc, __LINE__);
    }
    if ((rc = chooseIndexes(st, d, item, &chosen)) != 0) return rec(st, rc, __LINE__);
    static constexpr int kCols[] = {IX_NUM_PAGE, IX_NUM_LEVEL, IX_NUM_LEAF, IX_DIST_KEY, IX_RESERVE4, IX_CLSTR_COUNT};
    for (const int k : chosen) {
        const unsigned char* row = d->indexes[k].row;
        rc = out(f, "\n");
        if (rc == 0) rc = keyText(f, STK_IXNAME, SCA_NAME_LEN, row + SCA_IXR_NAME);
        // Key and column advance together, so this list must keep the order of the consecutive
        // index keys that Loader::handle relies on.
        for (int j = 0; j < 6 && rc == 0; ++j) rc = keyInt(f, STK_IXPAGES + j, scaGetInt(row, ix, kCols[j]));
        if (rc != 0) return rec(st, rc, __LINE__);
    }
    return 0;
}

int exUpdateStatistics(SCMD* st, ex_t* node) { return run<updateStatistics>(st, node); }
int exUnloadStatistics(SCMD* st, ex_t* node) { return run<unloadStatistics>(st, node); }
int exLoadStatistics(SCMD* st, ex_t* node) { return run<loadStatistics>(st, node); }

// Must run before one of these statements is compiled or executed: it installs the code generators
// and the handler for each statement code. Each statement does all its work in the first handler,
// and the other three are left null.
void exInstallStatStatements() {
    cgInstallStatGenerators();
    exSetHandlers(EX_UPDSTS, ExHandlers{exUpdateStatistics, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ULDSTS, ExHandlers{exUnloadStatistics, nullptr, nullptr, nullptr});
    exSetHandlers(EX_LDSTS, ExHandlers{exLoadStatistics, nullptr, nullptr, nullptr});
}
