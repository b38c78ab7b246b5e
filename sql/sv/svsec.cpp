// Security tables, the group tree, the membership scan and the cipher's
// settings. A password read from the configuration sits only in a local
// buffer that is cleared before the routine returns; none is traced.
#include "sql/sv/svsec.h"

#include <cstring>

#include "cli/net/netlogin.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasec.h"
#include "sql/sca/scasess.h"
#include "sql/svi/svistmt.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr const char* kSystem = "SYSTEM  ";
constexpr const char* kSysadm = "SYSADM  ";
constexpr const char* kUnsecuredUser = "QUILLON ";

void setUser(SDCB* s, const char* name8, int dba, int resource) {
    std::memcpy(s->userName, name8, SV_USER_LEN);
    UserRecord* u = s->userBlock->user;
    std::memcpy(u->name, name8, SV_USER_LEN);
    u->dba = static_cast<std::int16_t>(dba);
    u->resource = static_cast<std::int16_t>(resource);
}

// A configuration value of the database's section as text (at most size - 1
// characters); 0, 8002 when the key is absent, or the reader's code.
int readText(const char* database, char* errText, const char* key, char* out, int size) {
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, database, "r");
    if (rc != 0) return rc;
    rc = proc_get_para(&cf, errText, key, out, CFG_TEXT, size);
    proc_file_close(&cf);
    return rc;
}

// Gives SYSADM's row the enciphered password field of DB_SAPWD when the
// setting holds one; an empty or absent setting keeps the empty password.
int storeSysadmPassword(SDCB* s, const char* database) {
    char text[256] = {};
    const int rc0 = readText(database, nullptr, "DB_SAPWD", text, sizeof text);
    const std::size_t n = rc0 == 0 ? strnlen(text, sizeof text) : 0;
    if (n == 0) {
        netClearSecret(text, sizeof text);
        return 0;
    }
    std::uint8_t field[SEC_BLOCK];
    std::uint8_t stored[SEC_BLOCK];
    secPasswordField(text, static_cast<int>(n), field);
    netClearSecret(text, sizeof text);
    secSetPasswordKey(s);
    secEncryptBlock(s, field, stored);
    netClearSecret(field, sizeof field);

    const SysCatRow* t = scaSysRow(s, SCA_SYSAUTHUSER);
    unsigned char row[256] = {};
    OID oid{};
    int found = 0;
    int rc = t == nullptr || t->rowLen > static_cast<int>(sizeof row) ? ERR_INV_NCOL : 0;
    if (rc == 0) rc = scaLookupRow(s, kSysadm, sca::AU_NAME, nullptr, 0, nullptr, 0, nullptr, 0, SCA_SYSAUTHUSER, &oid, row, &found);
    if (rc == 0 && !found) rc = ERR_CONN_INV_UID;
    if (rc == 0) {
        std::memcpy(row + scaColumnOffset(*t, sca::AU_PASSWORD), stored, SEC_BLOCK);
        rc = scaUpdateSysRow(s, SCA_SYSAUTHUSER, oid, row, 1u << sca::AU_PASSWORD);
    }
    netClearSecret(stored, sizeof stored);
    netClearSecret(row, sizeof row);
    return rc;
}

int newNode(SDCB* s, const char* name8, GroupNode** out) {
    void* m = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(GroupNode), &m, nullptr);
    if (rc != 0) return rc;
    auto* n = static_cast<GroupNode*>(m);
    std::memcpy(n->name, name8, SV_USER_LEN);
    n->firstChild = n->nextSibling = nullptr;
    *out = n;
    return 0;
}

// The path of names from the root to the node being grown.
struct GroupPath {
    const char* names[SEC_MAX_GROUP_DEPTH];
    int depth = 0;
    bool holds(const char* name8) const {
        for (int k = 0; k < depth; ++k)
            if (std::memcmp(names[k], name8, SV_USER_LEN) == 0) return true;
        return false;
    }
};

