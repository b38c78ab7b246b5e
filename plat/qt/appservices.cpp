/*
 * Fills the AppServices struct in two ways: QtServices creates the real services on the heap,
 * FakeServices points at its own members. Users of the struct see only the interfaces, and the
 * pointers hold no ownership.
 */
#include "plat/qt/appservices.h"

namespace tessarin {

QtServices::QtServices(QObject*)
    : owner_(std::make_unique<QObject>()),
      random_(std::make_unique<MtRandom>(RandomSeed())),
      temp_(std::make_unique<TempDir>()) {
    QObject* o = owner_.get();
    services_.messages = new QtMessageService(o);
    services_.dialogs = new QtDialogService(o);
    services_.images = new QtImageCodec(o);
    services_.avi = new FileAviFrameReader(o);
    // Players are made on demand under the caller's parent, so their lifetime is not tied to
    // owner_.
    services_.newPlayer = [](QObject* parent) -> MediaPlayer* { return new QtMediaPlayer(parent); };
    services_.capture = new QtCaptureDevice(o);
    services_.printer = new QtPrinterService(o);
    services_.wallpaper = new GsettingsWallpaperService(o);
    services_.shell = new QtShellService(o);
    services_.layout = new QtLayoutStore(QString(), o);
    services_.clock = new SystemClock(o);
    services_.random = random_.get();
    services_.temp = temp_.get();
    services_.screen = new QtScreenService(o);
}

// Members go in reverse order of declaration: temp_ and random_ are gone before owner_ deletes its
// children, so a service's destructor must not use them.
QtServices::~QtServices() = default;

FakeServices::FakeServices(std::uint32_t seed) : random(seed) {
    services_.messages = &messages;
    services_.dialogs = &dialogs;
    services_.images = &images;
    services_.avi = &avi;
    // The lambda keeps this, so a copy of the struct must not be used after the FakeServices
    // object is gone.
    services_.newPlayer = [this](QObject* parent) -> MediaPlayer* {
        lastPlayer = new FakeMediaPlayer(parent);
        return lastPlayer;
    };
    services_.capture = &capture;
    services_.printer = &printer;
    services_.wallpaper = &wallpaper;
    services_.shell = &shell;
    services_.layout = &layout;
    services_.clock = &clock;
    services_.random = &random;
    services_.temp = &temp;
    services_.screen = &screen;
}

FakeServices::~FakeServices() = default;

}  // namespace tessarin
