// The catalog's part of a connect: the login check against SYSAUTHUSER and
// the session's own catalog rows of the tables made by SQL, filled from
// their descriptors.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarowint.h"
#include "sql/sca/scasec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

using namespace sca;

// Rebuilds session row r from descriptor d in a local copy. Table and column names are copied into
// the session's own name slots, so the finished row holds no pointer into d.
int scaFillSysTableDesc(SDCB* s, const TableDesc* d, int r) {
    if (s == nullptr || s->heap == nullptr || d == nullptr) return SCA_NO_SESSION;
    if (!scaIsSessionRow(r)) return ERR_INV_NCOL;
    SysCatRow* row = scaSessionSysRow(s, r);
    if (row == nullptr) return ERR_OUT_OF_MEM;
    // A table's column 0 is its pseudo column, which the row does not
    // describe; a view has none.
    const int first = scaDescIsView(d) ? 0 : 1;
    // With the pseudo column left out, a table whose descriptor counts 5 columns gives n = 4,
    // taken from cols[1] to cols[4]. A table counting none gives -1, which is refused below.
    const int n = scaDescNumCol(d) - first;
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    if (n < 0 || n > SCA_MAX_COLS) return ERR_INV_NCOL;
    int nKey = 0;
    // Only the first index of the descriptor supplies the key columns; a table without one keeps
    // nKey 0 and a zero ixId.
    const IndexDesc* ix = scaDescNumIndex(d) > 0 ? &d->indexes[0] : nullptr;
    if (ix != nullptr) {
        // The count is read as signed 16 bits, so a stored 0xFFFF becomes -1 and fails the range
        // test.
        nKey = static_cast<std::int16_t>(leGet16(ix->row + SCA_IXR_NUM_COL));
        if (nKey < 0 || nKey > SCA_MAX_KEYS) return ERR_INV_NCOL;
    }
    // Everything is checked before the row or its names change.
    for (int k = 0; k < n; ++k) {
        const unsigned char* cr = d->cols[first + k].row;
        const std::int32_t len = scaGetInt(cr, c, CL_LENGTH);
        const int sdt = scaGetInt(cr, c, CL_SDT);
        // The length later shares a 16-bit word with the nullable flag, so it may not exceed 4095,
        // and the type has to fit in one byte.
        if (len < 0 || len > 0x0FFF || sdt < 0 || sdt > 0xFF) return ERR_INV_NCOL;
    }
    // Key numbers are 1-based and do not count the pseudo column: with n = 4, the values 1 to 4
    // pass while 0 and 5 are refused.
    for (int k = 0; k < nKey; ++k)
        if (ix->row[SCA_IXR_KEYS + k] < 1 || ix->row[SCA_IXR_KEYS + k] > n) return ERR_INV_NCOL;

    SysCatRow out{};
    out.tbId = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(out.tbVer, d->tbRow + SCA_TBR_VERSION, sizeof out.tbVer);
    out.nCol = n;
    for (int k = 0; k < n; ++k) {
        const unsigned char* cr = d->cols[first + k].row;
        const std::int32_t len = scaGetInt(cr, c, CL_LENGTH);
        const int sdt = scaGetInt(cr, c, CL_SDT);
        out.colWord[k] = static_cast<std::uint16_t>(len | (scaGetInt(cr, c, CL_NULLABLE) != 0 ? SCA_COL_NULLABLE : 0));
        out.colType[k] = static_cast<std::uint8_t>(sdt);
        // The row length is the plain sum of the column lengths; columns of 18, 8, 18 and 8 bytes
        // give 52.
        out.rowLen += len;
        // Slot 0 belongs to the table name, so column k takes slot k + 1.
        char* name = scaSessionName(s, r, k + 1);
        std::memcpy(name, cr + SCA_CLR_NAME, SCA_NAME_LEN);
        name[SCA_NAME_LEN] = '\0';
        out.colName[k] = name;
    }
    char* tbName = scaSessionName(s, r, 0);
    std::memcpy(tbName, d->tbRow + SCA_TBR_NAME, SCA_NAME_LEN);
    tbName[SCA_NAME_LEN] = '\0';
    out.tbName = tbName;
    if (ix != nullptr) {
        out.nKey = static_cast<std::uint16_t>(nKey);
        out.ixId = oidDecode(ix->row + SCA_IXR_ID);
        std::memcpy(out.keyCol, ix->row + SCA_IXR_KEYS, static_cast<std::size_t>(nKey));
    }
    *row = out;
    return 0;
}