void growTree(SDCB* s, GroupNode* node, GroupPath& path) {
    if (path.depth >= SEC_MAX_GROUP_DEPTH) return;
    path.names[path.depth++] = node->name;
    if (secLoadDirectGroups(s, node->name, node) == 0) {
        // A group met again on its own path is a membership cycle: it stays
        // in the tree as a leaf and is not followed a second time.
        for (GroupNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
            if (!path.holds(c->name)) growTree(s, c, path);
    }
    --path.depth;
}

}  // namespace

const char* const SecurityTableStatements[] = {
    "CREATE TABLE SYSTEM.SYSAUTHUSER (USER_NAME CHAR(8) NOT NULL, PASSWORD BINARY(8) NOT NULL, DBA SMALLINT NOT NULL, "
    "RESOURCE SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX SSUID ON SYSTEM.SYSAUTHUSER (USER_NAME)",
    "CREATE TABLE SYSTEM.SYSAUTHTABLE (TABLE_NAME CHAR(18) NOT NULL, GRANTEE CHAR(8) NOT NULL, TABLE_OWNER CHAR(8) NOT NULL, "
    "NUM_PRI_COLS SMALLINT NOT NULL, RESERVE OID NOT NULL, SEL_ALL SMALLINT NOT NULL, DEL_ALL SMALLINT NOT NULL, "
    "INS SMALLINT NOT NULL, INS_ALL SMALLINT NOT NULL, UPD SMALLINT NOT NULL, UPD_ALL SMALLINT NOT NULL, "
    "ALT_ALL SMALLINT NOT NULL, IDX_ALL SMALLINT NOT NULL, REF SMALLINT NOT NULL, REF_ALL SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX OWNSTOBJUID ON SYSTEM.SYSAUTHTABLE (TABLE_OWNER, TABLE_NAME, GRANTEE)",
    "CREATE TABLE SYSTEM.SYSAUTHCOL (COLUMN_NAME CHAR(18) NOT NULL, TABLE_NAME CHAR(18) NOT NULL, GRANTEE CHAR(8) NOT NULL, "
    "TABLE_OWNER CHAR(8) NOT NULL, RESERVE OID NOT NULL, INS SMALLINT NOT NULL, UPD SMALLINT NOT NULL, "
    "REF SMALLINT NOT NULL, RESERVE2 CHAR(2) NOT NULL)",
    "CREATE TABLE SYSTEM.SYSAUTHGROUP (GROUP_NAME CHAR(8) NOT NULL, GROUP_OWNER CHAR(8) NOT NULL, NUM_MEMBERS INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX SGOWNGID ON SYSTEM.SYSAUTHGROUP (GROUP_OWNER, GROUP_NAME)",
    "CREATE TABLE SYSTEM.SYSAUTHMEMBER (MEMBER_NAME CHAR(8) NOT NULL, GROUP_NAME CHAR(8) NOT NULL)",
    "CREATE UNIQUE INDEX SGUIDGID ON SYSTEM.SYSAUTHMEMBER (MEMBER_NAME, GROUP_NAME)",
    "CREATE VIEW SYSTEM.SYSAUTHUSERVIEW AS SELECT USER_NAME, DBA, RESOURCE FROM SYSTEM.SYSAUTHUSER",
    "CREATE VIEW SYSTEM.SYSAUTHTABLEVIEW AS SELECT TABLE_NAME, GRANTEE, TABLE_OWNER, NUM_PRI_COLS, SEL_ALL, DEL_ALL, INS, "
    "INS_ALL, UPD, UPD_ALL, ALT_ALL, IDX_ALL, REF, REF_ALL FROM SYSTEM.SYSAUTHTABLE",
    "CREATE VIEW SYSTEM.SYSAUTHCOLVIEW AS SELECT COLUMN_NAME, TABLE_NAME, GRANTEE, TABLE_OWNER, INS, UPD, REF "
    "FROM SYSTEM.SYSAUTHCOL",
    "CREATE VIEW SYSTEM.SYSAUTHGROUPVIEW AS SELECT * FROM SYSTEM.SYSAUTHGROUP",
    "CREATE VIEW SYSTEM.SYSAUTHMEMBERVIEW AS SELECT * FROM SYSTEM.SYSAUTHMEMBER",
    "CREATE SYNONYM SYSAUTHUSER FOR SYSTEM.SYSAUTHUSERVIEW",
    "CREATE SYNONYM SYSAUTHTABLE FOR SYSTEM.SYSAUTHTABLEVIEW",
    "CREATE SYNONYM SYSAUTHCOL FOR SYSTEM.SYSAUTHCOLVIEW",
    "CREATE SYNONYM SYSAUTHGROUP FOR SYSTEM.SYSAUTHGROUPVIEW",
    "CREATE SYNONYM SYSAUTHMEMBER FOR SYSTEM.SYSAUTHMEMBERVIEW",
    "INSERT INTO SYSTEM.SYSAUTHUSER VALUES ('SYSADM', '        ', 1, 1)",
#define SEC_GRANT(t) "INSERT INTO SYSTEM.SYSAUTHTABLE VALUES ('" t "', 'PUBLIC', 'SYSTEM', 0, '0000000000000000'x, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)"
    SEC_GRANT("SYSTABLE"), SEC_GRANT("SYSCOLUMN"), SEC_GRANT("SYSINDEX"), SEC_GRANT("SYSTABLESPACE"), SEC_GRANT("SYSFILE"),
    SEC_GRANT("SYSFOREIGNKEY"), SEC_GRANT("SYSTYPEINFO"), SEC_GRANT("SYSVIEWDATA"), SEC_GRANT("SYSDEPENDS"),
    SEC_GRANT("SYSINFO"), SEC_GRANT("SYSUSER"), SEC_GRANT("SYSLOCK"), SEC_GRANT("SYSWAIT"), SEC_GRANT("SYSFILEOBJ"),
    SEC_GRANT("SYSUSERFUNC"), SEC_GRANT("SYSDOMAIN"), SEC_GRANT("SYSSYNONYM"), SEC_GRANT("SYSTABLEVIEW"),
    SEC_GRANT("SYSCOLUMNVIEW"), SEC_GRANT("SYSINDEXVIEW"), SEC_GRANT("SYSTABLESPACEVIEW"), SEC_GRANT("SYSFILEVIEW"),
    SEC_GRANT("SYSFOREIGNKEYVIEW"), SEC_GRANT("SYSVIEWDATAVIEW"), SEC_GRANT("SYSINFOVIEW"), SEC_GRANT("SYSUSERVIEW"),
    SEC_GRANT("SYSLOCKVIEW"), SEC_GRANT("SYSWAITVIEW"), SEC_GRANT("SYSFILEOBJVIEW"), SEC_GRANT("SYSDOMAINVIEW"),
    SEC_GRANT("SYSSYNONYMVIEW"), SEC_GRANT("SYSAUTHTABLE"), SEC_GRANT("SYSAUTHCOL"), SEC_GRANT("SYSAUTHGROUP"),
    SEC_GRANT("SYSAUTHMEMBER"), SEC_GRANT("SYSAUTHUSERVIEW"), SEC_GRANT("SYSAUTHTABLEVIEW"), SEC_GRANT("SYSAUTHCOLVIEW"),
    SEC_GRANT("SYSAUTHGROUPVIEW"), SEC_GRANT("SYSAUTHMEMBERVIEW"), SEC_GRANT("SYSUSERFUNCVIEW"),
#undef SEC_GRANT
    "INSERT INTO SYSTEM.SYSAUTHTABLE VALUES ('SYSAUTHUSER', 'SYSADM', 'SYSTEM', 0, '0000000000000000'x, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
    "COMMIT WORK",
    nullptr,
};

