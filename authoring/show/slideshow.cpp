// The full-screen slide show window.
#include "authoring/show/slideshow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "workspace/db/wsmsg.h"

namespace {

// The media type codes the show tells apart.
constexpr int kTextMedia = 99;

// There is no lower bound, so 0 and negative codes count as pictures too. Codes outside these
// three ranges, such as 9 to 99 or 300 and up, take the last path of ShowMedia.
bool IsPicture(int type) { return type < 9; }
bool IsAudio(int type) { return type >= 100 && type <= 199; }
bool IsVideo(int type) { return type >= 200 && type <= 299; }

// The picture types the decoder is told; any other code keeps the last one.
bool NamesImageType(int type) { return type == 1 || (type >= 3 && type <= 8); }

// The size a video stands at when its first frame cannot be read.
constexpr int kDefaultVideoWidth = 320;
constexpr int kDefaultVideoHeight = 240;

}  // namespace

QImage SlideAudioPicture() {
  // A loudspeaker on dark blue: any plain picture does, it is stretched
  // over the 150 x 200 area.
  QImage image(150, 200, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the fill has to come before the drawing.
  image.fill(QColor(0, 0, 96));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(255, 255, 0));
  p.setPen(Qt::NoPen);
  p.drawRect(35, 80, 25, 40);
  // The narrow end of the cone, x 60 and y 80 to 120, meets the right edge of the box drawn above
  // (35 + 25 = 60).
  const QPointF cone[] = {{60, 80}, {100, 50}, {100, 150}, {60, 120}};
  p.drawPolygon(cone, 4);
  p.setPen(QPen(QColor(255, 255, 0), 4));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree: the arc starts at -60 and spans 120, so it
  // bulges to the right, evenly about the horizontal.
  p.drawArc(QRectF(90, 70, 40, 60), -60 * 16, 120 * 16);
  return image;
}

TSlideForm::TSlideForm(const tessarin::AppServices& services, TSlideShowOptions& options,
                       TSlideShowExplorer* explorer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      services_(services),
      options_(options),
      explorer_(explorer),
      transitionRandom_(services.random) {
  // Qt defers this deletion to the event loop, so a method that calls close() can still return
  // through the form. Code that runs on after a possible close tests closed_.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);

  paintBox_ = new TTransitionCanvas(this);
  paintBox_->installEventFilter(this);
  paintBox_->hide();

  slideTitle_ = new QLabel(this);
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(23);
  slideTitle_->setFont(font);
  QPalette tp = slideTitle_->palette();
  tp.setColor(QPalette::WindowText, Qt::yellow);
  slideTitle_->setPalette(tp);
  slideTitle_->setAttribute(Qt::WA_TranslucentBackground);
  // Clicks on the title go to the widget beneath it, so they move the show on like clicks beside
  // it.
  slideTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  slideTitle_->hide();

  panel1_ = new QWidget(this);
  // Disabling the panel also disables the video widget placed in it, so neither can take the
  // keyboard focus from the form, whose key handler drives the show.
  panel1_->setEnabled(false);
  panel1_->hide();

  popup_ = new QMenu(this);
  close1_ = popup_->addAction(QStringLiteral("&Close"), this, [this] { Close1Click(); });
  popup_->addSeparator();
  backward_ = popup_->addAction(QStringLiteral("&Backward"), this, [this] { BackwardClick(); });
  next_ = popup_->addAction(QStringLiteral("&Next"), this, [this] { NextClick(); });
  connect(popup_, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });

  timer1_.setSingleShot(false);
  timer2_.setSingleShot(false);
  // Timer2 is the short gap between ShowMedia and the drawing: the canvas is laid out and shown at
  // once, and Timer2Timer paints it 100 ms later and stops the timer. Timer1 measures how long a
  // medium stands.
  timer2_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(&timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });

  // Without a player factory player_ stays null, and OpenPlayer then treats each audio or video
  // medium as one that cannot be opened.
  if (services_.newPlayer) player_ = services_.newPlayer(this);
  if (player_ != nullptr) {
    connect(player_, &tessarin::MediaPlayer::Finished, this, [this] { MediaPlayer1Notify(); });
    if (QWidget* video = player_->VideoWidget()) {
      // setParent hides a widget, hence the show() after it. It appears on screen only once the
      // panel itself is shown.
      video->setParent(panel1_);
      video->show();
    }
  }
  FormCreate();
}

// After a normal close closed_ is already set and nothing is repeated. Otherwise FormClose runs
// here, so the explorer object must still exist at this point.
TSlideForm::~TSlideForm() {
  // A form freed without closing (its owner went first) still puts the
  // explorer back.
  if (!closed_) FormClose();
}

