/*
 * Keeps the tree of ClearBooks, slides and objects in step with the database rows and the
 * authoring views. Loading goes down the tree, and a cursor is closed before the next level is
 * read; deleting starts at the leaves, so a parent's row goes only once its children are gone. A
 * slide is edited in memory, then either stored row by row or reverted by reading its rows again;
 * an OID of kMemoryOid marks one that has no row yet. The lists own their items, while the shared
 * TAuthoringState holds plain pointers to the active ones.
 */
#include "authoring/model/cbdbslide.h"

#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <cmath>

#include "authoring/db/cbbook.h"
#include "authoring/db/cbobject.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbviews.h"
#include "authoring/model/cbzoom.h"
#include "plat/qt/imgcodec.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wstitle.h"

namespace {
constexpr int kMsgRetrieveFailed = 5003;
constexpr int kMsgCannotLoadWallpaper = 7004;
constexpr int kMsgSaveSlide = 8002;
constexpr int kKindSlide = 3;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A file inside the program's private temporary directory: the only place
// the model deletes files in.
bool InTempDir(const std::string& tempPath, const std::string& path) {
    // An empty temporary path matches nothing, and the directory itself does not count: the path
    // has to be longer than the prefix.
    if (tempPath.empty() || path.size() <= tempPath.size() || path.compare(0, tempPath.size(), tempPath) != 0)
        return false;
    // The search starts on the last character of the prefix, so a step up right behind its slash
    // is found too: with "/t/" the path "/t/../a" is refused and "/t/a.bmp" passes.
    return path.find("/..", tempPath.size() - 1) == std::string::npos;
}

void RemoveTempFile(const std::string& tempPath, const std::string& path) {
    if (InTempDir(tempPath, path)) QFile::remove(QString::fromStdString(path));
}

// The hourglass while rows are deleted (only where a GUI application runs).
class WaitCursor {
public:
    // The answer is kept in on_ because Qt stacks override cursors: each set needs exactly one
    // restore, also when DeleteClearBook's cursor is still up while DeleteSlide sets its own.
    WaitCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() {
        if (on_) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on_;
};

// The extension with its dot, ASCII letters in upper case: "/t/pic.bmp" gives ".BMP". A dot that
// belongs to a directory name, as in "/a.b/pic", does not count and gives an empty string.
std::string UpperExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    for (char& c : e)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return e;
}
}  // namespace

// ---- TDbSlide ----

TDbSlide::TDbSlide(TAuthoringState& state, const TsSlide& record) : TsSlide(record), ObjectList(state), st_(state) {}

// The state's plain pointers are cleared here, so every way of freeing a slide (Remove, FreeAll, a
// revert) leaves neither of them dangling.
TDbSlide::~TDbSlide() {
    if (st_.ActiveSlide == this) st_.ActiveSlide = nullptr;
    if (st_.PlaySlide == this) st_.PlaySlide = nullptr;
}

