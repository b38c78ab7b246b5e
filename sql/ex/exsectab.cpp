// Table privileges granted and revoked: one SYSAUTHTABLE row per owner,
// table and grantee, and a chain of SYSAUTHCOL rows for INSERT, UPDATE and
// REFERENCE held on some columns only. A privilege granted WITH GRANT OPTION
// is stored as 2, which the privilege checks read as grantable; a later
// grant without the option never lowers it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgsec.h"
#include "sql/ex/exsec.h"
#include "sql/ex/exsecint.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasess.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Carries out GRANT and REVOKE on one table or view for a list of grantees. Both statements enter
// tableWorker, which makes its checks first and then, inside one savepoint, runs grantOne or
// revokeOne for each name left in the list. These edit a row image in memory. When columns are
// listed or column rows already exist, columnWork spreads the old values over one entry per column
// and changes them, and storeColumns folds them back into the row and a new chain. The row is
// written last, because it holds the chain's count and first OID.
constexpr const char* kSource = "exsectab";

// SYSAUTHTABLE columns.
constexpr int AT_NAME = 1, AT_GRANTEE = 2, AT_OWNER = 3, AT_NUM_COLS = 4, AT_FIRST_COL = 5;
// The numbers from AT_SEL to AT_REF_ALL run without a gap, and revokeOne loops over them as a
// range. A column put between them that is no privilege would be cleared and tested as one.
constexpr int AT_SEL = 6, AT_DEL = 7, AT_INS = 8, AT_INS_ALL = 9, AT_UPD = 10, AT_UPD_ALL = 11, AT_ALT = 12,
              AT_IDX = 13, AT_REF = 14, AT_REF_ALL = 15;
// Bit c stands for column c: bits 4 to 15 are set, so an update writes the count, the chain's
// start and the privileges, and leaves the three names in columns 1 to 3 alone.
constexpr std::uint32_t AT_UPDATE_MASK = 0xFFF0;   // NUM_PRI_COLS to REF_ALL
// SYSAUTHCOL columns.
constexpr int AC_COLUMN = 1, AC_TABLE = 2, AC_GRANTEE = 3, AC_OWNER = 4, AC_INS = 6, AC_UPD = 7, AC_REF = 8, AC_RES2 = 9;

constexpr char kPublic[] = "PUBLIC";
constexpr char kSysadm[] = "SYSADM";
// Indexed by code minus GRANT_ALL, so the order has to follow the numeric order of the GRANT_
// codes.
const char* const kPrivNames[8] = {"ALL", "SELECT", "DELETE", "INDEX", "ALTER", "INSERT", "UPDATE", "REFERENCE"};

const char* privName(int code) { return code >= GRANT_ALL && code <= GRANT_REFERENCE ? kPrivNames[code - GRANT_ALL] : ""; }

// fmt needs exactly one %.*s. width goes in as its precision, which stops the read at the end of a
// fixed-width name that has no terminating zero.
void text(SDCB* s, const char* fmt, const char* name, int width) {
    std::snprintf(s->errText, sizeof s->errText, fmt, width, name);
}

// The column privileges a statement touches: INSERT, UPDATE, REFERENCE.
struct Touched {
    // Set by grantOne and revokeOne for the privileges the statement names; columnWork leaves the
    // others in the entries as they were.
    bool ins = false, upd = false, ref = false;
};

// Where each of the three lives in a SYSAUTHTABLE row and in an entry.
struct Triple {
    // all is the value held on the whole table: 0, 1 or 2. In a stored row plain is 2 beside a
    // whole-table 2, 1 when the columns differ and the details are in SYSAUTHCOL, and 0 otherwise.
    int plain, all;
    std::int16_t SecColumnPriv::*entry;
};
// This order is shared by tripleOf, touched, the oldAll arrays and SecColumnSums::v, where 2k is
// the plain value and 2k + 1 the whole-table one. A change of order has to be made in each of
// them.
constexpr Triple kTriples[3] = {{AT_INS, AT_INS_ALL, &SecColumnPriv::ins},
                                {AT_UPD, AT_UPD_ALL, &SecColumnPriv::upd},
                                {AT_REF, AT_REF_ALL, &SecColumnPriv::ref}};

