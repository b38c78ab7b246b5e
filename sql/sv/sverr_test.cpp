// The error record, the engine takeover, the name texts and the message queue.
#include "sql/sv/sverr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eng/db/dbrb.h"
#include "ut/src/uterrno.h"

namespace {

// A session and a statement wired up as the functions under test expect: marks set, the session
// tied to the engine block, and each mq pointing at its own block's queue.
struct Blocks {
    RB rb{};
    SDCB s{};
    SCMD st{};
    Blocks() {
        s.magic = SDCB_MAGIC;
        s.rb = &rb;
        s.mq = &s.queue;
        st.magic = SCMD_MAGIC;
        st.session = &s;
        st.mq = &st.queue;
    }
    // Leaves an error in the engine block whose line and values differ from the arguments the
    // tests pass, so an assertion shows which source was used.
    void engineError(int code) {
        rb.status = code;
        rb.errLine = 4321;
        rb.errVal1 = 7;
        rb.errVal2 = 8;
        rb.errVal3 = 9;
        std::strcpy(rb.errFile, "dbins");
        std::strcpy(rb.msgText, ": from the engine");
    }
};

// Runs the same steps on a session and on a statement, since svSetError picks the record and the
// storage for the file name by the target's mark.
TEST(SvSetError, EngineDetailsAreTakenOverOnce) {
    for (bool statement : {false, true}) {
        Blocks b;
        b.engineError(601);
        void* target = statement ? static_cast<void*>(&b.st) : static_cast<void*>(&b.s);
        SvErrorRecord& e = statement ? b.st.err : b.s.err;
        const ReplyBlock& reply = statement ? b.st.reply : b.s.reply;
        EXPECT_EQ(svSetError(target, &b.s, 601, 10, "svhere", 1, 2, 3), 601);
        EXPECT_EQ(e.code, 601);
        EXPECT_EQ(e.line, 4321);
        EXPECT_EQ(e.values[0], 7);
        EXPECT_EQ(e.values[2], 9);
        EXPECT_STREQ(e.text, ": from the engine");
        // Compares pointers, not text: the record must point into the block's own reply and not
        // into the engine block.
        EXPECT_EQ(e.file, reply.error.file);   // kept in the block's own reply
        // "dbins" is padded with blanks to ten characters.
        EXPECT_STREQ(e.file, "dbins     ");
        // The cleared status is what makes the second call below fall back to its arguments.
        EXPECT_EQ(b.rb.status, 0);
        // The second time the arguments are stored, the text stays.
        EXPECT_EQ(svSetError(target, &b.s, 601, 10, "svhere", 1, 2, 3), 601);
        EXPECT_EQ(e.line, 10);
        EXPECT_EQ(e.values[0], 1);
        EXPECT_STREQ(e.file, "svhere");
        EXPECT_STREQ(e.text, ": from the engine");
    }
}

TEST(SvSetError, ReplyTargetsAndForeignBlocks) {
    Blocks b;
    // 10105 less 10000 is 105, within the engine's range, so the takeover applies to an offset
    // code as well.
    b.engineError(10105);
    ReplyBlock r{};
    r.header.magic = REPLY_MAGIC;
    svSetError(&r, &b.s, 10105, 1, "x", 0, 0, 0);
    EXPECT_EQ(r.header.code, 10105);
    EXPECT_EQ(r.error.line, 4321);
    EXPECT_EQ(r.error.value2, 8);
    EXPECT_STREQ(r.error.text, ": from the engine");
    EXPECT_STREQ(r.error.file, "dbins     ");
    EXPECT_EQ(b.rb.status, 10105);   // a reply target leaves the status
    // With a null session the arguments are used. The path is cut to its last part, which fills
    // the ten characters exactly.
    svSetError(&r, nullptr, 6104, 55, "sql/sv/svmain.cpp", 3, 0, 0);
    EXPECT_EQ(r.error.line, 55);
    EXPECT_EQ(r.error.value1, 3);
    EXPECT_STREQ(r.error.file, "svmain.cpp");

    // Without session the engine block is not consulted; a block with no
    // mark of ours is left alone.
    b.engineError(601);
    svSetError(&b.s, nullptr, 601, 12, "a", 0, 0, 0);
    EXPECT_EQ(b.s.err.line, 12);
    // All bytes are zero, so the mark matches none of the known blocks and a single changed byte
    // would show.
    unsigned char foreign[sizeof(SCMD)] = {};
    EXPECT_EQ(svSetError(foreign, &b.s, 601, 1, "a", 1, 1, 1), 601);
    for (unsigned char c : foreign) ASSERT_EQ(c, 0);
    // The status survives both calls: the first had no session to reach it through, the second
    // returned before the takeover.
    EXPECT_EQ(b.rb.status, 601);
}

// Covers both ends of the ranges (100 and 2999, 8299 after taking off 20000) and their neighbours
// 99, 3000, 7999 and 8300. 20000 itself reduces to 0 and is no engine code.
TEST(SvSetError, EngineCodes) {
    const struct {
        int code;
        bool engine;
    } cases[] = {{601, true},   {8007, true},  {10105, true}, {100, true},  {2999, true}, {28299, true},
                 {30100, true}, {99, false},   {3000, false}, {8300, false}, {7999, false}, {10027, false},
                 {6104, false}, {20000, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(svIsEngineCode(c.code), c.engine) << c.code;
}

TEST(SvErrorText, NameHelpers) {
    Blocks b;
    // Longer than the whole text field, so the cases that use it must be cut.
    const std::string hundred(100, 'N');
    const struct {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. A null want means
        // that only the length of the result is checked.
        void (*run)(SDCB*, const std::string&);
        const char* want;
    } cases[] = {
        {"owner.name", [](SDCB* s, const std::string&) { svErrorTextName(s, "SYSTEM  ", "SYSTABLE"); }, ": SYSTEM.SYSTABLE"},
        {"empty owner", [](SDCB* s, const std::string&) { svErrorTextName(s, "", "SYSTABLE"); }, ": SYSTABLE"},
        {"blank owner", [](SDCB* s, const std::string&) { svErrorTextName(s, "        ", "T"); }, ": T"},
        {"null owner and name", [](SDCB* s, const std::string&) { svErrorTextName(s, nullptr, nullptr); }, ": "},
        {"name cut at 18", [](SDCB* s, const std::string&) { svErrorTextName(s, "O", "ABCDEFGHIJKLMNOPQRSTUV"); },
         ": O.ABCDEFGHIJKLMNOPQR"},
        {"column", [](SDCB* s, const std::string&) { svErrorTextColumn(s, "OWN", "TAB", "COL"); }, ": OWN.TAB.COL"},
        {"column no owner", [](SDCB* s, const std::string&) { svErrorTextColumn(s, nullptr, "TAB", "COL"); }, ": TAB.COL"},
        {"column no table", [](SDCB* s, const std::string&) { svErrorTextColumn(s, "OWN", "", "COL"); }, ": COL"},
        {"name arg to blank", [](SDCB* s, const std::string&) { svFmtNameArg(s, "ALICE BOB", 9); }, ": ALICE"},
        {"name arg by length", [](SDCB* s, const std::string&) { svFmtNameArg(s, "ALICE", 3); }, ": ALI"},
        {"name arg 100", [](SDCB* s, const std::string& h) { svFmtNameArg(s, h.c_str(), 100); }, nullptr},
        {"format cut", [](SDCB* s, const std::string& h) { svFormatErrorText2(s, "%s", h.c_str()); }, nullptr},
    };
    for (const auto& c : cases) {
        // Emptied before each case so that a helper that writes nothing cannot pass on the
        // previous text. The test relies on errText and err.text naming the same bytes.
        b.s.errText[0] = '\0';
        c.run(&b.s, hundred);
        if (c.want != nullptr) {
            EXPECT_STREQ(b.s.err.text, c.want) << c.what;
        } else {
            const std::string t = b.s.err.text;
            // The 80-byte field holds 79 characters and the NUL, whether the limit of svFmtNameArg
            // or vsnprintf makes the cut.
            EXPECT_EQ(t.size(), 79u) << c.what;
        }
    }
    svFmtNameArg(&b.s, hundred.c_str(), 100);
    EXPECT_EQ(std::string(b.s.errText), ": " + std::string(77, 'N'));
    // The statement's own text; the session's stays.
    svErrorTextName(&b.st, "", "T1");
    EXPECT_STREQ(b.st.err.text, ": T1");
    // Shows that the statement's mark led the text to its own record and not to that of the
    // session it belongs to.
    EXPECT_NE(std::string(b.s.err.text), ": T1");
}

TEST(SvQueue, PushCountResetAndWrap) {
    Blocks b;
    svResetMessages(&b.st);
    // 63 pushes fill slots 0 to 62, so the 64th is refused and the count below stays at 63.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(svPushMessage(&b.st, 3000 + i, "TABLE:%.8s.%.18s", "OWNER", "T"), 0);
    EXPECT_EQ(svPushMessage(&b.st, 1, "full"), ERR_ERRQ_FULL);
    EXPECT_EQ(svMessageCount(&b.st), 63);
    // The last push had i at 62, hence 3062.
    EXPECT_EQ(b.st.queue.entries[62].code, 3062);
    EXPECT_STREQ(b.st.queue.entries[0].text, "TABLE:OWNER.T");
    EXPECT_EQ(b.st.queue.entries[0].reserved, 0);

    // A reset drops the unread entries but keeps the code.
    b.st.err.code = 601;
    b.st.err.line = 3;
    std::strcpy(b.st.err.text, "x");
    svResetStmtError(&b.st);
    EXPECT_EQ(svMessageCount(&b.st), 0);
    EXPECT_EQ(b.st.err.code, 601);
    EXPECT_EQ(b.st.err.line, 0);
    EXPECT_STREQ(b.st.err.text, "");

    // The count across the end of the ring.
    b.s.queue.first = 60;
    b.s.queue.end = 2;
    EXPECT_EQ(svMessageCount(&b.s), 6);
    EXPECT_EQ(svMessageCount(nullptr), 0);
    const std::string longText(120, 'x');
    svResetMessages(&b.s);
    ASSERT_EQ(svPushMessage(&b.s, 5, "%s", longText.c_str()), 0);
    // An entry's text is cut in the same way as the error text: 120 characters become 79.
    EXPECT_EQ(std::strlen(b.s.queue.entries[0].text), 79u);
}

TEST(SvReply, FromRecord) {
    // The file pointer is null here, which is what produces "unknown" in the reply.
    SvErrorRecord e{};
    e.line = 77;
    e.values[0] = 1;
    e.values[1] = 2;
    e.values[2] = 3;
    std::strcpy(e.text, "text");
    ReplyBlock r{};
    svClearReply(&r);
    svReplyFromRecord(&r, 6104, e);
    EXPECT_EQ(r.header.magic, REPLY_MAGIC);
    EXPECT_EQ(r.header.code, 6104);
    EXPECT_EQ(r.error.line, 77);
    EXPECT_EQ(r.error.value3, 3);
    EXPECT_STREQ(r.error.file, "unknown   ");
    // The last of the 12 bytes lies beyond the terminator at index 10, so the string comparison
    // above does not see it.
    EXPECT_EQ(r.error.file[11], '\0');
    EXPECT_STREQ(r.error.text, "text");
    // The same reply is filled again: the directories are dropped and the six letters of "svstmt"
    // are padded to ten, with nothing left of "unknown".
    e.file = "/a/b/sql/sv/svstmt";
    svReplyFromRecord(&r, 6104, e);
    EXPECT_STREQ(r.error.file, "svstmt    ");
    // 99 and 100 are the two sides of the limit: the header alone is 20 bytes, the header with the
    // error block 128.
    EXPECT_EQ(svReplyLength(99), 20);
    EXPECT_EQ(svReplyLength(100), 128);
}

}  // namespace
