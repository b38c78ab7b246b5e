// Column definitions: types, defaults and CHECK constraints.
#include "sql/cg/cgcoldef.h"

#include <cstdio>
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/cg/cgdefcvt.h"
#include "sql/ex/exlong.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

// Turns the parsed type, DEFAULT and CHECK clauses of a column into fields of its SYSCOLUMN row
// image, and a domain's DEFAULT into the two constants of its node. cgColumnType must run first:
// cgColumnDefault and cgColumnCheck read the type, length, precision and scale back from the row
// it wrote. Both kinds of default pass through prepareDefault, which works in a separate Prepared,
// so a refused clause raises before its text or image reaches the row. Errors never come back as
// return values; they leave through fail.
constexpr const char* kSource = "cgtab";
constexpr int kFuncNameLen = 18;
// As a signed 16-bit value this is -4096, outside the range from 0 to SDT_NULL that
// cgCvtDefaultValue accepts as a source type.
constexpr std::int16_t kNullKind = static_cast<std::int16_t>(0xF000);

// SYSDOMAIN columns by number.
enum : int { DM_ASCII_DEF = 3, DM_BIN_DEF = 4, DM_BIN_DEF_LEN = 5, DM_TYPE = 6, DM_LEN = 7, DM_PREC = 8, DM_SCALE = 9,
             DM_FUNC_DEF = 12 };

