// Parser entry and its error handler.
#include "sql/lx/lxparse.h"

#include <cstring>
#include <limits>

#include "sql/lx/lxnode.h"
#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

static constexpr const char* kSource = "sql/lx/lxgram";
static constexpr std::int32_t kTokenSlack = 260;   // value area beyond the text length
static constexpr int kTokenTextMax = 74;            // token text quoted in a syntax error
static_assert(sizeof(SvErrorRecord::text) == sizeof(LxToken::text), "a scanner error's text is taken over whole");

// Resets the parse state and allocates the token record, so it must run before the first token is
// read. A null text or a length of zero or less is treated as an empty statement, which still gets
// a record.
void lxParseBegin(SCMD* stmt) {
    LxParseState* ps = lxState(stmt);
    char* text = ps->text;
    std::int32_t length = (text != nullptr && ps->textLength > 0) ? ps->textLength : 0;

    // The token record holds a value as long as the whole text: a text whose
    // record could not be sized is refused like a record that cannot be had.
    constexpr std::int32_t kMaxText =
        std::numeric_limits<std::int32_t>::max() - kTokenSlack - static_cast<std::int32_t>(sizeof(LxToken)) - 64;
    if (length > kMaxText) {
        svSetError(stmt, stmt->session, ERR_OUT_OF_MEMORY, __LINE__, kSource, 0, 0, 0);
        svRaiseError(stmt, ERR_OUT_OF_MEMORY);
    }

    ps->scanPos = -1;
    // Only blanks are cut from the end, before line breaks are replaced. The replacement is one
    // for one in the caller's buffer, so token offsets stay valid.
    std::int32_t last = length - 1;
    while (last >= 0 && text[last] == ' ') --last;
    ps->lastIndex = last;
    for (std::int32_t i = 0; i <= last; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';

    // The length without trailing blanks: "ab  " ends at index 1, giving 2.
    ps->textLength = ps->scanLength = last + 1;
    ps->root = nullptr;
    ps->captureStart = 0;
    ps->prevTokenEnd = 0;
    ps->curTokenEnd = 0;
    ps->commaFlag = 0;
    ps->keywordFlag = 0;
    ps->aggregateFlag = 0;
    ps->subqueryFlag = 0;
    ps->paramCount = 0;
    ps->errorPos = -1;
    ps->curToken = 0;
    ps->token = nullptr;
    ps->tokenValue = nullptr;
    ps->reductionValue = nullptr;

    // One block holds the token record with its value area right behind it. The limit checked
    // above keeps this sum from overflowing.
    std::int32_t area = ps->textLength + kTokenSlack;
    void* p = nullptr;
    int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, sizeof(LxToken) + static_cast<std::size_t>(area), &p,
                         &stmt->cmhp);
    if (rc != 0) {
        svSetError(stmt, stmt->session, ERR_OUT_OF_MEMORY, __LINE__, kSource, rc, 0, 0);
        svRaiseError(stmt, ERR_OUT_OF_MEMORY);
    }
    LxToken* tok = static_cast<LxToken*>(p);
    lxTokenInit(tok, static_cast<unsigned char*>(p) + sizeof(LxToken), area);
    tok->isSigned = 0;
    ps->token = tok;
}

namespace {
LxDumpTreeFn dumpTree = nullptr;
}  // namespace

void lxSetDumpTree(LxDumpTreeFn fn) { dumpTree = fn; }

// A failed parse has its error in the statement already, so only the raise is left to do. On
// success the root stays in the parse state.
void lxParse(SCMD* stmt) {
    lxParseBegin(stmt);
    if (lxGrammarParse(stmt) != 0) svRaiseError(stmt, stmt->err.code);
    // Bits 10 and 11 of the trace options: 0 does nothing more, any other value dumps the tree if
    // a dump function is set, and 2 (an option value of 2048) then also ends the command with an
    // error.
    const int trace = stmt->session != nullptr ? (stmt->session->traceOptions >> 10) & 3 : 0;
    if (trace == 0) return;
    if (dumpTree != nullptr) dumpTree(stmt, lxState(stmt)->root);
    if (trace == 2) {
        svSetError(stmt, stmt->session, ERR_ABORT_SQL_CMD, __LINE__, __FILE_NAME__, 0, 0, 0);
        svRaiseError(stmt, ERR_ABORT_SQL_CMD);
    }
}

