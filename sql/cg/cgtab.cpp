// Generators of the table and domain statements.
#include "sql/cg/cgtab.h"

#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/bi/bipriv.h"
#include "sql/cg/cgcoldef.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

// Turns the parse trees of CREATE, DROP and ALTER TABLE, of adding a column, of dropping a view
// and of creating or dropping a domain into executor nodes. Each generator takes one zeroed node
// from the statement's executor heap, fills it from fixed child positions of the tree and stores
// it in *root only when it is complete. Errors leave through fail(), which does not return, so a
// half-filled node is not handed over. CREATE TABLE and adding a column share columnRow, and table
// and domain CHECKs are first bound and then compiled into predicate blocks. The generators are
// reached through the table that cgInstallTableGenerators fills.
constexpr const char* kSource = "cgtab";
// One below the largest 32-bit signed value: a SERIAL may start at 2147483646, while 2147483647 is
// refused.
constexpr std::int32_t kMaxSerialStart = 2147483646;
constexpr int kFillMin = 50, kFillMax = 100;

// Records the error on the statement before raising it. Being noreturn, it can end a branch of a
// function that has to return a value, as in lockMode.
[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

void* alloc(SCMD* st, std::size_t size) { return cgTabAlloc(st, size); }

// No constructor runs: the node is zeroed memory with only its type code set, so generators write
// just the fields that differ from zero.
template <typename T>
T* node(SCMD* st, int code) {
    auto* n = static_cast<T*>(alloc(st, sizeof(T)));
    n->hdr.exTyp = static_cast<std::int16_t>(code);
    return n;
}

// A missing leaf gives a field of blanks, not an error.
void pad(char* dst, const pn_t* leaf, int width) {
    utStrPadCopy(dst, leaf != nullptr ? pnText(leaf) : "", width, ' ');
}

bool systemBit(const SCMD* st) { return (st->session->optionWord & SDCB_OPT_SYSTEM) != 0; }

// The qualified name's table and owner: the written owner, else fill
// (the current user, or none as eight zero bytes).
bool names(SCMD* st, const pn_t* qualified, char* name, char* owner, bool currentUserWhenNone) {
    pad(name, pnChild(qualified, 0), CG_NAME_LEN);
    const pn_t* o = pnChild(qualified, 1);
    if (o != nullptr) {
        pad(owner, o, CG_OWNER_LEN);
        // True means that the owner was written. cgCreateTable checks ownership only then, since a
        // filled-in current user would pass anyway.
        return true;
    }
    if (currentUserWhenNone) std::memcpy(owner, st->session->userName, CG_OWNER_LEN);
    else std::memset(owner, 0, CG_OWNER_LEN);
    return false;
}

void checkOwnOwner(SCMD* st, const char* owner, const char* what) {
    // A session with the system option may create objects for another owner; other sessions only
    // under their own name.
    if (systemBit(st) || secSameName8(owner, st->session->userName)) return;
    svFormatErrorText2(st, "%s", what);
    fail(st, ERR_UID_DIFFER_FROM_OWNER, __LINE__);
}

// Both ends are allowed: 50 and 100 pass, while 49 raises an error with the text ": 50 ~ 100".
int fillFactor(SCMD* st, const pn_t* n) {
    const int v = pnInt(n);
    if (v < kFillMin || v > kFillMax) {
        svFormatErrorText2(st, ": %d ~ %d", kFillMin, kFillMax);
        fail(st, ERR_INV_FILL_FACTOR, __LINE__, v);
    }
    return v;
}

// Unknown keywords raise an error here, so callers can pass a node on without checking its kind
// first.
int lockMode(SCMD* st, const pn_t* n) {
    switch (n->kind) {
    case TK_TABLE: return CG_LOCK_TABLE;
    case TK_ROW: return CG_LOCK_ROW;
    case TK_PAGE: return CG_LOCK_PAGE;
    default: fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, n->kind);
    }
}

// Copies a text leaf into executor memory, NUL-terminated.
char* keepText(SCMD* st, const pn_t* leaf) {
    const int n = leaf != nullptr && leaf->length > 0 ? leaf->length : 0;
    // One byte more than the text; cgTabAlloc's zero fill supplies the terminator, and a missing
    // or empty leaf becomes an empty string.
    auto* p = static_cast<char*>(alloc(st, static_cast<std::size_t>(n) + 1));
    if (n > 0) std::memcpy(p, pnText(leaf), static_cast<std::size_t>(n));
    return p;
}

