// Type checking of a bound query: every operator gets its result type, every
// operand pair is checked against one compatibility matrix, character
// constants met by a DATE, TIME or TIMESTAMP are converted once while the
// statement is bound, and a statement parameter takes the type of what it
// meets. The same matrix decides which values may be assigned to which
// columns and passed to which function parameters.
//
// Errors are recorded in the statement's error record and raised, except
// where a function returns its code for the caller to raise.
#pragma once
#include <cstdint>

#include "sql/bi/biscope.h"

// The binder's type code of a parameter whose type is not known yet.
constexpr std::int16_t BI_TYPE_UNKNOWN = 17;
constexpr int BI_TYPE_CODES = 18;

// A VARCHAR parameter of no length is described with this length.
constexpr std::int16_t BI_PARM_VARCHAR_LEN = 3996;

// Compatibility classes of an operand pair (first operand or column, second
// operand or value).
enum BiTypeClass : std::uint8_t {
    BI_TC_NONE = 0,           // incompatible
    BI_TC_SAME = 1,           // compatible as they are
    BI_TC_TO_SECOND = 2,      // the first converts to the second's type
    BI_TC_TO_FIRST = 3,       // the second converts to the first's type
    BI_TC_BIN_CHR = 4,        // BINARY with a character type
    BI_TC_CHR_BIN = 5,        // a character type with BINARY
    BI_TC_DATE_CHR = 6,       // DATE with a character constant
    BI_TC_CHR_DATE = 7,
    BI_TC_TIME_CHR = 8,       // TIME with a character constant
    BI_TC_CHR_TIME = 9,
    BI_TC_TS_CHR = 10,        // TIMESTAMP with a character constant
    BI_TC_CHR_TS = 11,
    BI_TC_PARM_FIRST = 16,    // the first is an untyped parameter
    BI_TC_PARM_SECOND = 17,   // the second is
    BI_TC_PARM_BOTH = 18,     // both are
};

// Checking classes of the operator kinds.
enum BiOpClass : std::uint8_t {
    BI_OC_NONE = 0,
    BI_OC_INTEGER = 1,        // COUNT, ANY, ALL: an INTEGER, operands unchecked
    BI_OC_ARITH = 2,
    BI_OC_COMPARE = 3,
    BI_OC_LIKE = 4,
    BI_OC_MATCH = 5,
    BI_OC_ESCAPE = 6,
    BI_OC_LOGIC = 7,
    BI_OC_MINMAX = 8,
    BI_OC_AVGSUM = 9,
    BI_OC_AGG = 10,
};

// Type traits; a code outside 0-17 has none.
bool biTypeArithmetic(int type);
bool biTypeOrdered(int type);
bool biTypeString(int type);
bool biTypeLong(int type);

// The matrix class of (type1, type2); 0 for a code outside 0-17.
int biTypeClass(int type1, int type2);
// The checking class of an operator kind; 0 for any kind outside 60-99.
int biOperatorClass(int kind);

// 1 when the first operand wins (class 3, or class 1 with the second
// shorter), 0 when the second does (class 2, or class 1 with the second at
// least as long), -1 otherwise.
int widerOperand(int type1, int len1, int type2, int len2);

// 0 when the class is 1 to 5, else 6150: may a value of type2 be assigned to
// a column of type1.
int biCheckTypeCompat(int type1, int type2);
// 6150 when the class is 0, else 0.
int typeCompatNonZero(int type1, int type2);
// typeCompatNonZero of two expression nodes' types (6104 when one has none).
int typeCheckPair(const qn_t* node1, const qn_t* node2);

// The node that stands for an operand's value, and its type: a parameter is
// of the unknown type; an outer reference the node it holds; a subquery,
// projection, grouping, DISTINCT or UNION its (first) select-list column. A
// subquery's list of more than one column is 6112 (with the session's system
// bit it is cut to the first column and 81 is kept as the warning).
struct BiOperand {
    qn_t* node;
    TypeDesc tl;
};
BiOperand operandType(BiBind* b, qn_t* operand);

// Sets the operator's type description from its operands; may convert
// constants and type parameters.
void checkBinaryOperator(BiBind* b, qnOp* op, qn_t* left, qn_t* right);
void checkUnaryOperator(BiBind* b, qnUnary* op, qn_t* operand);
// After a check: nullable, INTEGER length 4, FLOAT 8, DECIMAL 11 with
// precision 17.
void setOperatorResultShape(qnExpr* op);

// Gives the parameters of an expression the type: a parameter's descriptor
// and node; an operator's operands, then the operator; a query's first
// select-list column.
void typeParameters(BiBind* b, qn_t* expr, int type, int len, int prec, int scale);

// Converts the character constant of an operand pair of class m (4 to 11).
void convertConstant(BiBind* b, int m, qn_t* left, qn_t* right, int ltype, int rtype);

// The keys of a grouping or sort (6169) or the bound output columns of a
// union's first member (6190) must be of ordered types; 0 when they are.
int checkOrderedTypes(BiBind* b, const qn_t* node);
