// The main window's background, wallpaper, preferences and capture
// commands as WorkspaceCommands entries (preferences, wallpaper,
// clearWallpaper, mediaCapture, capImage), and what a folder window asks
// of them (its wallpaper items, the capture device, the scan type).
// FolderWiring installs both.
#pragma once

#include "workspace/ui/childwin.h"
#include "workspace/ui/main.h"

namespace tessarin {

void InstallPeripheryCommands(WorkspaceCommands& commands);
void AddPeripheryHooks(TMainForm& main, FolderWindowHooks& hooks);

// The capture device of the program: the services' own, else one over the
// camera API made at the first capture (making it starts the multimedia
// back end, which the workspace otherwise never needs).
CaptureDevice* MainCaptureDevice(TMainForm& main);

}  // namespace tessarin