// The one column of SELECT, DELETE, INDEX and ALTER; 0 for the others.
int tableColumn(int p) {
    // 0 can stand for "none" because the catalog columns are numbered from 1.
    switch (p) {
        case GRANT_SELECT: return AT_SEL;
        case GRANT_DELETE: return AT_DEL;
        case GRANT_INDEX: return AT_IDX;
        case GRANT_ALTER: return AT_ALT;
        default: return 0;
    }
}
// Which of the three INSERT, UPDATE, REFERENCE is; -1 for the others.
int tripleOf(int p) { return p == GRANT_INSERT ? 0 : p == GRANT_UPDATE ? 1 : p == GRANT_REFERENCE ? 2 : -1; }

bool touched(const Touched& t, int k) { return k == 0 ? t.ins : k == 1 ? t.upd : t.ref; }

// The statement's view of one grantee's row.
struct Work {
    // One object serves the whole statement and passes from grantee to grantee. table and owner
    // point at tableWorker's trimmed, zero-terminated copies, so it must not outlive that call.
    SDCB* s;
    const SysCatRow* at;
    const SysCatRow* ac;
    TableDesc* d;
    const char* table;   // 18
    const char* owner;   // 8
    // Empty when no columns were listed, which the workers take as the whole table.
    std::vector<int> colNos;  // the listed columns' entry indexes
    int warning = 0;
};

std::int16_t get(const Work& w, const unsigned char* row, int c) { return static_cast<std::int16_t>(scaGetInt(row, *w.at, c)); }
void put(const Work& w, unsigned char* row, int c, int v) { scaPutInt(row, *w.at, c, v); }

// The table's columns as entries (a table's OID column has none).
std::vector<SecColumnPriv> tableEntries(const TableDesc* d) {
    // Entry i is descriptor column i + first: of four descriptor columns a table gives three
    // entries, a view four. tableWorker uses the same rule for its column indexes, so the two must
    // agree.
    const int first = scaDescIsView(d) ? 0 : 1;
    std::vector<SecColumnPriv> e;
    for (int i = first; i < scaDescNumCol(d); ++i) {
        SecColumnPriv c{};
        std::memcpy(c.name, d->cols[i].row + SCA_CLR_NAME, sizeof c.name);
        e.push_back(c);
    }
    return e;
}

// The grantee's old column rows: read into the entries (by name), then
// deleted; their count was in the row.
int takeOldColumns(Work& w, const unsigned char* row, std::vector<SecColumnPriv>& entries) {
    const int n = get(w, row, AT_NUM_COLS);
    if (n <= 0) return 0;
    const int len = w.ac->rowLen;
    std::vector<unsigned char> rows(static_cast<std::size_t>(n) * static_cast<std::size_t>(len));
    const OID start = scaGetOid(row, *w.at, AT_FIRST_COL);
    int rc = scaScanSysTable(w.s, SCA_SYSAUTHCOL, SCA_AC_NEXT, start, rows.data(), n);
    if (rc != 0) return rc;
    // The scan reports how many rows it delivered; the smaller of that and n keeps the loop inside
    // the buffer and off rows that were not filled.
    const int got = std::min(n, scaSessionRB(w.s)->nDone);
    for (int i = 0; i < got; ++i) {
        const unsigned char* e = rows.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(len);
        const char* name = reinterpret_cast<const char*>(e + scaColumnOffset(*w.ac, AC_COLUMN));
        for (SecColumnPriv& c : entries) {
            // A row whose column matches no entry is passed over here, and still goes when the
            // chain is deleted below.
            if (utStrCmpPad(c.name, name, 18) != 0) continue;
            c.ins = static_cast<std::int16_t>(scaGetInt(e, *w.ac, AC_INS));
            c.upd = static_cast<std::int16_t>(scaGetInt(e, *w.ac, AC_UPD));
            c.ref = static_cast<std::int16_t>(scaGetInt(e, *w.ac, AC_REF));
            break;
        }
    }
    return scaDeleteSysRows(w.s, SCA_SYSAUTHCOL, SCA_AC_NEXT, start, n);
}

