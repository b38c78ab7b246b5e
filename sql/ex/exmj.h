// Merge join execution: both inputs arrive sorted on their merge columns;
// the node walks them forward together, pairs every left row with every
// right row of an equal key, replays a group of equal right rows for each
// further left row of that key, and tests the residual condition on each
// pair. EX_MOJ also yields every left row without a passing right row, the
// right columns NULL. exCompareValues orders two typed values.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exOpenMJ(SCMD* stmt, ex_t* node);
int exFetchMJ(SCMD* stmt, ex_t* node);
int exOpenMOJ(SCMD* stmt, ex_t* node);
int exFetchMOJ(SCMD* stmt, ex_t* node);
int exCloseMJ(SCMD* stmt, ex_t* node);

// Compare results besides 1 (left greater), -1 and 0.
constexpr std::int16_t EX_CMP_BOTH_NULL = -2;
constexpr std::int16_t EX_CMP_LEFT_NULL = -3;
constexpr std::int16_t EX_CMP_RIGHT_NULL = -4;
// TypeCodes give kind and length; 0 or 6104 for a pair of kinds that do
// not compare.
int exCompareValues(std::uint16_t leftType, std::uint16_t rightType, const unsigned char* left, const unsigned char* right,
                    std::int16_t* result);

void exInstallMergeJoins();