void TSlideForm::FormCreate() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  position_ = 0;
  // The screen size stored here is the base for centring every medium and title; 800 x 600 stands
  // in when no screen is known.
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const QRect geometry = screen != nullptr ? screen->geometry() : QRect(0, 0, 800, 600);
  screenWidth_ = geometry.width();
  screenHeight_ = geometry.height();
  setGeometry(geometry);

  timer1_.stop();
  timer1_.setInterval(IntervalMilliseconds(options_.IntervalTime));
  if (explorer_ != nullptr) explorer_->HideExplorer();
  audioPicture_ = SlideAudioPicture();
  // The pointer disappears over the show.
  setCursor(Qt::BlankCursor);
  paintBox_->setCursor(Qt::BlankCursor);
  slideTitle_->hide();
  showMaximized();
}

// The list is built afresh on each call, so a changed selection or display setting takes effect at
// the next use. count_ is refreshed only in ShowMedia, so a caller that indexes this list must
// check against its own size.
std::vector<TDbMediaRef> TSlideForm::DisplayedList() const {
  if (options_.DisplaySet == kDisplaySelected) {
    if (folder_.Selection == nullptr) return {};
    return folder_.Selection->Items();
  }
  if (folder_.MediaList == nullptr) return {};
  return folder_.MediaList->Items();
}

void TSlideForm::ShowMessage(int id) {
  if (services_.messages != nullptr) services_.messages->Notice(QString::fromStdString(GetMessageText(id)));
}

// A playerTag_ other than 0 marks a medium handed to the player; Stop is called only then.
void TSlideForm::ClosePlayer() {
  if (playerTag_ != 0 && player_ != nullptr) player_->Stop();
  playerTag_ = 0;
}

// The text and titleLeft_ must be set beforehand. On a 600-pixel-high screen the title stands from
// 560 to 590. It is raised because the canvas and the panel are siblings that could cover it.
void TSlideForm::PlaceTitle() {
  slideTitle_->adjustSize();
  slideTitle_->setGeometry(titleLeft_, screenHeight_ - 40, slideTitle_->width(), 30);
  slideTitle_->setVisible(options_.DisplayTitle);
  if (options_.DisplayTitle) slideTitle_->raise();
}

// On failure in click mode FormClick may already have shown the next medium or closed the form
// before this returns, so the caller must leave at once and touch nothing more. In automatic mode
// timer1_ moves the show on after the interval.
bool TSlideForm::OpenPlayer(const QString& path) {
  if (player_ != nullptr && player_->Open(path)) return true;
  playerTag_ = 0;
  ShowMessage(1019);
  // The form may have been closed while the message was up.
  if (closed_) return false;
  if (options_.ChangeOption == kChangeUserClick) {
    FormClick();
  } else {
    timer1_.start();
  }
  return false;
}