// Normalises the entries into the row and writes the kept ones as the
// grantee's new chain.
int storeColumns(Work& w, unsigned char* row, const char* grantee, std::vector<SecColumnPriv>& entries) {
    SecColumnSums sums{};
    std::vector<SecColumnPriv> kept(entries.size());
    int nKept = 0, same = 0;
    // Values alike on every column move into sums and are zeroed in entries, so kept holds just
    // the columns that still need a row.
    secNormalizeColumnPriv(static_cast<int>(entries.size()), &sums, entries.data(), kept.data(), &nKept, &same);
    for (int k = 0; k < 3; ++k) {
        put(w, row, kTriples[k].plain, sums.v[2 * k]);
        put(w, row, kTriples[k].all, sums.v[2 * k + 1]);
    }
    put(w, row, AT_NUM_COLS, nKept);
    // Reset before anything else, so that a row without kept columns does not go on pointing at
    // the chain takeOldColumns has deleted.
    scaPutOid(row, *w.at, AT_FIRST_COL, OID{});
    if (nKept == 0) return 0;
    const int len = w.ac->rowLen;
    std::vector<unsigned char> rows(static_cast<std::size_t>(nKept) * static_cast<std::size_t>(len), 0);
    for (int i = 0; i < nKept; ++i) {
        unsigned char* e = rows.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(len);
        char name[19] = {};
        std::memcpy(name, kept[static_cast<std::size_t>(i)].name, 18);
        scaPutText(e, *w.ac, AC_COLUMN, name);
        scaPutText(e, *w.ac, AC_TABLE, w.table);
        scaPutText(e, *w.ac, AC_GRANTEE, grantee);
        scaPutText(e, *w.ac, AC_OWNER, w.owner);
        scaPutInt(e, *w.ac, AC_INS, kept[static_cast<std::size_t>(i)].ins);
        scaPutInt(e, *w.ac, AC_UPD, kept[static_cast<std::size_t>(i)].upd);
        scaPutInt(e, *w.ac, AC_REF, kept[static_cast<std::size_t>(i)].ref);
        scaPutText(e, *w.ac, AC_RES2, "");
    }
    OID first{};
    const int rc = scaInsertSysRows(w.s, SCA_SYSAUTHCOL, SCA_AC_NEXT, &first, rows.data(), nKept);
    // Only the row image learns the new chain's start; grantOne or revokeOne writes that image to
    // the catalog afterwards.
    if (rc == 0) scaPutOid(row, *w.at, AT_FIRST_COL, first);
    return rc;
}

// A whole-table value of one of the three: v on every column; the plain
// column carries the grant option.
void putWhole(const Work& w, unsigned char* row, int k, int v) {
    // v = 1 gives all 1 and plain 0, v = 2 gives 2 and 2, v = 0 clears both.
    // secNormalizeColumnPriv produces the same pairs, so a row looks alike whichever path filled
    // it.
    put(w, row, kTriples[k].all, v);
    put(w, row, kTriples[k].plain, v == 2 ? 2 : 0);
}

