// CREATE and DROP SYNONYM, CREATE and DROP DOMAIN, and the installation of
// the object statements.
#include <cstdio>
#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgstore.h"
#include "sql/cg/cgtab.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exobjddl.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Carries out each statement as one catalog row inserted or deleted. The public handlers go
// through open, which runs a worker inside a statement bracket and records its failure. A worker
// makes its privilege and name checks first and writes only after them, so a refused statement has
// changed no catalog row. The buffer the name lookup fills is used again: drops read the owner
// from it, creates clear it and build the new row there.
constexpr const char* kSource = "sql/ex/exsyndom";

// SYSSYNONYM and SYSDOMAIN columns.
enum : int { SY_NAME = 1, SY_OWNER, SY_TV_NAME, SY_TV_OWNER };
// The numbers are column positions in the catalog row, so the order here must stay that of the
// catalog. DM_TYPE_NAME, 13, is the highest and doubles as the least column count the domain
// workers require.
enum : int {
    DM_NAME = 1, DM_OWNER, DM_ASCII_DEF, DM_BIN_DEF, DM_BIN_DEF_LEN, DM_DATA_TYPE, DM_DATA_LEN, DM_PRECISION,
    DM_SCALE, DM_CONSTRAINT, DM_COMPILED, DM_FUNC_DEF, DM_TYPE_NAME,
};

// Work is a template argument, so every statement gets the same frame around its own worker. The
// cast checks nothing: the node must really be of type Node.
template <typename Node, int (*Work)(SCMD*, const Node*)>
int open(SCMD* st, ex_t* node) {
    exkey::begin(st);
    ExStmtBracket bracket(st);
    const int rc = Work(st, reinterpret_cast<const Node*>(node));
    // Only codes above 99 are recorded as errors; lower ones reach the bracket unchanged. The
    // bracket is closed on both paths, and its result is what the caller sees.
    return bracket.close(rc > 99 ? exkey::record(st, rc, __LINE__, kSource) : rc);
}

// A zeroed row buffer with 8 bytes beyond the row length. A null description gives just those 8
// bytes, so data() still points at storage.
std::vector<unsigned char> emptyRow(const SysCatRow* t) {
    return std::vector<unsigned char>(static_cast<std::size_t>(t != nullptr ? t->rowLen : 0) + 8, 0);
}

// The table or view must exist before anything else is judged, since the later checks need its
// description. The names are copied into buffers one byte longer than the fields for use as C
// strings, while the new row is filled from the node's own fields.
int createSynonym(SCMD* st, const SynonymNode* n) {
    SDCB* s = st->session;
    char tv[SCA_NAME_LEN + 1], owner[SCA_OWNER_LEN + 1], syn[SCA_NAME_LEN + 1];
    exkey::fieldText(n->tvName, SCA_NAME_LEN, tv);
    exkey::fieldText(n->tvOwner, SCA_OWNER_LEN, owner);
    exkey::fieldText(n->synName, SCA_NAME_LEN, syn);
    TableDesc* d = nullptr;
    int rc = tdcGet(s, owner, tv, &d);
    if (rc != 0) {
        svFormatErrorText2(s, ": %s.%s", owner, tv);
        return rc;
    }
    if (scaDescIsTemp(d)) return ERR_SYN_TEMP;
    // With security off, or for a DBA, ownership of the target is not checked.
    if (secSecurityOn(s) && !secIsDba(s)) {
        rc = secCheckPrivilege(s, d, nullptr, 0, 0, PRIV_TABLE_OWNER);
        if (rc != 0) return rc;
    }
    // Only tables of the system owner are refused; a view of that owner passes.
    if (!scaDescIsView(d) && secIsSystem(scaDescOwner(d))) return ERR_CRE_SYN_FOR_SYSTEM_TBL;
    const SysCatRow* t = scaSysRow(s, SCA_SYSSYNONYM);
    std::vector<unsigned char> row = emptyRow(t);
    OID at{};
    int found = 0;
    // rc tells whether the lookup worked, found whether the name exists; both must be tested, as a
    // missing name is no error here.
    rc = scaFindSynonym(s, syn, &at, row.data(), &found);
    if (rc != 0) return rc;
    if (found) return ERR_DUPLICATE_SYNONYM;
    // The lookup was given this buffer, so it is cleared again before the new values go in.
    std::fill(row.begin(), row.end(), 0);
    scaPutText(row.data(), *t, SY_NAME, n->synName);
    scaPutText(row.data(), *t, SY_OWNER, n->synOwner);
    scaPutText(row.data(), *t, SY_TV_NAME, n->tvName);
    scaPutText(row.data(), *t, SY_TV_OWNER, n->tvOwner);
    return scaInsertSysRow(s, SCA_SYSSYNONYM, &at, row.data());
}