// Callers within the form set position_ before calling; this method only reads index. It stops the
// previous medium first, so even an empty list or an index out of range leaves the player stopped.
void TSlideForm::ShowMedia(const TSlideShowFolder& folder, int index) {
  if (closed_) return;
  ClosePlayer();
  folder_ = folder;
  options_.ShowFolder = folder.Window;
  const std::vector<TDbMediaRef> list = DisplayedList();
  if (list.empty()) {
    ShowMessage(options_.DisplaySet == kDisplaySelected ? 2007 : 2006);
    close();
    return;
  }
  count_ = static_cast<int>(list.size());
  if (index < 0 || index >= count_) return;
  const TsMedia& media = list[static_cast<std::size_t>(index)]->Media;
  const QString path = QString::fromStdString(media.MediaPath);
  const QString title = QString::fromStdString(media.Title);
  const int type = media.MediaType;

  if (IsPicture(type)) {
    playerTag_ = 0;
    timer1_.stop();
    panel1_->hide();
    paintBox_->hide();
    slideTitle_->hide();
    if (NamesImageType(type)) imageType_ = type;
    slideTitle_->setText(title);
    slideTitle_->adjustSize();
    // The left edge is worked out from the label's adjusted width and kept for PlaceTitle, which
    // runs later: a 200-pixel title on an 800-pixel screen starts at 300.
    titleLeft_ = (screenWidth_ - slideTitle_->width()) / 2;
    // The picture is decoded straight into memory at its own size: no
    // temporary picture file is written, so none can be left behind.
    QImage image;
    const int rc = services_.images != nullptr ? services_.images->Load(path, imageType_, &image)
                                               : tessarin::IMG_E_OPEN;
    if (rc != tessarin::IMG_OK || image.isNull()) {
      // Reported once; the screen keeps what it shows and the show moves on
      // after the interval, as after any medium that shows nothing new.
      if (services_.messages != nullptr)
        services_.messages->Notice(QStringLiteral("The picture cannot be read: %1").arg(path));
      if (!closed_) timer1_.start();
      return;
    }
    picture_ = image.convertToFormat(QImage::Format_RGB32);
    // A picture larger than the screen gets a negative offset and loses the same amount on both
    // sides: 1000 pixels on a screen of 800 start at -100.
    paintBox_->setGeometry((screenWidth_ - picture_.width()) / 2, (screenHeight_ - picture_.height()) / 2,
                           picture_.width(), picture_.height());
    // Clearing before showing keeps the previous medium from appearing during the 100 ms until the
    // transition starts.
    paintBox_->Clear(Qt::black);
    paintBox_->show();
    timer2_.start();
    return;
  }
  if (IsAudio(type)) {
    // The tag has to be set before timer2_ fires, because Timer2Timer uses it to choose between
    // the audio picture and a transition.
    playerTag_ = type;
    slideTitle_->setText(title);
    slideTitle_->hide();
    slideTitle_->adjustSize();
    titleLeft_ = (screenWidth_ - slideTitle_->width()) / 2;
    paintBox_->hide();
    panel1_->hide();
    // The interval does not run during playback; MediaPlayer1Notify starts it when the player has
    // finished.
    timer1_.stop();
    paintBox_->setGeometry((screenWidth_ - 150) / 2, (screenHeight_ - 200) / 2, 150, 200);
    paintBox_->show();
    timer2_.start();
    // The player picks wave or sequencer playback from the file itself.
    if (!OpenPlayer(path)) return;
    player_->Play();
    PlaceTitle();
    return;
  }
  if (IsVideo(type)) {
    timer1_.stop();
    slideTitle_->hide();
    paintBox_->hide();
    playerTag_ = type;
    slideTitle_->setText(title);
    slideTitle_->adjustSize();
    titleLeft_ = (screenWidth_ - slideTitle_->width()) / 2;
    // Past this line player_ is not null, since OpenPlayer returns true only through it.
    if (!OpenPlayer(path)) return;
    // The clip's own size, from its first frame.
    QImage frame;
    int w = kDefaultVideoWidth;
    int h = kDefaultVideoHeight;
    // FirstFrame reports success as 0. Without a reader, on an error or with a null frame the clip
    // is shown at 320 x 240.
    if (services_.avi != nullptr && services_.avi->FirstFrame(path, &frame) == 0 && !frame.isNull()) {
      w = frame.width();
      h = frame.height();
    }
    panel1_->setGeometry((screenWidth_ - w) / 2, (screenHeight_ - h) / 2, w, h);
    if (QWidget* video = player_->VideoWidget()) video->setGeometry(0, 0, w, h);
    PlaceTitle();
    player_->Play();
    panel1_->show();
    return;
  }
  // Text, OLE and the rest show nothing of their own: handled as a click.
  // A list of nothing but such media with repeat on would hand on forever,
  // so the hand-on stops after one round.
  if (skipDepth_ >= count_) return;
  // FormClick can come back here through Advance and ShowMedia, so the depth counts nested
  // hand-ons. With three such media, repeat on and click mode, depths 0, 1 and 2 hand on and the
  // fourth call stops at 3. Each level takes its count back on the way out.
  ++skipDepth_;
  FormClick();
  --skipDepth_;
}

