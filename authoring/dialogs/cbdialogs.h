// The modal dialogs through which ClearBooks and slides are created,
// opened and described. Each sizes itself when created (client width: one
// named control's right edge + 15, height: one named control's bottom edge
// + 45) and leaves its result in its controls for the command that opened
// it. Descriptions are plain text here: rich-edit fields are QTextEdits,
// "&Insert Text..." loads and "&Export..." writes plain text.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"

namespace tessarin {
class DialogService;
}
class QMenu;

// Fills field with the description of the row (kind 2 a ClearBook, 3 a
// slide) through the file in the private directory, which is removed
// after. A read that succeeds without a file empties the field; a failed
// read (reported by the routine) leaves it.
void LoadDescription(DbSession* session, const std::string& oid, int kind, QTextEdit* field);
// The sizing rule of the authoring dialogs.
void SizeByControls(QDialog* dialog, const QWidget* byWidth, const QWidget* byHeight);

class TNewClearBookForm : public QDialog {
    Q_OBJECT
public:
    explicit TNewClearBookForm(QWidget* parent = nullptr);
    QLineEdit* CBTitle;
    QLineEdit* CBAuthor;
    QTextEdit* CBDescription;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
public slots:
    void FormCreate();
    void OkBtnClick() { done(QDialog::Accepted); }
    void CancelBtnClick() { done(QDialog::Rejected); }
};

class TOpenClearBookDlg : public QDialog {
    Q_OBJECT
public:
    TOpenClearBookDlg(TAuthoringState& state, QWidget* parent = nullptr);
    QTreeWidget* CBTreeView;
    QLineEdit* Author;
    QTextEdit* Description;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QTimer* DelayTimer;
    // The ClearBook of the selected node (nullptr for none).
    TDbClearBook* SelectedClearBook() const;
    int DetailsFilled = 0;  // how often the details were filled
public slots:
    void FormCreate();
    void DelayTimerTimer();
    void CBTreeViewChange();
    void CBTreeViewDblClick() { done(QDialog::Accepted); }
    void OKBtnClick() { done(QDialog::Accepted); }

private:
    TAuthoringState& st_;
    QTreeWidgetItem* ShownNode = nullptr;
};

class TNewSlideDlg : public QDialog {
    Q_OBJECT
public:
    TNewSlideDlg(TAuthoringState& state, tessarin::DialogService* files, QWidget* parent = nullptr);
    QLineEdit* SlideTitle;
    QLineEdit* SlideAuthor;
    QTextEdit* SlideDescription;
    QComboBox* CBComboBox;
    QPushButton* OK;
    QPushButton* Cancel;
    QMenu* PopupMenu1;
    // The ClearBook of the combo box's item (nullptr for none).
    TDbClearBook* SelectedClearBook() const;
    static constexpr int kTextMax = 127;
    static constexpr const char* kFileFilter =
        "ALL Files (*.*)|*.*|TXT Files (*.txt)|*.txt|DOC Files (*.doc)|*.doc";
public slots:
    void FormCreate();
    void SlideTitleChange();
    void Undo1Click() { SlideDescription->undo(); }
    void Cut1Click() { SlideDescription->cut(); }
    void Copy1Click() { SlideDescription->copy(); }
    void Paste1Click() { SlideDescription->paste(); }
    void InsertTextClick();
    void Export1Click();
    void Clear1Click();
    void OKClick() { done(QDialog::Accepted); }
    void CancelClick() { done(QDialog::Rejected); }

private:
    TAuthoringState& st_;
    tessarin::DialogService* files_;
};

class TOpenSlideDlg : public QDialog {
    Q_OBJECT
public:
    TOpenSlideDlg(TAuthoringState& state, QWidget* parent = nullptr);
    QComboBox* CBComboBox;
    QTreeWidget* SlideTreeView;
    QLineEdit* SlideAuthor;
    QTextEdit* SlideDescription;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QTimer* DelayTimer;
    TDbClearBook* SelectedClearBook() const;
    TDbSlide* SelectedSlide() const;
    int DetailsFilled = 0;
public slots:
    void FormCreate();
    void CBComboBoxChange();
    void DelayTimerTimer();
    void SlideTreeViewChange();
    void SlideTreeViewDblClick();
    void OKBtnClick() { done(QDialog::Accepted); }

private:
    TAuthoringState& st_;
    QTreeWidgetItem* ShownNode = nullptr;
    int ClearBookIndex = -1;
};

class TCBPropertyForm : public QDialog {
    Q_OBJECT
public:
    TCBPropertyForm(TAuthoringState& state, QWidget* parent = nullptr);
    QLineEdit* TitleEdit;
    QLineEdit* AuthorEdit;
    QTextEdit* Description;
    QTreeWidget* SlideTreeView;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    // Fills the form from the ClearBook; show modally unless told not to
    // (tests fill without showing). The modal result, or 0 when not shown.
    int ShowProperty(TDbClearBook* book, bool modal = true);
public slots:
    void FormCreate();

private:
    TAuthoringState& st_;
};

class TSlidePropertyForm : public QDialog {
    Q_OBJECT
public:
    TSlidePropertyForm(TAuthoringState& state, QWidget* parent = nullptr);
    QLineEdit* TitleEdit;
    QLineEdit* AuthorEdit;
    QTextEdit* Description;
    QTreeWidget* ObjectTreeView;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    int ShowProperty(TDbSlide* slide, bool modal = true);
    // The picture of an object's node by its type code; -1 leaves the node
    // as it is.
    static int ObjectImageIndex(std::int32_t typeId);
    void SetObjectNodeImage(QTreeWidgetItem* node, std::int32_t typeId);
public slots:
    void FormCreate();

private:
    TAuthoringState& st_;
};

// The picture index a node shows (its data role), for the tree's images.
inline constexpr int kNodeImageRole = Qt::UserRole + 1;
