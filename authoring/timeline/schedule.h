// The timeline window "Timeline Table" (TfrmSchedule): one row per object
// of the slide open in the authoring window, with its bar over the time
// ruler; bars are selected, moved, stretched, typed in, aligned and
// deleted, and the scale and the row height zoom. It keeps the timeline's
// position: at design time the slider and the current-time box set it and
// the active slide shows what is on view then; in play mode the play timer
// advances it from the millisecond clock and the played slide starts and
// stops its objects by their times.
//
// The arithmetic is authoring/draw/timelinemath; this window applies it to
// its widgets. It is a top-level window that stays on top; closing it only
// hides it.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/draw/timelinemath.h"
#include "authoring/timeline/timeobjpanel.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;
class QToolButton;
class TDbObject;
class TDbSlide;
class TLrsBmp;
class TRuler;
struct TAuthoringState;
namespace tessarin {
class Clock;
}

class TfrmSchedule : public QWidget {
    Q_OBJECT
public:
    // clock: the play clock (a steady one of its own when null).
    TfrmSchedule(TAuthoringState& state, tessarin::Clock* clock, QWidget* parent = nullptr);
    ~TfrmSchedule() override;

    // Components.
    QFrame* Panel1;
    QToolButton *DeleteBtn, *HZoomOutBtn, *HZoomInBtn, *VZoomOutBtn, *VZoomInBtn;
    QLineEdit* CurrentTime;
    QFrame* EditPanel;
    QLineEdit *StartTime, *EndTime, *ObjectTimeLength, *MaxTimeEdit;
    QFrame* RulerPanel;
    TLrsBmp* TimeSlide;
    TRuler* Ruler1;
    QFrame* VerticalPanel;
    QScrollBar *HoriSBar, *VertSBar;
    QFrame* Panel5;
    QTimer *PlayTimer, *ScrollPageDownTimer, *ScrollPageUpTimer, *TimerScroll;
    int PlayTimerTag = 0;    // 1 while a tick is handled
    int TimerScrollTag = 0;  // 0 right, 1 left
    QMenu* ObjPopupMenu;
    QAction *SameStart, *SameEnd, *SameLength, *SameAll1, *ObjectsSeries1;

    // Fields.
    int RowHeight = 22;
    int BarHeight = 12;
    int BarTop = 5;
    int ScaleIndex = 1;
    TDbSlide* ShownSlide = nullptr;
    std::int32_t MaxTime = 0;
    int BarRight = 0;
    int TitleRight = 0;
    std::uint32_t StartTick = 0;
    std::uint32_t PauseTick = 0;
    bool SliderDragging = false;
    int SliderDownX = 0;
    // The row pop-up menu opens by itself (off while a slide plays).
    bool ObjPopupAuto = true;

    std::vector<TTimeObjPanel*> TimeObjList;  // top to bottom
    TTimeObjSelList TimeObjSel;

    // The slide explorer drops an object's node (the delete command).
    std::function<void(TDbObject*)> DeleteObjectNode;

    // The interface the authoring window, the objects and the player call.
    void SetInitValue();
    void NewTimeLineSlide(TDbSlide* slide);
    TTimeObjPanel* NewTimeObject(TDbObject* object);
    void DeleteDbTimeObject(TDbObject* object);
    void DeleteTimeObject(TTimeObjPanel* row);
    void ModifyTitle(TDbObject* object);
    void SetDisable(TDbObject* object, int flag);
    void ClearTimeObject();
    void SetTimeEditReadOnly(bool readOnly);
    void SetObjectPopupAuto(bool automatic) { ObjPopupAuto = automatic; }
    std::int32_t TimeToPixel(std::int32_t t) const;
    std::int32_t PixelToTime(std::int32_t x) const;
    void UpdateTimeRange();
    TTimeObjPanel* RowOf(const TDbObject* object) const;
    // The length, start and end boxes show the object's times.
    void ShowTimes(const TDbObject* object);
    void ClearTimeEdits();

    // Playback.
    void StartPlay();
    void StopPlay();
    void RestartPlay();
    void PausePlay();
    // The play timer stopped by PausePlay, not by the end.
    bool Paused() const { return paused_; }
    void SetTimeSlidePos(std::int32_t t);
    // Scroll code top, position 0.
    void ScrollToLeftEnd();

    // Handlers (public so that tests drive them as the mouse would).
    void PlayTimerTimer();
    void TimerScrollTimer();
    void ScrollPageDownTimerTimer();
    void ScrollPageUpTimerTimer();
    void TimeObjectMouseDown(TTimeObjPanel* row, Qt::MouseButton button, Qt::KeyboardModifiers mods, int x);
    void TimeObjectMouseMove(TTimeObjPanel* row, Qt::KeyboardModifiers mods, int x);
    void TimeObjectMouseUp(TTimeObjPanel* row, Qt::MouseButton button, int x);
    void TimePanelMouseDown(TTimeObjPanel* row, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void TimeSlideMouseDown(Qt::MouseButton button, int x);
    void TimeSlideMouseMove(int x);
    void TimeSlideMouseUp(Qt::MouseButton button);
    void StartTimeExit();
    void EndTimeExit();
    void CurrentTimeExit();
    void HZoomInBtnClick();
    void HZoomOutBtnClick();
    void VZoomInBtnClick();
    void VZoomOutBtnClick();
    void DeleteBtnClick();
    void SameStartClick() { Align(BarAlign::SameStart); }
    void SameEndClick() { Align(BarAlign::SameEnd); }
    void SameLengthClick() { Align(BarAlign::SameLength); }
    void SameAll1Click() { Align(BarAlign::SameAll); }
    void ObjectsSeries1Click() { Align(BarAlign::Series); }
    void HoriSBarScroll(ScrollCode code, int position);
    void VertSBarScroll(ScrollCode code, int position);
    void FormResize() { SetInitValue(); }
    // The origin of the rows' content (EditPanel's left).
    int ContentLeft() const;

signals:
    // Closing the window hid it: the main window unchecks its item.
    void Hidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Align(BarAlign how);
    // The bar and title of a row from its object's times.
    void PlaceBar(TTimeObjPanel* row);
    void PlaceIcon(TTimeObjPanel* row);
    // Every row from index on moves by dy (their icons follow).
    void ShiftRows(std::size_t from, int dy);
    void RemoveRow(TTimeObjPanel* row);
    void PlaceScrollBars();
    TimeScale Scale() const;
    int RulerBottom() const;
    int VisibleRight() const;
    // The typed start or end applied to every selected row.
    void TypedTime(QLineEdit* edit, bool start);
    // Runs f, keeping every exception inside the slot.
    template <class F>
    void Guard(F f);

    TAuthoringState& st_;
    tessarin::Clock* clock_;
    std::unique_ptr<tessarin::Clock> ownClock_;
    bool paused_ = false;
};
