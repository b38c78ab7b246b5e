/*
 * Builds the menus that act on the objects of the active slide and carries out what is chosen
 * there. The Modify submenu works on the slide's selection, a context menu on the single popup
 * object kept by TObjectEdit. Opening the Object or Edit menu clears that popup object. Item
 * states are worked out just before a menu shows, from plain values and by action name. Handlers
 * change the object's fields, pass the change to its view and to st_.views where these exist, and
 * set SlideModified. Key presses reach the same objects through an event filter on the window.
 */
#include "authoring/commands/objcommands.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "authoring/author/authormain.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/model/cbcolortext.h"
#include "authoring/db/cbbook.h"
#include "authoring/dialogs/objdialogs.h"
#include "authoring/edit/objedit.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbviews.h"
#include "authoring/model/cbzoom.h"
#include "plat/qt/dlgservice.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kMsgNoActiveSlide = 7001;
constexpr int kMsgRemoveObjects = 8004;
constexpr int kPasteStep = 15;
// The PlayerTag of an object whose medium was opened by PreviewObject. A tag of 0 lets a preview
// start, and StopObject closes a medium only under this value.
constexpr int kPreviewTag = 2;
// Serves both as the title stored for an object without a link and as the text by which the link
// handlers recognise that choice in the dialog, so the two uses must stay equal.
const char* const kNone = "None";

// The classes that FontClick gives a font; pictures, sounds and videos in a selection are passed
// over.
bool IsText(const TDbObject* o) {
    const ObjClass c = o->Class();
    return c == ObjClass::Label || c == ObjClass::Button || c == ObjClass::Memo;
}

// Makes the font that the font dialog opens with. An empty FontName leaves Qt's default family.
// QFont takes no point size below 1, so a baseSize of 0 becomes 1, while 12 stays 12.
QFont FontOfLook(const TObjectLook& look, std::int32_t baseSize) {
    QFont f;
    if (!look.FontName.empty()) f.setFamily(QString::fromStdString(look.FontName));
    f.setPointSize(baseSize < 1 ? 1 : baseSize);
    f.setBold(look.FontStyle[TObjectLook::Bold]);
    f.setItalic(look.FontStyle[TObjectLook::Italic]);
    f.setUnderline(look.FontStyle[TObjectLook::Underline]);
    f.setStrikeOut(look.FontStyle[TObjectLook::StrikeOut]);
    return f;
}

// The chosen font into the look; the size at zoom 100 is the chosen size.
void TakeFont(TDbObject* o, const QFont& font, std::int32_t color) {
    o->Look.FontName = font.family().toStdString();
    // pointSize is -1 for a font whose size was set in pixels; the object then keeps its former
    // BaseFontSize.
    if (font.pointSize() > 0) o->BaseFontSize = font.pointSize();
    o->Look.FontStyle[TObjectLook::Bold] = font.bold();
    o->Look.FontStyle[TObjectLook::Italic] = font.italic();
    o->Look.FontStyle[TObjectLook::Underline] = font.underline();
    o->Look.FontStyle[TObjectLook::StrikeOut] = font.strikeOut();
    o->Look.FontColor = color;
}

// The widget that stands for the object while the slide is edited. The cast gives null for an
// object without a view as well as for a view of another type, so callers test the result.
QWidget* DesignBody(TDbObject* o) {
    auto* v = dynamic_cast<TWidgetObjectView*>(o->View());
    return v != nullptr ? v->Body(BodyRole::Design) : nullptr;
}
}  // namespace

TObjectCommands::TObjectCommands(TAuthorMain& window, tessarin::DialogService* dialogs)
    : QObject(&window), ObjectClipboard(window.State()), w_(window), st_(window.State()), dialogs_(dialogs) {
    // Created once and used again by each ObjectPropertyClick, unlike the link and text dialogs,
    // which live for one call. The window is its parent and deletes it.
    MediaPropertyForm = new TMediaPropertyForm(&window);
    BuildMenus();
    // A key press that no child widget accepts travels up to the window; the filter sees it there
    // first and hands it to FormKeyDown.
    window.installEventFilter(this);
    // A right-button press on a body opens the menu of its class.
    if (window.Edit != nullptr)
        connect(window.Edit, &TObjectEdit::PopupRequested, this, [this](TDbObject*, QPoint at) {
            // Qt does not support exceptions that leave a slot, so whatever is thrown inside has
            // to end here.
            try {
                PopupAt(at);
            } catch (...) {
            }
        });
}

TObjectCommands::~TObjectCommands() = default;

TDbObject* TObjectCommands::PopupObject() const { return w_.Edit != nullptr ? w_.Edit->PopupObject.data() : nullptr; }

// Setting null ends the work on a single object: the context handlers read PopupObject and return
// when it is null. A window without Edit has no place to keep the object, and PopupObject then
// gives null too.
void TObjectCommands::SetPopupObject(TDbObject* object) {
    if (w_.Edit != nullptr) w_.Edit->PopupObject = object;
}

MessageSink* TObjectCommands::Sink() const { return st_.session != nullptr ? st_.session->sink : nullptr; }

// Returns the dialog's result code, to be compared with QDialog::Accepted. A RunDialog function
// set in the window takes the place of exec, so a dialog built in this class has to be run through
// here to come under it.
int TObjectCommands::RunDialog(QDialog& d) { return w_.RunDialog ? w_.RunDialog(d) : d.exec(); }

TDbSlide* TObjectCommands::Slide() const { return st_.ActiveSlide; }

// Gives a copy of the list, so a caller can loop over it while RemoveSelected or ClearSelection
// changes the slide's own. The objects are not owned by the result. Without an active slide it is
// empty.
std::vector<TDbObject*> TObjectCommands::Selection() const {
    if (st_.ActiveSlide == nullptr) return {};
    return st_.ActiveSlide->SelList.items;
}

// The selection from the bottom of the stack to the top: objects with Index 3000, 1000 and 2000
// come back as 1000, 2000, 3000. The sort is stable, so objects of equal Index keep their order in
// SelList. Copying and restacking depend on this order.
std::vector<TDbObject*> TObjectCommands::SortedSelection() const {
    std::vector<TDbObject*> s = Selection();
    std::stable_sort(s.begin(), s.end(), [](const TDbObject* a, const TDbObject* b) { return a->Index < b->Index; });
    return s;
}

