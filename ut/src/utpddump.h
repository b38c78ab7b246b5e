// Diagnostic printout of compiled predicates and of a table's check
// constraints. Blocks print to the standard error stream; the headings of a
// constraint set go through the trace output.
#pragma once
#include <cstdint>

#include "ut/src/utpdblk.h"

// The block's sections with every printed item indented by indent x 8
// blanks; returns the number of characters printed.
int utDumpPred(int indent, const PredBlock* block);

// Header, then (when the header could be printed) the sections; indent 0.
// Returns the header's result.
int utDumpPredAll(const PredBlock* block);

// 0, or 1 for no block or a block without its mark.
int utDumpPredHeader(const PredBlock* block, int indent);

// Keys, program, host descriptions and data area; characters printed.
int utDumpPredBody(const PredBlock* block, int indent);

// The table constraint and each column's constraints of a PredSet.
void utDumpPredSet(const void* predSet, int columnCount);

// Hex and text lines of length bytes.
void utDumpBytes(const void* bytes, int length);

// indent x 8 blanks, then the formatted text, to the standard error stream;
// returns the number of characters written.
int utDumpPrintf(int indent, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Four-character name of a TypeCode's kind ("INT ", "CHAR", ..., "NULL").
const char* utDumpKindName(std::uint16_t typeCode);
