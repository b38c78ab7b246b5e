#include "plat/qt/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace tessarin {

QSize QtScreenService::Size() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize s = screen != nullptr ? screen->size() : QSize();
    // Without a screen (or with a broken one) the common desktop size keeps
    // every layout that divides by it sound.
    return s.isEmpty() ? QSize(1024, 768) : s;
}

}  // namespace tessarin