// Reduces each selected object to the three values that ObjectMenuStates works with, so that the
// rules for the menu need no object or widget.
std::vector<SelectedObjectInfo> TObjectCommands::SelectionInfo() const {
    std::vector<SelectedObjectInfo> out;
    for (const TDbObject* o : Selection()) out.push_back({o->Obj_TypeId, o->Look.Transparent, o->Disabled});
    return out;
}

void TObjectCommands::Attach(TDbObject* o) { o->AttachPosition(); }

// ---- menus ----

QAction* TObjectCommands::Add(QMenu* menu, const char* name, const char* caption, void (TObjectCommands::*slot)(),
                              bool checkable) {
    // The object name is the key by which Item finds the action, so it has to match the name used
    // in the menu state tables.
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    // Qt has already flipped a checkable action when triggered arrives. The flip is undone here
    // and the handler makes it again itself: an unchecked item is checked by Qt, unchecked here
    // and checked by the handler. Without the undoing, a handler that toggles the item would
    // cancel the user's click.
    connect(a, &QAction::triggered, this, [this, a, slot, checkable](bool checked) {
        try {
            // The handlers set their own check marks.
            if (checkable) a->setChecked(!checked);
            (this->*slot)();
        } catch (...) {
            // A command that failed leaves the slide as it stands.
        }
    });
    return a;
}

