// The operator table of compiled programs and the map from query-tree
// operator kinds to operator codes.
#include "ut/src/utpdblk.h"

// A row's index equals its code, so rows cannot be reordered. Texts are not unique: "+" is row 1
// with arity 2 and row 5 with arity 1, so only the code or the arity tells them apart.
const PredOpRow PredOpTable[PD_OP_COUNT] = {
    {"err", 0, 0},       {"+", 2, 1},        {"-", 2, 2},          {"*", 2, 3},
    {"/", 2, 4},         {"+", 1, 5},        {"-", 1, 6},          {"and", 2, 7},
    {"or", 2, 8},        {"not", 1, 9},      {"=", 2, 10},         {"<>", 2, 11},
    {"<", 2, 12},        {"<=", 2, 13},      {">", 2, 14},         {">=", 2, 15},
    {"escape", 2, 16},   {"like", 2, 17},    {"match", 2, 18},     {"case match", 2, 19},
    {"is null", 1, 20},  {"I2F", 1, 21},     {"F2I", 1, 22},       {"min", 4, 23},
    {"max", 4, 24},      {"avg", 4, 25},     {"sum", 4, 26},       {"count", 4, 27},
    {"in", 2, 28},       {"abs", 1, 29},     {"current", 0, 30},   {"agg", 2, 31},
    {"any", 0, 32},      {"all", 0, 33},     {"exists", 1, 34},    {"UDFB", 5, 35},
    {"UDFE", 5, 36},
};

// Kind 62 reads map[2], PDOP_EQ, and kind 90 reads map[23], PDOP_NOT. utPredGenOps puts the result
// into a word without testing for -1, so a kind that qtIsBinOp or qtIsUnOp accepts needs an entry
// here.
int utPredOpMap(int qtKind) {
    // Indexed by kind - 60 for 60-82 and kind - 90 + 23 for 90-98.
    static const signed char map[32] = {
        PDOP_LT,  PDOP_LE,  PDOP_EQ,     PDOP_NE,       PDOP_GE,    PDOP_GT,  PDOP_LIKE,  PDOP_OR,
        PDOP_AND, PDOP_ADD, PDOP_SUB,    PDOP_MUL,      PDOP_DIV,   PDOP_MATCH, PDOP_CASEMATCH,
        PDOP_MIN, PDOP_MAX, PDOP_AVG,    PDOP_COUNT,    PDOP_IN,    PDOP_SUM, PDOP_ESCAPE, PDOP_AGG,
        PDOP_NOT, PDOP_NEG, PDOP_PLUS,   PDOP_ABS,      PDOP_ISNULL, PDOP_CURRENT, PDOP_ANY, PDOP_ALL,
        PDOP_EXISTS,
    };
    if (qtKind >= 60 && qtKind <= 82) return map[qtKind - 60];
    if (qtKind >= 90 && qtKind <= 98) return map[qtKind - 90 + 23];
    return -1;
}