// Works on a hidden background and shows it again only after the colours, the picture and the
// objects are in place. Without views the picture is still loaded and the objects are still shown.
void TDbSlide::ShowSlide(QObject* back) {
    TAuthoringViews* v = st_.views;
    // An unknown colour name falls back to white; the mask keeps the low 24 bits.
    const std::uint32_t color = ColorFromName(Slide_BColor).value_or(kWhite) & 0xFFFFFF;
    if (v != nullptr) {
        v->SetBackVisible(false);
        v->SetBackColor(color);
        // Without a gradient both ends get the same colour, which draws as a plain surface;
        // otherwise the colour runs to white.
        v->SetGradientColors(color, Slide_Gradient == 0 ? color : kWhite);
        std::int32_t style = 0;
        DbTextToInt(Slide_BGroundX, &style);
        v->SetBackgroundStyle(style);
    }
    QImage bitmap;
    if (!BackgroundPath.empty()) {
        QImage picture;
        const double f = ZoomFactor(st_.ZoomPercent);
        const bool loaded = st_.images != nullptr &&
                            st_.images->Load(QString::fromStdString(BackgroundPath), 1, &picture) == 0 &&
                            !picture.isNull();
        // A picture that was not loaded has size 0 x 0, so computing this before the check does no
        // harm. A size that comes out as 0 at the zoom is treated as a failed load.
        const int w = ScaledToZoom(picture.width(), f), h = ScaledToZoom(picture.height(), f);
        if (loaded && w > 0 && h > 0) {
            bitmap = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        } else {
            ShowMessageId(st_.session ? st_.session->sink : nullptr, kMsgCannotLoadWallpaper);
            // With the path emptied, showing the slide again does not repeat the message.
            BackgroundPath.clear();
        }
    }
    // Set also when there is no picture: the null image replaces the one of the slide shown
    // before.
    if (v != nullptr) v->SetBackBitmap(bitmap);
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->ShowObject(back);
    if (v != nullptr) {
        v->NewTimeLineSlide(this);
        v->SetBackVisible(true);
        v->SetZoomBoxVisible(true);
    }
}

bool TDbSlide::CloseSlide(bool ask) {
    // A slide never stored is freed by its revert: nothing of it is used
    // after that.
    TAuthoringState& st = st_;
    // The time line and the selection let go of the objects first, since the revert below frees
    // them.
    if (st.views != nullptr) st.views->ClearTimeObject();
    SelList.ClearSelection();
    bool save = false;
    if (ask)
        save = ShowMessageId(st.session ? st.session->sink : nullptr, kMsgSaveSlide, {}, MessageButtons::YesNo) ==
               MessageAnswer::Yes;
    bool ok = true;
    if (save) {
        // Saving comes before closing, because SaveSlide takes a memo's text from its bodies. The
        // objects are closed even if the save fails, and the failure is passed on in the result.
        ok = SaveSlide();
        for (const auto& o : ObjectList.Items()) o->CloseObject();
    } else {
        for (const auto& o : ObjectList.Items()) o->CloseObject();
        // Reached on No and also when ask is false, so CloseSlide(false) drops unsaved changes
        // without a question and answers true.
        RevertSlide();
    }
    const std::string tempPath = st.TempPath();
    if (!tempPath.empty()) RemoveTempFile(tempPath, tempPath + "QvWpFile.bmp");
    if (st.views != nullptr) st.views->SetZoomBoxVisible(false);
    return ok;
}

bool TDbSlide::SaveSlide() {
    if (st_.session == nullptr) return false;
    DbSession& s = *st_.session;
    // A new slide needs its row first: the description, the update and the objects below all use
    // the ids it has after the insert.
    if (OID == kMemoryOid && !InsertSlideRow(s, *this)) return false;
    bool ok = true;
    if (!PendingDescription.empty()) {
        // The pending text is cleared only once stored, so a failed update is tried again at the
        // next save.
        if (UpdateDescription(s, OID, PendingDescription, kKindSlide))
            PendingDescription.clear();
        else
            ok = false;
    }
    // The call stands left of && so that it runs even after an earlier failure; the object rows
    // below follow the same pattern.
    ok = UpdateSlideRow(s, *this) && ok;
    const std::string memoFile = s.tempPath.empty() ? std::string() : s.tempPath + "CBMemo.txt";
    const auto& items = ObjectList.Items();
    // Runs from the end because items is the live list and Remove shortens it: taking out position
    // 1 of 3 shifts only position 2, which has been handled already.
    for (std::size_t k = items.size(); k-- > 0;) {
        TDbObject* o = items[k].get();
        o->CB_Id = CB_Id;
        o->Slide_Id = Slide_Id;
        const bool memo = o->Class() == ObjClass::Memo;
        if (memo && !o->Deleted && o->View() != nullptr && !memoFile.empty()) {
            // The text goes through a file; a memo whose bodies were never
            // made keeps its stored text.
            QFile::remove(QString::fromStdString(memoFile));
            // One file serves all memos in turn. It is written just before the same object's
            // insert or update below, so that order must stay, and it is removed once after the
            // loop.
            QFile f(QString::fromStdString(memoFile));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(QByteArray::fromStdString(o->MemoText()));
                f.close();
                o->MediaPath = memoFile;
            } else {
                ok = false;
            }
        }
        if (o->OID == kMemoryOid) {
            // Created and deleted between two saves: there is no row to delete, only the memory to
            // free.
            if (o->Deleted) {
                SelList.RemoveSelected(o);
                ObjectList.Remove(o);
            }
            else
                ok = InsertObjectRow(s, *o) && ok;
        } else if (o->Deleted) {
            if (DeleteObjectRow(s, o->OID)) {
                // The selection holds plain pointers, so the object leaves it before Remove frees
                // the object.
                SelList.RemoveSelected(o);
                ObjectList.Remove(o);
            } else
                ok = false;
        } else {
            ok = UpdateObjectRow(s, *o, memo) && ok;
        }
    }
    if (!memoFile.empty()) QFile::remove(QString::fromStdString(memoFile));
    return ok;
}

