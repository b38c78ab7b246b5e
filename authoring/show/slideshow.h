// The full-screen slide show: a black, frameless, stay-on-top window that
// shows the media of one folder window one after the other. Pictures come
// in through a transition, audio plays with the audio picture in the
// middle of the screen, video plays centred at its own size, and the
// medium's title may stand at the bottom. It advances by itself after the
// interval or on the user's click, can go back, can repeat, and ends on
// Esc, "&Close" or after the last medium.
//
// The show reads every setting from the options record at the moment it
// needs it, so a change made while it runs counts at once. It frees itself
// when closed.
#pragma once
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "authoring/model/slideoptions.h"
#include "authoring/ui/transitioncanvas.h"
#include "plat/qt/appservices.h"
#include "workspace/model/dbfolder.h"

class QLabel;

// The folder explorer as the show sees it: hidden while the show runs, shown
// again afterwards when it floats.
class TSlideShowExplorer {
 public:
  virtual ~TSlideShowExplorer() = default;
  virtual void HideExplorer() = 0;
  // The "Dock" item is checked: the explorer is docked in the main window.
  virtual bool ExplorerDocked() const = 0;
  virtual void ShowExplorer() = 0;
};

// What the show takes its media from: the folder's media list in the
// folder's order, and the folder window's selection (either may be null
// and then counts as empty). window is what the options record keeps.
struct TSlideShowFolder {
  const TDbMediaList* MediaList = nullptr;
  TSelList* Selection = nullptr;
  MediaListView* Window = nullptr;
};

// The platform's Random seen as the transitions' source of chance.
class TServiceTransitionRandom : public TTransitionRandom {
 public:
  explicit TServiceTransitionRandom(tessarin::Random* random) : random_(random) {}
  int Next(int bound) override { return random_ != nullptr ? random_->Next(bound) : 0; }

 private:
  tessarin::Random* random_;
};

class TSlideForm : public QWidget {
  Q_OBJECT
 public:
  // services and options must outlive the form; explorer may be null.
  // Messages go to services.messages, captioned "Tessarin".
  TSlideForm(const tessarin::AppServices& services, TSlideShowOptions& options, TSlideShowExplorer* explorer,
             QWidget* parent = nullptr);
  ~TSlideForm() override;

  // Shows the medium at index of the folder's displayed list.
  void ShowMedia(const TSlideShowFolder& folder, int index);

  // The handlers, public so that the main window and the tests can drive them.
  void FormCreate();
  void FormClose();
  void Close1Click();
  void FormClick();
  void Timer1Timer();
  void MediaPlayer1Notify();
  void Timer2Timer();
  // key is a Qt key code.
  void FormKeyDown(int key);
  void BackwardClick();
  void PopupMenu1Popup();
  void NextClick();

  // What the tests look at.
  int Position() const { return position_; }
  int Count() const { return count_; }
  QTimer& Timer1() { return timer1_; }
  QTimer& Timer2() { return timer2_; }
  TTransitionCanvas* PaintBox() const { return paintBox_; }
  QLabel* SlideTitle() const { return slideTitle_; }
  QWidget* Panel1() const { return panel1_; }
  QMenu* PopupMenu1() const { return popup_; }
  QAction* Backward() const { return backward_; }
  const QImage& Picture() const { return picture_; }
  // The media type of the medium the player holds, 0 when none.
  int PlayerTag() const { return playerTag_; }
  tessarin::MediaPlayer* MediaPlayer1() const { return player_; }
  bool IsClosed() const { return closed_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<TDbMediaRef> DisplayedList() const;
  void Advance();
  void ClosePlayer();
  void PlaceTitle();
  void ShowMessage(int id);
  // Opens path in the player; false after message 1019 and the failure's
  // way of moving on.
  bool OpenPlayer(const QString& path);

  const tessarin::AppServices& services_;
  TSlideShowOptions& options_;
  TSlideShowExplorer* explorer_;
  TServiceTransitionRandom transitionRandom_;
  TSlideShowFolder folder_;

  int position_ = 0;
  int count_ = 0;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int titleLeft_ = 0;
  int imageType_ = 0;  // the last picture type set; 0 = by the file's extension
  int playerTag_ = 0;
  int skipDepth_ = 0;  // media handed on as a click without showing anything
  bool closed_ = false;
  QImage picture_;
  QImage audioPicture_;

  TTransitionCanvas* paintBox_ = nullptr;
  QLabel* slideTitle_ = nullptr;
  QWidget* panel1_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* close1_ = nullptr;
  QAction* backward_ = nullptr;
  QAction* next_ = nullptr;
  tessarin::MediaPlayer* player_ = nullptr;
  QTimer timer1_;
  QTimer timer2_;
};

// The picture an audio medium shows while it plays.
QImage SlideAudioPicture();
