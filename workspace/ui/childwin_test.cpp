// The folder window on the real engine in a temporary Windows directory:
// thumbnails made on first display and stored once (pictures by their
// aspect, a clip from its first frame), the grid at widths around a
// multiple of the pitch, selection by mouse, keys and band with Delete and
// a restart, export by extension, and a picture of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/model/testkit/modelfake.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/mediagrid.h"

using namespace tessarin;

namespace {

// QApplication keeps a reference to argc and reads argv for as long as it lives, so both sit at
// namespace scope and not inside App().
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// The first call creates the application and later calls return the same object. It is never
// deleted, so it outlasts every widget the tests make.
QApplication* App() {
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Appends v with the low byte first, as RIFF files expect: 40 becomes 28 00 00 00 in hex. The
// shift binds tighter than the mask, so each round takes byte i of v.
void put32(QByteArray& d, quint32 v) {
    for (int i = 0; i < 4; ++i) d.append(static_cast<char>(v >> (8 * i) & 0xFF));
}
void put16(QByteArray& d, quint16 v) {
    d.append(static_cast<char>(v & 0xFF));
    d.append(static_cast<char>(v >> 8));
}
// Builds one RIFF chunk from a four-character id, the body's size and the body. An odd body gets a
// zero byte that the size does not count: a body of 3 bytes is stored with size 3 but takes 4 + 4
// + 3 + 1 = 12 bytes. Without the padding, the next chunk would start at an odd offset.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray d(id, 4);
    put32(d, static_cast<quint32>(body.size()));
    d += body;
    if (body.size() & 1) d.append('\0');
    return d;
}
// A list is a chunk whose body begins with its type, so those four characters count towards the
// size.
QByteArray list(const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); }

// An uncompressed 24-bit clip of solid frames, w x h.
QByteArray MakeAvi(int w, int h, const QList<QColor>& frames) {
    // The ten 32-bit values and the 16 zero bytes after them make the 56 bytes of the main header.
    // The order of the values is fixed by the format. The fifth is the frame count and the last
    // two are the width and height.
    QByteArray avih;
    for (quint32 v : {40000u, 0u, 0u, 0x10u, static_cast<quint32>(frames.size()), 0u, 1u, 0u, static_cast<quint32>(w),
                      static_cast<quint32>(h)})
        put32(avih, v);
    avih += QByteArray(16, '\0');
    // The length is given explicitly because the trailing space belongs to the second
    // four-character code. With the 48 zeros the stream header also comes to 56 bytes.
    QByteArray strh("vidsDIB ", 8);
    strh += QByteArray(48, '\0');
    // This is a bitmap info header: 12 + 4 + 24 = 40 bytes, which is also its first value. The six
    // zeros leave the compression field at uncompressed. The positive height means rows run from
    // the bottom up, which makes no difference for solid frames.
    QByteArray strf;
    put32(strf, 40);
    put32(strf, static_cast<quint32>(w));
    put32(strf, static_cast<quint32>(h));
    put16(strf, 1);
    put16(strf, 24);
    for (int i = 0; i < 6; ++i) put32(strf, 0);
    QByteArray movi;
    // Rows are rounded up to whole 32-bit words. For w = 32 that is (768 + 31) / 32 * 4 = 96 bytes
    // with no padding; for w = 3 it is 12 bytes for 9 bytes of pixels.
    const int stride = (w * 24 + 31) / 32 * 4;
    for (const QColor& c : frames) {
        QByteArray rows;
        for (int y = 0; y < h; ++y) {
            QByteArray row;
            for (int x = 0; x < w; ++x) {
                // 24-bit bitmap pixels are stored blue, green, red. Swapping them would turn the
                // red first frame blue and break the thumbnail colour check.
                row.append(static_cast<char>(c.blue()));
                row.append(static_cast<char>(c.green()));
                row.append(static_cast<char>(c.red()));
            }
            row.resize(stride, '\0');
            rows += row;
        }
        movi += chunk("00db", rows);
    }
    // The headers must come before the frame data, and the stream's own header and format sit in a
    // nested list inside the header list.
    const QByteArray body = QByteArray("AVI ", 4) +
                            list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                            list("movi", movi);
    return chunk("RIFF", body);
}

// The buffer writes into d itself, so d holds the complete encoded file once save returns.
QByteArray Encoded(const QImage& img, const char* format) {
    QByteArray d;
    QBuffer b(&d);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return d;
}

