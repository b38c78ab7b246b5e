// The main window's preferences command: the dialog TPreference over the
// active folder window's panel layout (or the panel defaults without one)
// and the scan type, and what its OK applies: the panel size and border to
// the active folder window, the scan type, the background's source and
// style, the desktop's style and, with "Save As Default", the panel
// defaults (stored with the options at shutdown).
//
// Cancel changes nothing: the dialog writes its background, save-as-default
// and desktop choices at the click, so the command hands it scratch copies
// and takes them over only on OK, and sets the desktop's style back when
// the dialog changed it.
#pragma once

#include <functional>

namespace tessarin {

class TFolder;
class TMainForm;
class TPreference;

// run: the dialog's modal loop (exec by default; tests answer it).
void OptionPreferencesItemClick(TMainForm& main, TFolder* active,
                                const std::function<int(TPreference&)>& run = {});

}  // namespace tessarin
