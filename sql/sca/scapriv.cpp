// A user's grant on one table, read from the security tables into the
// privilege list of the table's descriptor.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Columns of SYSAUTHTABLE and SYSAUTHCOL.
constexpr int AT_NAME = 1, AT_GRANTEE = 2, AT_OWNER = 3, AT_NUM_COLS = 4, AT_FIRST_COL = 5;
constexpr int AC_NAME = 1, AC_INS = 6, AC_UPD = 7, AC_REF = 8;
// The buffer for the column grants is laid out in steps of this size, which is why SYSAUTHCOL's
// actual row length is compared with it before any row is read.
constexpr int AC_ROW = 68;

// A column that is missing or not two bytes wide reads as 0, which fold takes as no privilege.
std::int16_t smallint(const SysCatRow& t, const unsigned char* row, int c) {
    const int off = scaColumnOffset(t, c);
    return off < 0 || scaColumnLen(t, c) != 2 ? 0 : static_cast<std::int16_t>(leGet16(row + off));
}

// A privilege value: 0 none, else granted, 2 also grantable.
std::uint32_t fold(std::int16_t v, std::uint32_t granted, std::uint32_t grantable) {
    if (v == 0) return 0;
    // For SELECT the value 2 gives 0x1 | 0x2 = 0x3, and any other value but 0 gives 0x1 alone.
    return v == 2 ? granted | grantable : granted;
}

// Both names must have 18 readable characters; no NUL is needed, since blanks and NULs at the end
// are cut from each.
bool sameName(const char* a, const char* b) {
    int la = SCA_NAME_LEN, lb = SCA_NAME_LEN;
    while (la > 0 && (a[la - 1] == ' ' || a[la - 1] == '\0')) --la;
    while (lb > 0 && (b[lb - 1] == ' ' || b[lb - 1] == '\0')) --lb;
    return la == lb && std::memcmp(a, b, static_cast<std::size_t>(la)) == 0;
}

}  // namespace

int scaReadTablePrivileges(SDCB* s, const char* owner, const char* table, const char* user, ScaPrivList* list) {
    const SysCatRow& at = *scaSysRow(s, SCA_SYSAUTHTABLE);
    const SysCatRow& ac = *scaSysRow(s, SCA_SYSAUTHCOL);
    // scaFetchOne lets the engine write rowLen bytes into row, so a longer row has to be refused
    // before the lookup.
    if (at.rowLen <= 0 || at.rowLen > 256) return ERR_INV_NCOL;
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = scaLookupRow(s, owner, AT_OWNER, user, AT_GRANTEE, table, AT_NAME, nullptr, 0, SCA_SYSAUTHTABLE, &oid, row,
                          &found);
    if (rc != 0 || !found) return rc;

    std::uint32_t& p = list->table;
    // Bits are only added, so what the list already holds from an earlier grant stays.
    p |= fold(smallint(at, row, 6), SCA_TP_SELECT, SCA_TP_SELECT_GRANT);
    p |= fold(smallint(at, row, 7), SCA_TP_DELETE, SCA_TP_DELETE_GRANT);
    p |= fold(smallint(at, row, 8), SCA_TP_INSERT, SCA_TP_INSERT_GRANT);
    if (smallint(at, row, 9) != 0) p |= SCA_TP_INSERT_ALL;
    p |= fold(smallint(at, row, 10), SCA_TP_UPDATE, SCA_TP_UPDATE_GRANT);
    if (smallint(at, row, 11) != 0) p |= SCA_TP_UPDATE_ALL;
    p |= fold(smallint(at, row, 12), SCA_TP_ALTER, SCA_TP_ALTER_GRANT);
    p |= fold(smallint(at, row, 13), SCA_TP_INDEX, SCA_TP_INDEX_GRANT);
    p |= fold(smallint(at, row, 14), SCA_TP_REFER, SCA_TP_REFER_GRANT);
    if (smallint(at, row, 15) != 0) p |= SCA_TP_REFER_ALL;

    // The table grant counts its column grants, and this count sizes both the buffer and the chain
    // read. With 0 the table bits above are the whole result.
    const int n = smallint(at, row, AT_NUM_COLS);
    if (n <= 0) return 0;
    // The column grants, read along their chain into command memory of
    // their own, released at the end.
    if (ac.rowLen != AC_ROW || s->heap == nullptr) return ERR_INV_NCOL;
    HeapCmdList* cmd = nullptr;
    void* mem = nullptr;
    rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(n) * AC_ROW, &mem, &cmd);
    if (rc != 0) return rc;
    auto* cols = static_cast<unsigned char*>(mem);
    std::memset(cols, ' ', static_cast<std::size_t>(n) * AC_ROW);
    const OID start = oidDecode(row + scaColumnOffset(at, AT_FIRST_COL));
    rc = scaScanSysTable(s, SCA_SYSAUTHCOL, SCA_AC_NEXT, start, cols, n);
    if (rc == 0) {
        // The engine may deliver fewer rows than the grant counts, and only those delivered are
        // folded. nDone has to be read before another request reuses the block.
        const int got = std::min<int>(n, scaSessionRB(s)->nDone);
        for (int i = 0; i < got; ++i) {
            const unsigned char* e = cols + static_cast<std::size_t>(i) * AC_ROW;
            const char* name = reinterpret_cast<const char*>(e + scaColumnOffset(ac, AC_NAME));
            for (int k = 0; k < list->nCol; ++k) {
                ScaColumnPriv& c = list->cols[k];
                // A grant for a column the list does not hold runs through this loop without
                // effect, and the next grant is tried.
                if (!sameName(c.name, name)) continue;
                c.priv = static_cast<std::uint16_t>(c.priv | fold(smallint(ac, e, AC_INS), SCA_CP_INSERT, SCA_CP_INSERT_GRANT) |
                                                    fold(smallint(ac, e, AC_UPD), SCA_CP_UPDATE, SCA_CP_UPDATE_GRANT) |
                                                    fold(smallint(ac, e, AC_REF), SCA_CP_REFER, SCA_CP_REFER_GRANT));
                break;
            }
        }
    }
    // The memory goes back whether or not the scan succeeded, and a failure to free it is reported
    // too.
    return scaWorst(rc, utHeapFree(s->heap, HEAP_LVL_CMD, &cmd));
}

int scaReadTablePrivileges(SDCB* s, TableDesc* d, const char* user) {
    // The list is built by the privilege loader; without it there is
    // nothing to fold into.
    if (d == nullptr || d->privs == nullptr) return 0;
    // One byte more than the name, left zero, so the copy ends in a NUL even when the name fills
    // its full width.
    char owner[SCA_OWNER_LEN + 1] = {};
    char table[SCA_NAME_LEN + 1] = {};
    std::memcpy(owner, scaDescOwner(d), SCA_OWNER_LEN);
    std::memcpy(table, scaDescName(d), SCA_NAME_LEN);
    return scaReadTablePrivileges(s, owner, table, user, d->privs);
}
