/*
 * Joins a slide object's stored record to its body on screen, its selection handles and its media
 * player, and keeps the list that owns a slide's objects. ShowObject builds the body on the first
 * call and afterwards only moves and reshows it; CloseObject takes it down again. For play,
 * PrepareForPlay sets the bodies, EnterPlay opens the media, PlayTimePlayObject follows the play
 * position, and LeavePlay and RestoreAfterPlay return to editing. Media can start only after
 * EnterPlay, since PlayMedia needs the open flag that OpenMedia sets. Zoom, play position and play
 * mode are read from the shared authoring state.
 */
#include "authoring/model/cbdbobject.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "authoring/db/cbavi.h"
#include "authoring/db/cbbook.h"
#include "authoring/db/cbobject.h"
#include "authoring/model/cbpicture.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbzoom.h"
#include "plat/qt/imgcodec.h"
#include "plat/qt/mediaplayer.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kMsgMediaOpenFailed = 1019;
constexpr int kMsgRetrieveFailed = 5003;
constexpr int kLinkCursor = 53;  // "CrPoint"

// An empty path or a directory counts as no file.
bool FileExists(const std::string& path) { return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile(); }

std::string ReadTextFile(const std::string& path) {
    // A file that cannot be opened gives the same empty text as an empty file.
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}
}  // namespace

TDbObject::TDbObject(TAuthoringState& state, const TsObject& record) : TsObject(record), st_(state) {}

TDbObject::~TDbObject() {
    // The view goes before the player, so FreePlayer finds no view to detach here. CloseObject
    // works the other way round and detaches the player from a live view.
    handles_.reset();
    view_.reset();
    FreePlayer();
}

BodyRole TDbObject::PlayRole() const {
    // Buttons and memos have separate bodies for editing and for play; the other classes use the
    // design body in both modes.
    const ObjClass c = Class();
    return (c == ObjClass::Button || c == ObjClass::Memo) ? BodyRole::Play : BodyRole::Design;
}

BodyRect TDbObject::Bounds() const { return {Left, Top, Width, Height}; }

bool TDbObject::InWindow() const { return InTimeWindow(Bar_Left, Bar_Width, st_.PlayPosition); }

void TDbObject::HintMediaType(std::int32_t typeId, std::string& out) {
    switch (ObjClassOf(typeId)) {
        case ObjClass::Image: out = "<Image>"; break;
        case ObjClass::Text: out = "<Text>"; break;
        case ObjClass::Audio: out = "<Audio>"; break;
        case ObjClass::Video: out = "<Video>"; break;
        case ObjClass::Ole: out = "<Ole>"; break;
        case ObjClass::Label: out = "<Text>"; break;
        case ObjClass::Button: out = "<Button>"; break;
        case ObjClass::Memo: out = "<Memo>"; break;
        // The text is left as the caller passed it; ShowObject passes an empty string, so the hint
        // is then the title alone.
        case ObjClass::Other: break;
    }
}

void TDbObject::ApplyFont() {
    if (!view_) return;
    const ObjClass c = Class();
    // Only these three classes get a font size scaled to the zoom; the others pass 0.
    const bool text = c == ObjClass::Label || c == ObjClass::Button || c == ObjClass::Memo;
    Look.BaseFontSize = BaseFontSize;
    view_->ApplyLook(Look, text ? FontSizeAtZoom(ZoomFactor(st_.ZoomPercent), BaseFontSize) : 0);
}

void TDbObject::MakePlayer() {
    // A second call keeps the existing player. Without a factory, or when the factory returns
    // null, player_ stays null, and the media methods must cope with that.
    if (player_ != nullptr || !st_.newPlayer) return;
    player_ = st_.newPlayer(nullptr);
    if (player_ == nullptr) return;
    if (Class() == ObjClass::Video) {
        connect(player_, &tessarin::MediaPlayer::Finished, this, &TDbObject::VideoMediaPlayerNotify);
        // The back end may learn the clip's size only after Open returns.
        connect(player_, &tessarin::MediaPlayer::VideoSizeChanged, this, [this](QSize size) {
            VideoWidth = size.width();
            VideoHeight = size.height();
        });
    } else
        connect(player_, &tessarin::MediaPlayer::Finished, this, &TDbObject::AudioMediaPlayerNotify);
}

