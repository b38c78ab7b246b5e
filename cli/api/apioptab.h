// The connection option table: for each option what a set does with it (and
// which values it allows) and how a get answers it.
#pragma once
#include <cstdint>

enum OptSet : std::uint8_t {
    OPT_SET_NOT_CAPABLE,  // 5328
    OPT_SET_UNKNOWN,      // 5312
    OPT_SET_SEND,         // request kind 14, then the CDCB's part
    OPT_SET_LOCAL,        // the CDCB only
    OPT_SET_IGNORE,       // accepted, nothing kept or sent
    OPT_SET_TEXT,         // a zero-terminated text as the request's body
    OPT_SET_PAIR,         // two 32-bit values in w2:w3 and e
};

enum OptCheck : std::uint8_t {
    OPT_ANY,        // every value
    OPT_RANGE,      // lo to hi
    OPT_ISOLATION,  // 1, 8 or 257
    OPT_FORMATS,    // the four format nibbles of 1405
};

enum OptGet : std::uint8_t {
    OPT_GET_NOT_CAPABLE,  // 5328
    OPT_GET_UNKNOWN,      // 5312
    OPT_GET_LOCAL,        // from the CDCB
    OPT_GET_READ,         // request kind 15, the reply's a
    OPT_GET_ISOLATION,    // read; the engine's 0 answers 8, anything else 1
    OPT_GET_TEXT,         // read; an 80-byte text follows the reply
    OPT_GET_PAIR,         // read; the reply's a and b
};

struct OptRow {
    std::uint16_t option;
    OptSet set;
    OptCheck check;
    std::int32_t lo;
    std::int32_t hi;
    bool valueIsOption;   // a refused value is reported by the option number
    bool beforeConnect;   // settable on a connection that is not open
    OptGet get;
};

// The row of an option; options outside the table get a row that refuses
// both ways with 5312.
const OptRow& apiOptRow(int option);
