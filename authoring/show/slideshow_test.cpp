// The full-screen slide show, headless: a folder of five media on the real
// engine walked through in both change modes, with the fake clock, the fake
// player and the timers driven by the test; the empty display sets, a video
// that cannot be opened, and every effect ending with the picture on screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "authoring/show/slideshow.h"
#include "authoring/ui/uitestapp.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/testkit/modelfake.h"
#include "workspace/model/dbfolder.h"

namespace {

using tessarin::FakeMediaPlayer;

class FakeExplorer : public TSlideShowExplorer {
 public:
  void HideExplorer() override {
    visible = false;
    ++hides;
  }
  bool ExplorerDocked() const override { return docked; }
  void ShowExplorer() override { visible = true; }
  bool visible = true;
  bool docked = false;
  int hides = 0;
};

// A player whose files named "broken" cannot be opened.
class PickyPlayer : public FakeMediaPlayer {
 public:
  using FakeMediaPlayer::FakeMediaPlayer;
  bool Open(const QString& path) override {
    if (path.contains(QLatin1String("broken"))) return false;
    return FakeMediaPlayer::Open(path);
  }
};

QImage Picture(int w, int h, QColor a, QColor b) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(a);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 3) image.setPixelColor(x, y, b);
  return image;
}

QImage Shown(TTransitionCanvas* box) { return box->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Runs posted deletions, so that a closed show is gone.
void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class CbShowForm : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTestApp();
    BuildMessageList();
    services = fakes.Services();
    services.images = &codec;
    services.newPlayer = [this](QObject* parent) -> tessarin::MediaPlayer* {
      player = new PickyPlayer(parent);
      return player;
    };
  }

  // The folder of five media: bmp, txt, wav, jpg and an OLE document.
  void Fill(WsDbFixture& db) {
    DbSession& s = db.session();
    TsFolder f;
    ASSERT_TRUE(InsertFolderRow(s, "Show", f, 80, 100, 3));
    bmp = Picture(40, 30, Qt::red, Qt::blue);
    jpg = Picture(64, 48, Qt::white, Qt::black);
    QByteArray bytes;
    ASSERT_EQ(tessarin::EncodeImage(bmp, tessarin::IMG_BMP, 100, &bytes), tessarin::IMG_OK);
    const std::string bmpFile = db.Write("one.bmp", bytes.toStdString());
    ASSERT_EQ(tessarin::EncodeImage(jpg, tessarin::IMG_JPG, 100, &bytes), tessarin::IMG_OK);
    const std::string jpgFile = db.Write("four.jpg", bytes.toStdString());
    const std::string files[] = {bmpFile, db.Write("two.txt", "some text"), db.Write("three.wav", "RIFF"),
                                 jpgFile, db.Write("five.doc", "an OLE document")};
    const char* titles[] = {"one", "two", "three", "four", "five"};
    for (int i = 0; i < 5; ++i) {
      std::string oid;
      ASSERT_TRUE(InsertMediaFromFile(s, f.FolderId, files[i], titles[i], i * 1000.0, &oid));
    }
    tables = std::make_unique<DbFolderTables>(s);
    list = std::make_unique<TDbFolderList>(*tables);
    ASSERT_TRUE(list->FillList(64, 48, 1));
    ASSERT_EQ(list->Count(), 1);
    ASSERT_EQ(list->At(0)->MediaList->Count(), 5);
    folder.MediaList = list->At(0)->MediaList.get();
    folder.Selection = &selection;
    // What the picture media decode to (the JPEG is lossy).
    ASSERT_EQ(codec.Load(QString::fromStdString(folder.MediaList->At(3)->Media.MediaPath), 3, &jpg), 0);
    jpg = jpg.convertToFormat(QImage::Format_RGB32);
  }

  QPoint Centre(QSize size) const {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
  }

  // No file in either private temporary directory.
  void ExpectNoTempFiles(WsDbFixture& db) {
    EXPECT_TRUE(QDir(fakes.temp.Path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(QString::fromStdString(db.tempPath())).entryList(QDir::Files).isEmpty());
  }

  tessarin::FakeServices fakes{7};
  tessarin::QtImageCodec codec;
  tessarin::AppServices services;
  PickyPlayer* player = nullptr;
  FakeExplorer explorer;
  TSlideShowOptions options;
  TSelList selection;
  std::unique_ptr<DbFolderTables> tables;
  std::unique_ptr<TDbFolderList> list;
  TSlideShowFolder folder;
  QImage bmp, jpg;
};

