// Function calls, FUNCTION references and CHECK expressions. A call takes
// its argument types from the registry entry's parameter descriptions and
// its result type from the entry. CHECK expressions bind without a query:
// in a domain's CHECK the name VALUE is the value checked, in a table's the
// names are the columns of the table being defined.
#include <cstring>
#include <string>

#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/bi/bitype.h"
#include "sql/bi/biudf.h"
#include "sql/lx/lxsess.h"
#include "sql/qt/qtdump.h"
#include "sql/sca/scadesc.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

// A VARCHAR function parameter of no length is described with this length.
constexpr std::int16_t kUdfVarcharLen = 3992;

// How the arguments of a call are bound: in the query's scope, or by one of
// the CHECK binders.
struct ArgBinder {
    // Receives the binder itself as its last argument, so a nested call can hand the same context
    // on to its own arguments.
    void (*bind)(BiBind* b, qn_t** slot, const ArgBinder& self);
    int mode;
    BindScope** scope;
    TypeDesc domain;                  // the domain's type (domain CHECK)
    // Null means a domain CHECK, where checkName accepts VALUE alone; non-null means a table
    // CHECK, with rowCount rows of SCA_COLUMN_ROW_LEN bytes laid end to end.
    const unsigned char* rows;        // column rows (table CHECK)
    int rowCount;
};

void bindQueryArg(BiBind* b, qn_t** slot, const ArgBinder& self) { bindNode(b, slot, self.mode, self.scope); }

// Looks the name up and raises instead of returning null, so callers use the entry unchecked. A
// lookup that succeeds without giving an entry is reported as ERR_INVALID_FUNCTION.
UdfEntry* resolve(BiBind* b, const char* name) {
    UdfEntry* e = nullptr;
    const int rc = udfResolve(b->stmt->session, name, &e);
    if (rc != 0 || e == nullptr) {
        BI_ERROR(b, rc != 0 ? rc : ERR_INVALID_FUNCTION);
        biErrorTextColumn(b, nullptr, nullptr, name);
        biRaise(b);
    }
    // The entry's types are read by its count: a count past the nine slots is refused first.
    if (e->paramCount > UDF_MAX_PARAMS) BI_FAIL(b, ERR_UDF_ARG_NOT_MATCH, e->paramCount);
    return e;
}

TypeDesc typeOf(const UdfType& t) {
    return TypeDesc{static_cast<std::int16_t>(t.type), static_cast<std::int16_t>(t.length),
                    static_cast<std::int16_t>(t.precision), static_cast<std::int16_t>(t.scale)};
}

// A CHAR constant passed to a DATE, TIME or TIMESTAMP parameter becomes a
// value of that type. Its text is read from a terminated copy: the
// constant may fill its node to the last byte.
void convertArgConstant(BiBind* b, qnConst* c, int ptype) {
    if (ptype != SDT_DATE && ptype != SDT_TIME && ptype != SDT_TIMESTAMP) return;
    // A negative length counts as empty text. The copy is complete before the value is overwritten
    // below, so the parse never reads bytes it has already replaced.
    const int len = c->tl.len > 0 ? c->tl.len : 0;
    const std::string text(reinterpret_cast<const char*>(c->value), static_cast<std::size_t>(len));
    const SDCB* s = b->stmt->session;
    const int dateFmt = s->formats[SDCB_FMT_DATE_IN];
    const int timeFmt = s->formats[SDCB_FMT_TIME_IN];
    int count = 0;
    int rc = 0;
    if (ptype == SDT_DATE) {
        std::int32_t day = 0;
        rc = utStrToDate(dateFmt, text, &day, &count);
        // Truncation is tolerated and the converted value is kept; any other code is a type
        // mismatch that carries the parser's count.
        if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) BI_FAIL(b, ERR_TYPE_MISMATCH, SDT_CHR, ptype, count);
        // The node is changed in place: '1996-12-03' goes in as CHAR of length 10 and comes out as
        // DATE of length 4.
        std::memcpy(c->value, &day, sizeof day);
        c->tl = TypeDesc{SDT_DATE, 4, 0, 0};
    } else if (ptype == SDT_TIME) {
        std::int32_t t = 0;
        rc = utStrToTime(timeFmt, text, &t, &count);
        if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) BI_FAIL(b, ERR_TYPE_MISMATCH, SDT_CHR, ptype, count);
        std::memcpy(c->value, &t, sizeof t);
        c->tl = TypeDesc{SDT_TIME, 4, 0, 0};
    } else {
        PackedDecimal ts{};
        rc = utStrToTs(dateFmt, timeFmt, text, &ts, &count);
        if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) BI_FAIL(b, ERR_TYPE_MISMATCH, SDT_CHR, ptype, count);
        const int d = ts.precision;
        std::memcpy(c->value, &ts, sizeof ts);
        c->tl.type = SDT_TIMESTAMP;
        // Bytes for d digits and a sign at two to a byte, rounded up, plus two more: precision 19
        // gives 10 + 2 = 12, precision 20 gives 11 + 2 = 13.
        c->tl.len = static_cast<std::int16_t>(((d + 1 + ((d - 1) & 1)) >> 1) + 2);
    }
}

