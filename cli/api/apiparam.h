// Parameter values: binding a marker to an application variable, the tables
// that fix a binding's travelling type and size, the converters per C type
// class that lay a bound value into the ParamBlock, the parameter text
// scanner that reads a character value as one SQL literal, and the builder
// of the ParamBlock that travels with an execute request.
#pragma once
#include <cstdint>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"

// SDT codes a parameter travels in, and the ParamBlock's extra type words.
enum ParamSdt : std::int16_t {
    PSDT_INT = 0, PSDT_BIN = 1, PSDT_CHR = 2, PSDT_VAR = 3, PSDT_FLT = 4, PSDT_DEC = 5,
    PSDT_TIMESTAMP = 7, PSDT_DATE = 8, PSDT_LCHR = 10, PSDT_LBIN = 11, PSDT_TIME = 12,
    PSDT_NULL = 13, PSDT_FILE = 14, PSDT_DEFAULT = 16, PSDT_LONGREF = -2,
};

constexpr int PARAM_LONGREF_SIZE = 20;          // a LongDataRef
constexpr std::int32_t PARAM_BLOCK_MAX = 1 << 20;  // the engine's ParamBlock limit

// One row of ParamTypeTable: the SDT and value length of a declared SQL type;
// refused is the code that refuses the type (0 when accepted); a value
// length of -1 means the declared precision.
struct ParamTypeRow {
    std::int16_t sqlType;
    std::int16_t sdt;
    std::int32_t valueLength;
    int refused;
};
// Rows for SQL types -7 ... 12, indexed by type + 7.
extern const ParamTypeRow ParamTypeTable[20];

// The class of a C type (0 character ... 7 client file name), -1 for a C type
// outside the eight classes.
int apiParamClass(int cType);

// Rows for SQL types -7 ... 12 (index type + 7), one column per class: 1
// accepted, 0 refused with 5315, 2 refused with 5328.
extern const std::uint8_t ParamConversionMatrix[20][8];

// The body of SQLSetParam; SQLBindParameter passes its input and
// input-output parameters here. 0 or the code of the first refusal (5104 for
// a block that is no live statement).
int apiSetParam(CCMD* stmt, int param, int cType, int sqlType, std::uint32_t precision, int scale,
                void* value, std::int32_t* length);

// The bound record of parameter param (1-255), null when its group does not
// exist or it is not bound. Inline: every execution asks for each of its
// parameters more than once.
inline ParamRecord* apiParamRecord(CCMD* stmt, int param) {
    if (param < 1 || param > API_MAX_PARAM) return nullptr;
    ParamRecord* g = stmt->paramGroups[(param - 1) / API_GROUP_SIZE];
    if (g == nullptr) return nullptr;
    ParamRecord* r = &g[(param - 1) % API_GROUP_SIZE];
    return r->bound != 0 ? r : nullptr;
}

// Inputs of one conversion: the record, the measured (or given) length of a
// character, binary or file-name value, the SDT of the parameter's
// description (-1 when unknown) and the place in the block, which has room
// for the reserved bytes. Outputs: bytes written and the entry's type word.
struct ParamCvt {
    const ParamRecord* rec;
    std::int32_t length;
    std::int16_t describedSdt;
    unsigned char* out;
    std::int32_t room;
    std::int32_t written;
    std::int16_t typeWord;
};

// The values that travel as the application holds them: a 4-byte integer
// bound as one and sent as INT, a double sent as an 8-byte FLT. 0 with
// the bytes at out, *written and *typeWord as apiCvtInteger and apiCvtFloat
// give them, or -1 (nothing written) when those converters apply.
inline int apiCvtDirect(const ParamRecord* r, unsigned char* out, std::int32_t room, std::int32_t* written,
                        std::int16_t* typeWord) {
    int n = 0;
    if ((r->cType == SQL_C_LONG || r->cType == API_C_SLONG) && r->sdt == PSDT_INT && r->valueLength == 4) n = 4;
    else if (r->cType == SQL_C_DOUBLE && r->sdt == PSDT_FLT && r->valueLength == 8) n = 8;
    else return -1;
    if (room < n) return -1;
    std::memcpy(out, r->value, static_cast<std::size_t>(n));
    *written = n;
    *typeWord = r->sdt;
    return 0;
}

// The converters per C type class. 0, a warning of 40-99 or an error of 100
// or more, already posted on the statement.
int apiCvtChar(CCMD* stmt, ParamCvt* c);
int apiCvtInteger(CCMD* stmt, ParamCvt* c);
int apiCvtFloat(CCMD* stmt, ParamCvt* c);
int apiCvtBinary(CCMD* stmt, ParamCvt* c);
int apiCvtDate(CCMD* stmt, ParamCvt* c);
int apiCvtTime(CCMD* stmt, ParamCvt* c);
int apiCvtTimestamp(CCMD* stmt, ParamCvt* c);
int apiCvtFileName(CCMD* stmt, ParamCvt* c);

// Reads text[0 .. length-1] as exactly one SQL literal and writes it as the
// SDT (0, 4, 5, 7, 8 or 12) in valueLength bytes (precision and scale for DEC
// and TIMESTAMP) at out. 0, 63 or an error of 100 or more, posted.
int apiScanParamText(CCMD* stmt, const char* text, std::int32_t length, int sdt, std::int32_t valueLength,
                     int precision, int scale, unsigned char* out);

// Builds the statement's ParamBlock for parameters 1 to n: stmt->paramBlock,
// paramHeadSize and paramValueSize. 0, the highest warning, or an error of 100
// or more, posted.
int apiBuildParamBlock(CCMD* stmt, int n);

// The current row of the cursor named name (18 bytes, blank-padded) among
// the connection's statements, for a positioned update or delete: its 8-byte
// row id into rowId and the cursor's statement id into stmtId. 0; 5306 no
// such cursor; 5307 no rows, before the first or past the last row; 5342 its
// rows carry no row ids.
int apiFindCursorRow(CCMD* stmt, const char* name, unsigned char rowId[8], std::int32_t* stmtId);
