/*
 * Works out menu item states as plain maps keyed by item name, with nothing kept between calls.
 * Each function starts from the defaults (visible, enabled, unchecked) and changes what the
 * selection, clipboard or object calls for. For the "Modify" items, the name list seeds the map
 * and a per-class list of hidden names then switches visibility off.
 */
#include "authoring/commands/objmenustate.h"

#include "authoring/db/cbrecords.h"

const std::vector<std::string>& ModifyItemNames() {
    static const std::vector<std::string> names = {
        "LinkTo", "ActualSize", "FitBest",   "FitToWidth",   "FitToHeight", "Caption", "Font",
        "Color",  "LabelText",  "MemoText",  "Transparent1", "Preview",     "Stop",    "Disable1"};
    return names;
}

namespace {
// The items that do not apply to an object of the class.
std::vector<const char*> HiddenFor(std::int32_t typeId) {
    switch (ObjClassOf(typeId)) {
        case ObjClass::Image:
            return {"Caption", "Font", "Color", "MemoText", "LabelText", "Transparent1", "Preview", "Stop"};
        case ObjClass::Text:  // a text file counts with the sounds here
        case ObjClass::Audio:
            return {"LinkTo", "ActualSize", "FitBest", "FitToWidth", "FitToHeight", "Caption",
                    "Font",   "Color",      "MemoText", "LabelText", "Transparent1"};
        case ObjClass::Video:
            return {"Caption", "Font", "Color", "MemoText", "LabelText", "Transparent1"};
        case ObjClass::Label:
            return {"ActualSize", "FitBest", "FitToWidth", "FitToHeight", "Caption", "MemoText", "Preview", "Stop"};
        case ObjClass::Button:
            return {"ActualSize", "FitBest",  "FitToWidth", "FitToHeight",  "Color",
                    "MemoText",   "LabelText", "Transparent1", "Preview", "Stop"};
        case ObjClass::Memo:
            return {"ActualSize", "FitBest", "FitToWidth", "FitToHeight", "Caption", "LabelText",
                    "Transparent1", "Preview", "Stop"};
        default:
            return {};
    }
}
}  // namespace

MenuStates ObjectMenuStates(bool activeSlide, const std::vector<SelectedObjectInfo>& selection) {
    MenuStates m;
    for (const std::string& n : ModifyItemNames()) m[n] = MenuItemState{};
    if (!activeSlide) {
        m["Attribute"] = MenuItemState{true, false, false};
        return m;
    }
    m["Attribute"] = MenuItemState{true, !selection.empty(), false};
    // Both checks start true and one object without the flag clears them, so a mixed selection
    // shows unchecked. An empty selection leaves them checked, with "Attribute" disabled.
    m["Transparent1"].checked = true;
    m["Disable1"].checked = true;
    if (selection.size() != 1) {
        m["Preview"].visible = false;
        m["Stop"].visible = false;
    }
    for (const SelectedObjectInfo& o : selection) {
        if (ObjClassOf(o.typeId) == ObjClass::Label && !o.transparent) m["Transparent1"].checked = false;
        if (!o.disabled) m["Disable1"].checked = false;
    }
    // The hidden lists add up, so an item stays visible only if no selected object's class hides
    // it. A label with a button leaves LinkTo, Font and Disable1.
    for (const SelectedObjectInfo& o : selection)
        for (const char* n : HiddenFor(o.typeId)) m[n].visible = false;
    return m;
}

MenuStates EditMenuStates(bool activeSlide, bool selectionEmpty, bool clipboardEmpty) {
    MenuStates m;
    if (!activeSlide) {
        for (const char* n : {"Cut", "Copy", "Paste", "SelectAll"}) m[n] = MenuItemState{true, false, false};
        return m;
    }
    m["Cut"] = MenuItemState{true, !selectionEmpty, false};
    m["Copy"] = MenuItemState{true, !selectionEmpty, false};
    m["Paste"] = MenuItemState{true, !clipboardEmpty, false};
    m["SelectAll"] = MenuItemState{};
    return m;
}

MenuStates ContextMenuStates(const SelectedObjectInfo& object) {
    MenuStates m;
    m["Disable"] = MenuItemState{true, true, object.disabled};
    // The "Transparent" key exists for labels only; other classes get a map with "Disable" alone.
    if (ObjClassOf(object.typeId) == ObjClass::Label) m["Transparent"] = MenuItemState{true, true, object.transparent};
    return m;
}
