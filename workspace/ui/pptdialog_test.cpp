// The property window on the real engine: edits are stored when another
// medium is shown, a rotated picture written back gives a new stored file
// and a thumbnail of swapped shape, a failed upload keeps the edit modified
// and the window on its medium, and the window's size by the options.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/pptdialog.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Makes the description and text uploads fail on demand.
class FailingStore : public DbPropertyStore {
public:
    using DbPropertyStore::DbPropertyStore;
    bool failDescription = false;
    bool failFile = false;
    bool UpdateDescription(const std::string& oid, const std::string& text, int kind) override {
        return !failDescription && DbPropertyStore::UpdateDescription(oid, text, kind);
    }
    bool UpdateTitleAndDescription(const std::string& oid, const std::string& title, const std::string& text,
                                   int kind) override {
        return !failDescription && DbPropertyStore::UpdateTitleAndDescription(oid, title, text, kind);
    }
    bool ReplaceMediaFile(const std::string& filePath, TsMedia& media) override {
        return !failFile && DbPropertyStore::ReplaceMediaFile(filePath, media);
    }
};

std::string StoredTitle(DbSession& s, const std::string& oid) {
    DbCall c(s);
    if (!DbOk(c.Open("select OID,title from MediaData"))) return "(no open)";
    DbRow row;
    std::string out = "(no row)";
    while (DbOk(c.Fetch(&row)))
        if (NormalizeOid(row[0]) == oid) out = row[1];
    return out;
}

class WsPropDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
    }
    void SetUp() override {
        ASSERT_EQ(db.error(), "");
        ASSERT_TRUE(InsertFolderRow(db.session(), "F", folder, 80, 100, 3));
        services = fakes.Services();
        services.images = &codec;
        dlg = std::make_unique<TPropertyDialog>(nullptr, services, store);
    }
    TDbMediaRef Add(const std::string& name, const std::string& title, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const std::string path = db.dir() + "/" + name;
        EXPECT_TRUE(img.save(QString::fromStdString(path), "BMP"));
        TsMedia m;
        m.Title = title;
        m.MediaType = MediaTypeOfExtension(ExtensionOf(name));
        EXPECT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, path, title, 1000, &m.OID));
        EXPECT_TRUE(GetMediaFileName(db.session(), m.OID, &m.MediaPath));
        return std::make_shared<TDbMedia>(m);
    }
    TDbMediaRef AddText(const std::string& title, const std::string& content) {
        const std::string path = db.Write("t.txt", content);
        TsMedia m;
        m.Title = title;
        m.MediaType = 99;
        EXPECT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, path, title, 2000, &m.OID));
        EXPECT_TRUE(GetMediaFileName(db.session(), m.OID, &m.MediaPath));
        return std::make_shared<TDbMedia>(m);
    }
    void Edit(const std::string& title, const std::string& description) {
        dlg->MediaTitleEdit->setText(QString::fromStdString(title));
        dlg->MediaTitleEdit->setModified(true);
        dlg->MediaDescription->setPlainText(QString::fromStdString(description));
        dlg->MediaDescription->document()->setModified(true);
    }

    WsDbFixture db;
    TsFolder folder;
    FailingStore store{db.session()};
    FakeServices fakes;
    QtImageCodec codec;
    AppServices services;
    std::unique_ptr<TPropertyDialog> dlg;
};

TEST_F(WsPropDialog, EditsAreStoredWhenAnotherMediumIsShown) {
    TDbMediaRef a = Add("a.bmp", "First", 40, 20), b = Add("b.bmp", "Second", 30, 30);
    ASSERT_TRUE(dlg->ShowFor(a));
    EXPECT_EQ(dlg->MediaTitleEdit->text(), "First");
    EXPECT_TRUE(dlg->ImageMode);
    EXPECT_EQ(dlg->ImageWindow->Image().size(), QSize(40, 20));
    std::vector<std::string> retitled;
    dlg->MediaRetitled = [&](TDbMedia* m) { retitled.push_back(m->Media.Title); };

    Edit("First's new name", "a long\ndescription");
    ASSERT_TRUE(dlg->ShowFor(b));
    EXPECT_EQ(dlg->FMedia.lock(), b);
    EXPECT_EQ(StoredTitle(db.session(), a->Media.OID), "First's new name");
    EXPECT_EQ(a->Media.Title, "First's new name");
    EXPECT_EQ(retitled, std::vector<std::string>{"First's new name"});
    std::string text;
    ASSERT_TRUE(store.ReadDescription(a->Media.OID, 1, &text));
    EXPECT_EQ(text, "a long\ndescription");

    // Shown again: read back from the database, nothing pending.
    ASSERT_TRUE(dlg->ShowFor(a));
    EXPECT_EQ(dlg->MediaDescription->toPlainText(), "a long\ndescription");
    EXPECT_FALSE(dlg->MediaDescription->document()->isModified());
    EXPECT_TRUE(db.sink().shown.empty());
}

