// The "Property Editor" (see ppteditor.h).
#include "workspace/ui/ppteditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "workspace/db/wsmsg.h"
#include "workspace/model/mediaexport.h"
#include "workspace/ui/mediapanel.h"

namespace tessarin {

namespace {
// Caption and pattern alternate, split by bars. Both Import1 and Export1 in TextMenuAction hand
// this list to the file dialogs.
constexpr const char* kTextFilter = "ALL Files (*.*)|*.*|TXT Files (*.txt)|*.txt|DOC Files (*.doc)|*.doc";
}  // namespace

// Builds every child once at fixed pixel positions; later calls only move, show, hide or fill
// them. The services and the store are kept as references, so both must outlive the window.
TPropertyEditor::TPropertyEditor(QWidget* owner, const AppServices& services, PropertyStore& store)
    : QDialog(owner), svc_(services), store_(store) {
    setWindowTitle(QStringLiteral("Property Editor"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("Media Browser:"), this);
    Label1->setGeometry(8, 4, 120, 16);
    BoundPanel = new QFrame(this);
    BoundPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    BoundPanel->setGeometry(8, 22, 300, 272);
    PageControl = new QStackedWidget(BoundPanel);
    PageControl->setGeometry(5, 5, 290, 262);
    ImageSheet = new QWidget;
    AVSheet = new QWidget;
    TextSheet = new QWidget;
    OleSheet = new QWidget;
    // The pages are created without a parent; addWidget makes the stack their owner, so they are
    // destroyed with the window.
    for (QWidget* w : {ImageSheet, AVSheet, TextSheet, OleSheet}) PageControl->addWidget(w);
    ImageBound = new QFrame(ImageSheet);
    ImageBound->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* il = new QVBoxLayout(ImageBound);
    il->setContentsMargins(0, 0, 0, 0);
    ImageWindow = new TImageWindow(ImageBound);
    il->addWidget(ImageWindow);
    // The sound and video page: a picture of a sound or the video above
    // the player bar.
    AVIPanel = new QWidget(AVSheet);
    AVIPanel->setObjectName(QStringLiteral("AVIPanel"));
    // The page is 262 high and the player bar takes the lowest 45, which leaves 217 for the
    // picture or the video.
    AVIPanel->setGeometry(0, 0, 290, 262 - 45);
    AudioImage = new QLabel(AVIPanel);
    AudioImage->setObjectName(QStringLiteral("AudioImage"));
    AudioImage->setGeometry(AVIPanel->rect());
    AudioImage->setScaledContents(true);
    AudioImage->setPixmap(QPixmap::fromImage(DefaultTypePicture(101)));
    FVideoPanel = new QWidget(AVIPanel);
    FVideoPanel->setObjectName(QStringLiteral("FVideoPanel"));
    FVideoPanel->hide();
    Panel3 = new TMediaControls(svc_, 94, 180, AVSheet);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(0, 262 - 45, 290, 45);
    connect(Panel3, &TMediaControls::PlayingChanged, this, [this](bool on) { FPlaying = on; });
    connect(Panel3, &TMediaControls::VideoSizeKnown, this, [this](QSize sz) {
        // The size may arrive after another object was shown, so it counts only while a video,
        // type 200 to 299, is current. The expired test comes first because lock() would otherwise
        // give a null pointer to read through.
        if (sz.isEmpty() || FMedia.expired() || FMedia.lock()->Media.MediaType < 200 ||
            FMedia.lock()->Media.MediaType > 299)
            return;
        // Each side is limited on its own: a 640 x 480 clip in the 290 x 217 panel becomes 290 x
        // 217.
        FImageWidth = std::min(sz.width(), AVIPanel->width());
        FImageHeight = std::min(sz.height(), AVIPanel->height());
        PlaceVideo();
    });
    auto* ol = new QVBoxLayout(OleSheet);
    ol->setContentsMargins(0, 0, 0, 0);
    OleContainer = new TOleContainer(svc_, OleSheet);
    ol->addWidget(OleContainer);
    auto* tl = new QVBoxLayout(TextSheet);
    tl->setContentsMargins(0, 0, 0, 0);
    MediaText = new QPlainTextEdit(TextSheet);
    tl->addWidget(MediaText);

    TitlePanel = new QFrame(this);
    TitlePanel->setGeometry(312, 24, 215, 28);
    MediaTitle = new QLabel(QStringLiteral("Title :"), TitlePanel);
    MediaTitle->setGeometry(4, 6, 40, 16);
    MediaTitleEdit = new QLineEdit(TitlePanel);
    MediaTitleEdit->setMaxLength(127);
    MediaTitleEdit->setGeometry(44, 3, 168, 22);
    Label2 = new QLabel(QStringLiteral("Description:"), this);
    Label2->setGeometry(315, 56, 120, 16);
    MediaDescription = new QPlainTextEdit(this);
    MediaDescription->setGeometry(315, 74, 212, 220);
    // The signal comes on Return as well as on loss of focus, so either one saves.
    connect(MediaTitleEdit, &QLineEdit::editingFinished, this, &TPropertyEditor::MediaTitleEditExit);
    for (QWidget* w : {static_cast<QWidget*>(MediaTitleEdit), static_cast<QWidget*>(MediaDescription),
                       static_cast<QWidget*>(MediaText)})
        w->setObjectName(w == MediaTitleEdit ? "MediaTitleEdit" : w == MediaDescription ? "MediaDescription" : "MediaText");
    // The green labels and the info-tip colour of the title panel.
    for (QLabel* l : {Label1, Label2, MediaTitle}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
        l->setPalette(pal);
    }
    {
        QPalette pal = TitlePanel->palette();
        // The colour comes from the application's default palette, not from the panel's own, so
        // the panel matches the system's tool tips.
        pal.setColor(QPalette::Window, QPalette().color(QPalette::ToolTipBase));
        TitlePanel->setPalette(pal);
        TitlePanel->setAutoFillBackground(true);
    }
    for (QPlainTextEdit* m : {MediaDescription}) {
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, QPalette().color(QPalette::ToolTipBase));
        pal.setColor(QPalette::Text, QPalette().color(QPalette::ToolTipText));
        m->setPalette(pal);
    }

    Menus = MakePropertyMenus(this, true);
    // The helper gets the addresses of both pin widgets because WH_ImageClick, RD_ImageClick and
    // FormDeactivate switch them later.
    FloatPanel = MakeFloatPanel(this, [this](bool on) { FStayOnTop = on; }, &WH_Image, &RD_Image);
    FloatPanel->resize(15, 13);
    Timer1 = new QTimer(this);
    // One shot per start: ShowObject starts it for a picture, and it fires once control is back in
    // the event loop, after frame and fit are set.
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // An exception must not leave a slot and run through Qt's event loop, so this handler and
        // the menu handlers below end every one here.
        try {
            Timer1Timer();
        } catch (...) {
        }
    });
    connect(Menus.PopupMenu, &QMenu::triggered, this, [this](QAction* a) {
        try {
            const QString n = a->objectName();
            if (n == QLatin1String("ExportClip")) {
                if (ImageMode && !ImageWindow->Image().isNull())
                    QGuiApplication::clipboard()->setImage(ImageWindow->Image());
            } else if (n == QLatin1String("ReplaceClip")) {
                // The picture changes; its remembered size does not.
                const QImage img = QGuiApplication::clipboard()->image();
                // A clipboard without a picture gives a null image and changes nothing.
                // FImageWidth and FImageHeight keep the old values, so the frame stays as it is.
                if (ImageMode && !img.isNull()) ImageWindow->SetImage(img);
            } else if (n == QLatin1String("UpDate1")) {
                UpDate1Click();
            } else if (n == QLatin1String("Information")) {
                if (ImageMode) ShowImageInformation(this, *ImageWindow);
            } else if (n == QLatin1String("Export")) {
                ExportClick();
            } else if (n == QLatin1String("Print")) {
                if (PrintRequested) PrintRequested();
            } else {
                // The remaining items are told apart by their GroupIndex property, not by name. An
                // item without the property would arrive as 0.
                PopupMenuClick(a->property("GroupIndex").toInt());
            }
        } catch (...) {
        }
    });
    connect(Menus.PopupMenu2, &QMenu::triggered, this, [this](QAction* a) {
        try {
            const QString n = a->objectName();
            if (n == QLatin1String("FitBest1")) FitBest1Click();
            else if (n == QLatin1String("FitInWindow1")) FitInWindow1Click();
            else if (n == QLatin1String("Export2")) ExportClick();
        } catch (...) {
        }
    });
    connect(Menus.PopupMenu1, &QMenu::triggered, this, [this](QAction* a) {
        try {
            // With no control focused or clicked yet the target is null, and TextMenuAction
            // returns without acting.
            TextMenuAction(menuTarget_, a->objectName());
        } catch (...) {
        }
    });
    new RightClickMenu(ImageWindow, Menus.PopupMenu, [this] { PopupMenuPopup(); });
    for (QWidget* w : {static_cast<QWidget*>(MediaTitleEdit), static_cast<QWidget*>(MediaDescription),
                       static_cast<QWidget*>(MediaText)}) {
        // The custom policy replaces Qt's built-in edit menu with PopupMenu1. PopupMenu1Popup must
        // run before the menu opens, since it sets the target and the items offered.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint pos) {
            PopupMenu1Popup(w);
            Menus.PopupMenu1->popup(w->mapToGlobal(pos));
        });
        // The focused control is the target of the menu's shortcuts.
        w->installEventFilter(this);
    }
    for (QWidget* w : {AVSheet, FVideoPanel, static_cast<QWidget*>(Panel3)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint pos) {
            PopupMenuPopup();
            Menus.PopupMenu2->popup(w->mapToGlobal(pos));
        });
    }
    for (QPlainTextEdit* m : {MediaDescription, MediaText})
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] {
            if (m != menuTarget_) return;
            // The menu's shortcuts work without opening it, so the two items must follow the text
            // while it is typed. A change in the memo that is not the target is passed over above,
            // or it would switch the items for the wrong text.
            Menus.Item("Export1")->setEnabled(!m->toPlainText().isEmpty());
            Menus.Item("Clear1")->setEnabled(!m->toPlainText().isEmpty());
        });

    // QRect's right() and bottom() name the last pixel inside, hence the + 1. Here the width is
    // 312 + 215 + 10 = 537 and the height 74 + 220 + 10 = 304, until ApplyLayout sets the size
    // again.
    setFixedSize(TitlePanel->geometry().right() + 1 + 10, MediaDescription->geometry().bottom() + 1 + 10);
    FloatPanel->move(width() - FloatPanel->width(), 2);
}

