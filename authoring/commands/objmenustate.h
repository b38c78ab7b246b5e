// Which items of the "&Object" menu's "Modify" submenu, of the "&Edit" menu
// and of an object's context menu are visible, enabled and checked, as a
// function of the active slide's selection: plain rules without widgets,
// applied to the menus by name.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MenuItemState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool operator==(const MenuItemState&) const = default;
};

// By item name ("Attribute", "LinkTo", ..., "Cut", "Disable", ...).
using MenuStates = std::map<std::string, MenuItemState>;

// What the rules read of one selected object.
struct SelectedObjectInfo {
    std::int32_t typeId = 0;
    bool transparent = false;  // a label that paints no background
    bool disabled = false;
};

// The items of "Modify", in menu order.
const std::vector<std::string>& ModifyItemNames();

// "&Object" on opening: "Attribute" (enabled with a selection) and every
// item of "Modify". Without an active slide "Attribute" is disabled and the
// items are left visible.
MenuStates ObjectMenuStates(bool activeSlide, const std::vector<SelectedObjectInfo>& selection);

// "&Edit" on opening: "Cut", "Copy", "Paste", "SelectAll".
MenuStates EditMenuStates(bool activeSlide, bool selectionEmpty, bool clipboardEmpty);

// A context menu on opening: "Disable" checked by the object's flag and,
// for a label, "Transparent" by its transparency.
MenuStates ContextMenuStates(const SelectedObjectInfo& object);