int svReadPasswordKey(SDCB* s, const char* database) {
    char text[256] = {};
    const int rc = readText(database, nullptr, "DB_PWKEY", text, sizeof text);
    const std::size_t n = rc == 0 ? strnlen(text, sizeof text) : 0;
    int result = 0;
    if (rc == 0 && n > SEC_BLOCK) {
        result = ERR_INV_INI_PAR;
    } else if (rc == 0 && n > 0) {
        std::uint8_t key[SEC_BLOCK] = {};
        std::memcpy(key, text, n);
        secSetPasswordKeyValue(s, key);
        netClearSecret(key, sizeof key);
    } else {
        s->pwKeySet = 0;   // absent: the built-in key
    }
    netClearSecret(text, sizeof text);
    secSetPasswordKey(s);
    return result;
}

int svSetupSecurity(SDCB* s, const char* database) {
    UserBlock* ub = s->userBlock;
    ub->securitySwitch = 0;
    void* m = nullptr;
    int rc = 0;
    if (ub->user == nullptr) {
        if ((rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(UserRecord), &m, nullptr)) != 0) return rc;
        ub->user = static_cast<UserRecord*>(m);
    }
    std::memset(ub->user, 0, sizeof *ub->user);
    ub->groups = nullptr;

    ConfigFile cf{};
    rc = proc_file_open(&cf, nullptr, database, "r");
    if (rc != 0) return rc;
    std::int32_t secured = 1;
    rc = proc_get_para(&cf, s->errText, "DB_SECUR", &secured, CFG_INT, 4);
    proc_file_close(&cf);
    if (rc != 0) return rc;
    if (secured != 0 && secured != 1) return ERR_INV_INI_PAR;
    if (secured == 0) {
        setUser(s, kUnsecuredUser, 0, 0);
        return 0;
    }
    setUser(s, kSystem, 1, 0);
    if ((rc = sviRunStatements(s, SecurityTableStatements)) > 99) return rc;
    setUser(s, kSysadm, 1, 1);
    ub->securitySwitch = 1;
    if ((rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(GroupNode), &m, nullptr)) != 0) return rc;
    ub->groups = static_cast<GroupNode*>(m);
    if ((rc = secLoadAuthTables(s)) != 0) return rc;
    return storeSysadmPassword(s, database);
}

