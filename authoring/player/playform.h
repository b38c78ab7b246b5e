// The player window: a borderless black window, shown maximised, into which
// the authoring window's slide background is moved while a slide plays.
// An object that links to another slide is clicked to play that slide; a
// slide left by a link resumes where it was left when a link leads back.
// Closing the player asks with the return dialog which slide the authoring
// window continues with, and puts the slide background back.
#pragma once
#include <QHash>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>

class QDialog;
class QMenu;
class TDbObject;
class TDbSlide;
class TfrmSchedule;
class TSlideBack;
struct TAuthoringState;

// What the player needs of the authoring window around it.
struct TPlayHost {
    TSlideBack* slideBack = nullptr;
    TfrmSchedule* schedule = nullptr;
    QSize screen{1024, 768};
    // The zoom the authoring window had when play began.
    int savedZoom = 100;
    // The play-mode pop-up menu, for the bodies and the background.
    QMenu* playMenu = nullptr;
    // The slide background back into the authoring window, laid out.
    std::function<void()> returnSlideBack;
    // The "Play Mode" item's check mark.
    std::function<void(bool)> setPlayModeChecked;
    // The slide background's drawing surface gets the play menu, or loses it.
    std::function<void(bool)> setPlayPopup;
    // Runs the return dialog: exec() in the program, answered by tests.
    std::function<int(QDialog&)> runDialog;
    // The main window's "Timeline Table" item carries its check mark.
    std::function<bool()> timelineChecked;
    // After the return: the explorers as their menu items say, the status.
    std::function<void()> afterReturn;
};

class TPlayForm : public QWidget {
    Q_OBJECT
public:
    // FormCreate: takes the slide background, plays the active slide.
    TPlayForm(TAuthoringState& state, TPlayHost host, QWidget* owner);
    ~TPlayForm() override;

    // A slide object clicked while playing: to the slide it links to.
    void FollowLink(TDbObject* object);
    // Stops the timeline, keeps the media positions, and closes (or, for
    // the authoring window's own slide, hides) the slide's objects.
    void LeaveSlide(TDbSlide* slide);
    // The first slide with that id in a ClearBook with that id; null when
    // there is none.
    TDbSlide* FindLinkSlide(std::int32_t cbId, std::int32_t slideId) const;
    // Message 8002: save the slide, or drop its changes; either way its
    // objects close.
    void KeepOrDiscardSlide(TDbSlide* slide);
    // The bodies of the played slide lead their clicks to FollowLink and
    // open the play menu.
    void WatchBodies();

    const TPlayHost& Host() const { return host_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // FormClose after the dialog said OK: item 0 or 1.
    void ReturnToDesign(int item);
    bool PlaysObject(const TDbObject* object) const;

    TAuthoringState& st_;
    TPlayHost host_;
    QHash<QObject*, TDbObject*> watched_;
    bool closing_ = false;
};