namespace {

// The descriptor of SYSTEM.name, into the session's row r.
int fillFrom(SDCB* s, const char* name, int r) {
    TableDesc* d = nullptr;
    const int rc = tdcGet(s, SCA_SYSTEM_OWNER, name, &d);
    // If the descriptor cannot be had, row r keeps what it held.
    return rc != 0 ? rc : scaFillSysTableDesc(s, d, r);
}

// Gives a fixed-width, blank-padded name without a terminator: "BOB" becomes BOB and five blanks,
// and null becomes eight blanks. A longer name is cut, so a caller that must refuse one checks the
// length first.
void padUser(char (&out)[SCA_OWNER_LEN], const char* name) {
    std::memset(out, ' ', sizeof out);
    if (name != nullptr) std::memcpy(out, name, strnlen(name, sizeof out));
}

// The user record and the group tree's root, once per session.
int userParts(SDCB* s) {
    UserBlock* ub = s->userBlock;
    void* mem = nullptr;
    int rc = 0;
    // Each part is allocated only while its pointer is null. If the second allocation fails, the
    // first part stays in place and a later call reuses it.
    if (ub->user == nullptr) {
        rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(UserRecord), &mem, nullptr);
        if (rc != 0) return rc;
        ub->user = static_cast<UserRecord*>(mem);
        std::memset(ub->user, 0, sizeof *ub->user);
    }
    if (ub->groups == nullptr) {
        rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(GroupNode), &mem, nullptr);
        if (rc != 0) return rc;
        ub->groups = static_cast<GroupNode*>(mem);
        std::memset(ub->groups, 0, sizeof *ub->groups);
    }
    return 0;
}

// Whether a stored password is the empty value the security set-up writes
// for SYSADM: blanks, or zero bytes.
bool emptyStored(const unsigned char* p) {
    // The two forms are tracked separately, so seven blanks followed by one zero byte count as
    // neither.
    bool blanks = true, zeros = true;
    for (int k = 0; k < SEC_BLOCK; ++k) {
        blanks = blanks && p[k] == ' ';
        zeros = zeros && p[k] == 0;
    }
    return blanks || zeros;
}

// All eight bytes are compared, whatever the first difference.
bool sameBlock(const unsigned char* a, const unsigned char* b) {
    unsigned diff = 0;
    for (int k = 0; k < SEC_BLOCK; ++k) diff |= static_cast<unsigned>(a[k] ^ b[k]);
    return diff == 0;
}

}  // namespace