// A new QImage has undefined pixels, so the fill is what makes the content predictable.
QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// The engine, the model on its tables and the services a window needs.
struct Env {
    // Members are constructed in the order they are declared. This one creates the application
    // before the QMdiArea further down, because a widget built without an application aborts the
    // program.
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;  // widgets below need the application
    WsDbFixture db;
    QtImageCodec codec;
    FileAviFrameReader avi;
    FakeMessageService messages;
    FakeDialogService dialogs;
    TempDir temp;
    AppServices services;
    MediaPanelContext ctx;
    std::vector<std::string> stores;  // OIDs of every thumbnail stored
    // The folder list is built on these tables, so it is declared after them and destroyed before
    // them. The area comes last of all and goes first, taking any window still open with it while
    // the model still exists.
    std::unique_ptr<DbFolderTables> tables;
    std::unique_ptr<TDbFolderList> folders;
    TsFolder folder;
    QMdiArea area;

    // The context and the services hold pointers to members of this object, and the lambda
    // captures this, so an Env has to stay where it was constructed.
    Env() {
        App();
        BuildMessageList();
        services.messages = &messages;
        services.dialogs = &dialogs;
        services.images = &codec;
        services.avi = &avi;
        services.temp = &temp;
        ctx.services = &services;
        ctx.session = &db.session();
        ctx.storeNail = [this](const std::string& oid, const std::string& file, std::string* stored) {
            // The OID is recorded before the update runs, so the size of stores counts attempts,
            // including one that fails.
            stores.push_back(oid);
            return UpdateMediaNail(db.session(), oid, file, stored);
        };
        tables = std::make_unique<DbFolderTables>(db.session());
        area.resize(640, 480);
    }

    // Fills in folder, whose FolderId AddFile and Load use, so a test calls this before either of
    // them.
    bool MakeFolder(const std::string& title) { return InsertFolderRow(db.session(), title, folder, 80, 100, 3); }
    // Writes the bytes to a real file and then imports it as a medium of the folder. The tests
    // pass rising keys and expect the media list in that order. The new medium's OID is dropped,
    // as the tests find media by title or position.
    bool AddFile(const std::string& name, const QByteArray& bytes, double key) {
        const std::string path = db.Write(name, bytes.toStdString());
        std::string oid;
        return InsertMediaFromFile(db.session(), folder.FolderId, path, name, key, &oid);
    }
    // A fresh model from the tables, as at a start of the program.
    TDbFolder* Load() {
        // The old model goes before the new one is built, so pointers from an earlier Load dangle
        // from here on. Tests close their window first.
        folders.reset();
        folders = std::make_unique<TDbFolderList>(*tables);
        if (!folders->FillList(80, 100, 3)) return nullptr;
        return folders->FindByFolderId(folder.FolderId);
    }
    // The width and height are those of the MDI frame, so the client area comes out smaller.
    // Processing events lets the show and resize events arrive before the caller looks at the
    // geometry.
    TFolder* Open(TDbFolder& f, int width = 400, int height = 300) {
        TFolder* w = TFolder::Create(nullptr, f, ctx);
        QMdiSubWindow* sub = area.addSubWindow(w);
        sub->resize(width, height);
        area.show();
        sub->show();
        QApplication::processEvents();
        return w;
    }
    // The sub window is the parent of w, so deleting it deletes the folder window too. The pointer
    // must not be used afterwards.
    static void Close(TFolder* w) { delete w->parentWidget(); }
};

// Joins the titles in the order of selection, not of the folder, so comparisons also check which
// medium was selected first and which last. An empty selection gives an empty string.
std::string Titles(TSelList& sel) {
    std::string out;
    for (const TDbMediaRef& m : sel.Items()) out += (out.empty() ? "" : ",") + m->Media.Title;
    return out;
}

class WsFolderWinEngine : public ::testing::Test {};