// Adds to the window's Object and Edit menus and creates the six context menus that MenuOf chooses
// from. It runs once, from the constructor; a second run would add every entry again.
void TObjectCommands::BuildMenus() {
    QMenu* om = w_.ObjectMenu;
    QMenu* insert = om->addMenu("&Insert");
    insert->setObjectName("InsertObject");
    // The submenu's own action gets the name as well, because Item looks for a QAction and would
    // not find the QMenu.
    insert->menuAction()->setObjectName("InsertObject");
    struct Tool {
        const char* name;
        const char* caption;
        TSlideBack::Tool tool;
    };
    for (const Tool& t : {Tool{"Audio", "&Audio", TSlideBack::Tool::Audio}, Tool{"Video", "&Video", TSlideBack::Tool::Video},
                          Tool{"Button", "&Button", TSlideBack::Tool::Button}, Tool{"Text", "&Text", TSlideBack::Tool::Text},
                          Tool{"Image", "&Image", TSlideBack::Tool::Image}, Tool{"Memo", "&Memo", TSlideBack::Tool::Memo}}) {
        QAction* a = insert->addAction(t.caption);
        a->setObjectName(t.name);
        // Held by value: the lambda runs on a later click, when the loop variable and its table no
        // longer exist.
        const TSlideBack::Tool tool = t.tool;
        connect(a, &QAction::triggered, this, [this, tool] {
            try {
                InsertMediaClick(tool);
            } catch (...) {
            }
        });
    }
    Add(om, "DeleteObject", "&Delete", &TObjectCommands::DeleteObjectClick);
    om->addSeparator();
    Add(om, "ObjectProperty", "Property", &TObjectCommands::ObjectPropertyClick);
    QMenu* attr = om->addMenu("Modify");
    attr->setObjectName("Attribute");
    attr->menuAction()->setObjectName("Attribute");
    Add(attr, "LinkTo", "LinkTo", &TObjectCommands::MainLinkToClick);
    Add(attr, "ActualSize", "Actual Size", &TObjectCommands::ActualSizeClick);
    Add(attr, "FitBest", "Fit Best", &TObjectCommands::FitBestClick);
    Add(attr, "FitToWidth", "Fit To Width", &TObjectCommands::FitToWidthClick);
    Add(attr, "FitToHeight", "Fit To Height", &TObjectCommands::FitToHeightClick);
    Add(attr, "Caption", "&Caption...", &TObjectCommands::CaptionClick);
    Add(attr, "Font", "&Font...", &TObjectCommands::FontClick);
    Add(attr, "Color", "C&olor...", &TObjectCommands::ColorClick);
    Add(attr, "LabelText", "Insert Label Text...", &TObjectCommands::LabelTextClick);
    Add(attr, "MemoText", "Insert Memo Text...", &TObjectCommands::MemoTextClick);
    Add(attr, "Transparent1", "Transparent", &TObjectCommands::Transparent1Click, true);
    Add(attr, "Preview", "Preview", &TObjectCommands::PreviewClick);
    Add(attr, "Stop", "Stop", &TObjectCommands::StopClick);
    Add(attr, "Disable1", "Disable", &TObjectCommands::Disable1Click, true);
    om->addSeparator();
    Add(om, "BringObjToFront", "&BringTo Front", &TObjectCommands::BringObjToFrontClick);
    Add(om, "SendObjToBack", "&Send To Back", &TObjectCommands::SendObjToBackClick);
    connect(om, &QMenu::aboutToShow, this, &TObjectCommands::ObjectMenuClick);

    QMenu* em = w_.EditMenu;
    struct Edit {
        const char* name;
        const char* caption;
        QKeySequence key;
        void (TObjectCommands::*slot)();
    };
    for (const Edit& e : {Edit{"Cut", "C&ut", QKeySequence(Qt::CTRL | Qt::Key_X), &TObjectCommands::CutClick},
                          Edit{"Copy", "C&opy", QKeySequence(Qt::CTRL | Qt::Key_C), &TObjectCommands::CopyClick},
                          Edit{"Paste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), &TObjectCommands::PasteClick},
                          Edit{"SelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A),
                               &TObjectCommands::SelectAllClick}}) {
        QAction* a = Add(em, e.name, e.caption, e.slot);
        a->setShortcut(e.key);
        // Only while the authoring window has the focus: the folder windows
        // have their own cut, copy and paste.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // This shortcut context looks at the focus of the widgets an action was added to. The menu
        // alone is a separate popup without focus while closed, so the action is added to the
        // window too and its keys work from there.
        w_.addAction(a);
    }
    connect(em, &QMenu::aboutToShow, this, &TObjectCommands::EditMenuClick);

    // Makes an empty context menu owned by the window. Each one gets ObjectMenuPopup as its
    // aboutToShow handler, so the check marks are set from the popup object before the menu is
    // seen.
    auto menu = [this](const char* name) {
        auto* m = new QMenu(&w_);
        m->setObjectName(name);
        connect(m, &QMenu::aboutToShow, this, &TObjectCommands::ObjectMenuPopup);
        return m;
    };
    VideoMenu = menu("VideoMenu");
    Add(VideoMenu, "VideoLinkTo", "&Link To...", &TObjectCommands::LinkToClick);
    Add(VideoMenu, "VideoPreview", "&Preview", &TObjectCommands::VideoPreviewClick);
    Add(VideoMenu, "VideoStop", "&Stop", &TObjectCommands::VideoStopClick);
    Add(VideoMenu, "VideoActualSize", "&Actual Size", &TObjectCommands::VideoActualSizeClick);
    Add(VideoMenu, "VideoFitBest", "Fit &Best", &TObjectCommands::VideoFitBestClick);
    Add(VideoMenu, "VideoFitToWidth", "Fit To &Width", &TObjectCommands::VideoFitToWidthClick);
    Add(VideoMenu, "VideoFitToHeight", "Fit To &Height", &TObjectCommands::VideoFitToHeightClick);
    VideoMenu->addSeparator();
    // ObjectDisableClick serves all six context menus and finds this item by the ending of its
    // name, so no other item of the same menu may have a name ending in Disable.
    Add(VideoMenu, "VideoDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);

    AudioMenu = menu("AudioMenu");
    // Created but hidden. ObjectMenuPopup changes check marks only, not visibility, so the context
    // menu of a sound offers no link.
    Add(AudioMenu, "AudioLinkTo", "&Link To...", &TObjectCommands::LinkToClick)->setVisible(false);
    Add(AudioMenu, "AudioPreview", "&Preview", &TObjectCommands::AudioPreviewClick);
    Add(AudioMenu, "AudioStop", "&Stop", &TObjectCommands::AudioStopClick);
    AudioMenu->addSeparator();
    Add(AudioMenu, "AudioDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);

    ButtonMenu = menu("ButtonMenu");
    Add(ButtonMenu, "ButtonLinkTo", "&Link To...", &TObjectCommands::LinkToClick);
    Add(ButtonMenu, "ButtonCaption", "&Caption...", &TObjectCommands::ButtonCaptionClick);
    Add(ButtonMenu, "ButtonFont", "&Font...", &TObjectCommands::ButtonFontClick);
    ButtonMenu->addSeparator();
    Add(ButtonMenu, "ButtonDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);

    LabelMenu = menu("LabelMenu");
    Add(LabelMenu, "LabelLinkTo", "&Link To...", &TObjectCommands::LinkToClick);
    Add(LabelMenu, "Transparent", "&Transparent", &TObjectCommands::TransparentClick, true);
    Add(LabelMenu, "LabelFont", "&Font...", &TObjectCommands::LabelFontClick);
    Add(LabelMenu, "LabelColor", "&Color...", &TObjectCommands::LabelColorClick);
    Add(LabelMenu, "InsertText", "&Insert Text...", &TObjectCommands::InsertTextClick);
    LabelMenu->addSeparator();
    Add(LabelMenu, "LabelDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);

    ImageMenu = menu("ImageMenu");
    Add(ImageMenu, "ImageLinkTo", "&Link To...", &TObjectCommands::LinkToClick);
    Add(ImageMenu, "ImageActualSize", "&Actual Size", &TObjectCommands::ImageActualSizeClick);
    Add(ImageMenu, "ImageFitBest", "Fit &Best", &TObjectCommands::ImageFitBestClick);
    Add(ImageMenu, "ImageFitToWidth", "Fit To &Width", &TObjectCommands::ImageFitToWidthClick);
    Add(ImageMenu, "ImageFitToHeight", "Fit To &Height", &TObjectCommands::ImageFitToHeightClick);
    ImageMenu->addSeparator();
    Add(ImageMenu, "ImageDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);

    MemoMenu = menu("MemoMenu");
    Add(MemoMenu, "MemoLinkTo", "&Link To...", &TObjectCommands::LinkToClick);
    Add(MemoMenu, "MemoInsertText", "Insert &Text...", &TObjectCommands::MemoInsertTextClick);
    Add(MemoMenu, "MemoFont", "&Font...", &TObjectCommands::MemoFontClick);
    Add(MemoMenu, "MemoColor", "&Color...", &TObjectCommands::MemoColorClick);
    MemoMenu->addSeparator();
    Add(MemoMenu, "MemoDisable", "Disable", &TObjectCommands::ObjectDisableClick, true);
}

// Searches the menus in this order, submenus included, and returns the first match, so a name used
// in two menus would reach only the earlier one. Hence Transparent in the label menu but
// Transparent1 under Modify. An unknown name gives null.
QAction* TObjectCommands::Item(const char* name) const {
    for (QMenu* m : {w_.ObjectMenu, w_.EditMenu, VideoMenu, AudioMenu, ButtonMenu, LabelMenu, ImageMenu, MemoMenu})
        if (auto* a = m->findChild<QAction*>(name)) return a;
    return nullptr;
}

// Null stands for no object as well as for a class without a menu; PopupAt then opens nothing and
// ObjectDisableClick changes nothing.
QMenu* TObjectCommands::MenuOf(const TDbObject* o) const {
    if (o == nullptr) return nullptr;
    switch (o->Class()) {
        case ObjClass::Image: return ImageMenu;
        case ObjClass::Audio: return AudioMenu;
        case ObjClass::Video: return VideoMenu;
        case ObjClass::Label: return LabelMenu;
        case ObjClass::Button: return ButtonMenu;
        case ObjClass::Memo: return MemoMenu;
        default: return nullptr;
    }
}

// During play no context menu opens, whatever object was pressed.
void TObjectCommands::PopupAt(const QPoint& globalPos) {
    if (st_.PlayMode) return;
    if (QMenu* m = MenuOf(PopupObject())) m->popup(globalPos);
}

// Runs each time before the Object menu opens. The popup object is dropped first, since the
// commands here are meant for the selection. A state whose name has no action is passed over.
void TObjectCommands::ObjectMenuClick() {
    SetPopupObject(nullptr);
    const MenuStates states = ObjectMenuStates(Slide() != nullptr, SelectionInfo());
    for (const auto& [name, s] : states) {
        QAction* a = Item(name.c_str());
        if (a == nullptr) continue;
        // The submenu stays in view and is only greyed; the other entries are shown or hidden.
        if (name == "Attribute") {
            a->setEnabled(s.enabled);
            continue;
        }
        a->setVisible(s.visible);
        if (a->isCheckable()) a->setChecked(s.checked);
    }
}

// Three facts decide the entries: whether a slide is active, whether anything is selected and
// whether the clipboard holds copies. Entries are greyed here, not hidden.
void TObjectCommands::EditMenuClick() {
    SetPopupObject(nullptr);
    const MenuStates states = EditMenuStates(Slide() != nullptr, Selection().empty(), ObjectClipboard.Empty());
    for (const auto& [name, s] : states)
        if (QAction* a = Item(name.c_str())) a->setEnabled(s.enabled);
}

void TObjectCommands::ObjectMenuPopup() {
    TDbObject* popup = PopupObject();
    if (popup == nullptr) return;
    // The table must contain Disable, since at throws on a missing key. Transparent may be absent
    // and is therefore looked up with find.
    const MenuStates states = ContextMenuStates({popup->Obj_TypeId, popup->Look.Transparent, popup->Disabled});
    const char* disable[] = {"VideoDisable", "AudioDisable", "ButtonDisable",
                             "LabelDisable", "ImageDisable", "MemoDisable"};
    // The popup object's state goes to the Disable item of all six menus, not just the one about
    // to open; each opening sets them afresh for its own object.
    for (const char* n : disable)
        if (QAction* a = Item(n)) a->setChecked(states.at("Disable").checked);
    if (auto it = states.find("Transparent"); it != states.end()) Item("Transparent")->setChecked(it->second.checked);
}

// ---- insert, delete, stack ----

void TObjectCommands::InsertMediaClick(TSlideBack::Tool tool) {
    if (Slide() == nullptr) {
        ShowMessageId(Sink(), kMsgNoActiveSlide);
        return;
    }
    // Nothing is inserted yet. The slide area remembers the tool, and ToolPressed tells its
    // listeners which one was chosen.
    w_.SlideBack->InsertTool = tool;
    emit ToolPressed(tool);
}

void TObjectCommands::DeleteObjectClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr || Selection().empty()) return;
    if (ShowMessageId(Sink(), kMsgRemoveObjects, {}, MessageButtons::YesNo) != MessageAnswer::Yes) return;
    // Read after the user's answer and kept as a copy, because RemoveSelected shortens the slide's
    // own list during the loop.
    const std::vector<TDbObject*> sel = Selection();
    for (std::size_t k = sel.size(); k-- > 0;) {
        TDbObject* o = sel[k];
        st_.SlideModified = true;
        slide->SelList.RemoveSelected(o);
        o->DeleteObjectOnScreen();
        // Both calls still receive the object, so DeleteObjectOnScreen has to leave the object
        // itself alive.
        if (st_.views != nullptr) {
            st_.views->DeleteDbTimeObject(o);
            st_.views->DeleteObjectNode(o);
        }
    }
    // Done once, after the last object has left the time view, rather than for each object.
    if (st_.views != nullptr) st_.views->UpdateTimeRange();
}

// Raises the objects from the lowest to the highest, so that they keep their order among
// themselves: with A below B, A goes to the front first and B then lands above it.
void TObjectCommands::BringObjToFrontClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr || Selection().empty()) return;
    const std::vector<TDbObject*> sel = SortedSelection();
    st_.SlideModified = true;
    for (TDbObject* o : sel) {
        o->BringToFront();
        // A transparent label under the moved body shows through it.
        if (QWidget* b = DesignBody(o)) b->update();
    }
    slide->ReorderSelected(0);
}

// The mirror of BringObjToFrontClick: the highest goes to the back first. With A below B, B is
// sent down and A then goes beneath it, so A is still under B.
void TObjectCommands::SendObjToBackClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr || Selection().empty()) return;
    const std::vector<TDbObject*> sel = SortedSelection();
    st_.SlideModified = true;
    for (std::size_t k = sel.size(); k-- > 0;) {
        TDbObject* moved = sel[k];
        moved->SendToBack();
        QWidget* mb = DesignBody(moved);
        if (mb == nullptr) continue;
        // Labels that stay where they are and overlap the body just sent down are painted again,
        // as it may now lie beneath them. Selected objects, cut ones and other classes are passed
        // over.
        for (const auto& other : slide->ObjectList.Items()) {
            if (other->IsSelected || other->Deleted || other->Class() != ObjClass::Label) continue;
            if (QWidget* lb = DesignBody(other.get()); lb != nullptr && lb->geometry().intersects(mb->geometry()))
                lb->update();
        }
    }
    slide->ReorderSelected(1);
}

