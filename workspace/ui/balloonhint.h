// The main window's hint window: the hints of its buttons and controls
// show in a window of their own after the pointer rested 300 ms, opening
// down and to the right of the pointer, in a bold blue 13-pixel "Times New
// Roman". It stands in for Qt's tool tips inside the window it watches;
// the status bar keeps showing the long hints as before.
#pragma once
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

namespace tessarin {

// Where a hint of size opens for the pointer at cursor: down-right of it,
// moved back inside screen where it would leave it.
QPoint BalloonHintPosition(QPoint cursor, QSize size, QRect screen);

class TBalloonHint : public QObject {
    Q_OBJECT
public:
    // Watches the widgets of window (its children and their children).
    explicit TBalloonHint(QWidget* window);
    ~TBalloonHint() override;
    static constexpr int kPauseMs = 300;
    // The hint window (hidden until a hint shows).
    QLabel* HintWindow() const { return label_; }
    QTimer* Pause() const { return pause_; }
    void HideHint();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowPending();
    QWidget* window_;
    QLabel* label_;
    QTimer* pause_;
    QPointer<QWidget> pendingWidget_;
    QString pendingText_;
    QPoint pendingPos_;
};

}  // namespace tessarin