void TDbObject::FreePlayer() {
    if (player_ == nullptr) return;
    // The view must let go of the player before it is deleted, or it would keep a pointer to a
    // destroyed object.
    if (view_) view_->AttachVideo(nullptr);
    player_->Close();
    delete player_;
    player_ = nullptr;
    playerOpen_ = false;
}

void TDbObject::ShowObject(QObject* parent) {
    if (Deleted) return;
    if (Width_S == 0 && Height_S == 0) {
        // A row from before the full-scale columns: its pixels are the truth.
        Left_S = Left;
        Top_S = Top;
        Width_S = Width;
        Height_S = Height;
    }
    // The pixel fields are derived from the full-scale ones at the current zoom. A full-scale
    // value of 0 leaves its pixel field unchanged.
    const double f = ZoomFactor(st_.ZoomPercent);
    if (Left_S != 0) Left = ScaledToZoom(Left_S, f);
    if (Top_S != 0) Top = ScaledToZoom(Top_S, f);
    if (Width_S != 0) Width = ScaledToZoom(Width_S, f);
    if (Height_S != 0) Height = ScaledToZoom(Height_S, f);
    const ObjClass c = Class();
    const bool twoBodies = c == ObjClass::Button || c == ObjClass::Memo;

    // The body already exists, so only its place, font and visibility are refreshed. Media is not
    // loaded again and the properties are not parsed again.
    if (view_) {
        view_->SetBounds(BodyRole::Design, Bounds());
        if (twoBodies) view_->SetBounds(BodyRole::Play, Bounds());
        ApplyFont();
        // Outside its time window the design body is hidden. Inside it, the body is shown unless
        // play is running and the object has a play body to show instead.
        if (!InWindow())
            view_->SetVisible(BodyRole::Design, false);
        else if (!(twoBodies && st_.PlayMode))
            view_->SetVisible(BodyRole::Design, true);
        // The handles have to follow the body to its new bounds, for example after a zoom change.
        if (!st_.PlayMode && IsSelected && view_->IsVisible(BodyRole::Design)) AttachPosition();
        return;
    }
    if (st_.bodies == nullptr) return;
    if (c == ObjClass::Image || c == ObjClass::Audio || c == ObjClass::Video) {
        // The temporary copy replaces MediaPath only when the original is missing and the copy
        // exists; otherwise the path stays, even if it leads nowhere.
        if (!FileExists(MediaPath) && !TempMediaPath.empty() && FileExists(TempMediaPath)) MediaPath = TempMediaPath;
    }
    view_ = st_.bodies->Create(*this, c, parent);
    if (!view_) return;
    // The body stays hidden while it is filled; the last line of this method decides whether it is
    // shown.
    view_->SetVisible(BodyRole::Design, false);
    view_->SetBounds(BodyRole::Design, Bounds());
    std::string hint;
    HintMediaType(Obj_TypeId, hint);
    view_->SetHint(hint + Title);
    view_->SetPlayMenus(false);

    switch (c) {
        case ObjClass::Image: {
            QImage picture;
            if (st_.images != nullptr) LoadPicture(*st_.images, Obj_TypeId, QString::fromStdString(MediaPath), &picture);
            ImageWidth = picture.width();
            ImageHeight = picture.height();
            view_->SetPicture(picture);
            break;
        }
        case ObjClass::Video: {
            if (st_.avi != nullptr) {
                QImage frame;
                if (GrabAviFirstFrame(MediaPath, frame, *st_.avi)) view_->SetPicture(frame);
            }
            MakePlayer();
            // Every clip is opened once for its natural size, which the size
            // commands need; only a new object takes its bar from the length.
            // The player is stopped, not closed, so that a size that arrives
            // later still reaches VideoWidth and VideoHeight.
            if (player_ != nullptr && player_->Open(QString::fromStdString(MediaPath))) {
                const QSize size = player_->VideoSize();
                if (!size.isEmpty()) {
                    VideoWidth = size.width();
                    VideoHeight = size.height();
                }
                // The length of an object not yet stored sets its bar: a Duration of 12345 gives
                // 1234 after truncation, plus 1, so 1235. The added 1 keeps the bar from being
                // zero wide for a very short clip.
                if (OID == kMemoryOid)
                    Bar_Width = static_cast<std::int32_t>(std::trunc(player_->Duration() * 0.1)) + 1;
                player_->Stop();
            }
            break;
        }
        case ObjClass::Audio:
            MakePlayer();
            // Unlike a video, a stored sound is not opened here, because it has no size to learn
            // and its bar width is already in the record.
            if (player_ != nullptr && OID == kMemoryOid && player_->Open(QString::fromStdString(MediaPath))) {
                Bar_Width = static_cast<std::int32_t>(std::trunc(player_->Duration() * 0.1)) + 1;
                player_->Stop();
            }
            view_->SetPicture(st_.audioBitmap);
            break;
        case ObjClass::Label:
        case ObjClass::Button:
        case ObjClass::Memo:
            Look.FontName = st_.fontName;
            // Dividing by the zoom factor makes the base size the full-scale equivalent of 18 at
            // the current zoom: with a factor of 0.5 it is 36. For an object with stored
            // properties, ParseProperty replaces it below.
            BaseFontSize = static_cast<std::int32_t>(std::trunc(18 / f));
            view_->SetCaption(Caption);
            if (twoBodies) {
                view_->SetBounds(BodyRole::Play, Bounds());
                view_->SetVisible(BodyRole::Play, false);
            }
            if (c == ObjClass::Memo) {
                if (OID == kMemoryOid) {
                    view_->SetPlayText(Title);
                    view_->SetDesignText(Title);
                }
                if (!MediaPath.empty()) {
                    // The file's text replaces a title set just above, and both bodies get the
                    // same text.
                    view_->SetPlayText(ReadTextFile(MediaPath));
                    view_->SetDesignText(view_->PlayText());
                } else {
                    view_->SetDesignText("Memo");
                }
            }
            break;
        default:
            break;
    }
    // An object without stored properties gets them written from its current look, and the slide
    // is marked modified so that they count as a change to save. Otherwise the stored text decides
    // the look.
    if (Spec_Property.empty()) {
        ConcatProperty();
        st_.SlideModified = true;
    } else {
        ParseProperty();
    }
    ApplyFont();
    view_->SetVisible(BodyRole::Design, InWindow());
}

