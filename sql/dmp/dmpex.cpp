// The executor-tree dump. Node kinds whose record the generators build
// print their fields; the others print their header and closing line, and
// a kind outside the dump's table prints one line with its code.
#include "sql/dmp/dmpex.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "sql/cg/cgcmd.h"
#include "sql/cg/cgdml.h"
#include "sql/cg/cggroup.h"
#include "sql/cg/cginto.h"
#include "sql/cg/cgjoin.h"
#include "sql/cg/cgmad.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/cgsubq.h"
#include "sql/cg/cgunion.h"
#include "sql/cg/exnode.h"
#include "sql/cg/premain.h"
#include "sql/dmp/dmpbind.h"
#include "sql/dmp/dmpon.h"
#include "sql/dmp/dmpplan.h"
#include "sql/dmp/dmppn.h"
#include "sql/opt/opt.h"
#include "ut/src/utpddump.h"
#include "ut/src/uttrace.h"
#include "ut/src/utval.h"

namespace {

// Prints a tree of executor nodes as indented text. dmpExTree frames the dump and dmpExNode
// handles one node: header, the fields its kind has, a closing line, then its kids one depth
// further in. The field printers call back into dmpExNode where a subtree belongs inside the
// node's own block, as with merge inputs and subqueries. The text goes to the stream held here,
// standard error while it is null; dmpProjMap writes to the trace instead. dmpInstallDumps
// registers the tree dump with the other dumps.
std::FILE* gOut = nullptr;
std::FILE* out() { return gOut != nullptr ? gOut : stderr; }

// Indexed directly by the type code, so the order is fixed. sdtName checks against the last index,
// 17, which must move along when a name is added.
const char* const kSdtNames[] = {"SDT_INT",  "SDT_BIN",   "SDT_CHR",  "SDT_VAR",  "SDT_FLT",  "SDT_DEC",
                                 "SDT_TID",  "SDT_TIMESTAMP", "SDT_DATE", "SDT_MON", "SDT_LCHR", "SDT_LBIN",
                                 "SDT_TIME", "SDT_NULL",  "SDT_LHDR", "SDT_FILE", "SDT_SERIAL", "SDT_DEFAULT"};
const char* const kNullNames[] = {"NOT NULL", "NULLABLE", "UNKNOWN", "SERIAL"};

const char* sdtName(int t) { return t >= 0 && t <= 17 ? kSdtNames[t] : "SDT_?"; }
const char* nullName(int n) { return n >= 0 && n <= 3 ? kNullNames[n] : "?"; }
// Any code other than the two tested reads as FETCHFIRST, so that word in a dump does not prove a
// particular value.
const char* fetchText(int f) { return f == EX_PREFETCH ? "PREFETCH" : f == EX_NOFETCH ? "NOFETCH" : "FETCHFIRST"; }

// The header names of the kinds the dump knows.
const char* headerName(int k) {
    switch (k) {
    case EX_STCMD: return "EX_STCMD";
    case EX_EXCMD: return "EX_EXCMD";
    case EX_INSERT: return "EX_INSERT";
    // The four update kinds share one header; they are told apart in the body, where dmlFields
    // prints a predicate for EX_UPDATE and a cursor name for the others.
    case EX_UPDATE: case EX_UPDCUR: case EX_UPDOBJ: case EX_UPHVOBJ: return "EX_UPDATE";
    case EX_DELETE: case EX_DELCUR: case EX_DELOBJ: case EX_DELHVOBJ: return "EX_DELETE";
    case EX_INTO: return "EX_INTO";
    case EX_PROJ: return "EX_PROJ";
    case EX_SCAN: return "EX_SCAN";
    case EX_SELOBJ: return "EX_SELOBJ";
    case EX_SELHVOBJ: return "EX_SELHVOBJ";
    case EX_FETCHFIRST: return "EX_FETCHFIRST";
    case EX_SORT: return "EX_SORT";
    case EX_NJ: return "EX_NJ";
    case EX_NOJ: return "EX_NOJ";
    case EX_MJ: return "EX_MJ";
    case EX_MOJ: return "EX_MOJ";
    case EX_RSET: return "EX_RSET";
    case EX_TEMP: return "EX_TEMP";
    case EX_GROUP: return "EX_GROUP";
    case EX_CELL: return "EX_CELL";
    case EX_RPOOL: return "EX_RPOOL";
    case EX_MAD: return "EX_MAD";
    case EX_UNION: return "EX_UNION";
    case EX_EXPSCAN: return "EX_EXPSCAN";
    // A null name makes dmpExNode print the numeric code on one line and stop, without reading the
    // record or following kids, because its layout is not known here.
    default: return nullptr;
    }
}

// Widened to unsigned long long so that the value matches the %llx formats whatever the pointer
// size.
unsigned long long addr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)); }

