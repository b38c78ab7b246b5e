// The call-state table. States: 0 unallocated, 1 allocated, 2 prepared
// without a result, 3 prepared with one, 4 executed without a result, 5
// executed with one, 6 cursor by SQLFetch, 7 cursor by SQLExtendedFetch
// (never entered), 8-10 need data, 11 still executing and 12 cancelled
// (never entered).
#include "cli/api/apistab.h"

#include <array>

#include "cli/api/apicmd.h"
#include "ut/src/uterrno.h"

namespace {

// Defines which calls are allowed in which statement state and where each one leads, and turns
// those rules into look-up cells at compile time. The rows list refusals and moves, table assigns
// them to function numbers, and slots numbers the functions that have a row. compileCell then
// walks a row for one state under each combination of origin, column count and code class. The
// results end up in stateCells, which stateCell indexes, while stateRow gives access to the raw
// rows. Static assertions stop the build if the header's slot numbers and the table disagree.
constexpr std::uint8_t D = SC_D, X = SC_X, S = SC_S, E = SC_E, F = SC_F, N = SC_N, C0 = SC_C0, C1 = SC_C1;
constexpr std::int8_t STAY = STATE_STAYS;

// The code must not be 0, since an error of 0 is what marks an entry as a move. Note that cond
// comes last here but third in move.
constexpr StateEntry refuse(int from, int to, int code, std::uint8_t cond = 0) {
    return {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), cond, 0,
            static_cast<std::int16_t>(code)};
}
constexpr StateEntry move(int from, int to, std::uint8_t cond, int next) {
    return {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), cond,
            static_cast<std::int8_t>(next), 0};
}

constexpr int SEQ = ERR_FUNC_SEQUENCE;       // 5313
constexpr int CUR = ERR_INV_CURSOR_STATE;    // 5307
constexpr int INV = ERR_INV_CMD_HANDLE;      // 5104
constexpr int OPT = ERR_OPT_INV_AT_TIME;     // 5333

constexpr StateEntry rowAllocStmt[] = {move(0, 12, 0, 1)};
constexpr StateEntry rowBindCol[] = {refuse(0, 0, INV), refuse(8, 12, SEQ)};
constexpr StateEntry rowCancel[] = {
    refuse(0, 0, INV),   move(4, 4, D, 1),        move(4, 4, X, 2),        move(5, 7, D, 1),
    move(5, 7, X, 3),    move(8, 10, D, 1),       move(8, 10, C0 | X, 2),  move(8, 10, C1 | X, 3)};
constexpr StateEntry rowDescribe[] = {refuse(0, 0, INV), refuse(1, 1, SEQ), refuse(2, 2, CUR),
                                      move(3, 3, S, STAY), refuse(4, 4, CUR), move(5, 7, S, STAY),
                                      refuse(8, 10, SEQ)};
constexpr StateEntry rowExecDirect[] = {refuse(0, 0, INV),     move(1, 4, F, 1),  move(1, 4, S | C0, 4),
                                        move(1, 4, S | C1, 5), move(1, 4, N, 8),  refuse(5, 7, CUR),
                                        refuse(8, 10, SEQ)};
// State 4 depends on the origin: after SQLExecDirect a further execute is refused with 5313, after
// SQLExecute it may run again. A failure in state 2 or 3 matches no entry, so the statement stays
// prepared.
constexpr StateEntry rowExecute[] = {
    refuse(0, 0, INV),        refuse(1, 1, SEQ),   move(2, 2, S, 4),         move(2, 2, N, 8),
    move(3, 3, S, 5),         move(3, 3, N, 8),    refuse(4, 4, SEQ, D),     move(4, 4, F | X, 2),
    move(4, 4, S | C0 | X, 4), move(4, 4, N | X, 8), refuse(5, 7, CUR, X),   refuse(5, 7, SEQ, D),
    refuse(8, 10, SEQ)};
// Code 41 also leads to 6, so the cursor stays open after the last row. A failed fetch matches no
// move.
constexpr StateEntry rowFetch[] = {refuse(0, 0, INV), refuse(1, 3, SEQ), refuse(4, 4, CUR),
                                   move(5, 5, S, 6),  move(5, 5, E, 6),  move(6, 6, S, 6),
                                   move(6, 6, E, 6),  refuse(7, 10, SEQ)};