TEST_F(WsPropDialog, RotatedImageWrittenBackWithNewThumbnail) {
    TDbMediaRef a = Add("a.bmp", "Wide", 40, 20);
    std::vector<TDbMedia*> nails;
    dlg->NailChanged = [&](TDbMedia* m) { nails.push_back(m); };
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->PopupMenuClick(10);  // Rotate Right
    EXPECT_EQ(dlg->ImageWindow->Image().size(), QSize(20, 40));
    dlg->UpdateImage1Click();

    QImage stored;
    ASSERT_EQ(codec.Load(QString::fromStdString(a->Media.MediaPath), 1, &stored), IMG_OK);
    EXPECT_EQ(stored.size(), QSize(20, 40));
    std::string path;
    ASSERT_TRUE(GetMediaFileName(db.session(), a->Media.OID, &path));
    EXPECT_EQ(path, a->Media.MediaPath);
    ASSERT_FALSE(a->Media.NailPath.empty());
    QImage nail;
    ASSERT_EQ(codec.Load(QString::fromStdString(a->Media.NailPath), 1, &nail), IMG_OK);
    EXPECT_EQ(nail.size(), QSize(60, 120));
    EXPECT_EQ(nails.size(), 1u);
    // No temporary file is left behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(db.tempPath() + a->Media.OID)));
}

TEST_F(WsPropDialog, FailedUploadKeepsTheEdit) {
    TDbMediaRef a = Add("a.bmp", "First", 40, 20), b = Add("b.bmp", "Second", 30, 30);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->MediaDescription->setPlainText("typed text");
    dlg->MediaDescription->document()->setModified(true);
    store.failDescription = true;
    EXPECT_FALSE(dlg->ShowFor(b));
    EXPECT_EQ(dlg->FMedia.lock(), a);
    EXPECT_EQ(dlg->MediaTitleEdit->text(), "First");
    EXPECT_EQ(dlg->MediaDescription->toPlainText(), "typed text");
    EXPECT_TRUE(dlg->MediaDescription->document()->isModified());
    store.failDescription = false;
    EXPECT_TRUE(dlg->ShowFor(b));
    std::string text;
    ASSERT_TRUE(store.ReadDescription(a->Media.OID, 1, &text));
    EXPECT_EQ(text, "typed text");

    // A text medium whose upload fails: 1020, the text stays modified.
    TDbMediaRef t = AddText("Notes", "old");
    ASSERT_TRUE(dlg->ShowFor(t));
    EXPECT_EQ(dlg->MediaText->toPlainText(), "old");
    dlg->MediaText->setPlainText("new words");
    dlg->MediaText->document()->setModified(true);
    store.failFile = true;
    EXPECT_FALSE(dlg->SaveChanges());
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "Update text failed!");
    EXPECT_TRUE(dlg->MediaText->document()->isModified());
    store.failFile = false;
    EXPECT_TRUE(dlg->SaveChanges());
    EXPECT_FALSE(dlg->MediaText->document()->isModified());
    std::string path;
    ASSERT_TRUE(GetMediaFileName(db.session(), t->Media.OID, &path));
    EXPECT_EQ(WsDbFixture::Read(path), "new words");
}

