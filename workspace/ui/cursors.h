// The program's cursor resources as the screen's cursor table: 1 "crMove",
// 2 "crCopy", 3 "crEmpty", 4 "crMMove", 51 "crMCopy", 52 "CrHand",
// 53 "CrPoint". The shapes are drawn here (an arrow with a small page for a
// move, a page with a plus for a copy, two pages for several media, an
// empty cursor) or taken from Qt's standard shapes (the hand, the pointing
// hand). Drags say by their cursor what they carry: 1 move one medium,
// 4 move several, 2 copy one, 51 copy several.
#pragma once
#include <QCursor>

class QDrag;

namespace tessarin {

// Fills the table once (start-up step of the main window); later calls do
// nothing. Needs a QGuiApplication.
void LoadCursorResources();
// The cursor of an id of the table; ids not in it give the arrow. Loads
// the table when it was not loaded yet.
QCursor ScreenCursor(int id);
// Gives a drag the cursor of the id its kind carries (1, 2, 4 or 51),
// whichever action the drop target takes.
void ApplyDragCursor(QDrag* drag, int cursorId);
// The ids the table holds, in order.
const int* CursorIds(int* count);

}  // namespace tessarin
