// The splitter on a parent laid out by alignment: it takes its place beside
// the control, a drag resizes the control by the drag distance, the drag
// stops 4 pixels inside the parent and before the controls of the same
// alignment beyond it, and other buttons or a freed control do no harm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "workspace/ui/splitctl.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// A 400 x 300 parent: a left panel of 100, a splitter beside it, a right
// panel of 50 and a client panel.
struct Form {
    QWidget parent;
    TAlignLayout* layout;
    QWidget* left;
    QWidget* right;
    QWidget* client;
    TSplitter* splitter;
    Form() {
        layout = new TAlignLayout(&parent);
        left = new QWidget(&parent);
        left->resize(100, 10);
        layout->AddAligned(left, TAlign::Left);
        right = new QWidget(&parent);
        right->resize(50, 10);
        layout->AddAligned(right, TAlign::Right);
        client = new QWidget(&parent);
        layout->AddAligned(client, TAlign::Client);
        splitter = TSplitter::Create(&parent);
        layout->addWidget(splitter);
        splitter->SetResizingControl(left);
        parent.resize(400, 300);
        parent.show();
        layout->activate();
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(splitter, b, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), splitter->mapToGlobal(QPointF(to)), Qt::NoButton,
                         b == Qt::LeftButton ? Qt::LeftButton : Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(splitter, &move);
        QTest::mouseRelease(splitter, b, Qt::NoModifier, to);
        layout->activate();
    }
};

}  // namespace

TEST(WsPlatSplitter, StandsBesideItsControlAndResizesIt) {
    QApplication app(argc, argv);
    Form f;
    EXPECT_EQ(TAlignLayout::AlignOf(f.splitter), TAlign::Left);
    EXPECT_EQ(f.splitter->geometry(), QRect(100, 0, 4, 300));
    EXPECT_EQ(f.splitter->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(f.client->geometry(), QRect(104, 0, 400 - 104 - 50, 300));

    QSignalSpy moving(f.splitter, &TSplitter::Moving);
    f.drag(QPoint(2, 50), QPoint(62, 80));  // 60 to the right; the height is ignored
    EXPECT_EQ(f.left->width(), 160);
    EXPECT_EQ(f.splitter->geometry(), QRect(160, 0, 4, 300));
    EXPECT_EQ(moving.count(), 1);
    f.drag(QPoint(1, 10), QPoint(-39, 10));
    EXPECT_EQ(f.left->width(), 120);
}

TEST(WsPlatSplitter, TheDragStopsInsideTheParentAndBeforeOthers) {
    QApplication app(argc, argv);
    Form f;
    // A second left-aligned panel beyond the splitter.
    auto* beyond = new QWidget(&f.parent);
    beyond->resize(60, 10);
    f.layout->AddAligned(beyond, TAlign::Left);
    beyond->show();
    f.layout->activate();
    EXPECT_EQ(beyond->geometry().left(), 104);
    // Far to the right: the area ends 4 pixels inside the parent, less the
    // width of the left-aligned panel beyond.
    f.drag(QPoint(2, 50), QPoint(5000, 50));
    EXPECT_LE(f.splitter->geometry().right(), 400 - 4 - 60);
    EXPECT_EQ(beyond->geometry().left(), f.splitter->geometry().right() + 1);
    const int farRight = f.left->width();
    f.drag(QPoint(2, 50), QPoint(5000, 50));
    EXPECT_EQ(f.left->width(), farRight);  // nothing further
    EXPECT_EQ(f.parent.width(), 400);
    // Far to the left: 4 pixels from the parent's edge.
    f.drag(QPoint(2, 50), QPoint(-5000, 50));
    EXPECT_GE(f.left->width(), 2);
    EXPECT_LE(f.left->width(), 8);
}

TEST(WsPlatSplitter, TopAlignedAndOtherButtons) {
    QApplication app(argc, argv);
    QWidget parent;
    auto* layout = new TAlignLayout(&parent);
    auto* top = new QWidget(&parent);
    top->resize(10, 80);
    layout->AddAligned(top, TAlign::Top);
    auto* rest = new QWidget(&parent);
    layout->AddAligned(rest, TAlign::Client);
    auto* s = new TSplitter(&parent);
    layout->addWidget(s);
    s->SetResizingControl(top);
    parent.resize(300, 300);
    parent.show();
    layout->activate();
    EXPECT_EQ(s->geometry(), QRect(0, 80, 300, 4));
    EXPECT_EQ(s->cursor().shape(), Qt::SplitVCursor);
    QTest::mousePress(s, Qt::RightButton, Qt::NoModifier, QPoint(10, 2));
    QTest::mouseRelease(s, Qt::RightButton, Qt::NoModifier, QPoint(10, 40));
    QTest::mouseMove(s, QPoint(10, 30));
    layout->activate();
    EXPECT_EQ(top->height(), 80);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(10, 2));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(200, 32));
    layout->activate();
    EXPECT_EQ(top->height(), 110);
    EXPECT_EQ(s->geometry(), QRect(0, 110, 300, 4));
}

TEST(WsPlatSplitter, RefusedAndFreedControlsLeaveItUnaligned) {
    QApplication app(argc, argv);
    Form f;
    try {
        f.splitter->SetResizingControl(f.client);
        FAIL() << "a client-aligned control was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Control's align must be left, right, top or bottom");
    }
    EXPECT_EQ(f.splitter->ResizingControl(), nullptr);
    EXPECT_EQ(TAlignLayout::AlignOf(f.splitter), TAlign::None);

    f.splitter->SetResizingControl(f.right);
    EXPECT_EQ(TAlignLayout::AlignOf(f.splitter), TAlign::Right);
    f.layout->activate();
    EXPECT_EQ(f.splitter->geometry(), QRect(400 - 50 - 4, 0, 4, 300));
    delete f.right;
    EXPECT_EQ(f.splitter->ResizingControl(), nullptr);
    EXPECT_EQ(TAlignLayout::AlignOf(f.splitter), TAlign::None);
    // A drag now does nothing.
    f.drag(QPoint(2, 50), QPoint(60, 50));
    EXPECT_EQ(f.left->width(), 100);
}

TEST(WsPlatSplitter, EachAlignmentMovesItsOwnEdge) {
    QApplication app(argc, argv);
    // A drag of +30 along the splitter's axis: top and left controls grow,
    // bottom and right ones shrink.
    const struct {
        TAlign align;
        QPoint delta;
        int extentAfter;  // of the 100-pixel control
        QRect splitterAfter;
    } cases[] = {
        {TAlign::Top, {0, 30}, 130, QRect(0, 130, 300, 4)},
        {TAlign::Bottom, {0, 30}, 70, QRect(0, 300 - 70 - 4, 300, 4)},
        {TAlign::Left, {30, 0}, 130, QRect(130, 0, 4, 300)},
        {TAlign::Right, {30, 0}, 70, QRect(300 - 70 - 4, 0, 4, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        QWidget parent;
        auto* layout = new TAlignLayout(&parent);
        auto* control = new QWidget(&parent);
        control->resize(100, 100);
        layout->AddAligned(control, c.align);
        layout->AddAligned(new QWidget(&parent), TAlign::Client);
        auto* s = new TSplitter(&parent);
        layout->addWidget(s);
        s->SetResizingControl(control);
        parent.resize(300, 300);
        parent.show();
        layout->activate();
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2) + c.delta);
        layout->activate();
        const bool vertical = c.align == TAlign::Top || c.align == TAlign::Bottom;
        EXPECT_EQ(vertical ? control->height() : control->width(), c.extentAfter);
        EXPECT_EQ(s->geometry(), c.splitterAfter);
    }
}