void TDbObject::ConcatProperty() {
    // BaseFontSize and Disabled exist both here and in Look. They are copied into Look before
    // writing and back out after parsing, so a change to one of these fields reaches the stored
    // text only through this method.
    Look.BaseFontSize = BaseFontSize;
    Look.Disabled = Disabled;
    Spec_Property = ::ConcatProperty(Obj_TypeId, Look);
}

void TDbObject::ParseProperty() {
    ::ParseProperty(Obj_TypeId, Spec_Property, Look);
    BaseFontSize = Look.BaseFontSize;
    Disabled = Look.Disabled;
    ApplyFont();
}

TObjectView* TDbObject::ActiveMedia() {
    if (!view_) return nullptr;
    // A video without a player counts as having no active body, so handles, restacking and
    // design-time visibility all pass it by.
    if (Class() == ObjClass::Video && player_ == nullptr) return nullptr;
    return view_.get();
}

void TDbObject::DesignTimePlayObject() {
    if (Deleted) return;
    TObjectView* body = ActiveMedia();
    if (body == nullptr) return;
    // On entry the body is shown before the handles, and on exit the handles are hidden before the
    // body, so handles are not left around a hidden body.
    if (InWindow()) {
        body->SetVisible(BodyRole::Design, true);
        if (IsSelected) ShowAttach();
    } else {
        if (IsSelected) HideAttach();
        body->SetVisible(BodyRole::Design, false);
    }
}

