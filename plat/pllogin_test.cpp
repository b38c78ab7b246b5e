// The login prompt's hook and the placing of a dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "plat/pllogin.h"

namespace {

// A hook is a plain function pointer and cannot capture anything, so the tests hand scripted its
// input, and get back what it was shown, through these variables.
std::string shownSource, shownUser;
const char* typedUser = "";
const char* typedPassword = "";
int answer = 1;

// Fills both fields whatever the answer is, so the Cancel cases prove that LoginDlgProc discards
// them.
int scripted(void*, PlLoginFields* f) {
    shownSource = f->dataSource;
    shownUser = f->user;
    // A long text fills the field to its very end, without a terminator.
    std::memcpy(f->user, typedUser, std::min(std::strlen(typedUser) + 1, sizeof f->user));
    // "Secret" copies 7 bytes with its terminator; 100 characters are cut to the field's 81 bytes,
    // which leaves no terminator.
    std::memcpy(f->password, typedPassword, std::min(std::strlen(typedPassword) + 1, sizeof f->password));
    return answer;
}

class LoginPrompt : public ::testing::Test {
protected:
    void SetUp() override { old_ = plSetLoginHook(scripted); }
    void TearDown() override { plSetLoginHook(old_); }
    PlLoginHook old_ = nullptr;
};

TEST_F(LoginPrompt, HandsBackWhatWasTypedOnOk) {
    const std::string longUser(90, 'u'), longPassword(100, 'p');
    struct Case {
        const char* user;
        const char* password;
        int answer;
        bool ok;
        std::string wantUser, wantPassword;
    };
    // The last case shows that only an answer of 1 counts as OK; 2 is treated like Cancel.
    const Case cases[] = {
        {"Alice", "Secret", 1, true, "Alice", "Secret"},
        {longUser.c_str(), longPassword.c_str(), 1, true, std::string(80, 'u'), std::string(80, 'p')},
        {"Alice", "Secret", 0, false, "given", "old"},  // Cancel changes nothing
        {"Alice", "Secret", 2, false, "given", "old"},
    };
    for (const Case& c : cases) {
        typedUser = c.user;
        typedPassword = c.password;
        answer = c.answer;
        // 80 characters and a terminator, the size LoginDlgProc needs. The buffers are set afresh
        // for each case.
        char user[81] = "given", password[81] = "old";
        EXPECT_EQ(LoginDlgProc(nullptr, "DB1", user, password), c.ok);
        EXPECT_EQ(shownSource, "DB1");
        EXPECT_EQ(shownUser, "given");
        EXPECT_EQ(user, c.wantUser);
        EXPECT_EQ(password, c.wantPassword);
    }
}

TEST(LoginPromptDefault, WritesNoPasswordAndCancels) {
    plSetLoginHook(nullptr);
    char user[81] = "BOB", password[81] = "keep";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoginDlgProc(nullptr, "DB1", user, password));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DB1"), std::string::npos);
    EXPECT_NE(err.find("BOB"), std::string::npos);
    // The caller's password never reaches the hook's fields, so it cannot show up in the prompt's
    // text.
    EXPECT_EQ(err.find("keep"), std::string::npos);
    EXPECT_STREQ(password, "keep");
}

TEST(CenterDialogTest, CentresAndStaysOnTheDesktop) {
    const PlRect desktop{0, 0, 1000, 800};
    struct Case {
        PlRect parent;
        PlRect want;
    };
    // Worked for a dialog of 200 by 100. First: left = 100 + (400 - 200) / 2 = 200. Second: left
    // 900 would end at 1100, past 1000, so it becomes 800; top 750 would end at 850, so it becomes
    // 700. Third: left -300 and top -150 both become 0.
    const Case cases[] = {
        {{100, 100, 500, 400}, {200, 200, 400, 300}},     // centred
        {{900, 700, 1100, 900}, {800, 700, 1000, 800}},   // pushed back up and left
        {{-300, -200, -100, 0}, {0, 0, 200, 100}},        // negative edges to 0
    };
    for (const Case& c : cases) {
        // The dialog starts at 5,5 to show that only its size matters, not its old position.
        const PlRect r = CenterDialog(PlRect{5, 5, 205, 105}, c.parent, desktop);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

}  // namespace
