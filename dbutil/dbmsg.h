// The built-in table of administration messages that GetKputError reads.
#pragma once
#include <cstdint>

struct MessageEntry {
    std::int32_t code;    // four digits: area, then the number within it
    const char* key;      // symbolic name
    const char* message;  // the text shown
    std::int32_t kind;    // 1 failure, 2 information, 3 confirmation; -999 closing row
    const char* kindText; // the kind as five digits, "xxxxx" in the closing row
    std::uint32_t trailer;
};

constexpr int MESSAGE_TABLE_ROWS = 249;
// The last row (-999) answers every code that has no row of its own.
extern const MessageEntry MessageTable[MESSAGE_TABLE_ROWS];
