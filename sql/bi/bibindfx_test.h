// A catalog in a started database for the binder's tests: base tables with
// serial, NOT NULL, long, date and money columns, views (their trees stored
// in SYSVIEWDATA as the view generator leaves them), a synonym, security
// tables with grants to a user, a group and PUBLIC, and a function
// registry. Statements go the compile driver's way: lxParse, qtMain, then
// biBind, over the fixture's session.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sql/bi/bibind.h"
#include "sql/bi/biudf.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/qt/qtdump.h"
#include "sql/qt/qtlinear.h"
#include "sql/sca/scadescfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

class BindTest : public ScaDescTest {
protected:
    struct C {
        std::string name;
        int sdt = SDT_INT;
        int len = 4;
        bool nullable = true;
        int prec = 0;
        int scale = 0;
    };

    SCMD stmt{};
    CompileArea area{};
    QtBuild qb{};
    qn_t* tree = nullptr;
    UserRecord user{};
    UserBlock ub{};
    GroupNode groupRoot{}, groupA{}, groupB{};
    std::vector<std::string> starTexts;
    std::map<std::string, OID> viewRows;   // each view's SYSVIEWDATA row

    void SetUp() override {
        ScaDescTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(addSynonymTable());
        addTable(SCA_SYSAUTHTABLE,
                 {{"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8}, {"TABLE_OWNER", SDT_CHR, 8}, {"NUM_PRI_COLS", SDT_INT, 2},
                  {"RESERVE", SDT_TID, 8}, {"SEL_ALL", SDT_INT, 2}, {"DEL_ALL", SDT_INT, 2}, {"INS", SDT_INT, 2},
                  {"INS_ALL", SDT_INT, 2}, {"UPD", SDT_INT, 2}, {"UPD_ALL", SDT_INT, 2}, {"ALT_ALL", SDT_INT, 2},
                  {"IDX_ALL", SDT_INT, 2}, {"REF", SDT_INT, 2}, {"REF_ALL", SDT_INT, 2}},
                 {3, 1, 2});
        addTable(SCA_SYSAUTHCOL,
                 {{"COLUMN_NAME", SDT_CHR, 18}, {"TABLE_NAME", SDT_CHR, 18}, {"GRANTEE", SDT_CHR, 8}, {"TABLE_OWNER", SDT_CHR, 8},
                  {"RESERVE", SDT_TID, 8}, {"INS", SDT_INT, 2}, {"UPD", SDT_INT, 2}, {"REF", SDT_INT, 2},
                  {"RESERVE2", SDT_CHR, 2}},
                 {});
        session.optionWord = SDCB_OPT_UPPER_KEYWORDS;
        const std::int16_t formats[6] = {11, 7, 12, 1, 0, 0};
        std::memcpy(session.formats, formats, sizeof formats);
        session.userBlock = &ub;
        ub.user = &user;
        setUser("ALICE");

        // ALICE's tables.
        table("ALICE", "T", {{"A", SDT_INT, 4, false}, {"B", SDT_CHR, 10}, {"C", SDT_INT, 4}});
        table("ALICE", "U", {{"A", SDT_INT, 4}, {"D", SDT_CHR, 12}, {"E", SDT_DEC, 10, true, 10, 2}});
        table("ALICE", "MEDIA",
              {{"ID", SDT_SERIAL, 4, false}, {"TITLE", SDT_CHR, 18, false}, {"DOC", SDT_LCHR, 20}, {"DOC2", SDT_LCHR, 20},
               {"SHOT", SDT_DATE, 4}, {"PRICE", SDT_MON, 8, true, 19, 2}},
              1);
        table("BOB", "ORDERS", {{"N", SDT_INT, 4, false}, {"QTY", SDT_INT, 4}, {"NOTE", SDT_CHR, 20}});
        table("SYSTEM", "SYSPARAM", {{"KEY", SDT_CHR, 8}});
        view("ALICE", "V", "SELECT A, B FROM T WHERE A > 0", {{"A", SDT_INT, 4, false}, {"B", SDT_CHR, 10}});
        view("ALICE", "VV", "SELECT A FROM V", {{"A", SDT_INT, 4, false}});
        view("BOB", "BV", "SELECT N, QTY FROM ORDERS", {{"N", SDT_INT, 4, false}, {"QTY", SDT_INT, 4}}, "BOB");
        synonym("O", "ORDERS", "BOB");
        ASSERT_EQ(commit(), 0);
    }

    void TearDown() override {
        endStatement();
        ScaDescTest::TearDown();
    }

    // Another user: the cached descriptors (whose privilege lists are the
    // previous user's) are dropped, as a new session would not have them.
    void setUser(const char* name) {
        utStrPadCopy(session.userName, name, 8, ' ');
        utStrPadCopy(user.name, name, 8, ' ');
        ub.groups = nullptr;
        if (session.tdcHead != nullptr) tdcFlush(&session);
    }
    void security(bool on, bool dba = false, bool resource = false) {
        ub.securitySwitch = on ? 1 : 0;
        user.dba = dba ? 1 : 0;
        user.resource = resource ? 1 : 0;
    }
    // CAROL, member of GA, which belongs to GB.
    void groups() {
        utStrPadCopy(groupRoot.name, session.userName, 8, ' ');
        utStrPadCopy(groupA.name, "GA", 8, ' ');
        utStrPadCopy(groupB.name, "GB", 8, ' ');
        groupRoot.firstChild = &groupA;
        groupA.firstChild = &groupB;
        ub.groups = &groupRoot;
    }

    // A base table: columns after the OID; serial the serial column's number.
    void table(const std::string& owner, const std::string& name, const std::vector<C>& cols, int serial = 0,
               bool isView = false, const OID& viewRow = OID{}) {
        const int n = static_cast<int>(cols.size());
        std::vector<unsigned char> rows;
        for (int i = 0; i < n; ++i) {
            const C& c = cols[static_cast<std::size_t>(i)];
            auto row = columnRow(owner, name, c.name, i + 1);
            putInt(row, SCA_SYSCOLUMN, SCA_COL_SDT, c.sdt);
            putInt(row, SCA_SYSCOLUMN, 6, c.nullable ? 1 : 0);
            putInt(row, SCA_SYSCOLUMN, 8, c.len);
            putInt(row, SCA_SYSCOLUMN, 16, c.prec);
            putInt(row, SCA_SYSCOLUMN, 17, c.scale);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        OID first{};
        ASSERT_EQ(scaInsertSysRows(&session, SCA_SYSCOLUMN, SCA_COL_NEXT, &first, rows.data(), n), 0) << where();
        auto row = tableRow(owner, name);
        putInt(row, SCA_SYSTABLE, SCA_TB_VIEW, isView ? SCA_TABLE_VIEW_VIEW : SCA_TABLE_VIEW_TABLE);
        putOid(row, SCA_SYSTABLE, SCA_TB_OID, OID{40, 0, static_cast<std::uint8_t>(++tables_), 0});
        putInt(row, SCA_SYSTABLE, 9, n);
        putOid(row, SCA_SYSTABLE, SCA_TB_FIRST_COLUMN, first);
        putOid(row, SCA_SYSTABLE, SCA_TB_FIRST_INDEX, viewRow);
        putInt(row, SCA_SYSTABLE, 25, serial);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSTABLE, &at, row.data()), 0) << where();
    }

