// A new database with its catalog, for the tests of the catalog and of the
// modules that read it (the binder among them): a started engine database,
// a session linked to its request block with its user block, the catalog
// created by scaCreateCatalog, the tables SYSUSERFUNC, SYSDOMAIN and
// SYSSYNONYM made as the creating connect makes them, and the session's
// rows of them filled as a connect fills them. Helpers define tables,
// views, indexes, domains, synonyms, users and grants through the catalog's
// own routines (index rows, whose DDL is the executor's, are written
// directly, as CREATE INDEX leaves them).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "eng/db/dbrb.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scaddl.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scalong.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasec.h"
#include "sql/sca/scasess.h"
#include "testutil/tudb.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

// One session of a catalog database; a test may hold several.
struct ScaSession {
    SDCB sdcb{};
    UserBlock user{};
    Heap* heap = nullptr;

    int open(RB* rb) {
        int rc = utHeapCreate(&heap);
        if (rc != 0) return rc;
        sdcb.magic = SDCB_MAGIC;
        sdcb.heap = heap;
        sdcb.userBlock = &user;
        std::memcpy(sdcb.userName, "SYSTEM  ", 8);
        rc = scaLinkSession(&sdcb, rb);
        return rc != 0 ? rc : tdcInit(&sdcb);
    }
    void close() {
        scaUnlinkSession(&sdcb);
        if (heap != nullptr) utHeapDestroy(heap);
        heap = nullptr;
    }
};

class ScaCatalogDb : public ::testing::Test {
protected:
    explicit ScaCatalogDb(std::string name = "CATDB", const std::string& extra = "") : db(std::move(name), extra) {}

    TuDb db;
    ScaSession main;
    SDCB* s = &main.sdcb;
    // The figures the engine's start left for the new database.
    std::int32_t dataPages = 0, jnlPages = 0, blobPages = 0, fourth = 0;

    void SetUp() override {
        scaInitSystemCatalog();
        ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
        dataPages = rb().iWord1;
        jnlPages = rb().iWord2;
        blobPages = rb().iWord3;
        fourth = rb().nCol;
        rb().stmtFlags = 0;
        ASSERT_EQ(main.open(&rb()), 0);
        s->creating = 1;
        s->optionWord |= SDCB_OPT_SYSTEM;
        ASSERT_EQ(scaCreateCatalog(s, dataPages, jnlPages, blobPages, 1, fourth), 0) << where();
        ASSERT_NO_FATAL_FAILURE(makeSqlCatalogTables());
        s->creating = 0;
    }
    void TearDown() override {
        main.close();
        scaInitSystemCatalog();
    }

    RB& rb() { return db.rb(); }
    std::string where() { return std::string(rb().msgText) + " " + rb().errFile + ":" + std::to_string(rb().errLine) + " " + s->errText; }
    int commit() {
        scaReqTable(&rb(), SystemCatalogTable[SCA_SYSTABLE]);
        return scaReqCall(&rb(), RQ_COMMIT);
    }
    // What the statement's failure does: back to its internal savepoint.
    int rollbackStatement() {
        scaReqTable(&rb(), SystemCatalogTable[SCA_SYSTABLE]);
        rb().iWord1 = -1;
        return scaReqCall(&rb(), RQ_ROLLBACK_SAVEPOINT);
    }
    // The next request takes the statement's internal savepoint.
    void beginStatement() { rb().stmtFlags = RB_BRACKET_BEGIN; }

