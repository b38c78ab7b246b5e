// What the cursor calls share inside the library: the release of a
// cursor, the row buffer's size, the texts of numbers and the one
// transfer buffer of file copies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dbutil/include/qvut.h"

// Offsets of the fixed texts at the head of a row buffer, and where the
// row's own texts begin.
constexpr int ROW_TEXT_EMPTY = 0;    // ""
constexpr int ROW_TEXT_LONG = 1;     // "<B>:"
constexpr int ROW_TEXT_NULL = 6;     // "<BLOB>:NULL"
constexpr int ROW_TEXT_START = 18;

// Releases the cursor and everything it holds. Every step runs even after
// one has failed, so that nothing leaks and autocommit comes back on; the
// first failing step's result is returned (its diagnostic kept in the
// last-error record), else the last step's.
RETCODE FreeCursor(SqlCursor* cursor);

// Whether an SQL type is a long column (LONG VARCHAR, LONG VARBINARY, FILE).
bool IsLongType(SWORD sqlType);
// The precision a column's text slot is sized and fetched by: a long
// column's negative precision other than -4 counts as -1, another column's
// as 0.
std::int64_t SlotPrecision(const ColumnInfo& column);
// The display width of a column's text.
std::int64_t DisplayWidth(const ColumnInfo& column);
// 18 and (display width + 2) for each column: the bytes of the row buffer.
std::int64_t GetRowBufferSize(const SqlCursor& cursor);
// Cuts trailing blanks in place, keeping at least the first character.
void TrimTrailingBlanks(char* text);
// value as printf's "%<width>.<precision>e" would print it, but with at
// least three exponent digits (1.5 -> 1.500000e+000). out holds size bytes.
void FormatExponent(double value, int width, int precision, char* out, std::size_t size);

// One block for the process (the calls run on one thread), shared by the
// file transfers of parameters and long columns.
constexpr int TRANSFER_BUFFER_SIZE = 4096;
extern unsigned char TransferBuffer[TRANSFER_BUFFER_SIZE];
