// The preferences dialog on the fake services: the preset a panel size
// selects, the sample following size and border, the background choices
// written at the click (and kept on Cancel), the desktop style locked
// without a wallpaper, and the results reaching the panel values only
// through the preset table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/prefdlg.h"
#include "workspace/ui/printdlg.h"

using namespace tessarin;

namespace {

// Drives real dialogs through their radio buttons and checks three places where a choice can land:
// the dialog's own state, the fixture's option values and the fake services. Make() wires each
// dialog to the fixture's members, so what a click writes at once can be read there even after the
// dialog has closed. The last test needs no widgets and feeds ApplyPreferences() directly with
// values the dialog could not produce.
int argc = 1;
// QApplication keeps referring to argc and argv for its whole life, so they sit at namespace scope
// instead of in the set-up function.
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Clicks item i of a radio group as the user would (nothing when disabled).
void Click(TRadioGroup* g, int i) {
    const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>();
    // A failed assertion leaves only this helper, not the calling test, which goes on without the
    // click.
    ASSERT_LT(i, buttons.size());
    buttons[i]->click();
}

class WsPrefDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A process can have just one application object, so an existing one is reused; a new one
        // is left alive for the tests that follow.
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        // The notice text for a refused size is looked up by number, so the message list has to be
        // built before any dialog shows it.
        BuildMessageList();
    }
    std::unique_ptr<TPreference> Make(int w, int h, int border, int scan = 0) {
        return std::make_unique<TPreference>(nullptr, fakes.Services(), PreferenceTarget{&options, &saveAsDefault}, w,
                                             h, border, scan);
    }
    FakeServices fakes;
    Options options;
    bool saveAsDefault = false;
};

// Covers the rule that height decides: 77 by 120 still selects preset 5 because only a width of
// 100 turns 120 high into preset 1. The sizes 80 by 99 and 0 by 0 select nothing. Selecting the
// preset at construction must not count as a change.
TEST_F(WsPrefDialog, PanelSizeSelectsItsPreset) {
    struct Case {
        int w, h, index;
    } cases[] = {{80, 100, 0}, {100, 120, 1}, {90, 120, 5}, {77, 120, 5}, {120, 140, 2},
                 {75, 60, 3},  {120, 94, 4},  {80, 99, -1}, {0, 0, -1}};
    for (const Case& c : cases) {
        auto d = Make(c.w, c.h, 3);
        EXPECT_EQ(d->SizeGroup->ItemIndex(), c.index) << c.w << "x" << c.h;
        EXPECT_FALSE(d->SettingsChanged());
    }
}

// Checks the centring with odd remainders: 80 wide starts at 53, and preset 2, 120 by 140, moves
// to x = 67 / 2 = 33 and y = 100 / 2 = 50. Size and border clicks must leave the wallpaper flag
// alone.
TEST_F(WsPrefDialog, SampleFollowsSizeAndBorder) {
    auto d = Make(80, 100, 3);
    ASSERT_NE(d->Sample(), nullptr);
    EXPECT_EQ(d->Sample()->parentWidget(), d->Panel);
    EXPECT_EQ(d->Sample()->geometry(), QRect((187 - 80) / 2, (240 - 100) / 2, 80, 100));
    EXPECT_EQ(d->Sample()->toolTip(), QStringLiteral("Sample"));
    EXPECT_EQ(d->BorderGroup->ItemIndex(), 2);

    Click(d->SizeGroup, 2);
    EXPECT_EQ(d->Sample()->geometry(), QRect((187 - 120) / 2, (240 - 140) / 2, 120, 140));
    Click(d->BorderGroup, 4);
    EXPECT_EQ(d->BorderWidth(), 5);
    EXPECT_EQ(d->Sample()->BorderWidth(), 5);
    EXPECT_TRUE(d->SettingsChanged());
    EXPECT_FALSE(d->WallPaperChanged());
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
}

TEST_F(WsPrefDialog, SizeOutsideTheTableIsRefused) {
    auto d = Make(80, 99, 3);
    // The handler is called directly because a click on a button would select a valid preset; here
    // the index stays at -1 and PresetSize() refuses it.
    d->SizeGroupClick();  // nothing selected
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, QStringLiteral("You selected outside the range!"));
    EXPECT_EQ(d->Sample()->size(), QSize(80, 99));
}

TEST_F(WsPrefDialog, BackgroundChoicesAreWrittenAtTheClickAndKeptOnCancel) {
    options.WallPaperChecked = 2;
    options.WallPaperStyle = 1;
    auto d = Make(80, 100, 3);
    EXPECT_EQ(d->WallPaperRadioGroup->ItemIndex(), 2);
    EXPECT_TRUE(d->WallPaperStyle->isEnabled());
    EXPECT_EQ(d->WallPaperStyle->ItemIndex(), 1);

    Click(d->WallPaperRadioGroup, 0);
    EXPECT_EQ(options.WallPaperChecked, 0);
    EXPECT_FALSE(d->WallPaperStyle->isEnabled());
    // Leaving "Blank" reloads the style from the option record, which still holds 1 because the
    // click on "Blank" did not touch it.
    Click(d->WallPaperRadioGroup, 1);
    EXPECT_EQ(options.WallPaperChecked, 1);
    EXPECT_TRUE(d->WallPaperStyle->isEnabled());
    EXPECT_EQ(d->WallPaperStyle->ItemIndex(), 1);  // the current style comes back
    Click(d->WallPaperStyle, 0);
    EXPECT_EQ(options.WallPaperStyle, 0);
    d->CheckBox1->click();
    EXPECT_TRUE(saveAsDefault);
    EXPECT_TRUE(d->WallPaperChanged());

    // reject() passes through done(), which frees the sample, while the options keep the values
    // from the last clicks since nothing restores them.
    d->reject();
    EXPECT_EQ(d->Sample(), nullptr);  // freed on close
    EXPECT_EQ(options.WallPaperChecked, 1);
    EXPECT_EQ(options.WallPaperStyle, 0);
}