// ---- clipboard ----

void TObjectCommands::CopyClick() {
    // An empty selection returns before Clear, so the earlier contents of the clipboard remain.
    // The lowest object is added first, and PasteClick hands out rising Index values in that
    // order, which keeps the stacking.
    if (Slide() == nullptr || Selection().empty()) return;
    ObjectClipboard.Clear();
    for (TDbObject* o : SortedSelection()) ObjectClipboard.Add(*o);
}

// Unlike DeleteObjectClick this asks no question and leaves the objects in the slide's ObjectList,
// hidden and marked Deleted. A loop over that list therefore has to test the flag, as
// SelectAllClick does.
void TObjectCommands::CutClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr || Selection().empty()) return;
    ObjectClipboard.Clear();
    const std::vector<TDbObject*> sel = SortedSelection();
    for (TDbObject* o : sel) {
        ObjectClipboard.Add(*o);
        // A sound or clip being previewed stops with its hidden object.
        if (o->PlayerTag == kPreviewTag) StopObject(o);
        o->Deleted = true;
        if (TObjectView* v = o->View()) {
            v->SetVisible(BodyRole::Design, false);
            v->SetVisible(BodyRole::Play, false);
        }
    }
    // Saved before ClearSelection empties the list, because st_.views still has to remove the time
    // object of each one.
    const std::vector<TDbObject*> selected = Selection();
    slide->SelList.ClearSelection();
    if (st_.views != nullptr) {
        for (std::size_t k = selected.size(); k-- > 0;) st_.views->DeleteTimeObject(selected[k]);
        st_.views->ClearRows();
    }
    st_.SlideModified = true;
}