// Opens a folder of five kinds of file and checks the thumbnails, then reopens it on the same
// model and again on a freshly loaded one. The store count has to stay where the first opening
// left it.
TEST_F(WsFolderWinEngine, ThumbnailsAreMadeOnceByAspectAndFromTheClipsFirstFrame) {
    Env env;
    ASSERT_EQ(env.db.error(), "");
    ASSERT_TRUE(env.MakeFolder("Pictures"));
    ASSERT_TRUE(env.AddFile("wide.bmp", Encoded(Solid(200, 100, Qt::red), "BMP"), 1000));
    ASSERT_TRUE(env.AddFile("tall.png", Encoded(Solid(100, 200, Qt::green), "PNG"), 2000));
    ASSERT_TRUE(env.AddFile("square.jpg", Encoded(Solid(64, 64, Qt::blue), "JPEG"), 3000));
    ASSERT_TRUE(env.AddFile("notes.txt", "some text", 4000));
    ASSERT_TRUE(env.AddFile("clip.avi", MakeAvi(32, 24, {QColor(200, 0, 0), QColor(0, 200, 0)}), 5000));
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->MediaList->Count(), 5);

    TFolder* w = env.Open(*f);
    // Five media but four stores: the text file gets no thumbnail of its own.
    EXPECT_EQ(env.stores.size(), 4u);
    EXPECT_TRUE(env.messages.Calls().isEmpty());
    // Each size keeps the source's aspect: 200 x 100 shrinks to 120 x 60, and the 32 x 24 clip
    // grows to 80 x 60, both 4:3. The longer side is not the same for all, so a changed scaling
    // rule shows up here.
    const struct {
        const char* title;
        int w, h;
    } want[] = {{"wide.bmp", 120, 60}, {"tall.png", 60, 120}, {"square.jpg", 100, 100}, {"clip.avi", 80, 60}};
    for (const auto& c : want) {
        SCOPED_TRACE(c.title);
        TDbMedia* m = nullptr;
        for (const TDbMediaRef& p : f->MediaList->Items())
            if (p->Media.Title == c.title) m = p.get();
        ASSERT_NE(m, nullptr);
        ASSERT_FALSE(m->Media.NailPath.empty());
        const QImage nail(QString::fromStdString(m->Media.NailPath));
        EXPECT_EQ(nail.size(), QSize(c.w, c.h));
        if (std::string(c.title) == "clip.avi") {
            // Frame 0 is red; frame 1, green, must not be the thumbnail.
            const QColor px = nail.pixelColor(nail.width() / 2, nail.height() / 2);
            // The bounds lie well away from the drawn values 200 and 0, so small colour shifts
            // from scaling or encoding do not fail the test.
            EXPECT_GT(px.red(), 150);
            EXPECT_LT(px.green(), 50);
        }
        ASSERT_NE(PanelOf(*m), nullptr);
        EXPECT_FALSE(PanelOf(*m)->Picture().isNull());
    }
    // The text medium shows its kind picture over the whole panel.
    const TDbMediaPanel* text = PanelOf(*f->MediaList->At(3));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ImageControl()->geometry(), QRect(0, 0, 80, 100));
    EXPECT_EQ(text->toolTip(), QStringLiteral("<Text>notes.txt"));
    // Opening leaves the last medium selected.
    EXPECT_EQ(Titles(w->SelList()), "clip.avi");
    EXPECT_EQ(w->Hint(), QStringLiteral("|5 Media in this folder"));

    // The picture goes to the current directory for a person to look at. The test checks only that
    // it could be saved, not what it shows.
    const QImage shot = w->parentWidget()->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral("ws-folder.png")));

    // Closing takes the pictures away, keeps the panels; reopening and a
    // restart load the stored thumbnails and make none.
    Env::Close(w);
    EXPECT_EQ(f->MediaList->At(0)->View, nullptr);
    EXPECT_EQ(f->MediaList->Window, nullptr);
    w = env.Open(*f);
    // The list of stores is never cleared, so an unchanged count of 4 means this opening stored
    // nothing.
    EXPECT_EQ(env.stores.size(), 4u);
    Env::Close(w);
    TDbFolder* again = env.Load();
    ASSERT_NE(again, nullptr);
    w = env.Open(*again);
    EXPECT_EQ(env.stores.size(), 4u);
    // The fresh model has never made a thumbnail, so a 120 x 60 picture can only come from the
    // stored file of wide.bmp.
    EXPECT_EQ(PanelOf(*again->MediaList->At(0))->Picture().size(), QSize(120, 60));
    Env::Close(w);
}

// The unreadable file comes first and a text file second, so the last check shows that the opening
// went on past the failure. No thumbnail is stored for either.
TEST_F(WsFolderWinEngine, AnUnreadablePictureShowsTheKindPictureWithoutError) {
    Env env;
    ASSERT_EQ(env.db.error(), "");
    ASSERT_TRUE(env.MakeFolder("Broken"));
    ASSERT_TRUE(env.AddFile("broken.png", "not a picture", 1000));
    ASSERT_TRUE(env.AddFile("after.txt", "x", 2000));
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    EXPECT_TRUE(env.stores.empty());
    EXPECT_TRUE(env.messages.Calls().isEmpty());
    EXPECT_FALSE(PanelOf(*f->MediaList->At(0))->Picture().isNull());
    EXPECT_NE(PanelOf(*f->MediaList->At(1)), nullptr);
    Env::Close(w);
}