void predBlock(const void* pred, int depth, const char* name) {
    // Only a compiled predicate is printed; the OID scans keep a host
    // reference in the same field.
    if (pred == nullptr || std::memcmp(pred, "DPDP", 4) != 0) {
        exPrintf(depth, "  .%s = NULL\n", name);
        return;
    }
    exPrintf(depth, "  .%s ------------------>\n", name);
    // Text buffered so far is pushed out first, so that it stands ahead of whatever utDumpPred
    // writes. The other calls of utDumpPred need the same flush.
    std::fflush(out());
    utDumpPred(depth + 1, static_cast<const PredBlock*>(pred));
    exPrintf(depth, "  <-------------------.%s\n", name);
}

void projText(int depth, const char* label, const std::uint8_t* pairs, int n) {
    exPrintf(depth, "  %s = ", label);
    if (pairs == nullptr || n <= 0) {
        std::fputs("NULL\n", out());
        return;
    }
    // n counts pairs, not bytes, so the array must hold 2 * n bytes. For n = 2 the bytes 1, 3, 2,
    // 5 print as [0](1,3) [1](2,5).
    for (int i = 0; i < n; ++i) std::fprintf(out(), "[%d](%d,%d) ", i, pairs[2 * i], pairs[2 * i + 1]);
    std::fputs("\n", out());
}