TEST_F(CbShowForm, AutomaticWalkThroughFiveMedia) {
  WsDbFixture db;
  ASSERT_EQ(db.error(), "");
  Fill(db);
  options.Effect = 1;
  QPointer<TSlideForm> show = new TSlideForm(services, options, &explorer);
  EXPECT_FALSE(explorer.visible);
  EXPECT_EQ(show->cursor().shape(), Qt::BlankCursor);
  EXPECT_TRUE(show->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(show->windowFlags() & Qt::WindowStaysOnTopHint);

  // The picture: placed centred at its size, its transition 100 ms later,
  // the interval from the transition's end.
  show->ShowMedia(folder, 0);
  EXPECT_EQ(show->PaintBox()->geometry(), QRect(Centre(bmp.size()), bmp.size()));
  EXPECT_TRUE(show->Timer2().isActive());
  EXPECT_FALSE(show->Timer1().isActive());
  show->Timer2Timer();
  EXPECT_FALSE(show->Timer2().isActive());
  EXPECT_TRUE(show->Timer1().isActive());
  EXPECT_EQ(show->Timer1().interval(), 3000);
  EXPECT_EQ(Shown(show->PaintBox()), bmp);
  EXPECT_TRUE(show->SlideTitle()->isVisible());
  EXPECT_EQ(show->SlideTitle()->text(), "one");

  // The interval: the text medium is skipped at once, the audio medium
  // shows its picture in the middle and waits for its end.
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 2);
  EXPECT_EQ(show->PlayerTag(), 101);
  EXPECT_EQ(show->PaintBox()->geometry(), QRect(Centre(QSize(150, 200)), QSize(150, 200)));
  EXPECT_FALSE(show->Timer1().isActive());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->State(), tessarin::PlayState::Playing);
  show->Timer2Timer();
  EXPECT_EQ(Shown(show->PaintBox()), SlideAudioPicture());
  EXPECT_FALSE(show->Timer1().isActive());
  player->Advance(player->Duration());
  EXPECT_TRUE(show->Timer1().isActive());

  // The JPEG, then the OLE medium keeps it for one more interval.
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 3);
  EXPECT_EQ(show->PlayerTag(), 0);
  show->Timer2Timer();
  EXPECT_EQ(Shown(show->PaintBox()), jpg);
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 4);
  EXPECT_TRUE(show->Timer1().isActive());
  EXPECT_TRUE(show->PaintBox()->isVisible());
  EXPECT_EQ(Shown(show->PaintBox()), jpg);

  // Past the last medium the show ends and the floating explorer returns.
  show->Timer1Timer();
  EXPECT_TRUE(show->IsClosed());
  Flush();
  EXPECT_TRUE(show.isNull());
  EXPECT_TRUE(explorer.visible);
  EXPECT_TRUE(fakes.messages.Calls().isEmpty());
  ExpectNoTempFiles(db);
}

TEST_F(CbShowForm, UserClickMode) {
  WsDbFixture db;
  ASSERT_EQ(db.error(), "");
  Fill(db);
  options.ChangeOption = kChangeUserClick;
  explorer.docked = true;
  QPointer<TSlideForm> show = new TSlideForm(services, options, &explorer);
  show->ShowMedia(folder, 0);
  show->Timer2Timer();
  // The interval does nothing in this mode; "&Backward" on the first
  // medium does nothing either.
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 0);
  show->BackwardClick();
  EXPECT_EQ(show->Position(), 0);
  show->PopupMenu1Popup();
  EXPECT_TRUE(show->Backward()->isVisible());

  // A click moves on; the text medium is handed on as a click too.
  QTest::mouseClick(show->PaintBox(), Qt::LeftButton);
  EXPECT_EQ(show->Position(), 2);
  EXPECT_EQ(show->PlayerTag(), 101);
  // Keys: any key forward, Up back.
  QTest::keyClick(show.data(), Qt::Key_Space);
  EXPECT_EQ(show->Position(), 3);
  QTest::keyClick(show.data(), Qt::Key_Up);
  EXPECT_EQ(show->Position(), 2);
  show->FormKeyDown(Qt::Key_Shift);
  EXPECT_EQ(show->Position(), 3);
  // The selection as the displayed list: bmp, wav, jpg. A click on the
  // last medium wraps with repeat on; keys never wrap: from the last medium
  // one key shows nothing and the next closes.
  for (int i : {0, 2, 3}) selection.AddSelect(folder.MediaList->At(i));
  options.DisplaySet = kDisplaySelected;
  options.RepeatPlay = true;
  show->FormKeyDown(Qt::Key_Up);
  EXPECT_EQ(show->Position(), 2);
  EXPECT_EQ(show->PlayerTag(), 0);
  show->FormClick();
  EXPECT_EQ(show->Position(), 0);
  show->FormKeyDown(Qt::Key_Right);
  show->FormKeyDown(Qt::Key_Right);
  EXPECT_EQ(show->Position(), 2);
  show->Timer2Timer();
  EXPECT_EQ(Shown(show->PaintBox()), jpg);
  show->FormKeyDown(Qt::Key_Right);
  EXPECT_EQ(show->Position(), 3);
  EXPECT_FALSE(show->IsClosed());
  EXPECT_EQ(Shown(show->PaintBox()), jpg);
  show->FormKeyDown(Qt::Key_Right);
  EXPECT_TRUE(show->IsClosed());
  Flush();
  EXPECT_TRUE(show.isNull());
  // A docked explorer is left to the main window.
  EXPECT_FALSE(explorer.visible);
  ExpectNoTempFiles(db);
}