// The point is in the panel's own coordinates, well inside the 80 x 100 panel. A click sends both
// press and release, which matters because some selection changes wait for the release.
void Click(TDbMedia& m, Qt::KeyboardModifiers mods, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(PanelOf(m), button, mods, QPoint(20, 20));
}

// Sends the event straight to the widget and returns once it is handled. The last argument is the
// set of buttons down after the event: left for a press or a held move, none for a release. A move
// names no button of its own, as Qt expects.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Runs a chain of selection steps on six texts in two rows of three (t0 to t2, then t3 to t5),
// deletes what is left selected and reloads the model to see that the deletion was stored.
TEST_F(WsFolderWinEngine, SelectionByMouseKeysAndBandThenDeleteSurvivesARestart) {
    Env env;
    ASSERT_EQ(env.db.error(), "");
    ASSERT_TRUE(env.MakeFolder("Texts"));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(env.AddFile("t" + std::to_string(i) + ".txt", "x", 1000.0 * (i + 1)));
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    // 3 columns: 10 + 2 * 90 + 80 = 270 < 300 (width of the client).
    TFolder* w = env.Open(*f, 320, 400);
    // Open set the outer size, so this adds what the frame takes to get a client width of exactly
    // 320. If the frame took 12 pixels, the outer width would become 332.
    w->parentWidget()->resize(320 + (w->parentWidget()->width() - w->ClientWidth()), 400);
    QApplication::processEvents();
    ASSERT_EQ(w->ClientWidth(), 320);
    // A fourth column would end at 10 + 3 * 90 + 80 = 360, beyond the 320 available. The arrow key
    // steps depend on rows of three.
    ASSERT_EQ(GridColumns(w->ClientWidth(), 80), 3);
    TDbMediaList& l = *f->MediaList;
    // Looks the medium up by position on each call, so the same index can mean another medium once
    // some are deleted.
    auto at = [&](int i) -> TDbMedia& { return *l.At(i); };

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* selection;
    };
    // Each step starts from the selection the previous one left, so steps cannot be moved or
    // dropped alone. For example, the ctrl+clicks leave t4 as the anchor. Shift+click on t2 then
    // gives t4, t3, t2, and the next one on t5 starts again from t4 and gives t4, t5.
    const Step steps[] = {
        {"click", [&] { Click(at(1), Qt::NoModifier); }, "t1.txt"},
        {"ctrl+click adds", [&] { Click(at(4), Qt::ControlModifier); }, "t1.txt,t4.txt"},
        {"ctrl+click on a selected one takes it out", [&] { Click(at(1), Qt::ControlModifier); }, "t4.txt"},
        {"ctrl+click on the only one keeps it", [&] { Click(at(4), Qt::ControlModifier); }, "t4.txt"},
        {"shift+click runs from the anchor", [&] { Click(at(2), Qt::ShiftModifier); }, "t4.txt,t3.txt,t2.txt"},
        {"a second shift+click keeps the anchor", [&] { Click(at(5), Qt::ShiftModifier); }, "t4.txt,t5.txt"},
        {"plain click on a selected one keeps all", [&] { Click(at(5), Qt::NoModifier); }, "t4.txt,t5.txt"},
        {"click alone", [&] { Click(at(2), Qt::NoModifier); }, "t2.txt"},
        {"right at a row's end goes on", [&] { QTest::keyClick(w, Qt::Key_Right); }, "t3.txt"},
        {"left back over the row end", [&] { QTest::keyClick(w, Qt::Key_Left); }, "t2.txt"},
        {"down by a row", [&] { QTest::keyClick(w, Qt::Key_Down); }, "t5.txt"},
        {"down in the last row: one right, none there", [&] { QTest::keyClick(w, Qt::Key_Down); }, "t5.txt"},
        {"up by a row", [&] { QTest::keyClick(w, Qt::Key_Up); }, "t2.txt"},
        {"up in the top row: one left", [&] { QTest::keyClick(w, Qt::Key_Up); }, "t1.txt"},
        {"band over three",
         [&] {
             QWidget* c = w->Canvas();
             // The band starts in the 10 pixel margin, as a press on a panel would go to that
             // panel and not to the canvas. It ends right of the third column, which stops at 270,
             // and at y = 50 within the first row, so it touches t0, t1 and t2 only.
             SendMouse(c, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
             SendMouse(c, QEvent::MouseMove, QPoint(275, 50), Qt::LeftButton);
             SendMouse(c, QEvent::MouseButtonRelease, QPoint(275, 50), Qt::NoButton);
         },
         "t0.txt,t1.txt,t2.txt"},
        {"a background click keeps the last",
         [&] {
             QWidget* c = w->Canvas();
             // x = 300 lies to the right of the third column, so the press hits the background.
             SendMouse(c, QEvent::MouseButtonPress, QPoint(300, 350), Qt::LeftButton);
             SendMouse(c, QEvent::MouseButtonRelease, QPoint(300, 350), Qt::NoButton);
         },
         "t2.txt"},
        {"ctrl+A", [&] { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); }, "t0.txt,t1.txt,t2.txt,t3.txt,t4.txt,t5.txt"},
        {"a click on a selected one keeps all; ctrl+click takes one out",
         [&] {
             Click(at(1), Qt::NoModifier);
             Click(at(3), Qt::ControlModifier);
         },
         "t0.txt,t1.txt,t2.txt,t4.txt,t5.txt"},
        {"a ctrl+press on a selected one that becomes a drag keeps it",
         [&] {
             QWidget* p = PanelOf(at(4));
             QTest::mousePress(p, Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
             // Built by hand because SendMouse sends no modifiers, and this move must carry Ctrl
             // as well as the held left button. Without the six pixel move, the release would take
             // t4 out of the selection, as in the earlier ctrl+click step.
             QMouseEvent move(QEvent::MouseMove, QPointF(26, 20), p->mapToGlobal(QPointF(26, 20)), Qt::NoButton,
                              Qt::LeftButton, Qt::ControlModifier);
             QApplication::sendEvent(p, &move);
             QTest::mouseRelease(p, Qt::LeftButton, Qt::ControlModifier, QPoint(26, 20));
         },
         "t0.txt,t1.txt,t2.txt,t4.txt,t5.txt"},
        {"background click, then ctrl+click",
         [&] {
             QWidget* c = w->Canvas();
             SendMouse(c, QEvent::MouseButtonPress, QPoint(300, 350), Qt::LeftButton);
             SendMouse(c, QEvent::MouseButtonRelease, QPoint(300, 350), Qt::NoButton);
             // The background click has left only t5, the last selected, so this adds t1 behind
             // it. The order matters for the deletion below, which looks at the first selected
             // medium.
             Click(at(1), Qt::ControlModifier);
         },
         "t5.txt,t1.txt"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(Titles(w->SelList()), s.selection);
        // The selection is kept twice, in the list and as a flag on each medium. After every step
        // the two must agree for all media, not just for those that were clicked.
        for (const TDbMediaRef& m : l.Items()) EXPECT_EQ(m->Selected, w->SelList().Contains(m.get())) << m->Media.Title;
    }

    // No: nothing goes. Yes: both rows go; the place of the first selected
    // (t5) is past the end now, so the last medium is selected, and the
    // grid closes up.
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_EQ(l.Count(), 6);
    // The answer is for the next question only. The first Delete had none queued, and the fake did
    // not answer yes.
    env.messages.QueueAnswer(PL_IDYES);
    QTest::keyClick(w, Qt::Key_Delete);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(env.messages.Calls().last().text, QString::fromStdString(GetMessageText(2001)));
    EXPECT_EQ(Titles(w->SelList()), "t4.txt");
    // The remaining four must sit in cells 0 to 3 with no gaps where t1 and t5 were.
    for (int i = 0; i < l.Count(); ++i) {
        const GridRect r = GridCell(i, w->ClientWidth(), 80, 100);
        EXPECT_EQ(PanelOf(at(i))->geometry(), QRect(r.x, r.y, r.w, r.h)) << i;
    }
    EXPECT_EQ(w->Hint(), QStringLiteral("|4 Media in this folder"));
    QApplication::processEvents();
    Env::Close(w);

    TDbFolder* again = env.Load();
    ASSERT_NE(again, nullptr);
    // Read from a new model, so this shows what the tables hold: t1 and t5 are gone and the others
    // keep their order.
    std::string titles;
    for (const TDbMediaRef& m : again->MediaList->Items()) titles += m->Media.Title + " ";
    EXPECT_EQ(titles, "t0.txt t2.txt t3.txt t4.txt ");
}

// Exports one 40 x 30 bitmap under several names and checks that the file's extension, or the
// filter if there is none, decides the format.
TEST_F(WsFolderWinEngine, ExportByExtension) {
    Env env;
    ASSERT_EQ(env.db.error(), "");
    ASSERT_TRUE(env.MakeFolder("Export"));
    const QByteArray bmp = Encoded(Solid(40, 30, QColor(10, 200, 30)), "BMP");
    ASSERT_TRUE(env.AddFile("pic.bmp", bmp, 1000));
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    const QString dir = QString::fromStdString(env.db.dir());

    // The queued answer stands for the name the user enters in the save dialog that the next line
    // opens.
    env.dialogs.QueueAnswer(dir + "/x.jpg");
    w->Export1Click();
    const QImage jpg(dir + "/x.jpg");
    ASSERT_EQ(jpg.size(), QSize(40, 30));
    const QColor px = jpg.pixelColor(20, 15);
    // JPEG is lossy, so the colour may differ from the drawn (10, 200, 30) by up to 12.
    EXPECT_NEAR(px.green(), 200, 12);
    EXPECT_NEAR(px.red(), 10, 12);

    env.dialogs.QueueAnswer(dir + "/x.dat");
    w->Export1Click();
    QFile dat(dir + "/x.dat");
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    // An extension that names no picture format gives a byte-for-byte copy of the medium's file,
    // with no decoding and encoding in between.
    EXPECT_EQ(dat.readAll(), bmp);

    // No extension: the filter entry of the medium's type (BMP).
    env.dialogs.QueueAnswer(dir + "/plain");
    w->Export1Click();
    EXPECT_EQ(QImage(dir + "/plain.bmp").size(), QSize(40, 30));
    EXPECT_EQ(env.dialogs.Calls().last().filterIndex, 1);  // the dialog opened on BMP
    // The user picks PNG (the fourth filter) and types no extension.
    env.dialogs.QueueAnswer(dir + "/picked", 4);
    w->ExportClick();
    EXPECT_EQ(QImage(dir + "/picked.png", "PNG").size(), QSize(40, 30));
    // The filter picked in the dialog wins over the medium's own type, so no bitmap appears beside
    // the PNG.
    EXPECT_FALSE(QFileInfo::exists(dir + "/picked.bmp"));
    EXPECT_TRUE(env.messages.Calls().isEmpty());
    Env::Close(w);
}

}  // namespace

