// The range check of a computed date, time or timestamp on its way into a
// column. The date functions answer a result they cannot form with the day
// or time one step beyond the valid range, so that the value fails where it
// is stored; a value program that an INSERT or an UPDATE computes for such a
// column ends in this check, since the storage engine that runs an UPDATE's
// program stores it by its value kind and a DATE is an INT there.
#pragma once
#include <cstdint>

#include "sql/ex/exfn.h"

// The check for a column of sdt: a one-argument function that answers its
// argument unchanged (NULL as NULL) when it lies in the column type's range
// and 5002 (ERR_DATA_CVT_OVERFLOW) when not, as the conversion of a number
// into such a column does. Null for any other SDT.
UtFunction exStoreCheckFunction(int sdt);

// The name a program's call of the check carries. A program names each call
// by its name and by the descriptor index of the process that compiled it;
// a stored program is rebound by the name (udfBindCalls), so the name holds
// in every process. It is lower case and in parentheses: no function named
// in SQL is spelled so. Null for an SDT without a check.
const char* exStoreCheckName(int sdt);
// The check's descriptor index for a call name (cut at its first blank):
// true with *index, false when the name is no check's or the table is full.
bool exStoreCheckNamed(const char* name, int length, std::int32_t* index);

// The index of the check's call descriptor (arguments and result of the
// column's value kind) in the process's descriptor table: 0 with *index;
// 6104 for an SDT without a check; 10105 when the table is full.
int exStoreCheckIndex(int sdt, std::int32_t* index);
