// The hourglass for the length of a scope: set on construction, taken back
// on every way out. Outside a widget application (tests of plain logic on
// a core application) it does nothing, since there is no cursor to set.
#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace tessarin {

class WaitCursor {
public:
    WaitCursor() : on_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (on_) QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on_;
};

}  // namespace tessarin