constexpr StateEntry rowClose[] = {refuse(0, 0, INV), move(4, 4, D, 1), move(4, 4, X, 2),
                                   move(5, 7, D, 1),  move(5, 7, X, 3), refuse(8, 12, SEQ)};
constexpr StateEntry rowPlain[] = {refuse(0, 0, INV), refuse(8, 12, SEQ)};
constexpr StateEntry rowNumCols[] = {refuse(0, 0, INV), refuse(1, 1, SEQ), move(2, 7, S, STAY),
                                     refuse(8, 10, SEQ)};
// A failure from states 2-4 falls back to 1, where rowExecute refuses: the earlier prepared
// statement can no longer be run. From state 1 a failure moves nothing.
constexpr StateEntry rowPrepare[] = {refuse(0, 0, INV),     move(1, 1, S | C0, 2), move(1, 1, S | C1, 3),
                                     move(2, 4, S | C0, 2), move(2, 4, S | C1, 3), move(2, 4, F, 1),
                                     refuse(5, 7, CUR),     refuse(8, 10, SEQ)};
constexpr StateEntry rowRowCount[] = {refuse(0, 0, INV), move(1, 3, 0, STAY), refuse(8, 12, SEQ)};
constexpr StateEntry rowSetCursor[] = {refuse(0, 0, INV), refuse(4, 7, CUR), refuse(8, 12, SEQ)};
constexpr StateEntry rowDrop[] = {refuse(0, 0, INV), move(1, 7, 0, 0), refuse(8, 12, SEQ)};
constexpr StateEntry rowRowNumber[] = {refuse(0, 0, INV), refuse(1, 5, CUR), refuse(8, 12, SEQ)};
constexpr StateEntry rowBookmark[] = {refuse(0, 0, INV), refuse(1, 5, CUR), refuse(6, 6, OPT),
                                      refuse(8, 12, SEQ)};
constexpr StateEntry rowCursorOpts[] = {refuse(0, 0, INV), refuse(2, 7, CUR), refuse(8, 12, SEQ, D),
                                        refuse(8, 12, OPT, X)};
constexpr StateEntry rowPlanGet[] = {refuse(0, 0, INV), refuse(1, 1, SEQ),  move(2, 3, 0, STAY),
                                     refuse(4, 4, SEQ), refuse(5, 7, CUR), refuse(8, 12, SEQ)};
// Success always leads to 5, whatever the column count, because these entries carry no C0 or C1
// mark.
constexpr StateEntry rowCatalog[] = {refuse(0, 0, INV), move(1, 1, S, 5),  move(2, 4, F, 1),
                                     move(2, 4, S, 5),  refuse(5, 7, CUR), refuse(8, 10, SEQ)};
constexpr StateEntry rowGetData[] = {refuse(0, 0, INV),   refuse(1, 3, SEQ),   refuse(4, 5, CUR),
                                     move(6, 7, S, STAY), move(6, 7, E, STAY), refuse(8, 10, SEQ)};
// Code 5316 leads from 8 or 10 to 9, where this call is refused until SQLPutData has moved the
// statement to 10. On success in 10 the column count picks 4 or 5. A failure returns to 1 for a
// direct execution and to 2 or 3 for a prepared one.
constexpr StateEntry rowParamData[] = {
    refuse(0, 0, INV),          refuse(1, 7, SEQ),          move(8, 8, F | D, 1),       move(8, 8, F | C0 | X, 2),
    move(8, 8, F | C1 | X, 3),  move(8, 8, N, 9),           refuse(9, 9, SEQ),          move(10, 10, F | D, 1),
    move(10, 10, F | C0 | X, 2), move(10, 10, F | C1 | X, 3), move(10, 10, S | C0, 4),  move(10, 10, S | C1, 5),
    move(10, 10, N, 9)};