// One column definition into its row: name, nullability, type, SERIAL
// rules, default and CHECK (compiled into *chk). *serialStart gets a
// SERIAL's start value.
bool columnRow(SCMD* st, const pn_t* def, ColumnDesc* col, CgColumnCheck* chk, std::int32_t* serialStart) {
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    const pn_t* name = pnChild(def, 0);
    const pn_t* type = pnChild(def, 1);
    const pn_t* null = pnChild(def, 2);
    const pn_t* dflt = pnChild(def, 3);
    const pn_t* check = pnChild(def, 4);
    char padded[CG_NAME_LEN];
    pad(padded, name, CG_NAME_LEN);
    scaPutBytes(col->row, c, sca::CL_NAME, padded, CG_NAME_LEN);
    // Only NOT makes the column non-nullable; without a clause it is nullable.
    scaPutInt(col->row, c, sca::CL_NULLABLE, null != nullptr && null->kind == TK_NOT ? 0 : 1);
    // Has to come before the next step, which reads the type back from the row that this call
    // fills.
    cgColumnType(st, type, col);
    const int sdt = scaGetInt(col->row, c, sca::CL_SDT);
    const bool serial = sdt == SDT_SERIAL;
    if (serial) {
        // A SERIAL takes no null clause at all, so even NOT NULL is refused.
        if (null != nullptr) fail(st, ERR_SERIAL_NULLABLE, __LINE__);
        if (dflt != nullptr) fail(st, ERR_SERIAL_DEFAULT, __LINE__);
        if (check != nullptr) fail(st, ERR_SERIAL_CONSTRAINT, __LINE__);
        // Without a written start value *serialStart is left alone, so the caller's preset, 1 in
        // both callers, stands.
        const pn_t* start = type->cls >= 2 && type->cls <= 7 ? pnChild(type, 0) : nullptr;
        if (start != nullptr) {
            const std::int32_t v = pnInt(start);
            if (v > kMaxSerialStart) fail(st, ERR_OVER_MAX_SN, __LINE__, v);
            *serialStart = v;
        }
    }
    if (sdt == SDT_FILE && dflt != nullptr) fail(st, ERR_DEFAULT_ON_FILE_COL, __LINE__);
    // This call and the next are made even when the clause is absent, with a null node.
    cgColumnDefault(st, dflt, col);
    cgColumnCheck(st, check, col, chk);
    return serial;
}

// These wrappers fit the generators to the signature that cgSetGenerator expects; the last two
// arguments are not used.
void genCreateTable(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgCreateTable(st, n, root); }
void genDropTable(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgDropTable(st, n, root); }
void genDropDomain(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgDropDomain(st, n, root); }
void genAlterTable(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgAlterTable(st, n, root); }
void genAddColumn(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgAddColumn(st, n, root); }
void genCreateDomain(SCMD* st, pn_t* n, ex_t** root, const char*, std::int32_t) { cgCreateDomain(st, n, root); }

// Used only for CREATE DOMAIN, where the type hook and the default hook do the table generators'
// type and default work; a table's CHECK is built without hooks.
const QtCodegenHooks kDomainHooks = {nullptr, nullptr, cgTabTypeHook, cgDomainDefault};

// Compiles a bound CHECK into executor memory.
PredBlock* compile(SCMD* st, qn_t* expr) {
    PredBlock* block = nullptr;
    const int rc = utPredCompile(expr, &block, st->session->heap, &st->exhp, 0, 0, 0, 0, 0);
    // The compiler's return code is raised unchanged as the statement's error.
    if (rc != 0) fail(st, rc, __LINE__);
    return block;
}

}  // namespace

// Does not return null: a failed allocation raises an error that carries the size and the heap's
// code. Callers rely on the zero fill for text terminators and for fields they leave unset.
void* cgTabAlloc(SCMD* st, std::size_t size) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->exhp);
    if (rc != 0) fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(size), rc);
    std::memset(p, 0, size);
    return p;
}

