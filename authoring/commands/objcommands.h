// The authoring window's commands on the objects of the active slide: the
// "&Object" and "&Edit" menus (they act on the slide's selection), the six
// context menus of the object classes (they act on PopupObject, the object
// the right button was pressed on), and the window's keys. They insert,
// delete, stack, cut, copy, paste and select objects, link them to slides,
// size pictures and clips, set texts, fonts, colours, transparency and the
// disabled flag, preview sounds and clips and edit titles. Every change
// sets SlideModified; the tables follow when the slide is saved. The
// timeline and the slide explorer are reached through the model's views.
#pragma once
#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "authoring/author/slideback.h"
#include "authoring/commands/objclipboard.h"
#include "authoring/commands/objmenustate.h"

class QAction;
class QMenu;
class TAuthorMain;
class TDbObject;
class TDbSlide;
class TMediaPropertyForm;
class MessageSink;
namespace tessarin {
class DialogService;
}

class TObjectCommands : public QObject {
    Q_OBJECT
public:
    // Fills the window's ObjectMenu and EditMenu, makes the context menus
    // and watches the window's keys.
    TObjectCommands(TAuthorMain& window, tessarin::DialogService* dialogs);
    ~TObjectCommands() override;

    TObjectClipboard ObjectClipboard;
    // The object of the last right-button press (the mouse handlers'); the
    // opening of the "&Object" and "&Edit" menus clears it.
    TDbObject* PopupObject() const;
    void SetPopupObject(TDbObject* object);
    // Kept for the window's life (the slide explorer's property command
    // uses it too).
    TMediaPropertyForm* MediaPropertyForm;

    // An item of the menus by its name (nullptr for none).
    QAction* Item(const char* name) const;
    // The context menu of an object's class (nullptr for a class without).
    QMenu* MenuOf(const TDbObject* object) const;
    QMenu *VideoMenu, *AudioMenu, *ButtonMenu, *LabelMenu, *ImageMenu, *MemoMenu;
    // Opens the context menu of PopupObject's class at a screen position.
    void PopupAt(const QPoint& globalPos);

    // The rules' inputs taken from the slide.
    std::vector<SelectedObjectInfo> SelectionInfo() const;

signals:
    // An insert item pressed this tool of the object toolbar.
    void ToolPressed(TSlideBack::Tool tool);

public slots:
    void ObjectMenuClick();
    void EditMenuClick();
    void ObjectMenuPopup();
    void InsertMediaClick(TSlideBack::Tool tool);
    void DeleteObjectClick();
    void BringObjToFrontClick();
    void SendObjToBackClick();
    void ClearObjectClipboard() { ObjectClipboard.Clear(); }
    void CutClick();
    void CopyClick();
    void PasteClick();
    void SelectAllClick();
    void LinkToClick();
    void MainLinkToClick();
    // The sizes: the context menus on PopupObject, the "Modify" items on
    // the selected pictures and clips.
    void ImageActualSizeClick();
    void ImageFitBestClick();
    void ImageFitToWidthClick();
    void ImageFitToHeightClick();
    void VideoActualSizeClick() { ImageActualSizeClick(); }
    void VideoFitBestClick() { ImageFitBestClick(); }
    void VideoFitToWidthClick() { ImageFitToWidthClick(); }
    void VideoFitToHeightClick() { ImageFitToHeightClick(); }
    void ActualSizeClick();
    void FitBestClick();
    void FitToWidthClick();
    void FitToHeightClick();
    // Texts.
    void InsertTextClick();
    void ButtonCaptionClick();
    void CaptionClick();
    void LabelTextClick();
    void MemoInsertTextClick();
    void MemoTextClick();
    // Fonts and colours.
    void LabelFontClick();
    void ButtonFontClick();
    void MemoFontClick();
    void FontClick();
    void LabelColorClick();
    void MemoColorClick();
    void ColorClick();
    // Transparency and the disabled flag.
    void TransparentClick();
    void Transparent1Click();
    void ObjectDisableClick();
    void Disable1Click();
    // Preview of sounds and clips.
    void AudioPreviewClick() { PreviewObject(PopupObject()); }
    void VideoPreviewClick() { PreviewObject(PopupObject()); }
    void PreviewClick();
    void AudioStopClick() { StopObject(PopupObject()); }
    void VideoStopClick() { StopObject(PopupObject()); }
    void StopClick();
    void ObjectPropertyClick();

public:
    // The window's keys: Delete, and Ctrl with an arrow moves the selection
    // by one pixel. True when the key was taken.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Fit { Actual, Best, Width, Height };
    void BuildMenus();
    QAction* Add(QMenu* menu, const char* name, const char* caption, void (TObjectCommands::*slot)(),
                 bool checkable = false);
    TDbSlide* Slide() const;
    std::vector<TDbObject*> Selection() const;
    std::vector<TDbObject*> SortedSelection() const;
    bool SizeObject(TDbObject* o, Fit fit, bool context);
    void ApplyLink(TDbObject* o, bool none, TDbSlide* target);
    bool EditText(std::string& text, bool memo);
    bool ChooseFont(TDbObject* o, bool button);
    void ApplyLook(TDbObject* o);
    void RepaintLabel(TDbObject* o, bool skipDeleted = false);
    void PreviewObject(TDbObject* o);
    void StopObject(TDbObject* o);
    void Attach(TDbObject* o);
    int RunDialog(class QDialog& d);
    MessageSink* Sink() const;

    TAuthorMain& w_;
    TAuthoringState& st_;
    tessarin::DialogService* dialogs_;
};
