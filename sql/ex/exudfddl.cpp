// CREATE [BUILTIN] FUNCTION: the SYSUSERFUNC row and the registry entry.
#include <cstdio>
#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgstore.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exobjddl.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Turns a function definition node into one fixed-layout catalog row and hands that same row first
// to the session's registry and then to SYSUSERFUNC. exCreateFunction opens the statement bracket,
// createFunction checks rights and builds the row, and exFunctionTypeText writes each type as
// fixed-width text. The registry must exist before the row is registered.
constexpr const char* kSource = "sql/ex/exudfddl";
constexpr int kRowFixed = 2 + 2 + 18 + 18 + UDF_TYPE_TEXT;

int createFunction(SCMD* st, const FunctionNode* n) {
    SDCB* s = st->session;
    if (secSecurityOn(s)) {
        const int rc = exkey::checkUser(st, PRIV_DBA);
        if (rc != 0) return rc;
    }
    if (n->mode == UDF_MODE_BUILTIN && !secIsSystem(s->userName)) return ERR_CANNOT_CREATE_BUILTIN_FUNCTION;
    // Refused before the row is built, because the loop below writes one type text per parameter
    // into the fixed row buffer.
    if (n->nParm > UDF_MAX_PARAMS) return ERR_TOO_MANY_COLUMNS;
    unsigned char row[UDF_ROW_MAX];
    std::memset(row, ' ', sizeof row);
    lePut16(row, n->mode);
    lePut16(row + 2, n->nParm);
    std::memcpy(row + 4, n->libName, 18);
    char* name = reinterpret_cast<char*>(row + 22);
    std::memcpy(name, n->funcName, 18);
    // Only the function name is folded to upper case; the library name keeps its case. Registry
    // and catalog both take the name from this row, so they agree on it.
    for (int i = 0; i < 18; ++i)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
    char text[UDF_TYPE_TEXT];
    exFunctionTypeText(n->retCol->row, text);
    std::memcpy(row + 40, text, UDF_TYPE_TEXT);
    for (int k = 0; k < n->nParm; ++k) {
        exFunctionTypeText(n->parmCol[k].row, text);
        std::memcpy(row + kRowFixed + UDF_TYPE_TEXT * k, text, UDF_TYPE_TEXT);
    }
    const int len = kRowFixed + UDF_TYPE_TEXT * n->nParm;
    int rc = udfEnsureRegistry(s);
    if (rc != 0) return rc;
    int result = udfRegisterRow(s, row, len);
    if (result != 0) {
        // A library function that does not load writes no row; a built-in
        // the engine lacks is still declared.
        if (n->mode != UDF_MODE_BUILTIN) return result;
        result = ERR_LOAD_LIB_WARNING;
    }
    OID at{};
    rc = scaInsertSysRow(s, SCA_SYSUSERFUNC, &at, row);
    // A failed insert outranks the load warning, which is returned only when the row was written.
    return rc != 0 ? rc : result;
}

}  // namespace

void exFunctionTypeText(const unsigned char* colRow, char* out14) {
    char buf[64];
    // The widths add up to 14 characters with the blanks: type 1, length 4, precision 10, scale 0
    // gives " 1    4 10  0 ".
    std::snprintf(buf, sizeof buf, "%2d %4d %2d %2d ", static_cast<std::int16_t>(leGet16(colRow + SCA_CLR_SDT)),
                  static_cast<std::int32_t>(leGet32(colRow + SCA_CLR_LENGTH)),
                  static_cast<std::int32_t>(leGet32(colRow + SCA_CLR_PRECISION)),
                  static_cast<std::int16_t>(leGet16(colRow + SCA_CLR_SCALE)));
    std::memcpy(out14, buf, UDF_TYPE_TEXT);
}

int exCreateFunction(SCMD* st, ex_t* node) {
    exkey::begin(st);
    ExStmtBracket bracket(st);
    const int rc = createFunction(st, reinterpret_cast<const FunctionNode*>(node));
    return bracket.close(rc > 99 ? exkey::record(st, rc, __LINE__, kSource) : rc);
}