// Members such as Menus and FMedia are gone before the base class destroys the children, so a late
// textChanged or editingFinished would reach dead members. Disconnecting with this as receiver
// also cuts the lambdas, because this is their context object.
TPropertyEditor::~TPropertyEditor() {
    // As in the property window: no child's signal reaches the window
    // while QWidget destroys the children.
    for (QObject* o : findChildren<QObject*>()) QObject::disconnect(o, nullptr, this, nullptr);
    OleContainer->Clear();
}

void TPropertyEditor::Notice(int id) { ShowPropertyNotice(svc_, id); }

// Sizes the window by whether a medium is alive. With one, the title starts at 308 + 10 = 318 and
// the window is 318 + 215 + 15 = 548 wide; without one it starts at 10 and the width is 240.
void TPropertyEditor::ApplyLayout() {
    const bool media = !FMedia.expired();
    BoundPanel->setVisible(media);
    const int left = media ? BoundPanel->geometry().right() + 1 + 10 : 10;
    TitlePanel->move(left, TitlePanel->y());
    // The description and its label stand 3 pixels right of the title panel, as the constructor
    // placed them (315 against 312).
    MediaDescription->move(left + 3, MediaDescription->y());
    Label2->move(left + 3, Label2->y());
    setFixedSize(TitlePanel->geometry().right() + 1 + 15, MediaDescription->geometry().bottom() + 1 + 45);
    FloatPanel->move(TitlePanel->geometry().right() + 1 - FloatPanel->width(), 2);
    FloatPanel->raise();
}