// The error is recorded before it is raised, because control does not come back from the raise;
// code after a call may rely on the tested condition being false.
[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

// Only nodes of these classes are asked for children. A bare keyword leaf has none, so childInt
// gives it the default.
bool interior(const pn_t* n) { return n->cls >= 2 && n->cls <= 7; }
int childInt(const pn_t* n, int i, int dflt) {
    const pn_t* c = interior(n) ? pnChild(n, i) : nullptr;
    return c != nullptr ? pnInt(c) : dflt;
}

const SysCatRow& colRow() { return SystemCatalogTable[SCA_SYSCOLUMN]; }

// What a prepared default leaves: its text, image and flags.
struct Prepared {
    // Text and image are fixed 32-byte fields with no terminator: a text of exactly 32 bytes fills
    // its array.
    char ascii[CG_DEFAULT_MAX];
    unsigned char bin[CG_DEFAULT_MAX];
    // Length of the image in bin, or -1 when there is none, which is how a NULL default is told
    // from an image of length 0.
    std::int16_t binLen;
    std::int16_t isFunc;
    std::int16_t sdt;
};

// Turns a DEFAULT clause into its text and its stored image for the type.
void prepareDefault(SCMD* st, const pn_t* dflt, std::int16_t sdt, std::int16_t len, std::int16_t prec,
                    std::int16_t scale, bool nullable, Prepared* out) {
    // Zeroing matters beyond the copied bytes: callers copy all 32 bytes of ascii, so whatever
    // follows a short text must already be zero.
    std::memset(out, 0, sizeof *out);
    out->binLen = -1;
    out->sdt = sdt;
    const pn_t* value = pnChild(dflt, 0);
    const pn_t* text = pnChild(dflt, 1);
    const int textLen = text != nullptr ? text->length : 0;
    // Tested before any branch copies the text, since each memcpy into ascii trusts textLen to fit
    // the array.
    if (textLen > CG_DEFAULT_MAX || textLen < 0) fail(st, ERR_DEFAULT_TOO_LONG, __LINE__, textLen);
    // A function default has no value to convert yet. Its image is the function's name, blank
    // padded to 18 bytes, and isFunc tells readers to take the image as a name. Arguments, a
    // missing name and a name over 18 bytes raise the same error.
    if (dflt->kind == TK_FUNCTION) {
        if (pnChild(value, 1) != nullptr) fail(st, ERR_NO_ARGUMENT_FUNCTION, __LINE__);
        const pn_t* name = pnChild(value, 0);
        if (name == nullptr || name->length > kFuncNameLen) fail(st, ERR_NO_ARGUMENT_FUNCTION, __LINE__);
        out->isFunc = 1;
        std::memcpy(out->ascii, pnText(text), static_cast<std::size_t>(textLen));
        utStrPadCopy(reinterpret_cast<char*>(out->bin), pnText(name), kFuncNameLen, ' ');
        out->binLen = kFuncNameLen;
        return;
    }
    // A NULL default keeps binLen at -1 and stores only the four letters as its text. It is
    // refused at once for a column that does not take nulls.
    if (value == nullptr || value->kind == TK_NULL) {
        if (!nullable) fail(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__);
        std::memcpy(out->ascii, "NULL", 4);
        out->sdt = kNullKind;
        return;
    }
    QtBuild qb{};
    qtInitBuild(&qb, st, st->session->userName, 0, nullptr);
    qnConst* c = qtMakeConst(&qb, value);
    const int clen = c->tl.len;
    // An OID is not converted, only copied, so the constant must have exactly the size of one.
    if (sdt == SDT_TID) {
        if (clen != OID_SIZE) fail(st, ERR_CANNOT_CVT_DATA, __LINE__, clen, OID_SIZE);
        std::memcpy(out->bin, c->value, OID_SIZE);
        out->binLen = OID_SIZE;
    } else if (sdt == SDT_LCHR || sdt == SDT_LBIN) {
        // The copy is cut to 32 bytes to stay inside the array, and the test after it then refuses
        // any constant that had to be cut.
        const int n = clen > CG_DEFAULT_MAX ? CG_DEFAULT_MAX : clen;
        std::memcpy(out->bin, c->value, static_cast<std::size_t>(n));
        out->binLen = static_cast<std::int16_t>(n);
        if (clen > CG_DEFAULT_MAX) fail(st, ERR_PD_CHAR_BIN_TRUNC, __LINE__, clen, CG_DEFAULT_MAX);
    } else {
        std::int16_t target = len;
        // For these types the image takes the constant's own length, not the declared one: a
        // 2-byte constant for CHAR(10) gives target 2 and a 2-byte image. The other types pass
        // their declared length, which selects the stored width.
        if (sdt == SDT_BIN || sdt == SDT_CHR || sdt == SDT_VAR)
            target = static_cast<std::int16_t>(clen > CG_DEFAULT_MAX ? CG_DEFAULT_MAX : clen);
        // The constant's bytes are converted into the image; a text longer
        // than the image is refused by the conversion before it is copied.
        std::int16_t sdtOut = 0;
        // Source and destination are the same buffer, so the image replaces the constant's bytes
        // and is copied out afterwards. target goes in as the room wanted and comes back as the
        // length written.
        const int rc = cgCvtDefaultValue(st, c->value, c->tl.type, static_cast<std::int16_t>(clen), c->tl.prec,
                                         c->tl.scale, c->value, sdt, &sdtOut, &target, prec, scale, nullable ? 1 : 0);
        // Results below 100 are warnings and the converted value is kept; only 100 and above
        // refuse the default.
        if (rc >= 100) fail(st, rc, __LINE__, c->tl.type, sdt);
        if (target > CG_DEFAULT_MAX || target < 0) fail(st, ERR_DEFAULT_TOO_LONG, __LINE__, target);
        std::memcpy(out->bin, c->value, static_cast<std::size_t>(target));
        out->binLen = target;
    }
    std::memcpy(out->ascii, pnText(text), static_cast<std::size_t>(textLen));
}

}  // namespace

