// Parser and typing of predicate text. The text is untrusted: every token
// is bounded by the text's end, literals by the 128 value bytes of a
// constant node, and the tree by a node count and a nesting depth, so any
// text gives a tree or a code.
#include "ut/src/utpdtext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Turns predicate text into a query tree by recursive descent with one token of lookahead, then
// gives columns the type of what they are compared with. readToken cuts out a token and classify
// names it; expression, comparison, arithmetic and primary call each other downwards, and leaf
// makes the node for a column or literal. They share the PredParser state: the current token, the
// node and depth counters and the pool that owns the nodes. utPredParse has to succeed before
// utPredTextTypes is given the tree.
enum Tok : int {
    T_GRT = 0, T_GEQ = 1, T_EQL = 2, T_NEQ = 3, T_LEQ = 4, T_LES = 5,
    T_ADD = 6, T_SUB = 7, T_MUL = 8, T_DIV = 9,
    T_IN = 10, T_AND = 11, T_OR = 12, T_LIKE = 13, T_ESCAPE = 14,
    T_LPAR = 15, T_RPAR = 16, T_LBRK = 17, T_RBRK = 18,
    T_COL = 19, T_INT = 20, T_FLT = 21, T_DEC = 22, T_STR = 23, T_HEX = 24, T_TID = 25,
    T_WORD = 26, T_END = 27,
};

// Indexed by the first fifteen token codes, so it must keep the order of the enum and of the
// operator table in classify.
const std::int16_t tokKind[15] = {q_GRT, q_GEQ, q_EQL, q_NEQ, q_LEQ, q_LES, q_ADD, q_SUB,
                                  q_MUL, q_DIV, q_IN,  q_AND, q_OR,  q_LIKE, q_ESCAPE};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSingle(char c) { return c == '(' || c == ')' || c == '[' || c == ']'; }

// Length and case must both match, so "in" is not the operator IN.
bool tokIs(const PredParser* ps, const char* word) {
    const int n = static_cast<int>(std::strlen(word));
    return ps->tokLen == n && std::memcmp(ps->tok, word, static_cast<std::size_t>(n)) == 0;
}

