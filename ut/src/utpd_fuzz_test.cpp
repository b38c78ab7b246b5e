// Random predicate texts and random query trees through the compiler, the
// key builders, the merge, the dump and the evaluator: every input gives a
// block or a code, never a crash or a stray access (run under ASan/UBSan).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utpddump.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utpdtest.h"
#include "ut/src/utpdtext.h"

namespace {

// Dumps go to the standard error stream; keep the test's output readable.
struct QuietStderr {
    // The member initializer runs before the constructor body, so descriptor 2 is duplicated while
    // it still names the real stream. The destructor needs that copy to put the stream back.
    int saved = dup(2);
    QuietStderr() {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Descriptor 2 keeps the null device open after dup2, so the extra descriptor can go at
        // once.
        close(null);
    }
    ~QuietStderr() {
        // The flush comes before the restore, because text still held in the stream's buffer would
        // otherwise be written to the real stream afterwards.
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

// The row has four cells, while the texts and trees also name columns such as 0, 16383 or 19, so a
// column outside the row is part of the test. Integers run from -10 to 10 and doubles from 0 to 99
// / 7. The blank-padded name also occurs as a literal in randomText, so comparisons can come out
// equal.
std::vector<ValueCell> randomRow(std::mt19937& rng) {
    static const std::string texts[] = {"ab", "ANNA    ", "", "x%y"};
    std::vector<ValueCell> row;
    for (int c = 0; c < 4; ++c) {
        switch (rng() % 4) {
        case 0: row.push_back(evtest::intCell(static_cast<std::int32_t>(rng() % 21) - 10)); break;
        case 1: row.push_back(evtest::dblCell((rng() % 100) / 7.0)); break;
        case 2: row.push_back(evtest::strCell(texts[rng() % 4])); break;
        default: row.push_back(evtest::nullCell()); break;
        }
    }
    return row;
}

// Runs what reads a finished block, on the block and on damaged copies.
void exercise(const PredBlock* b, std::mt19937& rng) {
    // A failed ASSERT leaves only this function; the loops in the two tests go on with the next
    // input.
    ASSERT_TRUE(pdHasMark(b));
    const int tlen = b->tlen;
    ASSERT_GE(tlen, PD_HDR_LEN);
    // The 64-bit elements give the copy the 8-byte alignment of the original. As tlen is a
    // multiple of 8, the vector holds exactly tlen bytes, so ASan notices a read just past the
    // block's end.
    std::vector<std::uint64_t> store(static_cast<std::size_t>(tlen + 7) / 8);
    auto* copy = reinterpret_cast<unsigned char*>(store.data());
    std::memcpy(copy, b, static_cast<std::size_t>(tlen));
    auto* c = reinterpret_cast<PredBlock*>(copy);
    // Round 0 reads the block as compiled. The damage adds up, so round 1 sees up to four changed
    // bytes and round 2 up to eight.
    for (int round = 0; round < 3; ++round) {
        utDumpPredBody(c, 0);
        utPredMergeKeys(c);
        std::vector<ValueCell> row = randomRow(rng);
        Pool work{};
        ValueCell out{};
        void* ctx3 = &row;
        // The return code is dropped on purpose: a damaged program may give a value or a code.
        // What counts here is that the call comes back without a stray access.
        utCvtValue(c, &work, nullptr, nullptr, 0, ctx3, nullptr, nullptr, &out);
        utPoolFree(work.head);
        // Damage a few bytes behind the length fields; the length itself is
        // what the block's owner allocated.
        for (int k = 0; k < 4; ++k) {
            const int at = static_cast<int>(rng() % static_cast<unsigned>(tlen));
            // The mark takes bytes 0 to 3 and necol bytes 4 and 5, so bytes 6 and 7 are tlen. The
            // mark, tlen2 and the section offsets stay open to damage.
            if (at >= 6 && at < 8) continue;
            copy[at] = static_cast<unsigned char>(rng());
        }
    }
}

// Builds 0 to 23 tokens from a mix of well-formed and malformed ones. One step in sixteen adds a
// single printable character instead, codes 32 to 126.
std::string randomText(std::mt19937& rng) {
    static const char* const toks[] = {
        "#1", "#2", "#3", "#16383", "#0", "==", "!=", ">", ">=", "<", "<=", "+", "-", "*", "/", "&&", "||",
        "(", ")", "[", "]", "IN", "LIKE", "ESCAPE", "5", "-3", "0", "2147483647", "2.5", "1e3", "-0.5",
        "12.5d", "7d", "'ab'", "'ANNA    '", "'ORDERS            '", "'%'", "'!'", "0x1f2e", "0x",
        "0t0000000100020003", "0t01", "'", "junk", "in", "#", "--", "1.2.3", "9999999999", "0xzz"};
    const int n = static_cast<int>(rng() % 24);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (rng() % 16 == 0) {
            s += static_cast<char>(rng() % 95 + 32);
        } else {
            s += toks[rng() % (sizeof toks / sizeof toks[0])];
        }
        // One time in eight no blank follows, so tokens run together: "5" and "-3" become "5-3",
        // which the scanner must split or refuse.
        s += rng() % 8 ? " " : "";
    }
    return s;
}

TEST(PredFuzz, RandomTexts) {
    evtest::registerCallbacks();
    // The fixed seed repeats the same inputs for a given build. Another compiler may draw others,
    // because several calls of rng stand in one argument list, where C++ leaves the order of
    // evaluation open.
    std::mt19937 rng(20240611);
    QuietStderr quiet;
    int compiled = 0;
    for (int iter = 0; iter < 15000; ++iter) {
        const std::string text = randomText(rng);
        std::vector<std::uint8_t> keys(rng() % 4);
        for (auto& k : keys) k = static_cast<std::uint8_t>((rng() % 4 + 1) | (rng() % 3 == 0 ? 0x80 : 0));
        // One call in five gets a room of 0 to 199 bytes, so that running out of space is tested
        // too; the buffer itself stays at 8192.
        const std::int32_t room = rng() % 5 == 0 ? static_cast<std::int32_t>(rng() % 200) : 8192;
        alignas(8) unsigned char buf[8192];
        std::int16_t len = 0;
        const int rc = utGetPred(text.c_str(), buf, room, &len, static_cast<std::int16_t>(keys.size()),
                                 static_cast<std::int16_t>(rng() % 4), keys.data(),
                                 static_cast<std::int16_t>(rng() % 2 ? 6 : 7));
        if (rc == 0) {
            ASSERT_LE(len, room) << text;
            exercise(reinterpret_cast<PredBlock*>(buf), rng);
            ++compiled;
        }
        // The expression compiler gets the same text whether or not it compiled as a predicate,
        // and it overwrites the same buffer.
        if (rng() % 4 == 0) {
            const int r2 = utGetExpr(text.c_str(), buf, room, &len, VK_INT, 4);
            if (r2 == 0) exercise(reinterpret_cast<PredBlock*>(buf), rng);
        }
    }
    // Without this floor the test would still pass if the compiler refused each text and exercise
    // had nothing to read.
    EXPECT_GT(compiled, 100);
}

// Builds a random tree whose nodes come from the TpNodes object, while argument arrays, type lists
// and function descriptors live in the deques here. Both objects must therefore outlive the use of
// the tree.
struct TreeGen {
    std::mt19937& rng;
    TpNodes& t;
    // Deques: the generator recurses while it fills them, and their
    // elements must stay where the nodes point.
    std::deque<std::vector<qn_t*>> arrays;
    std::deque<QtFuncDesc> descs;
    std::deque<std::vector<std::int16_t>> sdts;