// Keywords are resolved in the switch, each case returning by itself; a kind it does not list
// falls through to the domain lookup. Precision, scale and domain are zeroed beforehand, so the
// simple types need to set only type and length.
void cgCheckTypeDef(SCMD* st, const pn_t* type, std::int16_t* sdt, std::int16_t* length, std::int16_t* precision,
                    std::int16_t* scale, OID* domain, unsigned char* domainRow) {
    *domain = OID{};
    *precision = 0;
    *scale = 0;
    auto set = [&](int t, int l) {
        *sdt = static_cast<std::int16_t>(t);
        *length = static_cast<std::int16_t>(l);
    };
    switch (type->kind) {
    case TK_INT: set(SDT_INT, 4); return;
    case TK_SMALLINT: set(SDT_INT, 2); return;
    case TK_SERIAL: set(SDT_SERIAL, 4); return;
    case TK_FLOAT: set(SDT_FLT, 4); return;
    case TK_DOUBLE: set(SDT_FLT, 8); return;
    case TK_BINARY: set(SDT_BIN, childInt(type, 0, 0)); return;
    case TK_CHAR: set(SDT_CHR, childInt(type, 0, 0)); return;
    case TK_VARCHAR: set(SDT_VAR, childInt(type, 0, 0)); return;
    case TK_STRING: set(SDT_VAR, 0); return;
    case TK_OID: set(SDT_TID, 8); return;
    case TK_LONG: set(SDT_LCHR, EX_LONG_HEADER_LEN); return;
    case TK_VARBINARY: set(SDT_LBIN, EX_LONG_HEADER_LEN); return;
    case TK_FILE: set(SDT_FILE, EX_LONG_HEADER_LEN); return;
    case TK_DATE: set(SDT_DATE, 4); return;
    case TK_TIME: set(SDT_TIME, 4); return;
    // The 11 bytes agree with the decimal length rule below for precision 17: 17 / 2 + 3 = 11.
    case TK_TIMESTAMP:
        set(SDT_TIMESTAMP, 11);
        *precision = 17;
        *scale = 10;
        return;
    // The stored length follows from the precision alone, as p / 2 + 3 in integer division:
    // DEC(15,2) takes 7 + 3 = 10 bytes.
    case TK_DEC: case TK_MONEY: {
        // Only the precision written still takes the default scale.
        const int p = childInt(type, 0, CG_DEC_MAX_PRECISION);
        // The default scale is applied before the checks, so DEC(4) gets scale 6 and is refused
        // for exceeding its precision, while MONEY(4) gets 2 and passes.
        const int s = childInt(type, 1, type->kind == TK_MONEY ? 2 : 6);
        if (p < 1 || p > CG_DEC_MAX_PRECISION) {
            svFormatErrorText2(st, ": %d ~%d", 1, CG_DEC_MAX_PRECISION);
            fail(st, ERR_COL_DEF_PREC_OUT_OF_RANGE, __LINE__, p);
        }
        if (s > p) fail(st, ERR_COL_DEF_PREC_LESS_THAN_SCA, __LINE__, p, s);
        if (s < 0) fail(st, ERR_COL_DEF_SCA_LESS_THAN_ZERO, __LINE__, s);
        set(SDT_DEC, p / 2 + 3);
        *precision = static_cast<std::int16_t>(p);
        *scale = static_cast<std::int16_t>(s);
        return;
    }
    default: break;
    }
    // Any other name is a domain.
    char name[SCA_NAME_LEN + 1];
    // A node with children cannot be a domain name; length 0 sends it to the error below.
    const int n = interior(type) ? 0 : type->length;
    if (n <= 0 || n > SCA_NAME_LEN) {
        svFormatErrorText2(st, ": %.18s", interior(type) ? "" : pnText(type));
        fail(st, ERR_COL_TYPE_SPEC, __LINE__, type->kind);
    }
    // The lookup gets the name blank padded to the full catalog width; the terminator after it
    // lets the error text print it as a string.
    utStrPadCopy(name, pnText(type), SCA_NAME_LEN, ' ');
    name[SCA_NAME_LEN] = '\0';
    SDCB* s = st->session;
    const SysCatRow* t = scaSysRow(s, SCA_SYSDOMAIN);
    unsigned char row[SCA_DOMAIN_ROW_LEN + 8] = {};
    OID at{};
    // The row buffer and the column offsets hold only for a row of the expected length, so any
    // other catalog description counts as a failed lookup and ends in the same error.
    const int rc = t != nullptr && t->rowLen == SCA_DOMAIN_ROW_LEN ? scaFindDomain(s, name, &at, row) : 41;
    if (rc != 0) {
        svFormatErrorText2(st, ": %.18s", name);
        fail(st, ERR_COL_TYPE_SPEC, __LINE__, rc);
    }
    *sdt = static_cast<std::int16_t>(scaGetInt(row, *t, DM_TYPE));
    *length = static_cast<std::int16_t>(scaGetInt(row, *t, DM_LEN));
    *precision = static_cast<std::int16_t>(scaGetInt(row, *t, DM_PREC));
    *scale = static_cast<std::int16_t>(scaGetInt(row, *t, DM_SCALE));
    *domain = at;
    if (domainRow != nullptr) std::memcpy(domainRow, row, SCA_DOMAIN_ROW_LEN);
}