// The current token's text as the detail of a syntax error.
static void appendTokenText(SCMD* stmt, const LxParseState* ps, const LxToken* tok) {
    std::int32_t start = tok->start;
    std::int32_t end = tok->end;
    if (ps->text == nullptr || start < 0 || start >= ps->textLength) return;
    // The end is inclusive, so the last valid index is one less than the length.
    if (end >= ps->textLength) end = ps->textLength - 1;
    int n = end >= start ? end - start + 1 : 0;
    const char* at = ps->text + start;
    // 74 characters are quoted whole; with 75 the first 74 are followed by dots.
    if (n <= kTokenTextMax)
        svFormatErrorText2(stmt, "\"%.*s\"", n, at);
    else
        svFormatErrorText2(stmt, "\"%.*s...\"", kTokenTextMax, at);
}

// The first letter of the message selects the error, and a null or empty message counts as a
// syntax error. A non-zero return is the token to go on with instead of the current one; 0 means
// the error has been recorded.
std::int32_t lxSyntaxError(SCMD* stmt, const char* message) {
    LxParseState* ps = lxState(stmt);
    char kind = (message != nullptr && message[0] != '\0') ? message[0] : 's';

    // A keyword the grammar could not take here is offered once more as an identifier. Clearing
    // the flag makes a second failure on the same token a real error.
    if (kind == 's' && ps->keywordFlag != 0 && ps->curToken != TK_IDENT) {
        ps->keywordFlag = 0;
        ps->curToken = TK_IDENT;
        if (ps->tokenValue != nullptr) ps->tokenValue->kind = TK_IDENT;
        return TK_IDENT;
    }

    // Read first, because recording the new error with code 0 replaces it; case 'u' puts it back.
    int kept = stmt->err.code;
    svSetError(stmt, stmt->session, 0, __LINE__, kSource, 0, 0, 0);
    stmt->err.text[0] = '\0';
    const LxToken* tok = ps->token;
    switch (kind) {
        case 'o':
            stmt->err.code = ERR_OUT_OF_MEMORY;
            break;
        case 'y':
            stmt->err.code = ERR_PARSER_STACK_OVERFLOW;
            break;
        case 'u':
            stmt->err.code = static_cast<std::int16_t>(kept);
            break;
        default:
            // Tested before the token's own error, so at the end of the text the statement is
            // reported as incomplete.
            if (ps->curToken == TK_ENDTEXT) {
                stmt->err.code = ERR_INCOMPLETE_STATEMENT;
            } else if (tok != nullptr && tok->error != 0) {
                // The scanner's code, values, line and file replace the ones just set, so the
                // record names the place where the scanner found the fault.
                SvErrorRecord& e = stmt->err;
                e.code = tok->error;
                e.line = tok->line;
                std::memcpy(e.values, tok->values, sizeof e.values);
                e.file = tok->file;
                std::memcpy(e.text, tok->text, sizeof e.text);
                e.text[sizeof e.text - 1] = '\0';
                ps->errorPos = tok->end;
            } else {
                stmt->err.code = ERR_SYNTAX_ERROR;
                if (tok != nullptr) appendTokenText(stmt, ps, tok);
            }
            break;
    }
    return 0;
}

// The code is stored first because lxSyntaxError picks it up as the kept one. The message starts
// with 'u', which selects that case and also bypasses the retry as an identifier.
void lxActionError(SCMD* stmt, int code) {
    stmt->err.code = static_cast<std::int16_t>(code);
    lxSyntaxError(stmt, "unmatch error");
}
