// Column and key values: delivering a computed value in the type that a
// compiled expression declares for its result, and turning a scan
// predicate's constant into the type of the indexed column it is compared
// with, rounded by the comparison so that the key range stays exact.
#pragma once
#include <cstdint>

#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

// Delivers cell in the block's declared type (tgcd, tgpre, tgsca): *data,
// *kind and *length receive the value; *data is set last. Without a declared
// type (tgcd 0) the value keeps its kind and length: CHAR, BIN, OID and BLOB
// by their own address, INT, FLT and DEC as a copy in work memory, NULL
// without data. With one, NULL gives kind NULL, length 0 and no data; any
// other value is converted into fresh work memory that holds all of it.
// 0; 63 (ERR_DATA_CVT_TRUNCATED, a warning: a text longer than the target
// was cut and is delivered); 8325 (ERR_PD_OVERFLOW) for a number out of the
// target's range; 5301 (ERR_API_INTERNAL) for a pair of kinds that does not
// convert or a malformed cell; 10105 when work memory runs out. After an
// error the outputs must not be used.
int utStoreValue(const PredBlock* expr, Pool* work, void* context, ValueCell cell, const unsigned char** data,
                 std::uint16_t* kind, std::int16_t* length);

// utStoreValue with the target type given directly: tgcd a TypeCode (0 none),
// tgpre the precision of a DEC target (0: the value keeps its own), tgsca its
// scale. An INT target of a length other than 2 is taken as 4 bytes, a FLT
// target of a length other than 4 as 8 bytes.
int utStoreValueType(std::uint16_t tgcd, std::uint8_t tgpre, std::uint8_t tgsca, Pool* work, ValueCell cell,
                     const unsigned char** data, std::uint16_t* kind, std::int16_t* length);

// Query-tree comparison kinds that decide how a key constant is rounded.
enum KeyCmpOp : std::int16_t {
    KEY_OP_LES = 60,   // <
    KEY_OP_LEQ = 61,   // <=
    KEY_OP_EQL = 62,   // =
    KEY_OP_NEQ = 63,   // <>
    KEY_OP_GEQ = 64,   // >=
    KEY_OP_GRT = 65,   // >
};

// Markers that stand for a bound no real value of the column can reach. The
// key builder writes a key part by the SDT returned: the below marker is a
// BIN part of length 0, the above marker a NULL part, the never-equal marker
// a CHAR part whose bytes are not written here.
constexpr std::int16_t KEY_NEVER_EQ_INT_LEN = 3;   // never-equal marker for an INT column
constexpr std::int16_t KEY_NEVER_EQ_DEC_LEN = 11;  // never-equal marker for a DEC column

// Converts the constant (srcSdt, srcLength, src) for a key of the column
// (targetSdt, targetLength) compared by op (60-65). Integer and date columns
// get a 4-byte INT (SDT_INT), rounded toward the side that keeps the range
// exact or replaced by a marker; float columns an 8-byte double (SDT_FLT);
// DEC and TIMESTAMP columns a 12-byte decimal (SDT_DEC) or the source's own
// decimal bytes; BIN, CHAR, VARCHAR columns the source's bytes under the
// source's SDT, cut to the target length and, with pad set, padded to it
// (zero bytes for BIN, else blanks); TIME columns a TIME source as it is. A
// NULL source (SDT 13) gives SDT 13, length 0 for every target. out needs at
// least 12 bytes and the target length of a text key. 0; 8329
// (ERR_PD_INCOM_TYP) for a source the target does not take; 8343
// (ERR_PD_INV_SDT) for a target type not handled or a source whose length
// does not fit its type; 8325 when a conversion overflows. Nothing is written
// on an error.
int utCvtKeyValue(std::int16_t op, std::int16_t targetSdt, std::int16_t targetLength, std::int16_t srcSdt,
                  std::int16_t srcLength, const void* src, int pad, std::int16_t* outSdt, std::int16_t* outLength,
                  void* out);