    explicit TreeGen(std::mt19937& r, TpNodes& n) : rng(r), t(n) {}

    qn_t* leaf() {
        switch (rng() % 9) {
        case 0: case 1: {
            auto* c = t.make<qnConst>(q_CONST);
            // Type and length are drawn independently, so many pairs do not fit. An SDT_INT
            // constant of length 3, for example, passes the size pass and is refused by the
            // generator.
            c->tl.type = static_cast<std::int16_t>(rng() % 18);
            static const int lens[] = {0, 1, 2, 3, 4, 8, 12, 18, 128, 129, 200, -1};
            c->tl.len = static_cast<std::int16_t>(lens[rng() % 12]);
            for (int i = 0; i < 24; ++i) c->value[i] = static_cast<unsigned char>(rng());
            return c;
        }
        // Numbers above 255 do not fit the one-byte hid of a host description, so utPredSize must
        // answer them with a code.
        case 2: return t.parm(static_cast<int>(rng() % 300), static_cast<int>(rng() % 17), static_cast<int>(rng() % 14));
        case 3: case 4: {
            const int src = rng() % 3 == 0 ? static_cast<int>(rng() % 300) : -1;
            return t.col(static_cast<int>(rng() % 20), static_cast<int>(rng() % 17), static_cast<int>(rng() % 14), src);
        }
        case 5: return t.make<qn_t>(q_CSTAR);
        case 6: return t.i(static_cast<std::int32_t>(rng() % 10));
        // A null operand stands for a broken tree; the compiler's walks test each popped node for
        // it.
        case 7: return nullptr;
        default: return t.make<qn_t>(static_cast<int>(rng() % 240));
        }
    }

