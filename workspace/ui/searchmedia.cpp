// The "Search Media" dialog (see searchmedia.h).
#include "workspace/ui/searchmedia.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <exception>

#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/mediaquery.h"

namespace tessarin {

namespace {

// Callers may pass a null service; the message is then dropped without a trace.
void ShowCatalogue(MessageService* messages, int id) {
    if (messages != nullptr) messages->Notice(QString::fromStdString(GetMessageText(id)));
}

}  // namespace

TMedSearch* TMedSearch::Create(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context) {
    return new TMedSearch(owner, folders, context);
}

TMedSearch::TMedSearch(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context)
    : QDialog(owner), FFolders(folders), ctx_(context) {
    setWindowTitle(QStringLiteral("Search Media"));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("Text to find :"), this);
    Label1->setGeometry(10, 12, 90, 16);
    Keyword = new QLineEdit(this);
    Keyword->setGeometry(100, 10, 200, 21);
    Label3 = new QLabel(QStringLiteral("Media type :"), this);
    Label3->setGeometry(10, 42, 90, 16);
    MediaType = new QComboBox(this);
    // The order matters: Search() casts the chosen index straight to MediaClass. The trailing
    // blanks of "Image  " are carried into the title of the result folder, which takes
    // currentText() as it stands.
    MediaType->addItems({QStringLiteral("All Media"), QStringLiteral("Image  "), QStringLiteral("Audio"),
                         QStringLiteral("AVI"), QStringLiteral("Text")});
    MediaType->setGeometry(100, 40, 200, 21);
    Label2 = new QLabel(QStringLiteral("Folder :"), this);
    Label2->setGeometry(10, 72, 90, 16);
    TitleList = new QListWidget(this);
    TitleList->setSelectionMode(QAbstractItemView::MultiSelection);
    TitleList->setGeometry(100, 70, 200, 120);
    CaseSensitive = new QCheckBox(QStringLiteral("Case Sensitive"), this);
    CaseSensitive->setGeometry(100, 200, 200, 17);
    OK = new QPushButton(QStringLiteral("&OK"), this);
    OK->setDefault(true);
    OK->setGeometry(315, 10, 75, 25);
    Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Cancel->setGeometry(315, 45, 75, 25);
    connect(OK, &QPushButton::clicked, this, &TMedSearch::OKClick);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // QRect::right() and bottom() name the last pixel inside, hence the + 1. Cancel ends at 315 +
    // 75 = 390, which gives a width of 410; the check box ends at 200 + 17 = 217, which gives a
    // height of 257.
    setFixedSize(Cancel->geometry().right() + 1 + 20, CaseSensitive->geometry().bottom() + 1 + 40);

    // Item i stands for folder i of the list.
    for (int i = 0; i < FFolders.Count(); ++i) {
        // Constructing the item with TitleList as parent appends it, and the list then owns it.
        auto* item = new QListWidgetItem(QString::fromStdString(FFolders.At(i)->Folder.Title), TitleList);
        item->setSizeHint(QSize(0, 20));
    }
    if (TitleList->count() > 0) TitleList->item(0)->setSelected(true);
    MediaType->setCurrentIndex(0);
    Keyword->clear();
}

void TMedSearch::OKClick() {
    // No exception may leave a slot: a failure is a search that found nothing.
    try {
        Search();
    } catch (const std::exception&) {
        // Drops what an earlier search on this dialog may have left, so that TakeSearchResult()
        // sees null and reports 2004 instead of handing on old media.
        FResult.reset();
        accept();
    }
}

// Gathers the form into a MediaQueryChoice, runs it and wraps the media in a folder. It may throw;
// OKClick() is the place that catches.
void TMedSearch::Search() {
    MediaQueryChoice q;
    int selected = 0;
    // Rows and folders are paired by index, so both counts bound the loop in case the folder list
    // has shrunk since the dialog was built.
    for (int i = 0; i < TitleList->count() && i < FFolders.Count(); ++i) {
        if (!TitleList->item(i)->isSelected()) continue;
        ++selected;
        q.folderIds.push_back(FFolders.At(i)->Folder.FolderId);
    }
    // Leaves before accept() and before FResult is touched, so the dialog stays open for another
    // try.
    if (selected == 0) {
        ShowCatalogue(ctx_.services ? ctx_.services->messages : nullptr, 1021);
        return;
    }
    // With two folders, selecting both sets this, selecting one does not; the ids are filled in
    // either way.
    q.allFolders = selected == FFolders.Count();
    // A combo box without a current entry reports -1, which becomes 0, the "All Media" entry.
    q.mediaClass = static_cast<MediaClass>(std::max(0, MediaType->currentIndex()));
    q.keyword = Keyword->text().toStdString();
    q.caseSensitive = CaseSensitive->isChecked();

    // The keyword goes in unchanged, so an empty one leaves two blanks before "(Media Type)".
    const std::string title =
        "Search Result - (Text) : " + q.keyword + " (Media Type) : " + MediaType->currentText().toStdString();
    // Stays empty without a session; the folder made from it then has no media.
    std::vector<TsMedia> media;
    // A failing query has shown its message; the media fetched before it stay.
    if (ctx_.session != nullptr) FillSearchResult(*ctx_.session, BuildMediaSearchStatement(q), &media);
    if (ctx_.tables != nullptr)
        FResult = MakeSearchResultFolder(*ctx_.tables, title, media, ctx_.panels.width, ctx_.panels.height,
                                         ctx_.panels.border);
    accept();
}

bool TakeSearchResult(TMedSearch& dialog, MessageService* messages,
                      const std::function<void(std::unique_ptr<TDbFolder>)>& openFolderWindow) {
    // Takes the folder out of the dialog before looking at it, so FResult is null afterwards
    // whichever way this ends, and a second call reports 2004.
    std::unique_ptr<TDbFolder> result = std::move(dialog.FResult);
    if (!result || !result->MediaList || result->MediaList->Count() == 0) {
        ShowCatalogue(messages, 2004);
        return false;
    }
    if (openFolderWindow) openFolderWindow(std::move(result));
    return true;
}

void MediaSearchCommand(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context,
                        const std::function<void(std::unique_ptr<TDbFolder>)>& openFolderWindow) {
    // The dialog is freed on every return, even though it may have an owner widget; a result must
    // therefore be moved out of it before this function ends.
    std::unique_ptr<TMedSearch> dlg(TMedSearch::Create(owner, folders, context));
    // Cancel ends the command here, without the 2004 message that an empty search brings.
    if (dlg->exec() != QDialog::Accepted) return;
    TakeSearchResult(*dlg, context.services ? context.services->messages : nullptr, openFolderWindow);
}

}  // namespace tessarin