// Works on a whole word, because only blanks, brackets, parentheses and quotes separate tokens:
// "#1 == 5" is three tokens, but "#1==5" is one word that fits no form and ends as a syntax error.
// Operators are tried first, so a lone "-" is the operator while "-5" goes on to the number test.
int classify(PredParser* ps) {
    static const char* const ops[15] = {">", ">=", "==", "!=", "<=", "<", "+", "-",
                                        "*", "/", "IN", "&&", "||", "LIKE", "ESCAPE"};
    for (int i = 0; i < 15; ++i)
        if (tokIs(ps, ops[i])) return i;
    const char* t = ps->tok;
    const int n = ps->tokLen;
    if (n == 1 && isSingle(t[0])) return t[0] == '(' ? T_LPAR : t[0] == ')' ? T_RPAR : t[0] == '[' ? T_LBRK : T_RBRK;
    if (t[0] == '#') {
        if (n < 2) return T_WORD;
        for (int i = 1; i < n; ++i)
            if (!isDigit(t[i])) return T_WORD;
        return T_COL;
    }
    // The prefixed forms must be tested before the numbers, which also start with a digit;
    // otherwise 0x1E would pass for a float because of its E.
    if (n >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return T_HEX;
    if (n >= 2 && t[0] == '0' && (t[1] == 't' || t[1] == 'T')) return T_TID;
    if (isDigit(t[0]) || (t[0] == '-' && n > 1 && isDigit(t[1]))) {
        bool dec = false, flt = false;
        for (int i = 0; i < n; ++i) {
            if (t[i] == 'd' || t[i] == 'D') dec = true;
            if (t[i] == '.' || t[i] == 'e' || t[i] == 'E') flt = true;
        }
        // The d outranks point and exponent, so 1.5d is a decimal, 1.5 a float and 15 an integer.
        // Whether the rest of the word is well formed is left to leaf.
        return dec ? T_DEC : flt ? T_FLT : T_INT;
    }
    return T_WORD;
}

// Reads the next token into the state; 8322 for a string without its end.
int readToken(PredParser* ps) {
    while (ps->pos < ps->end && isBlank(*ps->pos)) ++ps->pos;
    ps->consumed = 0;
    if (ps->pos >= ps->end) {
        ps->code = T_END;
        ps->tok = ps->pos;
        ps->tokLen = 0;
        return 0;
    }
    const char* s = ps->pos;
    const long left = ps->end - s;
    if (*s == '\'') {
        long close;
        // A closing quote is looked for at two fixed places, 18 and then 8 characters after the
        // opening one, before the nearest quote is taken. This lets a value of such a width
        // contain quotes: 'O'Brien ' has its last quote at offset 9 and is read as eight
        // characters.
        if (left >= 20 && s[19] == '\'') close = 19;
        else if (left >= 10 && s[9] == '\'') close = 9;
        else {
            const void* q = std::memchr(s + 1, '\'', static_cast<std::size_t>(left - 1));
            if (!q) return ERR_PD_SYNTAX_ERROR;
            close = static_cast<const char*>(q) - s;
        }
        ps->tok = s;
        // The token keeps both quotes; leaf takes them off again.
        ps->tokLen = static_cast<int>(close + 1);
        ps->pos = s + close + 1;
        ps->code = T_STR;
        return 0;
    }
    if (isSingle(*s)) {
        ps->tok = s;
        ps->tokLen = 1;
        ps->pos = s + 1;
    } else {
        // The first character is neither blank, bracket nor quote at this point, so the word has
        // at least one character and the parser moves on.
        const char* e = s;
        while (e < ps->end && !isBlank(*e) && !isSingle(*e) && *e != '\'') ++e;
        ps->tok = s;
        ps->tokLen = static_cast<int>(e - s);
        ps->pos = e;
    }
    ps->code = classify(ps);
    return 0;
}

// Reads a token only if the last one was consumed, so repeated calls give the same one. An error
// comes back negated to keep it apart from the token codes, which start at 0; callers turn the
// sign round again.
int peek(PredParser* ps) {
    if (ps->consumed) {
        int rc = readToken(ps);
        if (rc) return -rc;
    }
    return ps->code;
}

// Only marks the token as used. Its text stays in the state until the next peek.
void consume(PredParser* ps) { ps->consumed = 1; }

template <class T>
int newNode(PredParser* ps, std::int16_t kind, T** out) {
    // Counts the nodes of the whole parse, which also limits how deep a long row of operators can
    // make the tree.
    if (++ps->nodes > PD_TEXT_MAX_NODES) return ERR_EXPR_TOO_LONG;
    void* p = nullptr;
    int rc = utPoolAlloc(ps->pool, &p, sizeof(T), 1);
    if (rc) return rc;
    *out = static_cast<T*>(p);
    (*out)->nTyp = kind;
    return 0;
}

// The left operand is passed by value, so out may be the variable it came from. The parser uses
// this to put a new node on top of the tree built so far.
int opNode(PredParser* ps, std::int16_t kind, qn_t* l, qn_t* r, qn_t** out) {
    qnOp* n = nullptr;
    int rc = newNode(ps, kind, &n);
    if (rc) return rc;
    n->left = l;
    n->right = r;
    *out = n;
    return 0;
}

int hexValue(char c) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - '0';  // outside 0-15 for anything but a digit
}