void TDbObject::Selected() {
    if (!IsSelected) {
        IsSelected = true;
        if (st_.handles != nullptr) handles_ = st_.handles->Create(*this);
    }
    // This runs for an object already selected too, so calling Selected again moves the handles to
    // the current bounds.
    AttachPosition();
}

void TDbObject::UnSelected() {
    if (!IsSelected) return;
    IsSelected = false;
    if (handles_) handles_->SetVisible(false);
    handles_.reset();
}

void TDbObject::AttachPosition() {
    TObjectView* body = ActiveMedia();
    // An object without a body (a text file, an OLE object) has nothing to
    // put handles around.
    if (body == nullptr || !handles_) return;
    handles_->Attach(Bounds());
    // Handles are placed even while the body is hidden but are shown only with it;
    // DesignTimePlayObject shows them once the position enters the bar.
    if (body->IsVisible(BodyRole::Design)) ShowAttach();
}

void TDbObject::ShowAttach() {
    if (handles_ && !handles_->IsVisible()) handles_->SetVisible(true);
}

void TDbObject::HideAttach() {
    if (handles_) handles_->SetVisible(false);
}

void TDbObject::BringToFront() {
    if (TObjectView* body = ActiveMedia()) body->Restack(true);
}

void TDbObject::SendToBack() {
    if (TObjectView* body = ActiveMedia()) body->Restack(false);
}

int CompareIndex(const TDbObject* a, const TDbObject* b) {
    // Comparing instead of subtracting keeps widely separated Index values from overflowing. Equal
    // values give 0.
    if (a->Index < b->Index) return -1;
    if (a->Index > b->Index) return 1;
    return 0;
}

void TDbObject::PlayTimePlayObject() {
    if (Deleted || !view_) return;
    // A disabled object is treated like one outside its bar, so it is neither shown nor started.
    const bool on = !Disabled && InWindow();
    switch (Class()) {
        case ObjClass::Image:
        case ObjClass::Label:
            view_->SetVisible(BodyRole::Design, on);
            break;
        case ObjClass::Button:
        case ObjClass::Memo:
            view_->SetVisible(BodyRole::Play, on);
            break;
        case ObjClass::Video:
            if (on) {
                if (PlayerTag == 0) {
                    // PlayerTag keeps repeated calls within the bar from restarting the clip. It
                    // is set before PlayMedia because a failed start goes through CloseMedia,
                    // which clears it again.
                    PlayerTag = 1;
                    view_->SetVisible(BodyRole::Design, true);
                    PlayMedia();
                }
            } else {
                view_->SetVisible(BodyRole::Design, false);
                if (PlayerTag == 1) {
                    CloseMedia();
                    PlayerTag = 0;
                }
            }
            break;
        case ObjClass::Audio:
            if (on) {
                if (PlayerTag == 0) {
                    PlayerTag = 1;
                    PlayMedia();
                }
            } else if (Bar_Left <= st_.PlayPosition && PlayerTag == 1) {
                // A sound is not stopped for positions before its bar.
                CloseMedia();
                PlayerTag = 0;
            }
            break;
        default:
            break;
    }
}

void TDbObject::OpenMedia() {
    // MediaReady 0 marks media that could not be used, so a failed open is not tried again here
    // and its message is not repeated.
    if (MediaReady == 0) return;
    if (player_ == nullptr) {
        MediaReady = 0;
        return;
    }
    if (player_->Open(QString::fromStdString(MediaPath))) {
        playerOpen_ = true;
        MediaReady = 1;
    } else {
        playerOpen_ = false;
        MediaReady = 0;
        ShowMessageId(st_.session ? st_.session->sink : nullptr, kMsgMediaOpenFailed);
    }
}