int secLoadAuthTables(SDCB* s) {
    UserBlock* ub = s->userBlock;
    if (ub == nullptr || ub->securitySwitch == 0) return 0;
    static const char* const kTables[] = {"SYSAUTHUSER", "SYSAUTHTABLE", "SYSAUTHCOL", "SYSAUTHMEMBER", "SYSAUTHGROUP"};
    for (int k = 0; k < 5; ++k) {
        TableDesc* d = nullptr;
        int rc = tdcGet(s, "SYSTEM", kTables[k], &d);
        if (rc == 0) rc = scaFillSysTableDesc(s, d, SCA_SYSAUTHUSER + k);
        if (rc != 0) return rc;
    }
    if (ub->groups == nullptr) {
        void* m = nullptr;
        const int rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(GroupNode), &m, nullptr);
        if (rc != 0) return rc;
        ub->groups = static_cast<GroupNode*>(m);
    }
    GroupNode* root = ub->groups;
    std::memcpy(root->name, s->userName, SV_USER_LEN);
    root->firstChild = root->nextSibling = nullptr;
    secLoadGroupTree(s, s->userName, root);
    secSetPasswordKey(s);
    return 0;
}

int secLoadGroupTree(SDCB* s, const char* name, GroupNode* node) {
    if (node == nullptr) return 0;
    if (name != nullptr && node->name != name) std::memcpy(node->name, name, SV_USER_LEN);
    GroupPath path;
    growTree(s, node, path);
    return 0;
}