// The column work of GRANT (grant true) or REVOKE for one grantee; oldAll
// the row's whole-table values before the statement.
int columnWork(Work& w, unsigned char* row, const char* grantee, const Touched& t, const int oldAll[3], bool grant,
               int g, bool hadColumns) {
    // Entries are built for all three privileges, not just the touched ones, because storeColumns
    // rewrites all six row values from them. Example: INSERT is held on the whole table at 1 and
    // REVOKE names column b of a, b, c. The entries start as 1, 1, 1 and become 1, 0, 1, so the
    // row ends with plain 1 and all 0, and a and c get a column row each.
    std::vector<SecColumnPriv> entries = tableEntries(w.d);
    if (hadColumns) {
        const int rc = takeOldColumns(w, row, entries);
        if (rc != 0) return rc;
    }
    // Column rows do not show a privilege held on the whole table, so the larger of the two values
    // is put on each entry. It comes from oldAll because the caller has already changed the row.
    for (SecColumnPriv& c : entries)
        for (int k = 0; k < 3; ++k) c.*kTriples[k].entry = std::max<std::int16_t>(c.*kTriples[k].entry, static_cast<std::int16_t>(oldAll[k]));
    auto apply = [&](SecColumnPriv& c, bool listed) {
        for (int k = 0; k < 3; ++k) {
            if (!touched(t, k)) continue;
            std::int16_t& v = c.*kTriples[k].entry;
            if (grant) {
                // One listed column that already has the privilege is enough for the warning; the
                // change is made all the same.
                if (listed && v != 0) w.warning = ERR_USER_HAS_HAD_PRI;
                v = std::max<std::int16_t>(v, static_cast<std::int16_t>(g));
            } else {
                if (listed && v == 0) w.warning = ERR_USER_HASNO_PRI;
                v = 0;
            }
        }
    };
    // Without a column list each column is changed, and listed is false so that columns already in
    // the wanted state raise no warning here.
    if (w.colNos.empty()) {
        for (SecColumnPriv& c : entries) apply(c, false);
    } else {
        for (int i : w.colNos) apply(entries[static_cast<std::size_t>(i)], true);
    }
    return storeColumns(w, row, grantee, entries);
}

// One grantee's SYSAUTHTABLE row, read or started.
int readRow(Work& w, const char* grantee, unsigned char* row, OID* oid, int* found) {
    // The grantee is an 8-byte slot in a list, without a terminating zero; the longer, zeroed
    // buffers supply one for the lookup.
    char g[9] = {}, o[9] = {}, t[19] = {};
    std::memcpy(g, grantee, 8);
    std::memcpy(o, w.owner, 8);
    std::memcpy(t, w.table, 18);
    return scaLookupRow(w.s, o, AT_OWNER, g, AT_GRANTEE, t, AT_NAME, nullptr, 0, SCA_SYSAUTHTABLE, oid, row, found);
}

