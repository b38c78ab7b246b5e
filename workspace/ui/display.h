// The display options dialog ("Display"): the size and the screen position
// at which the property window shows a medium, with a preview of the
// window on a small screen. It edits the caller's Options on OK only.
#pragma once

#include <QDialog>
#include <QSize>

#include "plat/qt/appservices.h"
#include "workspace/db/wsoptions.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessarin {

class TOptionDisplay : public QDialog {
    Q_OBJECT
public:
    // screen: the size the options are measured against (the primary
    // screen's in the program).
    TOptionDisplay(QWidget* owner, const AppServices& services, Options& options, QSize screen);

    // The size buttons by option code 0 (actual size) to 4 (custom).
    QRadioButton* SizeButton(int code) const { return sizeButtons_[code]; }
    QRadioButton* PositionButton(int code) const { return posButtons_[code]; }
    QLineEdit* WidthEdit() const { return width_; }
    QLineEdit* HeightEdit() const { return height_; }
    QLabel* Preview() const { return image_; }
    QFrame* PreviewPanel() const { return panel_; }
    int EditWidth() const { return editWidth_; }
    int EditHeight() const { return editHeight_; }

    void SizeOptionClick(int code);
    void PositionOptionClick();
    // Checks the edit on leaving it; false when the value was refused.
    bool WidthEditExit();
    bool HeightEditExit();
    void OKClick();
    void CancelClick();

    // The sample picture's size.
    static constexpr int kSampleWidth = 239;
    static constexpr int kSampleHeight = 230;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetPreview(int w, int h);
    bool EditExit(QLineEdit* edit, bool width);
    void Message(int id);

    const AppServices& services_;
    Options& options_;
    QSize screen_;
    QRadioButton* sizeButtons_[5] = {};
    QRadioButton* posButtons_[5] = {};
    QButtonGroup* sizeGroup_;
    QButtonGroup* posGroup_;
    QLineEdit* width_;
    QLineEdit* height_;
    QLabel* star_;
    QFrame* panel_;
    QLabel* image_;
    QPushButton* ok_;
    int editWidth_ = 0;
    int editHeight_ = 0;
    bool checking_ = false;
};

}  // namespace tessarin