// The owner is compared only after the lookup, because it is read from the synonym's catalog row.
int dropSynonym(SCMD* st, const DropSynonymNode* n) {
    SDCB* s = st->session;
    char syn[SCA_NAME_LEN + 1];
    exkey::fieldText(n->synName, SCA_NAME_LEN, syn);
    const SysCatRow* t = scaSysRow(s, SCA_SYSSYNONYM);
    std::vector<unsigned char> row = emptyRow(t);
    OID at{};
    int found = 0;
    int rc = scaFindSynonym(s, syn, &at, row.data(), &found);
    if (rc != 0) return rc;
    if (!found) return ERR_INVALID_SYNONYM;
    const char* owner = reinterpret_cast<const char*>(row.data()) + scaColumnOffset(*t, SY_OWNER);
    // Stands before the privilege test, so not even a DBA can drop a synonym of the system owner.
    if (secIsSystem(owner)) return ERR_MODIFY_SYS_TAB;
    // The owner may drop the synonym without further checks; anyone else needs DBA rights, but
    // only while security is on.
    if (!secSameName8(owner, n->synOwner) && secSecurityOn(s)) {
        rc = exkey::checkUser(st, PRIV_DBA);
        if (rc != 0) return rc;
    }
    rc = scaDeleteSysRow(s, SCA_SYSSYNONYM, at);
    return rc;
}

// A long value of SYSDOMAIN stored into its 20-byte field.
int putLong(SDCB* s, const void* data, int len, unsigned char* field, std::int32_t* group) {
    const SysCatRow* t = scaSysRow(s, SCA_SYSDOMAIN);
    // The table's identity for the long-value store: its encoded id in bytes 0 to 7, its version
    // in bytes 8 to 15. The catalog description is used without a null test, so the caller must
    // have made one, as createDomain does.
    unsigned char id[16];
    oidEncode(t->tbId, id);
    std::memcpy(id + 8, t->tbVer, 8);
    LongValueHeader h{};
    h.length = len;
    const int rc = exPutLong(s, id, data, &h, group);
    // The field is written only after the value is stored; on failure it keeps the zeros of the
    // cleared row.
    if (rc == 0) exLongEncode(h, field);
    return rc;
}

int createDomain(SCMD* st, const DomainNode* n) {
    SDCB* s = st->session;
    int rc = 0;
    if (secSecurityOn(s)) {
        rc = exkey::checkUser(st, PRIV_RESOURCE);
        if (rc != 0) return rc;
    }
    const SysCatRow* t = scaSysRow(s, SCA_SYSDOMAIN);
    // Every DM_ column is used further down, so a catalog row with fewer than 13 columns is
    // refused before any is touched.
    if (t == nullptr || t->nCol < DM_TYPE_NAME) return ERR_SQL_INTERNAL;
    char name[SCA_NAME_LEN + 1];
    exkey::fieldText(n->domName, SCA_NAME_LEN, name);
    std::vector<unsigned char> row = emptyRow(t);
    OID at{};
    rc = scaFindDomain(s, name, &at, row.data());
    // Here success of the lookup is the bad case: 0 means the name is taken, and "no more records"
    // is the answer wanted. Any other code is a real failure.
    if (rc == 0) return ERR_DUPLICATE_DOMAIN;
    if (rc != ERR_NO_MORE_REC) return rc;
    rc = 0;
    if (n->len < 1 || n->len > EX_DOMAIN_LEN_MAX) {
        // The session's text is what the statement's record takes over.
        std::snprintf(s->errText, sizeof s->errText, ": should be between 1 to %d", EX_DOMAIN_LEN_MAX);
        return ERR_DOMAIN_LENGTH;
    }
    std::fill(row.begin(), row.end(), 0);
    unsigned char* r = row.data();
    scaPutText(r, *t, DM_NAME, n->domName);
    scaPutText(r, *t, DM_OWNER, n->owner);
    scaPutInt(r, *t, DM_FUNC_DEF, n->defIsFunc);
    // -1 stands for no default and is replaced below only when a default is stored. A default of
    // NULL keeps the -1, just like a missing one.
    scaPutInt(r, *t, DM_BIN_DEF_LEN, -1);
    if (n->noDef == 0 && n->defType != SDT_NULL) {
        if (n->defType > SDT_TIME) return ERR_SQL_INTERNAL;
        const int binLen = n->defBinLen;
        const int textLen = n->defTextLen;
        // Both lengths are compared with the catalog columns before either value is copied, so an
        // oversized default never reaches the row.
        if (binLen > scaColumnLen(*t, DM_BIN_DEF) || textLen > scaColumnLen(*t, DM_ASCII_DEF)) return ERR_SQL_INTERNAL;
        if (n->defBin != nullptr && binLen > 0) scaPutBytes(r, *t, DM_BIN_DEF, n->defBin, binLen);
        if (n->defText != nullptr && textLen > 0) scaPutBytes(r, *t, DM_ASCII_DEF, n->defText, textLen);
        scaPutInt(r, *t, DM_BIN_DEF_LEN, binLen);
    }
    const ScaTypeInfo* info = scaTypeInfo(n->type, n->len);
    if (info == nullptr) return ERR_SQL_INTERNAL;
    scaPutText(r, *t, DM_TYPE_NAME, info->typeName);
    scaPutInt(r, *t, DM_DATA_TYPE, n->type);
    scaPutInt(r, *t, DM_DATA_LEN, n->len);
    // A decimal keeps the precision and scale of the statement. Other types take them from the
    // type table, where SCA_TI_PREC_LENGTH means the declared length: such a type with length 20
    // gets precision 20.
    if (n->type == SDT_DEC) {
        scaPutInt(r, *t, DM_PRECISION, n->pre);
        scaPutInt(r, *t, DM_SCALE, n->sca);
    } else {
        scaPutInt(r, *t, DM_PRECISION, info->precision == SCA_TI_PREC_LENGTH ? n->len : info->precision);
        scaPutInt(r, *t, DM_SCALE, info->scale);
    }
    // Both long values share this group, which starts at 0. The compiled condition is stored only
    // if the text went in, and the row is inserted last because it carries the encoded headers of
    // both.
    std::int32_t group = 0;
    if (n->noChk == 0 && n->chkText != nullptr) {
        rc = putLong(s, n->chkText, n->chkLen, r + scaColumnOffset(*t, DM_CONSTRAINT), &group);
        if (rc == 0 && n->chkPred != nullptr)
            rc = putLong(s, n->chkPred, n->chkPredLen, r + scaColumnOffset(*t, DM_COMPILED), &group);
    }
    if (rc == 0) rc = scaInsertSysRow(s, SCA_SYSDOMAIN, &at, r);
    // Runs after success and failure alike once a group exists, and is told the outcome through
    // rc. An earlier error takes precedence over one from this call.
    const int freed = group != 0 ? exFreeLongs(s, rc, &group) : 0;
    return rc != 0 ? rc : freed;
}