void cgTabTypeHook(SCMD* st, const pn_t* type, TypeDesc* out, unsigned char domainId[8]) {
    OID dom{};
    cgCheckTypeDef(st, type, &out->type, &out->len, &out->prec, &out->scale, &dom, nullptr);
    // Eight zero bytes mean that the type does not come from a domain.
    if (oidIsNull(dom)) std::memset(domainId, 0, 8);
    else oidEncode(dom, domainId);
}

// Reads the parse node's children by position: 0 temporary, 1 name, 2 column definitions, 3
// tablespace, 4 table CHECK, 5 options. Defaults are set first and then overwritten by what was
// written.
void cgCreateTable(SCMD* st, pn_t* n, ex_t** root) {
    auto* t = node<TableNode>(st, EX_CTAB);
    const bool temp = pnChild(n, 0) != nullptr;
    t->lockMode = temp ? CG_LOCK_TEMP : CG_LOCK_PAGE;
    t->objKind = CG_OBJ_TABLE;
    t->serialStart = 1;
    t->fillFactor = 100;
    if (names(st, pnChild(n, 1), t->tbName, t->owner, true)) checkOwnOwner(st, t->owner, "table");
    const pn_t* ts = pnChild(n, 3);
    utStrPadCopy(t->tsName, ts != nullptr ? pnText(ts) : "SYSTABLESPACE", CG_NAME_LEN, ' ');
    if (const pn_t* opts = pnChild(n, 5); opts != nullptr) {
        const pn_t* lock = pnChild(opts, 0);
        const pn_t* fill = pnChild(opts, 1);
        // A temporary table keeps its own lock mode; a written lock option is ignored for it.
        if (lock != nullptr && !temp) t->lockMode = static_cast<std::uint16_t>(lockMode(st, lock));
        if (fill != nullptr) t->fillFactor = fillFactor(st, fill);
        // This flag is added to the lock mode, so it must come after the assignment above, which
        // would wipe it out.
        if (pnChild(opts, 2) != nullptr) t->lockMode |= CG_NOCACHE;
    }
    // A first pass counts the column definitions so that both arrays can be allocated at full
    // size; the second pass must skip the same nodes to stay within them.
    int count = 0;
    for (const pn_t* d = pnChild(n, 2); d != nullptr; d = d->next)
        if (d->kind == PN_ITEM) ++count;
    // At least one slot, so that an empty list does not ask for zero bytes.
    const auto slots = static_cast<std::size_t>(count > 0 ? count : 1);
    t->colArr = static_cast<ColumnDesc*>(alloc(st, sizeof(ColumnDesc) * slots));
    t->colChk = static_cast<CgColumnCheck*>(alloc(st, sizeof(CgColumnCheck) * slots));
    int k = 0;
    for (const pn_t* d = pnChild(n, 2); d != nullptr; d = d->next) {
        if (d->kind != PN_ITEM) continue;
        // Preset with the default, so a SERIAL without a start value hands back 1.
        std::int32_t start = t->serialStart;
        if (columnRow(st, d, &t->colArr[k], &t->colChk[k], &start)) {
            // serialCol counts from 1 and 0 means none so far. With SERIALs in columns 1 and 3,
            // the third column raises an error that carries 1 and 3.
            if (t->serialCol != 0) fail(st, ERR_TOO_MANY_SERIAL, __LINE__, t->serialCol, k + 1);
            t->serialCol = k + 1;
            t->serialStart = start;
        }
        ++k;
    }
    t->nCol = static_cast<std::uint16_t>(count);
    t->noChk = 1;
    if (const pn_t* check = pnChild(n, 4); check != nullptr) {
        QtBuild qb{};
        qtInitBuild(&qb, st, st->session->userName, 0, nullptr);
        qn_t* expr = qtBuildExpr(&qb, pnChild(check, 0), nullptr);
        // The CHECK may name any column, so it is bound only after the loop has filled all the
        // rows.
        biBindTableCheck(st, &expr, reinterpret_cast<const unsigned char*>(t->colArr), count);
        PredBlock* block = compile(st, expr);
        t->chkPred = reinterpret_cast<unsigned char*>(block);
        t->chkPredLen = block->tlen;
        t->noChk = 0;
        const pn_t* text = pnChild(check, 1);
        t->chkText = keepText(st, text);
        // The length leaves out the terminator that keepText adds.
        t->chkLen = static_cast<std::uint16_t>(text != nullptr ? text->length : 0);
        t->chkType = SDT_CHR;
    }
    *root = &t->hdr;
}