// Every call rewrites the default fields too, so it must come before cgColumnDefault; run
// afterwards, it would wipe out the column's own default.
void cgColumnType(SCMD* st, const pn_t* type, ColumnDesc* col) {
    std::int16_t sdt = 0, len = 0, prec = 0, scale = 0;
    OID dom{};
    unsigned char drow[SCA_DOMAIN_ROW_LEN] = {};
    cgCheckTypeDef(st, type, &sdt, &len, &prec, &scale, &dom, drow);
    const SysCatRow& c = colRow();
    unsigned char* row = col->row;
    scaPutInt(row, c, sca::CL_SDT, sdt);
    scaPutInt(row, c, sca::CL_LENGTH, len);
    scaPutInt(row, c, sca::CL_PRECISION, prec);
    scaPutInt(row, c, sca::CL_SCALE, scale);
    scaPutOid(row, c, sca::CL_DOMAIN, dom);
    std::memset(row + CG_CLR_ASCII_DEF, 0, CG_DEFAULT_MAX);
    // A null OID means a built-in type, which brings no default: length -1 for no image, and 0 in
    // CL_RESERVE3, the field holding the function flag.
    if (oidIsNull(dom)) {
        scaPutInt(row, c, sca::CL_BIN_DEF_LEN, -1);
        scaPutInt(row, c, sca::CL_RESERVE3, 0);
        return;
    }
    // The column inherits the domain's default.
    const SysCatRow& d = *scaSysRow(st->session, SCA_SYSDOMAIN);
    int binLen = scaGetInt(drow, d, DM_BIN_DEF_LEN);
    // Only the upper end is capped. A negative length passes unchanged, so a domain without a
    // default image gives its column the same -1.
    if (binLen > CG_DEFAULT_MAX) binLen = CG_DEFAULT_MAX;
    scaPutInt(row, c, sca::CL_BIN_DEF_LEN, binLen);
    if (binLen > 0) std::memcpy(row + CG_CLR_BIN_DEF, drow + scaColumnOffset(d, DM_BIN_DEF), static_cast<std::size_t>(binLen));
    std::memcpy(row + CG_CLR_ASCII_DEF, drow + scaColumnOffset(d, DM_ASCII_DEF), CG_DEFAULT_MAX);
    scaPutInt(row, c, sca::CL_RESERVE3, scaGetInt(drow, d, DM_FUNC_DEF));
}

// Besides the type fields, CL_NULLABLE must already be set in the row, since it decides whether
// DEFAULT NULL is accepted.
void cgColumnDefault(SCMD* st, const pn_t* dflt, ColumnDesc* col) {
    if (dflt == nullptr) return;
    const SysCatRow& c = colRow();
    unsigned char* row = col->row;
    scaPutInt(row, c, sca::CL_RESERVE3, 0);
    Prepared p{};
    prepareDefault(st, dflt, static_cast<std::int16_t>(scaGetInt(row, c, sca::CL_SDT)),
                   static_cast<std::int16_t>(scaGetInt(row, c, sca::CL_LENGTH)),
                   static_cast<std::int16_t>(scaGetInt(row, c, sca::CL_PRECISION)),
                   static_cast<std::int16_t>(scaGetInt(row, c, sca::CL_SCALE)), scaGetInt(row, c, sca::CL_NULLABLE) != 0,
                   &p);
    // Whole fields are replaced because the row may hold a longer default inherited from a domain,
    // whose tail would otherwise remain behind a shorter new one.
    std::memcpy(row + CG_CLR_ASCII_DEF, p.ascii, CG_DEFAULT_MAX);
    std::memset(row + CG_CLR_BIN_DEF, 0, CG_DEFAULT_MAX);
    if (p.binLen > 0) std::memcpy(row + CG_CLR_BIN_DEF, p.bin, static_cast<std::size_t>(p.binLen));
    scaPutInt(row, c, sca::CL_BIN_DEF_LEN, p.binLen);
    scaPutInt(row, c, sca::CL_RESERVE3, p.isFunc);
}