namespace {

// The window's own placing and hit test at client widths around 2 x 90,
// on the model alone (media without files show no picture).
TEST(WsFolderWinGrid, WindowPlacesAndHitsLikeTheLayoutRule) {
    App();
    BuildMessageList();
    RecordingTables tables;
    TDbFolder folder;
    // The model is put together by hand on recording tables, without a database. The panels are 80
    // x 100, which with the gap of 10 gives the pitch of 90.
    folder.MediaList = std::make_unique<TDbMediaList>(tables, 80, 100, 3);
    TDbMediaList& list = *folder.MediaList;
    folder.Folder.OID = "F1";
    folder.Folder.Title = "Grid";
    for (int i = 0; i < 5; ++i) {
        TsMedia m;
        m.OID = "M" + std::to_string(i);
        m.Title = "m" + std::to_string(i);
        m.MediaType = 300;
        list.AppendLoaded(std::make_shared<TDbMedia>(m));
    }
    FakeServices fakes;
    MediaPanelContext ctx;
    ctx.services = &fakes.Services();
    QMdiArea area;
    area.resize(600, 900);
    TFolder* w = TFolder::Create(nullptr, folder, ctx);
    QMdiSubWindow* sub = area.addSubWindow(w);
    area.show();
    sub->show();
    // Two panels side by side end at 10 + 90 + 80 = 180, so these widths are one pixel short of
    // that, exactly that and one pixel over. An off-by-one in the column count would show here.
    for (int width : {179, 180, 181}) {
        SCOPED_TRACE(width);
        // Measures the frame afresh on each round, so the client width and not the outer width
        // gets the tested value.
        sub->resize(width + (sub->width() - w->ClientWidth()), 800);
        QApplication::processEvents();
        ASSERT_EQ(w->ClientWidth(), width);
        for (int i = 0; i < list.Count(); ++i) {
            const GridRect r = GridCell(i, width, 80, 100);
            const QRect g = PanelOf(*list.At(i))->geometry();
            EXPECT_EQ(g, QRect(r.x, r.y, r.w, r.h)) << i;
            EXPECT_EQ(w->IndexAt(width, g.center().x(), g.center().y()), i);
            // QRect's right and bottom are the last pixels inside: a panel at x = 10 and 80 wide
            // has right = 89. This checks that the hit test still counts the panel's far corner as
            // its own.
            EXPECT_EQ(w->IndexAt(width, g.right(), g.bottom()), i);
        }
    }
    // SetPanelLayout re-places with the new size and stores nothing for a
    // window without session.
    w->SetPanelLayout(60, 50, 2);
    // With a panel width of 60, position 1 starts at 10 + 60 + 10 = 80, still in the first row.
    EXPECT_EQ(PanelOf(*list.At(1))->geometry(), QRect(80, 10, 60, 50));
    EXPECT_EQ(folder.Folder.Width, 60);
    // Takes w along while the folder it shows still exists.
    delete sub;
}

}  // namespace

