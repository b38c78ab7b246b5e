// The slide-show options: the record the main window keeps for the
// program's run, written by the options dialog and read by the full-screen
// show each time it needs a value, and the one random choice of the show
// that is plain arithmetic (which effect a picture gets when the effect is
// left to chance). No widgets here, so both sides and the tests share it.
#pragma once
#include "authoring/draw/transitionrandom.h"

class MediaListView;

// How the show moves on.
inline constexpr int kChangeAutomatic = 0;
inline constexpr int kChangeUserClick = 1;
// What the show takes from the folder window.
inline constexpr int kDisplayAll = 0;
inline constexpr int kDisplaySelected = 1;

struct TSlideShowOptions {
  int Effect = 0;         // transition effect number
  int Speed = 5;          // block size, 1..10 (effect 35 gets two more)
  int IntervalTime = 3;   // seconds a medium stays on screen
  int ChangeOption = kChangeAutomatic;
  // The folder window the running show takes its media from; set by the
  // show and left set after it.
  MediaListView* ShowFolder = nullptr;
  bool RandomEffect = false;
  int DisplaySet = kDisplayAll;
  bool RepeatPlay = false;
  bool DisplayTitle = true;
};

// What a cancelled options dialog leaves: effect, speed, interval and change
// option return to their start values; the display set and the three
// switches keep what the user chose.
void ResetSlideShowOptions(TSlideShowOptions& options);

// The block size handed to the transition for effect at speed: the random
// block effect (35) gets two pixels more, so its blocks are not too fine.
int TransitionBlockSize(int effect, int speed);

// The interval timer's period for an interval of seconds. The dialog takes
// any whole number, so a large one is held at the longest period a timer
// has and a negative one counts as 0 instead of overflowing.
int IntervalMilliseconds(int seconds);

// One random effect number: uniform over 0..41, then 39 becomes 40 and 15,
// 16 and 17 become 14, so the unused numbers never come up and 14 and 40
// come up more often than the rest.
int PickRandomEffect(TTransitionRandom& random);