// A leaf node for the current token (codes 19-25).
int leaf(PredParser* ps, qn_t** out) {
    const char* t = ps->tok;
    const int n = ps->tokLen;
    const int code = ps->code;
    if (code == T_COL) {
        long col = 0;
        for (int i = 1; i < n; ++i) {
            col = col * 10 + (t[i] - '0');
            // Tested after each digit, so a long row of digits is refused before the number can
            // overflow.
            if (col > PD_WORD_VALUE) return ERR_PD_SYNTAX_ERROR;
        }
        qnSc* sc = nullptr;
        int rc = newNode(ps, q_SC, &sc);
        if (rc) return rc;
        sc->source = static_cast<std::uint16_t>(-1);
        sc->column = static_cast<std::uint16_t>(col);
        *out = sc;
        return 0;
    }
    qnConst* c = nullptr;
    int rc = newNode(ps, q_CONST, &c);
    if (rc) return rc;
    *out = c;
    char buf[64];
    if (code == T_INT || code == T_FLT || code == T_DEC) {
        if (n >= static_cast<int>(sizeof buf)) return ERR_PD_SYNTAX_ERROR;
        std::memcpy(buf, t, static_cast<std::size_t>(n));
        // The token is not zero-terminated in the text, and strtoll and strtod need an end. Number
        // words are limited to 63 characters by the buffer.
        buf[n] = '\0';
    }
    switch (code) {
    case T_INT: {
        char* e = nullptr;
        errno = 0;
        long long v = std::strtoll(buf, &e, 10);
        // Refuses leftover characters, as in 3-1, which is read as a single word, and values
        // outside 32 bits: 2147483647 passes, 2147483648 does not. errno is cleared beforehand
        // because strtoll leaves it alone on success.
        if (*e || errno || v < INT32_MIN || v > INT32_MAX) return ERR_PD_SYNTAX_ERROR;
        std::int32_t i = static_cast<std::int32_t>(v);
        c->tl.type = SDT_INT;
        c->tl.len = 4;
        std::memcpy(c->value, &i, 4);
        return 0;
    }
    case T_FLT: {
        char* e = nullptr;
        double d = std::strtod(buf, &e);
        if (*e) return ERR_PD_SYNTAX_ERROR;
        c->tl.type = SDT_FLT;
        c->tl.len = 8;
        std::memcpy(c->value, &d, 8);
        return 0;
    }
    case T_DEC: {
        // Digits with an optional sign and point, ended by the d or D.
        char digits[32];
        // frac is -1 until a point is seen and then counts the digits after it. 12.50d gives the
        // digits 1250 with nd = 4 and frac = 2, so precision 4 and scale 2. A second point finds
        // frac at 0 or more and is refused.
        int nd = 0, frac = -1;
        bool neg = false;
        for (int i = 0; i < n; ++i) {
            const char ch = buf[i];
            if (i == 0 && ch == '-') neg = true;
            else if (isDigit(ch)) {
                // Leading zeros count towards the precision too.
                if (nd >= DEC_MAX_PRECISION) return ERR_PD_SYNTAX_ERROR;
                digits[nd++] = ch;
                if (frac >= 0) ++frac;
            } else if (ch == '.' && frac < 0) frac = 0;
            else if ((ch == 'd' || ch == 'D') && i == n - 1) break;
            else return ERR_PD_SYNTAX_ERROR;
        }
        if (nd == 0) return ERR_PD_SYNTAX_ERROR;
        if (frac < 0) frac = 0;
        char txt[40];
        int tl = 0;
        if (neg) txt[tl++] = '-';
        std::memcpy(txt + tl, digits, static_cast<std::size_t>(nd));
        tl += nd;
        PackedDecimal pd{};
        // The text passed on has a sign and digits but no point; the scale argument carries its
        // place.
        if (utStrToDec(txt, tl, static_cast<std::uint8_t>(frac), &pd, static_cast<std::uint8_t>(nd),
                       static_cast<std::uint8_t>(frac)) > 0)
            return ERR_PD_SYNTAX_ERROR;
        c->tl.type = SDT_DEC;
        c->tl.len = 12;
        c->tl.prec = static_cast<std::int16_t>(nd);
        c->tl.scale = static_cast<std::int16_t>(frac);
        std::memcpy(c->value, &pd, sizeof pd);
        return 0;
    }
    case T_STR: {
        // Two adjacent quotes give a value of length 0, which is accepted.
        const int len = n - 2;  // between the quotes
        if (len > QT_CONST_INLINE) return ERR_DATA_TOO_LONG;
        c->tl.type = SDT_CHR;
        c->tl.len = static_cast<std::int16_t>(len);
        std::memcpy(c->value, t + 1, static_cast<std::size_t>(len));
        return 0;
    }
    case T_HEX: case T_TID: {
        int nb = 0;
        // Starts after the two prefix characters and packs two digits to a byte, high half first:
        // 0x1F2A becomes the bytes 1F and 2A.
        for (int i = 2; i + 1 < n; i += 2) {
            const int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
            if (hi < 0 || hi > 15 || lo < 0 || lo > 15) break;
            if (nb >= QT_CONST_INLINE) return ERR_DATA_TOO_LONG;
            c->value[nb++] = static_cast<unsigned char>(hi << 4 | lo);
        }
        // A TID has to come out as 8 bytes, which takes sixteen hex digits after the 0t.
        if (code == T_TID && nb != 8) return ERR_PD_SYNTAX_ERROR;
        c->tl.type = code == T_TID ? SDT_TID : SDT_BIN;
        c->tl.len = static_cast<std::int16_t>(nb);
        return 0;
    }
    default:
        return ERR_PD_INVALID_QTNODE;
    }
}