namespace {

// A picture whose thumbnail cannot be written stops the opening with 3001
// before the next panel and closes the window; nothing is stored.
TEST(WsFolderWinGrid, AThumbnailThatCannotBeWrittenStopsTheOpening) {
    App();
    BuildMessageList();
    RecordingTables tables;
    TDbFolder folder;
    folder.Folder.OID = "F1";
    folder.MediaList = std::make_unique<TDbMediaList>(tables, 80, 100, 3);
    for (int i = 0; i < 2; ++i) {
        TsMedia m;
        m.OID = "M" + std::to_string(i);
        // The media have a path but no stored thumbnail, so opening the folder has to make one for
        // each.
        m.MediaPath = "/stored/p" + std::to_string(i) + ".bmp";
        m.MediaType = IMG_BMP;
        folder.MediaList->AppendLoaded(std::make_shared<TDbMedia>(m));
    }
    FakeServices fakes;
    // The fake codec reads the picture but writes no file.
    fakes.images.SetPicture(QStringLiteral("/stored/p0.bmp"), Solid(50, 40, Qt::red));
    fakes.images.SetPicture(QStringLiteral("/stored/p1.bmp"), Solid(50, 40, Qt::red));
    MediaPanelContext ctx;
    ctx.services = &fakes.Services();
    int stores = 0;
    // Would report success if it were called, so a count of zero shows that the opening stopped
    // before storing and not that the store failed.
    ctx.storeNail = [&](const std::string&, const std::string&, std::string*) { return ++stores > 0; };
    QMdiArea area;
    TFolder* w = TFolder::Create(nullptr, folder, ctx);
    // The QPointer turns null when the sub window is destroyed, which the check below relies on.
    // Closing alone would only hide the window, hence WA_DeleteOnClose.
    QPointer<QMdiSubWindow> sub = area.addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    area.show();
    sub->show();
    // Both pictures would fail in the same way, so a single message shows that the opening ended
    // at the first.
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, QString::fromStdString(GetMessageText(3001)));
    EXPECT_EQ(stores, 0);
    EXPECT_TRUE(folder.MediaList->At(0)->Media.NailPath.empty());
    // The next panel was placed but never shown.
    const TDbMediaPanel* next = PanelOf(*folder.MediaList->At(1));
    EXPECT_TRUE(next == nullptr || (next->Picture().isNull() && next->isHidden()));
    QApplication::processEvents();
    // processEvents does not by itself carry out a deleteLater posted outside an event loop, so
    // deferred deletions are sent explicitly. Without this the sub window could still exist at the
    // next check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(folder.MediaList->Window, nullptr);
    // The context outlives the window, so an error left set would carry over to the next folder
    // opened with it.
    EXPECT_FALSE(ctx.imageError);
}

}  // namespace

