// The pictures of the object toolbar's buttons (the arrow and the six
// insert tools), drawn by the program so that they look alike on every
// desktop theme. Unknown names give an empty icon.
#pragma once

#include <QIcon>
#include <QString>

namespace tessarin {

QIcon ObjectToolIcon(const QString& actionName);

}  // namespace tessarin