int grantOne(Work& w, const char* grantee, const std::uint16_t* privs, int nPriv, int g) {
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = readRow(w, grantee, row, &oid, &found);
    if (rc != 0) return rc;
    if (!found) {
        std::memset(row, 0, sizeof row);
        char gz[9] = {};
        std::memcpy(gz, grantee, 8);
        scaPutText(row, *w.at, AT_NAME, w.table);
        scaPutText(row, *w.at, AT_GRANTEE, gz);
        scaPutText(row, *w.at, AT_OWNER, w.owner);
    }
    // Compared with the requested level: with g = 2, a row holding everything at 1 does not pass
    // and is raised. When the test passes, no grant at this level could add anything, whichever
    // privileges are listed, so nothing is written.
    bool hasAll = true;
    for (int c : {AT_SEL, AT_DEL, AT_INS_ALL, AT_UPD_ALL, AT_ALT, AT_IDX, AT_REF_ALL}) hasAll = hasAll && get(w, row, c) >= g;
    if (found && hasAll) {
        w.warning = ERR_USER_HAS_HAD_ALL_PRI;
        return 0;
    }
    // Saved before the loop, which overwrites the whole-table values that columnWork needs as they
    // stood.
    const int oldAll[3] = {get(w, row, AT_INS_ALL), get(w, row, AT_UPD_ALL), get(w, row, AT_REF_ALL)};
    const bool hadColumns = get(w, row, AT_NUM_COLS) != 0;
    Touched t;
    auto raise = [&](int c) {
        if (get(w, row, c) != 0) w.warning = ERR_USER_HAS_HAD_PRI;
        put(w, row, c, std::max<int>(get(w, row, c), g));
    };
    for (int i = 0; i < nPriv; ++i) {
        const int p = privs[i];
        if (p == GRANT_ALL) {
            // Parts of ALL that are already held give no warning; a grantee who held everything
            // has returned above.
            for (int c : {AT_SEL, AT_DEL, AT_ALT, AT_IDX}) put(w, row, c, std::max<int>(get(w, row, c), g));
            for (int j = 0; j < 3; ++j) putWhole(w, row, j, std::max<int>(get(w, row, kTriples[j].all), g));
            t.ins = t.upd = t.ref = true;
            continue;
        }
        if (const int c = tableColumn(p); c != 0) {
            raise(c);
            continue;
        }
        const int k = tripleOf(p);
        // Nothing is written for this grantee yet, as row is still a buffer; rows of earlier
        // grantees are taken back by the savepoint.
        if (k < 0) return ERR_SEC_INTERNAL;
        if (get(w, row, kTriples[k].all) != 0) w.warning = ERR_USER_HAS_HAD_PRI;
        if (w.colNos.empty()) {
            putWhole(w, row, k, std::max<int>(get(w, row, kTriples[k].all), g));
        } else {
            // Provisional values: with a column list columnWork runs below, and storeColumns
            // replaces both from the entries.
            put(w, row, kTriples[k].all, 0);
            put(w, row, kTriples[k].plain, g);
        }
        (k == 0 ? t.ins : k == 1 ? t.upd : t.ref) = true;
    }
    // Old column rows force this path for a whole-table grant too. Example: INSERT is held at 1 on
    // column a only, then granted on the table. The entries all become 1, the row gets all 1 and
    // plain 0, and the column rows vanish if they held nothing else.
    if (!w.colNos.empty() || hadColumns) {
        rc = columnWork(w, row, grantee, t, oldAll, true, g, hadColumns);
        if (rc != 0) return rc;
    }
    if (found) return scaUpdateSysRow(w.s, SCA_SYSAUTHTABLE, oid, row, AT_UPDATE_MASK);
    OID at{};
    return scaInsertSysRow(w.s, SCA_SYSAUTHTABLE, &at, row);
}

int revokeOne(Work& w, const char* grantee, const std::uint16_t* privs, int nPriv) {
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = readRow(w, grantee, row, &oid, &found);
    if (rc != 0) return rc;
    // Returning 0 with a warning, not an error, lets tableWorker go on to the next grantee.
    if (!found) {
        w.warning = ERR_USER_HASNO_PRI;
        return 0;
    }
    const int oldAll[3] = {get(w, row, AT_INS_ALL), get(w, row, AT_UPD_ALL), get(w, row, AT_REF_ALL)};
    const bool hadColumns = get(w, row, AT_NUM_COLS) != 0;
    Touched t;
    auto clear = [&](int c) {
        if (get(w, row, c) == 0) w.warning = ERR_USER_HASNO_PRI;
        put(w, row, c, 0);
    };
    for (int i = 0; i < nPriv; ++i) {
        const int p = privs[i];
        if (p == GRANT_ALL) {
            for (int c = AT_SEL; c <= AT_REF_ALL; ++c) put(w, row, c, 0);
            t.ins = t.upd = t.ref = true;
            continue;
        }
        if (const int c = tableColumn(p); c != 0) {
            clear(c);
            continue;
        }
        const int k = tripleOf(p);
        if (k < 0) return ERR_SEC_INTERNAL;
        // With a column list, the plain value and the warning are left to columnWork. The
        // whole-table value is cleared either way, as oldAll still has it.
        if (w.colNos.empty()) {
            if (get(w, row, kTriples[k].plain) == 0 && get(w, row, kTriples[k].all) == 0) w.warning = ERR_USER_HASNO_PRI;
            put(w, row, kTriples[k].plain, 0);
        }
        put(w, row, kTriples[k].all, 0);
        (k == 0 ? t.ins : k == 1 ? t.upd : t.ref) = true;
    }
    if (!w.colNos.empty() || hadColumns) {
        rc = columnWork(w, row, grantee, t, oldAll, false, 0, hadColumns);
        if (rc != 0) return rc;
    }
    // Deleting the row cannot strand column rows: a kept one means that some privilege differs
    // between columns, which puts 1 in its plain value and makes any true.
    bool any = false;
    for (int c = AT_SEL; c <= AT_REF_ALL; ++c) any = any || get(w, row, c) != 0;
    if (any) return scaUpdateSysRow(w.s, SCA_SYSAUTHTABLE, oid, row, AT_UPDATE_MASK);
    return scaDeleteSysRow(w.s, SCA_SYSAUTHTABLE, oid);
}