// One folder held in memory, for the cases that need no engine.
class CbShowMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTestApp();
    BuildMessageList();
    services = fakes.Services();
    services.newPlayer = [this](QObject* parent) -> tessarin::MediaPlayer* {
      player = new PickyPlayer(parent);
      return player;
    };
    folder.MediaList = &media;
    folder.Selection = &selection;
  }
  void Add(const std::string& title, const std::string& path, int type) {
    TsMedia m;
    m.OID = "00000000000000" + std::to_string(10 + media.Count());
    m.Title = title;
    m.MediaPath = path;
    m.MediaType = type;
    media.AppendLoaded(std::make_shared<TDbMedia>(m));
  }
  QStringList Texts() const {
    QStringList out;
    for (const auto& c : fakes.messages.Calls()) out << c.text;
    return out;
  }

  tessarin::FakeServices fakes{11};
  tessarin::AppServices services;
  PickyPlayer* player = nullptr;
  TSlideShowOptions options;
  RecordingTables tables;
  TDbMediaList media{tables, 64, 48, 1};
  TSelList selection;
  TSlideShowFolder folder;
};

TEST_F(CbShowMemory, EscClosesInBothModes) {
  fakes.images.SetPicture("/p.bmp", Picture(10, 10, Qt::green, Qt::red));
  Add("p", "/p.bmp", 1);
  Add("q", "/p.bmp", 1);
  for (int mode : {kChangeAutomatic, kChangeUserClick}) {
    options.ChangeOption = mode;
    QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
    show->ShowMedia(folder, 0);
    QTest::keyClick(show.data(), Qt::Key_Escape);
    EXPECT_TRUE(show->IsClosed()) << mode;
    Flush();
    EXPECT_TRUE(show.isNull()) << mode;
  }
}

TEST_F(CbShowMemory, NextInAutomaticModeRunsTheIntervalAtOnce) {
  fakes.images.SetPicture("/p.bmp", Picture(10, 10, Qt::green, Qt::red));
  Add("p", "/p.bmp", 1);
  Add("q", "/p.bmp", 1);
  QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
  show->ShowMedia(folder, 0);
  show->Timer2Timer();
  show->PopupMenu1Popup();
  EXPECT_FALSE(show->Backward()->isVisible());
  show->BackwardClick();
  EXPECT_EQ(show->Position(), 0);
  show->NextClick();
  EXPECT_TRUE(show->Timer1().isActive());
  EXPECT_EQ(show->Timer1().interval(), 1);
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 1);
  EXPECT_EQ(show->Timer1().interval(), 3000);
  show->close();
  Flush();
}