// ShowFor() without an argument shows the window without passing through ShowObject, so the layout
// is also brought up to date here.
void TPropertyEditor::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ApplyLayout();
}

void TPropertyEditor::CentreImage() {
    // A smaller picture is centred at its own size, a larger one fills.
    // The sheet takes the page control's size; before the window was ever
    // shown only the page control knows it.
    const int sw = PageControl->width(), sh = PageControl->height();
    // On the 290 x 262 page a 100 x 400 picture gets a frame of 100 x 262 at (95, 0). A size of 0
    // x 0, set after a failed load, gives an empty frame.
    const int w = std::min(FImageWidth, sw), h = std::min(FImageHeight, sh);
    ImageBound->setGeometry((sw - w) / 2, (sh - h) / 2, w, h);
}

// kind is 0 for a folder and 1 for a medium, the same values SaveChanges passes. The modified mark
// is cleared so that text just loaded does not count as an edit.
void TPropertyEditor::LoadDescription(const std::string& oid, int kind) {
    std::string text;
    if (!store_.ReadDescription(oid, kind, &text)) return;
    MediaDescription->setPlainText(QString::fromStdString(text));
    MediaDescription->document()->setModified(false);
}

// Nothing in the view changes when the load fails. On success the zoom goes back to 1 and the
// picture's own size is remembered for CentreImage; the frame itself is left to the caller.
bool TPropertyEditor::LoadImage(const QString& fileName, int mediaType) {
    QImage img;
    if (svc_.images == nullptr || svc_.images->Load(fileName, mediaType, &img) != IMG_OK) return false;
    ImageWindow->ImageType = mediaType;
    ImageWindow->ZoomX = ImageWindow->ZoomY = 1.0;
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
    return true;
}