// Shared by query binding and CHECK binding; only args.bind differs. Each argument is bound first
// and then fitted to its parameter, and the node takes its result type once all of them pass.
void udfCall(BiBind* b, qn_t** slot, const ArgBinder& args) {
    auto* u = static_cast<qnUdf*>(*slot);
    if (u->name == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_UDF);
    UdfEntry* e = resolve(b, u->name);
    // The count must match exactly. A call without arguments may have a null args array, since the
    // loop below then never runs.
    if (u->argc != e->paramCount || u->argc < 0 || (u->argc > 0 && u->args == nullptr))
        BI_FAIL(b, ERR_UDF_ARG_NOT_MATCH, u->argc, e->paramCount);
    for (int i = 0; i < u->argc; ++i) {
        args.bind(b, &u->args[i], args);
        // Read again after binding, because the binder may have put a different node in the slot.
        qn_t* a = u->args[i];
        if (a == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_UDF, i);
        const TypeDesc p = typeOf(e->params[i]);
        if (a->nTyp == q_PARM) {
            auto* parm = static_cast<qnParm*>(a);
            // Parameter numbers start at 1, so number 3 fills parmDesc[2]; the range is checked
            // before that index is used.
            if (parm->parmNo < 1 || parm->parmNo > b->parmCount || b->parmDesc == nullptr)
                BI_FAIL(b, ERR_SQL_INTERNAL, parm->parmNo, b->parmCount);
            TypeDesc d = p;
            // Only the descriptor gets the default length; the node's own type below keeps the
            // length 0 of the registry entry.
            if (d.type == SDT_VAR && d.len == 0) d.len = kUdfVarcharLen;
            b->parmDesc[parm->parmNo - 1] = d;
            parm->tl = p;
        } else if (a->nTyp == q_CONST && static_cast<qnConst*>(a)->tl.type == SDT_CHR) {
            convertArgConstant(b, static_cast<qnConst*>(a), p.type);
        } else if (typeCompatNonZero(operandType(b, a).tl.type, p.type) != 0) {
            // The error names the argument by its position counted from 1.
            BI_FAIL(b, ERR_UDF_ARG_NOT_MATCH, i + 1);
        }
    }
    u->tl = typeOf(e->result);
    u->nul = BI_NUL_NULLABLE;
    // Points into the registry entry rather than copying it, so the entry must stay in place as
    // long as the node is used.
    u->desc = &e->desc;
}

// ---------------------------------------------------------------------------
// CHECK expressions.

[[noreturn]] void unknownName(BiBind* b, int line, const qnCname* c) {
    // The line comes from the caller, so the error records which of the two name lookups failed.
    biSetError(b, ERR_SYNTAX_ERROR, line, __FILE_NAME__, c->nTyp);
    svFormatErrorText(b->stmt, "\"%.*s\"", utFieldLen(c->name, QT_NAME_LEN), c->name);
    biRaise(b);
}

// Compares an upper-cased copy, so value and Value match too and the node's own name is left as
// written.
bool isValue(const char* name) {
    char up[QT_NAME_LEN];
    std::memcpy(up, name, QT_NAME_LEN);
    utStrUpper(up, up, QT_NAME_LEN);
    return utStrCmpPad(up, "VALUE", QT_NAME_LEN) == 0;
}

