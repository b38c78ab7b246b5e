// A test seam of the table and view executors: called after each catalog
// step of DROP VIEW and after CREATE TABLE's rows, it may answer an error
// that fails the statement there, so that tests can show the statement
// leaving the catalog as it was. Without one installed every step goes on.
#pragma once

constexpr int EX_DDL_STEP_CREATED = 1;       // CREATE TABLE: every row written
constexpr int EX_DDL_STEP_DROP_VIEW = 100;   // DROP VIEW: + the step's number from 0

using ExDdlFaultFn = int (*)(int step);
ExDdlFaultFn exSetDdlFault(ExDdlFaultFn fn);