TEST_F(WsPropDialog, ExportLeavesTheDescriptionModified) {
    TDbMediaRef a = Add("a.bmp", "First", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->PageControl->setCurrentWidget(dlg->Description);
    dlg->MediaDescription->setPlainText("keep me");
    dlg->MediaDescription->document()->setModified(true);
    ASSERT_TRUE(dlg->ExportText(QString::fromStdString(db.dir() + "/out.txt")));
    EXPECT_EQ(WsDbFixture::Read(db.dir() + "/out.txt"), "keep me");
    ASSERT_TRUE(dlg->SaveChanges());
    std::string text;
    ASSERT_TRUE(store.ReadDescription(a->Media.OID, 1, &text));
    EXPECT_EQ(text, "keep me");

    // Clear asks first; No keeps the text, Yes empties it and it is stored.
    dlg->ClearText();
    EXPECT_EQ(dlg->MediaDescription->toPlainText(), "keep me");
    fakes.messages.QueueAnswer(PL_IDYES);
    dlg->ClearText();
    EXPECT_TRUE(dlg->MediaDescription->toPlainText().isEmpty());
    ASSERT_EQ(fakes.messages.Calls().size(), 2);
    EXPECT_EQ(fakes.messages.Calls()[1].text, "Are you sure you want to clear the description?");
    ASSERT_TRUE(dlg->SaveChanges());
    ASSERT_TRUE(store.ReadDescription(a->Media.OID, 1, &text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(dlg->InsertText(QString::fromStdString(db.dir() + "/out.txt")));
    EXPECT_TRUE(dlg->MediaDescription->document()->isModified());
    ASSERT_TRUE(dlg->SaveChanges());
    ASSERT_TRUE(store.ReadDescription(a->Media.OID, 1, &text));
    EXPECT_EQ(text, "keep me");
}

TEST(WsPropPlace, SizeAndPositionByOptions) {
    struct Case {
        DisplayOptions o;
        int type, imgW, imgH;
        QRect want;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, -1, 0, 0, QRect(0, 0, 400, 300)},
        {{0, 3, 0, 0}, 1, 220, 100, QRect(1000 - 238, 800 - 190, 238, 190)},
        {{0, 4, 0, 0}, 101, 0, 0, QRect(350, 300, 300, 200)},
        {{0, 0, 0, 0}, 3, 5000, 5000, QRect(0, 0, 1000, 800)},
        {{0, 0, 0, 0}, 201, 100, 80, QRect(0, 0, 220, 43 + 80 + 98)},
        {{0, 0, 0, 0}, 201, 320, 240, QRect(0, 0, 338, 43 + 240 + 98)},
        {{1, 0, 0, 0}, 1, 10, 10, QRect(0, 0, 714, 571)},
        {{2, 2, 0, 0}, 1, 10, 10, QRect(500, 0, 500, 400)},
        {{3, 1, 0, 0}, 1, 10, 10, QRect(0, 600, 250, 200)},
        {{4, 4, 640, 480}, 99, 0, 0, QRect(180, 160, 640, 480)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacePropertyWindow(c.o, c.type, c.imgW, c.imgH, 43, 1000, 800), c.want) << c.type;
}

}  // namespace

namespace {

TEST_F(WsPropDialog, ExportConvertsOrCopies) {
    TDbMediaRef a = Add("a.bmp", "Wide", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->PopupMenuClick(10);
    // ".PNG" converts the displayed (rotated) picture.
    const QString png = QString::fromStdString(db.dir() + "/out.PNG");
    ASSERT_TRUE(dlg->ExportMedia(png, 1));
    QImage img;
    ASSERT_EQ(codec.Load(png, 5, &img), IMG_OK);
    EXPECT_EQ(img.size(), QSize(20, 40));
    // Four letters: the stored file unchanged.
    const std::string raw = db.dir() + "/out.jpeg";
    ASSERT_TRUE(dlg->ExportMedia(QString::fromStdString(raw), 1));
    EXPECT_EQ(WsDbFixture::Read(raw), WsDbFixture::Read(a->Media.MediaPath));
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
}

}  // namespace

namespace {

TEST_F(WsPropDialog, AudioOpensOrHidesWithMessage) {
    TsMedia m;
    m.OID = "00000000000000AB";
    m.Title = "Song";
    m.MediaType = 101;
    m.MediaPath = "/stored/song.wav";
    auto song = std::make_shared<TDbMedia>(m);
    ASSERT_TRUE(dlg->ShowFor(song));
    ASSERT_NE(fakes.lastPlayer, nullptr);
    EXPECT_EQ(fakes.lastPlayer->OpenedPath(), "/stored/song.wav");
    EXPECT_FALSE(dlg->MediaPanel->isHidden());
    EXPECT_EQ(dlg->TrackBar->maximum(), 1000);
    dlg->MediaPlayerPlay();
    EXPECT_TRUE(dlg->FPlaying);

    // A file the player cannot open: hidden, 1019, false.
    m.OID = "00000000000000AC";
    m.MediaPath = "";
    auto broken = std::make_shared<TDbMedia>(m);
    EXPECT_FALSE(dlg->ShowFor(broken));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->FPlaying);
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "Media open failed!");
}

}  // namespace

namespace {

// The three menus are real menus whose items carry the names and group
// indexes the window dispatches by; the editor's captions differ in three.
TEST_F(WsPropDialog, PopupMenusCarryTheirItems) {
    const QStringList image{"FitBest",     "FitInWindow", "FitRelease",  "FitToHeight", "FitToWidth",
                            "",            "FlipHorizontal", "FlipVertical", "",        "RotateInvert",
                            "RotateLeft",  "RotateRight", "",            "ExportClip",  "ReplaceClip",
                            "",            "UpdateImage1", "",           "ZoomIn",      "ZoomOut",
                            "",            "Information", "",            "Export",      "Print"};
    QStringList names;
    for (QAction* a : dlg->Menus.PopupMenu->actions()) names << a->objectName();
    EXPECT_EQ(names, image);
    EXPECT_EQ(dlg->Menus.Item("RotateRight")->property("GroupIndex").toInt(), 10);
    EXPECT_EQ(dlg->Menus.Item("Print")->property("GroupIndex").toInt(), 13);
    EXPECT_EQ(dlg->Menus.CheckedFit(), 3);  // "Fit Release" at creation
    names.clear();
    for (QAction* a : dlg->Menus.PopupMenu1->actions()) names << a->objectName();
    EXPECT_EQ(names, (QStringList{"Undo1", "Cut1", "Copy1", "Paste1", "N5", "Import1", "Export1", "N6", "Clear1"}));
    names.clear();
    for (QAction* a : dlg->Menus.PopupMenu2->actions()) names << a->objectName();
    EXPECT_EQ(names, (QStringList{"FitBest1", "FitInWindow1", "N8", "Export2"}));
    EXPECT_TRUE(dlg->Menus.Item("FitBest1")->isChecked());

    PropertyMenus ed = MakePropertyMenus(dlg.get(), true);
    EXPECT_EQ(ed.Item("Information")->text(), "Infor&mation");
    EXPECT_EQ(ed.Item("Print")->text(), "&Print");
    ASSERT_NE(ed.Item("UpDate1"), nullptr);
    EXPECT_EQ(ed.Item("UpdateImage1"), nullptr);
    EXPECT_FALSE(ed.Item("FitBest1")->isVisible());

    // Before opening: audio hides the video fits; an icon cannot be
    // written back.
    PreparePictureMenus(dlg->Menus, 101, false);
    EXPECT_FALSE(dlg->Menus.Item("FitInWindow1")->isVisible());
    PreparePictureMenus(dlg->Menus, 201, false);
    EXPECT_TRUE(dlg->Menus.Item("FitInWindow1")->isVisible());
    PreparePictureMenus(dlg->Menus, 9, false);
    EXPECT_FALSE(dlg->Menus.Item("UpdateImage1")->isEnabled());
    PreparePictureMenus(dlg->Menus, 3, false);
    EXPECT_TRUE(dlg->Menus.Item("UpdateImage1")->isEnabled());
}

TEST(WsPropFit, ZoomByStyle) {
    struct Case {
        FitStyle style;
        QSize img, view;
        double zx, zy;
    };
    const Case cases[] = {
        {FitStyle::None, {400, 200}, {100, 100}, 1.0, 1.0},
        {FitStyle::Best, {400, 200}, {100, 100}, 0.25, 0.25},
        {FitStyle::Best, {50, 100}, {200, 100}, 1.0, 1.0},
        {FitStyle::Best, {10, 10}, {200, 100}, 10.0, 10.0},
        {FitStyle::Window, {400, 200}, {100, 100}, 0.25, 0.5},
        {FitStyle::Height, {400, 200}, {100, 100}, 0.5, 0.5},
        {FitStyle::Width, {400, 200}, {100, 100}, 0.25, 0.25},
        {FitStyle::Best, {0, 0}, {100, 100}, 1.0, 1.0},
        {FitStyle::Window, {40, 20}, {0, 0}, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const auto [zx, zy] = FitZoom(c.style, c.img, c.view);
        EXPECT_DOUBLE_EQ(zx, c.zx) << static_cast<int>(c.style);
        EXPECT_DOUBLE_EQ(zy, c.zy) << static_cast<int>(c.style);
    }
}

// A fit chosen from the menu is applied by the deferred refresh, which
// also shows the view and sets its scroll bars; zooming unchecks the fits
// so the next refresh keeps the zoom; a rotation keeps the fit.
TEST_F(WsPropDialog, FitsZoomAndDeferredRefresh) {
    TDbMediaRef a = Add("big.bmp", "Big", 800, 400);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->resize(418, 400);
    QApplication::processEvents();
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    // Fit Release: zoom 1, the picture larger than the view: scroll bars.
    EXPECT_DOUBLE_EQ(dlg->ImageWindow->ZoomX, 1.0);
    EXPECT_EQ(dlg->ImageWindow->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    dlg->Menus.Item("FitBest")->trigger();
    EXPECT_TRUE(dlg->Menus.Item("FitBest")->isChecked());
    EXPECT_FALSE(dlg->Menus.Item("FitRelease")->isChecked());
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    const QSize view = dlg->ImageWindow->size();
    const double z = std::min(view.width() / 800.0, view.height() / 400.0);
    EXPECT_DOUBLE_EQ(dlg->ImageWindow->ZoomX, z);
    EXPECT_EQ(dlg->ImageWindow->DisplayedSize(), QSize(static_cast<int>(800 * z), static_cast<int>(400 * z)));
    EXPECT_EQ(dlg->ImageWindow->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(dlg->ImageWindow->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    dlg->Menus.Item("RotateRight")->trigger();
    EXPECT_EQ(dlg->Menus.CheckedFit(), 1);
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    const double zr = std::min(dlg->ImageWindow->width() / 400.0, dlg->ImageWindow->height() / 800.0);
    EXPECT_DOUBLE_EQ(dlg->ImageWindow->ZoomY, zr);

    dlg->Menus.Item("ZoomIn")->trigger();
    EXPECT_EQ(dlg->Menus.CheckedFit(), 0);
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    EXPECT_DOUBLE_EQ(dlg->ImageWindow->ZoomX, zr + 0.1);
    // A resize refreshes without undoing the zoom.
    dlg->resize(500, 450);
    QApplication::processEvents();
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    EXPECT_DOUBLE_EQ(dlg->ImageWindow->ZoomX, zr + 0.1);
}

// The text menu: over an edit only the editing items show; Export and
// Clear follow the memo's text; Insert Text through the open dialog marks
// the memo modified, Export through the save dialog leaves it unmodified.
TEST_F(WsPropDialog, TextMenuByTarget) {
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->PageControl->setCurrentWidget(dlg->Description);
    dlg->PopupMenu1Popup(dlg->MediaTitleEdit);
    EXPECT_FALSE(dlg->Menus.Item("Import1")->isVisible());
    EXPECT_FALSE(dlg->Menus.Item("Clear1")->isVisible());
    dlg->PopupMenu1Popup(dlg->MediaDescription);
    EXPECT_TRUE(dlg->Menus.Item("Import1")->isVisible());
    EXPECT_FALSE(dlg->Menus.Item("Export1")->isEnabled());
    dlg->MediaDescription->setPlainText("x");
    EXPECT_TRUE(dlg->Menus.Item("Clear1")->isEnabled());

    const std::string in = db.Write("in.txt", "from a file");
    fakes.dialogs.QueueAnswer(QString::fromStdString(in));
    dlg->Menus.Item("Import1")->trigger();
    EXPECT_EQ(dlg->MediaDescription->toPlainText(), "from a file");
    EXPECT_TRUE(dlg->MediaDescription->document()->isModified());
    ASSERT_EQ(fakes.dialogs.Calls().size(), 1);
    EXPECT_EQ(fakes.dialogs.Calls()[0].title, "Insert Text");

    const std::string out = db.dir() + "/out.txt";
    fakes.dialogs.QueueAnswer(QString::fromStdString(out));
    dlg->Menus.Item("Export1")->trigger();
    EXPECT_EQ(WsDbFixture::Read(out), "from a file");
    EXPECT_FALSE(dlg->MediaDescription->document()->isModified());
}

// "&Export..." of the image menu asks with the type's filter and preset
// index and converts the displayed picture.
TEST_F(WsPropDialog, ExportItemAsksWithTheTypesFilter) {
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    const QString out = QString::fromStdString(db.dir() + "/e");
    fakes.dialogs.QueueAnswer(out, 4);  // PNG chosen, no extension typed
    dlg->Menus.Item("Export")->trigger();
    ASSERT_EQ(fakes.dialogs.Calls().size(), 1);
    EXPECT_EQ(fakes.dialogs.Calls()[0].title, "Export Media");
    EXPECT_EQ(fakes.dialogs.Calls()[0].filterIndex, 1);
    QImage img;
    ASSERT_EQ(codec.Load(out + ".png", 5, &img), IMG_OK);
    EXPECT_EQ(img.size(), QSize(40, 20));
}

// A video: the frame size from the player sizes the window, the picture
// is drawn into FVideoPanel, and while the clip plays the window cannot
// be resized; after the end it can.
TEST_F(WsPropDialog, VideoSizesAndLocksWhilePlaying) {
    TsMedia m;
    m.OID = "00000000000000AD";
    m.Title = "Clip";
    m.MediaType = 201;
    m.MediaPath = "/stored/clip.avi";
    auto clip = std::make_shared<TDbMedia>(m);
    // The fake player reports its size from the next Open.
    auto make = services.newPlayer;
    services.newPlayer = [&, make](QObject* parent) {
        MediaPlayer* p = make(parent);
        static_cast<FakeMediaPlayer*>(p)->SetVideoSize(QSize(320, 240));
        return p;
    };
    dlg = std::make_unique<TPropertyDialog>(nullptr, services, store);
    DisplayOptions o{0, 0, 0, 0};
    dlg->Options = &o;
    ASSERT_TRUE(dlg->ShowFor(clip));
    EXPECT_EQ(dlg->FImageWidth, 320);
    EXPECT_EQ(dlg->FImageHeight, 240);
    EXPECT_FALSE(dlg->FVideoPanel->isHidden());
    EXPECT_FALSE(dlg->MediaPanel->isHidden());
    EXPECT_EQ(dlg->size(), QSize(338, 43 + 240 + 98));
    EXPECT_EQ(dlg->Menus.Item("FitBest1")->isChecked(), true);

    dlg->MediaPlayerPlay();
    EXPECT_TRUE(dlg->FPlaying);
    EXPECT_EQ(dlg->minimumSize(), dlg->size());
    EXPECT_EQ(dlg->maximumSize(), dlg->size());
    auto* player = static_cast<FakeMediaPlayer*>(dlg->Player());
    player->Advance(5000);
    EXPECT_FALSE(dlg->FPlaying);
    EXPECT_EQ(dlg->minimumSize(), QSize(0, 0));

    // A back end that learns the frame size after opening: the window
    // follows once it is known.
    player->SetSizeLater(true);
    player->SetVideoSize(QSize(400, 300));
    m.OID = "00000000000000AE";
    ASSERT_TRUE(dlg->ShowFor(std::make_shared<TDbMedia>(m)));
    player->RevealVideoSize();
    EXPECT_EQ(dlg->FImageWidth, 400);
    EXPECT_EQ(dlg->size(), QSize(418, 43 + 300 + 98));

    // Showing a folder closes the player.
    TDbFolder f;
    f.Folder.OID = folder.OID;
    f.Folder.Title = "F";
    const int closes = player->CloseCount();
    ASSERT_TRUE(dlg->ShowFor(&f));
    EXPECT_EQ(player->CloseCount(), closes + 1);
}

// An OLE object opens as a copy in the temporary directory with the
// desktop's application; a copy changed there is stored as the medium's
// file at the next save point.
TEST_F(WsPropDialog, OleObjectOpensACopyAndStoresItsChange) {
    const std::string path = db.Write("sheet.ods", "version 1");
    TsMedia m;
    m.Title = "Sheet";
    m.MediaType = 300;
    ASSERT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, path, "Sheet", 3000, &m.OID));
    ASSERT_TRUE(GetMediaFileName(db.session(), m.OID, &m.MediaPath));
    auto ole = std::make_shared<TDbMedia>(m);
    ASSERT_TRUE(dlg->ShowFor(ole));
    EXPECT_FALSE(dlg->OleContainer->isHidden());
    ASSERT_TRUE(dlg->OleContainer->OpenObject());
    const QString copy = dlg->OleContainer->CopyPath();
    EXPECT_TRUE(copy.startsWith(QString::fromStdString(db.tempPath() + m.OID)));
    ASSERT_EQ(fakes.shell.OpenedUrls().size(), 1);
    EXPECT_EQ(fakes.shell.OpenedUrls()[0].toLocalFile(), copy);
    EXPECT_FALSE(dlg->OleContainer->Modified());

    {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("version 2, longer");
    }
    EXPECT_TRUE(dlg->OleContainer->Modified());
    ASSERT_TRUE(dlg->SaveChanges());
    std::string stored;
    ASSERT_TRUE(GetMediaFileName(db.session(), m.OID, &stored));
    EXPECT_EQ(WsDbFixture::Read(stored), "version 2, longer");
    // The copy goes when another object is shown.
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    EXPECT_FALSE(QFile::exists(copy));
}

// The right button opens the image menu on a click, not after a drag.
TEST_F(WsPropDialog, RightClickOpensTheImageMenu) {
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    QWidget* vp = dlg->ImageWindow->viewport();
    QTest::mousePress(vp, Qt::RightButton, {}, QPoint(5, 5));
    // The hand cursor while the button is down.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(30, 30));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(dlg->Menus.PopupMenu->isVisible());
    QTest::mousePress(vp, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(7, 6));
    EXPECT_TRUE(dlg->Menus.PopupMenu->isVisible());
    dlg->Menus.PopupMenu->hide();
}

}  // namespace

namespace {

// Ctrl+Z in the property window brings the explorer forward once, and the
// edit still undoes.
TEST_F(WsPropDialog, CtrlZBringsTheExplorerAndStillUndoes) {
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    int calls = 0;
    dlg->ExplorerToFront = [&calls] { ++calls; };
    dlg->MediaTitleEdit->setFocus();
    QTest::keyClicks(dlg->MediaTitleEdit, "xy");
    EXPECT_EQ(dlg->MediaTitleEdit->text(), "Axy");
    QTest::keyClick(dlg->MediaTitleEdit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(dlg->MediaTitleEdit->text(), "Axy");
    QTRY_VERIFY(dlg->ImageWindow->isVisible());
    dlg->ImageWindow->setFocus();
    ASSERT_EQ(dlg->focusWidget(), dlg->ImageWindow);
    QTest::keyClick(dlg->ImageWindow, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(calls, 2);
}

}  // namespace

namespace {

// Freeing the window while its title edit has the focus and an edit: the
// edit reports that it was left while QWidget frees it, which must not
// reach the half-freed window (no save runs on it).
TEST_F(WsPropDialog, FreedWithAFocusedEditRunsNoSave) {
    TDbMediaRef a = Add("a.bmp", "A", 40, 20);
    ASSERT_TRUE(dlg->ShowFor(a));
    dlg->activateWindow();
    QTRY_VERIFY(dlg->isActiveWindow());
    dlg->MediaTitleEdit->setFocus();
    QTest::keyClicks(dlg->MediaTitleEdit, "typed");
    ASSERT_TRUE(dlg->MediaTitleEdit->isModified());
    dlg.reset();
    EXPECT_EQ(StoredTitle(db.session(), a->Media.OID), "A");
}

}  // namespace