void TDbSlide::ReorderSelected(int mode) {
    if (SelList.Empty()) return;
    // Collected first, in list order, because moving objects while walking the list would upset
    // the walk.
    std::vector<TDbObject*> picked;
    for (const auto& o : ObjectList.Items())
        if (SelList.Contains(o.get())) picked.push_back(o.get());
    if (mode == 0) {
        for (TDbObject* o : picked) {
            // Reads the last Index before the move. With A 1000, B 2000, C 3000 and A and B
            // selected, A gets 4000 and B 5000, so the order becomes C, A, B.
            o->Index = ObjectList[ObjectList.Count() - 1]->Index + 1000;
            ObjectList.MoveToEnd(o);
        }
    } else {
        // Goes backwards so that the first picked ends up lowest. With the same three and B and C
        // selected, C gets 0 and B -1000, giving B, C, A; an Index may thus be negative.
        for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
            (*it)->Index = ObjectList[0]->Index - 1000;
            ObjectList.MoveToStart(*it);
        }
    }
}

void TDbSlide::RevertSlide() {
    // The selection first: its members are about to be freed.
    SelList.ClearSelection();
    for (const auto& o : ObjectList.Items()) o->CloseObject();
    ObjectList.FreeAll();
    // A stored slide is read again from its rows and keeps its place in memory; one never stored
    // has nothing to go back to and is removed from its list further down.
    if (OID != kMemoryOid) {
        if (!BackgroundPath.empty() && UpperExtension(BackgroundPath) != ".FOB") {
            // A picture chosen since the last save: the slide preference
            // dialog's converted copy, removed only from our own folder.
            RemoveTempFile(st_.TempPath(), BackgroundPath);
            BackgroundPath.clear();
        }
        PendingDescription.clear();
        if (st_.session != nullptr) {
            ReadSlideRow(*st_.session, Slide_Id, *this);
            ObjectList.LoadObjects(CB_Id, Slide_Id);
        }
        if (st_.views != nullptr) st_.views->RefreshSlideNode(this);
        return;
    }
    TDbSlideList* owner = nullptr;
    // The active ClearBook is tried first, then the others in the list, until one is found whose
    // slide list holds this slide.
    if (st_.ActiveClearBook != nullptr && st_.ActiveClearBook->SlideList->IndexOf(this) >= 0)
        owner = st_.ActiveClearBook->SlideList.get();
    for (std::size_t i = 0; owner == nullptr && i < st_.ClearBookList->Count(); ++i)
        if ((*st_.ClearBookList)[i]->SlideList->IndexOf(this) >= 0) owner = (*st_.ClearBookList)[i]->SlideList.get();
    // The node goes while the slide still exists, as the call is handed its pointer. After Remove
    // no member may be touched.
    if (st_.views != nullptr) st_.views->DeleteSlideNode(this);
    if (owner != nullptr) owner->Remove(this);  // frees this slide
}