    // Each recursive call lowers the depth and depth 0 gives a leaf, so the recursion ends. One
    // call in four stops early, which makes lopsided trees.
    qn_t* node(int depth) {
        if (depth <= 0 || rng() % 4 == 0) return leaf();
        const int pick = static_cast<int>(rng() % 10);
        // Kinds 60 to 82 here and 90 to 98 below are the two ranges that utPredOpMap accepts.
        if (pick < 5) return t.op(static_cast<int>(60 + rng() % 23), node(depth - 1), node(depth - 1));
        if (pick < 7) return t.un(static_cast<int>(90 + rng() % 9), node(depth - 1));
        if (pick == 7) {
            const int n = static_cast<int>(rng() % 4);
            std::vector<qn_t*> items;
            for (int i = 0; i < n + 1; ++i) items.push_back(rng() % 3 ? node(depth - 1) : t.range(node(depth - 1), leaf()));
            // The items are finished before the array is stored, because nested lists and calls
            // push arrays of their own. Only then is arrays.back() this list's array, and it is
            // read before the next recursive call.
            arrays.push_back(std::move(items));
            auto* l = t.make<qnList>(rng() % 2 ? q_LIST : q_VALLIST);
            l->items = arrays.back().data();
            l->count = static_cast<std::int16_t>(rng() % 6 == 0 ? 0 : n + 1);
            return t.op(q_IN, node(depth - 1), l);
        }
        if (pick == 8) return t.range(node(depth - 1), node(depth - 1));
        auto* u = t.make<qnUdf>(q_UDF);
        const int argc = static_cast<int>(rng() % 4);
        std::vector<qn_t*> args;
        std::vector<std::int16_t> types;
        for (int i = 0; i < argc; ++i) {
            args.push_back(node(depth - 1));
            types.push_back(static_cast<std::int16_t>(rng() % 17));
        }
        arrays.push_back(std::move(args));
        sdts.push_back(std::move(types));
        // One descriptor in five claims an argument more than the node has, while its type list
        // holds only argc entries. genUdf must compare the two counts before it reads the types.
        descs.push_back(QtFuncDesc{static_cast<std::int32_t>(rng() % 9), static_cast<std::int16_t>(rng() % 17),
                                   static_cast<std::int16_t>(rng() % 5 == 0 ? argc + 1 : argc), sdts.back().data()});
        u->desc = rng() % 8 ? &descs.back() : nullptr;
        u->name = "F";
        u->argc = static_cast<std::int16_t>(argc);
        u->args = arrays.back().data();
        return u;
    }
};

TEST(PredFuzz, RandomTrees) {
    evtest::registerCallbacks();
    std::mt19937 rng(777);
    QuietStderr quiet;
    int compiled = 0;
    for (int iter = 0; iter < 10000; ++iter) {
        TpNodes t;
        TreeGen g(rng, t);
        qn_t* tree = g.node(static_cast<int>(rng() % 7));
        alignas(8) unsigned char buf[16384];
        auto* b = reinterpret_cast<PredBlock*>(buf);
        const int way = static_cast<int>(rng() % 3);
        int rc;
        if (way == 0) {
            rc = utPredExpandIn(&tree, &t.pool);
            if (rc == 0) rc = utPredCompile(tree, &b, nullptr, nullptr, VK_INT, 4, 0, 0, sizeof buf);
        } else if (way == 1) {
            // The passes by hand, with a mode and a flag that may not match.
            std::int16_t prog, host, data, rt, ent, first, next;
            // Mode and flag are drawn apart. A tree sized with mode 1 has one word per outer
            // column, but flag 0 writes two; mode 0 with flag 1 finds no host description. Both
            // must end in a code, not in a write outside the section.
            const int mode = static_cast<int>(rng() % 3) - 1;
            rc = utPredSize(tree, mode, &prog, &host, &data, &rt, &ent, 0);
            if (rc == 0)
                rc = utPredAlloc(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, prog, host, data,
                                 rt, ent, &b, 0, nullptr, &first, &next, sizeof buf);
            if (rc == 0) rc = utPredGenOps(tree, b, static_cast<int>(rng() % 2), 0, first, &next);
        } else {
            std::uint8_t keyBytes[3] = {static_cast<std::uint8_t>(rng() % 4), static_cast<std::uint8_t>(rng() % 20),
                                        static_cast<std::uint8_t>(0x80 | (rng() % 4))};
            PredIndexDesc idx{static_cast<std::int16_t>(rng() % 4), static_cast<std::int16_t>(rng() % 2), keyBytes};
            std::int16_t chosen = 0;
            rc = utPredTextCompile(tree, &idx, 1, static_cast<std::int16_t>(rng() % 2 ? 6 : 7), &b, &chosen, nullptr,
                                   0, nullptr, nullptr, &t.pool, sizeof buf);
        }
        if (rc == 0) {
            ASSERT_LE(b->tlen, static_cast<int>(sizeof buf));
            exercise(b, rng);
            ++compiled;
        }
    }
    EXPECT_GT(compiled, 100);
}

}  // namespace