// Turns every clipboard copy into a new object of the active slide and leaves the new objects
// selected. The record gets the ids of this slide, so the copies may come from another one. The
// clipboard keeps its copies for the next paste.
void TObjectCommands::PasteClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr || ObjectClipboard.Empty()) return;
    if (!Selection().empty()) {
        slide->SelList.ClearSelection();
        if (st_.views != nullptr) st_.views->ClearRows();
    }
    const double f = ZoomFactor(st_.ZoomPercent);
    for (std::size_t i = 0; i < ObjectClipboard.Count(); ++i) {
        // The step is added to the clipboard's copy itself, so it builds up: a copy at Left 100
        // gives objects at 115 and then 130. Left_S is the same place without the zoom; at a
        // factor of 0.5, 115 becomes 230.
        TDbObject* copy = ObjectClipboard[i];
        // Each paste lands one step further than the last.
        copy->Left += kPasteStep;
        copy->Top += kPasteStep;
        copy->Left_S = copy->Left / f;
        copy->Top_S = copy->Top / f;
        TsObject rec = static_cast<const TsObject&>(*copy);
        rec.CB_Id = slide->CB_Id;
        rec.Slide_Id = slide->Slide_Id;
        TDbObject* o = slide->ObjectList.Append(rec);
        // Append receives only the record, so this path is handed over separately, before
        // ShowObject; the test below compares MediaPath with it.
        o->TempMediaPath = copy->TempMediaPath;
        // On top of the slide's objects, also when the slide is read again.
        st_.MaxObjectIndex += 1000;
        // With MaxObjectIndex at 3000, two pasted objects get 4000 and 5000 and so keep the order
        // they have in the clipboard.
        o->Index = st_.MaxObjectIndex;
        o->ShowObject(w_.SlideBack);
        // A medium that is gone was taken from the clipboard's copy, which
        // must be stored as a file of its own, not referred to by path.
        if (!o->TempMediaPath.empty() && o->MediaPath == o->TempMediaPath) o->Obj_Flag = false;
        slide->SelList.AddSelected(o);
        if (st_.views != nullptr) {
            st_.views->NewTimeObject(o);
            st_.views->AddObjectRow(o);
            st_.views->AddObjectNode(o);
        }
    }
    st_.SlideModified = true;
}

void TObjectCommands::SelectAllClick() {
    TDbSlide* slide = Slide();
    if (slide == nullptr) return;
    // Starting from an empty selection keeps objects that were already selected from being added a
    // second time, here and in the rows of st_.views.
    slide->SelList.ClearSelection();
    if (st_.views != nullptr) st_.views->ClearRows();
    for (const auto& o : slide->ObjectList.Items()) {
        if (o->Deleted) continue;
        slide->SelList.AddSelected(o.get());
        if (st_.views != nullptr) st_.views->AddObject(o.get());
    }
}

// ---- links ----

void TObjectCommands::ApplyLink(TDbObject* o, bool none, TDbSlide* target) {
    // An object without a link has both ids 0 and None as both titles. This needs neither a target
    // nor a session, so it is settled before those are tested.
    if (none) {
        o->Obj_Link_CBId = 0;
        o->Obj_Link_SlideId = 0;
        o->LinkCBTitle = kNone;
        o->LinkSlideTitle = kNone;
        return;
    }
    // Without a target slide, or without a session to read the titles from, the object keeps the
    // link it had.
    if (target == nullptr || st_.session == nullptr) return;
    o->Obj_Link_CBId = target->CB_Id;
    o->Obj_Link_SlideId = target->Slide_Id;
    o->LinkCBTitle = GetClearBookTitle(*st_.session, target->CB_Id);
    o->LinkSlideTitle = GetSlideTitle(*st_.session, target->Slide_Id);
}

void TObjectCommands::LinkToClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr) return;
    TLinkForm dlg(st_, o, Selection(), &w_);
    if (RunDialog(dlg) != QDialog::Accepted) return;
    st_.SlideModified = true;
    // The text None in the dialog means that the link is to be removed; ApplyLink then does not
    // look at the slide passed with it.
    ApplyLink(o, dlg.LinkCBEdit->text() == kNone, dlg.LinkNodeSlide());
}

void TObjectCommands::MainLinkToClick() {
    if (Slide() == nullptr) return;
    // No single object is given to the form. It runs once, and its one answer is applied to each
    // selected object.
    TLinkForm dlg(st_, nullptr, Selection(), &w_);
    if (RunDialog(dlg) != QDialog::Accepted) return;
    st_.SlideModified = true;
    const bool none = dlg.LinkCBEdit->text() == kNone;
    for (TDbObject* o : Selection()) ApplyLink(o, none, dlg.LinkNodeSlide());
}

// ---- sizes ----

bool TObjectCommands::SizeObject(TDbObject* o, Fit fit, bool context) {
    // Gives an image or video a size taken from its medium and returns true when it did. The
    // context flag is true for the popup object and false for the selection. Objects of other
    // classes keep their size, but in a selection they still go through Attach.
    if (o == nullptr) return false;
    const ObjClass c = o->Class();
    if (c != ObjClass::Image && c != ObjClass::Video) {
        if (!context) Attach(o);
        return false;
    }
    const std::int64_t nw = c == ObjClass::Image ? o->ImageWidth : o->VideoWidth;
    const std::int64_t nh = c == ObjClass::Image ? o->ImageHeight : o->VideoHeight;
    // A picture of no size gives no proportion: nothing changes.
    if (nw <= 0 || nh <= 0) return false;
    const double f = ZoomFactor(st_.ZoomPercent);
    // Held in 64 bits because the products below can pass the 32-bit range: 50000 times 50000 is
    // 2,500,000,000, more than the 2,147,483,647 that fits.
    std::int64_t bw = o->Width, bh = o->Height;
    // Best is settled here, before the switch, by the shape of the medium: 640 by 480 keeps the
    // object's width, 480 by 640 keeps its height, and a square one counts as wide.
    if (fit == Fit::Best) fit = nw >= nh ? Fit::Width : Fit::Height;
    switch (fit) {
        case Fit::Actual:
            // From a context menu the medium's size becomes the size without zoom, and the size on
            // screen is scaled from it. From the selection commands it becomes the size on screen,
            // and the size without zoom is divided out of it below.
            if (context) {
                o->Width_S = static_cast<double>(nw);
                o->Height_S = static_cast<double>(nh);
                o->Width = ScaledToZoom(o->Width_S, f);
                o->Height = ScaledToZoom(o->Height_S, f);
                bw = o->Width;
                bh = o->Height;
            } else {
                bw = nw;
                bh = nh;
            }
            break;
        case Fit::Width:
            if (bw <= 0) return false;
            // The division drops the fraction: a medium of 640 by 480 in an object 321 wide gives
            // 321 * 480 / 640 = 240.75, so the height is 240.
            bh = bw * nh / nw;
            break;
        case Fit::Height:
            if (bh <= 0) return false;
            bw = bh * nw / nh;
            break;
        case Fit::Best:
            break;
    }
    o->Width = static_cast<std::int32_t>(bw);
    o->Height = static_cast<std::int32_t>(bh);
    // The one case left out has set Width_S and Height_S from the medium already; dividing them
    // back out of whole pixels could lose a fraction.
    if (!(fit == Fit::Actual && context)) {
        o->Width_S = o->Width / f;
        o->Height_S = o->Height / f;
    }
    if (TObjectView* v = o->View()) v->SetBounds(BodyRole::Design, {o->Left, o->Top, o->Width, o->Height});
    st_.SlideModified = true;
    Attach(o);
    return true;
}