void TDbSlide::DesignTimePlay() {
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->DesignTimePlayObject();
}

void TDbSlide::PlayTimePlay() {
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->PlayTimePlayObject();
}

void TDbSlide::PrepareObjectsForPlay() {
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->PrepareForPlay();
}

void TDbSlide::RestoreObjectsAfterPlay() {
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->RestoreAfterPlay();
}

void TDbSlide::EnterPlayMode() {
    // Switched before the objects are told, so code running inside EnterPlay already finds
    // PlayMode true. LeavePlayMode undoes the same steps in the same order.
    st_.PlayMode = true;
    if (st_.views != nullptr) st_.views->SetObjectPopupAuto(false);
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->EnterPlay(StartOffset);
    if (st_.views != nullptr) st_.views->SetTimeEditReadOnly(true);
}

void TDbSlide::LeavePlayMode() {
    st_.PlayMode = false;
    if (st_.views != nullptr) st_.views->SetObjectPopupAuto(true);
    for (const auto& o : ObjectList.Items())
        if (!o->Deleted) o->LeavePlay();
    if (st_.views != nullptr) st_.views->SetTimeEditReadOnly(false);
}

// ---- TDbSlideList ----

bool TDbSlideList::LoadSlides(std::int32_t cbId) {
    if (st_.session == nullptr) return false;
    DbSession& s = *st_.session;
    bool ok = true;
    // New slides are added behind those already present, and only they get their objects loaded
    // below. A second call without FreeAll would therefore add the same slides again.
    const std::size_t first = items_.size();
    {
        DbCall c(s);
        c.Open(kSelectSlidesOfClearBook);
        c.Params({DbParam::Int(cbId)});
        if (!DbOk(c.End())) {
            DbReport(s, kMsgRetrieveFailed, "Slide_Table");
            return false;
        }
        for (;;) {
            DbRow row;
            const RETCODE rc = c.Fetch(&row);
            if (rc == kDbNoData) break;
            TsSlide rec;
            if (!DbOk(rc) || !SlideFromRow(row, rec)) {
                DbReport(s, kMsgRetrieveFailed, "Slide_Table");
                ok = false;
                break;
            }
            items_.push_back(std::make_unique<TDbSlide>(st_, rec));
        }
    }
    // After a failed fetch the slides read so far stay in the list, without their objects.
    if (!ok) return false;
    for (std::size_t i = first; i < items_.size(); ++i) items_[i]->ObjectList.LoadObjects(cbId, items_[i]->Slide_Id);
    return true;
}

TDbSlide* TDbSlideList::NewSlide(TsSlide& record) {
    if (st_.session == nullptr) return nullptr;
    // The insert shows its own 5005 with the table's name.
    if (!InsertSlideRow(*st_.session, record)) return nullptr;
    // A description that could not be stored does not undo the insert: it stays pending in the
    // record, is copied into the new slide and goes out with its next SaveSlide.
    if (!record.PendingDescription.empty() &&
        UpdateDescription(*st_.session, record.OID, record.PendingDescription, kKindSlide))
        record.PendingDescription.clear();
    items_.push_back(std::make_unique<TDbSlide>(st_, record));
    return items_.back().get();
}

TDbSlide* TDbSlideList::Append(const TsSlide& record) {
    TsSlide rec = record;
    rec.OID = kMemoryOid;
    items_.push_back(std::make_unique<TDbSlide>(st_, rec));
    return items_.back().get();
}

bool TDbSlideList::DeleteSlide(TDbSlide* slide) {
    // IndexOf compares addresses only, so a pointer that is not in this list is turned away
    // without being read.
    if (slide == nullptr || IndexOf(slide) < 0) return false;
    WaitCursor wait;
    bool ok = true;
    const auto& objs = slide->ObjectList.Items();
    for (std::size_t k = objs.size(); k-- > 0;) {
        TDbObject* o = objs[k].get();
        if (slide == st_.ActiveSlide) o->CloseObject();
        // One failure does not stop the loop; the remaining objects are still deleted, but the
        // slide and its row are then kept.
        if (!slide->ObjectList.DeleteObject(o)) ok = false;
    }
    if (!ok) return false;
    if (slide->OID != kMemoryOid && (st_.session == nullptr || !DeleteSlideRow(*st_.session, slide->OID)))
        return false;
    Remove(slide);
    return true;
}

