// The size of the screen the program draws on: the authoring window lays
// its full-screen slides, rubber bands and previews out over it. Tests use
// a fixed size so that geometry does not depend on the machine's display.
#pragma once

#include <QObject>
#include <QSize>

namespace tessarin {

class ScreenService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The primary screen's size in pixels, never empty.
    virtual QSize Size() const = 0;
};

class QtScreenService : public ScreenService {
    Q_OBJECT
public:
    using ScreenService::ScreenService;
    QSize Size() const override;
};

class FakeScreenService : public ScreenService {
    Q_OBJECT
public:
    using ScreenService::ScreenService;
    QSize Size() const override { return size_; }
    void SetSize(QSize s) { size_ = s; }

private:
    QSize size_{1024, 768};
};

}  // namespace tessarin
