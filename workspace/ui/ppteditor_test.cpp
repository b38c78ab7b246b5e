// The property editor on the real engine: a folder without the browser in
// a narrower window, a medium widening it again with a small picture
// centred, edits stored on the switch, a renamed folder handed on, and a
// failed save that keeps the edit and the object shown.
#include <gtest/gtest.h>

#include <QApplication>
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