// Declared ahead because primary calls it for the content of parentheses, which closes the circle
// of the grammar.
int expression(PredParser* ps, qn_t** out);

int primary(PredParser* ps, qn_t** out) {
    const int t = peek(ps);
    if (t < 0) return -t;
    if (t == T_LPAR) {
        consume(ps);
        // Counts the parentheses open at the same time, not their total, and so limits the
        // recursion through expression.
        if (++ps->depth > PD_TEXT_MAX_DEPTH) return ERR_EXPR_TOO_LONG;
        int rc = expression(ps, out);
        --ps->depth;
        if (rc) return rc;
        const int r = peek(ps);
        if (r < 0) return -r;
        if (r != T_RPAR) return ERR_PD_SYNTAX_ERROR;
        consume(ps);
        return 0;
    }
    // Relies on the literal codes lying side by side in the enum, from T_COL to T_TID.
    if (t >= T_COL && t <= T_TID) {
        int rc = leaf(ps, out);
        consume(ps);
        return rc;
    }
    return ERR_PD_SYNTAX_ERROR;
}

// All four operators have the same rank and group from the left: 1 + 2 * 3 is read as (1 + 2) * 3.
// Parentheses are needed for any other order.
int arithmetic(PredParser* ps, qn_t** out) {
    int rc = primary(ps, out);
    if (rc) return rc;
    for (;;) {
        const int t = peek(ps);
        if (t < 0) return -t;
        // A word of no known form is an error at once. Other tokens that are not arithmetic are
        // left unread for the caller.
        if (t == T_WORD) return ERR_PD_SYNTAX_ERROR;
        if (t < T_ADD || t > T_DIV) return 0;
        consume(ps);
        qn_t* r = nullptr;
        if ((rc = primary(ps, &r))) return rc;
        if ((rc = opNode(ps, tokKind[t], *out, r, out))) return rc;
    }
}

// A range is two values in square brackets with only a blank between them, such as [1 5]; both
// ends are required.
int element(PredParser* ps, qn_t** out) {
    const int t = peek(ps);
    if (t < 0) return -t;
    if (t != T_LBRK) return primary(ps, out);
    consume(ps);
    qn_t *lo = nullptr, *hi = nullptr;
    int rc = primary(ps, &lo);
    if (!rc) rc = primary(ps, &hi);
    if (rc) return rc;
    const int r = peek(ps);
    if (r < 0) return -r;
    if (r != T_RBRK) return ERR_PD_SYNTAX_ERROR;
    consume(ps);
    qnRange* range = nullptr;
    if ((rc = newNode(ps, q_RANGE, &range))) return rc;
    range->low = lo;
    range->high = hi;
    *out = range;
    return 0;
}

