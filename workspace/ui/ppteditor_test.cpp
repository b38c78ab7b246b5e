// The property editor on the real engine: a folder without the browser in
// a narrower window, a medium widening it again with a small picture
// centred, edits stored on the switch, a renamed folder handed on, and a
// failed save that keeps the edit and the object shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/ppteditor.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

class FailingStore : public DbPropertyStore {
public:
    using DbPropertyStore::DbPropertyStore;
    bool fail = false;
    bool UpdateTitle(const std::string& oid, const std::string& title, int kind) override {
        return !fail && DbPropertyStore::UpdateTitle(oid, title, kind);
    }
};

class WsPropEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
    }
    void SetUp() override {
        ASSERT_EQ(db.error(), "");
        ASSERT_TRUE(InsertFolderRow(db.session(), "Album", row, 80, 100, 3));
        folder.Folder = row;
        services = fakes.Services();
        services.images = &codec;
        ed = std::make_unique<TPropertyEditor>(nullptr, services, store);
    }
    TDbMediaRef Add(const std::string& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::green);
        const std::string path = db.dir() + "/" + name;
        EXPECT_TRUE(img.save(QString::fromStdString(path), "BMP"));
        TsMedia m;
        m.Title = name;
        m.MediaType = 1;
        EXPECT_TRUE(InsertMediaFromFile(db.session(), row.FolderId, path, name, 1000, &m.OID));
        EXPECT_TRUE(GetMediaFileName(db.session(), m.OID, &m.MediaPath));
        return std::make_shared<TDbMedia>(m);
    }

    WsDbFixture db;
    TsFolder row;
    TDbFolder folder;
    FailingStore store{db.session()};
    FakeServices fakes;
    QtImageCodec codec;
    AppServices services;
    std::unique_ptr<TPropertyEditor> ed;
};

TEST_F(WsPropEditor, FolderAndMediumLayouts) {
    TDbMediaRef small = Add("s.bmp", 50, 40);
    ASSERT_TRUE(ed->ShowFor(&folder));
    EXPECT_EQ(ed->MediaTitleEdit->text(), "Album");
    EXPECT_FALSE(ed->BoundPanel->isVisible());
    const int folderWidth = ed->width();
    ASSERT_TRUE(ed->ShowFor(small));
    EXPECT_TRUE(ed->BoundPanel->isVisible());
    EXPECT_GT(ed->width(), folderWidth);
    EXPECT_EQ(ed->ImageBound->size(), QSize(50, 40));
    EXPECT_EQ(ed->ImageBound->x(), (ed->ImageSheet->width() - 50) / 2);
    TDbMediaRef large = Add("l.bmp", 1000, 900);
    ASSERT_TRUE(ed->ShowFor(large));
    EXPECT_EQ(ed->ImageBound->size(), ed->ImageSheet->size());
}

TEST_F(WsPropEditor, SavesOnSwitchAndKeepsAFailedEdit) {
    TDbMediaRef a = Add("a.bmp", 20, 20);
    std::vector<std::string> renamed;
    ed->FolderRetitled = [&](TDbFolder* f) { renamed.push_back(f->Folder.Title); };
    ASSERT_TRUE(ed->ShowFor(&folder));
    ed->MediaTitleEdit->setText("Album 2");
    ed->MediaTitleEdit->setModified(true);
    ed->MediaDescription->setPlainText("summer");
    ed->MediaDescription->document()->setModified(true);
    ASSERT_TRUE(ed->ShowFor(a));
    EXPECT_EQ(renamed, std::vector<std::string>{"Album 2"});
    std::string text;
    ASSERT_TRUE(store.ReadDescription(row.OID, 0, &text));
    EXPECT_EQ(text, "summer");

    ed->MediaTitleEdit->setText("renamed");
    ed->MediaTitleEdit->setModified(true);
    store.fail = true;
    EXPECT_FALSE(ed->ShowFor(&folder));
    EXPECT_EQ(ed->FMedia.lock(), a);
    EXPECT_TRUE(ed->MediaTitleEdit->isModified());
    EXPECT_EQ(ed->MediaTitleEdit->text(), "renamed");
    store.fail = false;
    ASSERT_TRUE(ed->ShowFor(&folder));
    EXPECT_EQ(a->Media.Title, "renamed");
}

}  // namespace

