/*
 * Lays out two radio buttons and an OK and Cancel pair at fixed positions; the caller reads the
 * choice with ItemIndex once the dialog is accepted.
 */
#include "authoring/player/returndlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TReturnForm::TReturnForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Return to Design Mode");
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    QFont f("Times New Roman");
    f.setPixelSize(14);
    setFont(f);
    RadioGroup = new QGroupBox("Select a slide to return to", this);
    Original = new QRadioButton("Originally played  slide", RadioGroup);
    Current = new QRadioButton("Current slide", RadioGroup);
    auto* items = new QVBoxLayout(RadioGroup);
    items->addWidget(Original);
    items->addWidget(Current);
    // One button is checked from the start and the two exclude each other, so ItemIndex has an
    // answer even if the user touches neither.
    Original->setChecked(true);
    RadioGroup->setGeometry(15, 10, 260, 90);
    OkBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    OkBtn->setGeometry(40, 115, 90, 28);
    CancelBtn->setGeometry(160, 115, 90, 28);
    // Enter pressed on a radio button therefore counts as Cancel.
    CancelBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // FormCreate: the dialog fits its group and buttons.
    setFixedSize(RadioGroup->x() + RadioGroup->width() + 15, OkBtn->y() + OkBtn->height() + 40);
}

int TReturnForm::ItemIndex() const { return Current->isChecked() ? 1 : 0; }

// Any index other than 1 selects the original slide.
void TReturnForm::SetItemIndex(int index) { (index == 1 ? Current : Original)->setChecked(true); }
