// The modal dialogs that serve the objects of a slide: the one-line text
// editor of labels and buttons, the memo-text editor, the link dialog that
// points an object at a stored slide of any ClearBook, and the property
// dialog of an object. Like the ClearBook dialogs they size themselves when
// created and leave their result in their controls for the command that
// opened them.
#pragma once
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <vector>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"

class TInsertTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TInsertTextForm(QWidget* parent = nullptr);
    QLabel* Label1;
    QLineEdit* TextEdit;
    QPushButton* OkBtn;
    QPushButton* Cancelbtn;
    // The opener's text, all of it selected.
    void SetText(const QString& text);
public slots:
    void FormCreate();
};

class TMemoForm : public QDialog {
    Q_OBJECT
public:
    explicit TMemoForm(QWidget* parent = nullptr);
    QLabel* Label1;
    QPlainTextEdit* TextMemo;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
public slots:
    void FormCreate();
};

// The tree holds the ClearBooks with their stored slides (the slide
// explorer's tree without objects and without slides never saved). Node
// data (Qt::UserRole) is the TDbClearBook or TDbSlide; kLinkNodeLevelRole
// says which (1 ClearBook, 2 slide).
class TLinkForm : public QDialog {
    Q_OBJECT
public:
    // popupObject: the object whose context menu was opened, or nullptr
    // for the menu's command on the selection.
    TLinkForm(TAuthoringState& state, TDbObject* popupObject, std::vector<TDbObject*> selection,
              QWidget* parent = nullptr);
    QLabel* Label3;
    QTreeWidget* TreeView;
    QLineEdit* AuthorEdit;
    QTextEdit* Description;
    QLineEdit* LinkCBEdit;
    QLineEdit* LinkSlideEdit;
    QPushButton* ChangeLinkBtn;
    QPushButton* ClearLinkBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QTimer* DelayTimer;

    // The slide chosen as the new target (nullptr until one is chosen).
    TDbSlide* LinkNodeSlide() const;
    QTreeWidgetItem* LinkNode = nullptr;
    QTreeWidgetItem* ShownNode = nullptr;
    // The node of a slide, or nullptr.
    QTreeWidgetItem* SlideNode(std::int32_t slideId) const;
    static constexpr int kLinkNodeLevelRole = Qt::UserRole + 2;
public slots:
    void FormCreate();
    void TreeViewChanging(QTreeWidgetItem* node);
    void DelayTimerTimer();
    void ChangeLinkBtnClick();
    void ClearLinkBtnClick();
    void TreeViewDblClick() { ChangeLinkBtnClick(); }

private:
    TAuthoringState& st_;
    TDbObject* popup_;
    std::vector<TDbObject*> selection_;
};

class TMediaPropertyForm : public QDialog {
    Q_OBJECT
public:
    explicit TMediaPropertyForm(QWidget* parent = nullptr);
    QLabel* Image;
    QLineEdit* MediaTypeEdit;
    QLineEdit* TitleEdit;
    QLineEdit* CBLinkEdit;
    QLineEdit* SlideLinkEdit;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    // Fills the dialog from the object and shows it modally unless told
    // not to (the opener may run it its own way). The modal result, or 0.
    int ShowProperty(const TDbObject* object, bool modal = true);
    void ShowTypeImage(std::int32_t typeId);
    // The picture of a type code: null for the types without one (99, 300
    // and codes of no class).
    static QImage TypeImage(std::int32_t typeId);
public slots:
    void FormCreate();
};