// Whether a statement text carries a password: GRANT (CONNECT names
// passwords) or a password change. Such a text is never printed.
bool carriesPassword(const char* text, int n) {
    // Matches a whole keyword at a position, whatever its case in the text; w itself must be given
    // in capitals. The character after it must not be a letter or digit, so GRANTED does not match
    // GRANT, while a text that ends right after the word does.
    auto word = [&](int at, const char* w) {
        const int len = static_cast<int>(std::strlen(w));
        if (at + len > n) return false;
        for (int i = 0; i < len; ++i)
            if (std::toupper(static_cast<unsigned char>(text[at + i])) != w[i]) return false;
        return at + len == n || !std::isalnum(static_cast<unsigned char>(text[at + len]));
    };
    auto skip = [&](int at) {
        while (at < n && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return at;
    };
    const int first = skip(0);
    if (word(first, "GRANT") || word(first, "PASSWORD")) return true;
    if (!word(first, "ALTER")) return false;
    // For " alter  password" the first word is at 1, the search goes on at 6 and skips two blanks
    // to 8, where PASSWORD is matched.
    return word(skip(first + 5), "PASSWORD");
}

// The kid is returned rather than dumped here, because dmpExNode must first write the closing line
// of this node.
const ex_t* commandFields(const ExCommandNode* c, int depth) {
    exPrintf(depth, "  .cmdName  = %.*s\n", CG_CMD_NAME_LEN, c->cmdName);
    exPrintf(depth, "  .cmdOwner = %.*s\n", CG_CMD_OWNER_LEN, c->cmdOwner);
    exPrintf(depth, "  .szSqlStr = %d\n", c->szSqlStr);
    // The text may end at a null byte before szSqlStr or have none at all. The shorter length
    // bounds both the keyword test and the print.
    const int n = c->sqlStr != nullptr ? static_cast<int>(strnlen(c->sqlStr, c->szSqlStr)) : 0;
    if (c->sqlStr != nullptr && carriesPassword(c->sqlStr, n)) exPrintf(depth, "  .sqlStr   = ********\n");
    else exPrintf(depth, "  .sqlStr   = %.*s\n", n, c->sqlStr != nullptr ? c->sqlStr : "");
    exPrintf(depth, "  .nparm    = %d\n", c->nparm);
    exPrintf(depth, "  .exKid = (0x%08llx)\n", addr(c->exKid));
    return c->exKid;
}

void fieldList(int depth, const ProjField* f, int n, bool masked) {
    for (int i = 0; f != nullptr && i < n; ++i) {
        char name[PF_NAME_LEN + 1];
        int len = PF_NAME_LEN;
        // The stored name has a fixed width and need not end in a null byte, so it is copied into
        // a buffer one byte longer, stripped of trailing blanks and nulls, and terminated there.
        std::memcpy(name, f[i].name, PF_NAME_LEN);
        while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0')) --len;
        name[len] = '\0';
        // Callers that print scans and pools ask for masked names; the projection node shows the
        // real ones.
        const char* shown = masked ? "*****" : name;
        // An expression field has no source and column to show, so its line carries the word EXPR
        // in their place.
        if (f[i].kind == PF_EXPR)
            exPrintf(depth, "  [%d](EXPR) \"%s\", %s, %d, %d, %d, %s\n", i, shown, sdtName(f[i].sdt), f[i].length,
                     f[i].precision, f[i].scale, nullName(f[i].nullability));
        else
            exPrintf(depth, "  [%d](%d,%d) \"%s\", %s, %d, %d, %d, %s\n", i, f[i].rtSource, f[i].rtColumn, shown,
                     sdtName(f[i].sdt), f[i].length, f[i].precision, f[i].scale, nullName(f[i].nullability));
    }
}

// Leaves the line open: the caller ends it, and scanFields first adds two more numbers. The cast
// of fno keeps a negative value to 16 bits, so -1 prints as ffff and not ffffffff.
void tidLine(int depth, const char* label, const OID& o) {
    exPrintf(depth, "  %s = (%x,%x,%x,%x)", label, o.pno, static_cast<unsigned>(static_cast<std::uint16_t>(o.fno)),
             o.slo, o.ver);
}

// A complex predicate: the EX_SUBQ's own condition, then each subquery's
// tree one level deeper.
void complexPred(const ex_t* node, int depth, int detail, const char* name) {
    if (node == nullptr) {
        exPrintf(depth, "  .%s = NULL\n", name);
        return;
    }
    exPrintf(depth, "  .%s = %llx\n", name, addr(node));
    // A node of another kind in this field is dumped as an ordinary tree one level deeper; only an
    // EX_SUBQ has the record read below.
    if (node->exTyp != EX_SUBQ) {
        dmpExNode(node, depth + 1, detail);
        return;
    }
    const auto* q = static_cast<const ExSubq*>(node);
    predBlock(q->pred, depth, "pred");
    for (int i = 0; q->exsubq != nullptr && i < q->nSub; ++i) {
        exPrintf(depth, "  .exsubq[%02d] = %llx\n", i, addr(q->exsubq[i]));
        dmpExNode(q->exsubq[i], depth + 1, detail);
    }
}

void scanFields(const ExScan* n, int depth, int detail) {
    // Only the low byte of scanTyp decides, so flags in the higher bits do not change the word
    // printed; poolFields shows the whole number.
    exPrintf(depth, "  .scanTyp = %s\n", (n->scanTyp & 0xFF) == 21 ? "TABLE SCAN" : "INDEX SCAN");
    std::int32_t v[2];
    // The eight bytes of ver are shown as two 32-bit numbers. Copying them avoids reading through
    // a pointer of the wrong type or alignment.
    std::memcpy(v, n->tid.ver, 8);
    tidLine(depth, ".tid", n->tid.oid);
    std::fprintf(out(), "(%ld %ld)\n", static_cast<long>(v[0]), static_cast<long>(v[1]));
    tidLine(depth, ".btid", n->btid);
    std::fputs("\n", out());
    exPrintf(depth, "  .fetchTyp = %s\n", fetchText(n->fetchTyp));
    exPrintf(depth, "  .order = %s\n", n->order == 6 ? "Ascending Scan" : "Descending Scan");
    exPrintf(depth, "  .nProj = %d\n", n->nProj);
    // An expression scan describes its output by field records, the other scans by source and
    // column byte pairs. Without records the pairs are printed, or NULL if those are missing too.
    if (n->exTyp == EX_EXPSCAN && n->prjFld != nullptr) fieldList(depth, n->prjFld, n->nPrjFld, true);
    else projText(depth, ".proj", n->proj, n->nProj);
    if (n->exTyp != EX_EXPSCAN) exPrintf(depth, "  .src = %d\n", n->src);
    predBlock(n->pred, depth, "pred");
    complexPred(n->complexpred, depth, detail, "complexpred");
    // For an expression scan .src comes after the predicates, for the others before them; the two
    // tests on the kind keep it from appearing twice.
    if (n->exTyp == EX_EXPSCAN) {
        exPrintf(depth, "  .src = %d\n", n->src);
        exPrintf(depth, "  .scanId = %d\n", static_cast<int>(n->scanId));
    }
}

void poolFields(const ExScan* n, int depth, int detail) {
    exPrintf(depth, "  .nProj = %d\n", n->nProj);
    tidLine(depth, ".tid", n->tid.oid);
    std::fputs("\n", out());
    if (n->prjFld != nullptr) fieldList(depth, n->prjFld, n->nPrjFld, true);
    else projText(depth, ".proj", n->proj, n->nProj);
    // Pool predicates need detail 2, while scans and sorts print theirs from detail 1.
    if (detail >= 2) {
        predBlock(n->pred, depth, "pred");
        complexPred(n->complexpred, depth, detail, "complexpred");
    }
    exPrintf(depth, "  .src = %d\n", n->src);
    exPrintf(depth, "  .scanTyp = %d\n", n->scanTyp);
    exPrintf(depth, "  .scanId = %d\n", static_cast<int>(n->scanId));
    exPrintf(depth, "  .fetchTyp = %s\n", fetchText(n->fetchTyp));
    exPrintf(depth, "  .exKid = (0x%08llx)\n", addr(n->exKid));
}

// A result pool keeps only the columns its parent reads.
void rpoolFields(const ExScan* n, int depth) {
    exPrintf(depth, "  .nProj = %d\n", n->nProj);
    if (n->prjFld != nullptr) fieldList(depth, n->prjFld, n->nPrjFld, true);
    else projText(depth, ".proj", n->proj, n->nProj);
    exPrintf(depth, "  .src = %d\n", n->src);
    exPrintf(depth, "  .exKid = (0x%08llx)\n", addr(n->exKid));
}

void sortFields(const ExSort* n, int depth, int detail) {
    exPrintf(depth, "  .fetchTyp = %s\n", fetchText(n->fetchTyp));
    exPrintf(depth, "  .fgDist = %d\n", n->fgDist);
    exPrintf(depth, "  .nProj = %d\n", n->nProj);
    projText(depth, ".proj", n->proj, n->nProj);
    exPrintf(depth, "  .src = %d\n", n->src);
    exPrintf(depth, "  .nOrder = %d\n", n->nOrder);
    // The line is put together in pieces. Only the first goes through exPrintf, since each call of
    // that writes the indentation again; the rest goes straight to the stream.
    exPrintf(depth, "  .ordProj = ");
    if (n->ordProj == nullptr || n->nOrder <= 0) std::fputs("NULL", out());
    for (int i = 0; n->ordProj != nullptr && i < n->nOrder; ++i) std::fprintf(out(), "[%d](%d) ", i, n->ordProj[i]);
    std::fputs("\n", out());
    exPrintf(depth, "  .inScan = (0x%08llx)\n", addr(n->inScan));
    predBlock(n->pred, depth, "pred");
    complexPred(n->complexpred, depth, detail, "complexpred");
}

void joinFields(const ExJoin* n, int depth) {
    exPrintf(depth, "  .nKid = %d\n", n->nKid);
    // Only the addresses are printed here; dmpExNode prints the two input trees after the closing
    // line. The bound of 2 keeps a larger nKid from reading past the inputs.
    for (int i = 0; i < n->nKid && i < 2; ++i) exPrintf(depth, "  .exAr[%d] = (0x%08llx)\n", i, addr(n->exAr[i]));
}

// The merge join prints both inputs inside its own block; the closing line
// after the right tree is the node's own.
void mergeFields(const ExMerge* n, int depth, int detail) {
    exPrintf(depth, "  .nMrg = %d\n", n->nMrg);
    projText(depth, ".mgLCols", n->mgLCols, n->nMrg);
    projText(depth, ".mgRCols", n->mgRCols, n->nMrg);
    predBlock(n->filter, depth, "pred");
    exPrintf(depth, "  .MJ Left ex tree  = (0x%llx)\n", addr(n->left));
    // A missing input prints nothing here, so the zero address on the line before is its only
    // sign.
    dmpExNode(n->left, depth + 1, detail);
    exPrintf(depth, "----------------\n");
    exPrintf(depth, "  .MJ Right ex tree = (0x%llx)\n", addr(n->right));
    dmpExNode(n->right, depth + 1, detail);
}

// The having of a group or MAD: its own opening line, the predicate's
// closing line as the pred block has it.
void havingBlock(const PredBlock* pred, int depth) {
    if (pred == nullptr) {
        exPrintf(depth, "  .having = NULL\n");
        return;
    }
    exPrintf(depth, "  .having ------------------>\n");
    std::fflush(out());
    utDumpPred(depth + 1, pred);
    exPrintf(depth, "  <-------------------.pred\n");
}

void groupFields(const ExGroup* n, int depth, int detail) {
    exPrintf(depth, "  .nAgg = %d\n", n->nAgg);
    for (int i = 0; n->aggexpr != nullptr && i < n->nAgg; ++i) {
        const AggEntry& a = n->aggexpr[i];
        exPrintf(depth, "  .aggexpr[%02d] = (%d,%d)\n", i, a.outSource, a.outColumn);
        // An entry without a program shows just the position its result goes to.
        if (a.pred != nullptr) {
            std::fflush(out());
            utDumpPred(depth + 1, a.pred);
        }
    }
    exPrintf(depth, "  .ngCol = %d\n", n->ngCol);
    projText(depth, ".gproj", n->gproj, n->ngCol);
    exPrintf(depth, "  .src = %d\n", n->src);
    if (n->exTyp == EX_CELL) exPrintf(depth, "  .fgDist = %c\n", n->fgDist != 0 ? 'T' : 'F');
    exPrintf(depth, "  .exKid = (0x%08llx)\n", addr(n->exKid));
    havingBlock(n->having, depth);
    complexPred(n->complexhaving, depth, detail, "complexhaving");
}

// The MAD prints its sub-blocks inside its block and has no closing line.
void madFields(const ExMad* n, int depth, int detail) {
    exPrintf(depth, "  .nGrp = %d\n", n->nGrp);
    for (int i = 0; n->Group != nullptr && i < n->nGrp; ++i) {
        exPrintf(depth, "  ----------------\n");
        // Groups are numbered from 1 in the text, though the array starts at 0.
        exPrintf(depth, "  .Group[%2d] = (0x%llx)\n", i + 1, addr(n->Group[i]));
        dmpExNode(n->Group[i], depth + 1, detail);
    }
    havingBlock(n->having, depth);
    complexPred(n->complexhaving, depth, detail, "complexhaving");
}

void unionFields(const ExUnion* n, int depth) {
    exPrintf(depth, "  .nUni = %d\n", n->nUni);
    for (int i = 0; n->uniAry != nullptr && i < n->nUni; ++i)
        exPrintf(depth, "  .uniAry[%d] = (0x%08llx)\n", i, addr(n->uniAry[i]));
}

// Only 6 counts as ascending and any other value prints as descending, the same test scanFields
// makes with other words.
void orderLine(int depth, int order) { exPrintf(depth, "  .order = %s\n", order == 6 ? "ENG_ASC" : "ENG_DSC"); }

void valueLines(int depth, const DmlValue* v, int n) {
    for (int i = 0; v != nullptr && i < n; ++i) {
        const DmlValue& x = v[i];
        switch (x.kind) {
        case VL_CONST:
            exPrintf(depth, "  [%d] VL_CONST , %s, %d", i, sdtName(x.sdt), x.length);
            if (x.sdt == SDT_INT) {
                std::int32_t val = 0;
                // A two-byte integer is read as 16 bits and then widened, which keeps its sign: -1
                // stays -1. Any other length is read as four bytes.
                if (x.length == 2) {
                    std::int16_t h;
                    std::memcpy(&h, x.payload, 2);
                    val = h;
                } else {
                    std::memcpy(&val, x.payload, 4);
                }
                std::fprintf(out(), ", %d\n", val);
            } else if (dmlSdtIsText(x.sdt)) {
                const unsigned char* p = dmlValuePtr(x);
                // The length is 0 when there is no text pointer or the length is negative. The
                // payload address passed below then only gives the format a valid pointer; no byte
                // of it is printed.
                const int len = p == nullptr || x.length < 0 ? 0 : x.length;
                std::fprintf(out(), ", %.*s\n", len, reinterpret_cast<const char*>(p != nullptr ? p : x.payload));
            } else if (x.sdt == SDT_FLT) {
                double d;
                // The payload is copied out as bytes, as with the integers, so its alignment does
                // not matter.
                std::memcpy(&d, x.payload, 8);
                std::fprintf(out(), ", %f\n", d);
            } else {
                std::fputs(" ERROR: type not supported\n", out());
            }
            break;
        case VL_NULL:
            exPrintf(depth, "  [%d] VL_NULL ", i);
            break;
        case VL_HOSTV: {
            std::int32_t h;
            // For a host variable the first four bytes of the payload are its number, not a value.
            std::memcpy(&h, x.payload, 4);
            exPrintf(depth, "  [%d] VL_HOSTV, hid = %d\n", i, h);
            break;
        }
        case VL_EXPR: {
            exPrintf(depth, "  [%d] VL_EXPR ,", i);
            // The entry leads to a compiled program instead of holding a value, so it is printed
            // by the predicate dump; a null one is reported and skipped.
            const unsigned char* prog = dmlValuePtr(x);
            if (prog == nullptr) {
                exPrintf(depth, "      u.pex = NULL\n");
                break;
            }
            exPrintf(depth, "      u.pex ------------------>\n");
            std::fflush(out());
            utDumpPred(depth + 1, reinterpret_cast<const PredBlock*>(prog));
            exPrintf(depth, "  <------------------- u.pex\n");
            break;
        }
        default:
            exPrintf(depth, "  ERROR val table type entry \n");
        }
    }
}

void projColumns(int depth, const DmlColumn* c, int n) {
    exPrintf(depth, "  .nProj = %d\n", n);
    exPrintf(depth, "  .Proj = ( ");
    for (int i = 0; c != nullptr && i < n; ++i) std::fprintf(out(), " %d,", c[i].colNo);
    std::fputs("\n", out());
}

void cursorLine(int depth, const char* cursor) {
    int len = DML_CURSOR_LEN;
    while (len > 0 && (cursor[len - 1] == ' ' || cursor[len - 1] == '\0')) --len;
    // The precision limits the print to the trimmed length, because the name need not end in a
    // null byte. A blank name prints as nothing.
    exPrintf(depth, "  .cursor = %.*s\n", len, cursor);
}

void dmlFields(const ex_t* node, int depth) {
    const int k = node->exTyp;
    if (k == EX_INSERT) {
        const auto* n = static_cast<const ExInsertNode*>(node);
        tidLine(depth, ".tid", n->tid.oid);
        std::fputs("\n", out());
        tidLine(depth, ".ntid", n->ntid);
        std::fputs("\n", out());
        projColumns(depth, n->proj, n->nProj);
        exPrintf(depth, "  pEx->valArr  = (0x%08llx)\n", addr(n->valArr));
        // nProj counts both arrays: value i belongs to column i of the list above, so valArr must
        // have as many entries as proj.
        valueLines(depth, n->valArr, n->nProj);
    } else if (k == EX_UPDATE || k == EX_UPDCUR || k == EX_UPDOBJ || k == EX_UPHVOBJ) {
        const auto* n = static_cast<const ExUpdateNode*>(node);
        orderLine(depth, n->order);
        tidLine(depth, ".tid", n->tid.oid);
        std::fputs("\n", out());
        tidLine(depth, ".btid", n->btid);
        std::fputs("\n", out());
        projColumns(depth, n->proj, n->nProj);
        exPrintf(depth, "  pEx->valArr  = (0x%08llx)\n", addr(n->valArr));
        valueLines(depth, n->valArr, n->nProj);
        // Only the plain update carries a predicate here; the three other kinds name a cursor, and
        // their pred is not looked at.
        if (k == EX_UPDATE) predBlock(n->pred, depth, "pred");
        else cursorLine(depth, n->cursor);
    } else {
        // Whatever is neither insert nor update is read as a delete record. The caller must
        // therefore keep other kinds out, as dmpExNode does by excluding EX_INTO and EX_EXCMD from
        // the range.
        const auto* n = static_cast<const ExDeleteNode*>(node);
        orderLine(depth, n->order);
        tidLine(depth, ".tid", n->tid.oid);
        std::fputs("\n", out());
        tidLine(depth, ".btid", n->btid);
        std::fputs("\n", out());
        if (k == EX_DELETE) predBlock(n->pred, depth, "pred");
        else cursorLine(depth, n->cursor);
    }
}

}  // namespace

