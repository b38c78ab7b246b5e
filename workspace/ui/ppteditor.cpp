// The "Property Editor" (see ppteditor.h).
#include "workspace/ui/ppteditor.h"

#include <QEvent>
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

namespace tessarin {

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
    for (QWidget* w : {ImageSheet, AVSheet, TextSheet, OleSheet}) PageControl->addWidget(w);
    ImageBound = new QFrame(ImageSheet);
    ImageBound->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* il = new QVBoxLayout(ImageBound);
    il->setContentsMargins(0, 0, 0, 0);
    ImageWindow = new TImageWindow(ImageBound);
    il->addWidget(ImageWindow);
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
    connect(MediaTitleEdit, &QLineEdit::editingFinished, this, &TPropertyEditor::MediaTitleEditExit);

    setFixedSize(TitlePanel->geometry().right() + 1 + 10, MediaDescription->geometry().bottom() + 1 + 10);
}

void TPropertyEditor::Notice(int id) {
    if (svc_.messages) svc_.messages->Notice(QString::fromStdString(GetMessageText(id)));
}

void TPropertyEditor::ApplyLayout() {
    const bool media = !FMedia.expired();
    BoundPanel->setVisible(media);
    const int left = media ? BoundPanel->geometry().right() + 1 + 10 : 10;
    TitlePanel->move(left, TitlePanel->y());
    MediaDescription->move(left + 3, MediaDescription->y());
    Label2->move(left + 3, Label2->y());
    setFixedSize(TitlePanel->geometry().right() + 1 + 15, MediaDescription->geometry().bottom() + 1 + 45);
}

void TPropertyEditor::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ApplyLayout();
}

void TPropertyEditor::CentreImage() {
    // A smaller picture is centred at its own size, a larger one fills.
    // The sheet takes the page control's size; before the window was ever
    // shown only the page control knows it.
    const int sw = PageControl->width(), sh = PageControl->height();
    const int w = std::min(FImageWidth, sw), h = std::min(FImageHeight, sh);
    ImageBound->setGeometry((sw - w) / 2, (sh - h) / 2, w, h);
}

void TPropertyEditor::LoadDescription(const std::string& oid, int kind) {
    std::string text;
    if (!store_.ReadDescription(oid, kind, &text)) return;
    MediaDescription->setPlainText(QString::fromStdString(text));
    MediaDescription->document()->setModified(false);
}

bool TPropertyEditor::LoadImage(const QString& fileName, int mediaType) {
    QImage img;
    if (svc_.images == nullptr || svc_.images->Load(fileName, mediaType, &img) != IMG_OK) return false;
    ImageWindow->ImageType = mediaType;
    ImageWindow->Zoom = 1.0;
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
    return true;
}

bool TPropertyEditor::ShowFor(TDbFolder* folder) { return ShowObject(folder, nullptr); }
bool TPropertyEditor::ShowFor(const TDbMediaRef& media) { return ShowObject(nullptr, media); }

bool TPropertyEditor::ShowFor() {
    const bool ok = SaveChanges();
    if (!isVisible()) show();
    return ok;
}

bool TPropertyEditor::ShowObject(TDbFolder* folder, const TDbMediaRef& media) {
    try {
        if (!SaveChanges()) return false;
        if (folder != nullptr) {
            FMedia.reset();
            ImageMode = false;
            FFolder = folder;
            MediaTitleEdit->setText(QString::fromStdString(folder->Folder.Title));
            MediaTitleEdit->setModified(false);
            LoadDescription(folder->Folder.OID, 0);
        } else if (media) {
            FFolder = nullptr;
            FMedia = media;
            MediaTitleEdit->setText(QString::fromStdString(media->Media.Title));
            MediaTitleEdit->setModified(false);
            LoadDescription(media->Media.OID, 1);
            const int type = media->Media.MediaType;
            ImageMode = type >= 0 && type <= 10;
            if (ImageMode) {
                PageControl->setCurrentWidget(ImageSheet);
                if (!LoadImage(QString::fromStdString(media->Media.MediaPath), type)) {
                    ImageWindow->SetImage(QImage());
                    FImageWidth = FImageHeight = 0;
                }
                CentreImage();
            } else if (type == 99) {
                PageControl->setCurrentWidget(TextSheet);
                QFile f(QString::fromStdString(media->Media.MediaPath));
                MediaText->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
                MediaText->document()->setModified(false);
            } else if (type >= 100 && type <= 299) {
                PageControl->setCurrentWidget(AVSheet);
            } else {
                PageControl->setCurrentWidget(OleSheet);
            }
        }
        ApplyLayout();
        if (!isVisible()) {
            show();
            MediaTitleEdit->setFocus();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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
    if (!m) return true;
    const QString tmp = PropertyTempFile(store_, m->Media.OID);
    if (!tmp.isEmpty()) QFile::remove(tmp);
    bool ok = SavePropertyTexts(store_, m->Media.OID, 1, MediaTitleEdit, MediaDescription, &title);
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

void TPropertyEditor::MediaTitleEditExit() { SaveChanges(); }

void TPropertyEditor::FormDeactivate() {
    if ((PrintTag && PrintTag() == 1) || FStayOnTop) return;
    SaveChanges();
    hide();
}

void TPropertyEditor::hideEvent(QHideEvent* e) {
    FStayOnTop = false;
    QDialog::hideEvent(e);
}

void TPropertyEditor::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        try {
            FormDeactivate();
        } catch (const std::exception&) {
        }
    }
}

void TPropertyEditor::PopupMenuClick(int groupIndex) {
    if (!ImageMode) return;
    switch (groupIndex) {
        case 3: ImageWindow->SetZoom(1.0); break;
        case 6: ImageWindow->Flip(true); break;
        case 7: ImageWindow->Flip(false); break;
        case 8: ImageWindow->Rotate(180); break;
        case 9: ImageWindow->Rotate(270); break;
        case 10: ImageWindow->Rotate(90); break;
        case 11: ImageWindow->SetZoom(ImageWindow->Zoom + 0.1); break;
        case 12: ImageWindow->SetZoom(ImageWindow->Zoom - 0.1); break;
        default: break;
    }
}

void TPropertyEditor::UpDate1Click() {
    TDbMediaRef m = FMedia.lock();
    if (!m || !ImageMode) return;
    if (WriteBackImage(svc_, store_, ImageWindow, m->Media)) {
        LoadImage(QString::fromStdString(m->Media.MediaPath), ImageWindow->ImageType);
        if (NailChanged) NailChanged(m.get());
    }
}

bool TPropertyEditor::ExportText(QPlainTextEdit* target, const QString& fileName) {
    if (target != MediaDescription && target != MediaText) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = target->toPlainText().toUtf8();
    return f.write(bytes) == bytes.size();
}

}  // namespace tessarin
