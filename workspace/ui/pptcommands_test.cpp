// The commands' choice of window and the print window's image source: the
// editor only while visible for the "visible one" commands, and the print
// window takes the image of the property window that is on screen.
#include <gtest/gtest.h>

#include <QApplication>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/pptcommands.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// No database: every read fails, which leaves the memos alone.
class NullStore : public PropertyStore {
public:
    std::string TempPath() override { return {}; }
    bool ReadDescription(const std::string&, int, std::string*) override { return false; }
    bool UpdateTitle(const std::string&, const std::string&, int) override { return true; }
    bool UpdateDescription(const std::string&, const std::string&, int) override { return true; }
    bool UpdateTitleAndDescription(const std::string&, const std::string&, const std::string&, int) override {
        return true;
    }
    bool ReplaceMediaFile(const std::string&, TsMedia&) override { return false; }
    bool UpdateMediaNail(const std::string&, const std::string&, std::string*) override { return false; }
    bool ReadMediaToFile(const std::string&, const std::string&) override { return false; }
};

TEST(WsPropCommands, WindowChoiceAndPrintSource) {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
    FakeServices fakes;
    NullStore store;
    TPropertyDialog dialog(nullptr, fakes.Services(), store);
    TPropertyEditor editor(nullptr, fakes.Services(), store);
    TPrintForm form(nullptr, fakes.Services());
    ConnectPrintSources(form, dialog, editor);

    EXPECT_EQ(ResolveTarget(PropertyTarget::VisibleOne, &editor), PropertyTarget::Dialog);
    QImage none;
    EXPECT_FALSE(form.PropertyImage(&none));

    QImage pic(30, 10, QImage::Format_RGB32);
    pic.fill(Qt::red);
    fakes.images.SetPicture("/m.png", pic);
    TsMedia m;
    m.OID = "00000000000000AA";
    m.MediaType = 5;
    m.MediaPath = "/m.png";
    auto media = std::make_shared<TDbMedia>(m);
    ASSERT_TRUE(PropertyCommand(PropertyTarget::Editor, dialog, editor, nullptr, media));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ResolveTarget(PropertyTarget::VisibleOne, &editor), PropertyTarget::Editor);
    QImage got;
    ASSERT_TRUE(form.PropertyImage(&got));
    EXPECT_EQ(got.size(), QSize(30, 10));

    form.Tag = 1;
    EXPECT_EQ(editor.PrintTag(), 1);
    editor.FormDeactivate();  // printing from it: stays
    EXPECT_TRUE(editor.isVisible());
    form.Tag = 0;
    editor.WH_ImageClick();  // pinned: stays
    editor.FormDeactivate();
    EXPECT_TRUE(editor.isVisible());
    editor.RD_ImageClick();
    editor.FormDeactivate();
    EXPECT_FALSE(editor.isVisible());
}

}  // namespace