    // A column definition as the executor hands it.
    static ColumnDesc col(const std::string& name, int sdt = SDT_INT, int len = 4, bool nullable = true) {
        ColumnDesc c{};
        const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
        scaPutText(c.row, t, sca::CL_NAME, name.c_str());
        scaPutInt(c.row, t, sca::CL_SDT, sdt);
        scaPutInt(c.row, t, sca::CL_LENGTH, len);
        scaPutInt(c.row, t, sca::CL_NULLABLE, nullable ? 1 : 0);
        return c;
    }
    static ScaTableDef tableDef(const char* owner, const char* name, std::vector<ColumnDesc>& cols) {
        ScaTableDef d{};
        d.owner = owner;
        d.name = name;
        d.nCol = static_cast<int>(cols.size());
        d.cols = cols.data();
        d.tsName = "SYSTABLESPACE";
        d.kind = SCA_TABLE_VIEW_TABLE;
        d.option = SCA_OPT_LOCK_ROW;
        d.serialStart = 1;
        d.fillFactor = 100;
        return d;
    }
    // A table of owner with cols; its cached descriptor (nullptr on failure).
    TableDesc* createTable(const char* owner, const char* name, std::vector<ColumnDesc> cols, SDCB* on = nullptr) {
        ScaTableDef d = tableDef(owner, name, cols);
        TableDesc* out = nullptr;
        EXPECT_EQ(scaCreateTableRows(on != nullptr ? on : s, d, &out), 0) << name << " " << where();
        return out;
    }
    // A view of owner with cols, its linear tree and what it depends on.
    TableDesc* createView(const char* owner, const char* name, std::vector<ColumnDesc> cols, const std::string& tree,
                          const std::string& text, const std::vector<ScaDependEntry>& deps = {}) {
        ScaTableDef d = tableDef(owner, name, cols);
        d.kind = SCA_TABLE_VIEW_VIEW;
        d.tsName = nullptr;
        d.viewTree = reinterpret_cast<const unsigned char*>(tree.data());
        d.treeLen = static_cast<int>(tree.size());
        d.viewText = text.c_str();
        d.viewTextLen = static_cast<int>(text.size());
        d.nDep = static_cast<int>(deps.size());
        d.deps = deps.data();
        TableDesc* out = nullptr;
        EXPECT_EQ(scaCreateTableRows(s, d, &out), 0) << name << " " << where();
        return out;
    }
    static ScaDependEntry dependsOn(const TableDesc* t) {
        ScaDependEntry e{};
        e.id = t->rowId;
        std::memcpy(e.name, scaDescName(t), SCA_NAME_LEN);
        std::memcpy(e.owner, scaDescOwner(t), SCA_OWNER_LEN);
        std::memset(e.type, ' ', SCA_NAME_LEN);
        std::memcpy(e.type, "TABLE", 5);
        return e;
    }

