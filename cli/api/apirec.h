// The per-statement records that statement calls bind and fill: a result
// column's binding, a parameter's binding (each in groups of 32 held by the
// statement) and one data-at-execution item of an execution.
#pragma once
#include <cstdint>

constexpr int API_GROUP_SIZE = 32;
constexpr int API_MAX_BOUND_COLUMN = 252;  // columns 1-252: indexes 0-251
constexpr int API_MAX_PARAM = 255;         // parameters 1-255: indexes 0-254

struct ColumnBinding {
    std::uint16_t bound;       // 1 when bound by SQLBindCol
    std::int16_t cType;        // the application's C type
    void* buffer;              // rgbValue
    std::int32_t bufferLength; // cbValueMax
    std::int32_t* length;      // pcbValue, may be null
    std::int32_t returned;     // bytes of the current value already returned
    const void* value;         // an unbound column's value in the current row
};

struct ParamRecord {
    std::uint16_t bound;       // 1 once bound
    std::int16_t cType;        // the C type, SQL_C_DEFAULT resolved
    std::int32_t precision;
    std::int16_t scale;
    std::int16_t sdt;          // the type in which the value travels
    std::int32_t valueLength;  // bytes the value takes in the ParamBlock
    void* value;               // rgbValue, may be null
    std::int32_t* length;      // pcbValue, may be null
};

struct DataAtExecItem {
    std::int16_t param;        // 1-based parameter number
    std::int16_t putState;
    std::int16_t sdt;
    std::int32_t valueLength;
    void* value;               // the collected value, null when created
};
