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
#include "sql/ex/exudf.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxparse.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/qt/qtdump.h"
#include "sql/qt/qtlinear.h"
#include "sql/sca/scacatfx_test.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

class BindTest : public ScaCatalogDb {
protected:
    struct C {
        std::string name;
        int sdt = SDT_INT;
        int len = 4;
        bool nullable = true;
        int prec = 0;
        int scale = 0;
    };

    SDCB& session = main.sdcb;
    SCMD stmt{};
    CompileArea area{};
    QtBuild qb{};
    qn_t* tree = nullptr;
    UserRecord user{};
    UserBlock& ub = main.user;
    GroupNode groupRoot{}, groupA{}, groupB{};
    std::vector<std::string> starTexts;
    std::map<std::string, OID> viewRows;   // each view's SYSVIEWDATA row

    void SetUp() override {
        ScaCatalogDb::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeSecurityTables());
        const std::int16_t formats[6] = {11, 7, 12, 1, 0, 0};
        std::memcpy(session.formats, formats, sizeof formats);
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
        addSynonym("O", "PUBLIC", "ORDERS", "BOB");
        ASSERT_EQ(commit(), 0);
        // The tests run as ordinary sessions: security off, no system bit.
        security(false);
        session.optionWord = SDCB_OPT_UPPER_KEYWORDS;
        tdcFlush(&session);
    }

    void TearDown() override {
        endStatement();
        ScaCatalogDb::TearDown();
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
    // The user, member of GA, which belongs to GB.
    void groups() {
        utStrPadCopy(groupRoot.name, session.userName, 8, ' ');
        utStrPadCopy(groupA.name, "GA", 8, ' ');
        utStrPadCopy(groupB.name, "GB", 8, ' ');
        groupRoot.firstChild = &groupA;
        groupA.firstChild = &groupB;
        ub.groups = &groupRoot;
    }

    std::vector<ColumnDesc> columns(const std::vector<C>& cols) {
        std::vector<ColumnDesc> out;
        const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
        for (const C& c : cols) {
            ColumnDesc d = col(c.name, c.sdt, c.len, c.nullable);
            scaPutInt(d.row, t, sca::CL_PRECISION, c.prec);
            scaPutInt(d.row, t, sca::CL_SCALE, c.scale);
            out.push_back(d);
        }
        return out;
    }
    // A base table; serial the serial column's number.
    void table(const std::string& owner, const std::string& name, const std::vector<C>& cols, int serial = 0) {
        std::vector<ColumnDesc> cd = columns(cols);
        ScaTableDef d = tableDef(owner.c_str(), name.c_str(), cd);
        d.serialCol = serial;
        const std::uint16_t before = session.optionWord;
        session.optionWord |= SDCB_OPT_SYSTEM;
        EXPECT_EQ(scaCreateTableRows(s, d, nullptr), 0) << name << " " << where();
        session.optionWord = before;
    }

    // The stored tree of sql, built as the view generator does (unbound),
    // with owner as the current user.
    std::string storedTree(const std::string& sql, const std::string& owner) {
        char saved[8];
        std::memcpy(saved, session.userName, 8);
        utStrPadCopy(session.userName, owner.c_str(), 8, ' ');
        EXPECT_EQ(build(sql), 0) << sql << " " << stmt.err.text;
        std::memcpy(session.userName, saved, 8);
        std::uint8_t* block = nullptr;
        std::int32_t len = 0;
        qtLinearize(&stmt, tree, nullptr, &block, &len);
        std::string out(reinterpret_cast<const char*>(block), static_cast<std::size_t>(len));
        endStatement();
        return out;
    }
    // A view whose stored tree is treeBytes.
    void viewOf(const std::string& owner, const std::string& name, const std::string& treeBytes, const std::vector<C>& cols) {
        TableDesc* d = createView(owner.c_str(), name.c_str(), columns(cols), treeBytes, "text");
        if (d != nullptr) viewRows[name] = oidDecode(d->tbRow + SCA_TBR_FIRST_INDEX);
    }
    void view(const std::string& owner, const std::string& name, const std::string& sql, const std::vector<C>& cols,
              const std::string& treeOwner = "ALICE") {
        viewOf(owner, name, storedTree(sql, treeOwner), cols);
    }
    // A view-data row of its own (as a second definition of a view would
    // leave it); its OID.
    OID viewData(const std::string& owner, const std::string& name, const std::string& treeBytes) {
        OID at{};
        EXPECT_EQ(scaInsertViewData(s, reinterpret_cast<const unsigned char*>(treeBytes.data()), name.c_str(), owner.c_str(),
                                    static_cast<int>(treeBytes.size()), 4, &at, "text"),
                  0)
            << where();
        return at;
    }
    // Sets the STATUS of a view's SYSVIEWDATA row.
    void viewStatus(const std::string& name, int status) {
        const SysCatRow& t = SystemCatalogTable[SCA_SYSVIEWDATA];
        std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
        scaPutInt(row.data(), t, sca::VD_STATUS, status);
        EXPECT_EQ(scaUpdateSysRow(s, SCA_SYSVIEWDATA, viewRows[name], row.data(), 1u << sca::VD_STATUS), 0) << where();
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
        const SysCatRow& ac = *scaSysRow(s, SCA_SYSAUTHCOL);
        const SysCatRow& at = *scaSysRow(s, SCA_SYSAUTHTABLE);
        OID first{};
        if (!cols.empty()) {
            std::vector<unsigned char> rows;
            for (const ColGrant& g : cols) {
                std::vector<unsigned char> c(static_cast<std::size_t>(ac.rowLen), 0);
                scaPutText(c.data(), ac, 1, g.col.c_str());
                scaPutText(c.data(), ac, 2, tab.c_str());
                scaPutText(c.data(), ac, 3, grantee.c_str());
                scaPutText(c.data(), ac, 4, owner.c_str());
                scaPutInt(c.data(), ac, 6, g.ins);
                scaPutInt(c.data(), ac, 7, g.upd);
                rows.insert(rows.end(), c.begin(), c.end());
            }
            ASSERT_EQ(scaInsertSysRows(s, SCA_SYSAUTHCOL, SCA_AC_NEXT, &first, rows.data(), static_cast<int>(cols.size())), 0)
                << where();
        }
        std::vector<unsigned char> t(static_cast<std::size_t>(at.rowLen), 0);
        scaPutText(t.data(), at, 1, tab.c_str());
        scaPutText(t.data(), at, 2, grantee.c_str());
        scaPutText(t.data(), at, 3, owner.c_str());
        scaPutInt(t.data(), at, 4, static_cast<int>(cols.size()));
        scaPutOid(t.data(), at, 5, first);
        for (auto [c, v] : privs) scaPutInt(t.data(), at, c, v);
        OID o{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSAUTHTABLE, &o, t.data()), 0) << where();
    }
    // Functions: name, result type text, parameter type texts.
    void function(const std::string& name, const std::string& result, const std::vector<std::string>& params,
                  int count = -1) {
        std::vector<unsigned char> row(UDF_ROW_MAX + 64, ' ');
        // Entries with a function in hand: the binder reads only the types.
        lePut16(row.data(), UDF_MODE_BUILTIN);
        lePut16(row.data() + 2, static_cast<std::uint16_t>(count >= 0 ? count : static_cast<int>(params.size())));
        std::memcpy(row.data() + 4, "LIBF", 4);
        std::memcpy(row.data() + 22, name.data(), name.size());
        std::memcpy(row.data() + 40, result.data(), result.size());
        for (std::size_t i = 0; i < params.size(); ++i) std::memcpy(row.data() + 54 + 14 * i, params[i].data(), params[i].size());
        lastRegister = udfAddEntry(&session, row.data(), static_cast<int>(row.size()),
                                   [](int, ValueCell*) { return 0; }, nullptr);
    }
    int lastRegister = 0;

    // The compile driver's way up to the query tree; 0 or the code raised.
    int build(std::string_view sql) {
        endStatement();
        stmt.magic = SCMD_MAGIC;
        stmt.session = &session;
        stmt.compileArea = &area;
        void* copy = nullptr;
        utHeapAlloc(session.heap, HEAP_LVL_CMD, sql.size() + 1, &copy, &stmt.cmhp);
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
        if (stmt.cmhp != nullptr) utHeapFree(session.heap, HEAP_LVL_CMD, &stmt.cmhp);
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
    // The scope dump the binder's trace calls.
    void setDumpScope(void (*fn)(std::FILE*, const BindScope*, int)) { hooks_.dumpScope = fn; }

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
};
