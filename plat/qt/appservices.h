// The platform services a window receives: one struct of pointers, filled
// with the Qt implementations by the program and with the fakes by tests.
// The owners keep the services alive for as long as the struct is used.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "plat/qt/avireader.h"
#include "plat/qt/capture.h"
#include "plat/qt/clock.h"
#include "plat/qt/dlgservice.h"
#include "plat/qt/imgcodec.h"
#include "plat/qt/layout.h"
#include "plat/qt/mediaplayer.h"
#include "plat/qt/msgservice.h"
#include "plat/qt/printer.h"
#include "plat/qt/screen.h"
#include "plat/qt/shell.h"
#include "plat/qt/single.h"
#include "plat/qt/tempdir.h"
#include "plat/qt/wallpaper.h"

namespace tessarin {

struct AppServices {
    MessageService* messages = nullptr;
    DialogService* dialogs = nullptr;
    ImageCodec* images = nullptr;
    AviFrameReader* avi = nullptr;
    // A new player for one window or object, owned by parent.
    std::function<MediaPlayer*(QObject* parent)> newPlayer;
    CaptureDevice* capture = nullptr;
    PrinterService* printer = nullptr;
    WallpaperService* wallpaper = nullptr;
    ShellService* shell = nullptr;
    LayoutStore* layout = nullptr;
    Clock* clock = nullptr;
    Random* random = nullptr;
    TempDir* temp = nullptr;
    ScreenService* screen = nullptr;
};

// The program's own services. The temporary directory is made here; the
// caller checks Services().temp->IsValid().
class QtServices {
public:
    explicit QtServices(QObject* parent = nullptr);
    ~QtServices();
    const AppServices& Services() const { return services_; }

private:
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<MtRandom> random_;
    std::unique_ptr<TempDir> temp_;
    AppServices services_;
};

// Every service as its fake, reachable by its own type for the test's
// script; newPlayer hands out FakeMediaPlayers and remembers the last.
class FakeServices {
public:
    explicit FakeServices(std::uint32_t seed = 1);
    ~FakeServices();
    const AppServices& Services() const { return services_; }

    FakeMessageService messages;
    FakeDialogService dialogs;
    FakeImageCodec images;
    FakeAviFrameReader avi;
    FakeCaptureDevice capture;
    FakePrinterService printer;
    FakeWallpaperService wallpaper;
    FakeShellService shell;
    FakeLayoutStore layout;
    FakeClock clock;
    MtRandom random;
    TempDir temp;
    FakeScreenService screen;
    FakeMediaPlayer* lastPlayer = nullptr;

private:
    AppServices services_;
};

}  // namespace tessarin
