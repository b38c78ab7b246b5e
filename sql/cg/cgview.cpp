// The generator of CREATE VIEW: the view's query is built, kept in its
// stored pointer-free form as written, then bound and transformed as a
// query would be, so that a view that could not run is refused when it is
// defined. The node carries the stored tree, the column rows, the objects
// the view reads and the text with the binder's names written in.
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/bi/bipriv.h"
#include "sql/cg/cgcoldef.h"
#include "sql/cg/cgrw.h"
#include "sql/cg/cgtab.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/on/on.h"
#include "sql/qt/qtbuild.h"
#include "sql/qt/qtlinear.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "cgview";
constexpr int kMaxDeps = 32;

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

void* alloc(SCMD* st, std::size_t size) { return cgTabAlloc(st, size); }

const QtCodegenHooks kQtHooks = {rwNewHostVar, rwNewHostVarName, cgTabTypeHook, cgDomainDefault};
const BiCodegenHooks kBiHooks = {rwNewHostVarName, rwNewHostVarText, nullptr};

// The view's columns: the names of its column list, the types of what the
// query projects at the same positions.
void columns(SCMD* st, TableNode* t, const qnInto* cv, const BindScope* out) {
    if (out == nullptr || out->count != cv->ncol) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, cv->ncol);
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    t->nCol = static_cast<std::uint16_t>(cv->ncol);
    t->colArr = static_cast<ColumnDesc*>(alloc(st, sizeof(ColumnDesc) * static_cast<std::size_t>(cv->ncol)));
    for (int i = 0; i < cv->ncol; ++i) {
        unsigned char* row = t->colArr[i].row;
        const BindColumn& b = out->columns[i];
        scaPutBytes(row, c, sca::CL_NAME, static_cast<const qnCname*>(cv->cols[i])->name, CG_NAME_LEN);
        scaPutInt(row, c, sca::CL_SDT, b.tl.type);
        scaPutInt(row, c, sca::CL_LENGTH, b.tl.len);
        scaPutInt(row, c, sca::CL_PRECISION, b.tl.prec);
        scaPutInt(row, c, sca::CL_SCALE, b.tl.scale);
        scaPutInt(row, c, sca::CL_NULLABLE, (b.nul & BI_NUL_NULLABLE) != 0 ? 1 : 0);
        scaPutInt(row, c, sca::CL_BIN_DEF_LEN, -1);
    }
}

// One entry per distinct table or view the query names itself. The tables
// that the views it names read are theirs: a drop of such a table
// invalidates those views, and this one keeps its status, reading views
// that stay in the catalog.
void dependencies(SCMD* st, TableNode* t, const BiBind& b) {
    t->depArr = static_cast<ScaDependEntry*>(alloc(st, sizeof(ScaDependEntry) * kMaxDeps));
    const SysCatRow& tb = SystemCatalogTable[SCA_SYSTABLE];
    int n = 0;
    for (int k = 0; k < b.sourceCount && k < BI_MAX_SOURCES; ++k) {
        const TableDesc* d = b.sources[k].tdesc;
        if (d == nullptr || b.sources[k].inView != 0) continue;
        if (scaDescIsTemp(d)) fail(st, ERR_VIEW_ON_TEMP_TABLE, __LINE__, k + 1);
        const bool view = scaDescIsView(d);
        const OID id = view ? scaGetOid(d->tbRow, tb, sca::TB_FIRST_INDEX) : oidDecode(d->tbRow + SCA_TBR_OID);
        bool seen = false;
        for (int j = 0; j < n && !seen; ++j) seen = oidEqual(t->depArr[j].id, id);
        if (seen) continue;
        // The array holds what a view's dependency rows can say; a view
        // over more is refused rather than written past it.
        if (n == kMaxDeps) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, n + 1);
        ScaDependEntry& e = t->depArr[n++];
        e.id = id;
        std::memcpy(e.name, scaDescName(d), SCA_NAME_LEN);
        std::memcpy(e.owner, scaDescOwner(d), SCA_OWNER_LEN);
        std::memcpy(e.type, d->tbRow + scaColumnOffset(tb, sca::TB_TYPE), SCA_NAME_LEN);
    }
    t->nDep = static_cast<std::uint16_t>(n);
}

void genCreateView(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) { cgCreateView(st, node, root); }

}  // namespace

void cgCreateView(SCMD* st, pn_t* node, ex_t** root) {
    SDCB* s = st->session;
    CompileArea* ca = st->compileArea;
    QtBuild qb{};
    qtInitBuild(&qb, st, s->userName, s->traceOptions, &kQtHooks);
    qn_t* tree = nullptr;
    qtMain(&qb, node, node->kind, &tree);
    if (tree == nullptr || tree->nTyp != q_CREVIEW) fail(st, ERR_SQL_INTERNAL, __LINE__, tree != nullptr ? tree->nTyp : 0);
    auto* cv = static_cast<qnInto*>(tree);
    auto* t = static_cast<TableNode*>(alloc(st, sizeof(TableNode)));
    t->hdr.exTyp = EX_CTAB;
    t->objKind = CG_OBJ_VIEW;
    t->lockMode = CG_LOCK_PAGE;
    t->serialStart = 1;
    t->fillFactor = 100;
    t->noChk = 1;
    // The stored tree is the query as written, before binding.
    qtLinearize(st, cv->query, &st->exhp, &t->tree, &t->treeLen);

    ca->binderMode = PRE_BIND_VIEW;
    ca->bi.hooks = &kBiHooks;
    ca->bi.stmtToken = static_cast<std::int16_t>(qb.stmtToken);
    s->synonymUsed = 0;
    biBind(st, &tree);
    if (s->synonymUsed != 0) fail(st, ERR_VIEW_SYN, __LINE__);
    columns(st, t, cv, ca->bi.finalScope);
    dependencies(st, t, ca->bi);
    // The query is transformed as a query would be, to refuse what a view
    // may not hold.
    onmain(st, &cv->query);

    const pn_t* qualified = pnChild(node, 0);
    utStrPadCopy(t->tbName, pnText(pnChild(qualified, 0)), CG_NAME_LEN, ' ');
    if (const pn_t* owner = pnChild(qualified, 1); owner != nullptr) {
        utStrPadCopy(t->owner, pnText(owner), CG_OWNER_LEN, ' ');
        if ((s->optionWord & SDCB_OPT_SYSTEM) == 0 && !secSameName8(t->owner, s->userName)) {
            svFormatErrorText2(st, "view");
            fail(st, ERR_UID_DIFFER_FROM_OWNER, __LINE__);
        }
    } else {
        std::memcpy(t->owner, s->userName, CG_OWNER_LEN);
    }

    const char* text = nullptr;
    rwRewriteText(st, &text);
    const std::size_t n = std::strlen(text);
    t->viewText = static_cast<char*>(alloc(st, n + 1));
    std::memcpy(t->viewText, text, n + 1);
    *root = &t->hdr;
}

void cgInstallViewGenerator() { cgSetGenerator(CG_GEN_VIEW, genCreateView); }
