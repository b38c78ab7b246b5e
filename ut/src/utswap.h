// Byte-order conversion of message segments between peers whose byte orders
// differ. Each routine converts one segment in place and is handed to the
// message layer as a UtSwapFn together with the segment's length; it touches
// nothing outside those length bytes.
//
// Results: 0 or the count named below on success. A segment that cannot be
// converted is left exactly as it was and answered with a negative code:
//   -ERR_NET_UNDERFLOW (-21526): the segment is shorter than its fixed head, or
//       a count, a directory or an end offset reaches past its end;
//   -ERR_NET_INV_RB (-21527): the segment is malformed (negative count, unknown
//       block kind, end offsets running backwards or into the directory, a
//       numeric value whose length does not fit its kind).
// Routines for received segments read counts and directories after swapping
// them; utSwapRow, for a segment about to be sent, reads them before.
#pragma once

using UtSwapFn = int (*)(void* segment, int length);

// Reverse the first 2, 4 or 8 bytes of the segment (16-bit words; 32-bit words
// and floats; doubles).
int utSwap2(void* field, int length);
int utSwap4(void* field, int length);
int utSwap8(void* field, int length);

// Leaves the segment as it is: segments that need no conversion. Always 0.
int utSwapNone(void* field, int length);

// Leaves an 8-byte identifier (OID, blob id) as it is: they travel as opaque
// bytes. 0, or -ERR_NET_UNDERFLOW when fewer than 8 bytes are given.
int utSwapWord8(void* field, int length);

// RequestHeader (20 bytes): 32-bit word at 0, 16-bit words at 4, 6, 8, 10,
// 32-bit words at 12 and 16.
int utSwapRequestHeader(void* header, int length);

// ReplyHeader (20 bytes): 32-bit word at 0, 16-bit words at 4 and 6, 32-bit
// words at 8, 12 and 16.
int utSwapReplyHeader(void* header, int length);

// Four 32-bit words (the numeric head of an ErrorBlock; 16 bytes).
int utSwap4x4(void* block, int length);

// 16-bit words at 0, 4 and 6 (8 bytes).
int utSwap3Words(void* record, int length);

// ErrorQueue: 64 rows of 84 bytes, the 16-bit words at 0 and 2 of each.
int utSwapTable64(void* table, int length);

// Received DescribeBlock: s16 column count m and s16 parameter count k, then
// m rows of 28 bytes and k rows of 12 bytes, the first five 16-bit words of
// each row swapped (names untouched). Returns k.
int utSwapColumnList(void* list, int length);

// Received RowBlock: u8 kind (1, 4, 5, 6 or 7), u8 column count c, s16 row
// count n; row ids (kinds 1, 5, 7) untouched; rows with their own TypeCode
// directory (kinds 6, 7) or one shared directory (kinds 4, 5). INT and FLT
// values are swapped by their length, a BLOB reference only in its 32-bit
// length at 8; every row is padded to an even length. Returns n for kinds 4
// and 5, else the kind.
int utSwapValues(void* block, int length);

// Row image (ParamBlock) about to be sent: a directory of 8-byte entries
// {i16 type code, 2 bytes, i32 end offset}, entry 0 holding the directory's
// size, then the values. Values are converted by their type code, then every
// entry's type code and offset. Returns the column count.
int utSwapRow(void* row, int length);