void TDbSlideList::Remove(TDbSlide* slide) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == slide) {
            // Taken out of the vector before it is freed, so the slide's destructor runs when the
            // list no longer contains it.
            std::unique_ptr<TDbSlide> gone = std::move(*it);
            items_.erase(it);
            return;
        }
}

void TDbSlideList::FreeAll() {
    while (!items_.empty()) items_.pop_back();
}

void TDbSlideList::ResetStartOffsets() {
    for (auto& s : items_) s->StartOffset = 0;
}

int TDbSlideList::IndexOf(const TDbSlide* slide) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == slide) return static_cast<int>(i);
    return -1;
}

// ---- TDbClearBookList ----

bool TDbClearBookList::LoadClearBooks() {
    if (st_.session == nullptr) return false;
    DbSession& s = *st_.session;
    bool ok = true;
    const std::size_t first = items_.size();
    {
        DbCall c(s);
        if (!DbOk(c.Open(kSelectClearBooks))) {
            DbReport(s, kMsgRetrieveFailed, "ClearBook_Table");
            return false;
        }
        for (;;) {
            DbRow row;
            const RETCODE rc = c.Fetch(&row);
            if (rc == kDbNoData) break;
            TsClearBook rec;
            if (!DbOk(rc) || !ClearBookFromRow(row, rec)) {
                DbReport(s, kMsgRetrieveFailed, "ClearBook_Table");
                ok = false;
                break;
            }
            items_.push_back(std::make_unique<TDbClearBook>(st_, rec));
        }
    }
    // The slides load after the cursor is closed; what was read stays.
    for (std::size_t i = first; i < items_.size(); ++i) items_[i]->SlideList->LoadSlides(items_[i]->CB_Id);
    return ok;
}

TDbClearBook* TDbClearBookList::NewClearBook(TsClearBook& record) {
    if (st_.session == nullptr || !InsertClearBookRow(*st_.session, record)) return nullptr;
    items_.push_back(std::make_unique<TDbClearBook>(st_, record));
    return items_.back().get();
}

TDbClearBook* TDbClearBookList::Append(const TsClearBook& record) {
    items_.push_back(std::make_unique<TDbClearBook>(st_, record));
    return items_.back().get();
}

bool TDbClearBookList::DeleteClearBook(TDbClearBook* book) {
    const int at = IndexOf(book);
    if (at < 0) return false;
    WaitCursor wait;
    bool ok = true;
    TDbSlideList& slides = *book->SlideList;
    // DeleteSlide takes each deleted slide out of this same list, hence the walk from the end.
    for (std::size_t k = slides.Count(); k-- > 0;)
        if (!slides.DeleteSlide(slides[k])) ok = false;
    if (!ok) return false;
    if (book->OID != kMemoryOid && (st_.session == nullptr || !DeleteClearBookRow(*st_.session, book->OID)))
        return false;
    // TDbClearBook has no destructor that clears this pointer, unlike TDbSlide, so it is done by
    // hand before the erase frees the book.
    if (st_.ActiveClearBook == book) st_.ActiveClearBook = nullptr;
    items_.erase(items_.begin() + at);
    return true;
}

void TDbClearBookList::FreeAll() {
    while (!items_.empty()) items_.pop_back();
}

void TDbClearBookList::ResetStartOffsets() {
    for (auto& b : items_) b->SlideList->ResetStartOffsets();
}

int TDbClearBookList::IndexOf(const TDbClearBook* book) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == book) return static_cast<int>(i);
    return -1;
}