// Both constant nodes must already hang off the domain, each with room for 32 bytes. Nulls are
// passed as allowed, so DEFAULT NULL is accepted for a domain.
void cgDomainDefault(SCMD* st, const pn_t* dflt, qnDomain* dom) {
    auto* bin = static_cast<qnConst*>(dom->dflt);
    auto* text = static_cast<qnConst*>(dom->dfltText);
    bin->tl.len = -1;
    dom->dfltIsFunc = 0;
    std::memset(text->value, 0, CG_DEFAULT_MAX);
    Prepared p{};
    prepareDefault(st, dflt, dom->tl.type, dom->tl.len, dom->tl.prec, dom->tl.scale, true, &p);
    if (p.binLen > 0) std::memcpy(bin->value, p.bin, static_cast<std::size_t>(p.binLen));
    std::memcpy(text->value, p.ascii, CG_DEFAULT_MAX);
    dom->dfltIsFunc = static_cast<std::uint16_t>(p.isFunc);
    bin->nTyp = q_CONST;
    // A length of -1 turns the constant into a typed null. Otherwise it carries the domain's type,
    // even for a function default, whose length is then the 18 bytes of the name.
    bin->tl = TypeDesc{p.binLen < 0 ? static_cast<std::int16_t>(SDT_NULL) : dom->tl.type, p.binLen, dom->tl.prec,
                       dom->tl.scale};
    text->nTyp = q_CONST;
    text->tl = TypeDesc{SDT_CHR, CG_DEFAULT_MAX, 0, 0};
}

void cgColumnCheck(SCMD* st, const pn_t* check, ColumnDesc* col, CgColumnCheck* out) {
    *out = CgColumnCheck{};
    unsigned char* row = col->row;
    // Both long-value headers are cleared before the test for a missing CHECK, so a column without
    // one has zeroed fields as well.
    std::memset(row + CG_CLR_CONSTRAINT, 0, EX_LONG_HEADER_LEN);
    std::memset(row + CG_CLR_COMPILED, 0, EX_LONG_HEADER_LEN);
    if (check == nullptr) return;
    const SysCatRow& c = colRow();
    SDCB* s = st->session;
    QtBuild qb{};
    qtInitBuild(&qb, st, s->userName, 0, nullptr);
    qn_t* expr = qtBuildExpr(&qb, pnChild(check, 0), nullptr);
    // The expression is passed by address, so the binder can replace its root; the compile below
    // must use the pointer as it stands after this call.
    biBindDomainCheck(st, &expr, scaGetInt(row, c, sca::CL_SDT), scaGetInt(row, c, sca::CL_LENGTH),
                      scaGetInt(row, c, sca::CL_PRECISION), scaGetInt(row, c, sca::CL_SCALE));
    PredBlock* block = nullptr;
    const int rc = utPredCompile(expr, &block, s->heap, &st->exhp, 0, 0, 0, 0, 0);
    if (rc != 0) fail(st, rc, __LINE__);
    // The text lives in the prepare's request memory, which the execute
    // request releases: the executor's copy goes with the statement's nodes.
    const pn_t* text = pnChild(check, 1);
    const int n = text != nullptr && text->length > 0 ? text->length : 0;
    void* copy = nullptr;
    // Memory is taken even for an empty text, because a null text pointer in *out means that there
    // is no CHECK.
    const int arc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(n) + 1, &copy, &st->exhp);
    if (arc != 0) fail(st, ERR_OUT_OF_MEMORY, __LINE__, n, arc);
    if (n > 0) std::memcpy(copy, pnText(text), static_cast<std::size_t>(n));
    static_cast<char*>(copy)[n] = '\0';
    out->text = static_cast<const char*>(copy);
    out->textLen = n;
    // The program is not copied: *out points at the block in the session heap, and its length is
    // read from the block itself.
    out->program = reinterpret_cast<const unsigned char*>(block);
    out->programLen = block->tlen;
}