namespace {

// The popup's items and the export filter follow the last selected
// medium's kind; a text medium is never exported.
TEST(WsFolderWinGrid, PopupItemsAndExportFilterByKind) {
    App();
    BuildMessageList();
    RecordingTables tables;
    TDbFolder folder;
    folder.Folder.OID = "F1";
    folder.MediaList = std::make_unique<TDbMediaList>(tables, 80, 100, 3);
    // One medium for each kind the cases tell apart, at the position the case names: a picture, a
    // text, then one each for the WAV and AVI filters.
    const int types[] = {IMG_JPG, kMediaTypeText, 101, 201};
    for (int i = 0; i < 4; ++i) {
        TsMedia m;
        m.OID = "M" + std::to_string(i);
        m.MediaType = types[i];
        folder.MediaList->AppendLoaded(std::make_shared<TDbMedia>(m));
    }
    FakeServices fakes;
    MediaPanelContext ctx;
    ctx.services = &fakes.Services();
    QMdiArea area;
    TFolder* w = TFolder::Create(nullptr, folder, ctx);
    QMdiSubWindow* sub = area.addSubWindow(w);
    // The order counts: the text case expects the BMP filter only because the picture case before
    // it set that filter.
    const struct {
        int pos;
        bool print;
        const char* filter;  // as the file dialog gets it; empty: asked nothing
    } cases[] = {
        {0, true, "BMP( *.bmp)"},
        {1, false, "BMP( *.bmp)"},  // the filter stays as it was
        {2, false, "WAV( *.wav)"},
        {3, false, "AVI(*.avi)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        w->SelList().SelectOnly(folder.MediaList->At(c.pos));
        // An empty name means the dialog was cancelled, so each case looks at the menu items and
        // the filter without writing a file.
        fakes.dialogs.QueueAnswer(QString());  // cancelled
        w->Export1Click();
        EXPECT_EQ(w->Action("PrintItem")->isEnabled(), c.print);
        EXPECT_EQ(w->Action("DisplayAsDesktopWallpaper")->isEnabled(), c.print);
        ASSERT_FALSE(fakes.dialogs.Calls().isEmpty());
        // The filter string goes on with further entries after the first, so only its start is
        // compared.
        EXPECT_TRUE(fakes.dialogs.Calls().last().filter.startsWith(QString::fromLatin1(c.filter)))
            << fakes.dialogs.Calls().last().filter.toStdString();
    }
    // A text medium exported to a name writes nothing and says nothing.
    w->SelList().SelectOnly(folder.MediaList->At(1));
    // The directory does not exist, so an attempt to write could not succeed. The test expects
    // silence because text media are passed over.
    w->ExportTo(QStringLiteral("/nonexistent-dir/x.txt"));
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
    // Print with a non-picture selected: 1027.
    w->PrintClick();
    // The message list was empty just before, so this one comes from PrintClick. The text medium
    // is still the selected one.
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, QString::fromStdString(GetMessageText(1027)));
    delete sub;
}

}  // namespace

