// The two commands about the look of the active slide: the authoring
// window's preference command, which applies what the preference dialog
// left (colour, gradient, background picture and style), and the main
// window's Zoom command, which applies the zoom dialog's percentage.
#pragma once

class TAuthorMain;
namespace tessarin {
class DialogService;
class ImageCodec;
}  // namespace tessarin

// PreferenceClick: the preference dialog, modal; on OK its result goes to
// the slide and its background. Nothing without an active slide.
void PreferenceClick(TAuthorMain& window, tessarin::DialogService* dialogs, tessarin::ImageCodec* images);

// ZoomClick: the zoom dialog, modal; on OK with a fixed zoom its
// percentage becomes the window's zoom. The window is laid out again in
// any case; answers the zoom it shows.
int ZoomClick(TAuthorMain& window);
