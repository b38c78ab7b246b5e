// The condition test of the SQL engine: runs a compiled condition with the
// shared evaluator in mode 1 and tells whether it holds. A result holds only
// when it is the INT of a comparison or logical operator (kind exactly INT)
// and not 0; NULL and every other result do not hold.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "ut/src/utpdblk.h"

// ctx2 .. ctx5 and mode as the evaluator takes them (excallbk.h): the nodes
// pass (0, 1, sources, 0, 0), the row-constraint check the row image it
// tests. *flag := 1 when the condition holds, else 0. The evaluator's code.
int exTestCondition(const PredBlock* program, SCMD* stmt, void* ctx2, std::int32_t mode, void* ctx3, void* ctx4,
                    void* ctx5, std::int16_t* flag);
