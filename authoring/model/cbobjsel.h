// The selection of a slide (TObjSelList): the selected objects in the order
// they were selected. Selecting and unselecting goes through the objects,
// which make and free their handles; the list does not own its members.
#pragma once
#include <cstddef>
#include <vector>

class TDbObject;

class TObjSelList {
public:
    // Unselects every member, then selects the object alone.
    void SelectOnly(TDbObject* object);
    // Selects the object and appends it; an object already selected moves
    // to the end, so that no object is in the list twice.
    void AddSelected(TDbObject* object);
    void RemoveSelected(TDbObject* object);
    void ClearSelection();
    // Handles placed (shown) for every member whose design body is shown.
    void AttachAll();
    void HideAllAttach();
    void ShowAllAttach();

    bool Contains(const TDbObject* object) const;
    std::size_t Count() const { return items.size(); }
    bool Empty() const { return items.empty(); }

    std::vector<TDbObject*> items;
};