// The stream is borrowed and not closed here. Pass null before closing it, or later dumps would
// write to a closed stream.
void dmpSetExOut(std::FILE* f) { gOut = f; }

void exPrintf(int depth, const char* format, ...) {
    std::FILE* f = out();
    // Each depth indents by eight blanks, so depth 2 starts at column 16. This happens on each
    // call, even in the middle of a line.
    for (int i = 0; i < depth; ++i) std::fputs("        ", f);
    std::va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
}

// Detail 0 leaves out the fields but still follows the kids picked in the second chain of tests.
// Detail 1 adds the fields, detail 2 the projection's field list and the pool predicates.
void dmpExNode(const ex_t* node, int depth, int detail) {
    if (node == nullptr) return;
    // The depth limit also ends the dump of a tree that links back to itself.
    if (depth > DMP_EX_MAX_DEPTH) {
        exPrintf(depth, "(%02d) ... deeper nodes not shown\n", depth);
        return;
    }
    const int k = node->exTyp;
    const char* name = headerName(k);
    if (name == nullptr) {
        exPrintf(depth, "(%02d) exTyp(%d) pEx(0x%08llx)\n", depth, k, addr(node));
        return;
    }
    exPrintf(depth, "(%02d) %s (0x%08llx)\n", depth, name, addr(node));
    // At most one of these three is set, according to the kind. They hold the kids back until the
    // closing line is written, so a kid's block does not fall inside its parent's.
    const ex_t* kid = nullptr;
    const ExJoin* kids = nullptr;
    const ExUnion* branches = nullptr;
    if (detail >= 1) {
        if (k == EX_PROJ) {
            const auto* p = static_cast<const ExProj*>(node);
            exPrintf(depth, "  .nFld = %d\n", p->nFld);
            exPrintf(depth, "  .nSrc = %d\n", p->nSrc);
            exPrintf(depth, "  .tbFld = (0x%08llx)\n", addr(p->tbFld));
            if (detail >= 2) fieldList(depth, p->tbFld, p->nFld, false);
            exPrintf(depth, "  .exKid = (0x%08llx)\n", addr(p->exKid));
            kid = p->exKid;
        } else if (k == EX_SCAN || k == EX_SELOBJ || k == EX_SELHVOBJ || k == EX_FETCHFIRST || k == EX_EXPSCAN) {
            scanFields(static_cast<const ExScan*>(node), depth, detail);
        } else if ((k >= EX_INSERT && k <= EX_DELHVOBJ) && k != EX_INTO && k != EX_EXCMD) {
            // The range of codes also spans EX_INTO and EX_EXCMD, which have records of their own
            // and are excluded in the test; EX_INTO is handled further down.
            dmlFields(node, depth);
        } else if (k == EX_RSET || k == EX_TEMP) {
            poolFields(static_cast<const ExScan*>(node), depth, detail);
            kid = static_cast<const ExScan*>(node)->exKid;
        } else if (k == EX_RPOOL) {
            rpoolFields(static_cast<const ExScan*>(node), depth);
            kid = static_cast<const ExScan*>(node)->exKid;
        } else if (k == EX_SORT) {
            sortFields(static_cast<const ExSort*>(node), depth, detail);
            kid = static_cast<const ExSort*>(node)->inScan;
        } else if (k == EX_NJ || k == EX_NOJ) {
            joinFields(static_cast<const ExJoin*>(node), depth);
            kids = static_cast<const ExJoin*>(node);
        } else if (k == EX_MJ || k == EX_MOJ) {
            mergeFields(static_cast<const ExMerge*>(node), depth, detail);
        } else if (k == EX_GROUP || k == EX_CELL) {
            groupFields(static_cast<const ExGroup*>(node), depth, detail);
            kid = static_cast<const ExGroup*>(node)->exKid;
        } else if (k == EX_MAD) {
            madFields(static_cast<const ExMad*>(node), depth, detail);
            // Leaves before the closing line below; the groups were already printed inside the
            // block.
            return;
        } else if (k == EX_UNION) {
            unionFields(static_cast<const ExUnion*>(node), depth);
            branches = static_cast<const ExUnion*>(node);
        } else if (k == EX_STCMD || k == EX_EXCMD) {
            kid = commandFields(static_cast<const ExCommandNode*>(node), depth);
        }
    } else if (k == EX_STCMD || k == EX_EXCMD) {
        kid = static_cast<const ExCommandNode*>(node)->exKid;
    } else if (k == EX_GROUP || k == EX_CELL) {
        kid = static_cast<const ExGroup*>(node)->exKid;
    } else if (k == EX_UNION) {
        branches = static_cast<const ExUnion*>(node);
    } else if (k == EX_PROJ) {
        kid = static_cast<const ExProj*>(node)->exKid;
    } else if (k == EX_SORT) {
        kid = static_cast<const ExSort*>(node)->inScan;
    } else if (k == EX_NJ || k == EX_NOJ) {
        kids = static_cast<const ExJoin*>(node);
    } else if (k == EX_RSET || k == EX_TEMP || k == EX_RPOOL) {
        kid = static_cast<const ExScan*>(node)->exKid;
    }
    if (k == EX_INTO) {   // the header alone, no closing line, then its two kids
        const auto* n = static_cast<const ExInto*>(node);
        dmpExNode(n->tmpNode, depth + 1, detail);
        dmpExNode(n->ctabNode, depth + 1, detail);
        return;
    }
    // Closes the node's own block. The kids follow at depth + 1, so the indentation and not the
    // nesting of blocks shows whose they are.
    exPrintf(depth, "----------------\n");
    if (kid != nullptr) dmpExNode(kid, depth + 1, detail);
    for (int i = 0; kids != nullptr && i < kids->nKid && i < 2; ++i) dmpExNode(kids->exAr[i], depth + 1, detail);
    for (int i = 0; branches != nullptr && branches->uniAry != nullptr && i < branches->nUni; ++i)
        dmpExNode(branches->uniAry[i], depth + 1, detail);
}