void TObjectCommands::ImageActualSizeClick() { SizeObject(PopupObject(), Fit::Actual, true); }
void TObjectCommands::ImageFitBestClick() { SizeObject(PopupObject(), Fit::Best, true); }
void TObjectCommands::ImageFitToWidthClick() { SizeObject(PopupObject(), Fit::Width, true); }
void TObjectCommands::ImageFitToHeightClick() { SizeObject(PopupObject(), Fit::Height, true); }
void TObjectCommands::ActualSizeClick() {
    for (TDbObject* o : Selection()) SizeObject(o, Fit::Actual, false);
}
void TObjectCommands::FitBestClick() {
    for (TDbObject* o : Selection()) SizeObject(o, Fit::Best, false);
}
void TObjectCommands::FitToWidthClick() {
    for (TDbObject* o : Selection()) SizeObject(o, Fit::Width, false);
}
void TObjectCommands::FitToHeightClick() {
    for (TDbObject* o : Selection()) SizeObject(o, Fit::Height, false);
}

// ---- texts ----

bool TObjectCommands::EditText(std::string& text, bool memo) {
    // The text is both the dialog's starting value and its result. On cancel it is left alone and
    // false comes back, so callers touch no object before they see true. A memo gets a plain-text
    // editor, captions the simpler text form.
    if (memo) {
        TMemoForm dlg(&w_);
        dlg.TextMemo->setPlainText(QString::fromStdString(text));
        if (RunDialog(dlg) != QDialog::Accepted) return false;
        text = dlg.TextMemo->toPlainText().toStdString();
        return true;
    }
    TInsertTextForm dlg(&w_);
    dlg.SetText(QString::fromStdString(text));
    if (RunDialog(dlg) != QDialog::Accepted) return false;
    text = dlg.TextEdit->text().toStdString();
    return true;
}

void TObjectCommands::InsertTextClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Label) return;
    // A copy is edited, so the label keeps its caption when the dialog is cancelled. RepaintLabel
    // comes last, when the view already has the new text.
    std::string text = o->Caption;
    if (!EditText(text, false)) return;
    o->Caption = text;
    if (TObjectView* v = o->View()) v->SetCaption(text);
    st_.SlideModified = true;
    RepaintLabel(o);
}

void TObjectCommands::ButtonCaptionClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Button) return;
    std::string text = o->Caption;
    if (!EditText(text, false)) return;
    o->Caption = text;
    if (TObjectView* v = o->View()) v->SetCaption(text);
    st_.SlideModified = true;
}

void TObjectCommands::CaptionClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (sel.empty()) return;
    // The form opens with the caption of the first selected object if that is a button, otherwise
    // empty. The answer then replaces the caption of every button selected; other objects are
    // skipped.
    std::string text = sel[0]->Class() == ObjClass::Button ? sel[0]->Caption : std::string();
    if (!EditText(text, false)) return;
    for (TDbObject* o : sel) {
        if (o->Class() != ObjClass::Button) continue;
        o->Caption = text;
        if (TObjectView* v = o->View()) v->SetCaption(text);
    }
    st_.SlideModified = true;
}

void TObjectCommands::LabelTextClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (Slide() == nullptr || sel.empty()) return;
    std::string text = sel[0]->Class() == ObjClass::Label ? sel[0]->Caption : std::string();
    if (!EditText(text, false)) return;
    // One text goes to all selected labels, and each is repainted by itself because each lies over
    // different objects.
    for (TDbObject* o : sel) {
        if (o->Class() != ObjClass::Label) continue;
        o->Caption = text;
        if (TObjectView* v = o->View()) v->SetCaption(text);
        RepaintLabel(o);
    }
    st_.SlideModified = true;
}

void TObjectCommands::MemoInsertTextClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Memo || o->View() == nullptr) return;
    // The text is read from the view and not from Caption, which is why a memo without a view
    // cannot be edited.
    std::string text = o->View()->DesignText();
    if (!EditText(text, true)) return;
    o->View()->SetDesignText(text);
    // Editing and play have a text each; both are set so that playing the slide shows what was
    // entered.
    o->View()->SetPlayText(text);
    if (QWidget* b = DesignBody(o)) b->update();
    st_.SlideModified = true;
}

void TObjectCommands::MemoTextClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (sel.empty()) return;
    // Only a memo with a view can supply the starting text; with anything else in first place the
    // editor opens empty.
    std::string text =
        sel[0]->Class() == ObjClass::Memo && sel[0]->View() != nullptr ? sel[0]->View()->DesignText() : std::string();
    if (!EditText(text, true)) return;
    for (TDbObject* o : sel) {
        if (o->Class() != ObjClass::Memo || o->View() == nullptr) continue;
        o->View()->SetDesignText(text);
        o->View()->SetPlayText(text);
        if (QWidget* b = DesignBody(o)) b->update();
    }
    st_.SlideModified = true;
}