// Takes at most one comparison. In #1 < 5 < 9 the second operator is left over, and utPredParse
// then refuses the text.
int comparison(PredParser* ps, qn_t** out) {
    int rc = arithmetic(ps, out);
    if (rc) return rc;
    const int t = peek(ps);
    if (t < 0) return -t;
    if (t >= T_GRT && t <= T_LES) {
        consume(ps);
        qn_t* r = nullptr;
        if ((rc = arithmetic(ps, &r))) return rc;
        return opNode(ps, tokKind[t], *out, r, out);
    }
    if (t == T_LIKE) {
        consume(ps);
        qn_t* pat = nullptr;
        if ((rc = primary(ps, &pat))) return rc;
        if ((rc = opNode(ps, q_LIKE, *out, pat, out))) return rc;
        const int e = peek(ps);
        if (e < 0) return -e;
        if (e == T_ESCAPE) {
            consume(ps);
            qn_t* esc = nullptr;
            if ((rc = primary(ps, &esc))) return rc;
            // ESCAPE becomes a node above the LIKE node, with the LIKE as its left operand.
            return opNode(ps, q_ESCAPE, *out, esc, out);
        }
        return 0;
    }
    if (t == T_IN) {
        consume(ps);
        const int l = peek(ps);
        if (l < 0) return -l;
        if (l != T_LPAR) return ERR_PD_SYNTAX_ERROR;
        consume(ps);
        qnList* list = nullptr;
        if ((rc = newNode(ps, q_LIST, &list))) return rc;
        void* arr = nullptr;
        // The array is reserved at full size because the number of elements is unknown until the
        // closing parenthesis.
        if ((rc = utPoolAlloc(ps->pool, &arr, sizeof(qn_t*) * PD_TEXT_MAX_LIST, 1))) return rc;
        list->items = static_cast<qn_t**>(arr);
        for (;;) {
            const int e = peek(ps);
            if (e < 0) return -e;
            // Elements follow each other without commas, as in IN (1 2 [5 9]). The first token
            // that cannot start an element ends the list and must be the closing parenthesis.
            if (e != T_LBRK && e != T_LPAR && !(e >= T_COL && e <= T_TID)) break;
            if (list->count >= PD_TEXT_MAX_LIST) return ERR_PD_SYNTAX_ERROR;
            if ((rc = element(ps, &list->items[list->count]))) return rc;
            ++list->count;
        }
        const int r = peek(ps);
        if (r < 0) return -r;
        // An empty list is refused here, so a list made by this parser has at least one element.
        if (r != T_RPAR || list->count == 0) return ERR_PD_SYNTAX_ERROR;
        consume(ps);
        return opNode(ps, q_IN, *out, list, out);
    }
    return 0;
}

// AND and OR have the same rank and group from the left: a || b && c is read as (a || b) && c. The
// tree leans to the left, the shape in which the index choice collects its terms.
int expression(PredParser* ps, qn_t** out) {
    int rc = comparison(ps, out);
    if (rc) return rc;
    for (;;) {
        const int t = peek(ps);
        if (t < 0) return -t;
        if (t != T_AND && t != T_OR) return 0;
        consume(ps);
        qn_t* r = nullptr;
        if ((rc = comparison(ps, &r))) return rc;
        if ((rc = opNode(ps, tokKind[t], *out, r, out))) return rc;
    }
}

bool isColumn(const qn_t* n) { return n && n->nTyp == q_SC; }

// Copies type and length only; precision and scale of a decimal are not carried over.
void takeType(qn_t* col, const qn_t* from) {
    auto* s = static_cast<qnSc*>(col);
    auto* e = static_cast<const qnExpr*>(from);
    s->tl.type = e->tl.type;
    s->tl.len = e->tl.len;
}