void TDbObject::PlayMedia() {
    if (MediaReady == 0 || player_ == nullptr) return;
    // An unopened player ends the attempt without a message. OpenMedia is the one place that sets
    // playerOpen_.
    if (!playerOpen_) {
        CloseMedia();
        MediaReady = 0;
        return;
    }
    // The video gets its surface on the view before playing starts.
    if (Class() == ObjClass::Video && view_) view_->AttachVideo(player_);
    player_->Seek(0);
    player_->Play();
    SavedPosition = 0;
    // Play returns no result here, so the state is checked afterwards; a player that did not start
    // is closed and marked unusable.
    if (player_->State() != tessarin::PlayState::Playing) {
        CloseMedia();
        MediaReady = 0;
    }
}

void TDbObject::CloseMedia() {
    // This stops the player but keeps the object for later use; closing and deleting it is left to
    // FreePlayer. The view is detached from a video even when nothing was open.
    PlayerTag = 0;
    if (player_ != nullptr && playerOpen_) {
        MediaReady = 1;
        player_->Stop();
        playerOpen_ = false;
    }
    if (Class() == ObjClass::Video && view_) view_->AttachVideo(nullptr);
}

void TDbObject::VideoMediaPlayerNotify() {
    if (Class() != ObjClass::Video) return;
    // During play the finished video stays attached to the view; while editing it is detached, so
    // the view is no longer tied to the player.
    if (!st_.PlayMode && view_) view_->AttachVideo(nullptr);
    PlayerTag = 0;
}

void TDbObject::AudioMediaPlayerNotify() {
    // If the player is already playing again when the notice arrives, the tag is kept, since it
    // belongs to the new run.
    if (player_ == nullptr || player_->State() != tessarin::PlayState::Playing) PlayerTag = 0;
}

void TDbObject::CloseObject() {
    if (Deleted) return;
    // Handles never stay around a body that is gone.
    HideAttach();
    // The player is freed while the view still exists, so that FreePlayer can detach it. The
    // record and the selected flag survive, and ShowObject can build a new body later.
    FreePlayer();
    if (view_) {
        view_->SetVisible(BodyRole::Design, false);
        view_->SetVisible(BodyRole::Play, false);
    }
    view_.reset();
}

std::string TDbObject::MemoText() const {
    // The text lives in the view, so it has to be read before CloseObject drops the body;
    // afterwards the result is empty.
    if (!view_) return {};
    return view_->PlayText();
}

void TDbObject::DeleteObjectOnScreen() {
    // The order matters: CloseObject returns at once when Deleted is set, which would leave the
    // body and player alive. The object itself stays in its list.
    CloseObject();
    Deleted = true;
}

void TDbObject::InvisibleObject() {
    if (Deleted) return;
    if (view_) {
        view_->SetVisible(BodyRole::Design, false);
        view_->SetVisible(BodyRole::Play, false);
    }
    if (player_ != nullptr) CloseMedia();
}

void TDbObject::VisibleObject() {
    if (Deleted) return;
    if (view_) {
        // Unlike the play and timeline methods, this ignores the time window and Disabled. Objects
        // with two bodies get both shown.
        view_->SetVisible(BodyRole::Design, true);
        if (PlayRole() == BodyRole::Play) view_->SetVisible(BodyRole::Play, true);
    }
    if (player_ != nullptr) CloseMedia();
}