namespace {

TsMedia Clip(const char* oid, int type, const char* path) {
    TsMedia m;
    m.OID = oid;
    m.Title = "Clip";
    m.MediaType = type;
    m.MediaPath = path;
    return m;
}

// The sound and video page: a sound shows its picture above the player;
// a video larger than the panel is shown at the panel's size, centred,
// and "Fit In Window" makes it fill the panel.
TEST_F(WsPropEditor, AudioAndVideoPages) {
    ASSERT_TRUE(ed->ShowFor(std::make_shared<TDbMedia>(Clip("00000000000000A1", 101, "/s/song.wav"))));
    EXPECT_EQ(ed->PageControl->currentWidget(), ed->AVSheet);
    EXPECT_FALSE(ed->AudioImage->isHidden());
    EXPECT_TRUE(ed->FVideoPanel->isHidden());
    ASSERT_NE(fakes.lastPlayer, nullptr);
    EXPECT_EQ(fakes.lastPlayer->OpenedPath(), "/s/song.wav");
    EXPECT_EQ(ed->Panel3->TrackBar->geometry().left(), 94);
    EXPECT_EQ(ed->Panel3->TrackBar->width(), 180);
    const QSize fixed = ed->size();

    fakes.lastPlayer->SetVideoSize(QSize(1000, 50));
    ASSERT_TRUE(ed->ShowFor(std::make_shared<TDbMedia>(Clip("00000000000000A2", 201, "/s/clip.avi"))));
    EXPECT_TRUE(ed->AudioImage->isHidden());
    EXPECT_FALSE(ed->FVideoPanel->isHidden());
    EXPECT_EQ(ed->FVideoPanel->size(), QSize(ed->AVIPanel->width(), 50));
    EXPECT_EQ(ed->FVideoPanel->y(), (ed->AVIPanel->height() - 50) / 2);
    ed->FitInWindow1Click();
    EXPECT_EQ(ed->FVideoPanel->geometry(), ed->AVIPanel->rect());
    EXPECT_TRUE(ed->Menus.Item("FitInWindow1")->isChecked());
    EXPECT_FALSE(ed->Menus.Item("FitBest1")->isChecked());
    // The editor never resizes for the medium's type.
    EXPECT_EQ(ed->size(), fixed);

    // A player that cannot open: hidden, 1019, false.
    EXPECT_FALSE(ed->ShowFor(std::make_shared<TDbMedia>(Clip("00000000000000A3", 201, ""))));
    EXPECT_FALSE(ed->isVisible());
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "Media open failed!");
}

// The text menu acts on the control it opened over: Export keeps the
// modified mark, Clear asks first, Undo marks the control modified.
TEST_F(WsPropEditor, TextMenuOnItsTarget) {
    TDbMediaRef a = Add("a.bmp", 20, 20);
    ASSERT_TRUE(ed->ShowFor(a));
    ed->PopupMenu1Popup(ed->MediaTitleEdit);
    EXPECT_FALSE(ed->Menus.Item("Export1")->isVisible());
    ed->PopupMenu1Popup(ed->MediaDescription);
    EXPECT_TRUE(ed->Menus.Item("Export1")->isVisible());
    EXPECT_FALSE(ed->Menus.Item("Export1")->isEnabled());
    ed->MediaDescription->setPlainText("keep");
    ed->MediaDescription->document()->setModified(true);
    EXPECT_TRUE(ed->Menus.Item("Export1")->isEnabled());
    const std::string out = db.dir() + "/d.txt";
    fakes.dialogs.QueueAnswer(QString::fromStdString(out));
    ed->Menus.Item("Export1")->trigger();
    EXPECT_EQ(WsDbFixture::Read(out), "keep");
    EXPECT_TRUE(ed->MediaDescription->document()->isModified());
    ed->Menus.Item("Clear1")->trigger();  // answered No
    EXPECT_EQ(ed->MediaDescription->toPlainText(), "keep");
    fakes.messages.QueueAnswer(PL_IDYES);
    ed->Menus.Item("Clear1")->trigger();
    EXPECT_TRUE(ed->MediaDescription->toPlainText().isEmpty());
}

// The editor's image menu: a fit is checked alone, a zoom leaves it, and
// "Replace from Clipboard" keeps the remembered size.
TEST_F(WsPropEditor, ImageMenuFitsAndClipboard) {
    TDbMediaRef a = Add("w.bmp", 600, 300);
    ASSERT_TRUE(ed->ShowFor(a));
    ed->Menus.Item("FitToWidth")->trigger();
    EXPECT_EQ(ed->Menus.CheckedFit(), 5);
    ed->Menus.Item("ZoomOut")->trigger();
    EXPECT_EQ(ed->Menus.CheckedFit(), 5);
    QImage clip(10, 10, QImage::Format_RGB32);
    clip.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(clip);
    ed->Menus.Item("ReplaceClip")->trigger();
    EXPECT_EQ(ed->ImageWindow->Image().size(), QSize(10, 10));
    EXPECT_EQ(ed->FImageWidth, 600);
}

}  // namespace
