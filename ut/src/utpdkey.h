// Key ranges of compiled predicates: the start and stop keys of an index
// range, the extra keys of an IN list on the first key column after the
// equality prefix, their merge into sorted disjoint ranges, and equality
// predicates formed from the key values of a row.
//
// Key builders work in a caller's buffer of PD_KEY_BUFFER bytes: two
// PD_KEY_IMAGE images on a 4-byte boundary. Host descriptions they make go
// to the caller's array (PD_KEY_HOSTS entries) with off relative to their own
// key: positive for the start key (or extra start key), negated for the stop
// key (or extra stop key); utPredAlloc rebases them.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

constexpr int PD_KEY_HOSTS = 640;   // host descriptions the key builders may make

// Scan directions.
constexpr int PD_DIR_ASC = 6;
constexpr int PD_DIR_DESC = 7;

// Start and stop keys from a null-terminated term list (q_EQL terms in key
// order, then at most two bound terms on the next key column; the key column
// on the left, a constant, host parameter or outer column on the right).
// keyBytes: one byte per key column, 0x80 marking a descending column. Empty
// term list: every output empty. *orient 1 when the start key is the first
// image, 0 when the roles are swapped; *reverse set when the scan must walk
// the column after the prefix in the other direction. 8301 a term it cannot
// use, 8321 a type that cannot be a key value, 8335 a key beyond its image,
// 8324 a host number beyond a host description, 8332 too many host
// descriptions; utCvtKeyValue's codes.
int utPredRangeKeys(qn_t* const* terms, std::int16_t keyCols, int unique, const std::uint8_t* keyBytes,
                    std::int16_t direction, int* orient, int* reverse, const unsigned char** startKey,
                    std::int16_t* startLen, const unsigned char** stopKey, std::int16_t* stopLen,
                    std::int16_t* hostCount, PredHostDesc* hosts, int inMode, unsigned char* keyBuffer);

// Extra keys of alternatives 1 .. count - 1 of an IN list (element 0 is in the
// start and stop keys already). 8330 a list too long for its images, 8301 a
// range with an unusable low end, 8331 any other unusable element.
int utPredColumnKeys(const qn_t* inColumn, const qn_t* list, int orient, const unsigned char** xStartKey,
                     std::int16_t* xStartLen, const unsigned char** xStopKey, std::int16_t* xStopLen,
                     std::int16_t* hostCount, PredHostDesc* hosts, unsigned char* keyBuffer);

// Writes one key value as directory entry `entry` at *runLen of the image
// (PD_KEY_IMAGE bytes) and advances *runLen. Without a value the room is
// reserved (with its terminator). 8321 a type that cannot be a key value,
// 8335 beyond the image.
int utPredPutKeyValue(unsigned char* image, std::int16_t* runLen, int sdt, int entry, const void* value,
                      std::int16_t valueLen);

// Sets the IN column's kind in the top bits of the extra stop key's entry 0.
void utPredMarkKeyKind(int sdt, unsigned char* xStopKey);

// Merges the block's alternative ranges in place into sorted disjoint ranges
// (ranges that overlap or touch become one). Nothing is done without extra
// keys or when they are already merged. 10105 (block untouched), 8335 when
// the merged ranges would not fit their sections (block untouched).
int utPredMergeKeys(PredBlock* block);

// A range node of the merge.
struct PredRange {
    std::uint16_t lowTc;
    const unsigned char* low;
    std::uint16_t highTc;
    const unsigned char* high;
    PredRange* next;
    PredRange* prev;
};

// Inserts alternative altNo of the extra key copies into the sorted list.
// 10105 when no node can be had.
int utPredInsertRange(std::uint16_t kind, const unsigned char* xStart, const unsigned char* xStop,
                      std::int16_t altNo, PredRange** head, Pool* pool);

// An equality predicate from the key values of a row. dir/base: the value
// image of m values (the row's first k values form the key prefix, the rest
// are compared by the program); colNo: column number of each value; keyBytes:
// the index's n key column bytes. *room: the buffer's size in, the block's
// length out. -1 (room unchanged) when the room is too small or the values do
// not describe a valid image.
int utFormKey(void* buffer, std::int32_t* room, const std::uint16_t* dir, const unsigned char* base,
              const std::uint8_t* colNo, std::int16_t m, std::int16_t k, const std::uint8_t* keyBytes,
              std::int16_t n);
