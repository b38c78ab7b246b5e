#include "sql/lx/lxtokens.h"

// Indexed by the scanner's token kind.
const LxTokenMapRow LxTokenMap[LX_TOKEN_MAP_ROWS] = {
    {TK_ENDTEXT, LXT_PUNCT},       // 0 end of text
    {TK_BAD_CHAR, LXT_PUNCT},      // 1 other character
    {TK_COLON, LXT_PUNCT},         // 2 :
    {TK_COMMA, LXT_PUNCT},         // 3 ,
    {TK_DOT, LXT_PUNCT},           // 4 .
    {TK_EQ, LXT_BINARY},           // 5 =
    {TK_GE, LXT_BINARY},           // 6 >=
    {TK_GT, LXT_BINARY},           // 7 >
    {TK_LE, LXT_BINARY},           // 8 <=
    {TK_LT, LXT_BINARY},           // 9 <
    {TK_LPAREN, LXT_PUNCT},        // 10 (
    {TK_MINUS, LXT_BINARY},        // 11 -
    {TK_NE, LXT_BINARY},           // 12 <> or !=
    {TK_EXCLAIM, LXT_UNARY},       // 13 !
    {TK_PERCENT, LXT_PUNCT},       // 14 %
    {TK_PLUS, LXT_BINARY},         // 15 +
    {TK_PARAM, LXT_UNARY},         // 16 ?
    {TK_RPAREN, LXT_PUNCT},        // 17 )
    {TK_SEMI, LXT_PUNCT},          // 18 ;
    {TK_SLASH, LXT_BINARY},        // 19 /
    {TK_STAR, LXT_BINARY},         // 20 *
    {TK_IDENT, LXT_NAME},          // 21 identifier
    {TK_HEX_LIT, LXT_HEX},         // 22 hexadecimal literal
    {TK_DATE_LIT, LXT_DATE},       // 23 date literal
    {TK_DEC_NUM, LXT_DECIMAL},     // 24 decimal number
    {TK_INT_NUM, LXT_INTEGER},     // 25 integer
    {TK_STRING_LIT, LXT_STRING},   // 26 string
    {TK_QUOTED_ID, LXT_NAME},      // 27 quoted identifier
    {TK_FLOAT_NUM, LXT_FLOAT},     // 28 floating-point number
    {TK_TIME_LIT, LXT_TIME},       // 29 time literal
    {TK_TS_LIT, LXT_TIMESTAMP},    // 30 timestamp literal
};