    // A unique (or not) index of owner.table over the 1-based columns keys,
    // as CREATE INDEX leaves it: the engine's index, its SYSINDEX row first
    // in the table's chain, the table row's count, chain and version. The
    // table's cached descriptor is dropped so that the next use reloads it.
    OID createIndex(const char* owner, const char* table, const char* index, std::vector<std::uint8_t> keys, bool unique = true,
                    SDCB* on = nullptr) {
        SDCB* ss = on != nullptr ? on : s;
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGetExact(ss, owner, table, &d), 0) << where();
        if (d == nullptr) return OID{};
        RB* q = scaSessionRB(ss);
        scaReqTable(q, SystemCatalogTable[SCA_SYSTABLE]);
        q->oidTb = oidDecode(d->tbRow + SCA_TBR_OID);
        std::memcpy(q->verTb, d->tbRow + SCA_TBR_VERSION, 8);
        q->nCol = static_cast<int>(keys.size());
        q->pCol = keys.data();
        q->szCol = q->nCol;
        q->iWord1 = unique ? 9 : 10;
        q->iWord2 = 100;
        EXPECT_EQ(scaReqCall(q, 29), 0) << where();
        q->pCol = nullptr;
        const OID ixId = q->oidAux;
        unsigned char ver[8];
        std::memcpy(ver, q->verTb, 8);
        const SysCatRow& x = SystemCatalogTable[SCA_SYSINDEX];
        const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
        unsigned char row[SCA_INDEX_ROW_LEN] = {};
        scaPutText(row, x, sca::IX_NAME, index);
        scaPutText(row, x, sca::IX_TABLE, table);
        scaPutText(row, x, sca::IX_OWNER, owner);
        scaPutInt(row, x, sca::IX_UNIQUE, unique ? 1 : 0);
        scaPutInt(row, x, sca::IX_NUM_COL, static_cast<int>(keys.size()));
        scaPutOid(row, x, sca::IX_ID, ixId);
        scaPutOid(row, x, sca::IX_NEXT, scaGetOid(d->tbRow, b, sca::TB_FIRST_INDEX));
        scaPutBytes(row, x, sca::IX_KEYS, keys.data(), static_cast<int>(keys.size()));
        for (int k = sca::IX_NUM_PAGE; k <= sca::IX_CLSTR_COUNT; ++k) scaPutInt(row, x, k, -1);
        OID at{};
        EXPECT_EQ(scaInsertSysRow(ss, SCA_SYSINDEX, &at, row), 0) << where();
        unsigned char tb[SCA_TABLE_ROW_LEN];
        std::memcpy(tb, d->tbRow, sizeof tb);
        scaPutBytes(tb, b, sca::TB_VERSION, ver, 8);
        scaPutInt(tb, b, sca::TB_NUM_INDEX, scaDescNumIndex(d) + 1);
        scaPutOid(tb, b, sca::TB_FIRST_INDEX, at);
        EXPECT_EQ(scaUpdateSysRow(ss, SCA_SYSTABLE, d->rowId, tb,
                                  (1u << sca::TB_VERSION) | (1u << sca::TB_NUM_INDEX) | (1u << sca::TB_FIRST_INDEX)),
                  0)
            << where();
        tdcRemove(ss, d);
        return ixId;
    }

    // The tables the creating connect makes by SQL, and the session's rows
    // of them.
    void makeSqlCatalogTables() {
        ASSERT_NE(createTable("SYSTEM", "SYSUSERFUNC",
                              {col("MODE", SDT_INT, 2, false), col("NUM_COL", SDT_INT, 2, false),
                               col("FILE_NAME", SDT_CHR, 18, false), col("FUNC_NAME", SDT_CHR, 18, false),
                               col("RETURN_TYPE", SDT_CHR, 14, false), col("PARAMETER", SDT_CHR, 112, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSUSERFUNC", "FUNC_NAME", {4});
        ASSERT_NE(createTable("SYSTEM", "SYSDOMAIN",
                              {col("DOMAIN_NAME", SDT_CHR, 18, false), col("DOMAIN_OWNER", SDT_CHR, 8, false),
                               col("ASCII_DEF", SDT_CHR, 32), col("BIN_DEF", SDT_BIN, 32), col("BIN_DEF_LEN", SDT_INT, 2),
                               col("DATA_TYPE", SDT_INT, 2, false), col("DATA_LEN", SDT_INT, 2, false),
                               col("PRECISION", SDT_INT, 2), col("SCALE", SDT_INT, 2), col("CONSTRAINT", SDT_LCHR, 20),
                               col("RESERVE1", SDT_LBIN, 20), col("FUNC_DEF", SDT_INT, 2),
                               col("TYPE_NAME", SDT_CHR, 18, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSDOMAIN", "DOMAIN_NAME", {1});
        ASSERT_NE(createTable("SYSTEM", "SYSSYNONYM",
                              {col("SNAME", SDT_CHR, 18, false), col("OWNER", SDT_CHR, 8, false),
                               col("TV_NAME", SDT_CHR, 18, false), col("TV_OWNER", SDT_CHR, 8, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSSYNONYM", "SNAME", {1});
        ASSERT_EQ(commit(), 0) << where();
        ASSERT_EQ(scaInitFuncDomainSynonym(s), 0) << where();
    }

    // The security tables as the security set-up makes them, and the rows
    // 14-18 of session on filled as the loading of the security tables
    // fills them.
    void makeSecurityTables() {
        const bool wasSystem = (s->optionWord & SDCB_OPT_SYSTEM) != 0;
        s->optionWord |= SDCB_OPT_SYSTEM;
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHUSER",
                              {col("USER_NAME", SDT_CHR, 8, false), col("PASSWORD", SDT_BIN, 8, false),
                               col("DBA", SDT_INT, 2, false), col("RESOURCE", SDT_INT, 2, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSAUTHUSER", "SSUID", {1});
        std::vector<ColumnDesc> at = {col("TABLE_NAME", SDT_CHR, 18, false), col("GRANTEE", SDT_CHR, 8, false),
                                      col("TABLE_OWNER", SDT_CHR, 8, false), col("NUM_PRI_COLS", SDT_INT, 2, false),
                                      col("RESERVE", SDT_TID, 8, false)};
        for (const char* p : {"SEL_ALL", "DEL_ALL", "INS", "INS_ALL", "UPD", "UPD_ALL", "ALT_ALL", "IDX_ALL", "REF", "REF_ALL"})
            at.push_back(col(p, SDT_INT, 2, false));
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHTABLE", at), nullptr);
        createIndex("SYSTEM", "SYSAUTHTABLE", "OWNSTOBJUID", {3, 1, 2});
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHCOL",
                              {col("COLUMN_NAME", SDT_CHR, 18, false), col("TABLE_NAME", SDT_CHR, 18, false),
                               col("GRANTEE", SDT_CHR, 8, false), col("TABLE_OWNER", SDT_CHR, 8, false),
                               col("RESERVE", SDT_TID, 8, false), col("INS", SDT_INT, 2, false), col("UPD", SDT_INT, 2, false),
                               col("REF", SDT_INT, 2, false), col("RESERVE2", SDT_CHR, 2, false)}),
                  nullptr);
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHMEMBER",
                              {col("MEMBER_NAME", SDT_CHR, 8, false), col("GROUP_NAME", SDT_CHR, 8, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSAUTHMEMBER", "SGUIDGID", {1, 2});
        ASSERT_NE(createTable("SYSTEM", "SYSAUTHGROUP",
                              {col("GROUP_NAME", SDT_CHR, 8, false), col("GROUP_OWNER", SDT_CHR, 8, false),
                               col("NUM_MEMBERS", SDT_INT, 4, false)}),
                  nullptr);
        createIndex("SYSTEM", "SYSAUTHGROUP", "SGOWNGID", {2, 1});
        ASSERT_EQ(commit(), 0) << where();
        if (!wasSystem) s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        ASSERT_NO_FATAL_FAILURE(loadSecurityRows(s));
    }
    void loadSecurityRows(SDCB* on) {
        const char* names[] = {"SYSAUTHUSER", "SYSAUTHTABLE", "SYSAUTHCOL", "SYSAUTHMEMBER", "SYSAUTHGROUP"};
        for (int k = 0; k < 5; ++k) {
            TableDesc* d = nullptr;
            ASSERT_EQ(tdcGet(on, "SYSTEM", names[k], &d), 0) << names[k];
            ASSERT_EQ(scaFillSysTableDesc(on, d, SCA_SYSAUTHUSER + k), 0) << names[k];
        }
        on->userBlock->securitySwitch = 1;
    }

    // A user row; the password is stored enciphered under the session's key,
    // or as given (stored) for SYSADM's empty forms.
    void addUser(const char* name, const char* password, int dba = 0, int resource = 0, const unsigned char* stored = nullptr) {
        const SysCatRow& t = *scaSysRow(s, SCA_SYSAUTHUSER);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, sca::AU_NAME, name);
        std::uint8_t pw[SEC_BLOCK];
        if (stored != nullptr) {
            std::memcpy(pw, stored, SEC_BLOCK);
        } else {
            std::uint8_t field[SEC_BLOCK];
            secPasswordField(password, password != nullptr ? static_cast<int>(std::strlen(password)) : 0, field);
            secSetPasswordKey(s);
            secEncryptBlock(s, field, pw);
        }
        scaPutBytes(row.data(), t, sca::AU_PASSWORD, pw, SEC_BLOCK);
        scaPutInt(row.data(), t, sca::AU_DBA, dba);
        scaPutInt(row.data(), t, sca::AU_RESOURCE, resource);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSAUTHUSER, &at, row.data()), 0) << where();
    }
    // A table grant: SEL_ALL ... REF_ALL in privs (10 values), no column grants.
    void grant(const char* owner, const char* table, const char* grantee, const std::vector<int>& privs) {
        const SysCatRow& t = *scaSysRow(s, SCA_SYSAUTHTABLE);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, 1, table);
        scaPutText(row.data(), t, 2, grantee);
        scaPutText(row.data(), t, 3, owner);
        for (std::size_t k = 0; k < privs.size() && k < 10; ++k) scaPutInt(row.data(), t, 6 + static_cast<int>(k), privs[k]);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSAUTHTABLE, &at, row.data()), 0) << where();
    }
    // A domain of type sdt and length len, with a compiled constraint when
    // compiled is not empty; its OID.
    OID addDomain(const char* name, int sdt, int len, const std::string& compiled = "") {
        const SysCatRow& t = *scaSysRow(s, SCA_SYSDOMAIN);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, 1, name);
        scaPutText(row.data(), t, 2, "SYSTEM");
        scaPutInt(row.data(), t, 6, sdt);
        scaPutInt(row.data(), t, 7, len);
        scaPutText(row.data(), t, 13, name);
        std::int32_t putId = 0;
        if (!compiled.empty()) {
            EXPECT_EQ(scaPutLong(s, SCA_SYSDOMAIN, compiled.data(), static_cast<int>(compiled.size()),
                                 row.data() + scaColumnOffset(t, sca::DM_COMPILED), &putId),
                      0);
        }
        OID at{};
        const int rc = scaInsertSysRow(s, SCA_SYSDOMAIN, &at, row.data());
        EXPECT_EQ(scaFreeLongs(s, rc, &putId), 0) << where();
        return at;
    }
    void addSynonym(const char* sname, const char* owner, const char* tvName, const char* tvOwner) {
        const SysCatRow& t = *scaSysRow(s, SCA_SYSSYNONYM);
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutText(row.data(), t, 1, sname);
        scaPutText(row.data(), t, 2, owner);
        scaPutText(row.data(), t, 3, tvName);
        scaPutText(row.data(), t, 4, tvOwner);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSSYNONYM, &at, row.data()), 0) << where();
    }
    // A compiled constraint of a new column, stored as the executor stores it.
    void columnConstraint(ColumnDesc& c, const std::string& compiled, std::int32_t* putId) {
        ASSERT_EQ(scaPutLong(s, SCA_SYSCOLUMN, compiled.data(), static_cast<int>(compiled.size()), c.row + SCA_CLR_CONSTRAINT_LV,
                             putId),
                  0);
    }

    // Rows into table d through the engine's insert request, as DML sends
    // them; the request's result.
    int insertRow(const TableDesc* d, const TuRowSet& rows) {
        RB* q = &rb();
        std::vector<unsigned char> oids(static_cast<std::size_t>(rows.count) * OID_SIZE);
        scaReqTable(q, SystemCatalogTable[SCA_SYSTABLE]);
        q->oidTb = oidDecode(d->tbRow + SCA_TBR_OID);
        std::memcpy(q->verTb, d->tbRow + SCA_TBR_VERSION, 8);
        q->iRec = rows.count;
        tuSetRows(q, rows);
        q->pOid = oids.data();
        q->szOid = static_cast<std::int32_t>(oids.size());
        const int rc = scaReqCall(q, RQ_INSERT);
        q->pDh = q->pRec = q->pOid = q->pPr = nullptr;
        return rc;
    }

    // The first row of system table r that text selects, and whether there is one.
    bool probe(int r, const std::string& text, std::vector<unsigned char>* row = nullptr, OID* oid = nullptr) {
        std::vector<unsigned char> got(static_cast<std::size_t>(scaSysRow(s, r)->rowLen) + 8, 0);
        OID at{};
        int found = 0;
        EXPECT_EQ(scaProbeSysTable(s, r, text.c_str(), &at, got.data(), &found), 0) << text << " " << where();
        if (row != nullptr) *row = got;
        if (oid != nullptr) *oid = at;
        return found != 0;
    }
    std::string text(const std::vector<unsigned char>& row, int r, int c) {
        const SysCatRow& t = *scaSysRow(s, r);
        return std::string(reinterpret_cast<const char*>(row.data()) + scaColumnOffset(t, c),
                           static_cast<std::size_t>(scaColumnLen(t, c)));
    }
    std::string trimmed(const std::vector<unsigned char>& row, int r, int c) {
        std::string v = text(row, r, c);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        return v;
    }
    std::int32_t num(const std::vector<unsigned char>& row, int r, int c) { return scaGetInt(row.data(), *scaSysRow(s, r), c); }
    OID oidAt(const std::vector<unsigned char>& row, int r, int c) { return scaGetOid(row.data(), *scaSysRow(s, r), c); }
};