TEST_F(CbShowMemory, EmptyDisplaySetIsReportedAndCloses) {
  Add("p", "/p.bmp", 1);  // the folder has media, the selection none
  const struct {
    int displaySet;
    bool emptyFolder;
    const char* text;
  } cases[] = {{kDisplaySelected, false, "No media selected!"}, {kDisplayAll, true, "No media!"}};
  for (const auto& c : cases) {
    options.DisplaySet = c.displaySet;
    TDbMediaList none(tables, 64, 48, 1);
    TSlideShowFolder f = folder;
    if (c.emptyFolder) f.MediaList = &none;
    const int before = static_cast<int>(fakes.messages.Calls().size());
    QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
    show->ShowMedia(f, 0);
    EXPECT_TRUE(show->IsClosed()) << c.text;
    ASSERT_EQ(fakes.messages.Calls().size(), before + 1);
    EXPECT_EQ(fakes.messages.Calls().back().text, c.text);
    EXPECT_EQ(fakes.messages.Calls().back().caption, "");  // the program's caption
    Flush();
  }
}

TEST_F(CbShowMemory, VideoPlaysCentredAndAFailedOpenMovesOn) {
  fakes.avi.SetFrame(QImage(120, 90, QImage::Format_RGB32));
  Add("clip", "/clip.avi", 201);
  Add("bad", "/broken.avi", 201);
  Add("last", "/clip.avi", 201);
  QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
  show->ShowMedia(folder, 0);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(show->Panel1()->geometry(),
            QRect((screen.width() - 120) / 2, (screen.height() - 90) / 2, 120, 90));
  EXPECT_TRUE(show->Panel1()->isVisible());
  EXPECT_FALSE(show->Timer1().isActive());
  player->Advance(player->Duration());
  EXPECT_TRUE(show->Timer1().isActive());
  // Automatic: 1019, then the interval moves on.
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 1);
  EXPECT_EQ(Texts(), QStringList{"Media open failed!"});
  EXPECT_TRUE(show->Timer1().isActive());
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 2);
  // "User Click": 1019, then on at once.
  options.ChangeOption = kChangeUserClick;
  show->BackwardClick();
  EXPECT_EQ(show->Position(), 2);
  EXPECT_EQ(Texts().size(), 2);
  show->close();
  Flush();
}

TEST_F(CbShowMemory, UnreadablePictureIsReportedOnceAndTheShowMovesOn) {
  fakes.images.SetPicture("/good.bmp", Picture(20, 20, Qt::yellow, Qt::black));
  Add("good", "/good.bmp", 1);
  Add("gone", "/gone.bmp", 1);
  Add("good2", "/good.bmp", 1);
  QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
  show->ShowMedia(folder, 0);
  show->Timer2Timer();
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 1);
  ASSERT_EQ(fakes.messages.Calls().size(), 1);
  EXPECT_TRUE(fakes.messages.Calls()[0].text.contains("/gone.bmp"));
  EXPECT_TRUE(show->Timer1().isActive());
  show->Timer1Timer();
  EXPECT_EQ(show->Position(), 2);
  EXPECT_EQ(fakes.messages.Calls().size(), 1);
  show->close();
  Flush();
}

TEST_F(CbShowMemory, NothingButTextWithRepeatDoesNotHandOnForever) {
  for (int i = 0; i < 3; ++i) Add("t", "/t.txt", 99);
  options.RepeatPlay = true;
  for (int mode : {kChangeAutomatic, kChangeUserClick}) {
    options.ChangeOption = mode;
    QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
    show->ShowMedia(folder, 0);
    EXPECT_FALSE(show->IsClosed());
    show->FormKeyDown(Qt::Key_Escape);
    Flush();
  }
}

TEST_F(CbShowMemory, EveryEffectEndsWithThePicture) {
  const QImage picture = Picture(53, 37, QColor(10, 200, 30), QColor(250, 0, 120));
  fakes.images.SetPicture("/p.bmp", picture);
  Add("p", "/p.bmp", 1);
  QPointer<TSlideForm> show = new TSlideForm(services, options, nullptr);
  for (int e = 0; e <= 41; ++e) {
    if (TransitionEffectInfo(static_cast<uint8_t>(e)) == nullptr) continue;
    for (int speed : {1, 10}) {
      options.Effect = e;
      options.Speed = speed;
      show->ShowMedia(folder, 0);
      show->Timer2Timer();
      EXPECT_EQ(Shown(show->PaintBox()), picture) << "effect " << e << " speed " << speed;
    }
  }
  // Random effects draw the picture whole as well.
  options.RandomEffect = true;
  for (int i = 0; i < 5; ++i) {
    fakes.clock.Advance(12345);
    show->ShowMedia(folder, 0);
    show->Timer2Timer();
    EXPECT_EQ(Shown(show->PaintBox()), picture);
  }
  show->close();
  Flush();
}

}  // namespace
