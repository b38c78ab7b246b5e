// The periphery's commands of the main window; see periwiring.h.
#include "workspace/ui/periwiring.h"

#include "workspace/ui/folderwiring.h"
#include "workspace/ui/mainback.h"
#include "workspace/ui/mainpref.h"

namespace tessarin {

// Fills the main window's command table and the folder windows' hook table with lambdas that
// forward to the background, the options or the active folder window. The hooks hold the main form
// by reference, so it must outlive them. The capture device is made on first request and kept in
// the services, so later calls get the same one.
CaptureDevice* MainCaptureDevice(TMainForm& main) {
    AppServices& s = main.Services();
    if (s.capture == nullptr) s.capture = new QtCaptureDevice(&main);
    return s.capture;
}

void InstallPeripheryCommands(WorkspaceCommands& c) {
    c.preferences = [](TMainForm& main) { OptionPreferencesItemClick(main, FolderWiring::ActiveFolderWindow(main)); };
    c.wallpaper = [](TMainForm& main) { main.Background().WallPaperClick(); };
    c.clearWallpaper = [](TMainForm& main) { main.Background().ClearDesktopWallpaperClick(); };
    c.mediaCapture = [](TMainForm& main) {
        // Without an active folder window the command does nothing.
        if (TFolder* w = FolderWiring::ActiveFolderWindow(main)) w->CapVideoClick();
    };
    c.capImage = [](TMainForm& main) {
        if (TFolder* w = FolderWiring::ActiveFolderWindow(main)) w->CapImageClick();
    };
}

void AddPeripheryHooks(TMainForm& main, FolderWindowHooks& h) {
    h.wallpaper = [&main](TDbMedia& m, bool toDesktop) {
        // Set first, so the choice is already in place when the background takes the medium.
        main.WallpaperToDesktop = toDesktop;
        main.Background().SetMediaAsWallpaper(m.Media);
    };
    h.backImageVisible = [&main] { return main.Background().BackImageVisible(); };
    h.captureDevice = [&main] { return MainCaptureDevice(main); };
    // Read at each call, so a changed option reaches folder windows already open.
    h.scanImageType = [&main] { return main.Option.ScanImageType; };
    h.setWallPaperChecked = [&main](int checked) { main.Option.WallPaperChecked = checked; };
}

}  // namespace tessarin