// A null root still prints both frame lines, with address 0 and nothing between. The result is 0
// in each case.
int dmpExTree(const ex_t* root, int detail) {
    std::fprintf(out(), ">>> \n\nEx tree Dump (0x%08llx) -----------------------------\n", addr(root));
    dmpExNode(root, 0, detail);
    std::fprintf(out(), "<<< ----------------------Ex tree Dump (0x%08llx) Finish-----\n\n\n", addr(root));
    std::fflush(out());
    return 0;
}

void dmpProjMap(const unsigned char* map, int nRows, int nCols) {
    utTrace("Dump projection mapping arrary ********\n");
    for (int i = 1; map != nullptr && i <= nRows; ++i) {
        utTrace("%dth: ", i);
        // A row has 504 bytes with two per column, so the bound stops at column 251, whose second
        // byte is number 503.
        for (int j = 1; j <= nCols && 2 * j + 1 < 504; ++j) {
            // Row 0 and column 0 are skipped but take up space: row 1, column 2 is at 504 + 4,
            // bytes 508 and 509. The map must therefore hold nRows + 1 rows.
            const unsigned char* e = map + 504 * i + 2 * j;
            utTrace("(%d,%d) ", e[0], e[1]);
        }
    }
    utTrace("\n\n");
}

namespace {
void parseHook(SCMD*, const pn_t* tree) { dmpParseTree(tree); }
// Detail 3 is above the highest level tested here, so field lists and pool predicates are
// included.
void exHook(SCMD*, const ex_t* root) { dmpExTree(root, 3); }
}  // namespace

// Hands the dumps over as function pointers. dmpBindTree and dmpPlanNode are passed as they are,
// while the parse and executor dumps go through small hooks that drop the statement argument.
void dmpInstallDumps() {
    preSetDumpHooks(PreDumpHooks{parseHook, exHook});   // the parse dump goes to the parser
    preSetBindDump(dmpBindTree);
    dmpInstallOnDump();
    optSetPlanDump(dmpPlanNode);
}