void TObjectCommands::RepaintLabel(TDbObject* o, bool skipDeleted) {
    auto* v = dynamic_cast<TWidgetObjectView*>(o->View());
    // An object without a label panel returns here, so the call has an effect for labels only.
    if (v == nullptr || v->Labelpanel == nullptr) return;
    // The label paints no background of its own: what lies under its
    // panel is painted again, then the text and the objects it overlaps.
    const QRect r = v->Labelpanel->geometry();
    if (w_.SlideBack != nullptr) {
        w_.SlideBack->update(r);
        w_.SlideBack->BackPaintBox->update(r);
    }
    v->Labelpanel->TextLabel->update();
    if (Slide() == nullptr) return;
    for (const auto& other : Slide()->ObjectList.Items()) {
        // The label itself and selected objects are passed over, and cut ones when skipDeleted
        // asks for it. Of the rest, only visible bodies that touch the panel are painted again.
        if (other.get() == o || other->IsSelected || (skipDeleted && other->Deleted)) continue;
        if (QWidget* b = DesignBody(other.get()); b != nullptr && b->isVisible() && b->geometry().intersects(r))
            b->update();
    }
}

// ---- fonts and colours ----

void TObjectCommands::ApplyLook(TDbObject* o) {
    // Handlers that change Look or Disabled call ConcatProperty afterwards, here or directly. The
    // view gets the font size scaled to the zoom, while BaseFontSize keeps the unscaled one, so
    // repeated zooming does not wear it down.
    o->ConcatProperty();
    if (TObjectView* v = o->View()) v->ApplyLook(o->Look, FontSizeAtZoom(ZoomFactor(st_.ZoomPercent), o->BaseFontSize));
}

bool TObjectCommands::ChooseFont(TDbObject* o, bool button) {
    // False means that there is no dialog service or that the user cancelled, and the object is
    // then unchanged. After true only the fields are new; the caller has to call ApplyLook to
    // bring them to the screen.
    if (dialogs_ == nullptr) return false;
    QFont font = FontOfLook(o->Look, o->BaseFontSize);
    // A negative FontColor is taken as 0 before the cast, which would otherwise turn it into a
    // large unsigned number.
    QColor color = ColorOfBgr(o->Look.FontColor < 0 ? 0 : static_cast<std::uint32_t>(o->Look.FontColor));
    if (!dialogs_->ChooseFont(&w_, font, color)) return false;
    // A button's text is always black.
    TakeFont(o, font, button ? 0 : static_cast<std::int32_t>(BgrOf(color)));
    return true;
}

void TObjectCommands::LabelFontClick() {
    TDbObject* o = PopupObject();
    // ChooseFont stands last in the condition, so the dialog opens only when the popup object is a
    // label.
    if (o == nullptr || o->Class() != ObjClass::Label || !ChooseFont(o, false)) return;
    ApplyLook(o);
    RepaintLabel(o);
    st_.SlideModified = true;
}

void TObjectCommands::ButtonFontClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Button || !ChooseFont(o, true)) return;
    ApplyLook(o);
    st_.SlideModified = true;
}

void TObjectCommands::MemoFontClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Memo || !ChooseFont(o, false)) return;
    ApplyLook(o);
    if (QWidget* b = DesignBody(o)) b->update();
    st_.SlideModified = true;
}

void TObjectCommands::FontClick() {
    // The first selected object decides what the dialog opens with, even if it has no text of its
    // own. The chosen font goes to the labels, buttons and memos of the selection.
    const std::vector<TDbObject*> sel = Selection();
    if (Slide() == nullptr || sel.empty() || dialogs_ == nullptr) return;
    TDbObject* first = sel[0];
    QFont font = FontOfLook(first->Look, first->BaseFontSize);
    QColor color = ColorOfBgr(first->Look.FontColor < 0 ? 0 : static_cast<std::uint32_t>(first->Look.FontColor));
    if (!dialogs_->ChooseFont(&w_, font, color)) return;
    for (TDbObject* o : sel) {
        if (!IsText(o)) continue;
        // Decided for each object: in a mixed selection labels and memos take the chosen colour
        // while buttons get 0.
        const bool button = o->Class() == ObjClass::Button;
        TakeFont(o, font, button ? 0 : static_cast<std::int32_t>(BgrOf(color)));
        ApplyLook(o);
        if (o->Class() == ObjClass::Label) RepaintLabel(o);
        if (o->Class() == ObjClass::Memo)
            if (QWidget* b = DesignBody(o)) b->update();
    }
    st_.SlideModified = true;
}

void TObjectCommands::LabelColorClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Label || dialogs_ == nullptr) return;
    QColor c = ColorOfBgr(static_cast<std::uint32_t>(o->Look.Color));
    if (!dialogs_->ChooseColor(&w_, c)) return;
    // Set only after the dialog was accepted; ApplyLook then has to come before RepaintLabel, so
    // that the label is painted with the new colour.
    o->Look.Color = static_cast<std::int32_t>(BgrOf(c));
    ApplyLook(o);
    RepaintLabel(o);
    st_.SlideModified = true;
}

void TObjectCommands::MemoColorClick() {
    TDbObject* o = PopupObject();
    if (o == nullptr || o->Class() != ObjClass::Memo || dialogs_ == nullptr) return;
    QColor c = ColorOfBgr(static_cast<std::uint32_t>(o->Look.Color));
    if (!dialogs_->ChooseColor(&w_, c)) return;
    o->Look.Color = static_cast<std::int32_t>(BgrOf(c));
    ApplyLook(o);
    st_.SlideModified = true;
}

void TObjectCommands::ColorClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (Slide() == nullptr || sel.empty() || dialogs_ == nullptr) return;
    // White is offered unless the selection has a label or memo, the first of which then supplies
    // the starting colour. Buttons are not coloured by this command.
    QColor c = Qt::white;
    for (TDbObject* o : sel)
        if (o->Class() == ObjClass::Label || o->Class() == ObjClass::Memo) {
            c = ColorOfBgr(static_cast<std::uint32_t>(o->Look.Color));
            break;
        }
    if (!dialogs_->ChooseColor(&w_, c)) return;
    for (TDbObject* o : sel) {
        if (o->Class() != ObjClass::Label && o->Class() != ObjClass::Memo) continue;
        o->Look.Color = static_cast<std::int32_t>(BgrOf(c));
        ApplyLook(o);
        if (o->Class() == ObjClass::Label) RepaintLabel(o);
    }
    st_.SlideModified = true;
}