void cgDropTable(SCMD* st, pn_t* n, ex_t** root) {
    const bool view = n->kind == TK_VIEW;
    auto* d = node<DropNode>(st, view ? EX_DVIEW : EX_DTAB);
    // A view without a written owner gets the current user; a table keeps eight zero bytes as its
    // owner.
    names(st, pnChild(n, 0), d->objName, d->owner, view);
    if (!systemBit(st) && secIsSystem(d->owner)) fail(st, ERR_DROP_SYS_TAB, __LINE__);
    *root = &d->hdr;
}

void cgDropDomain(SCMD* st, pn_t* n, ex_t** root) {
    auto* d = node<DropNode>(st, EX_DDOM);
    pad(d->objName, pnChild(n, 0), CG_NAME_LEN);
    *root = &d->hdr;
}

void cgAlterTable(SCMD* st, pn_t* n, ex_t** root) {
    auto* t = node<TableNode>(st, EX_ATAB);
    names(st, pnChild(n, 0), t->tbName, t->owner, false);
    const pn_t* set = pnChild(n, 1);
    const pn_t* what = pnChild(set, 0);
    if (what->kind == TK_NOCACHE) {
        const pn_t* word = pnChild(set, 1);
        cgOptKind(t) = CG_OPT_CACHE;
        // The option stored is caching, so the word is inverted: ON after NOCACHE gives 0, and
        // another word or none gives 1.
        cgOptValue(t) = word != nullptr && word->kind == TK_ON ? 0 : 1;
    } else if (what->kind == TK_FILLFACTOR) {
        cgOptKind(t) = CG_OPT_FILLFACTOR;
        cgOptValue(t) = static_cast<std::uint16_t>(fillFactor(st, pnChild(set, 1)));
    } else {
        cgOptKind(t) = CG_OPT_LOCK;
        // Whatever is neither NOCACHE nor FILLFACTOR must be a lock keyword; lockMode raises an
        // error for the rest.
        cgOptValue(t) = static_cast<std::uint16_t>(lockMode(st, what));
    }
    *root = &t->hdr;
}

void cgAddColumn(SCMD* st, pn_t* n, ex_t** root) {
    auto* t = node<TableNode>(st, EX_ACOL);
    t->serialStart = 1;
    names(st, pnChild(n, 0), t->tbName, t->owner, false);
    if (!systemBit(st) && secIsSystem(t->owner)) fail(st, ERR_ALTER_SYS_TAB, __LINE__);
    // One column is added per statement, so both arrays have a single element.
    t->colArr = static_cast<ColumnDesc*>(alloc(st, sizeof(ColumnDesc)));
    t->colChk = static_cast<CgColumnCheck*>(alloc(st, sizeof(CgColumnCheck)));
    const pn_t* def = pnChild(pnChild(n, 1), 0);
    std::int32_t start = 1;
    // start changes only if a value was written; otherwise this stores the same 1 again.
    if (columnRow(st, def, t->colArr, t->colChk, &start)) t->serialStart = start;
    *root = &t->hdr;
}