bool TPropertyEditor::ShowFor(TDbFolder* folder) { return ShowObject(folder, nullptr); }
bool TPropertyEditor::ShowFor(const TDbMediaRef& media) { return ShowObject(nullptr, media); }

// Shows the window again with its present object. It opens even when saving failed, and the result
// tells the caller about the save.
bool TPropertyEditor::ShowFor() {
    const bool ok = SaveChanges();
    if (!isVisible()) show();
    return ok;
}

// Common path for folders and media; callers pass one of the two and null for the other. It saves
// the old object, stops its player, fills the controls, then lays out and shows the window. An
// exception ends as false.
bool TPropertyEditor::ShowObject(TDbFolder* folder, const TDbMediaRef& media) {
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors form a stack, so each set needs one restore. The destructor does it on
        // every return and when an exception is thrown.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        FPlaying = false;
        // This must come before FFolder and FMedia change, because SaveChanges writes the controls
        // to whatever those name. On failure the old object and its edits stay.
        if (!SaveChanges()) return false;
        if (Panel3->Tag > 100) ClosePlayer();
        OleContainer->Clear();
        if (folder != nullptr) {
            // An empty FMedia makes ApplyLayout hide the browser and PopupMenuPopup work without a
            // medium type.
            FMedia.reset();
            ImageMode = false;
            FFolder = folder;
            MediaTitleEdit->setText(QString::fromStdString(folder->Folder.Title));
            MediaTitleEdit->setModified(false);
            LoadDescription(folder->Folder.OID, 0);
        } else if (media) {
            // SaveChanges tests FFolder first, so a folder left here would receive the medium's
            // title and description.
            FFolder = nullptr;
            FMedia = media;
            MediaTitleEdit->setText(QString::fromStdString(media->Media.Title));
            MediaTitleEdit->setModified(false);
            LoadDescription(media->Media.OID, 1);
            const int type = media->Media.MediaType;
            const QString path = QString::fromStdString(media->Media.MediaPath);
            // The type picks the page: 0 to 10 picture, 99 text, 100 to 199 sound, 200 to 299
            // video, 300 OLE object. Any other, such as 50, gets the OLE page with nothing loaded.
            ImageMode = type >= 0 && type <= 10;
            FVideoPanel->hide();
            if (ImageMode) {
                PageControl->setCurrentWidget(ImageSheet);
                // The view stays hidden until Timer1 fires, so the picture is not seen before its
                // frame and fit are set.
                ImageWindow->hide();
                // A picture that cannot be loaded is not an error for the caller: the view is
                // emptied and the title and description are still shown.
                if (!LoadImage(path, type)) {
                    ImageWindow->SetImage(QImage());
                    FImageWidth = FImageHeight = 0;
                }
                CentreImage();
                // The checked fit item carries over from one picture to the next; 0 means none is
                // checked and the zoom stays at 1.
                if (const int fit = Menus.CheckedFit(); fit != 0) ImageWindow->ApplyFit(FitOfGroup(fit));
                Timer1->start();
            } else if (type == 99) {
                PageControl->setCurrentWidget(TextSheet);
                QFile f(path);
                // The file is read as UTF-8, and one that cannot be opened shows as empty text.
                // Clearing the modified mark afterwards keeps SaveChanges from uploading that text
                // unless the user edits it.
                MediaText->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
                MediaText->document()->setModified(false);
            } else if (type >= 100 && type <= 299) {
                PageControl->setCurrentWidget(AVSheet);
                const bool video = type >= 200;
                AudioImage->setVisible(!video);
                // Here, unlike after a failed save, FMedia and the title already belong to the new
                // medium. The window is unpinned and hidden before the notice appears.
                if (!Panel3->Open(path, type)) {
                    FStayOnTop = false;
                    if (isVisible()) hide();
                    Notice(1019);
                    return false;
                }
                if (video) {
                    // The clip at its own size, at most the panel's.
                    const QSize vs = Player()->VideoSize();
                    // A player that does not know the size yet gives no positive value; PlaceVideo
                    // then uses the whole panel until VideoSizeKnown brings the real size.
                    FImageWidth = std::min(vs.width(), AVIPanel->width());
                    FImageHeight = std::min(vs.height(), AVIPanel->height());
                    FVideoPanel->show();
                    PlaceVideo();
                }
            } else if (type == 300) {
                PageControl->setCurrentWidget(OleSheet);
                OleContainer->Load(media->Media, store_.TempPath());
            } else {
                PageControl->setCurrentWidget(OleSheet);
            }
            // The type is kept for the next ShowObject and for FormDeactivate, which read it to
            // decide whether to close the player.
            Panel3->Tag = type;
        }
        // A window that is already visible gets no show event, so the layout has to be done here
        // too.
        ApplyLayout();
        if (!isVisible()) {
            show();
            // The focus goes to the title only when the window opens; in a visible window it stays
            // where the user has it.
            MediaTitleEdit->setFocus();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Places the video panel, then the player's widget inside it. With FitInWindow1 checked it fills
// the panel; otherwise a 200 x 100 clip in 290 x 217 stands at (45, 58). A size not above 0 falls
// back to the panel's.
void TPropertyEditor::PlaceVideo() {
    if (Menus.Item("FitInWindow1")->isChecked()) {
        FVideoPanel->setGeometry(0, 0, AVIPanel->width(), AVIPanel->height());
    } else {
        const int w = FImageWidth > 0 ? FImageWidth : AVIPanel->width();
        const int h = FImageHeight > 0 ? FImageHeight : AVIPanel->height();
        FVideoPanel->setGeometry((AVIPanel->width() - w) / 2, (AVIPanel->height() - h) / 2, w, h);
    }
    QWidget* v = Player() != nullptr ? Player()->VideoWidget() : nullptr;
    if (v == nullptr) return;
    // The player's widget is adopted the first time. setParent hides a widget, which is why show()
    // follows.
    if (v->parentWidget() != FVideoPanel) v->setParent(FVideoPanel);
    v->setGeometry(FVideoPanel->rect());
    v->show();
}

// The two items exclude each other by hand here and in FitInWindow1Click. setChecked does not
// raise triggered, so the menu handler is not entered again.
void TPropertyEditor::FitBest1Click() {
    Menus.Item("FitBest1")->setChecked(true);
    Menus.Item("FitInWindow1")->setChecked(false);
    PlaceVideo();
}

void TPropertyEditor::FitInWindow1Click() {
    Menus.Item("FitInWindow1")->setChecked(true);
    Menus.Item("FitBest1")->setChecked(false);
    PlaceVideo();
}

void TPropertyEditor::ClosePlayer() {
    Panel3->Close();
    FPlaying = false;
}

// ImageMode is read when the timer fires, since another object may have been shown after it was
// started.
void TPropertyEditor::Timer1Timer() {
    Timer1->stop();
    if (ImageMode) {
        if (ImageWindow->isHidden()) ImageWindow->show();
    } else if (Panel3->HasFile()) {
        Panel3->RedrawFrame();
    }
}

// Pins the window: FormDeactivate passes FStayOnTop on when it asks whether to close. One pin
// picture replaces the other, and RD_ImageClick reverses both steps.
void TPropertyEditor::WH_ImageClick() {
    FStayOnTop = true;
    WH_Image->hide();
    RD_Image->show();
}

void TPropertyEditor::RD_ImageClick() {
    FStayOnTop = false;
    RD_Image->hide();
    WH_Image->show();
}

void TPropertyEditor::keyPressEvent(QKeyEvent* e) {
    // The focused control sees the key first, so Ctrl+Z in a text field can still undo there.
    // Other modifiers are not excluded: Ctrl+Shift+Z matches too.
    if (e->key() == Qt::Key_Z && (e->modifiers() & Qt::ControlModifier)) {
        if (ExplorerToFront) ExplorerToFront();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TPropertyEditor::eventFilter(QObject* watched, QEvent* e) {
    // The target is noted on gaining focus and not cleared on losing it, so it survives the menu
    // taking the focus. The event itself is passed on.
    if (e->type() == QEvent::FocusIn) menuTarget_ = qobject_cast<QWidget*>(watched);
    return QDialog::eventFilter(watched, e);
}

void TPropertyEditor::PopupMenuPopup() {
    // A folder, or a medium that no longer exists, gives type -1.
    TDbMediaRef m = FMedia.lock();
    PreparePictureMenus(Menus, m ? m->Media.MediaType : -1, true);
}

void TPropertyEditor::PopupMenu1Popup(QWidget* target) {
    menuTarget_ = target;
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
    PrepareTextMenu(Menus, memo == nullptr, memo != nullptr && !memo->toPlainText().isEmpty());
}

// Accepts the title edit and the two memos; any other target, or null, is dropped. After the
// checks exactly one of edit and memo is set, which the branches below rely on.
void TPropertyEditor::TextMenuAction(QWidget* target, const QString& n) {
    auto* edit = qobject_cast<QLineEdit*>(target);
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
    if (edit != MediaTitleEdit) edit = nullptr;
    if (memo != MediaDescription && memo != MediaText) memo = nullptr;
    if (edit == nullptr && memo == nullptr) return;
    if (n == QLatin1String("Undo1")) {
        if (edit) {
            edit->undo();
            // Undoing back to the loaded text can clear Qt's modified flag. Setting it by hand,
            // here and for the memos, makes the result count as an edit.
            edit->setModified(true);
        } else {
            memo->undo();
            memo->document()->setModified(true);
        }
    } else if (n == QLatin1String("Cut1")) {
        if (edit) edit->cut();
        else memo->cut();
    } else if (n == QLatin1String("Copy1")) {
        if (edit) edit->copy();
        else memo->copy();
    } else if (n == QLatin1String("Paste1")) {
        if (edit) edit->paste();
        else memo->paste();
    } else if (memo == nullptr || svc_.dialogs == nullptr) {
        // Import1, Export1 and Clear1 work on the memos, so the title edit goes no further than
        // this.
        return;
    } else if (n == QLatin1String("Import1")) {
        const QString f = svc_.dialogs->OpenFile(this, QStringLiteral("Insert Text"), QString::fromLatin1(kTextFilter), QString());
        QFile file(f);
        // A cancelled dialog or an unreadable file leaves the memo as it was.
        if (f.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
        memo->setPlainText(QString::fromUtf8(file.readAll()));
        // setPlainText replaces the whole text and resets the modified mark, so the mark is set
        // again or the import would not count as an edit.
        memo->document()->setModified(true);
    } else if (n == QLatin1String("Export1")) {
        const QString f = svc_.dialogs->SaveFile(this, QStringLiteral("Export Text"), QString::fromLatin1(kTextFilter), QString());
        if (!f.isEmpty()) ExportText(memo, f);
    } else if (n == QLatin1String("Clear1")) {
        // The user is asked first because clear() also drops the undo history. Without a message
        // service nothing is cleared.
        if (svc_.messages == nullptr || !svc_.messages->Ask(QString::fromStdString(GetMessageText(2005)))) return;
        memo->clear();
        memo->document()->setModified(true);
    }
}

void TPropertyEditor::ExportClick() {
    TDbMediaRef m = FMedia.lock();
    if (!m || svc_.dialogs == nullptr) return;
    const MediaExportDialog d = PreparePictureMenus(Menus, m->Media.MediaType, true);
    // The dialog gets a positive starting index, 1 if none was suggested, and writes the user's
    // choice back through the pointer. ExportMedia then receives that choice.
    int index = d.filterIndex > 0 ? d.filterIndex : 1;
    const QString f =
        svc_.dialogs->SaveFile(this, QStringLiteral("Export Media"), QString::fromStdString(d.filter), QString(), &index);
    if (!f.isEmpty()) ExportMedia(f, index);
}

bool TPropertyEditor::ExportMedia(const QString& fileName, int filterIndex) {
    TDbMediaRef m = FMedia.lock();
    if (!m) return false;
    int notice = 0;
    // A failure with notice still 0 is reported by the result alone, without a message.
    if (ExportShownMedia(svc_, store_, *ImageWindow, m->Media, fileName, filterIndex, &notice)) return true;
    if (notice != 0) Notice(notice);
    return false;
}

// Writes the controls back to the shown object. Each part is tried even when an earlier one
// failed, and one failure makes the result false, which stops ShowObject from moving on.
bool TPropertyEditor::SaveChanges() {
    std::string title;
    if (FFolder != nullptr) {
        const bool ok = SavePropertyTexts(store_, FFolder->Folder.OID, 0, MediaTitleEdit, MediaDescription, &title);
        // The folder's window and explorer node follow a new title whether
        // or not the description changed with it.
        if (!title.empty()) {
            FFolder->Folder.Title = title;
            if (FolderRetitled) FolderRetitled(FFolder);
        }
        return ok;
    }
    TDbMediaRef m = FMedia.lock();
    // With nothing shown, or a medium that has gone, there is nothing to save; true lets the
    // window take the next object.
    if (!m) return true;
    const QString tmp = PropertyTempFile(store_, m->Media.OID);
    // A temporary file left for this medium is removed first; the same name is used below when
    // edited text is uploaded.
    if (!tmp.isEmpty()) QFile::remove(tmp);
    bool ok = !(m->Media.MediaType == 300 && !OleContainer->SaveInto(store_, m->Media));
    // The call stands before && ok on purpose: the other way round, a failed OLE save would skip
    // the title and description.
    ok = SavePropertyTexts(store_, m->Media.OID, 1, MediaTitleEdit, MediaDescription, &title) && ok;
    if (!title.empty()) {
        m->Media.Title = title;
        if (MediaRetitled) MediaRetitled(m.get());
    }
    if (m->Media.MediaType == 99 && MediaText->document()->isModified()) {
        const bool up = UploadMediaText(store_, tmp, MediaText, m->Media);
        if (!up) Notice(1020);
        ok = ok && up;
    }
    return ok;
}

// Leaving the title saves the description and the medium's content too, not just the title.
void TPropertyEditor::MediaTitleEditExit() { SaveChanges(); }

// Reached through changeEvent. If PropertyWindowDeactivates says no, for which it gets PrintTag
// and the pin, the window stays untouched. Otherwise it hides whatever SaveChanges returned, and
// the next ShowObject tries the save again.
void TPropertyEditor::FormDeactivate() {
    if (!PropertyWindowDeactivates(PrintTag, FStayOnTop)) return;
    WH_Image->show();
    RD_Image->hide();
    if (Panel3->Tag > 100) ClosePlayer();
    SaveChanges();
    hide();
}

void TPropertyEditor::hideEvent(QHideEvent* e) {
    FStayOnTop = false;
    QDialog::hideEvent(e);
}

void TPropertyEditor::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    OnPropertyActivationChange(this, e, [this] { FormDeactivate(); });
}

// Indexes 1 to 5 are the fits, and their item is checked: 3 checks fit 3, while 7 runs its command
// and leaves the checks alone.
void TPropertyEditor::PopupMenuClick(int groupIndex) {
    if (!ImageMode) return;
    setCursor(Qt::WaitCursor);
    ApplyPictureCommand(ImageWindow, groupIndex);
    // Zooming leaves the fit items as they are; the view keeps its scroll
    // bars for what no longer fits.
    if (groupIndex >= 1 && groupIndex <= 5) Menus.CheckFit(groupIndex);
    ImageWindow->UpdateScrollBars();
    unsetCursor();
}

void TPropertyEditor::UpDate1Click() {
    TDbMediaRef m = FMedia.lock();
    if (!m || !ImageMode) return;
    if (WriteBackImage(svc_, store_, ImageWindow, m->Media)) {
        // Reloading sets the zoom back to 1 and takes the size from the file before NailChanged is
        // told. When the write fails, neither happens and the view keeps its picture.
        LoadImage(QString::fromStdString(m->Media.MediaPath), ImageWindow->ImageType);
        if (NailChanged) NailChanged(m.get());
    }
}

bool TPropertyEditor::ExportText(QPlainTextEdit* target, const QString& fileName) {
    if (target != MediaDescription && target != MediaText) return false;
    return WriteMemoText(*target, fileName);
}

}  // namespace tessarin
