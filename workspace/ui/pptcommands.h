// The workspace commands on the property windows, search and printing, as
// the main window, the folder windows and the folder explorer call them:
// which property window shows an object, the print window's image sources,
// and the print command by caller.
#pragma once
#include <functional>
#include <memory>

#include "workspace/ui/ppteditor.h"
#include "workspace/ui/pptdialog.h"
#include "workspace/ui/printdlg.h"

namespace tessarin {

// Which window a command uses: the "Property" commands always the property
// window, the "Property Editor" commands always the editor, selection
// changes, double-clicks on explorer nodes and the folder-property command
// the editor while it is visible, else the property window.
enum class PropertyTarget { Dialog, Editor, VisibleOne };

PropertyTarget ResolveTarget(PropertyTarget target, const TPropertyEditor* editor);
// Shows the folder or (folder null) the medium in the chosen window; the
// window's ShowFor answer.
bool PropertyCommand(PropertyTarget target, TPropertyDialog& dialog, TPropertyEditor& editor, TDbFolder* folder,
                     const TDbMediaRef& media);

// Ties the print window to the two property windows: it prints the image
// of the visible one (the property window first), and they neither save
// nor hide on losing the focus while it prints from them (Tag 1).
void ConnectPrintSources(TPrintForm& form, TPropertyDialog& dialog, TPropertyEditor& editor);

// The print command: tag 1 from a property window, 2 from a folder window
// (whose last selected medium lastSelected names); shows the window
// modally.
void PrintCommand(TPrintForm& form, int tag, std::function<std::optional<TsMedia>()> lastSelected = {});

}  // namespace tessarin