// The session's user name and the user record's name and rights change only once the login has
// succeeded. An unknown name and a wrong password return different codes.
int scaCheckLogin(SDCB* s, const char* user, const char* password) {
    if (s == nullptr || s->heap == nullptr || s->userBlock == nullptr) return SCA_NO_SESSION;
    UserBlock* ub = s->userBlock;
    ub->securitySwitch = 1;
    secSetPasswordKey(s);
    int rc = userParts(s);
    if (rc != 0) return rc;

    TableDesc* d = nullptr;
    // The length of the error text is kept so that whatever a failed lookup appends can be cut off
    // again when the missing table turns out to be acceptable.
    const std::size_t textBefore = strnlen(s->errText, sizeof s->errText);
    rc = tdcGet(s, SCA_SYSTEM_OWNER, "SYSAUTHUSER", &d);
    // Only this code means an unsecured database; any other lookup error ends the login below.
    if (rc == ERR_INVALID_TABLE) {
        // No security tables: the database is not secured and any name is
        // the session's user.
        s->errText[textBefore < sizeof s->errText ? textBefore : sizeof s->errText - 1] = '\0';
        ub->securitySwitch = 0;
        char name[SCA_OWNER_LEN];
        padUser(name, user != nullptr && user[0] != '\0' ? user : SCA_DEFAULT_USER);
        std::memcpy(s->userName, name, sizeof name);
        std::memcpy(ub->user->name, name, sizeof name);
        return 0;
    }
    // The row must be filled before scaSysRow is read, because the column offsets and lengths used
    // from here on come from it.
    if (rc == 0) rc = scaFillSysTableDesc(s, d, SCA_SYSAUTHUSER);
    if (rc != 0) return rc;

    const SysCatRow& t = *scaSysRow(s, SCA_SYSAUTHUSER);
    // The code below relies on these sizes: the row is read into a 256-byte buffer, the password
    // is compared as one block, and both rights are stored as 16-bit values.
    if (scaColumnLen(t, AU_NAME) != SCA_OWNER_LEN || scaColumnLen(t, AU_PASSWORD) != SEC_BLOCK ||
        scaColumnLen(t, AU_DBA) != 2 || scaColumnLen(t, AU_RESOURCE) != 2 || t.rowLen > 256)
        return ERR_INV_NCOL;
    // A longer name is nobody's: cutting it would name another user.
    if (user == nullptr || user[0] == '\0' || strnlen(user, SCA_OWNER_LEN + 1) > SCA_OWNER_LEN) return ERR_CONN_INV_UID;
    char name[SCA_OWNER_LEN];
    padUser(name, user);
    // The lookup takes a terminated string, so the padded name is copied into a buffer whose extra
    // last byte stays zero.
    char nameZ[SCA_OWNER_LEN + 1] = {};
    std::memcpy(nameZ, name, sizeof name);
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    rc = scaLookupRow(s, nameZ, AU_NAME, nullptr, 0, nullptr, 0, nullptr, 0, SCA_SYSAUTHUSER, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return ERR_CONN_INV_UID;

    std::uint8_t given[SEC_BLOCK];
    // A null password counts as length 0, the same as an empty one, and at most 64 bytes are
    // scanned for the end.
    secPasswordField(password, password != nullptr ? static_cast<int>(strnlen(password, 64)) : 0, given);
    const unsigned char* stored = row + scaColumnOffset(t, AU_PASSWORD);
    bool ok = false;
    if (std::memcmp(name, "SYSADM  ", SCA_OWNER_LEN) == 0 && emptyStored(stored)) {
        // SYSADM's initial password is the empty one, stored as it is.
        std::uint8_t empty[SEC_BLOCK];
        secPasswordField(nullptr, 0, empty);
        ok = sameBlock(given, empty);
    } else {
        // The stored password is never deciphered; the given one is enciphered under the key set
        // at the start of the login and the results are compared.
        std::uint8_t enciphered[SEC_BLOCK];
        secEncryptBlock(s, given, enciphered);
        ok = sameBlock(enciphered, stored);
        std::memset(enciphered, 0, sizeof enciphered);
    }
    // Cleared before the result is tested, so a refused login wipes it too.
    std::memset(given, 0, sizeof given);
    if (!ok) return ERR_CONN_INV_PWD;
    std::memcpy(s->userName, name, sizeof name);
    std::memcpy(ub->user->name, name, sizeof name);
    ub->user->dba = static_cast<std::int16_t>(scaGetInt(row, t, AU_DBA));
    ub->user->resource = static_cast<std::int16_t>(scaGetInt(row, t, AU_RESOURCE));
    return 0;
}

// Stops at the first failure; rows filled before it stay filled.
int scaInitFuncDomainSynonym(SDCB* s) {
    int rc = fillFrom(s, "SYSUSERFUNC", SCA_SYSUSERFUNC);
    if (rc == 0) rc = fillFrom(s, "SYSDOMAIN", SCA_SYSDOMAIN);
    if (rc == 0) rc = fillFrom(s, "SYSSYNONYM", SCA_SYSSYNONYM);
    return rc;
}

// Unlike scaInitFuncDomainSynonym, this skips a row that already has columns, so a repeated call
// fetches only what is still empty.
int scaInitCommandTables(SDCB* s) {
    const SysCatRow* cmd = scaSysRow(s, SCA_SYSCOMMAND);
    const SysCatRow* auth = scaSysRow(s, SCA_SYSCMDAUTH);
    int rc = 0;
    if (cmd == nullptr || cmd->nCol == 0) rc = fillFrom(s, "SYSCOMMAND", SCA_SYSCOMMAND);
    if (rc == 0 && (auth == nullptr || auth->nCol == 0)) rc = fillFrom(s, "SYSCMDAUTH", SCA_SYSCMDAUTH);
    return rc;
}
