// The slide-show options: the random effect pick over many draws, the
// dialog's start values, Cancel's reset, the interval's check on OK and the
// controls that write the record at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <map>

#include "authoring/show/slideoption.h"
#include "authoring/ui/uitestapp.h"
#include "workspace/db/wsmsg.h"

namespace {

// The weights follow from the 42 equally likely draws 0 to 41: 36 effects keep one share, 14 holds
// four (its own and those of 15, 16 and 17) and 40 holds two, so 36 + 4 + 2 = 42. The fixed seed
// repeats the same draws on every run, so the tolerance below cannot make the test fail now and
// then.
TEST(CbShowRandomEffect, UnusedNumbersNeverComeAndTheirsGoTo14And40) {
  TSeededTransitionRandom random(20261217);
  std::map<int, int> counts;
  const int draws = 10000;
  for (int i = 0; i < draws; ++i) ++counts[PickRandomEffect(random)];
  // count() looks a number up without inserting it. Reading counts[unused] here would add zero
  // entries and spoil the size check at the end.
  for (int unused : {15, 16, 17, 39}) EXPECT_EQ(counts.count(unused), 0u) << unused;
  // 42 numbers: an ordinary effect comes about 238 times, 14 four times
  // and 40 twice as often.
  const double each = draws / 42.0;
  for (const auto& [effect, n] : counts) {
    EXPECT_GE(effect, 0);
    EXPECT_LE(effect, 41);
    const double expected = effect == 14 ? 4 * each : effect == 40 ? 2 * each : each;
    // The band is 30 percent either way: about 167 to 310 for an ordinary effect, 667 to 1238 for
    // 14 and 333 to 619 for 40.
    EXPECT_NEAR(n, expected, expected * 0.3) << "effect " << effect;
  }
  // 42 numbers less the four unused ones; a smaller size would mean that some effect in use was
  // not drawn at all.
  EXPECT_EQ(counts.size(), 38u);
}

TEST(CbShowRandomEffect, BlockSizeIntervalAndCancelReset) {
  EXPECT_EQ(TransitionBlockSize(35, 5), 7);
  // The block size depends on the effect as well as the speed: at speed 5, effect 34 gets 5 where
  // effect 35 gets 7.
  EXPECT_EQ(TransitionBlockSize(34, 5), 5);
  // Any whole number is a valid interval: none overflows the period.
  EXPECT_EQ(IntervalMilliseconds(3), 3000);
  // Both ends are clamped: a negative interval becomes 0, and 2147483647 seconds, whose
  // milliseconds do not fit an int, gives the largest int.
  EXPECT_EQ(IntervalMilliseconds(-4), 0);
  EXPECT_EQ(IntervalMilliseconds(2147483647), 2147483647);
  // The fields that the reset writes start away from their reset values, and the other four start
  // at values that must survive, so both a missed field and one reset too many show up.
  TSlideShowOptions o;
  o.Effect = 22;
  o.Speed = 9;
  o.IntervalTime = 7;
  o.ChangeOption = kChangeUserClick;
  o.DisplaySet = kDisplaySelected;
  o.RandomEffect = true;
  o.RepeatPlay = true;
  o.DisplayTitle = false;
  ResetSlideShowOptions(o);
  EXPECT_EQ(o.Effect, 0);
  EXPECT_EQ(o.Speed, 5);
  EXPECT_EQ(o.IntervalTime, 3);
  EXPECT_EQ(o.ChangeOption, kChangeAutomatic);
  EXPECT_EQ(o.DisplaySet, kDisplaySelected);
  EXPECT_TRUE(o.RandomEffect);
  EXPECT_TRUE(o.RepeatPlay);
  EXPECT_FALSE(o.DisplayTitle);
}

// The form keeps references to the services and the options, so fakes and options are declared
// before it and are destroyed after it. A new member that the form refers to belongs above it too.
class CbShowOptions : public ::testing::Test {
 protected:
  // The application object has to exist before the first widget is built, and the message list has
  // to be built before a test makes the dialog report a message by its number.
  void SetUp() override {
    UiTestApp();
    BuildMessageList();
    // Values that creation must overwrite.
    options.Speed = 9;
    options.IntervalTime = 8;
    options.ChangeOption = 1;
    options.DisplaySet = 1;
    options.Effect = 12;
    options.DisplayTitle = false;
    form = std::make_unique<TSlideOpForm>(fakes.Services(), options);
  }
  tessarin::FakeServices fakes{3};
  TSlideShowOptions options;
  std::unique_ptr<TSlideOpForm> form;
};

TEST_F(CbShowOptions, ValuesAfterCreation) {
  EXPECT_EQ(form->windowTitle(), "Slide Option");
  EXPECT_EQ(options.Effect, 0);
  EXPECT_EQ(options.Speed, 5);
  EXPECT_EQ(options.IntervalTime, 3);
  EXPECT_EQ(options.ChangeOption, 0);
  EXPECT_EQ(options.DisplaySet, 0);
  EXPECT_FALSE(options.RandomEffect);
  EXPECT_FALSE(options.RepeatPlay);
  EXPECT_TRUE(options.DisplayTitle);
  EXPECT_EQ(form->TrackBar()->value(), 5);
  EXPECT_EQ(form->IntervalTime()->currentText(), "3");
  EXPECT_TRUE(form->RadioGroupItem(0)->isChecked());
  EXPECT_TRUE(form->DisplaySetItem(0)->isChecked());
  EXPECT_TRUE(form->DisplayTitle()->isChecked());
  EXPECT_EQ(form->StatusLabel()->text(), "No effect");
  EXPECT_EQ(form->PageControl1()->currentIndex(), 0);
  // Every effect in use has its button on its page, with its name as hint.
  const char* pages[] = {"Typical", "Complex", "Diagonal", "Stripes", "Special"};
  int buttons = 0;
  for (int e = 0; e <= 41; ++e) {
    const TTransitionEffectInfo* info = TransitionEffectInfo(static_cast<uint8_t>(e));
    QToolButton* b = form->EffectButton(e);
    if (info == nullptr) {
      EXPECT_EQ(b, nullptr) << e;
      continue;
    }
    ASSERT_NE(b, nullptr) << e;
    ++buttons;
    EXPECT_EQ(b->toolTip(), info->name);
    EXPECT_EQ(b->size(), QSize(36, 36));
    // indexOf gives -1 unless the button's direct parent is a tab page, so the assertion on the
    // next line also guards the index into pages.
    const int page = form->PageControl1()->indexOf(b->parentWidget());
    ASSERT_GE(page, 0) << e;
    EXPECT_STREQ(pages[page], info->page) << e;
  }
  EXPECT_EQ(buttons, 38);
}

// The controls are driven through real clicks and value changes rather than by calling the
// handlers, so the signal connections are tested along with the writes.
TEST_F(CbShowOptions, ControlsWriteAtOnceAndCancelResetsFour) {
  form->EffectButton(35)->click();
  EXPECT_EQ(options.Effect, 35);
  EXPECT_EQ(form->StatusLabel()->text(), "Random Block");
  form->TrackBar()->setValue(8);
  EXPECT_EQ(options.Speed, 8);
  form->CheckBox()->click();
  form->RepeatPlay()->click();
  form->DisplayTitle()->click();
  form->DisplaySetItem(1)->click();
  form->RadioGroupItem(1)->click();
  EXPECT_TRUE(options.RandomEffect);
  EXPECT_TRUE(options.RepeatPlay);
  EXPECT_FALSE(options.DisplayTitle);
  EXPECT_EQ(options.DisplaySet, 1);
  EXPECT_EQ(options.ChangeOption, 1);
  // The interval waits for OK.
  form->IntervalTime()->setCurrentText("6");
  EXPECT_EQ(options.IntervalTime, 3);

  // Cancel only closes the dialog. Resetting the record is the caller's part, so the test makes
  // that call itself, as the main window does.
  form->BitBtn2Click();
  EXPECT_EQ(form->result(), QDialog::Rejected);
  ResetSlideShowOptions(options);
  EXPECT_EQ(options.Effect, 0);
  EXPECT_EQ(options.Speed, 5);
  EXPECT_EQ(options.IntervalTime, 3);
  EXPECT_EQ(options.ChangeOption, 0);
  EXPECT_TRUE(options.RandomEffect);
  EXPECT_TRUE(options.RepeatPlay);
  EXPECT_FALSE(options.DisplayTitle);
  EXPECT_EQ(options.DisplaySet, 1);
  // The controls keep what the user left in them.
  EXPECT_EQ(form->StatusLabel()->text(), "Random Block");
  EXPECT_EQ(form->TrackBar()->value(), 8);
  EXPECT_TRUE(form->CheckBox()->isChecked());
}

TEST_F(CbShowOptions, IntervalOnOk) {
  // Not a number: 1024, the dialog stays open, nothing stored.
  form->show();
  form->IntervalTime()->setCurrentText("abc");
  // Moving the slider has already written 2 to the record; the 4 written straight after makes
  // record and slider disagree. A refused OK must leave the 4 alone, and the accepted one further
  // down must store the slider's 2, which shows that OK writes the speed again.
  form->TrackBar()->setValue(2);
  options.Speed = 4;
  form->OptOkClick();
  // This is an assertion because the next line reads the first call, which does not exist if no
  // message came.
  ASSERT_EQ(fakes.messages.Calls().size(), 1);
  EXPECT_EQ(fakes.messages.Calls()[0].text, "Invalid data! Please insert number.");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(options.IntervalTime, 3);
  EXPECT_EQ(options.Speed, 4);

  // "User Click" disables the list; OK still stores its number.
  form->RadioGroupItem(1)->click();
  EXPECT_FALSE(form->IntervalTime()->isEnabled());
  form->IntervalTime()->setCurrentText("7");
  form->OptOkClick();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(options.IntervalTime, 7);
  EXPECT_EQ(options.Speed, 2);
  EXPECT_EQ(options.ChangeOption, 1);
  form->RadioGroupItem(0)->click();
  EXPECT_TRUE(form->IntervalTime()->isEnabled());
}

TEST_F(CbShowOptions, PreviewEndsWithTheSampleCorner) {
  // The preview shows the sample's top-left part unstretched.
  const QImage corner = form->SamplePicture().copy(0, 0, 181, 159);
  for (int e : {1, 26, 35, 38}) {
    form->EffectButton(e)->click();
    // QImage equality also compares the format, so the grabbed picture is converted to RGB32
    // first. The size counts as well, so the canvas has to be exactly 181 x 159.
    EXPECT_EQ(form->PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32), corner) << e;
  }
  // Redraw plays the effect of the last button clicked, 38, and must end on the same picture.
  form->RedrawClick();
  EXPECT_EQ(form->PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32), corner);
}

}  // namespace