void TDbObject::PrepareForPlay() {
    if (Deleted || !view_) return;
    const bool on = !Disabled && InWindow();
    switch (Class()) {
        case ObjClass::Button:
        case ObjClass::Memo:
            view_->SetVisible(BodyRole::Design, false);
            // Play starts with the text from the design body; RestoreAfterPlay copies it back, so
            // text changed during play is carried into editing.
            if (Class() == ObjClass::Memo) view_->SetPlayText(view_->DesignText());
            // Play runs at zoom 100: the full-scale geometry and font size.
            view_->SetBounds(BodyRole::Play, {static_cast<int>(std::trunc(Left_S)), static_cast<int>(std::trunc(Top_S)),
                                              static_cast<int>(std::trunc(Width_S)),
                                              static_cast<int>(std::trunc(Height_S))});
            Look.BaseFontSize = BaseFontSize;
            // The size passed to the body is at least 1, while BaseFontSize itself keeps its
            // value.
            view_->ApplyLook(Look, BaseFontSize < 1 ? 1 : BaseFontSize);
            view_->SetVisible(BodyRole::Play, on);
            break;
        case ObjClass::Image:
            view_->SetVisible(BodyRole::Design, on);
            break;
        case ObjClass::Audio:
            if (PlayerTag == 1) CloseMedia();
            view_->SetVisible(BodyRole::Design, false);
            break;
        case ObjClass::Video:
            if (PlayerTag == 1) CloseMedia();
            // Videos and labels are only hidden here when they should be off; PlayTimePlayObject
            // is what shows them.
            if (!on) view_->SetVisible(BodyRole::Design, false);
            break;
        case ObjClass::Label:
            if (!on) view_->SetVisible(BodyRole::Design, false);
            break;
        default:
            break;
    }
}

void TDbObject::EnterPlay(std::int32_t startOffset) {
    if (Deleted || !view_) return;
    view_->SetPlayMenus(true);
    // The linked slide's id alone decides the cursor; 0 means no link and the normal cursor.
    view_->SetPlayCursor(Obj_Link_SlideId != 0 ? kLinkCursor : 0);
    const ObjClass c = Class();
    if (c == ObjClass::Audio || c == ObjClass::Video) {
        if (c == ObjClass::Audio) view_->SetVisible(BodyRole::Design, false);
        OpenMedia();
        if (startOffset != 0 && SavedPosition != 0 && player_ != nullptr && playerOpen_) player_->Seek(SavedPosition);
    }
}

void TDbObject::LeavePlay() {
    if (Deleted || !view_) return;
    // Only the menus and the cursor are undone here; bodies and media are handled by
    // RestoreAfterPlay.
    view_->SetPlayMenus(false);
    view_->SetPlayCursor(0);
}

void TDbObject::RestoreAfterPlay() {
    if (Deleted || !view_) return;
    // Disabled is not consulted, so a disabled image or button is visible again for editing when
    // its bar covers the position.
    const bool in = InWindow();
    switch (Class()) {
        case ObjClass::Button:
            view_->SetVisible(BodyRole::Play, false);
            view_->SetVisible(BodyRole::Design, in);
            break;
        case ObjClass::Memo:
            view_->SetVisible(BodyRole::Play, false);
            view_->SetDesignText(view_->PlayText());
            view_->SetVisible(BodyRole::Design, in);
            break;
        case ObjClass::Image:
            view_->SetVisible(BodyRole::Design, in);
            break;
        case ObjClass::Audio:
        case ObjClass::Video:
            if (PlayerTag == 1) CloseMedia();
            view_->SetVisible(BodyRole::Design, in);
            break;
        default:
            break;
    }
}

// ---- the list ----