void checkNode(BiBind* b, qn_t** slot, const ArgBinder& self);

// The bind function for calls inside a CHECK: their arguments follow the CHECK rules, not the
// query's scopes.
void checkArg(BiBind* b, qn_t** slot, const ArgBinder& self) { checkNode(b, slot, self); }

void checkName(BiBind* b, qn_t** slot, const ArgBinder& self) {
    const auto* c = static_cast<const qnCname*>(*slot);
    if (self.rows == nullptr) {
        if (!isValue(c->name)) unknownName(b, __LINE__, c);
        const TypeDesc& t = self.domain;
        biNewSc(b, slot, 0, 1, t.type, t.len, t.prec, t.scale, BI_NUL_NULLABLE);
        return;
    }
    for (int i = 0; i < self.rowCount; ++i) {
        const unsigned char* r = self.rows + static_cast<std::size_t>(i) * SCA_COLUMN_ROW_LEN;
        // Column names are compared as they stand, without the upper-casing that VALUE gets, and
        // the first matching row wins.
        if (utStrCmpPad(reinterpret_cast<const char*>(r + SCA_CLR_NAME), c->name, QT_NAME_LEN) != 0) continue;
        const int len = static_cast<std::int32_t>(leGet32(r + SCA_CLR_LENGTH));
        const int prec = static_cast<std::int32_t>(leGet32(r + SCA_CLR_PRECISION));
        const int scale = static_cast<std::int16_t>(leGet16(r + SCA_CLR_SCALE));
        // The column number is the row's position counted from 1, so the second row gives column
        // 2. A negative precision or scale is stored as 0.
        biNewSc(b, slot, 0, i + 1, static_cast<std::int16_t>(leGet16(r + SCA_CLR_SDT)), len, prec > 0 ? prec : 0,
                scale > 0 ? scale : 0, BI_NUL_NULLABLE);
        return;
    }
    unknownName(b, __LINE__, c);
}

// The ORs and comparisons an IN expanded into: INTEGER truth values.
void typeChain(qn_t* n) {
    // Recurses on the left and loops on the right, so a long list chained to the right does not
    // deepen the stack. In A=1 OR (A=2 OR A=3) both ORs and all three comparisons get the type. A
    // comparison ends the walk, its operands untouched.
    for (int depth = 0; n != nullptr && qtIsBinOp(n->nTyp) && depth < 4096; ++depth) {
        auto* op = static_cast<qnOp*>(n);
        op->tl = TypeDesc{SDT_INT, 4, 0, 0};
        op->nul = BI_NUL_NULLABLE;
        if (n->nTyp != q_OR) return;
        typeChain(op->left);
        n = op->right;
    }
}

// IN over a list: a chain of ORs of comparisons, expanded in a work pool and
// copied into the statement's memory.
void checkIn(BiBind* b, qn_t** slot, const ArgBinder& self) {
    auto* op = static_cast<qnOp*>(*slot);
    // Bound before the expansion, so the comparisons are built from an operand whose names are
    // already resolved.
    checkNode(b, &op->left, self);
    Pool pool{};
    qn_t* tree = op;
    const int rc = utPredExpandIn(&tree, &pool);
    if (rc != 0) {
        // Freed before BI_FAIL, which does not come back here.
        utPoolFree(pool.head);
        BI_FAIL(b, rc);
    }
    qn_t* copy = nullptr;
    try {
        qtDupTree(b->stmt, &copy, tree);
    } catch (...) {
        // The copy can raise an error; the pool belongs to this function and would leak if the
        // exception passed straight through.
        utPoolFree(pool.head);
        throw;
    }
    // The expanded tree may lie in the pool, so it is released only after the copy exists; from
    // here on only the copy is used.
    utPoolFree(pool.head);
    typeChain(copy);
    *slot = copy;
}