// The checks of both statements, all before the first write; then each
// grantee's row inside the statement's own savepoint.
int tableWorker(SDCB* s, bool grant, const std::uint16_t* privs, int nPriv, const char* table, const char* owner,
                const char* cols, int nCol, const char* grantees, int nUser, int grantOpt) {
    if (!secSecurityOn(s)) return ERR_NO_SECURITY;
    s->errText[0] = '\0';
    char tz[19] = {}, oz[9] = {};
    std::memcpy(tz, table, 18);
    std::memcpy(oz, owner, 8);
    for (int k = 17; k >= 0 && tz[k] == ' '; --k) tz[k] = '\0';
    for (int k = 7; k >= 0 && oz[k] == ' '; --k) oz[k] = '\0';
    TableDesc* d = nullptr;
    int rc = tdcGetExact(s, oz, tz, &d);
    if (rc != 0) return rc;
    if (scaDescIsTemp(d)) {
        text(s, ": %.*s", tz, 18);
        return ERR_CANNOT_GRNT_RVOK_ON_TEMP;
    }
    Work w{s, scaSysRow(s, SCA_SYSAUTHTABLE), scaSysRow(s, SCA_SYSAUTHCOL), d, tz, oz, {}, 0};
    // Three column numberings meet here: colNo is the descriptor's index, entry counts from 0, and
    // the privilege check counts from 1, with 0 for the whole table. For a table's first column
    // after the OID these are 1, 0 and 1; for a view's first column 0, 0 and 1.
    const int first = scaDescIsView(d) ? 0 : 1;
    for (int i = 0; i < nCol; ++i) {
        const char* name = cols + static_cast<std::size_t>(i) * CG_SEC_COLUMN;
        int colNo = -1;
        for (int c = first; c < scaDescNumCol(d); ++c)
            if (utStrCmpPad(reinterpret_cast<const char*>(d->cols[c].row + SCA_CLR_NAME), name, 18) == 0) colNo = c;
        if (colNo < 0) {
            text(s, ", invalid column name is %.*s ", name, 18);
            return ERR_INVALID_COLUMN;
        }
        for (int p = 0; p < nPriv; ++p) {
            rc = secCheckPrivilege(s, d, nullptr, colNo + 1 - first, privs[p], PRIV_GRANT_OPTION);
            // GRANT passes on the check's own code; REVOKE answers any failure with
            // ERR_NO_RVOK_PRI and the privilege's name.
            if (rc != 0) return grant ? rc : (text(s, ": %.*s", privName(privs[p]), 10), ERR_NO_RVOK_PRI);
        }
        const int entry = colNo - first;
        // A repeated column is an error, whereas a repeated grantee is blanked further down and
        // gives a warning.
        if (std::find(w.colNos.begin(), w.colNos.end(), entry) != w.colNos.end()) {
            text(s, ": %.*s", name, 18);
            return ERR_DUP_ITEM_IN_COL_PRI_LIST;
        }
        w.colNos.push_back(entry);
    }
    for (int p = 0; p < nPriv; ++p) {
        // Even ALL is refused on a view, since SELECT is the one code let through.
        if (scaDescIsView(d) && privs[p] != GRANT_SELECT) return ERR_INV_VIEW_OPERATION;
        // Column-restricted grants were checked column by column above.
        const bool byColumn = nCol > 0 && (privs[p] == GRANT_INSERT || privs[p] == GRANT_UPDATE || privs[p] == GRANT_REFERENCE);
        if (!byColumn) {
            rc = secCheckPrivilege(s, d, nullptr, 0, privs[p], PRIV_GRANT_OPTION);
            if (rc != 0) return grant ? rc : (text(s, ": %.*s", privName(privs[p]), 10), ERR_NO_RVOK_PRI);
        }
        for (int q = p + 1; q < nPriv; ++q)
            if (privs[q] == privs[p]) {
                text(s, ": %.*s", privName(privs[p]), 10);
                return ERR_DUP_ITEM_IN_PRI_LIST;
            }
    }
    // A copy, because repeated names are blanked in it. At least one slot is taken, so grantees
    // must have 8 readable bytes even when nUser is 0; that slot then names the grantee.
    std::vector<char> names(static_cast<std::size_t>(std::max(nUser, 1)) * 8);
    std::memcpy(names.data(), grantees, names.size());
    int count = nUser;
    if (nUser == 0) {
        count = 1;   // PUBLIC alone
    } else {
        if (exBlankRepeatedNames(names.data(), nUser) != 0) w.warning = ERR_DUP_UID_IN_ULIST;
        for (int i = 0; i < nUser; ++i) {
            const char* g = names.data() + static_cast<std::size_t>(i) * 8;
            // Blanked repeats keep their slot, so each loop over the names has to skip them.
            if (utStrCmpPad(g, "", 8) == 0) continue;
            if (secSameName8(g, kPublic)) return ERR_REDUNT_ITEM_IN_UID_LIST;
            if (secSameName8(g, kSysadm)) return grant ? ERR_CANNOT_GRNT_PRI_TO_SYSADM : ERR_CANNOT_RVOK_PRI_FROM_SYSADM;
            if (secSameName8(g, s->userName)) return grant ? ERR_CANNOT_GRNT_PRI_TO_SELF : ERR_CANNOT_RVOK_PRI_FROM_SELF;
            if (secSameName8(g, oz)) {
                text(s, ": %.*s", g, 8);
                return grant ? ERR_CANNOT_GRNT_PRI_TO_OBJ_OWNER : ERR_CANNOT_RVOK_PRI_FROM_OBJ_OWNER;
            }
        }
        // Lookups start once the whole list has passed the tests by name, so a forbidden name
        // anywhere in it is reported before an unknown one.
        for (int i = 0; i < nUser; ++i) {
            const char* g = names.data() + static_cast<std::size_t>(i) * 8;
            if (utStrCmpPad(g, "", 8) == 0) continue;
            SecName who{};
            rc = secFindName(s, g, &who);
            if (rc != 0) return rc;
            if (who.dba && !secSameName8(s->userName, kSysadm))
                return grant ? ERR_ONLY_SYSADM_CAN_GRNT_PRI_TO_DBA : ERR_ONLY_SYSADM_CAN_RVOK_PRI_FROM_DBA;
            if (!who.user && !who.group) {
                text(s, ": %.*s", g, 8);
                return ERR_INVALID_UID;
            }
        }
    }
    // One savepoint covers all grantees: if the third fails, the rows of the first two are taken
    // back as well.
    SecSavepoint sp(s);
    rc = sp.set();
    for (int i = 0; rc == 0 && i < count; ++i) {
        const char* g = names.data() + static_cast<std::size_t>(i) * 8;
        if (utStrCmpPad(g, "", 8) == 0) continue;
        rc = grant ? grantOne(w, g, privs, nPriv, grantOpt != 0 ? 2 : 1) : revokeOne(w, g, privs, nPriv);
    }
    rc = sp.finish(rc);
    exSecGrantsChanged(s);
    // An error outranks a warning. w.warning keeps just the last one set, so a later grantee's
    // warning replaces an earlier one.
    return rc != 0 ? rc : w.warning;
}

}  // namespace

