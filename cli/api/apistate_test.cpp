// The call-state machine against its table as the rules write it: every row's
// refusals and transitions for every state, origin and column count, the
// connection checks, the state texts, and the reset of every statement after
// a rolled-back transaction.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiring.h"
#include "cli/api/apistab.h"
#include "cli/api/apistate.h"
#include "testutil/tuclient.h"
#include "ut/src/uterrno.h"

namespace {

// The rules in their own notation: refusals "states: code [marks], ...", and
// transitions "states>next [marks], ..." ("=" stays), rows split by ";".
struct RowText {
    int fn;
    const char* refusals;
    const char* transitions;
};
// In row 5, "8-10>1[D],2[C0 X],3[C1 X]" sends state 9 from SQLExecute with three columns to 3: D
// fails, C0 fails, and C1 and X hold. Marks inside one pair of brackets must all hold, and the
// first item that fits is taken, so order matters where items overlap. An item without marks fits
// any code, as in "1-3>=" of row 20.
const RowText rules[] = {
    {3, "", "0-12>1"},
    {4, "0:5104; 8-12:5313", ""},
    {5, "0:5104", "4>1[D],2[X]; 5-7>1[D],3[X]; 8-10>1[D],2[C0 X],3[C1 X]"},
    {6, "0:5104; 1:5313; 2:5307; 4:5307; 8-10:5313", "3>=[S]; 5-7>=[S]"},
    {8, "0:5104; 1:5313; 2:5307; 4:5307; 8-10:5313", "3>=[S]; 5-7>=[S]"},
    {11, "0:5104; 5-7:5307; 8-10:5313", "1-4>1[F],4[S C0],5[S C1],8[N]"},
    {12, "0:5104; 1:5313; 4:5313[D]; 5-7:5307[X],5313[D]; 8-10:5313",
     "2>4[S],8[N]; 3>5[S],8[N]; 4>2[F X],4[S C0 X],8[N X]"},
    {13, "0:5104; 1-3:5313; 4:5307; 7-10:5313", "5>6[S],6[E]; 6>6[S],6[E]"},
    {16, "0:5104; 8-12:5313", "4>1[D],2[X]; 5-7>1[D],3[X]"},
    {17, "0:5104; 8-12:5313", ""},
    {18, "0:5104; 1:5313; 8-10:5313", "2-7>=[S]"},
    {58, "0:5104; 1:5313; 8-10:5313", "2-7>=[S]"},
    {63, "0:5104; 1:5313; 8-10:5313", "2-7>=[S]"},
    {19, "0:5104; 5-7:5307; 8-10:5313", "1>2[S C0],3[S C1]; 2-4>2[S C0],3[S C1],1[F]"},
    {20, "0:5104; 8-12:5313", "1-3>="},
    {21, "0:5104; 4-7:5307; 8-12:5313", ""},
    {24, "0:5104; 8-12:5313", "1-7>0"},
    {25, "0:5104; 8-12:5313", ""},
    {26, "0:5104; 1-5:5307; 8-12:5313", ""},
    {27, "0:5104; 1-5:5307; 6:5333; 8-12:5313", ""},
    {28, "0:5104; 2-7:5307; 8-12:5313[D],5333[X]", ""},
    {30, "0:5104; 1:5313; 4:5313; 5-7:5307; 8-12:5313", "2-3>="},
    {40, "0:5104; 5-7:5307; 8-10:5313", "1>5[S]; 2-4>1[F],5[S]"},
    {43, "0:5104; 1-3:5313; 4-5:5307; 8-10:5313", "6-7>=[S],=[E]"},
    {46, "0:5104; 8-12:5313", ""},
    {51, "0:5104; 8-12:5313", ""},
    {48, "0:5104; 1-7:5313; 9:5313",
     "8>1[F D],2[F C0 X],3[F C1 X],9[N]; 10>1[F D],2[F C0 X],3[F C1 X],4[S C0],5[S C1],9[N]"},
    {49, "0:5104; 1-8:5313", "9>1[F D],2[F C0 X],3[F C1 X],10[S]; 10>10[S],1[F D],2[F C0 X],3[F C1 X]"},
    {22, "", ""},
    {31, "", ""},
    {32, "", ""},
    {72, "", ""},
};

// One alternative of a group. A group with several alternatives becomes several items with the
// same range, kept in their written order.
struct Item {
    int from, to;
    int value;        // code or next state (-1: stays)
    // Padded with a space at both ends, as in " S C0 ", or empty when the item has no marks.
    std::string marks;
};

// With sep '>' the text "4>1[D],2[X]; 5-7>1[D],3[X]" gives four items: {4,4,1," D "}, {4,4,2," X
// "}, {5,7,1," D "} and {5,7,3," X "}. An empty text gives none, which is how a row without
// refusals or moves is written.
std::vector<Item> parse(const std::string& text, char sep) {
    std::vector<Item> out;
    std::stringstream rows(text);
    std::string row;
    while (std::getline(rows, row, ';')) {
        const auto cut = row.find(sep);
        if (cut == std::string::npos) continue;
        std::string states = row.substr(0, cut);
        // stoi skips the space after a ";" and stops at the dash, so " 5-7" reads as 5. A single
        // state leaves both ends of the range equal.
        int from = std::stoi(states), to = from;
        if (auto dash = states.find('-'); dash != std::string::npos) to = std::stoi(states.substr(dash + 1));
        std::stringstream items(row.substr(cut + 1));
        std::string it;
        while (std::getline(items, it, ',')) {
            Item item{from, to, 0, ""};
            const auto br = it.find('[');
            std::string v = it.substr(0, br);
            // The comparison with "=" below needs the exact text, so a space after a comma must go
            // first.
            v.erase(0, v.find_first_not_of(' '));
            item.value = v == "=" ? -1 : std::stoi(v);
            if (br != std::string::npos) item.marks = " " + it.substr(br + 1, it.find(']') - br - 1) + " ";
            out.push_back(item);
        }
    }
    return out;
}

// The spaces around the mark make this a whole-word search, which the padding done in parse also
// allows for the first and last mark.
bool has(const std::string& marks, const char* m) { return marks.find(std::string(" ") + m + " ") != std::string::npos; }

// The marks of an item are joined by "and", so no marks hold for everything. S, E, F and N split
// the codes without overlap: 41 is E alone, 5316 is N alone, other codes below 100 are S and the
// rest are F. The origin bits are written as numbers here, so the expected results do not lean on
// the constants under test.
bool holds(const std::string& marks, std::uint32_t word, int cols, int code) {
    if (has(marks, "S") && !(code < 100 && code != 41)) return false;
    if (has(marks, "E") && code != 41) return false;
    if (has(marks, "F") && !(code >= 100 && code != 5316)) return false;
    if (has(marks, "N") && code != 5316) return false;
    if (has(marks, "C0") && cols != 0) return false;
    if (has(marks, "C1") && cols == 0) return false;
    if (has(marks, "D") && !(word & 0x200)) return false;
    if (has(marks, "X") && !(word & 0x100)) return false;
    return true;
}


// The statement checks and moves as they were before the rows were compiled
// into cells: a walk of the function's row on every call. The reference of
// the differential test below.
namespace walk {

int stateOf(std::uint32_t word) { return static_cast<int>(word & STATE_MASK); }

// The counterpart of holds for the packed condition bits of a row entry. A condition of 0 holds
// for any statement and code. With SC_S | SC_C1, a statement with three columns passes on code 0
// and fails on 41.
bool condHolds(std::uint8_t cond, const CCMD* s, int code) {
    if ((cond & SC_S) && !(code < 100 && code != ERR_NO_MORE_REC)) return false;
    if ((cond & SC_E) && code != ERR_NO_MORE_REC) return false;
    if ((cond & SC_F) && !(code >= 100 && code != ERR_API_NEED_DATA)) return false;
    if ((cond & SC_N) && code != ERR_API_NEED_DATA) return false;
    if ((cond & SC_C0) && s->colCount != 0) return false;
    if ((cond & SC_C1) && s->colCount == 0) return false;
    if ((cond & SC_D) && !(s->state & STATE_FROM_EXECDIRECT)) return false;
    if ((cond & SC_X) && !(s->state & STATE_FROM_EXECUTE)) return false;
    return true;
}

// A separate copy of the reset rules in apistate.cpp, so that a change made there alone shows up
// as a difference. A deliberate change of the rules has to be made in both places.
void resetStmt(CCMD* s, bool needData) {
    const int st = stateOf(s->state);
    const bool d = (s->state & STATE_FROM_EXECDIRECT) != 0;
    const bool x = (s->state & STATE_FROM_EXECUTE) != 0;
    int next = -1;
    if (st == 4) {
        next = d ? 1 : x ? 2 : -1;
    } else if (st >= 5 && st <= 7) {
        next = d ? 1 : x ? 3 : -1;
    } else if (needData && st >= 8 && st <= 10) {
        next = d ? 1 : x ? (s->colCount == 0 ? 2 : 3) : -1;
    }
    if (next >= 0) s->state = static_cast<std::uint32_t>(next);
}

// The same set as the bits of STATE_CONN_FUNCTIONS, listed by hand so that a wrong bit there is
// noticed.
bool isConnFunction(int fn) {
    switch (fn) {
    case 3: case 7: case 9: case 14: case 23: case 29: case 33: case 50: return true;
    default: return false;
    }
}

// stateCheck on a statement block (the connection checks did not change).
int check(CCMD* s, int fn) {
    fn = stateAlias(fn);
    if (fn == 1 || fn == 42) return RTN_OK;
    // stateCheck reaches the same answer by the block's mark. It comes before the session test and
    // posts nothing, so the record must stay empty.
    if (isConnFunction(fn)) return ERR_INV_DCB_HANDLE;
    CDCB* c = s->conn;
    if (c != nullptr) {
        if (c->sessionId == API_SESSION_NONE) return API_POST(s, ERR_SESSION_UNCONNECTED, 0, 0, 0);
        if (c->sessionId == API_SESSION_LOST) return API_POST(s, ERR_NET_OR_SERVER_FAILED, 0, 0, 0);
    }
    const int st = stateOf(s->state);
    for (const StateEntry& e : stateRow(fn)) {
        // Relies on the row being sorted by from: once an entry starts above the state, no later
        // one can cover it.
        if (e.from > st) break;
        // Refusals and transitions share one row. A nonzero error marks a refusal, and zero marks
        // a transition, which next() reads instead.
        if (e.error == 0 || st > e.to) continue;
        // Before the call there is no result code, so an entry that depends on one cannot refuse.
        // Only the origin marks and C0 may take part, and the 0 passed to condHolds is never
        // tested for these.
        if (e.cond & ~(SC_D | SC_X | SC_C0)) continue;
        if (!condHolds(e.cond, s, 0)) continue;
        if (e.error == ERR_FUNC_SEQUENCE || e.error == ERR_INV_CURSOR_STATE) stateName(s, s->state);
        return API_POST(s, e.error, 0, 0, 0);
    }
    return RTN_OK;
}

// stateNext on a statement block.
void next(CCMD* s, int fn, int code) {
    fn = stateAlias(fn);
    switch (fn) {
    // Function 23 is in this list because a statement block is given here. stateNext leaves such a
    // block alone too, since it moves statements only through a connection. The return comes
    // before the cancelled mark is cleared, so the word stays whole.
    case 1: case 2: case 7: case 9: case 14: case 15: case 23: case 29: case 33: case 42: case 50: return;
    default: break;
    }
    s->state &= ~STATE_CANCELLED;
    const int st = stateOf(s->state);
    const StateEntry* found = nullptr;
    auto row = stateRow(fn);
    // This first pass ignores the conditions and asks only whether the state has a transition at
    // all. That alone decides whether a roll-back code resets anything: in row 13 state 6 has one
    // and state 3 has none, so code 10000 after a fetch in state 3 changes no statement.
    for (const StateEntry& e : row) {
        if (e.from > st) break;
        if (e.error == 0 && st <= e.to) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) return;
    if (code >= 10000) {
        apiForEachStmt(s->conn, [](CCMD* t) { resetStmt(t, true); });
        if (s->conn == nullptr || s->conn->stmts == nullptr) resetStmt(s, true);
        return;
    }
    const StateEntry* take = nullptr;
    // The second pass takes the first transition whose condition holds for this code. When none
    // does, the statement keeps its state and has lost only the cancelled mark.
    for (const StateEntry& e : row) {
        if (e.from > st) break;
        if (e.error == 0 && st <= e.to && condHolds(e.cond, s, code)) {
            take = &e;
            break;
        }
    }
    if (take == nullptr) return;
    const int nx = take->next == STATE_STAYS ? st : take->next;
    const auto n = static_cast<std::uint32_t>(nx);
    // The order of these branches matters. Function 5 comes first, because it leaves the cancelled
    // mark even on the way to states 1 to 3. The execute calls then set a new origin, states below
    // 4 carry none, and other moves keep the origin they had: a fetch from 5 | STATE_FROM_EXECUTE
    // gives 6 | STATE_FROM_EXECUTE. In each branch bits outside the named ones are dropped.
    if (fn == 5) {
        s->state = n | STATE_CANCELLED;
    } else if ((nx == 4 || nx == 5 || nx == 8) && fn == 12) {
        s->state = n | STATE_FROM_EXECUTE;
    } else if ((nx == 4 || nx == 5 || nx == 8) && (fn == 11 || fn == 40)) {
        s->state = n | STATE_FROM_EXECDIRECT;
    } else if (nx < 4) {
        s->state = n;
    } else {
        s->state = (s->state & STATE_ORIGIN) | n;
    }
}

}  // namespace walk

// Each test starts with an open session, number 5, and one statement on its connection. Tests that
// need a closed or lost session change it themselves.
class StateTable : public ::testing::Test {
protected:
    TuClient t;
    CCMD* s = nullptr;
    void SetUp() override {
        t.setSession(5);
        s = t.addStmt(0);
    }
};

// The expected results come from the text rows through parse and holds, not from the compiled
// cells or stateRow, so an error in the table itself is caught here. The test below compares two
// readers of the same table and could not see one.
TEST_F(StateTable, EveryRowForEveryState) {
    const std::uint32_t origins[] = {0, STATE_FROM_EXECUTE, STATE_FROM_EXECDIRECT};
    // 0 and 1 are of class S, 41 is E, 100 is F and 5316 is N, so each class of the notation is
    // met. Codes from 10000 up are left to the StateReset tests.
    const int codes[] = {0, 1, 41, 100, 5316};
    for (const RowText& r : rules) {
        const auto refusals = parse(r.refusals, ':');
        const auto moves = parse(r.transitions, '>');
        for (int st = 0; st <= 12; ++st) {
            for (std::uint32_t origin : origins) {
                for (int cols : {0, 3}) {
                    const std::uint32_t word = static_cast<std::uint32_t>(st) | origin;
                    SCOPED_TRACE(testing::Message() << "fn " << r.fn << " state " << st << " origin " << origin
                                                    << " cols " << cols);
                    // Stays 0 when no refusal fits. The first fitting item wins, as in row 12,
                    // where state 5 gives 5307 from SQLExecute, 5313 from SQLExecDirect and 0 with
                    // no origin.
                    int want = 0;
                    for (const Item& i : refusals) {
                        if (st >= i.from && st <= i.to && holds(i.marks, word, cols, 0)) {
                            want = i.value;
                            break;
                        }
                    }
                    s->state = word;
                    s->colCount = static_cast<std::int16_t>(cols);
                    // Cleared for each case, because an allowed call must leave the code at 0 and
                    // an earlier refusal would otherwise still be there.
                    s->err = {};
                    // Function 3 is checked on the connection (ConnectionChecks).
                    if (r.fn != 3) {
                        EXPECT_EQ(stateCheck(s, r.fn), want);
                        EXPECT_EQ(s->err.code, want);
                    }
                    if (want == 5313 || want == 5307) {
                        // rfind from position 0 is a test for a prefix. Only the state's own text
                        // is compared, since stateName adds the origin after it.
                        EXPECT_EQ(std::string(s->err.blk.text).rfind(stateText(st), 0), 0u);
                    }
                    // The moves are tried even where the check refuses, because stateNext does not
                    // look at refusals. It must follow its row for any word it is given.
                    for (int code : codes) {
                        const Item* take = nullptr;
                        for (const Item& i : moves) {
                            if (st >= i.from && st <= i.to && holds(i.marks, word, cols, code)) {
                                take = &i;
                                break;
                            }
                        }
                        // With no fitting transition the word comes back without the cancelled
                        // mark that is set just before the call.
                        std::uint32_t expect = word;
                        if (take != nullptr) {
                            // Row 12 with word 3, code 0 and three columns takes "5[S]", and as 5
                            // is an executed state the result is 5 | STATE_FROM_EXECUTE. Row 19
                            // with word 4 | STATE_FROM_EXECUTE and code 100 takes "1[F]", and
                            // below 4 the origin goes, which leaves 1.
                            const int next = take->value < 0 ? st : take->value;
                            const auto n = static_cast<std::uint32_t>(next);
                            if (r.fn == 5) {
                                expect = n | STATE_CANCELLED;
                            } else if ((next == 4 || next == 5 || next == 8) && r.fn == 12) {
                                expect = n | STATE_FROM_EXECUTE;
                            } else if ((next == 4 || next == 5 || next == 8) && (r.fn == 11 || r.fn == 40)) {
                                expect = n | STATE_FROM_EXECDIRECT;
                            } else if (next < 4) {
                                expect = n;
                            } else {
                                expect = (word & STATE_ORIGIN) | n;
                            }
                        }
                        // A cancelled mark lasts until the next call.
                        s->state = word | STATE_CANCELLED;
                        stateNext(s, r.fn, code);
                        EXPECT_EQ(s->state, expect) << "code " << code;
                    }
                }
            }
        }
    }
}

// The compiled cells, through the general calls and through the inline ones
// of the statement calls, against the walk of the rows, over every function
// number (aliases, empty rows and numbers outside the table included), every
// state the word can name, every origin with and without the cancelled mark
// and a stray bit, no, one and many result columns, every class of code and
// its edges, and an open, unconnected and lost session: the same refusal,
// the same code and text in the record, and the same state word of the
// statement and of the other statements of the connection.
TEST_F(StateTable, CompiledCellsAnswerAsTheWalkOfTheRows) {
    // A second statement on the same connection shows whether a call on the first reaches its
    // neighbours. A plain move must leave it alone, and a roll-back must reset it.
    CCMD* other = t.addStmt(1);
    CDCB* c = t.cdcb();
    // Both origins at once is included because the code has a fixed preference there, and the
    // index into a cell must give the same one as the walk.
    const std::uint32_t marks[] = {0,
                                   STATE_FROM_EXECUTE,
                                   STATE_FROM_EXECDIRECT,
                                   STATE_ORIGIN,
                                   STATE_CANCELLED,
                                   STATE_FROM_EXECUTE | STATE_CANCELLED,
                                   STATE_FROM_EXECDIRECT | STATE_CANCELLED | 0x400,
                                   0x400};
    // The values sit on both sides of each border: 40, 41 and 42 around E, 99 and 100 between S
    // and F, 5315 to 5317 around N, and 9999 and 10000 where moves turn into resets.
    const int codes[] = {-5, 0, 1, 40, 41, 42, 63, 99, 100, 101, 5313, 5315, 5316, 5317, 9999, 10000, 10027, 19999, 20000, 25350};
    const std::int32_t sessions[] = {5, API_SESSION_NONE, API_SESSION_LOST};
    std::vector<int> states;
    // States 13 to 16, 100 and 255 lie above the last named state, so the look-up of a cell has to
    // cope with numbers no rule covers.
    for (int st = 0; st <= 16; ++st) states.push_back(st);
    states.push_back(100);
    states.push_back(255);
    long cases = 0, failures = 0;
    auto fail = [&](const std::string& what) {
        // Every failure is counted but only the first 20 are reported, since one wrong cell can
        // fail thousands of cases.
        if (++failures <= 20) ADD_FAILURE() << what;
    };
    for (std::int32_t session : sessions) {
        c->sessionId = session;
        // The range passes both ends of the 64-bit function masks: negative numbers and those from
        // 64 up must not be used as a shift count.
        for (int fn = -2; fn <= 80; ++fn) {
            for (int st : states) {
                for (std::uint32_t mark : marks) {
                    for (int cols : {0, 1, 252}) {
                        const std::uint32_t word = static_cast<std::uint32_t>(st) | mark;
                        std::ostringstream where;
                        where << "session " << session << " fn " << fn << " word 0x" << std::hex << word << std::dec
                              << " cols " << cols;
                        // The check.
                        s->state = word;
                        s->colCount = static_cast<std::int16_t>(cols);
                        s->err = {};
                        const int want = walk::check(s, fn);
                        // The record is copied because the same statement is used for the two
                        // calls that follow, and its err is cleared before each.
                        const ApiErrorRecord wantRec = s->err;
                        // The general check and the inline one of the
                        // statement calls.
                        for (int inlined = 0; inlined < 2; ++inlined) {
                            s->state = word;
                            s->err = {};
                            const int got = inlined ? stateCheckStmt(s, fn) : stateCheck(s, fn);
                            ++cases;
                            // The record's source position is the poster's own.
                            if (got != want || s->err.code != wantRec.code ||
                                s->err.blk.value1 != wantRec.blk.value1 ||
                                std::string(s->err.blk.text) != wantRec.blk.text || s->state != word ||
                                (wantRec.code != 0 && s->err.blk.line <= 0)) {
                                fail(where.str() + (inlined ? " inline" : "") + ": check " + std::to_string(got) +
                                     " against " + std::to_string(want));
                            }
                        }
                        if (session != 5) continue;  // a move needs no session
                        // The move, with another statement of the connection
                        // that a rolled-back transaction resets too.
                        for (int code : codes) {
                            // With a roll-back code 8 | STATE_FROM_EXECUTE shows that statements
                            // waiting for data are reset too, and 6 | STATE_FROM_EXECDIRECT must
                            // become 1. With smaller codes both words must come back unchanged.
                            for (std::uint32_t otherWord : {8u | STATE_FROM_EXECUTE, 6u | STATE_FROM_EXECDIRECT}) {
                                s->state = word;
                                other->state = otherWord;
                                walk::next(s, fn, code);
                                // Both words are taken from the walk before the loop below sets
                                // them back, so the two forms start from the same point as the
                                // reference did.
                                const std::uint32_t wantSelf = s->state, wantOther = other->state;
                                for (int inlined = 0; inlined < 2; ++inlined) {
                                    s->state = word;
                                    other->state = otherWord;
                                    if (inlined)
                                        stateNextStmt(s, fn, code);
                                    else
                                        stateNext(s, fn, code);
                                    ++cases;
                                    if (s->state != wantSelf || other->state != wantOther) {
                                        std::ostringstream m;
                                        m << where.str() << (inlined ? " inline" : "") << " code " << code
                                          << ": word 0x" << std::hex << s->state << " against 0x" << wantSelf
                                          << ", other 0x" << other->state << " against 0x" << wantOther;
                                        fail(m.str());
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases << " cases";
    // A floor on the number of cases, so that a loop cut short by mistake does not pass unnoticed.
    // The lists give 227,088 checks (3 sessions, 83 functions, 19 states, 8 marks, 3 column
    // counts, 2 forms) and 3,027,840 moves (one session, 20 codes, 2 other words), or 3,254,928
    // together. Shortening a list may need a lower floor.
    EXPECT_GT(cases, 2000000);
}

TEST_F(StateTable, AliasesShareTheirRows) {
    s->state = 6 | STATE_FROM_EXECDIRECT;
    // State 6 is refused with 5307 by row 40, and its aliases must answer alike.
    for (int fn : {40, 47, 52, 53, 54, 56, 60, 65, 66, 67, 70}) EXPECT_EQ(stateCheck(s, fn), ERR_INV_CURSOR_STATE) << fn;
    s->state = 1;
    stateNext(s, 54, 0);
    // Function 54 moves by "1>5[S]" of row 40, and the origin shows that the number was replaced
    // before the new word was chosen.
    EXPECT_EQ(s->state, 5u | STATE_FROM_EXECDIRECT);
}

TEST_F(StateTable, StatementCallsNeedAnOpenConnection) {
    // Row 13 allows a fetch in state 5, so the refusals below can come only from the session.
    s->state = 5 | STATE_FROM_EXECUTE;
    t.setSession(API_SESSION_NONE);
    EXPECT_EQ(stateCheck(s, 13), ERR_SESSION_UNCONNECTED);
    t.setSession(API_SESSION_LOST);
    EXPECT_EQ(stateCheck(s, 13), ERR_NET_OR_SERVER_FAILED);
    // Row 72 is empty and would refuse nothing, which shows that the session is tested before the
    // table.
    EXPECT_EQ(stateCheck(s, 72), ERR_NET_OR_SERVER_FAILED);
    EXPECT_EQ(s->err.code, ERR_NET_OR_SERVER_FAILED);
}

TEST_F(StateTable, ConnectionChecks) {
    CDCB* c = t.cdcb();
    // Three rules are easy to miss in the table. Function 3 ignores waiting statements. Functions
    // 7 and 14 treat a lost session like none, so a connection can be opened again or freed after
    // a loss. For function 33 with no session and a waiting statement, the session's code comes
    // first.
    struct Case {
        int fn;
        std::int32_t session;
        int waiting;  // a statement in state 8
        int code;
    } cases[] = {
        {1, API_SESSION_NONE, 0, 0},   {42, 5, 1, 0},
        {3, API_SESSION_NONE, 0, ERR_SESSION_UNCONNECTED}, {3, API_SESSION_LOST, 0, ERR_NET_OR_SERVER_FAILED},
        {3, 5, 1, 0},
        {7, API_SESSION_NONE, 0, 0},   {7, API_SESSION_LOST, 0, 0}, {7, 5, 0, ERR_SESSION_EXISTED},
        {41, 5, 0, ERR_SESSION_EXISTED}, {55, 5, 0, ERR_SESSION_EXISTED},
        {14, API_SESSION_NONE, 0, 0},  {14, API_SESSION_LOST, 0, 0}, {14, 5, 0, ERR_FREE_DCB_BEFORE_DISCON},
        {9, API_SESSION_NONE, 0, ERR_SESSION_UNCONNECTED}, {9, API_SESSION_LOST, 0, ERR_NET_OR_SERVER_FAILED},
        {9, 5, 0, 0},                  {9, 5, 1, ERR_FUNC_SEQUENCE},
        {23, 5, 1, ERR_FUNC_SEQUENCE}, {33, API_SESSION_NONE, 1, ERR_SESSION_UNCONNECTED},
        {50, 5, 0, 0},                 {50, 5, 1, ERR_FUNC_SEQUENCE},
        {29, API_SESSION_NONE, 0, 0},  {29, API_SESSION_NONE, 1, ERR_FUNC_SEQUENCE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "fn " << k.fn << " session " << k.session);
        c->sessionId = k.session;
        s->state = k.waiting ? 8 | STATE_FROM_EXECUTE : 1;
        c->err = {};
        // Function 1 takes the environment, so its result is not looked for in the connection's
        // record below.
        void* handle = k.fn == 1 ? static_cast<void*>(c->env) : static_cast<void*>(c);
        EXPECT_EQ(stateCheck(handle, k.fn), k.code);
        if (k.fn != 1) {
            EXPECT_EQ(c->err.code, k.code);
        }
    }
    // A statement block is no connection, and a connection is no statement.
    EXPECT_EQ(stateCheck(s, 9), ERR_INV_DCB_HANDLE);
    EXPECT_EQ(stateCheck(c, 13), ERR_INV_CMD_HANDLE);
}

// stateName takes the word as an argument and does not read the statement's own state, so the
// cases need not set it. The word with both origins must name SQLExecute, and for 13 and 255 the
// bits are still described after the undefined state.
TEST(StateName, TextsOfStatesAndBits) {
    TuClient t;
    CCMD* s = t.addStmt(0);
    struct Case {
        std::uint32_t word;
        const char* text;
    } cases[] = {
        {0, ": Unallocated state"},
        {1, ": Allocated state"},
        {2, ": Prepared state with no result will be created"},
        {3, ": Prepared state with a result (possibly empty)"},
        {4 | STATE_FROM_EXECDIRECT, ": Executed state with no result come from SQLExecDirect"},
        {5 | STATE_FROM_EXECUTE, ": Executed state with result come from SQLExecute"},
        {6 | STATE_FROM_EXECUTE | STATE_FROM_EXECDIRECT, ": Cursor state by SQLFetch come from SQLExecute"},
        {7, ": Cursor state by SQLExtendedFetch"},
        {8, ": Need data state (S8)"},
        {9, ": Need data state (S9)"},
        {10 | STATE_CANCELLED, ": Need data state (S10) (canceled mark)"},
        {11, ": Still executing state"},
        {12, ": Asynchronous execution canceled state"},
        {13, ": Undefined state"},
        {255 | STATE_FROM_EXECDIRECT | STATE_CANCELLED, ": Undefined state come from SQLExecDirect (canceled mark)"},
    };
    for (const Case& c : cases) {
        stateName(s, c.word);
        EXPECT_STREQ(s->err.blk.text, c.text);
    }
}

TEST(StateName, RefusalNamesTheState) {
    TuClient t;
    t.setSession(5);
    CCMD* s = t.addStmt(0);
    s->state = 6 | STATE_FROM_EXECDIRECT;
    EXPECT_EQ(stateCheck(s, 19), ERR_INV_CURSOR_STATE);
    // The text is written before the code is posted, so this also shows that posting keeps it.
    EXPECT_STREQ(s->err.blk.text, ": Cursor state by SQLFetch come from SQLExecDirect");
    s->state = 8 | STATE_FROM_EXECUTE;
    EXPECT_EQ(stateCheck(s, 13), ERR_FUNC_SEQUENCE);
    EXPECT_STREQ(s->err.blk.text, ": Need data state (S8) come from SQLExecute");
    // A positive line shows that the record was filled by a post and not just given a text.
    EXPECT_EQ(s->err.blk.line > 0, true);
}

// After a code of 10000 or more every statement of the connection starts
// again; 10027 (a rollback to a savepoint, which closes every cursor) does
// the same while the connection and its transaction go on.
TEST(StateReset, EveryStatementAfterARolledBackTransaction) {
    // 10000 is the lowest code that resets.
    for (int code : {10000, 10105, 10027}) {
        SCOPED_TRACE(code);
        TuClient t;
        t.setSession(5);
        // The count of columns matters only from state 8 on: 8 from SQLExecute with none goes to
        // 2, and 9 with two goes to 3. States 1 and 2 carry no origin and stay. Statements from
        // SQLExecDirect go to 1 whatever their columns.
        struct Stmt {
            std::uint32_t before;
            int cols;
            std::uint32_t after;
        } stmts[] = {
            {6 | STATE_FROM_EXECUTE, 2, 3},  // the one that gets the code
            {1, 0, 1},
            {2, 0, 2},
            {4 | STATE_FROM_EXECUTE, 0, 2},
            {4 | STATE_FROM_EXECDIRECT, 0, 1},
            {5 | STATE_FROM_EXECUTE, 1, 3},
            {6 | STATE_FROM_EXECDIRECT, 1, 1},
            {8 | STATE_FROM_EXECUTE, 0, 2},
            {9 | STATE_FROM_EXECUTE, 2, 3},
            {10 | STATE_FROM_EXECDIRECT, 2, 1},
        };
        std::vector<CCMD*> made;
        for (const Stmt& x : stmts) {
            CCMD* s = t.addStmt(static_cast<std::int32_t>(made.size()));
            s->state = x.before;
            s->colCount = static_cast<std::int16_t>(x.cols);
            made.push_back(s);
        }
        // One call on the first statement must move them all. It has to start in state 6, because
        // row 13 has a transition there and the reset is skipped for a state without one.
        stateNext(made[0], 13, code);
        for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->state, stmts[i].after) << i;
        EXPECT_EQ(t.cdcb()->sessionId, 5);
        EXPECT_EQ(t.dbc()->session, 5);
        EXPECT_EQ(stateCheck(made[0], 13), ERR_FUNC_SEQUENCE);  // back to prepared: fetch needs an execute
    }
}

TEST(StateReset, EndOfTransactionMovesExecutedStatementsOnly) {
    TuClient t;
    t.setSession(5);
    CCMD* a = t.addStmt(0);
    CCMD* b = t.addStmt(1);
    CCMD* c = t.addStmt(2);
    a->state = 6 | STATE_FROM_EXECUTE;
    b->state = 4 | STATE_FROM_EXECDIRECT;
    c->state = 8 | STATE_FROM_EXECUTE;
    // Function 23 gets the connection and moves its statements without the needData flag, so the
    // one in state 8 keeps its word and origin. The column counts are not set because states 4 to
    // 7 do not use them: 6 from SQLExecute gives 3, and 4 from SQLExecDirect gives 1.
    stateNext(t.cdcb(), 23, 0);
    EXPECT_EQ(a->state, 3u);
    EXPECT_EQ(b->state, 1u);
    EXPECT_EQ(c->state, 8u | STATE_FROM_EXECUTE);
    // Functions that move nothing.
    for (int fn : {1, 2, 7, 9, 14, 15, 29, 33, 42, 50}) {
        stateNext(t.cdcb(), fn, 0);
        EXPECT_EQ(a->state, 3u);
    }
}

}  // namespace
