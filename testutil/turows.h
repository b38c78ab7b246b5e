// Builders of the reply parts that describe and carry a result, for tests of
// the client's query path against the scripted peer: DescribeBlocks from
// column and parameter entries, RowBlocks of kinds 6 and 7 from rows of
// values, each TypeCode's end offset computed and every row padded to an
// even length as the engine writes them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testutil/tupeer.h"
#include "ut/src/utval.h"

struct TuColumn {
    std::int16_t sdt;
    std::int16_t length;
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    std::uint16_t nullability = 1;
    std::string name = "C";
};

struct TuParam {
    std::int16_t sdt;
    std::int16_t length;
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    std::int16_t nullability = 1;
};

inline void tuPut16(TuBytes& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

inline TuBytes tuDescribeBlock(const std::vector<TuColumn>& cols, const std::vector<TuParam>& params = {}) {
    TuBytes b;
    tuPut16(b, static_cast<std::uint16_t>(cols.size()));
    tuPut16(b, static_cast<std::uint16_t>(params.size()));
    for (const TuColumn& c : cols) {
        for (auto w : {c.sdt, c.length, c.precision, c.scale}) tuPut16(b, static_cast<std::uint16_t>(w));
        tuPut16(b, c.nullability);
        std::string n = c.name;
        n.resize(18, ' ');
        b.insert(b.end(), n.begin(), n.end());
    }
    for (const TuParam& p : params) {
        for (auto w : {p.sdt, p.length, p.precision, p.scale, p.nullability}) tuPut16(b, static_cast<std::uint16_t>(w));
        tuPut16(b, 0);
    }
    return b;
}

// One value of a row: its ValueKind and bytes.
struct TuValue {
    std::uint16_t kind;
    TuBytes bytes;
};

inline TuValue tuChar(const std::string& s) { return {VK_CHAR, TuBytes(s.begin(), s.end())}; }
inline TuValue tuBin(const TuBytes& b) { return {VK_BIN, b}; }
inline TuValue tuNull() { return {VK_NULL, {}}; }
inline TuValue tuInt4(std::int32_t v) {
    TuBytes b(4);
    std::memcpy(b.data(), &v, 4);
    return {VK_INT, b};
}
inline TuValue tuInt2(std::int16_t v) {
    TuBytes b(2);
    std::memcpy(b.data(), &v, 2);
    return {VK_INT, b};
}
inline TuValue tuFlt(float v) {
    TuBytes b(4);
    std::memcpy(b.data(), &v, 4);
    return {VK_FLT, b};
}
inline TuValue tuDbl(double v) {
    TuBytes b(8);
    std::memcpy(b.data(), &v, 8);
    return {VK_FLT, b};
}

using TuRow = std::vector<TuValue>;

// A RowBlock of kind 6 (or 7 with row ids 1, 2, ...).
inline TuBytes tuRowBlock(int columns, const std::vector<TuRow>& rows, int kind = 6) {
    TuBytes b;
    b.push_back(static_cast<unsigned char>(kind));
    b.push_back(static_cast<unsigned char>(columns));
    tuPut16(b, static_cast<std::uint16_t>(rows.size()));
    if (kind == 7) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::uint64_t id = r + 1;
            b.insert(b.end(), reinterpret_cast<unsigned char*>(&id), reinterpret_cast<unsigned char*>(&id) + 8);
        }
    }
    for (const TuRow& row : rows) {
        TuBytes head;
        TuBytes vals;
        int end = 2 * columns;
        for (const TuValue& v : row) {
            end += static_cast<int>(v.bytes.size());
            tuPut16(head, static_cast<std::uint16_t>(v.kind | (end & 0x0FFF)));
            vals.insert(vals.end(), v.bytes.begin(), v.bytes.end());
        }
        b.insert(b.end(), head.begin(), head.end());
        b.insert(b.end(), vals.begin(), vals.end());
        if (end % 2 != 0) b.push_back(0);
    }
    return b;
}
