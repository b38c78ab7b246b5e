// One slide object in memory (TDbObject) and the objects of one slide
// (TDbObjectList): the row as a TsObject record, its bodies at the zoom,
// its display inside its time window at design and play time, and its
// media player. The object itself is never visible; its bodies are made by
// the authoring state's view factory on the slide background.
#pragma once
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/db/cbproperty.h"
#include "authoring/db/cbrecords.h"
#include "authoring/draw/bandrect.h"
#include "authoring/model/cbobjview.h"

namespace tessarin {
class MediaPlayer;
}
struct TAuthoringState;

class TDbObject : public QObject, public TsObject {
    Q_OBJECT
public:
    TDbObject(TAuthoringState& state, const TsObject& record);
    ~TDbObject() override;

    ObjClass Class() const { return ObjClassOf(Obj_TypeId); }
    void ShowObject(QObject* parent);
    // The design body, or nothing (a class without one; a video without a
    // player).
    TObjectView* ActiveMedia();
    // The hint prefix of the class; out unchanged for a code of no class.
    static void HintMediaType(std::int32_t typeId, std::string& out);
    void DesignTimePlayObject();
    void PlayTimePlayObject();
    void OpenMedia();
    void PlayMedia();
    void CloseMedia();
    void VideoMediaPlayerNotify();
    void AudioMediaPlayerNotify();
    void CloseObject();
    void DeleteObjectOnScreen();
    void InvisibleObject();
    void VisibleObject();
    // The property text from the bodies' settings, and back.
    void ConcatProperty();
    void ParseProperty();

    // The play bodies of buttons and memos around a play (slide's
    // PrepareObjectsForPlay / RestoreObjectsAfterPlay), and the menus.
    void PrepareForPlay();
    void RestoreAfterPlay();
    void EnterPlay(std::int32_t startOffset);
    void LeavePlay();

    // Design-time selection: the handles are made when the object is
    // selected and freed when it is unselected; AttachPosition places them
    // around the design body and shows them when the body is shown.
    void Selected();
    void UnSelected();
    void AttachPosition();
    void ShowAttach();
    void HideAttach();
    // The design body to the top (bottom) of the slide's objects on the
    // screen; the object list's order is the slide's (ReorderSelected).
    void BringToFront();
    void SendToBack();
    TObjectHandles* Handles() { return handles_.get(); }

    bool InWindow() const;
    TObjectView* View() { return view_.get(); }
    tessarin::MediaPlayer* Player() { return player_; }
    // The memo's text (the play body's, where the row's text lives).
    std::string MemoText() const;

    int MediaReady = 1;
    std::int32_t SavedPosition = 0;
    int PlayerTag = 0;  // the player's playing mark: 0 idle, 1 playing
    bool IsSelected = false;
    // A handle of this object was pressed.
    bool Sizing = false;
    // The band last drawn for this object, on the screen; all zero when
    // none.
    BandBox Band;
    // The offset of the current move.
    struct Delta {
        std::int32_t x = 0, y = 0;
        bool operator==(const Delta&) const = default;
    } MoveDelta;
    std::int32_t VideoWidth = 0;
    std::int32_t VideoHeight = 0;
    // The natural size of an image object's picture (0 x 0 when unread).
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::int32_t BaseFontSize = 18;
    std::string TempMediaPath;
    bool Disabled = false;
    TObjectLook Look;

private:
    BodyRole PlayRole() const;
    BodyRect Bounds() const;
    void MakePlayer();
    void FreePlayer();
    void ApplyFont();

    TAuthoringState& st_;
    std::unique_ptr<TObjectView> view_;
    std::unique_ptr<TObjectHandles> handles_;
    tessarin::MediaPlayer* player_ = nullptr;
    bool playerOpen_ = false;
};

// The stacking order of objects by Index: -1 when a's is smaller, 0 when
// equal, 1 when greater.
int CompareIndex(const TDbObject* a, const TDbObject* b);

class TDbObjectList {
public:
    explicit TDbObjectList(TAuthoringState& state) : st_(state) {}
    ~TDbObjectList() { FreeAll(); }
    TDbObjectList(const TDbObjectList&) = delete;
    TDbObjectList& operator=(const TDbObjectList&) = delete;

    bool LoadObjects(std::int32_t cbId, std::int32_t slideId);
    // Inserts the row first; nothing on failure (the insert reports it).
    TDbObject* NewObject(const TsObject& record);
    // An object made in memory (OID "-1"), stored at the next save.
    TDbObject* Append(const TsObject& record);
    // Deletes a stored object's row; false, and the object kept, when that
    // fails.
    bool DeleteObject(TDbObject* object);
    void Remove(TDbObject* object);  // removes and frees, no row touched
    // Moves an object of the list to its end (top of the stack) or start.
    void MoveToEnd(TDbObject* object);
    void MoveToStart(TDbObject* object);
    void FreeAll();

    std::size_t Count() const { return items_.size(); }
    TDbObject* operator[](std::size_t i) const { return items_[i].get(); }
    const std::vector<std::unique_ptr<TDbObject>>& Items() const { return items_; }

private:
    TAuthoringState& st_;
    std::vector<std::unique_ptr<TDbObject>> items_;
};