TEST_F(WsPrefDialog, BlankBackgroundStartsWithTheStyleLocked) {
    options.WallPaperChecked = 0;
    auto d = Make(80, 100, 3);
    EXPECT_FALSE(d->WallPaperStyle->isEnabled());
}

TEST_F(WsPrefDialog, DesktopStyleNeedsAWallpaper) {
    {
        // This dialog gets its own scope because the lock is decided only in the constructor; a
        // wallpaper set later needs a new dialog to be noticed.
        auto d = Make(80, 100, 3);
        EXPECT_FALSE(d->DesktopStyleEnabled());
        EXPECT_EQ(d->DesktopWallPaperStyle->ItemIndex(), 0);  // no value reads as "Full"
        // The group is disabled, so the click never reaches the handler and no settings value is
        // written.
        Click(d->DesktopWallPaperStyle, 1);
        EXPECT_FALSE(fakes.layout.Values().contains(QString::fromLatin1(kTileWallPaperKey)));
    }
    fakes.wallpaper.Set(QStringLiteral("/pictures/sea.bmp"), WP_TILE);
    fakes.layout.SetValue(QString::fromLatin1(kTileWallPaperKey), QStringLiteral("0"));
    auto d = Make(80, 100, 3);
    EXPECT_TRUE(d->DesktopStyleEnabled());
    EXPECT_EQ(d->DesktopWallPaperStyle->ItemIndex(), 1);
    Click(d->DesktopWallPaperStyle, 0);
    EXPECT_EQ(fakes.layout.Value(QString::fromLatin1(kTileWallPaperKey)).toString(), QStringLiteral("1"));
    EXPECT_EQ(fakes.wallpaper.Style(), WP_TILE);
    Click(d->DesktopWallPaperStyle, 1);
    EXPECT_EQ(fakes.layout.Value(QString::fromLatin1(kTileWallPaperKey)).toString(), QStringLiteral("0"));
    EXPECT_EQ(fakes.wallpaper.Style(), WP_CENTER);
    EXPECT_EQ(fakes.wallpaper.Current(), QStringLiteral("/pictures/sea.bmp"));
    EXPECT_TRUE(d->WallPaperChanged());
}

// The same three clicks are made for both outcomes, and only the result code differs. Item 4 gives
// 120 by 94, border item 0 gives width 1 and scan item 3 is taken as it is. The dialog is never
// closed here, since ApplyPreferenceResult() judges by the code it is given.
TEST_F(WsPrefDialog, OkAppliesTheChoicesAndCancelNothing) {
    for (const int result : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        auto d = Make(80, 100, 3, 0);
        Click(d->SizeGroup, 4);
        Click(d->BorderGroup, 0);
        Click(d->ScanImageTypeRadio, 3);
        PanelSettings s{80, 100, 3, 0};
        const bool changed = ApplyPreferenceResult(*d, result, s);
        if (result == QDialog::Accepted) {
            EXPECT_TRUE(changed);
            EXPECT_EQ(s.width, 120);
            EXPECT_EQ(s.height, 94);
            EXPECT_EQ(s.borderWidth, 1);
            EXPECT_EQ(s.scanImageType, 3);
        } else {
            EXPECT_FALSE(changed);
            EXPECT_EQ(s.width, 80);
            EXPECT_EQ(s.borderWidth, 3);
        }
    }
}

// A folder whose panels match no preset keeps its size: OK never turns it
// into 0 x 0, and a bad border or scan type from outside is ignored.
TEST(WsPrefApply, SizeComesOnlyFromThePresetTable) {
    // Each row starts from 77 by 99, border 3, scan type 0. Size 6, border 6 and scan type 7 lie
    // just past their ranges, border 0 just below, and the last row takes the highest valid value
    // of each. The settingsChanged flag is true throughout, yet the expected result follows the
    // values alone.
    struct Case {
        PreferenceResult r;
        PanelSettings want;
        bool changed;
    } cases[] = {
        {{true, -1, 3, 0}, {77, 99, 3, 0}, false},
        {{true, 6, 3, 0}, {77, 99, 3, 0}, false},
        {{true, 0, 3, 0}, {80, 100, 3, 0}, true},
        {{true, -1, 0, 0}, {77, 99, 3, 0}, false},
        {{true, -1, 6, 7}, {77, 99, 3, 0}, false},
        {{true, 5, 5, 6}, {90, 120, 5, 6}, true},
    };
    for (const Case& c : cases) {
        PanelSettings s{77, 99, 3, 0};
        EXPECT_EQ(ApplyPreferences(c.r, s), c.changed);
        EXPECT_EQ(s.width, c.want.width);
        EXPECT_EQ(s.height, c.want.height);
        EXPECT_EQ(s.borderWidth, c.want.borderWidth);
        EXPECT_EQ(s.scanImageType, c.want.scanImageType);
    }
}

}  // namespace