    // The stored tree of sql (built as the view generator does, unbound).
    std::vector<unsigned char> storedTree(const std::string& sql, const std::string& owner) {
        char saved[8];
        std::memcpy(saved, session.userName, 8);
        utStrPadCopy(session.userName, owner.c_str(), 8, ' ');
        EXPECT_EQ(build(sql), 0) << sql << " " << stmt.err.text;
        std::memcpy(session.userName, saved, 8);
        std::uint8_t* block = nullptr;
        std::int32_t len = 0;
        qtLinearize(&stmt, tree, nullptr, &block, &len);
        std::vector<unsigned char> out(block, block + len);
        endStatement();
        return out;
    }
    // A SYSVIEWDATA row holding bytes as its tree; its OID.
    OID viewData(const std::string& owner, const std::string& name, const std::vector<unsigned char>& treeBytes,
                 int status = 1) {
        auto vd = blank(SCA_SYSVIEWDATA);
        put(vd, SCA_SYSVIEWDATA, 1, name);
        put(vd, SCA_SYSVIEWDATA, 2, owner);
        putInt(vd, SCA_SYSVIEWDATA, 3, status);
        putBytes(vd, SCA_SYSVIEWDATA, 5, longValue(SCA_SYSVIEWDATA, std::string(treeBytes.begin(), treeBytes.end())));
        OID at{};
        EXPECT_EQ(scaInsertSysRow(&session, SCA_SYSVIEWDATA, &at, vd.data()), 0) << where();
        return at;
    }
    void view(const std::string& owner, const std::string& name, const std::string& sql, const std::vector<C>& cols,
              const std::string& treeOwner = "ALICE", int status = 1) {
        const OID row = viewData(owner, name, storedTree(sql, treeOwner), status);
        viewRows[name] = row;
        table(owner, name, cols, 0, true, row);
    }
    void synonym(const std::string& name, const std::string& target, const std::string& owner) {
        auto r = blank(SCA_SYSSYNONYM);
        put(r, SCA_SYSSYNONYM, 1, name);
        put(r, SCA_SYSSYNONYM, 2, "PUBLIC");
        put(r, SCA_SYSSYNONYM, 3, target);
        put(r, SCA_SYSSYNONYM, 4, owner);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSSYNONYM, &at, r.data()), 0) << where();
    }
    // A grant of owner.table to grantee: table privilege values by column
    // number of SYSAUTHTABLE (6 SEL_ALL ... 15 REF_ALL), and column grants
    // {name, INS, UPD}.
    struct ColGrant {
        std::string col;
        int ins, upd;
    };
    void grant(const std::string& owner, const std::string& tab, const std::string& grantee,
               const std::vector<std::pair<int, int>>& privs, const std::vector<ColGrant>& cols = {}) {
        OID first{};
        if (!cols.empty()) {
            std::vector<unsigned char> rows;
            for (const ColGrant& g : cols) {
                auto c = blank(SCA_SYSAUTHCOL);
                put(c, SCA_SYSAUTHCOL, 1, g.col);
                put(c, SCA_SYSAUTHCOL, 2, tab);
                put(c, SCA_SYSAUTHCOL, 3, grantee);
                put(c, SCA_SYSAUTHCOL, 4, owner);
                putInt(c, SCA_SYSAUTHCOL, 6, g.ins);
                putInt(c, SCA_SYSAUTHCOL, 7, g.upd);
                rows.insert(rows.end(), c.begin(), c.end());
            }
            ASSERT_EQ(scaInsertSysRows(&session, SCA_SYSAUTHCOL, SCA_AC_NEXT, &first, rows.data(),
                                       static_cast<int>(cols.size())),
                      0)
                << where();
        }
        auto t = blank(SCA_SYSAUTHTABLE);
        put(t, SCA_SYSAUTHTABLE, 1, tab);
        put(t, SCA_SYSAUTHTABLE, 2, grantee);
        put(t, SCA_SYSAUTHTABLE, 3, owner);
        putInt(t, SCA_SYSAUTHTABLE, 4, static_cast<int>(cols.size()));
        putOid(t, SCA_SYSAUTHTABLE, 5, first);
        for (auto [c, v] : privs) putInt(t, SCA_SYSAUTHTABLE, c, v);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(&session, SCA_SYSAUTHTABLE, &at, t.data()), 0) << where();
    }
    // Functions: "NAME", result type text, parameter type texts.
    void function(const std::string& name, const std::string& result, const std::vector<std::string>& params,
                  int count = -1) {
        std::vector<unsigned char> row(UDF_ROW_MAX + 64, ' ');
        lePut16(row.data(), 0);
        lePut16(row.data() + 2, static_cast<std::uint16_t>(count >= 0 ? count : static_cast<int>(params.size())));
        std::memcpy(row.data() + 4, "LIBF", 4);
        std::memcpy(row.data() + 22, name.data(), name.size());
        std::memcpy(row.data() + 40, result.data(), result.size());
        for (std::size_t i = 0; i < params.size(); ++i) std::memcpy(row.data() + 54 + 14 * i, params[i].data(), params[i].size());
        lastRegister = udfRegisterRow(&session, row.data(), static_cast<int>(row.size()));
    }
    int lastRegister = 0;

    // The compile driver's way up to the query tree; 0 or the code raised.
    int build(std::string_view sql) {
        endStatement();
        stmt.magic = SCMD_MAGIC;
        stmt.session = &session;
        stmt.compileArea = &area;
        void* copy = nullptr;
        utHeapAlloc(heap, HEAP_LVL_CMD, sql.size() + 1, &copy, &stmt.cmhp);
        std::memcpy(copy, sql.data(), sql.size());
        area.lx.text = static_cast<char*>(copy);
        area.lx.textLength = static_cast<std::int32_t>(sql.size());
        tree = nullptr;
        try {
            lxParse(&stmt);
            qtInitBuild(&qb, &stmt, session.userName, 0, nullptr);
            pn_t* root = area.lx.root;
            const int token = root->kind == TK_CREATE ? pnChild(root, 0)->kind : root->kind;
            qtMain(&qb, root, token, &tree);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    // ... and the binding.
    int bind(std::string_view sql) {
        const int rc = build(sql);
        if (rc != 0) return rc;
        return bindBuilt();
    }
    // Binds the tree build() left.
    int bindBuilt() {
        BiBind& b = area.bi;
        b.stmtToken = static_cast<std::int16_t>(qb.stmtToken);
        b.forUpdateList = qb.forUpdateList;
        b.hooks = &hooks_;
        b.dumpOut = dump_;
        current() = this;
        starTexts.clear();
        try {
            biBind(&stmt, &tree);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    void endStatement() {
        if (stmt.cmhp != nullptr) utHeapFree(heap, HEAP_LVL_CMD, &stmt.cmhp);
        stmt = SCMD{};
        area = CompileArea{};
        qb = QtBuild{};
        tree = nullptr;
    }
    std::string text() const { return stmt.err.text; }
    const BiBind& bi() const { return area.bi; }
    std::string dump() const {
        char* buf = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&buf, &size);
        qtDumpNodeTo(f, tree, 0);
        std::fclose(f);
        std::string s(buf, size);
        std::free(buf);
        return s;
    }
    std::string outName(int i) const {
        return std::string(bi().outNames[i], static_cast<std::size_t>(utFieldLen(bi().outNames[i], QT_NAME_LEN)));
    }
    std::FILE* dump_ = nullptr;

private:
    static BindTest*& current() {
        static BindTest* t = nullptr;
        return t;
    }
    BiCodegenHooks hooks_{
        [](SCMD*, int, int, int, const char* text, int) { current()->starTexts.push_back(text); },
        [](SCMD*, qn_t*, const char* text) { current()->starTexts.push_back(text); },
        nullptr,
    };
    int tables_ = 0;
};