// The first piece moves 9 to 10, and further pieces stay in 10.
constexpr StateEntry rowPutData[] = {
    refuse(0, 0, INV),        refuse(1, 8, SEQ),          move(9, 9, F | D, 1),       move(9, 9, F | C0 | X, 2),
    move(9, 9, F | C1 | X, 3), move(9, 9, S, 10),         move(10, 10, S, 10),        move(10, 10, F | D, 1),
    move(10, 10, F | C0 | X, 2), move(10, 10, F | C1 | X, 3)};

// Indexed by function number after stateAlias, so row 40 serves all the catalog functions. A
// number left empty has no rules. Adding a row here also requires a new case in stateSlot and a
// higher STATE_SLOT_COUNT.
constexpr auto table = [] {
    std::array<std::span<const StateEntry>, STATE_FN_COUNT> t{};
    t[3] = rowAllocStmt;
    t[4] = rowBindCol;
    t[5] = rowCancel;
    t[6] = rowDescribe;
    t[8] = rowDescribe;
    t[11] = rowExecDirect;
    t[12] = rowExecute;
    t[13] = rowFetch;
    t[16] = rowClose;
    t[17] = rowPlain;
    t[18] = rowNumCols;
    t[19] = rowPrepare;
    t[20] = rowRowCount;
    t[21] = rowSetCursor;
    t[24] = rowDrop;
    t[25] = rowPlain;
    t[26] = rowRowNumber;
    t[27] = rowBookmark;
    t[28] = rowCursorOpts;
    t[30] = rowPlanGet;
    t[40] = rowCatalog;
    t[43] = rowGetData;
    t[46] = rowPlain;
    t[48] = rowParamData;
    t[49] = rowPutData;
    t[51] = rowPlain;
    t[58] = rowNumCols;
    t[63] = rowNumCols;
    return t;
}();

// The functions whose rows are compiled into cells, each row once per
// function number that uses it (the moves of 5, 11, 12 and 40 differ from
// those of their rows alone).
constexpr auto slots = [] {
    std::array<std::uint8_t, STATE_FN_COUNT> s{};
    // Numbering starts at 1 because slot 0 means that a function has no row.
    int next = 1;
    for (std::size_t fn = 0; fn < table.size(); ++fn)
        if (!table[fn].empty()) s[fn] = static_cast<std::uint8_t>(next++);
    return s;
}();
// The highest slot plus one: 28 functions with rows give 29.
constexpr int slotCount = [] {
    int n = 0;
    for (std::uint8_t v : slots) n = v > n ? v : n;
    return n + 1;
}();
static_assert(slotCount == STATE_SLOT_COUNT, "one slot per function with a row, and the empty one");

// What the conditions of an entry ask, for an origin (bit 0 X, bit 1 D),
// "no result columns" and a code class (0 S, 1 E, 2 F, 3 N).
constexpr bool condFor(std::uint8_t cond, int origin, bool noCols, int cls) {
    // Each mark can only rule an entry out, so cond 0 always holds, and an entry naming two code
    // classes could never match.
    if ((cond & S) && cls != 0) return false;
    if ((cond & E) && cls != 1) return false;
    if ((cond & F) && cls != 2) return false;
    if ((cond & N) && cls != 3) return false;
    if ((cond & C0) && !noCols) return false;
    if ((cond & C1) && noCols) return false;
    if ((cond & D) && !(origin & 2)) return false;
    if ((cond & X) && !(origin & 1)) return false;
    return true;
}

// The state word that a transition to next leaves, from state st with the
// origin bits of the word before.
constexpr std::uint16_t wordAfter(int fn, int st, std::uint32_t originBits, std::int8_t next) {
    const int n = next == STAY ? st : next;
    const auto w = static_cast<std::uint32_t>(n);
    std::uint32_t out = 0;
    // Cancel must be tested first, or its moves to states 1-3 would take the plain branch and lose
    // the mark. States below 4 drop the origin. Other moves keep it, so after a fetch from 5 to 6
    // a close still knows whether to go to 1 or 3.
    if (fn == 5) out = w | STATE_CANCELLED;
    else if ((n == 4 || n == 5 || n == 8) && fn == 12) out = w | STATE_FROM_EXECUTE;
    else if ((n == 4 || n == 5 || n == 8) && (fn == 11 || fn == 40)) out = w | STATE_FROM_EXECDIRECT;
    else if (n < 4) out = w;
    else out = originBits | w;
    return static_cast<std::uint16_t>(out);
}