// Splits each privilege into a whole-table pair in sums and a remainder for column rows, changing
// entries on the way. Example with three columns: ins 1, 1, 1, upd 2, 0, 0 and ref 0, 0, 0 give v
// = 0, 1, 1, 0, 0, 0, and kept holds the first column alone, with ins 0 and upd 2. kept needs room
// for n entries.
void secNormalizeColumnPriv(int n, SecColumnSums* sums, SecColumnPriv* entries, SecColumnPriv* kept, int* nKept,
                            int* allSame) {
    *allSame = 1;
    for (int k = 0; k < 3; ++k) {
        std::int16_t SecColumnPriv::*f = kTriples[k].entry;
        bool same = true;
        // With n of 0 or 1 the loop does not run and the values count as alike; for n = 0 both
        // sums become 0.
        for (int i = 1; i < n; ++i) same = same && entries[i].*f == entries[0].*f;
        const std::int16_t v = n > 0 ? entries[0].*f : 0;
        if (same) {
            // Alike on every column: a whole-table value (its grant option
            // kept in the plain column), and no column rows for it.
            sums->v[2 * k] = static_cast<std::int16_t>(v == 2 ? 2 : 0);
            sums->v[2 * k + 1] = v;
            for (int i = 0; i < n; ++i) entries[i].*f = 0;
        } else {
            // 1 says only that the columns differ; their levels, 2 included, stay in the column
            // rows.
            sums->v[2 * k] = 1;
            sums->v[2 * k + 1] = 0;
            *allSame = 0;
        }
    }
    *nKept = 0;
    // Has to follow all three passes, since an entry can be dropped only when each of its values
    // is 0 by then.
    for (int i = 0; i < n; ++i)
        if (entries[i].ins != 0 || entries[i].upd != 0 || entries[i].ref != 0) kept[(*nKept)++] = entries[i];
}