bool TDbObjectList::LoadObjects(std::int32_t /*cbId*/, std::int32_t slideId) {
    // Loaded objects are added to those already in the list, so a caller wanting a fresh list must
    // empty it first. If a row fails midway, the rows read before it are still added and the
    // result is false.
    if (st_.session == nullptr) return false;
    DbSession& s = *st_.session;
    std::vector<TsObject> records;
    std::vector<bool> noIndex;
    bool ok = true;
    {
        DbCall c(s);
        if (!DbOk(c.Open(ObjectsOfSlideStatement(slideId)))) {
            DbReport(s, kMsgRetrieveFailed, "Object_Table");
            return false;
        }
        for (;;) {
            DbRow row;
            const RETCODE rc = c.Fetch(&row);
            if (rc == kDbNoData) break;
            TsObject rec;
            bool indexEmpty = false;
            if (!DbOk(rc) || !ObjectFromRow(row, rec, &indexEmpty)) {
                DbReport(s, kMsgRetrieveFailed, "Object_Table");
                ok = false;
                break;
            }
            records.push_back(rec);
            noIndex.push_back(indexEmpty);
        }
    }
    // The index updates and title look-ups run after the cursor is closed,
    // so that no second statement runs inside the select.
    for (std::size_t i = 0; i < records.size(); ++i) {
        TsObject& rec = records[i];
        // A row without an index is placed above the highest seen so far and the new value is
        // stored: with a maximum of 3000 it gets 4000. A row that has an index, say 7500, raises
        // the maximum to 7500 instead.
        if (noIndex[i]) {
            st_.MaxObjectIndex += 1000;
            rec.Index = st_.MaxObjectIndex;
            UpdateObjectIndex(s, rec.OID, rec.Index);
        } else if (rec.Index > st_.MaxObjectIndex) {
            st_.MaxObjectIndex = rec.Index;
        }
        // An id of 0 means no link, so no query is made and the title stays empty.
        rec.LinkCBTitle = rec.Obj_Link_CBId != 0 ? GetClearBookTitle(s, rec.Obj_Link_CBId) : std::string();
        rec.LinkSlideTitle = rec.Obj_Link_SlideId != 0 ? GetSlideTitle(s, rec.Obj_Link_SlideId) : std::string();
        items_.push_back(std::make_unique<TDbObject>(st_, rec));
    }
    return ok;
}

TDbObject* TDbObjectList::NewObject(const TsObject& record) {
    if (st_.session == nullptr) return nullptr;
    TsObject rec = record;
    // The insert shows its own 5005 with the table's name; no second
    // message is added.
    if (!InsertObjectRow(*st_.session, rec)) return nullptr;
    items_.push_back(std::make_unique<TDbObject>(st_, rec));
    return items_.back().get();
}

TDbObject* TDbObjectList::Append(const TsObject& record) {
    TsObject rec = record;
    // The OID of the passed record is overwritten, which marks the object as not stored:
    // ShowObject then takes its bar from the media length, and DeleteObject skips the database.
    rec.OID = kMemoryOid;
    items_.push_back(std::make_unique<TDbObject>(st_, rec));
    return items_.back().get();
}

bool TDbObjectList::DeleteObject(TDbObject* object) {
    if (object == nullptr) return true;
    // The stored row goes first; if that fails, the object stays in the list and false is
    // returned. After a successful delete the caller's pointer is dead.
    if (object->OID != kMemoryOid) {
        if (st_.session == nullptr || !DeleteObjectRow(*st_.session, object->OID)) return false;
    }
    Remove(object);
    return true;
}

void TDbObjectList::Remove(TDbObject* object) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == object) {
            // Erasing destroys the object together with its handles, view and player. An object
            // that is not in the list changes nothing.
            items_.erase(it);
            return;
        }
}

void TDbObjectList::MoveToEnd(TDbObject* object) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == object) {
            // The others keep their order: moving b in a, b, c, d gives a, c, d, b.
            std::rotate(it, it + 1, items_.end());
            return;
        }
}

void TDbObjectList::MoveToStart(TDbObject* object) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == object) {
            // Here too the rest keep their order: moving c in a, b, c, d gives c, a, b, d.
            std::rotate(items_.begin(), it, it + 1);
            return;
        }
}

void TDbObjectList::FreeAll() {
    while (!items_.empty()) items_.pop_back();
}
