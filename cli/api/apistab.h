// The transition table of the call-state machine: one row per ODBC function
// number 0-72, each a list of entries sorted by state. An entry with an error
// code is a refusal, one without a transition.
#pragma once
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
// catalog functions as 40, 71 as 57.
int stateAlias(int fn);