void TSlideForm::Timer2Timer() {
  timer2_.stop();
  if (closed_) return;
  if (IsAudio(playerTag_)) {
    QImage stretched = audioPicture_.scaled(paintBox_->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter p(&paintBox_->Backing());
    p.drawImage(0, 0, stretched);
    // Painting on the backing image has to end before the canvas repaints from it.
    p.end();
    paintBox_->repaint();
    return;
  }
  int effect = options_.Effect;
  if (options_.RandomEffect) {
    // Restarted from the clock at each pick.
    const qint64 now = services_.clock != nullptr ? services_.clock->Now().toMSecsSinceEpoch() : 0;
    // The low 32 bits of the time in milliseconds are the seed. Without a clock the seed is 0 and
    // every pick gives the same effect. The drawing itself takes its chance from
    // transitionRandom_.
    TSeededTransitionRandom pick(static_cast<uint32_t>(now));
    effect = PickRandomEffect(pick);
  }
  const int block = TransitionBlockSize(effect, options_.Speed);
  paintBox_->Play(static_cast<uint8_t>(effect), picture_, static_cast<uint8_t>(block), transitionRandom_);
  PlaceTitle();
  // The interval starts after Play has returned, so the time spent in that call is not taken from
  // it.
  timer1_.start();
}

// With three media the positions run 0, 1, 2; after 2 the show goes back to 0 if repeat is on and
// closes otherwise.
void TSlideForm::Advance() {
  if (position_ < count_ - 1) {
    ++position_;
    ShowMedia(folder_, position_);
  } else if (options_.RepeatPlay) {
    position_ = 0;
    ShowMedia(folder_, 0);
  } else {
    close();
  }
}

void TSlideForm::Timer1Timer() {
  // Reading the interval again picks up a change made during the show and also undoes the 1 ms
  // that NextClick sets. It comes before the mode check, so it happens in click mode too, where
  // the tick does nothing else.
  timer1_.setInterval(IntervalMilliseconds(options_.IntervalTime));
  if (options_.ChangeOption == kChangeUserClick) return;
  Advance();
}

void TSlideForm::FormClick() {
  if (closed_) return;
  const std::vector<TDbMediaRef> list = DisplayedList();
  if (list.empty()) return;
  // In automatic mode a click moves on only from a text medium, which is how ShowMedia passes over
  // one; on pictures, audio and video it has no effect.
  if (options_.ChangeOption == kChangeAutomatic) {
    if (position_ < 0 || position_ >= static_cast<int>(list.size())) return;
    if (list[static_cast<std::size_t>(position_)]->Media.MediaType == kTextMedia) Advance();
    return;
  }
  Advance();
}

void TSlideForm::MediaPlayer1Notify() {
  // In click mode the timer runs as well, but its ticks are ignored by Timer1Timer.
  if (!closed_) timer1_.start();
}

void TSlideForm::FormKeyDown(int key) {
  if (key == Qt::Key_Escape) {
    close();
    return;
  }
  // In automatic mode Esc is the only key that acts.
  if (options_.ChangeOption != kChangeUserClick) return;
  if (position_ >= count_) {
    close();
    return;
  }
  if (key == Qt::Key_Up) {
    if (position_ > 0) {
      --position_;
      ShowMedia(folder_, position_);
    }
    return;
  }
  // On the last medium this moves position_ to count_ and shows nothing new, so that medium stays
  // up and the next key closes the show, Up included. With three media that is 2, then 3, then
  // close. Repeat is not consulted here, unlike in Advance.
  ++position_;
  if (position_ < count_) ShowMedia(folder_, position_);
}

void TSlideForm::BackwardClick() {
  if (options_.ChangeOption != kChangeUserClick) return;
  if (position_ >= count_) {
    close();
  } else if (position_ > 0) {
    --position_;
    ShowMedia(folder_, position_);
  }
}

void TSlideForm::NextClick() {
  if (options_.ChangeOption == kChangeAutomatic) {
    // The step is left to timer1_: the 1 ms tick runs Timer1Timer, which restores the set interval
    // and advances.
    timer1_.setInterval(1);
    timer1_.start();
  } else {
    FormClick();
  }
}

void TSlideForm::PopupMenu1Popup() { backward_->setVisible(options_.ChangeOption == kChangeUserClick); }

void TSlideForm::Close1Click() { close(); }

void TSlideForm::FormClose() {
  // The flag goes up before the player is stopped, so a Finished signal raised by Stop cannot
  // start timer1_ again.
  closed_ = true;
  timer1_.stop();
  timer2_.stop();
  ClosePlayer();
  // A docked explorer is left to the main window; only a floating one is shown again here.
  if (explorer_ != nullptr && !explorer_->ExplorerDocked()) explorer_->ShowExplorer();
  picture_ = QImage();
  audioPicture_ = QImage();
  unsetCursor();
}

void TSlideForm::closeEvent(QCloseEvent* event) {
  // closed_ makes the clean-up run once, whether the form is closed or simply destroyed.
  if (!closed_) FormClose();
  event->accept();
}

void TSlideForm::keyPressEvent(QKeyEvent* event) { FormKeyDown(event->key()); }

void TSlideForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FormClick();
}

void TSlideForm::contextMenuEvent(QContextMenuEvent* event) { popup_->popup(event->globalPos()); }

bool TSlideForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == paintBox_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    FormClick();
    // Returning true ends the event here. Passed on, an unhandled release would reach the form's
    // mouseReleaseEvent and count as a second click.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