namespace {

// Opening a folder of n media steps the main window's progress bar n
// times and hides it at the end; an opening stopped by 3001 hides it too.
TEST(WsFolderWinGrid, OpeningStepsTheProgressBar) {
    App();
    BuildMessageList();
    RecordingTables tables;
    TDbFolder folder;
    folder.Folder.OID = "F1";
    folder.MediaList = std::make_unique<TDbMediaList>(tables, 80, 100, 3);
    for (int i = 0; i < 4; ++i) {
        TsMedia m;
        m.OID = "M" + std::to_string(i);
        m.MediaType = 300;
        folder.MediaList->AppendLoaded(std::make_shared<TDbMedia>(m));
    }
    FakeServices fakes;
    MediaPanelContext ctx;
    ctx.services = &fakes.Services();
    QProgressBar bar;
    // Shown first, so that finding it hidden afterwards proves the window did that.
    bar.show();
    std::vector<int> steps;
    // valueChanged fires only when the value differs from the last one. A new bar stands below its
    // minimum, so being set to 0 is recorded as the first step.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&steps](int v) { steps.push_back(v); });
    FolderWindowHooks hooks;
    hooks.progressBar = [&bar] { return &bar; };
    {
        std::unique_ptr<TFolder> w(TFolder::Create(nullptr, folder, ctx, hooks));
        EXPECT_EQ(bar.maximum(), 4);
        // Create loads the panels itself, before the window is shown or any event is processed, so
        // all steps are there when it returns: 0 at the start, then one for each of the 4 media.
        EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(bar.isHidden());
        // Only the last medium stays selected.
        EXPECT_EQ(w->SelList().Count(), 1);
    }

    // A thumbnail that cannot be written: the first panel shown and
    // stepped, then 3001 before the second and the bar hidden.
    TDbFolder pictures;
    pictures.Folder.OID = "F2";
    pictures.MediaList = std::make_unique<TDbMediaList>(tables, 80, 100, 3);
    for (int i = 0; i < 2; ++i) {
        TsMedia m;
        m.OID = "P" + std::to_string(i);
        m.MediaPath = "/stored/q" + std::to_string(i) + ".bmp";
        m.MediaType = IMG_BMP;
        pictures.MediaList->AppendLoaded(std::make_shared<TDbMedia>(m));
        // The fake codec can read these pictures but writes no file, so making the first thumbnail
        // fails.
        fakes.images.SetPicture(QString::fromStdString(m.MediaPath), Solid(50, 40, Qt::red));
    }
    // The first opening hid the bar, so it is shown again for the second check to mean anything.
    bar.show();
    steps.clear();
    std::unique_ptr<TFolder> w(TFolder::Create(nullptr, pictures, ctx, hooks));
    // Two media would give 0, 1, 2 on a full opening. The missing 2 shows that the second panel
    // was never reached.
    EXPECT_EQ(steps, (std::vector<int>{0, 1}));
    EXPECT_TRUE(bar.isHidden());
    w.reset();
    // Lets events left in the queue by the stopped opening run while the bar and the context still
    // exist.
    QApplication::processEvents();
}

}  // namespace
