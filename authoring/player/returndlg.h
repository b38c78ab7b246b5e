// The return dialog "Return to Design Mode": when the player closes it
// asks which slide the authoring window continues with, the one play
// began on or the one playing now. Cancel keeps playing.
#pragma once
#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TReturnForm : public QDialog {
    Q_OBJECT
public:
    explicit TReturnForm(QWidget* parent = nullptr);

    QGroupBox* RadioGroup;
    QRadioButton* Original;  // item 0 "Originally played  slide"
    QRadioButton* Current;   // item 1 "Current slide"
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // 0 the originally played slide, 1 the current one.
    int ItemIndex() const;
    void SetItemIndex(int index);
};
