// Counting the subqueries of a condition: the code generator sizes the
// subquery trees of a condition by it, and the optimizer's factor analysis
// and transform count a factor's or a HAVING's subqueries with it.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"

// Adds to *count the q_SUBQ nodes of the expression, reached through the
// arguments of function calls, both operands of binary operators and the
// operand of unary ones; it does not look inside a subquery, a constant, a
// column or any other kind. A null expression adds nothing. The count stops
// at its largest value.
void cgCountSubq(const qn_t* expr, std::int16_t* count);
