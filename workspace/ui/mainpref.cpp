// The preferences command; see mainpref.h.
#include "workspace/ui/mainpref.h"

#include "workspace/db/wsmsg.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/main.h"
#include "workspace/ui/mainback.h"
#include "workspace/ui/prefdlg.h"
#include "workspace/ui/printdlg.h"

#include <QCheckBox>

namespace tessarin {

namespace {

// Runs the preferences dialog on scratch state and carries its choices into the options, the
// panels, the background and the desktop once it is accepted. The desktop's tile value is read
// before the dialog opens, because on any other result RestoreDesktopStyle has to put it back. For
// that, this function turns the stored text into a style: "0" means centred and any other value
// means tiled. After OK the options are stored first, then the panels and pictures are updated,
// and the panel defaults come last.
int StyleOfTileValue(const QVariant& v) { return v.toString() == QLatin1String("0") ? WP_CENTER : WP_TILE; }

// Puts the desktop's style back as it was before the dialog.
void RestoreDesktopStyle(const AppServices& services, const QVariant& before) {
    LayoutStore* store = services.layout;
    if (store == nullptr) return;
    const QString key = QString::fromLatin1(kTileWallPaperKey);
    // An unchanged value means there is nothing to undo, so neither the store nor the wallpaper is
    // touched.
    if (store->Value(key) == before) return;
    store->SetValue(key, before);
    if (services.wallpaper != nullptr) {
        const QString current = services.wallpaper->Current();
        if (!current.isEmpty()) services.wallpaper->Set(current, StyleOfTileValue(before));
    }
}

}  // namespace

void OptionPreferencesItemClick(TMainForm& main, TFolder* active, const std::function<int(TPreference&)>& run) {
    TMainBackground& back = main.Background();
    const AppServices& services = main.Services();
    // Without an active window, or with one that has no folder, list stays null and the panel
    // defaults seed the dialog.
    TDbMediaList* list = active != nullptr && active->Folder() != nullptr ? active->Folder()->MediaList.get() : nullptr;
    const int width = list != nullptr ? list->PanelWidth : main.Option.DefaultPanelWidth;
    const int height = list != nullptr ? list->PanelHeight : main.Option.DefaultPanelHeight;
    const int border = list != nullptr ? list->PanelBorder : main.Option.DefaultPanelBorderWidth;

    // The dialog writes into these copies while it is open; main.Option and the background keep
    // their values until OK.
    Options scratch = main.Option;
    bool saveAsDefault = back.SaveAsDefault;
    const QVariant tileBefore =
        services.layout != nullptr ? services.layout->Value(QString::fromLatin1(kTileWallPaperKey)) : QVariant();
    TPreference dlg(&main, services, PreferenceTarget{&scratch, &saveAsDefault}, width, height, border,
                    main.Option.ScanImageType);
    const int result = run ? run(dlg) : dlg.exec();
    if (result != QDialog::Accepted) {
        RestoreDesktopStyle(services, tileBefore);
        return;
    }
    main.Option.WallPaperChecked = scratch.WallPaperChecked;
    back.SaveAsDefault = saveAsDefault;

    const PreferenceResult r = dlg.Result();
    // Starts from the values the dialog opened with, so they stand wherever no setting was
    // changed.
    PanelSettings s{width, height, border, main.Option.ScanImageType};
    if (dlg.SettingsChanged()) {
        // Without a size choice the panels keep their size (never 0 x 0).
        if (r.sizeIndex < 0 && services.messages != nullptr)
            services.messages->Notice(QString::fromStdString(GetMessageText(1022)));
        ApplyPreferences(r, s);
        if (active != nullptr) {
            active->SetPanelLayout(s.width, s.height, s.borderWidth);
        } else {
            main.ApplyPanelLayout(s.width, s.height, s.borderWidth);
        }
    }
    // Done even without changed settings; s then still holds the old type and the assignment
    // changes nothing.
    main.Option.ScanImageType = s.scanImageType;
    const int style = dlg.WallPaperStyle->ItemIndex();
    // Any other index leaves the stored style as it was.
    if (style == 0 || style == 1) main.Option.WallPaperStyle = style;

    if (dlg.WallPaperChanged()) {
        // By now main.Option holds the accepted source and style, and SaveAsDefault is set.
        back.ShowForChecked();
        // The desktop takes the dialog's style on the picture it shows.
        if (dlg.DesktopStyleEnabled() && services.wallpaper != nullptr) {
            const QString current = services.wallpaper->Current();
            if (!current.isEmpty()) services.wallpaper->Set(current, back.WinIni().DesktopStyle());
        }
    }

    if (dlg.CheckBox1->isChecked()) {
        // Changed settings become the defaults directly. Otherwise the active folder's own panel
        // layout does, and with no folder list either the defaults stay as they are.
        if (dlg.SettingsChanged()) {
            main.Option.DefaultPanelWidth = s.width;
            main.Option.DefaultPanelHeight = s.height;
            main.Option.DefaultPanelBorderWidth = s.borderWidth;
        } else if (list != nullptr) {
            main.Option.DefaultPanelWidth = list->PanelWidth;
            main.Option.DefaultPanelHeight = list->PanelHeight;
            main.Option.DefaultPanelBorderWidth = list->PanelBorder;
        }
    }
}

}  // namespace tessarin