// Deletes the row only after three questions are settled: the domain exists, the user may drop it,
// and no column refers to it.
int dropDomain(SCMD* st, const DropNode* n) {
    SDCB* s = st->session;
    const SysCatRow* t = scaSysRow(s, SCA_SYSDOMAIN);
    if (t == nullptr || t->nCol < DM_TYPE_NAME) return ERR_SQL_INTERNAL;
    char name[SCA_NAME_LEN + 1];
    exkey::fieldText(n->objName, SCA_NAME_LEN, name);
    std::vector<unsigned char> row = emptyRow(t);
    OID at{};
    int rc = scaFindDomain(s, name, &at, row.data());
    if (rc == ERR_NO_MORE_REC) return ERR_DOMAIN_NOT_EXIST;
    if (rc != 0) return rc;
    if (secSecurityOn(s) && !secIsDba(s)) {
        // The owner comes from the row just read, so this check has to follow the lookup.
        rc = secCheckPrivilege(s, nullptr, reinterpret_cast<const char*>(row.data()) + scaColumnOffset(*t, DM_OWNER), 0,
                               0, PRIV_DOMAIN_OWNER);
        if (rc != 0) return rc;
    }
    // A column of any table that still uses the domain keeps it.
    unsigned char id[OID_SIZE];
    oidEncode(at, id);
    // Builds the search condition as text: the column number, "== 0t" and then the domain row's
    // encoded id with two hex digits per byte, so bytes 0a 1f add "0a1f". k is the running end of
    // the text.
    char text[64];
    int k = std::snprintf(text, sizeof text, "#%d == 0t", sca::CL_DOMAIN);
    for (int i = 0; i < OID_SIZE; ++i) k += std::snprintf(text + k, sizeof text - static_cast<std::size_t>(k), "%02x", id[i]);
    std::vector<unsigned char> col(SCA_COLUMN_ROW_LEN + 8, 0);
    OID colAt{};
    int found = 0;
    rc = scaProbeSysTable(s, SCA_SYSCOLUMN, text, &colAt, col.data(), &found);
    // No matching column is the normal answer here and lets the drop go on; any other failure
    // stops it, since the domain might still be in use.
    if (rc != 0 && rc != ERR_NO_MORE_REC) return rc;
    if (found) return ERR_DOMAIN_REFERRED;
    return scaDeleteSysRow(s, SCA_SYSDOMAIN, at);
}

}  // namespace

int exCreateSynonym(SCMD* st, ex_t* node) { return open<SynonymNode, createSynonym>(st, node); }
int exDropSynonym(SCMD* st, ex_t* node) { return open<DropSynonymNode, dropSynonym>(st, node); }
int exCreateDomain(SCMD* st, ex_t* node) { return open<DomainNode, createDomain>(st, node); }
int exDropDomain(SCMD* st, ex_t* node) { return open<DropNode, dropDomain>(st, node); }

// Ties the node codes to their handlers, so it must run before such a statement is executed. Only
// the first handler of each set is filled, as the whole work is done in that one call.
void exInstallObjectStatements() {
    exSetHandlers(EX_CFUNC, ExHandlers{exCreateFunction, nullptr, nullptr, nullptr});
    exSetHandlers(EX_CSYN, ExHandlers{exCreateSynonym, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DSYN, ExHandlers{exDropSynonym, nullptr, nullptr, nullptr});
    exSetHandlers(EX_CDOM, ExHandlers{exCreateDomain, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DDOM, ExHandlers{exDropDomain, nullptr, nullptr, nullptr});
}