constexpr StateCell compileCell(int fn, int st) {
    StateCell c{};
    const std::span<const StateEntry> row = table[static_cast<std::size_t>(fn)];
    // The bits of i must match stateCheckIndex: bits 0-1 are the origin, bit 2 means no result
    // columns. For rowExecute in state 4, i = 2 (direct) gives 5313 and i = 1 (prepared) gives 0,
    // allowed.
    for (int i = 0; i < 8; ++i) {
        const int origin = i & 3;
        const bool noCols = (i & 4) != 0;
        c.refusal[i] = 0;
        // The first refusal for the state whose origin and column count hold;
        // entries with other marks never refuse.
        for (const StateEntry& e : row) {
            // Entries must be sorted by their first state; one placed after a higher state would
            // be missed here and in the walks below.
            if (e.from > st) break;
            if (e.error == 0 || st > e.to) continue;
            if (e.cond & ~(D | X | C0)) continue;
            // The class 0 passed here has no effect, since the test above let no entry with a
            // class mark through.
            if (!condFor(e.cond, origin, noCols, 0)) continue;
            c.refusal[i] = e.error;
            break;
        }
    }
    c.moves = false;
    for (const StateEntry& e : row) {
        if (e.from > st) break;
        if (e.error == 0 && st <= e.to) {
            c.moves = true;
            break;
        }
    }
    // Bits 3-4 add the code class, as in stateMoveIndex. For rowExecute in state 4, i = 25 means
    // prepared origin, result columns and class 3, which finds the move to 8.
    for (int i = 0; i < 32; ++i) {
        const int origin = i & 3;
        const bool noCols = (i & 4) != 0;
        const int cls = i >> 3;
        c.word[i] = STATE_NO_MOVE;
        for (const StateEntry& e : row) {
            if (e.from > st) break;
            if (e.error == 0 && st <= e.to && condFor(e.cond, origin, noCols, cls)) {
                // The first matching move wins. The shift by 8 puts the origin bits where
                // stateCheckIndex reads them.
                c.word[i] = wordAfter(fn, st, static_cast<std::uint32_t>(origin) << 8, e.next);
                break;
            }
        }
    }
    return c;
}

constexpr auto cells = [] {
    std::array<std::array<StateCell, STATE_CELL_STATES>, slotCount> t{};
    for (int fn = 0; fn < STATE_FN_COUNT; ++fn) {
        const int slot = slots[static_cast<std::size_t>(fn)];
        // Functions without a row share slot 0, whose cells stay zeroed; stateCell returns null
        // for it rather than a cell.
        if (slot == 0) continue;
        for (int st = 0; st < STATE_CELL_STATES; ++st)
            t[static_cast<std::size_t>(slot)][static_cast<std::size_t>(st)] = compileCell(fn, st);
    }
    return t;
}();

// The slots the header gives are the functions with rows, in order.
constexpr bool slotsAgree = [] {
    // The loop runs five numbers past each end to prove that stateSlot gives 0 outside the table
    // too.
    for (int fn = -5; fn < STATE_FN_COUNT + 5; ++fn) {
        const bool inTable = fn >= 0 && fn < STATE_FN_COUNT;
        if (stateSlot(fn) != (inTable ? slots[static_cast<std::size_t>(fn)] : 0)) return false;
    }
    return true;
}();
static_assert(slotsAgree, "stateSlot names the functions with rows, in order");

}  // namespace

// The initializer is a constant, so the cells are ready before any dynamic initialization runs.
const std::array<std::array<StateCell, STATE_CELL_STATES>, STATE_SLOT_COUNT> stateCells = cells;

// Applies the aliases itself, unlike stateCell: stateRow(47) returns the row of 40, but stateCell
// with 47 returns null, so its callers must pass the number through stateAlias first.
std::span<const StateEntry> stateRow(int fn) {
    fn = stateAlias(fn);
    if (fn < 0 || fn >= STATE_FN_COUNT) return {};
    return table[static_cast<std::size_t>(fn)];
}