// Works from the leaves up and gives a type to a column that stands directly beside a constant or
// a list. A column compared with another column gets none here.
void typeTree(qn_t* n) {
    if (!n || !qtIsBinOp(n->nTyp)) return;
    auto* op = static_cast<qnOp*>(n);
    typeTree(op->left);
    typeTree(op->right);
    qn_t* l = op->left;
    qn_t* r = op->right;
    if (!l || !r) return;
    if (isColumn(l) && r->nTyp == q_CONST) takeType(l, r);
    else if (isColumn(r) && l->nTyp == q_CONST) takeType(r, l);
    else if (isColumn(l) && (r->nTyp == q_LIST || r->nTyp == q_VALLIST)) {
        auto* list = static_cast<qnList*>(r);
        if (list->count < 1 || !list->items[0]) return;
        const qn_t* first = list->items[0];
        // A range lends its lower end to set the type.
        if (first->nTyp == q_RANGE) first = static_cast<const qnRange*>(first)->low;
        if (!first || (first->nTyp != q_CONST && first->nTyp != q_PARM)) return;
        takeType(l, first);
        // Key values are cut to the column's length: the longest text of the
        // list sets it, so that no element is cut and found in the wrong range.
        auto* col = static_cast<qnSc*>(l);
        for (int i = 0; i < list->count; ++i) {
            const qn_t* e = list->items[i];
            const qn_t* ends[2] = {e, nullptr};
            if (e && e->nTyp == q_RANGE) {
                ends[0] = static_cast<const qnRange*>(e)->low;
                ends[1] = static_cast<const qnRange*>(e)->high;
            }
            for (const qn_t* x : ends) {
                if (!x || x->nTyp != q_CONST) continue;
                auto* c = static_cast<const qnConst*>(x);
                // For #1 IN ('ab' 'abcd') the column takes length 2 from the first element and is
                // then raised to 4. Elements of another type do not count.
                if (c->tl.type == col->tl.type && c->tl.len > col->tl.len) col->tl.len = c->tl.len;
            }
        }
    }
}

}  // namespace

// The caller sets the text limits and the pool, and starts the counters at zero. Setting consumed
// makes the first peek fetch a token instead of using the empty state.
int utPredParse(PredParser* ps, qn_t** tree) {
    *tree = nullptr;
    ps->consumed = 1;
    int rc = expression(ps, tree);
    if (rc) return rc;
    const int t = peek(ps);
    if (t < 0) return -t;
    // Leftover text, such as a surplus closing parenthesis, makes the whole predicate invalid.
    return t == T_END ? 0 : ERR_PD_SYNTAX_ERROR;
}

int utPredTextTypes(qn_t* tree, std::int16_t* kind) {
    // The parser bounds the tree's size, and with it this recursion.
    typeTree(tree);
    *kind = -1;
    if (tree && qtIsBinOp(tree->nTyp)) {
        const qn_t* l = static_cast<qnOp*>(tree)->left;
        // The kind is known only when the top operator has a column directly on its left, as in #1
        // == 5; for an AND of comparisons it stays -1.
        if (isColumn(l)) *kind = static_cast<const qnSc*>(l)->tl.type;
    }
    return 0;
}

// The tree needs no freeing of its own, since its nodes belong to the pool. The head is cleared so
// that the pool keeps no pointer to released memory.
int utPredTextFree(Pool* pool, qn_t*) {
    utPoolFree(pool->head);
    pool->head = nullptr;
    return 0;
}

// Writes a literal of fixed width: a quote, the name padded with blanks to QT_NAME_LEN, a quote
// and a zero, which is why the buffer needs QT_NAME_LEN + 3 bytes. An empty name gives blanks
// only.
int utPredQuoteName(const char* name, int len, char* out, int outSize) {
    if (!out || outSize < QT_NAME_LEN + 3 || len < 0 || len > QT_NAME_LEN || (len > 0 && !name))
        return ERR_PD_SYNTAX_ERROR;
    // Predicate text is measured with strlen, so a zero byte inside a name would cut the text off
    // there.
    if (len > 0 && std::memchr(name, '\0', static_cast<std::size_t>(len))) return ERR_PD_SYNTAX_ERROR;
    out[0] = '\'';
    std::memset(out + 1, ' ', QT_NAME_LEN);
    if (len > 0) std::memcpy(out + 1, name, static_cast<std::size_t>(len));
    out[QT_NAME_LEN + 1] = '\'';
    out[QT_NAME_LEN + 2] = '\0';
    return 0;
}
