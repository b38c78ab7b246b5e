// ClearBooks and slides in memory: TDbClearBookList holds every ClearBook
// of the database, each with its TDbSlideList; a TDbSlide holds its
// objects. Loading the whole tree, creating and deleting, showing a slide
// on the slide background, storing it with its objects, dropping unsaved
// changes, and the switch of its objects between design and play.
#pragma once
#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "authoring/db/cbrecords.h"
#include "authoring/model/cbdbobject.h"
#include "authoring/model/cbobjsel.h"

struct TAuthoringState;

class TDbSlide : public TsSlide {
public:
    TDbSlide(TAuthoringState& state, const TsSlide& record);
    ~TDbSlide();
    TDbSlide(const TDbSlide&) = delete;
    TDbSlide& operator=(const TDbSlide&) = delete;

    void ShowSlide(QObject* back);
    // Saves (Yes to message 8002) or drops the changes, and closes the
    // objects. Answers false when a save was asked and did not succeed.
    bool CloseSlide(bool ask);
    // Stores the slide and all its objects; true only when every routine
    // succeeded (the routines report what failed). When the slide's own
    // insert fails no object is stored.
    bool SaveSlide();
    void RevertSlide();
    void DesignTimePlay();
    void PlayTimePlay();
    void PrepareObjectsForPlay();
    void RestoreObjectsAfterPlay();
    void EnterPlayMode();
    void LeavePlayMode();
    // Restacks the selected objects in the object list, keeping their
    // order among themselves: mode 0 above every other object, 1 below;
    // each takes an Index 1000 beyond the list's end it goes to.
    void ReorderSelected(int mode);

    TDbObjectList ObjectList;
    TObjSelList SelList;
    std::int32_t StartOffset = 0;

private:
    TAuthoringState& st_;
};

class TDbSlideList {
public:
    explicit TDbSlideList(TAuthoringState& state) : st_(state) {}
    ~TDbSlideList() { FreeAll(); }
    TDbSlideList(const TDbSlideList&) = delete;
    TDbSlideList& operator=(const TDbSlideList&) = delete;

    bool LoadSlides(std::int32_t cbId);
    // Inserts the row (its routine reports a failure) and stores a pending
    // description; nothing on failure.
    TDbSlide* NewSlide(TsSlide& record);
    // A slide made in memory (OID "-1"), stored by its first SaveSlide.
    TDbSlide* Append(const TsSlide& record);
    // Deletes the slide's objects and row; false when a row delete failed,
    // and then what is still stored stays in memory.
    bool DeleteSlide(TDbSlide* slide);
    void Remove(TDbSlide* slide);  // removes and frees, no row touched
    void FreeAll();
    void ResetStartOffsets();

    std::size_t Count() const { return items_.size(); }
    TDbSlide* operator[](std::size_t i) const { return items_[i].get(); }
    int IndexOf(const TDbSlide* slide) const;

private:
    TAuthoringState& st_;
    std::vector<std::unique_ptr<TDbSlide>> items_;
};

class TDbClearBook : public TsClearBook {
public:
    TDbClearBook(TAuthoringState& state, const TsClearBook& record)
        : TsClearBook(record), SlideList(std::make_unique<TDbSlideList>(state)) {}
    std::unique_ptr<TDbSlideList> SlideList;
};

class TDbClearBookList {
public:
    explicit TDbClearBookList(TAuthoringState& state) : st_(state) {}
    ~TDbClearBookList() { FreeAll(); }
    TDbClearBookList(const TDbClearBookList&) = delete;
    TDbClearBookList& operator=(const TDbClearBookList&) = delete;

    bool LoadClearBooks();
    TDbClearBook* NewClearBook(TsClearBook& record);
    // A ClearBook as it stands, not inserted (a caller that has stored it
    // already, or a test's tree).
    TDbClearBook* Append(const TsClearBook& record);
    // Deletes every slide, then the row; false when a row delete failed,
    // and then the ClearBook stays with what is still stored.
    bool DeleteClearBook(TDbClearBook* book);
    void FreeAll();
    void ResetStartOffsets();

    std::size_t Count() const { return items_.size(); }
    TDbClearBook* operator[](std::size_t i) const { return items_[i].get(); }
    int IndexOf(const TDbClearBook* book) const;

private:
    TAuthoringState& st_;
    std::vector<std::unique_ptr<TDbClearBook>> items_;
};