// table and owner are read as fixed fields of 18 and 8 bytes; cols and grantees are packed lists
// with slots of CG_SEC_COLUMN and 8 bytes.
int secGrantTablePriv(SDCB* s, const std::uint16_t* privs, int nPriv, const char* table, const char* owner,
                      const char* cols, int nCol, const char* grantees, int nUser, int grantOpt) {
    return tableWorker(s, true, privs, nPriv, table, owner, cols, nCol, grantees, nUser, grantOpt);
}

int secRevokeTablePriv(SDCB* s, const std::uint16_t* privs, int nPriv, const char* table, const char* owner,
                       const char* cols, int nCol, const char* grantees, int nUser) {
    return tableWorker(s, false, privs, nPriv, table, owner, cols, nCol, grantees, nUser, 0);
}

int exOpenGrantTablePriv(SCMD* st, ex_t* node) {
    const auto* n = reinterpret_cast<const ExSecurityNode*>(node);
    const int rc = secGrantTablePriv(st->session, n->privList, n->nPriv, n->table, n->owner, n->colList, n->nCol,
                                     n->userList, n->nUser, n->grantOpt);
    // rc may be a warning as well as an error; both are recorded the same way.
    return exSecRecord(st, rc, __LINE__, kSource);
}

int exOpenRevokeTablePriv(SCMD* st, ex_t* node) {
    const auto* n = reinterpret_cast<const ExSecurityNode*>(node);
    const int rc = secRevokeTablePriv(st->session, n->privList, n->nPriv, n->table, n->owner, n->colList, n->nCol,
                                      n->userList, n->nUser);
    return exSecRecord(st, rc, __LINE__, kSource);
}