// ---- transparency and the disabled flag ----

void TObjectCommands::TransparentClick() {
    TDbObject* o = PopupObject();
    QAction* item = Item("Transparent");
    if (o == nullptr || o->Class() != ObjClass::Label || item == nullptr) return;
    // ObjectMenuPopup set the mark from this label, and Add has undone Qt's own flip. For an
    // opaque label the item is thus unchecked here, becomes checked, and Transparent becomes true.
    item->setChecked(!item->isChecked());
    o->Look.Transparent = item->isChecked();
    ApplyLook(o);
    RepaintLabel(o, true);
    st_.SlideModified = true;
}

void TObjectCommands::Transparent1Click() {
    QAction* item = Item("Transparent1");
    if (item == nullptr) return;
    // The item is flipped once and its new state goes to all selected labels, so a mixed selection
    // comes out uniform instead of having each label inverted.
    item->setChecked(!item->isChecked());
    for (TDbObject* o : Selection()) {
        if (o->Class() != ObjClass::Label) continue;
        o->Look.Transparent = item->isChecked();
        ApplyLook(o);
        RepaintLabel(o);
    }
    st_.SlideModified = true;
}

void TObjectCommands::ObjectDisableClick() {
    TDbObject* o = PopupObject();
    // The popup object's class leads to its menu, and the menu to its own Disable item. A null
    // object has no menu, so the test below also guards the later uses of the object.
    QMenu* menu = MenuOf(o);
    if (menu == nullptr) return;
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName().endsWith("Disable")) item = a;
    if (item == nullptr) return;
    item->setChecked(!item->isChecked());
    o->Disabled = item->isChecked();
    o->ConcatProperty();
    if (st_.views != nullptr) st_.views->SetDisable(o, o->Disabled);
    st_.SlideModified = true;
}

void TObjectCommands::Disable1Click() {
    const std::vector<TDbObject*> sel = Selection();
    QAction* item = Item("Disable1");
    if (sel.empty() || item == nullptr) return;
    st_.SlideModified = true;
    item->setChecked(!item->isChecked());
    // Grayed and UnGrayed name no object, unlike SetDisable in ObjectDisableClick, so one call
    // stands for the whole selection.
    if (st_.views != nullptr) {
        if (item->isChecked())
            st_.views->Grayed();
        else
            st_.views->UnGrayed();
    }
    for (TDbObject* o : sel) {
        o->Disabled = item->isChecked();
        o->ConcatProperty();
    }
}

// ---- preview ----

void TObjectCommands::PreviewObject(TDbObject* o) {
    // A tag other than 0 means that the medium is in use already, by a preview or otherwise, and a
    // second opening is refused.
    if (o == nullptr || o->PlayerTag != 0) return;
    o->OpenMedia();
    o->PlayMedia();
    o->PlayerTag = kPreviewTag;
}

void TObjectCommands::StopObject(TDbObject* o) {
    // Closes only what PreviewObject opened; a medium running under another tag is left alone.
    // Back at 0, the object can be previewed again.
    if (o == nullptr || o->PlayerTag != kPreviewTag) return;
    o->CloseMedia();
    o->PlayerTag = 0;
}

void TObjectCommands::PreviewClick() {
    const std::vector<TDbObject*> sel = Selection();
    // Only the first selected object is played, however many are selected.
    if (!sel.empty()) PreviewObject(sel[0]);
}

void TObjectCommands::StopClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (!sel.empty()) StopObject(sel[0]);
}

void TObjectCommands::ObjectPropertyClick() {
    const std::vector<TDbObject*> sel = Selection();
    if (sel.empty()) return;
    // With several objects selected, the last in the selection is the one whose properties are
    // shown. Of the form's contents only the title is taken back.
    TDbObject* o = sel.back();
    MediaPropertyForm->ShowProperty(o, false);
    if (RunDialog(*MediaPropertyForm) != QDialog::Accepted) return;
    st_.SlideModified = true;
    o->Title = MediaPropertyForm->TitleEdit->text().toStdString();
    if (st_.views != nullptr) {
        st_.views->RetitleObjectNode(o);
        st_.views->ModifyTitle(o);
    }
}

// ---- keys ----

bool TObjectCommands::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    TDbSlide* slide = Slide();
    // False hands the key on to its normal handling, true uses it up. Delete counts as used even
    // if the user then declines the question in DeleteObjectClick.
    if (slide == nullptr || Selection().empty() || st_.PlayMode) return false;
    if (key == Qt::Key_Delete) {
        DeleteObjectClick();
        return true;
    }
    if ((shift & Qt::ControlModifier) == 0) return false;
    int dx = 0, dy = 0;
    switch (key) {
        case Qt::Key_Left: dx = -1; break;
        case Qt::Key_Right: dx = 1; break;
        case Qt::Key_Up: dy = -1; break;
        case Qt::Key_Down: dy = 1; break;
        default: return false;
    }
    const double f = ZoomFactor(st_.ZoomPercent);
    // Each press moves the selection by one pixel on screen. At a zoom factor of 0.5 that is 2
    // units in Left_S, at a factor of 2 half a unit. Only the axis that moved is worked out again,
    // so the other keeps its exact fraction.
    for (TDbObject* o : Selection()) {
        if (dx != 0) {
            o->Left += dx;
            o->Left_S = o->Left / f;
        } else {
            o->Top += dy;
            o->Top_S = o->Top / f;
        }
        if (TObjectView* v = o->View()) {
            v->SetBounds(BodyRole::Design, {o->Left, o->Top, o->Width, o->Height});
            // The bodies of buttons and memos used in play are placed here as well, so that they
            // stand where the design bodies were moved.
            if (o->Class() == ObjClass::Button || o->Class() == ObjClass::Memo)
                v->SetBounds(BodyRole::Play, {o->Left, o->Top, o->Width, o->Height});
        }
        Attach(o);
    }
    st_.SlideModified = true;
    return true;
}

bool TObjectCommands::eventFilter(QObject* watched, QEvent* event) {
    // An exception from a key command ends here, and the event then takes its normal way as if the
    // key had not been handled.
    try {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (FormKeyDown(k->key(), k->modifiers())) return true;
        }
    } catch (...) {
    }
    return QObject::eventFilter(watched, event);
}