// Binds a CHECK tree from the bottom up: operands first, because the operator checks work on typed
// operands. IN is tested ahead of the operator range so that it is expanded instead of being
// treated as a plain operator.
void checkNode(BiBind* b, qn_t** slot, const ArgBinder& self) {
    qn_t* n = *slot;
    // A missing node is passed over quietly here; the operator branches below and udfCall then
    // raise the internal error for it.
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (k == q_CNAME) return checkName(b, slot, self);
    if (k == q_IN) return checkIn(b, slot, self);
    if (k >= q_LES && k <= q_CASEMATCH) {
        auto* op = static_cast<qnOp*>(n);
        checkNode(b, &op->left, self);
        checkNode(b, &op->right, self);
        if (op->left == nullptr || op->right == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, k);
        checkBinaryOperator(b, op, op->left, op->right);
        setOperatorResultShape(op);
        return;
    }
    if (k >= q_NOT && k <= q_ISNULL) {
        auto* op = static_cast<qnUnary*>(n);
        checkNode(b, &op->operand, self);
        if (op->operand == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, k);
        checkUnaryOperator(b, op, op->operand);
        setOperatorResultShape(op);
        return;
    }
    if (k == q_UDF) {
        // The entry points leave bind unset, so a copy gets it here while keeping the domain type
        // or column rows for names inside the arguments.
        ArgBinder twin = self;
        twin.bind = &checkArg;
        return udfCall(b, slot, twin);
    }
    if (k == q_CONST) return;
    if ((k >= q_MINOP && k <= q_AGG) || (k >= q_CURRENT && k <= q_EXISTS)) BI_FAIL(b, ERR_AGG_IN_CONSTRAINT, k);
    // Whatever node kind is left over ends here, so a kind newly allowed in a CHECK needs its own
    // branch above.
    BI_FAIL(b, ERR_HOST_VARIABLE_IN_CONSTRAINT, k);
}

void checkEntry(SCMD* stmt, qn_t** expr, const ArgBinder& self) {
    // No query binding has prepared this area, so the statement and the node binder are set before
    // any step that can raise an error through b.
    BiBind* b = &stmt->compileArea->bi;
    b->stmt = stmt;
    b->bindNode = &bindNode;
    checkNode(b, expr, self);
    // Either of bits 2 and 3 turns the dump on, so option values 4, 8 and 12 all print the bound
    // tree.
    if (((stmt->session->traceOptions >> 2) & 3) != 0) {
        std::FILE* f = b->dumpOut != nullptr ? b->dumpOut : stderr;
        std::fputs("\n-------- Query Tree After biDomain -------\n", f);
        qtDumpNodeTo(f, *expr, 0);
    }
}

}  // namespace

// Only mode and scope are filled in, since bindQueryArg reads nothing else of the binder.
void bindUdfCall(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    ArgBinder args{};
    args.bind = &bindQueryArg;
    args.mode = mode;
    args.scope = scope;
    udfCall(b, slot, args);
}

void bindFunctionRef(BiBind* b, qn_t** slot) {
    auto* f = static_cast<qnFuncRef*>(*slot);
    char name[QT_NAME_LEN + 1];
    // The node's name field has a fixed width and need not end in a zero byte, while the lookup
    // takes a C string.
    std::memcpy(name, f->name, QT_NAME_LEN);
    name[QT_NAME_LEN] = '\0';
    UdfEntry* e = resolve(b, name);
    f->tl = typeOf(e->result);
    f->nul = BI_NUL_NULLABLE;
}

void biBindDomainCheck(SCMD* stmt, qn_t** expr, int type, int len, int prec, int scale) {
    // rows stays null, which is what makes checkName accept VALUE and give it this type.
    ArgBinder self{};
    self.domain = TypeDesc{static_cast<std::int16_t>(type), static_cast<std::int16_t>(len),
                           static_cast<std::int16_t>(prec), static_cast<std::int16_t>(scale)};
    checkEntry(stmt, expr, self);
}

void biBindTableCheck(SCMD* stmt, qn_t** expr, const unsigned char* columnRows, int count) {
    ArgBinder self{};
    self.rows = columnRows;
    // Null rows or a negative count become 0 rows, so the one-byte array below is never read as a
    // column row.
    self.rowCount = columnRows != nullptr && count > 0 ? count : 0;
    // A table without rows still binds its names against nothing (6002).
    static const unsigned char none[1] = {0};
    // Null would select the domain rules in checkName, and VALUE would then bind in a table's
    // CHECK.
    if (self.rows == nullptr) self.rows = none;
    checkEntry(stmt, expr, self);
}
