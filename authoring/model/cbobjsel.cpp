/*
 * Keeps the selected objects in selection order and pairs changes to the list with Selected and
 * UnSelected calls on the objects. Placing and showing handles skips members whose design body is
 * absent or hidden, while hiding reaches every member.
 */
#include "authoring/model/cbobjsel.h"

#include <algorithm>

#include "authoring/model/cbdbobject.h"

namespace {
bool BodyShown(TDbObject* o) {
    TObjectView* body = o->ActiveMedia();
    return body != nullptr && body->IsVisible(BodyRole::Design);
}
}  // namespace

void TObjSelList::SelectOnly(TDbObject* object) {
    // A copy: unselecting touches nothing in the list, but the list is
    // emptied as one step afterwards.
    for (TDbObject* o : items) o->UnSelected();
    items.clear();
    if (object == nullptr) return;
    object->Selected();
    items.push_back(object);
}

void TObjSelList::AddSelected(TDbObject* object) {
    if (object == nullptr) return;
    // Erasing before the append keeps members unique: adding A to the list A, B leaves B, A, and
    // Selected runs on A again.
    std::erase(items, object);
    object->Selected();
    items.push_back(object);
}

void TObjSelList::RemoveSelected(TDbObject* object) {
    if (object == nullptr) return;
    // Runs even for an object that is not in the list; the erase then removes nothing.
    object->UnSelected();
    std::erase(items, object);
}

void TObjSelList::ClearSelection() {
    if (items.empty()) return;
    for (TDbObject* o : items) o->UnSelected();
    items.clear();
}

void TObjSelList::AttachAll() {
    for (TDbObject* o : items)
        if (BodyShown(o)) o->AttachPosition();
}

void TObjSelList::HideAllAttach() {
    for (TDbObject* o : items) o->HideAttach();
}

void TObjSelList::ShowAllAttach() {
    for (TDbObject* o : items)
        if (BodyShown(o)) o->ShowAttach();
}

bool TObjSelList::Contains(const TDbObject* object) const {
    return std::find(items.begin(), items.end(), object) != items.end();
}