int secLoadDirectGroups(SDCB* s, const char* name, GroupNode* node) {
    std::int32_t scanId = 0;
    int rc = secOpenMemberScan(s, name, SEC_MEMBER_NAME_COL, &scanId);
    if (rc != 0) return rc;
    const SysCatRow* t = scaSysRow(s, SCA_SYSAUTHMEMBER);
    const int at = scaColumnOffset(*t, SEC_MEMBER_GROUP_COL);
    unsigned char row[SEC_MEMBER_ROW];
    GroupNode* last = nullptr;
    for (;;) {
        std::int32_t len = 0;
        rc = secFetchMember(s, scanId, row, &len);
        // The engine forgets a scan it has run to its end.
        scanId = scaSessionRB(s)->scanId;
        if (rc > 1 || len == 0) break;
        if (len < at + SV_USER_LEN) continue;
        GroupNode* n = nullptr;
        if ((rc = newNode(s, reinterpret_cast<const char*>(row + at), &n)) != 0) break;
        if (last == nullptr)
            node->firstChild = n;
        else
            last->nextSibling = n;
        last = n;
    }
    // No engine scan outlives the loading.
    secCloseMemberScan(s, scanId);
    return rc == 1 || rc == ERR_NO_MORE_REC ? 0 : rc;
}

int secOpenMemberScan(SDCB* s, const char* name, int column, std::int32_t* scanId) {
    *scanId = 0;
    const SysCatRow* t = scaSysRow(s, SCA_SYSAUTHMEMBER);
    RB* rb = scaSessionRB(s);
    if (t == nullptr || rb == nullptr) return ERR_INVALID_TABLE;
    char text[SCA_PRED_TEXT] = {};
    // The name is always one quoted literal: it cannot change the condition.
    int rc = scaAddCond(text, column, name, SV_USER_LEN);
    ScaPred p;
    if (rc == 0) rc = scaCompile(&p, text, *t, false, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    std::uint16_t words[SCA_MAX_COLS];
    scaRowWords(*t, words);
    scaReqTable(rb, *t);
    rb->iWord2 = SCA_SCAN_TABLE;
    rb->pPred = p.block;
    rb->szPred = p.len;
    rb->nCol = t->nCol;
    rb->pPr = words;
    rb->szPr = 2 * t->nCol;
    rb->iRec = 0;
    rc = scaReqCall(rb, RQ_SCAN_OPEN);
    *scanId = rb->scanId;
    rb->pPred = nullptr;
    rb->pPr = nullptr;
    return rc < 42 ? 0 : rc;
}

int secFetchMember(SDCB* s, std::int32_t scanId, unsigned char* row, std::int32_t* rowLength) {
    *rowLength = 0;
    const SysCatRow* t = scaSysRow(s, SCA_SYSAUTHMEMBER);
    RB* rb = scaSessionRB(s);
    if (t == nullptr || rb == nullptr) return ERR_INVALID_TABLE;
    if (scanId == 0) return ERR_NO_MORE_REC;
    std::uint16_t words[SCA_MAX_COLS];
    scaRowWords(*t, words);
    unsigned char oid[OID_SIZE] = {};
    scaReqTable(rb, *t);
    rb->scanId = scanId;
    rb->nCol = t->nCol;
    rb->pPr = words;
    rb->szPr = 2 * t->nCol;
    rb->iRec = 1;
    rb->pRec = row;
    rb->szRec = t->rowLen < SEC_MEMBER_ROW ? t->rowLen : SEC_MEMBER_ROW;
    rb->pOid = oid;
    rb->szOid = OID_SIZE;
    const int rc = scaReqCall(rb, SCA_RQ_FETCH);
    if (rb->nDone > 0) *rowLength = rb->szRec;
    rb->pPr = nullptr;
    rb->pRec = nullptr;
    rb->pOid = nullptr;
    return rc;
}

int secCloseMemberScan(SDCB* s, std::int32_t scanId) {
    RB* rb = scaSessionRB(s);
    if (rb == nullptr || scanId == 0) return 0;
    rb->scanId = scanId;
    return scaReqCloseScan(rb);
}
