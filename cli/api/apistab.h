// The transition table of the call-state machine: one row per ODBC function
// number 0-72, each a list of entries sorted by state. An entry with an error
// code is a refusal, one without a transition.
#pragma once
#include <array>
#include <cstdint>
#include <span>

// Conditions of an entry; all that it names must hold.
enum StateCond : std::uint8_t {
    SC_S = 0x01,   // the call's code is below 100 and not 41
    SC_E = 0x02,   // the code is 41 (no more rows)
    SC_F = 0x04,   // the code is 100 or more and not 5316
    SC_N = 0x08,   // the code is 5316 (need data)
    SC_C0 = 0x10,  // the statement has no result columns
    SC_C1 = 0x20,  // the statement has result columns
    SC_D = 0x40,   // the execution came from SQLExecDirect
    SC_X = 0x80,   // the execution came from SQLExecute
};

constexpr std::int8_t STATE_STAYS = -1;  // next state: the state it is in

struct StateEntry {
    std::uint8_t from;   // first state the entry covers
    std::uint8_t to;     // last state it covers
    std::uint8_t cond;   // StateCond bits
    std::int8_t next;    // transitions: the next state, or STATE_STAYS
    std::int16_t error;  // refusals: the code; 0 for a transition
};

constexpr int STATE_FN_COUNT = 73;  // function numbers 0-72

// The row of a function number after the aliases; empty outside 0-72.
std::span<const StateEntry> stateRow(int fn);

// The function number that fn counts as: the connect variants as 7, the
// catalog functions as 40, 71 as 57. Constant for a constant fn, as every
// call passes its own.
constexpr int stateAlias(int fn) {
    switch (fn) {
    case 41:
    case 55:
        return 7;
    case 47:
    case 52:
    case 53:
    case 54:
    case 56:
    case 60:
    case 65:
    case 66:
    case 67:
    case 70:
        return 40;
    case 71:
        return 57;
    default:
        return fn;
    }
}

// The rows worked out once, at compile time, for every state a row covers
// (0-12): what a walk of the row finds for each origin, column count and
// class of the call's code, so that a call's check and its move are one
// look-up each.
constexpr int STATE_CELL_STATES = 13;
constexpr std::uint16_t STATE_NO_MOVE = 0xFFFF;

struct StateCell {
    std::int16_t refusal[8];  // by stateCheckIndex: the refusing code, 0 when allowed
    std::uint16_t word[32];   // by stateMoveIndex: the state word after the call, STATE_NO_MOVE when none
    bool moves;               // some transition covers the state, whatever its condition
};

// The slot of a function number's compiled row: 0 for an empty row, else
// its place among the functions with rows (the table checks that these are
// the functions its rows are given to).
constexpr int stateSlot(int fn) {
    switch (fn) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 8: return 5;
    case 11: return 6;
    case 12: return 7;
    case 13: return 8;
    case 16: return 9;
    case 17: return 10;
    case 18: return 11;
    case 19: return 12;
    case 20: return 13;
    case 21: return 14;
    case 24: return 15;
    case 25: return 16;
    case 26: return 17;
    case 27: return 18;
    case 28: return 19;
    case 30: return 20;
    case 40: return 21;
    case 43: return 22;
    case 46: return 23;
    case 48: return 24;
    case 49: return 25;
    case 51: return 26;
    case 58: return 27;
    case 63: return 28;
    default: return 0;
    }
}
constexpr int STATE_SLOT_COUNT = 29;

// The cells of every slot.
extern const std::array<std::array<StateCell, STATE_CELL_STATES>, STATE_SLOT_COUNT> stateCells;

// The cell of fn (after the aliases) for state; null when the row is empty,
// fn lies outside 0-72 or the state above 12 (no entry covers it then).
inline const StateCell* stateCell(int fn, int state) {
    const int slot = stateSlot(fn);
    if (slot == 0 || static_cast<unsigned>(state) >= static_cast<unsigned>(STATE_CELL_STATES)) return nullptr;
    return &stateCells[static_cast<std::size_t>(slot)][static_cast<std::size_t>(state)];
}

// The index into a cell's refusals: the two origin bits of the state word
// and whether the statement has no result columns.
inline int stateCheckIndex(std::uint32_t word, int colCount) {
    return static_cast<int>((word >> 8) & 3) | (colCount == 0 ? 4 : 0);
}

// The class of a call's code as the conditions see it: 0 S (below 100, not
// 41), 1 E (41), 2 F (100 or more, not 5316), 3 N (5316).
inline int stateCodeClass(int code) {
    if (code < 100) return code == 41 ? 1 : 0;
    return code == 5316 ? 3 : 2;
}

// The index into a cell's moves.
inline int stateMoveIndex(std::uint32_t word, int colCount, int code) {
    return stateCheckIndex(word, colCount) | (stateCodeClass(code) << 3);
}