// The tree builder resolves name, owner, type and default through the hooks; the rest copies its
// result into the node and compiles the CHECK.
void cgCreateDomain(SCMD* st, pn_t* n, ex_t** root) {
    QtBuild qb{};
    qtInitBuild(&qb, st, st->session->userName, 0, &kDomainHooks);
    qnDomain* q = qtCreateDomain(&qb, n);
    auto* d = node<DomainNode>(st, EX_CDOM);
    d->type = static_cast<std::uint16_t>(q->tl.type);
    d->len = static_cast<std::uint16_t>(q->tl.len);
    d->pre = static_cast<std::uint16_t>(q->tl.prec);
    d->sca = static_cast<std::uint16_t>(q->tl.scale);
    std::memcpy(d->domName, q->name, CG_NAME_LEN);
    std::memcpy(d->owner, q->owner, CG_OWNER_LEN);
    // The owner is compared only if the statement wrote one.
    if (pnChild(pnChild(n, 0), 1) != nullptr) checkOwnOwner(st, d->owner, "domain");
    d->noChk = 1;
    if (q->check != nullptr) {
        // There are no columns here, so the CHECK is bound to the domain's own type, length,
        // precision and scale.
        biBindDomainCheck(st, &q->check, q->tl.type, q->tl.len, q->tl.prec, q->tl.scale);
        PredBlock* block = compile(st, q->check);
        d->chkPred = reinterpret_cast<unsigned char*>(block);
        d->chkPredLen = block->tlen;
        d->noChk = 0;
        const pn_t* text = pnChild(pnChild(n, 3), 1);
        d->chkText = keepText(st, text);
        d->chkLen = static_cast<std::uint16_t>(text != nullptr ? text->length : 0);
        d->chkType = SDT_CHR;
    }
    // Points at the node's own buffer from the start, so it is set even without a default; only
    // string and binary defaults replace it below.
    d->defBin = d->defBinInline;
    if (q->dflt == nullptr) {
        d->noDef = d->noDef2 = 1;
        *root = &d->hdr;
        return;
    }
    const auto* bin = static_cast<const qnConst*>(q->dflt);
    const auto* text = static_cast<const qnConst*>(q->dfltText);
    // Trailing NUL bytes are not part of the text: "10" stored with length 4 and two NULs is kept
    // with length 2.
    int textLen = text->tl.len;
    while (textLen > 0 && text->value[textLen - 1] == '\0') --textLen;
    d->defType = static_cast<std::uint16_t>(bin->tl.type);
    d->defIsFunc = q->dfltIsFunc;
    // Copies into executor memory with one extra zero byte, so a length of 0 still gives a valid
    // pointer.
    auto keep = [&](const void* bytes, int len) {
        auto* p = static_cast<char*>(alloc(st, static_cast<std::size_t>(len) + 1));
        if (len > 0) std::memcpy(p, bytes, static_cast<std::size_t>(len));
        return p;
    };
    d->defText = keep(text->value, textLen);
    d->defTextLen = static_cast<std::uint16_t>(textLen);
    d->defTextType = SDT_CHR;
    const int type = bin->tl.type;
    // A negative length counts as 0, so the copies below get no negative size.
    const int binLen = bin->tl.len < 0 ? 0 : bin->tl.len;
    if (type == SDT_NULL) {
        d->defBinLen = 0;
    } else if (type == SDT_INT || (type >= SDT_FLT && type <= SDT_MON) || type == SDT_TIME) {
        // Fixed-size values go into the node itself; the size is checked before the copy so that
        // it cannot run past the buffer.
        if (binLen > static_cast<int>(sizeof d->defBinInline)) fail(st, ERR_SQL_INTERNAL, __LINE__, type, binLen);
        std::memcpy(d->defBinInline, bin->value, static_cast<std::size_t>(binLen));
        d->defBinLen = static_cast<std::uint16_t>(binLen);
    } else if (type == -2 || type == SDT_BIN || type == SDT_CHR || type == SDT_VAR || type == SDT_LCHR ||
               type == SDT_LBIN) {
        // The limit applies to the trimmed text of the default, not to the length of its binary
        // value.
        if (textLen > CG_DEFAULT_MAX) fail(st, ERR_DEFAULT_TOO_LONG, __LINE__, textLen);
        d->defBin = reinterpret_cast<unsigned char*>(keep(bin->value, binLen));
        d->defBinLen = static_cast<std::uint16_t>(binLen);
    } else {
        fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, type);
    }
    *root = &d->hdr;
}

void cgInstallTableGenerators() {
    cgSetGenerator(EX_CTAB, genCreateTable);
    cgSetGenerator(EX_DTAB, genDropTable);
    // Tables and views share a generator, since cgDropTable tells them apart by the parse node's
    // kind.
    cgSetGenerator(EX_DVIEW, genDropTable);
    cgSetGenerator(EX_DDOM, genDropDomain);
    cgSetGenerator(EX_ATAB, genAlterTable);
    cgSetGenerator(EX_ACOL, genAddColumn);
    cgSetGenerator(EX_CDOM, genCreateDomain);
    cgInstallViewGenerator();
}
