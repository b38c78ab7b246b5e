// The property, search and print commands (see pptcommands.h).
#include "workspace/ui/pptcommands.h"

namespace tessarin {

// Sends property commands to the dialog or the editor and links both to the print window through
// callbacks. VisibleOne is settled anew at each command, and a null or hidden editor yields the
// dialog. The callbacks hold references, so all three windows must outlive their use.
PropertyTarget ResolveTarget(PropertyTarget target, const TPropertyEditor* editor) {
    if (target != PropertyTarget::VisibleOne) return target;
    return editor != nullptr && editor->isVisible() ? PropertyTarget::Editor : PropertyTarget::Dialog;
}

bool PropertyCommand(PropertyTarget target, TPropertyDialog& dialog, TPropertyEditor& editor, TDbFolder* folder,
                     const TDbMediaRef& media) {
    if (ResolveTarget(target, &editor) == PropertyTarget::Editor)
        return folder != nullptr ? editor.ShowFor(folder) : editor.ShowFor(media);
    return folder != nullptr ? dialog.ShowFor(folder) : dialog.ShowFor(media);
}

void ConnectPrintSources(TPrintForm& form, TPropertyDialog& dialog, TPropertyEditor& editor) {
    form.PropertyImage = [&dialog, &editor](QImage* out) {
        // A visible dialog without an image does not end the search; the editor is tried next, and
        // on false the output stays untouched.
        if (dialog.isVisible() && !dialog.ImageWindow->Image().isNull()) *out = dialog.ImageWindow->Image();
        else if (editor.isVisible() && !editor.ImageWindow->Image().isNull()) *out = editor.ImageWindow->Image();
        else return false;
        return true;
    };
    dialog.PrintTag = [&form] { return form.Tag; };
    editor.PrintTag = [&form] { return form.Tag; };
}

void PrintCommand(TPrintForm& form, int tag, std::function<std::optional<TsMedia>()> lastSelected) {
    form.Tag = tag;
    if (tag == 2) form.LastSelected = std::move(lastSelected);
    form.raise();
    form.exec();
    // exec returns once the window closes, so the PrintTag callbacks see the caller's tag during
    // printing and 0 afterwards.
    form.Tag = 0;
}

}  // namespace tessarin
